// Integration tests of notesdb: the tool is run through /bin/sh in a throw-away folder whose
// NOTES.INI (found along PATH) points at a temporary data directory; outputs, files and exit
// codes are checked, bad input included.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qeltest_pg.h"
#include "shell_run.h"

namespace {

namespace fs = std::filesystem;

using Result = qeltest::ShellResult;

// Each test gets its own folder tree and configuration. A test builds its state by running the
// tool again and again, and what one run writes the next must find on disk, since no process or
// connection lives on between them. Run is the base; Ok adds the demand for clean success, and
// NewNote builds on Ok. Tests call Run directly where they expect a failure or want the exit code.
class NotesdbCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID and test name keep apart tests that run at the same time in separate
    // processes.
    root_ = fs::temp_directory_path() /
            ("notesdb_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process IDs come round again, so a folder left by a run that was killed could have the same
    // name; its databases would make the first create fail.
    fs::remove_all(root_);
    fs::create_directories(root_ / "ini");
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "work");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any command reads it. UserName matters to the access-list tests, which expect Admin
    // Tester as a manager of new databases.
    std::ofstream(root_ / "ini" / "NOTES.INI")
        << "[Notes]\nDirectory=" << (root_ / "data").string() << "\nUserName=Admin Tester\n";
  }
  // Google Test calls this after a fatal assertion or a skip in the test body too, so the tree
  // goes away however the test ends.
  void TearDown() override { fs::remove_all(root_); }

  // Runs "notesdb <args>" in the work folder; args are given as the shell would see them.
  Result Run(const std::string& args) {
    // PATH is set for this one command and replaces the inherited one, so a NOTES.INI elsewhere on
    // the caller's PATH is not picked up. The paths are in single quotes, but args is pasted in as
    // it stands: a caller must quote spaces, $ and the like itself.
    const std::string command = "cd '" + (root_ / "work").string() + "' && PATH='" +
                                (root_ / "ini").string() + ":/usr/bin:/bin' '" NOTESDB_EXE "' " +
                                args;
    return qeltest::RunShell(command, root_ / "stderr.txt");
  }
  // Runs a command that must succeed and returns its standard output.
  std::string Ok(const std::string& args) {
    // Standard error must be empty as well, so a warning on an otherwise successful run fails the
    // test. The checks are not fatal: after a failure the output is still returned and the test
    // goes on.
    Result r = Run(args);
    EXPECT_EQ(r.code, 0) << "notesdb " << args << "\n" << r.err;
    EXPECT_EQ(r.err, "") << "notesdb " << args;
    return r.out;
  }
  // Gives the path whether or not the file exists, so tests can look at the disk without going
  // through the tool.
  std::string Data(const std::string& name) const { return (root_ / "data" / name).string(); }
  // Files land in the folder Run changes to, so a command can name them without a path. Binary
  // mode keeps the bytes as given, and the temporary stream is closed before the function returns.
  std::string WriteWork(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (root_ / "work" / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // A new note in db; returns its decimal note ID.
  std::string NewNote(const std::string& db) {
    // The output is kept in a variable because the match results point into it.
    const std::string out = Ok("note create " + db + " --form Memo");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(out, m, std::regex("created note ([0-9]+) ")) ) << out;
    // When nothing matched, "0" is returned, which the tool refuses as a note ID, so later
    // commands fail rather than touch some other note.
    return m.size() > 1 ? m[1].str() : "0";
  }
  // Maps the server "CN=Archive/O=Qel" to the database `server` in NOTES.INI; returns the
  // quoted name of ledger.nsf on it.
  std::string MapServer(const qeltest::ServerDatabase& server) {
    // Appending keeps the Directory and UserName lines SetUp wrote. This must come before the
    // first command that names the server, as each run reads the file afresh.
    std::ofstream(root_ / "ini" / "NOTES.INI", std::ios::app)
        << qeltest::ServerNotesIniLines("CN=Archive/O=Qel", (root_ / "servers").string(), server);
    // The single quotes are part of the returned text, so it can be pasted into a command as one
    // word; output of the tool shows the name without them.
    return "'CN=Archive/O=Qel!!ledger.nsf'";
  }

  // Set by SetUp. Holds ini (NOTES.INI), data (the databases), work (the current folder of the
  // commands) and the captured standard error.
  fs::path root_;
};

