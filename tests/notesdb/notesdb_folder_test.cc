// Integration tests of notesdb's folder commands on a folder ID table whose entries are
// written here through the Notes stand-in in the archive library's own layout (the same
// items, in the same order and of the same types). The tool runs through /bin/sh in a
// throw-away data directory; outputs, exit codes and the stored items are checked, and a
// refused change must leave every note of the table as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "inotes.h"
#include "qeltest_env.h"
#include "qeltest_pg.h"

#include <nlohmann/json.hpp>

#include "shell_run.h"

namespace {

namespace fs = std::filesystem;

using Result = qeltest::ShellResult;

// Checks notesdb's folder commands from two sides: entries are written and read back in this
// process through the Notes calls, while the commands under test run as separate processes on the
// same database file. SetUp must start the library and create the table before an entry can be
// written. Write then plants entries, including ones the tool itself would refuse, Run or Ok
// invokes the tool, and Item or Snapshot shows what was really stored. These helpers open and
// close the database within one call, so no handle stays open here while a command runs.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// One entry as the library writes it: "FolderId" a number (or missing), every other item
// text. An item set to nullopt is left out, to stand for an entry damaged or written by hand.
struct EntrySpec {
  // Empty unless a test sets it, and then no FolderId item is written, which makes the entry an
  // invalid one for the tool.
  std::optional<double> folderId;
  // The defaults form a valid entry, so a test states just the items it cares about. Write stores
  // them in this order, after FolderId.
  std::vector<std::pair<const char*, std::optional<std::string>>> items = {
      {"FolderOwnerName", "Alice Smith"}, {"DbFileName", "qeld0000.nsf"},
      {"DbLocation", "0"},                {"ImageMode", "0"},
      {"DataCompression", "1"},           {"DocOwner", "Recipients"},
      {"DocComment", "Subject"},          {"DocContent", "Body"},
      {"FormName", "Memo"},               {"ReadWriteAttrib", "0"},
      {"PostProcessAgent", ""},           {"PreProcessAgent", ""},
  };
  // Replaces or, with nullopt, drops one of the listed items, and returns the entry so calls can
  // be chained. The name must match exactly, case included; an unlisted name changes nothing and
  // gives no error.
  EntrySpec& Set(const char* item, std::optional<std::string> value) {
    for (auto& [name, v] : items) {
      // Moving the value inside the loop is sound because the names in the list are all different,
      // so at most one item takes it.
      if (std::string(name) == item) v = std::move(value);
    }
    return *this;
  }
};

class NotesdbFolder : public ::testing::Test {
 protected:
  // ASSERT is used because a test without the library or the table would only produce follow-on
  // failures; a fatal failure here keeps the test body from running.
  void SetUp() override {
    ASSERT_EQ(NotesInit(), NOTES_OK);
    root_ = fs::temp_directory_path() /
            ("notesdb_folder_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "ini");
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "work");
    std::ofstream(root_ / "ini" / "NOTES.INI")
        << "[Notes]\nDirectory=" << (root_ / "data").string() << "\nUserName=Admin Tester\n";
    ASSERT_EQ(Run("create qeldfld.nsf").code, 0);
    table_ = (root_ / "data" / "qeldfld.nsf").string();
  }
  // The library is shut down before the files it worked on are removed.
  void TearDown() override {
    NotesTerm();
    fs::remove_all(root_);
  }

  // Kept apart from Run so that the lock test can start the same command in a child of its own and
  // watch it while it waits.
  std::string Command(const std::string& args) const {
    return "cd '" + (root_ / "work").string() + "' && PATH='" + (root_ / "ini").string() +
           ":/usr/bin:/bin' '" NOTESDB_EXE "' " + args;
  }
  // Runs "notesdb <args>" in the work folder; args are given as the shell would see them.
  Result Run(const std::string& args) {
    return qeltest::RunShell(Command(args), root_ / "stderr.txt");
  }
  // Also fails on text written to standard error, so a command that succeeds with a complaint
  // there does not pass.
  std::string Ok(const std::string& args) {
    Result r = Run(args);
    EXPECT_EQ(r.code, 0) << "notesdb " << args << "\n" << r.err;
    EXPECT_EQ(r.err, "") << "notesdb " << args;
    return r.out;
  }

  // Writes one entry item by item, as the library's entry writer does; returns its note ID.
  NotesNoteId Write(const EntrySpec& entry, const char* extraItem = nullptr) {
    NotesDbHandle db = NOTES_NULL_HANDLE;
    EXPECT_EQ(NSFDbOpen(table_.c_str(), &db), NOTES_OK);
    NotesNoteHandle note = NOTES_NULL_HANDLE;
    EXPECT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
    // FolderId is stored as a number and the other items as text. The tests depend on that
    // difference when they check which type the tool writes.
    if (entry.folderId) {
      EXPECT_EQ(NSFItemSetNumber(note, "FolderId", &*entry.folderId), NOTES_OK);
    }
    for (const auto& [name, value] : entry.items) {
      if (value) {
        EXPECT_EQ(NSFItemSetText(note, name, value->c_str(), NOTES_NUL_TERMINATED), NOTES_OK);
      }
    }
    // Stands for an item the archive does not know; its four letters "kept" are what the show test
    // later sees counted.
    if (extraItem) {
      EXPECT_EQ(NSFItemSetText(note, extraItem, "kept", NOTES_NUL_TERMINATED), NOTES_OK);
    }
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
    NotesNoteId id = 0;
    NSFNoteGetId(note, &id);
    NSFNoteClose(note);
    NSFDbClose(db);
    return id;
  }
  // Writes a default entry under the given ID. Nothing checks for an ID already in use, which is
  // how the duplicate test gets two entries with ID 2.
  NotesNoteId Write(double folderId) {
    EntrySpec entry;
    entry.folderId = folderId;
    return Write(entry);
  }

  // Every note of the table with its modification time and every item's name, type and value
  // bytes: equal snapshots mean nothing was saved in between.
  std::string Snapshot() const {
    NotesDbHandle db = NOTES_NULL_HANDLE;
    if (NSFDbOpen(table_.c_str(), &db) != NOTES_OK) return "cannot open";
    std::ostringstream out;
    // A zeroed time as the lower bound and class "all" make the table of modified notes cover the
    // whole database.
    NotesTime since{};
    NotesMemHandle table = NOTES_NULL_HANDLE;
    if (NSFDbGetModifiedNoteTable(db, NOTES_CLASS_ALL, &since, nullptr, &table) == NOTES_OK) {
      NotesNoteId id = 0;
      // The second argument is 1 to fetch the first ID and 0 to go on from the one last returned;
      // a zero result ends the loop.
      for (int more = IDScan(table, 1, &id); more; more = IDScan(table, 0, &id)) {
        NotesNoteHandle note = NOTES_NULL_HANDLE;
        if (NSFNoteOpen(db, id, 0, &note) != NOTES_OK) continue;
        NotesNoteInfo info{};
        NSFNoteGetInfo(note, &info);
        // The modification time is part of the text so that a save which wrote back the very same
        // values still makes two snapshots differ.
        out << "note " << id << " " << info.modified.word[0] << "." << info.modified.word[1] << "\n";
        NotesBlockRef item{}, value{};
        uint16_t type = 0;
        uint32_t length = 0;
        // A null name matches any item, so this walks all of them; each step starts from the item
        // reference the previous call filled in.
        for (NotesStatus s = NSFItemInfo(note, nullptr, 0, &item, &type, &value, &length);
             s == NOTES_OK;
             s = NSFItemInfoNext(note, item, nullptr, 0, &item, &type, &value, &length)) {
          // One byte longer than the longest name and zeroed first, so the name is always
          // terminated.
          char name[NOTES_MAX_ITEM_NAME + 1] = {};
          NSFItemQuery(note, item, name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr);
          // The value must be locked to get at its bytes and unlocked before the next item. If the
          // lock gives null, the line ends after the type.
          const auto* bytes = static_cast<const unsigned char*>(NotesBlockLock(value));
          out << "  " << name << " " << type << ":";
          for (uint32_t i = 0; bytes && i < length; ++i) out << " " << int{bytes[i]};
          out << "\n";
          NotesBlockUnlock(value);
        }
        NSFNoteClose(note);
      }
      IDDestroyTable(table);
    }
    NSFDbClose(db);
    return out.str();
  }