// Plain substring search: dots, brackets and $ in part stand for themselves, unlike in the regular
// expressions used where column widths may vary.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(NotesdbCli, CreatesTitlesAndDeletesDatabases) {
  EXPECT_TRUE(Has(Ok("create accounts.nsf --title 'Accounts 2026'"), "created 'accounts.nsf'"));
  // A relative path lands in the data directory of NOTES.INI.
  EXPECT_TRUE(fs::exists(Data("accounts.nsf")));
  EXPECT_EQ(Ok("title accounts.nsf"), "Accounts 2026\n");
  Ok("title accounts.nsf 'Ledger'");
  // The absolute path must reach the same file as the relative name did, so it shows the title
  // just set.
  EXPECT_EQ(Ok("title " + Data("accounts.nsf")), "Ledger\n");

  // The file is there already, so create must refuse it: status 289 here, against 288 below for a
  // file that is missing.
  Result again = Run("create accounts.nsf");
  EXPECT_EQ(again.code, 1);
  EXPECT_TRUE(Has(again.err, "cannot create database 'accounts.nsf'")) << again.err;
  EXPECT_TRUE(Has(again.err, "(status 289)")) << again.err;

  Ok("delete accounts.nsf");
  EXPECT_FALSE(fs::exists(Data("accounts.nsf")));
  Result gone = Run("delete accounts.nsf");
  EXPECT_EQ(gone.code, 1);
  EXPECT_TRUE(Has(gone.err, "cannot delete database 'accounts.nsf'")) << gone.err;
  EXPECT_TRUE(Has(gone.err, "(status 288)")) << gone.err;
}

TEST_F(NotesdbCli, EditsAccessLists) {
  Ok("create acl.nsf");
  std::string show = Ok("acl show acl.nsf");
  // A new database starts with two managers: -Default- and the user of NOTES.INI. The lone dash in
  // the last column stands for no flags.
  EXPECT_TRUE(std::regex_search(show, std::regex(R"(-Default-\s+6 manager\s+-)"))) << show;
  EXPECT_TRUE(std::regex_search(show, std::regex(R"(Admin Tester\s+6 manager)"))) << show;

  // Levels are accepted by name or by number: editor is listed as 4, and 3 is listed as author.
  Ok("acl set acl.nsf 'Alice Smith' editor --no-create");
  Ok("acl set acl.nsf Bob 3 --no-create --no-delete");
  // The bare -- ends the options; without it the leading dash of -Default- would make the name
  // look like one.
  Ok("acl set acl.nsf -- -Default- 2");
  show = Ok("acl show acl.nsf");
  // The line end in the pattern proves that no-create is the only flag; Bob below has two, joined
  // by a comma.
  EXPECT_TRUE(std::regex_search(show, std::regex(R"(Alice Smith\s+4 editor\s+no-create\n)"))) << show;
  EXPECT_TRUE(std::regex_search(show, std::regex(R"(Bob\s+3 author\s+no-create,no-delete)"))) << show;
  EXPECT_TRUE(std::regex_search(show, std::regex(R"(-Default-\s+2 reader)"))) << show;

  // The name is given in other case than it was stored, and must still find the entry.
  Ok("acl remove acl.nsf 'alice smith'");
  EXPECT_FALSE(Has(Ok("acl show acl.nsf"), "Alice"));
  Result none = Run("acl remove acl.nsf Nobody");
  EXPECT_EQ(none.code, 1);
  EXPECT_TRUE(Has(none.err, "cannot remove access-list entry 'Nobody'")) << none.err;
  EXPECT_TRUE(Has(none.err, "(status 297)")) << none.err;
}