  // An item of a note as "type:value" ("number:5", "text:Memo", "missing").
  std::string Item(NotesNoteId id, const char* name) const {
    // Reads through the library rather than with "item dump", so a mistake in the tool's own
    // output cannot hide a wrongly stored item.
    NotesDbHandle db = NOTES_NULL_HANDLE;
    if (NSFDbOpen(table_.c_str(), &db) != NOTES_OK) return "cannot open";
    NotesNoteHandle note = NOTES_NULL_HANDLE;
    std::string out = "cannot open note";
    if (NSFNoteOpen(db, id, 0, &note) == NOTES_OK) {
      uint16_t type = 0;
      // The type is asked for first and put in the result, because a "1" stored as text and a 1
      // stored as a number must not compare equal.
      if (NSFItemInfo(note, name, NOTES_NAME_NUL_TERMINATED, nullptr, &type, nullptr, nullptr) != NOTES_OK) {
        out = "missing";
      } else if (type == NOTES_TYPE_NUMBER) {
        std::ostringstream n;
        // The stream prints 9 as "9", where std::to_string would give "9.000000". The fallback -99
        // is no valid folder ID, so a failed read stands out.
        n << NSFItemGetNumber(note, name, -99);
        out = "number:" + n.str();
      } else if (type == NOTES_TYPE_TEXT) {
        // Larger than the 1024 bytes that "folder set" allows at most, so a value it accepted is
        // not cut here.
        char text[2048] = "";
        NSFItemGetText(note, name, text, sizeof text);
        out = std::string("text:") + text;
      } else {
        out = "type " + std::to_string(type);
      }
      NSFNoteClose(note);
    }
    NSFDbClose(db);
    return out;
  }

  // Runs a change of an entry's FolderId to 4 in the background while the table's lock is
  // held elsewhere: it must wait (the entry's FolderId still `before` after half a second),
  // then finish once release() lets the lock go.
  void ExpectChangeWaitsForTheLock(const std::string& args, NotesNoteId entry,
                                   const std::string& before, const std::function<void()>& release) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      execl("/bin/sh", "sh", "-c",
            (Command(args) + " >/dev/null 2>'" + (root_ / "stderr.txt").string() + "'").c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the change did not wait for the lock";
    EXPECT_EQ(Item(entry, "FolderId"), before);
    release();
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << qeltest::ReadFile((root_ / "stderr.txt").string());
    EXPECT_EQ(Item(entry, "FolderId"), "number:4");
  }

  fs::path root_;
  // Absolute path of qeldfld.nsf; the lock test also derives the lock file's name from it.
  std::string table_;
};

// The lines of a text.
std::vector<std::string> Lines(const std::string& text) {
  // A newline at the end of the text adds no empty last element, so line counts equal the lines
  // printed.
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Offset of a column's value in a line, counted in characters (UTF-8 code points).
size_t Column(const std::string& line, const std::string& value) {
  const size_t at = line.find(value);
  if (at == std::string::npos) return std::string::npos;
  size_t chars = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted. In "J\xC3\xBCrgen M", the
  // M is at byte 8 but at character 7, because 0xBC is skipped.
  for (size_t i = 0; i < at; ++i) chars += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
  return chars;
}

TEST_F(NotesdbFolder, ListsEntriesAsTheArchiveReadsThemInAlignedColumns) {
  EntrySpec remote;
  remote.folderId = 1;
  remote.Set("FolderOwnerName", "Bob Jones").Set("DbFileName", "archive/qeld0001.nsf")
      .Set("DbLocation", "1").Set("ReadWriteAttrib", "1").Set("FormName", "Letter");
  EntrySpec odd;
  odd.folderId = 3;
  odd.Set("FolderOwnerName", "J\xC3\xBCrgen M\xC3\xBCller").Set("DbFileName", "qeld0003.nsf")
      .Set("FormName", std::nullopt).Set("ReadWriteAttrib", "7");
  EntrySpec negative;
  negative.folderId = -7;
  EntrySpec noId;  // no FolderId item at all
  const NotesNoteId n3 = Write(odd);
  const NotesNoteId n1 = Write(remote);
  const NotesNoteId nNegative = Write(negative);
  const NotesNoteId n0 = Write(0);
  const NotesNoteId nNoId = Write(noId);

  const std::string out = Ok("folder list qeldfld.nsf");
  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), 9u) << out;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(FOLDER +NOTE +ACCESS +LOCATION +FORM +DATABASE +OWNER)")))
      << lines[0];
  // By folder ID; the invalid entries last. The form of entry 3 is the library's fallback,
  // its read-only mark 7 is read as 0.
  const std::string expected[] = {
      "0 +" + std::to_string(n0) + " +read-write +local +Memo +qeld0000\\.nsf +Alice Smith",
      "1 +" + std::to_string(n1) + " +read-only +mail-server +Letter +archive/qeld0001\\.nsf +Bob Jones",
      "3 +" + std::to_string(n3) + " +read-write +local +Memo +qeld0003\\.nsf +J\xC3\xBCrgen M\xC3\xBCller",
      "- +" + std::to_string(nNegative) + " +read-write .*",
      "- +" + std::to_string(nNoId) + " +read-write .*",
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i]);
    EXPECT_TRUE(std::regex_match(lines[i + 1], std::regex(expected[i]))) << lines[i + 1];
  }
  // Every column starts where its heading does, UTF-8 names included.
  for (const char* heading : {"NOTE", "ACCESS", "LOCATION", "FORM", "DATABASE", "OWNER"}) {
    SCOPED_TRACE(heading);
    const size_t at = Column(lines[0], heading);
    const std::vector<std::string> column = Lines(
        std::string(heading) == "OWNER" ? "Alice Smith\nBob Jones\nJ\xC3\xBCrgen M\xC3\xBCller"
        : std::string(heading) == "DATABASE" ? "qeld0000.nsf\narchive/qeld0001.nsf\nqeld0003.nsf"
        : std::string(heading) == "FORM"     ? "Memo\nLetter\nMemo"
        : std::string(heading) == "LOCATION" ? "local\nmail-server\nlocal"
        : std::string(heading) == "ACCESS"   ? "read-write\nread-only\nread-write"
                                             : std::to_string(n0) + "\n" + std::to_string(n1) + "\n" +
                                                 std::to_string(n3));
    for (size_t row = 0; row < column.size(); ++row)
      EXPECT_EQ(Column(lines[row + 1], column[row]), at) << lines[row + 1];
  }
  EXPECT_TRUE(Has(lines[6], "note " + std::to_string(nNegative) + " (")) << lines[6];
  EXPECT_TRUE(Has(lines[6], "has no folder ID of 0 or more")) << lines[6];
  EXPECT_TRUE(Has(lines[7], "note " + std::to_string(nNoId) + " (")) << lines[7];
  EXPECT_EQ(lines[8], "3 entries (2 invalid)");

  // The same as JSON; the warnings go to standard error then.
  Result json = Run("--json folder list qeldfld.nsf");
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_TRUE(Has(json.err, "has no folder ID of 0 or more")) << json.err;
  const nlohmann::json list = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_TRUE(list.is_array()) << json.out;
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0]["folderId"], 0);
  EXPECT_EQ(list[0]["database"], "qeld0000.nsf");
  EXPECT_EQ(list[1]["noteId"], n1);
  EXPECT_EQ(list[1]["readOnly"], true);
  EXPECT_EQ(list[1]["location"], "mail-server");
  EXPECT_EQ(list[2]["owner"], "J\xC3\xBCrgen M\xC3\xBCller");
  EXPECT_TRUE(list[3]["folderId"].is_null());

  Ok("create empty.nsf");
  EXPECT_EQ(Ok("folder list empty.nsf"), "no entries\n");
  EXPECT_EQ(Ok("--json folder list empty.nsf"), "[]\n");
}