TEST_F(NotesdbCli, AddsPersonDocuments) {
  // No create command comes first: without --book the entry goes to names.nsf in the data
  // directory, which is made when missing. A book named with --book is not made, as the
  // missing.nsf case at the end shows.
  EXPECT_TRUE(Has(Ok("person add 'Alice Smith/Acme' 'Alice Smith' asmith"), "added Person"));
  ASSERT_TRUE(fs::exists(Data("names.nsf")));
  const std::string list = Ok("note list names.nsf");
  EXPECT_TRUE(Has(list, "class document")) << list;
  EXPECT_TRUE(std::regex_search(list, std::regex(R"(FullName\s+text-list)"))) << list;
  std::smatch m;
  // Fatal, because the commands below are built from the captured ID.
  ASSERT_TRUE(std::regex_search(list, m, std::regex("note ([0-9]+) ")));
  // Item names are matched without regard to case, so both spellings must give the same dump.
  EXPECT_EQ(Ok("item dump names.nsf " + m[1].str() + " fullname"),
            Ok("item dump names.nsf " + m[1].str() + " FullName"));
  const std::string dump = Ok("item dump names.nsf " + m[1].str() + " FullName");
  // All the names given go into the one FullName list, in the order of the command line.
  EXPECT_TRUE(Has(dump, "[0] Alice Smith/Acme\n  [1] Alice Smith\n  [2] asmith\n")) << dump;
  EXPECT_TRUE(Has(Ok("item dump names.nsf " + m[1].str() + " Form"), "  Person\n"));

  // An explicit address book.
  Ok("create other.nsf");
  EXPECT_TRUE(Has(Ok("person add --book other.nsf 'Bob Jones'"), "to 'other.nsf'"));
  EXPECT_TRUE(Has(Ok("note list other.nsf"), "FullName"));
  Result missing = Run("person add --book missing.nsf 'Bob Jones'");
  EXPECT_EQ(missing.code, 1);
  EXPECT_TRUE(Has(missing.err, "cannot open database 'missing.nsf'")) << missing.err;
}

// A small rich-text value with records of several kinds, 84 bytes in all: type word 2, paragraph
// 2, text 10, reference 4, hotspot 36, graphic 28, hotspot end 2. The dump test checks the total
// and each offset, so a change here must be carried over there. Every record has an even length,
// so no padding bytes are needed.
std::vector<uint8_t> SampleBody() {
  std::vector<uint8_t> f = {0x01, 0x00,                                    // data type
                            0x81, 0x02,                                    // paragraph
                            0x85, 0xFF, 0x0A, 0x00, 1, 0, 0, 12, 'H', 'i',  // text "Hi"
                            0x83, 0x04, 0x01, 0x00,                        // reference 1
                            0xA9, 0xFF, 0x24, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 24, 0};
  // The name goes in twice, once as the file and once as the name shown. Each copy is 11
  // characters and a zero byte, so both take 24 bytes, the data length in the record; with its 12
  // fixed bytes the record is 36 long, its 0x24.
  const std::string name = "QELD000.TIF";
  for (int twice = 0; twice < 2; ++twice) {
    f.insert(f.end(), name.begin(), name.end());
    f.push_back(0);
  }
  // This record carries its length, 28, from byte 2 on, instead of in the byte after the type as
  // the short ones do. Byte 24 is what the dump shows as version 1.
  std::vector<uint8_t> graphic(28, 0);
  graphic[0] = 0x99;
  graphic[2] = 28;
  graphic[24] = 1;
  f.insert(f.end(), graphic.begin(), graphic.end());
  f.insert(f.end(), {0xAA, 0x02});
  return f;
}