TEST_F(NotesdbFolder, ShowsEveryItemAsStoredAndAsRead) {
  EntrySpec odd;
  odd.folderId = 4;
  odd.Set("DocOwner", std::nullopt).Set("ImageMode", "5").Set("DbLocation", "1")
      .Set("PostProcessAgent", "Stamp").Set("FolderOwnerName", "Line\nBreak")
      .Set("ReadWriteAttrib", std::nullopt);
  const NotesNoteId id = Write(odd, "Remark");
  // A second entry, there to prove that "folder show" prints the requested folder only.
  Write(5);

  // Items written by hand: one of another type, one longer than the library reads.
  Ok("item set qeldfld.nsf " + std::to_string(id) + " DocComment 5 --type number");
  // "item set" does not apply the 63-byte limit of "folder set", so it can store the 70-byte name
  // needed here.
  Ok("item set qeldfld.nsf " + std::to_string(id) + " FormName " + std::string(70, 'f'));

  const std::string out = Ok("folder show qeldfld.nsf 4");
  // The patterns check both what is stored and what the archive would make of it, for example
  // ImageMode "5" read as 0. The line break in the owner must appear as the four characters \x0A,
  // so a value cannot break the layout. Remark's 6 bytes are the 2-byte type word and the 4
  // letters of "kept".
  const std::string expected[] = {
      "^folder 4: note " + std::to_string(id) + " \\(0x[0-9A-F]+\\)\n",
      "\n  FolderId +number 4\n",
      "\n  FolderOwnerName +text \"Line\\\\x0ABreak\"\n",
      "\n  DbFileName +text \"qeld0000\\.nsf\"\n",
      "\n  DbLocation +text \"1\" += 1 \\(mail server\\)\n",
      "\n  ImageMode +text \"5\" += 0 \\(icon hotspots\\) +\\(not 0 or 1: read as 0\\)\n",
      "\n  DataCompression +text \"1\" += 1 \\(compressed\\)\n",
      "\n  DocOwner +\\(missing\\) +\\(read as \"Recipients\"\\)\n",
      "\n  DocComment +number 5 +\\(not of the type the archive writes\\) +\\(read as \"Subject\"\\)\n",
      "\n  FormName +text \"f{70}\" +\\(longer than the 63 bytes the archive reads: cut\\)\n",
      "\n  ReadWriteAttrib +\\(missing\\) += 0 \\(read-write\\)\n",
      "\n  PostProcessAgent +text \"Stamp\"\n",
      "\n  PreProcessAgent +text \"\"\n",
      "\n  other items:\n    Remark  text, 6 bytes\n$",
  };
  for (const std::string& line : expected) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(std::regex_search(out, std::regex(line))) << out;
  }
  EXPECT_FALSE(Has(out, "folder 5")) << out;
  // Every item the library writes is named, in its order.
  size_t at = 0;
  for (const char* item : {"FolderId", "FolderOwnerName", "DbFileName", "DbLocation", "ImageMode",
                           "DataCompression", "DocOwner", "DocComment", "DocContent", "FormName",
                           "ReadWriteAttrib", "PostProcessAgent", "PreProcessAgent"}) {
    SCOPED_TRACE(item);
    // The line break and indent before the name and the space after it make this match the item's
    // own line, not a mention of the name within another one.
    const size_t next = out.find(std::string("\n  ") + item + " ", at);
    // Must be fatal: after a miss, next + 1 would wrap to 0 and the following items would be
    // searched from the top, losing the order check.
    ASSERT_NE(next, std::string::npos) << out;
    // Searching on from the last hit is what checks the order; an item printed too early is not
    // found again.
    at = next + 1;
  }
}