TEST_F(NotesdbCli, SetsDumpsAndDeletesItems) {
  Ok("create memo.nsf");
  const std::string id = NewNote("memo.nsf");
  Ok("item set memo.nsf " + id + " Subject 'Hello there'");
  Ok("item set memo.nsf " + id + " Count 3.5 --type number");
  Ok("item set memo.nsf " + id + " Tags red green --type text-list");
  WriteWork("body.cd", SampleBody());
  Ok("item set memo.nsf " + id + " Body body.cd --type rich-text");  // relative to the shell

  const std::string list = Ok("note list memo.nsf");
  EXPECT_TRUE(Has(list, "note " + id + " (")) << list;
  for (const char* item : {"Form", "Subject", "Count", "Tags", "Body"})
    EXPECT_TRUE(Has(list, std::string("  ") + item)) << item << "\n" << list;
  // The size counts the two bytes of the type word at the front as well as the records.
  EXPECT_TRUE(std::regex_search(list, std::regex(R"(Body\s+rich-text\s+84 bytes)"))) << list;
  EXPECT_TRUE(Has(list, "1 note\n")) << list;

  EXPECT_TRUE(Has(Ok("item dump memo.nsf " + id + " Subject"), "  Hello there\n"));
  EXPECT_TRUE(Has(Ok("item dump memo.nsf " + id + " Count"), "  3.5\n"));
  EXPECT_TRUE(Has(Ok("item dump memo.nsf " + id + " Tags"), "  [0] red\n  [1] green\n"));
  const std::string body = Ok("item dump memo.nsf " + id + " Body");
  // Each pattern starts with the offset of a record in the value. The first is 2, after the type
  // word, and each next one adds the length before it: 2+2=4, 4+10=14, 14+4=18, 18+36=54,
  // 54+28=82. The white space in front of the number keeps 4 from matching inside 14 or 54.
  const char* expected[] = {
      R"(\s2\s+CDPARAGRAPH\s+len 2\n)",
      R"(\s4\s+CDTEXT\s+len 10\s+font face 1 attr 0x00 colour 0 size 12 text "Hi"\n)",
      R"(\s14\s+CDPABREFERENCE\s+len 4\s+ref 1\n)",
      R"(\s18\s+CDHOTSPOTBEGIN\s+len 36\s+hotspot type 4 \(file\) flags 0x00000001 data 24 file "QELD000.TIF" shown "QELD000.TIF"\n)",
      R"(\s54\s+CDGRAPHIC\s+len 28\s+display 0x0 resize 0 version 1\n)",
      R"(\s82\s+CDHOTSPOTEND\s+len 2\n)",
  };
  for (const char* line : expected) {
    // Names the pattern in a failure message, which otherwise would show just the whole dump.
    SCOPED_TRACE(line);
    EXPECT_TRUE(std::regex_search(body, std::regex(line))) << body;
  }
  const std::string hex = Ok("item dump memo.nsf " + id + " Body --hex");
  EXPECT_TRUE(Has(hex, "00000000  01 00 81 02 85 FF 0A 00")) << hex;

  Ok("item delete memo.nsf " + id + " Subject");
  Result gone = Run("item dump memo.nsf " + id + " Subject");
  EXPECT_EQ(gone.code, 1);
  EXPECT_TRUE(Has(gone.err, "has no item 'Subject'")) << gone.err;
}

TEST_F(NotesdbCli, DumpsFormulaItemsAsText) {
  Ok("create f.nsf");
  const std::string added = Ok("agent add f.nsf Stamp --formula 'FIELD Subject := @ProperCase(Subject)'");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(added, m, std::regex("note ([0-9]+) "))) << added;
  EXPECT_TRUE(Has(Ok("note list f.nsf"), "class agent"));
  // The quotes keep the shell from replacing $Formula with the value of a variable.
  const std::string dump = Ok("item dump f.nsf " + m[1].str() + " '$Formula'");
  EXPECT_TRUE(Has(dump, "  formula: FIELD Subject := @ProperCase(Subject)\n")) << dump;
  EXPECT_TRUE(Has(dump, "00000000  00 06 ")) << dump;  // the type word of a formula value
}