TEST_F(NotesdbFolder, SetWritesOneFieldInTheLibrarysItemType) {
  const NotesNoteId target = Write(2);
  // A bystander entry, compared at the end to show that a change stays within the chosen folder.
  const NotesNoteId other = Write(6);
  struct Case {
    std::string args;
    const char* item;
    std::string stored;
  };
  // Fields may be given by item name in any case or by a short name such as "read-only". The cases
  // run in sequence on one entry, so each must leave its folder ID at 2 for the next lookup.
  // Values of 63 bytes are the longest accepted, and a value holding quotes and formula signs must
  // be stored letter for letter.
  const Case cases[] = {
      {"FormName Letter", "FormName", "text:Letter"},
      {"form 'Memo\" | @All | \"'", "FormName", "text:Memo\" | @All | \""},  // only ever text
      {"read-only 1", "ReadWriteAttrib", "text:1"},
      {"READWRITEATTRIB 0", "ReadWriteAttrib", "text:0"},
      {"location 1", "DbLocation", "text:1"},
      {"image-mode 1", "ImageMode", "text:1"},
      {"compression 0", "DataCompression", "text:0"},
      {"owner 'Carol Lee/Acme'", "FolderOwnerName", "text:Carol Lee/Acme"},
      {"owner ''", "FolderOwnerName", "text:"},
      {"database 'sub/qeld0002.nsf'", "DbFileName", "text:sub/qeld0002.nsf"},
      {"doc-owner SendTo", "DocOwner", "text:SendTo"},
      {"DocComment Title", "DocComment", "text:Title"},
      {"DocContent Pages", "DocContent", "text:Pages"},
      {"post-agent Stamp", "PostProcessAgent", "text:Stamp"},
      {"pre-agent " + std::string(63, 'a'), "PreProcessAgent", "text:" + std::string(63, 'a')},
      {"post-agent ''", "PostProcessAgent", "text:"},
      {"FolderId 2", "FolderId", "number:2"},  // its own ID again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string out = Ok("folder set qeldfld.nsf 2 " + c.args);
    EXPECT_TRUE(Has(out, std::string("set ") + c.item + " of folder 2 (note " + std::to_string(target)))
        << out;
    // Comparing the type along with the value shows that digits such as "1" are stored as text,
    // while FolderId stays a number.
    EXPECT_EQ(Item(target, c.item), c.stored);
  }
  // The other entry was not touched; the changed one reads back through show.
  EXPECT_EQ(Item(other, "FormName"), "text:Memo");
  EXPECT_TRUE(std::regex_search(Ok("folder show qeldfld.nsf 2"),
                                std::regex("\n  DocOwner +text \"SendTo\"\n")));

  // A new folder ID: the entry is found under it, no more under the old one.
  EXPECT_TRUE(Has(Ok("folder set qeldfld.nsf 2 folder-id 9"), "set FolderId of folder 2"));
  EXPECT_EQ(Item(target, "FolderId"), "number:9");
  EXPECT_TRUE(Has(Ok("folder show qeldfld.nsf 9"), "note " + std::to_string(target) + " ("));
  // A changed ID must leave nothing behind under the old number, so the lookup now fails with exit
  // code 1.
  Result gone = Run("folder show qeldfld.nsf 2");
  EXPECT_EQ(gone.code, 1);
  EXPECT_TRUE(Has(gone.err, "no entry with folder ID 2 in 'qeldfld.nsf'")) << gone.err;
}