// Listings as JSON, for scripts: the access list and the notes with their items, times in
// ISO 8601 with the offset; --json may stand before or after the command.
TEST_F(NotesdbCli, ListingsAsJson) {
  Ok("create j.nsf");
  Ok("acl set j.nsf Bob 3 --no-create");
  const std::string id = NewNote("j.nsf");
  Ok("item set j.nsf " + id + " Subject Hi");
  // With these arguments a parse error throws nothing but gives a discarded value, which is no
  // array, so bad output ends the test at the next line with a message.
  auto acl = nlohmann::json::parse(Ok("--json acl show j.nsf"), nullptr, false);
  ASSERT_TRUE(acl.is_array()) << acl;
  // Without this flag a list that lacks Bob would pass, as the checks inside the loop would not
  // run.
  bool bob = false;
  for (const auto& e : acl)
    if (e["name"] == "Bob") {
      bob = true;
      EXPECT_EQ(e["level"], 3);
      EXPECT_EQ(e["levelName"], "author");
      EXPECT_EQ(e["flagNames"], "no-create");
    }
  EXPECT_TRUE(bob) << acl;
  auto notes = nlohmann::json::parse(Ok("note list j.nsf --json"), nullptr, false);
  ASSERT_TRUE(notes.is_array()) << notes;
  ASSERT_EQ(notes.size(), 1u);
  // JSON carries the ID as a number, while note create printed it as decimal text, so it is turned
  // into text to compare.
  EXPECT_EQ(std::to_string(notes[0]["noteId"].get<uint32_t>()), id);
  EXPECT_EQ(notes[0]["class"], "document");
  // regex_match must cover the whole string, so a time without the offset, or with fractions of a
  // second, fails.
  EXPECT_TRUE(std::regex_match(notes[0]["modified"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
      << notes[0]["modified"];
  bool subject = false;
  for (const auto& item : notes[0]["items"]) subject = subject || item["name"] == "Subject";
  EXPECT_TRUE(subject) << notes;
  auto brief = nlohmann::json::parse(Ok("note list j.nsf --json --brief"), nullptr, false);
  ASSERT_TRUE(brief.is_array());
  ASSERT_EQ(brief.size(), 1u);
  EXPECT_FALSE(brief[0].contains("items")) << brief;
}

TEST_F(NotesdbCli, VersionNamesTheLibraries) {
  const std::string v = Ok("--version");
  // rfind from position 0 can only match at the start, so this is a prefix test. Only major
  // versions are fixed, so a minor release does not break it.
  EXPECT_EQ(v.rfind("notesdb 1.", 0), 0u) << v;
  EXPECT_TRUE(Has(v, "\nlibinotes 1.")) << v;
  EXPECT_TRUE(Has(v, "\nSQLite 3.")) << v;
}

TEST_F(NotesdbCli, CopiesADatabase) {
  Ok("create src.nsf --title Source");
  Ok("acl set src.nsf Carol reader");
  const std::string id = NewNote("src.nsf");
  Ok("item set src.nsf " + id + " Subject copied");
  // The title and the access list are copied too, but do not count as notes.
  EXPECT_TRUE(Has(Ok("copy src.nsf dst.nsf"), "(1 notes)"));
  EXPECT_EQ(Ok("title dst.nsf"), "Source\n");
  EXPECT_TRUE(std::regex_search(Ok("acl show dst.nsf"), std::regex(R"(Carol\s+2 reader)")));
  const std::string list = Ok("note list dst.nsf");
  EXPECT_TRUE(Has(list, "Subject")) << list;

  // An existing destination is refused and left alone.
  Ok("title dst.nsf Kept");
  Result exists = Run("copy src.nsf dst.nsf");
  EXPECT_EQ(exists.code, 1);
  EXPECT_TRUE(Has(exists.err, "cannot create database 'dst.nsf'")) << exists.err;
  EXPECT_EQ(Ok("title dst.nsf"), "Kept\n");
  Result missing = Run("copy nothere.nsf x.nsf");
  EXPECT_EQ(missing.code, 1);
  // A copy whose source cannot be opened must not leave an empty destination behind.
  EXPECT_FALSE(fs::exists(Data("x.nsf")));
}

// The same commands on databases of a server that NOTES.INI maps to a PostgreSQL server (a
// database of the test's own on the cluster of QEL_TEST_PG): create, title, access lists,
// notes and items, listings, copies between the server and a file both ways, delete. Nothing
// of them lies in the server's directory.
TEST_F(NotesdbCli, WorksOnServerDatabases) {
  // The skip comes before the server database is set up, as there is nowhere to make one.
  if (qeltest::TestServerConninfo().empty()) {
    GTEST_SKIP() << "QEL_TEST_PG is not set (scripts/test.sh starts a server and sets it)";
  }
  qeltest::ServerDatabase server;
  const std::string db = MapServer(server);

  EXPECT_TRUE(Has(Ok("create " + db + " --title 'Ledger 2026'"), "created 'CN=Archive/O=Qel!!ledger.nsf'"));
  EXPECT_EQ(Ok("title " + db), "Ledger 2026\n");
  Result again = Run("create " + db);
  EXPECT_EQ(again.code, 1);
  EXPECT_TRUE(Has(again.err, "(status 289)")) << again.err;

  Ok("acl set " + db + " 'Alice Smith' editor --no-create");
  const std::string show = Ok("acl show " + db);
  EXPECT_TRUE(std::regex_search(show, std::regex(R"(Admin Tester\s+6 manager)"))) << show;
  EXPECT_TRUE(std::regex_search(show, std::regex(R"(Alice Smith\s+4 editor\s+no-create\n)"))) << show;
  Ok("acl remove " + db + " 'ALICE SMITH'");
  EXPECT_FALSE(Has(Ok("acl show " + db), "Alice"));

  const std::string id = NewNote(db);
  Ok("item set " + db + " " + id + " Subject 'On the server'");
  Ok("item set " + db + " " + id + " Tags red green --type text-list");
  EXPECT_TRUE(Has(Ok("item dump " + db + " " + id + " Tags"), "  [0] red\n  [1] green\n"));
  auto notes = nlohmann::json::parse(Ok("--json note list " + db), nullptr, false);
  ASSERT_TRUE(notes.is_array()) << notes;
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(std::to_string(notes[0]["noteId"].get<uint32_t>()), id);

  // Server to file, file to server, and server to server: title, access list and notes go along.
  EXPECT_TRUE(Has(Ok("copy " + db + " local.nsf"), "(1 notes)"));
  EXPECT_TRUE(fs::exists(Data("local.nsf")));
  // The ID made on the server is used on the copy: copying keeps note IDs.
  EXPECT_TRUE(Has(Ok("item dump local.nsf " + id + " Subject"), "  On the server\n"));
  // Changing the file's copy lets the next check tell whether the text came from local.nsf or from
  // the first database.
  Ok("item set local.nsf " + id + " Subject 'Back again'");
  // A new name is needed, since copy refuses a destination that exists.
  EXPECT_TRUE(Has(Ok("copy local.nsf 'CN=Archive/O=Qel!!returned.nsf'"), "(1 notes)"));
  EXPECT_TRUE(Has(Ok("item dump 'CN=Archive/O=Qel!!returned.nsf' " + id + " Subject"), "  Back again\n"));
  EXPECT_TRUE(Has(Ok("copy " + db + " 'CN=Archive/O=Qel!!second.nsf'"), "(1 notes)"));
  EXPECT_EQ(Ok("title 'CN=Archive/O=Qel!!second.nsf'"), "Ledger 2026\n");

  for (const char* name : {"ledger.nsf", "returned.nsf", "second.nsf"}) {
    Ok(std::string("delete 'CN=Archive/O=Qel!!") + name + "'");
  }
  Result gone = Run("title " + db);
  EXPECT_EQ(gone.code, 1);
  EXPECT_TRUE(Has(gone.err, "(status 288)")) << gone.err;
  // Any entry left under the folder fails the test, an empty folder included.
  for (const auto& e : fs::recursive_directory_iterator(root_ / "servers")) {
    ADD_FAILURE() << "a file in the server's directory: " << e.path();
  }
}

// check and compact of one database: a sound one says so, the space of deleted items comes
// back, and a file with damaged pages is found (exit status 1, each fault on a line).
TEST_F(NotesdbCli, ChecksAndCompactsADatabase) {
  Ok("create big.nsf");
  std::vector<std::string> ids;
  // The text travels on the command line, and Linux limits a single argument to 128 KiB, so it
  // cannot grow much beyond this.
  const std::string text(100000, 'q');
  for (int i = 0; i < 8; ++i) {
    ids.push_back(NewNote("big.nsf"));
    Ok("item set big.nsf " + ids.back() + " Text " + text);
  }
  EXPECT_EQ(Ok("check big.nsf"), "big.nsf: sound\n");
  // Starts at 1: the first note keeps its text, to show that compaction loses nothing.
  for (size_t i = 1; i < ids.size(); ++i) Ok("item delete big.nsf " + ids[i] + " Text");

  const std::string compacted = Ok("--json compact big.nsf");
  const nlohmann::json c = nlohmann::json::parse(compacted, nullptr, false);
  ASSERT_TRUE(c.is_object()) << compacted;
  // Deleting items does not shrink the file, so before compaction it still has room for all eight
  // texts, 800000 bytes. Afterwards one text of 100000 is left, and the limit of 300000 allows for
  // the rest of the database.
  EXPECT_GT(c["bytesBefore"].get<uint64_t>(), 8u * 100000);
  EXPECT_LT(c["bytesAfter"].get<uint64_t>(), 3u * 100000);
  // The size reported must be the size on disk, not an estimate.
  EXPECT_EQ(fs::file_size(Data("big.nsf")), c["bytesAfter"].get<uint64_t>());
  // What was kept is all there.
  EXPECT_TRUE(Has(Ok("item dump big.nsf " + ids[0] + " Text"), text.substr(0, 1000)));
  const nlohmann::json sound = nlohmann::json::parse(Ok("--json check big.nsf"), nullptr, false);
  EXPECT_EQ(sound["sound"], true);
  EXPECT_TRUE(sound["faults"].empty());

  // Pages in the middle overwritten, the size kept.
  std::string bytes;
  {
    // The inner block closes the file before it is written again below.
    std::ifstream in(Data("big.nsf"), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Makes sure there is something to overwrite, and that the subtraction in the loop cannot wrap
  // round: above 24576 bytes, more than 8192 lie between the two ends left alone.
  ASSERT_GT(bytes.size(), 6u * 4096);
  // The first three blocks of 4096 bytes and the last one stay, so the SQLite header at the start
  // is intact and the damage lies further in. The value changes from byte to byte: 0xA5 at 12288,
  // 0xA2 at 12289.
  for (size_t i = 3 * 4096; i < bytes.size() - 4096; ++i) bytes[i] = static_cast<char>(0xA5 ^ (i * 7));
  std::ofstream(Data("big.nsf"), std::ios::binary | std::ios::trunc) << bytes;
  Result damaged = Run("check big.nsf");
  EXPECT_EQ(damaged.code, 1) << damaged.out << damaged.err;
  // The faults go to standard output, as the result of the check, and the closing error to
  // standard error.
  EXPECT_TRUE(Has(damaged.out, "big.nsf: file")) << damaged.out;
  EXPECT_TRUE(Has(damaged.err, "'big.nsf' is damaged: ")) << damaged.err;
  Result missing = Run("check none.nsf");
  EXPECT_EQ(missing.code, 1);
  EXPECT_TRUE(Has(missing.err, "cannot check 'none.nsf': The database file does not exist")) << missing.err;
}

// check and compact on a server database: the check reads its notes and attachment data (the
// server keeps its own storage), the compaction is left to the server and says so.
TEST_F(NotesdbCli, ChecksAServerDatabaseAndLeavesItsCompactionToTheServer) {
  if (qeltest::TestServerConninfo().empty()) {
    GTEST_SKIP() << "QEL_TEST_PG is not set (scripts/test.sh starts a server and sets it)";
  }
  qeltest::ServerDatabase server;
  const std::string db = MapServer(server);
  Ok("create " + db);
  const std::string id = NewNote(db);
  Ok("item set " + db + " " + id + " Subject 'on the server'");
  // The name is written out because db carries the shell's quotes, which the output does not.
  EXPECT_EQ(Ok("check " + db), "CN=Archive/O=Qel!!ledger.nsf: sound\n");
  Result compact = Run("compact " + db);
  EXPECT_EQ(compact.code, 1);
  EXPECT_TRUE(Has(compact.err, "lives on a database server, which gives back the space of deleted data itself"))
      << compact.err;
  EXPECT_TRUE(Has(compact.err, "(status 314)")) << compact.err;
  // The refused compaction must leave the note readable.
  EXPECT_TRUE(Has(Ok("item dump " + db + " " + id + " Subject"), "on the server"));
}

TEST_F(NotesdbCli, BadInputGetsAClearErrorAndExitCode) {
  Ok("create t.nsf");
  const std::string id = NewNote("t.nsf");
  // A type word and a paragraph record that are sound, then a text record that gives its length as
  // 2 although its header alone takes 4 bytes.
  std::vector<uint8_t> damaged = {0x01, 0x00, 0x81, 0x02, 0x85, 0xFF, 0x02, 0x00};
  WriteWork("damaged.cd", damaged);
  struct Case {
    std::string args;
    int code;
    std::string message;
  };
  // Code 2 is for arguments that are wrong in themselves, code 1 for well-formed ones whose
  // operation fails. So note ID 0 gives 2, but 99999, a possible ID that no note has, gives 1;
  // likewise an unknown type gives 2 and an unreadable rich-text file 1.
  const Case cases[] = {
      {"title missing.nsf", 1, "cannot open database 'missing.nsf': "},
      {"note list missing.nsf", 1, "(status 288)"},
      {"acl set t.nsf Dave 7", 2, "bad access level '7'"},
      {"acl set t.nsf Dave boss", 2, "bad access level 'boss'"},
      {"item dump t.nsf " + id + " NoSuchItem", 1, "has no item 'NoSuchItem'"},
      {"item delete t.nsf " + id + " NoSuchItem", 1, "has no item 'NoSuchItem'"},
      {"item dump t.nsf abc Form", 2, "bad note ID 'abc'"},
      {"item dump t.nsf 0 Form", 2, "bad note ID '0'"},
      {"item dump t.nsf 99999 Form", 1, "cannot open note 99999"},
      {"item set t.nsf " + id + " N x1 --type number", 2, "bad number 'x1'"},
      {"item set t.nsf " + id + " N 1 2", 2, "takes one value"},
      {"item set t.nsf " + id + " N 1 --type colour", 2, "colour"},
      {"item set t.nsf " + id + " Body damaged.cd --type rich-text", 1, "damaged"},
      {"item set t.nsf " + id + " Body nofile.cd --type rich-text", 1, "'nofile.cd'"},
      {"frobnicate", 2, "frobnicate"},
      {"acl", 2, ""},
      {"create", 2, "database"},
      {"", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_TRUE(Has(r.err, c.message)) << r.err;
    EXPECT_FALSE(r.err.empty());
  }
  // Failed sets left the note as it was.
  const std::string list = Ok("note list t.nsf");
  // The note was made with a form only, so either item could come only from one of the failed
  // sets.
  EXPECT_FALSE(Has(list, "Body")) << list;
  // The pattern ties N to the start of an item line and the end of the name, as the letter alone
  // could turn up anywhere in the listing.
  EXPECT_FALSE(std::regex_search(list, std::regex(R"(\n  N\s)"))) << list;
}

TEST_F(NotesdbCli, EveryCommandHasHelp) {
  const char* commands[] = {"",           "create",     "delete",     "copy",        "title",
                            "acl",        "acl show",   "acl set",    "acl remove",  "person",
                            "person add", "note",       "note list",  "note create", "item",
                            "item dump",  "item set",   "item delete"};
  for (const char* c : commands) {
    SCOPED_TRACE(c);
    // Help is a success and goes to standard output, for command groups too: acl alone is wrong
    // usage with code 2, but acl --help gives 0.
    Result r = Run(std::string(c) + " --help");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "Usage:")) << r.out;
  }
  // The exit codes promised here are the ones the bad-input test checks, so the two must change
  // together.
  EXPECT_TRUE(Has(Run("--help").out, "Exit status: 0 success, 1 an operation failed, 2 wrong usage."));
}

}  // namespace