TEST_F(NotesdbFolder, RefusedChangesLeaveTheTableAsItWas) {
  Write(0);
  Write(1);
  EntrySpec noId;
  // An invalid entry sits in the table as well, so the snapshots also show that refused changes do
  // not touch it.
  Write(noId);
  struct Case {
    std::string args;
    int code;
    std::string message;
  };
  // Code 2 is for a request wrong in itself, code 1 for one that fails against the table, such as
  // an ID in use. Limits are tested one past the edge: 2147483648 against 2147483647, 64 bytes
  // against 63, 1025 against 1024. Folder IDs must be plain decimal digits, so '0|@All' and 0x1
  // are refused instead of selecting entries.
  const Case cases[] = {
      {"qeldfld.nsf 0 Colour red", 2, "unknown field 'Colour'"},
      {"qeldfld.nsf 0 Colour red", 2, "FormName (form)"},  // the message names the fields
      {"qeldfld.nsf 0 ReadWriteAttrib 2", 2, "bad value '2' for ReadWriteAttrib (0: read-write, 1: read-only)"},
      {"qeldfld.nsf 0 ImageMode yes", 2, "bad value 'yes' for ImageMode"},
      {"qeldfld.nsf 0 location ' 1'", 2, "bad value ' 1' for DbLocation"},
      {"qeldfld.nsf 0 FolderId abc", 2, "bad value for FolderId 'abc'"},
      {"qeldfld.nsf 0 FolderId 3.5", 2, "bad value for FolderId '3.5'"},
      {"qeldfld.nsf 0 FolderId 2147483648", 2, "from 0 to 2147483647"},
      {"qeldfld.nsf 0 FolderId -- -1", 2, "bad value for FolderId '-1'"},
      {"qeldfld.nsf 0 FormName " + std::string(64, 'x'), 2, "64 bytes long; at most 63"},
      {"qeldfld.nsf 0 owner " + std::string(1025, 'o'), 2, "at most 1024"},
      {"qeldfld.nsf 0 FormName ''", 2, "FormName cannot be empty"},
      {"qeldfld.nsf 0 DbFileName 'Mail!!qeld0000.nsf'", 2, "without server"},
      {"qeldfld.nsf 0 FolderId 1", 1, "folder ID 1 already exists (note "},
      {"qeldfld.nsf 7 FormName Letter", 1, "no entry with folder ID 7 in 'qeldfld.nsf'"},
      {"qeldfld.nsf '0|@All' FormName Letter", 2, "bad folder ID '0|@All'"},
      {"qeldfld.nsf '0 | @True' FormName Letter", 2, "bad folder ID"},
      {"qeldfld.nsf 0x1 FormName Letter", 2, "bad folder ID '0x1'"},
      {"qeldfld.nsf 0 FormName Letter --note 99", 1, "note 99 (0x63) is not an entry of folder ID 0"},
      {"missing.nsf 0 FormName Letter", 1, "cannot open database 'missing.nsf': "},
      {"missing.nsf 0 FormName Letter", 1, "(status 288)"},
      {"qeldfld.nsf 0 FormName", 2, "value"},
  };
  // Taken once, before the first case, so a change made by any case also shows in the comparisons
  // after it.
  const std::string before = Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = Run("folder set " + c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_TRUE(Has(r.err, c.message)) << r.err;
    // A refused change must not print a confirmation.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Snapshot(), before);
  }
  const Case lookups[] = {
      {"show qeldfld.nsf 7", 1, "no entry with folder ID 7"},
      {"show qeldfld.nsf abc", 2, "bad folder ID 'abc'"},
      {"show qeldfld.nsf 1 --note 1", 1, "is not an entry of folder ID 1"},
      {"show missing.nsf 0", 1, "(status 288)"},
      {"list missing.nsf", 1, "cannot open database 'missing.nsf'"},
      {"frobnicate", 2, "unknown command 'folder frobnicate'"},
  };
  for (const Case& c : lookups) {
    SCOPED_TRACE(c.args);
    Result r = Run("folder " + c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_TRUE(Has(r.err, c.message)) << r.err;
  }
  // The lookups must leave the table alone too, down to its modification times.
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(NotesdbFolder, DuplicateFolderIdsAreShownAndChangedOnlyByPick) {
  const NotesNoteId first = Write(2);
  // Written directly, because "folder set" would refuse to give a second entry the ID 2.
  const NotesNoteId second = Write(2);
  Write(0);
  const std::string list = Ok("folder list qeldfld.nsf");
  EXPECT_TRUE(Has(list, "warning: folder ID 2 is carried by notes " + std::to_string(first) + " (")) << list;
  EXPECT_TRUE(Has(list, "; lookups use note " + std::to_string(second) + " (")) << list;
  // The line break right after "entries" rules out an "(invalid)" note: duplicates still count as
  // valid entries.
  EXPECT_TRUE(Has(list, "\n3 entries\n")) << list;

  // Both are shown; the one lookups pass over is marked.
  const std::string show = Ok("folder show qeldfld.nsf 2");
  EXPECT_TRUE(std::regex_search(
      show, std::regex("^folder 2: note " + std::to_string(first) +
                       " \\(0x[0-9A-F]+\\) \\(another entry with this ID is the one lookups use\\)\n")))
      << show;
  EXPECT_TRUE(std::regex_search(show, std::regex("\nfolder 2: note " + std::to_string(second) +
                                                 " \\(0x[0-9A-F]+\\)\n")))
      << show;
  const std::string picked = Ok("folder show qeldfld.nsf 2 --note " + std::to_string(second));
  // The space and bracket after the number keep a note ID such as 2 from matching inside a longer
  // one such as 22.
  EXPECT_FALSE(Has(picked, "note " + std::to_string(first) + " (")) << picked;

  const std::string before = Snapshot();
  // Without --note the command cannot tell which entry is meant, so it must refuse rather than
  // take the one lookups use.
  Result ambiguous = Run("folder set qeldfld.nsf 2 FormName Letter");
  EXPECT_EQ(ambiguous.code, 1);
  EXPECT_TRUE(Has(ambiguous.err, "carried by several entries")) << ambiguous.err;
  EXPECT_TRUE(Has(ambiguous.err, "--note")) << ambiguous.err;
  EXPECT_EQ(Snapshot(), before);
  // Moving one of them to an ID in use is refused too; to a free one it mends the table.
  Result taken = Run("folder set qeldfld.nsf 2 FolderId 0 --note " + std::to_string(first));
  EXPECT_EQ(taken.code, 1);
  EXPECT_TRUE(Has(taken.err, "folder ID 0 already exists")) << taken.err;
  EXPECT_EQ(Snapshot(), before);

  // ID 1 is free, so the move goes through and leaves each ID with one entry, which is why the
  // warning is gone from the list.
  Ok("folder set qeldfld.nsf 2 FolderId 1 --note " + std::to_string(first));
  EXPECT_EQ(Item(first, "FolderId"), "number:1");
  EXPECT_EQ(Item(second, "FolderId"), "number:2");
  EXPECT_FALSE(Has(Ok("folder list qeldfld.nsf"), "warning")) ;
}

// A folder ID is changed under the lock the library's folder creation holds beside the table,
// so a folder created at the same moment cannot take the same ID.
TEST_F(NotesdbFolder, FolderIdChangeWaitsForTheCreationLock) {
  const NotesNoteId entry = Write(0);
  const int fd = open((table_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  ExpectChangeWaitsForTheLock("folder set qeldfld.nsf 0 FolderId 4", entry, "number:0", [&] {
    flock(fd, LOCK_UN);
    close(fd);
  });
}

// A folder ID table on a PostgreSQL server (a database of the test's own on the cluster of
// QEL_TEST_PG): listed and changed as a file is, and a change of a folder ID waits for the
// table's lock, which there is the server's (held here by another session, as a workstation
// creating a folder would hold it).
TEST_F(NotesdbFolder, AServerTableIsChangedUnderTheServersLock) {
  if (qeltest::TestServerConninfo().empty()) {
    GTEST_SKIP() << "QEL_TEST_PG is not set (scripts/test.sh starts a server and sets it)";
  }
  qeltest::ServerDatabase server;
  std::ofstream(root_ / "ini" / "NOTES.INI", std::ios::app)
      << qeltest::ServerNotesIniLines("CN=Archive/O=Qel", (root_ / "servers").string(), server);
  // This process writes and reads the entries through the same NOTES.INI.
  qeltest::ScopedVariable path("PATH", (root_ / "ini").string() + ":/usr/bin:/bin");
  table_ = "CN=Archive/O=Qel!!qeldfld.nsf";
  Ok("create '" + table_ + "'");
  const NotesNoteId entry = Write(3);
  EXPECT_TRUE(Has(Ok("folder list '" + table_ + "'"), "Alice Smith"));

  NotesDbHandle db = NOTES_NULL_HANDLE;
  ASSERT_EQ(NSFDbOpen(table_.c_str(), &db), NOTES_OK);
  ASSERT_EQ(NSFDbNamedLock(db, "lock", 1), NOTES_OK);
  ExpectChangeWaitsForTheLock("folder set '" + table_ + "' 3 FolderId 4", entry, "number:3",
                              [&] { EXPECT_EQ(NSFDbNamedLock(db, "lock", 0), NOTES_OK); });
  NSFDbClose(db);
  EXPECT_TRUE(fs::is_empty(root_ / "servers"));
}

TEST_F(NotesdbFolder, EveryFolderCommandHasHelp) {
  for (const char* c : {"folder", "folder list", "folder show", "folder set"}) {
    SCOPED_TRACE(c);
    Result r = Run(std::string(c) + " --help");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "Usage:")) << r.out;
  }
  // The help must list each field with its short name and its permitted values, the same facts the
  // error messages rely on.
  const std::string set = Run("folder set --help").out;
  for (const char* field : {"FolderId (folder-id)", "ReadWriteAttrib (read-only): 0 read-write, 1 read-only",
                            "FormName (form): text, at most 63 bytes"})
    EXPECT_TRUE(Has(set, field)) << set;
  EXPECT_TRUE(Has(Run("--help").out, "folder")) << "the group is registered";
}

}  // namespace
