// qeldoc on the archive through the shell: folders, and the road of documents - store, list,
// retrieve, copy, move, change and delete - with their refusals.
#include "qeldf.h"
#include "qeldoc_fixture.h"

namespace qeldoctest {
namespace {

// Each test runs qeldoc through the shell against a library that already has folder 0. SetUp adds
// Ann's folder 1 and Bob's folder 2, so while none of these is deleted, a folder's index in the
// JSON list equals its ID, and the tests rely on that.
class QeldocArchive : public QeldocTest {
 protected:
  void SetUp() override {
    QeldocTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // folder commands would still run on a half-built environment.
    if (HasFatalFailure()) return;
    Json a = RunJson("folder create --owner Ann --title Invoices");
    Json b = RunJson("folder create --owner Bob --title Letters");
    // The tests write the IDs 1 and 2 straight into their command lines, so any other numbering
    // has to stop the test here.
    ASSERT_EQ(a["folderId"], 1);
    ASSERT_EQ(b["folderId"], 2);
  }
  // Stores files (names in the work folder) into a folder; returns the new note ID.
  int Store(int folder, const std::string& args) {
    Json j = RunJson("doc store " + std::to_string(folder) + " " + args);
    // When the reply has no noteId the result is -1. Callers that go on to use the ID check it
    // with ASSERT_GT(note, 0) first.
    return j.value("noteId", -1);
  }
};

TEST_F(QeldocArchive, FoldersAreCreatedListedChangedAndDeleted) {
  Json list = RunJson("folder list");
  // Three entries: folder 0, which was there before SetUp, and the two folders SetUp made.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1]["owner"], "Ann");
  EXPECT_EQ(list[1]["title"], "Invoices");
  EXPECT_EQ(list[2]["title"], "Letters");
  // ISO 8601 with the offset: 2027-01-03T15:00:51+01:00
  const std::string created = list[1]["created"].get<std::string>();
  // The date takes indices 0 to 9, T is 10, the time 11 to 18, the sign 19 and +01:00 ends at
  // index 24, which makes 25 characters. The assertion also guards the fixed indices read below; a
  // time ending in Z would have 20 characters and fail here.
  ASSERT_EQ(created.size(), 25u) << created;
  EXPECT_EQ(created[10], 'T');
  EXPECT_TRUE(created[19] == '+' || created[19] == '-') << created;
  EXPECT_EQ(created[22], ':');
  EXPECT_GT(list[1]["allocatedBytes"].get<long>(), 0);

  qeltest::ShellResult table = Run("folder list");
  ASSERT_EQ(table.code, 0);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test: the header has to be the first thing printed.
  EXPECT_EQ(table.out.rfind("ID  OWNER", 0), 0u) << table.out;
  EXPECT_NE(table.out.find("Ann"), std::string::npos);
  EXPECT_NE(table.out.find("Invoices\n"), std::string::npos);

  // Each change names one field. The checks below make sure that the field left out keeps its old
  // value: folder 1 keeps Ann, folder 2 keeps Letters.
  RunJson("folder change 1 --title Bills");
  RunJson("folder change 2 --owner ''");
  list = RunJson("folder list");
  EXPECT_EQ(list[1]["title"], "Bills");
  EXPECT_EQ(list[1]["owner"], "Ann");
  EXPECT_EQ(list[2]["owner"], "");
  EXPECT_EQ(list[2]["title"], "Letters");

  RunJson("folder delete 2");
  list = RunJson("folder list");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["folderId"], 1);
  // The ID was valid a moment ago, so this shows that a deleted folder is really gone and its
  // number is not quietly accepted again.
  ExpectLibraryCode(Run("folder delete 2"), DF_FOLDER_NOT_FOUND, "DF_FOLDER_NOT_FOUND");
  ExpectLibraryCode(Run("folder change 9 --title X"), DF_FOLDER_NOT_FOUND, "DF_FOLDER_NOT_FOUND");
  // A change that names no field is refused as a usage error with status 2, although folder 1
  // exists.
  EXPECT_EQ(Run("folder change 1").code, 2);
}

TEST_F(QeldocArchive, AFaxPageABitmapAndATextComeBackByteForByte) {
  const fs::path tif = MakeFaxTiff("page.tif");
  const fs::path bmp = MakeBmp("picture.bmp");
  const fs::path txt = MakeText("note.txt", "Dear Ann,\nthe invoice is attached.\n");
  // Small segments, so that each file crosses several store calls.
  Json stored = RunJson("doc store 1 page.tif picture.bmp note.txt --owner Ann --comment 'March' --segment 100");
  ASSERT_TRUE(stored.contains("noteId")) << stored.dump();
  const int note = stored["noteId"];
  EXPECT_GT(note, 0);
  ASSERT_EQ(stored["blocks"].size(), 3u);

  Json docs = RunJson("doc list 1");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["noteId"], note);
  EXPECT_EQ(docs[0]["owner"], "Ann");
  EXPECT_EQ(docs[0]["comment"], "March");
  EXPECT_EQ(docs[0]["blocks"], 3);
  EXPECT_EQ(RunJson("folder list")[1]["documents"], 1);

  // Reading in 64-byte pieces what was stored in 100-byte pieces puts the boundaries in different
  // places, so the files can match only if the bytes do not depend on how they were cut.
  Json got = RunJson("doc get 1 " + std::to_string(note) + " --out back --segment 64");
  ASSERT_EQ(got["blocks"].size(), 3u);
  const struct {
    fs::path original;
    int format;
    const char* file;
  } expected[] = {{tif, QELDF_FORMAT_TIF, "QELD001.TIF"},
                  {bmp, QELDF_FORMAT_BMP, "QELD002.BMP"},
                  {txt, QELDF_FORMAT_TXT, "QELD003.TXT"}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].file);
    const Json& b = got["blocks"][i];
    EXPECT_EQ(b["format"], expected[i].format);
    // The description is the 32-byte descriptor without its leading 4-byte format code: 28 bytes,
    // printed as 56 hex digits. Here that is four FF bytes (8 digits) followed by 24 zero bytes
    // (48 digits).
    EXPECT_EQ(b["description"], "ffffffff" + std::string(48, '0'));
    const fs::path file = work() / "back" / expected[i].file;
    // The reported path is built on the --out folder as it was typed, so it stays relative to the
    // work folder.
    EXPECT_EQ(b["file"], (fs::path("back") / expected[i].file).string());
    EXPECT_EQ(b["bytes"], fs::file_size(expected[i].original));
    EXPECT_EQ(Slurp(file), Slurp(expected[i].original));
  }
  // No partial files are left beside the blocks.
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(work() / "back")) {
    ++files;
    EXPECT_EQ(e.path().extension().string().find(".part"), std::string::npos);
  }
  EXPECT_EQ(files, 3u);

  // One block of a range, and a range outside the document.
  Json one = RunJson("doc get 1 " + std::to_string(note) + " --out second --first 2 --last 2");
  // A block keeps its number within the document: block 2 fetched alone is still written as
  // QELD002, not as QELD001.
  ASSERT_EQ(one["blocks"].size(), 1u);
  EXPECT_EQ(Slurp(work() / "second" / "QELD002.BMP"), Slurp(bmp));
  // The document has three blocks, so 4 is the first number past the end, and the library's own
  // code has to come through.
  ExpectLibraryCode(Run("doc get 1 " + std::to_string(note) + " --out x --first 4"), DF_INVALID_BLOCK_NUMBER,
                    "DF_INVALID_BLOCK_NUMBER");
  // A block file that exists is not overwritten unless asked.
  qeltest::ShellResult again = Run("doc get 1 " + std::to_string(note) + " --out second --first 2 --last 2");
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
  EXPECT_EQ(Run("doc get 1 " + std::to_string(note) + " --out second --first 2 --last 2 --overwrite").code, 0);
}

TEST_F(QeldocArchive, GivenDescriptorCodesAreStoredAndReturned) {
  // The literal is split because a hex escape takes in every hex digit that follows it. Joined up,
  // \x1bE would be read as one escape with the digits 1BE instead of an escape byte and the letter
  // E.
  MakeText("report.prn", "\x1b" "E printer data");
  MakeText("blob.bin", "opaque bytes");
  // The code reported when storing and the one reported when retrieving are kept apart because
  // they can differ, as the 4711 case shows. The name PCL and the number 1203 are two spellings of
  // the same code.
  const struct {
    const char* args;
    int storedFormat;
    int returnedFormat;
    const char* file;
  } cases[] = {
      {"report.prn --format PCL", QELDF_FORMAT_PCL, QELDF_FORMAT_PCL, "QELD001.PCL"},
      {"report.prn --format 1203", QELDF_FORMAT_PCL, QELDF_FORMAT_PCL, "QELD001.PCL"},
      // A code without a name of its own is kept as DAT, which comes back as 0.
      {"blob.bin --format 4711", 4711, QELDF_FORMAT_NONE, "QELD001.DAT"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Json stored = RunJson(std::string("doc store 2 ") + c.args);
    ASSERT_EQ(stored["blocks"].size(), 1u);
    EXPECT_EQ(stored["blocks"][0]["format"], c.storedFormat);
    // Each case needs a fresh output folder. The first two both produce QELD001.PCL, and a block
    // file that exists already is refused without --overwrite.
    const std::string out = "out" + std::to_string(++n);
    Json got = RunJson("doc get 2 " + std::to_string(stored["noteId"].get<int>()) + " --out " + out);
    ASSERT_EQ(got["blocks"].size(), 1u);
    EXPECT_EQ(got["blocks"][0]["format"], c.returnedFormat);
    EXPECT_TRUE(fs::exists(work() / out / c.file));
  }
}

TEST_F(QeldocArchive, ARawImageKeepsItsGivenDescriptionAndDescriptorsAreWrittenOnRequest) {
  MakeText("rows.raw", std::string(64, '\x55'));
  MakeText("plain.txt", "text");
  Json raw = RunJson("doc store 1 rows.raw --format BLA --description 0102030405060708090a");
  Json txt = RunJson("doc store 1 plain.txt");
  // The string lengths 14 and 8 are passed explicitly because the literals contain zero bytes, at
  // which a plain C string would end. The format code comes first, low byte first: e9 03 is
  // 0x03E9, or 1001, and 78 05 is 0x0578, or 1400. For the raw image, 4 code bytes, 10 given bytes
  // and 18 zeros add up to 32.
  const struct {
    int note;
    const char* file;
    std::string ddd;  // the 32 bytes expected in <file>.ddd
  } cases[] = {
      {raw["noteId"].get<int>(), "QELD001.BLA",
       std::string("\xe9\x03\0\0\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 14) + std::string(18, '\0')},
      // Other formats get the library's own description whatever was given.
      {txt["noteId"].get<int>(), "QELD001.TXT",
       std::string("\x78\x05\0\0\xff\xff\xff\xff", 8) + std::string(24, '\0')},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string out = "d" + std::to_string(++n);
    RunJson("doc get 1 " + std::to_string(c.note) + " --out " + out + " --descriptors");
    // The descriptor file's name is the block's whole file name with .ddd added, for example
    // QELD001.BLA.ddd, so it cannot collide with the block itself.
    EXPECT_EQ(Slurp(work() / out / (std::string(c.file) + ".ddd")), c.ddd);
    EXPECT_TRUE(fs::exists(work() / out / c.file));
  }
  // The image file holds the 64 stored bytes and nothing else; the descriptor goes into its own
  // file and is not put in front of the data.
  EXPECT_EQ(Slurp(work() / "d1" / "QELD001.BLA"), std::string(64, '\x55'));
}

TEST_F(QeldocArchive, ADocumentOfTypeTwoIsOneBlock) {
  const fs::path tif = MakeFaxTiff("single.tif");
  // The small segment size affects only how the data is handed over. It must not add blocks to a
  // type 2 document, as the block counts below check.
  Json stored = RunJson("doc store 1 single.tif --type 2 --segment 50");
  Json got = RunJson("doc get 1 " + std::to_string(stored["noteId"].get<int>()) + " --out single");
  ASSERT_EQ(got["blocks"].size(), 1u);
  EXPECT_EQ(Slurp(work() / "single" / "QELD001.TIF"), Slurp(tif));
  EXPECT_EQ(RunJson("doc list 1")[0]["blocks"], 1);
}

TEST_F(QeldocArchive, RefusedStoresLeaveTheFolderUnchanged) {
  MakeText("ok.txt", "fine");
  MakeText("mystery", "no extension, no magic");
  // Status 1 is expected where a named file is missing or is not a regular file, and status 2
  // where the command line itself cannot be accepted. In the first case the good file comes before
  // the missing one, so a tool that stored files as it met them would leave something behind for
  // the final checks to find.
  const struct {
    const char* args;
    int exit;
    const char* message;
  } cases[] = {
      {"doc store 1 ok.txt missing.tif", 1, "missing.tif: no such file"},
      {"doc store 1 .", 1, "not a regular file"},
      {"doc store 1 ok.txt --format XYZ", 2, "unknown descriptor code 'XYZ'"},
      {"doc store 1 ok.txt --format 0", 2, "unknown descriptor code '0'"},
      {"doc store 1 ok.txt --format -5", 2, ""},
      {"doc store 1 ok.txt ok.txt --format TXT --format TXT --format TXT", 2, "once per file"},
      {"doc store 1 mystery", 2, "cannot tell the format of mystery"},
      {"doc store 1 ok.txt ok.txt --type 2", 2, "type 2 is one file"},
      {"doc store 1 ok.txt --type 3", 2, "--type is 1"},
      {"doc store 1 ok.txt --description abc", 2, "--description"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    qeltest::ShellResult r = Run(c.args);
    EXPECT_EQ(r.code, c.exit) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  ExpectLibraryCode(Run("doc store 7 ok.txt"), DF_FOLDER_NOT_FOUND, "DF_FOLDER_NOT_FOUND");
  EXPECT_TRUE(RunJson("doc list 1").empty());
  // An empty document list alone would not show attachment files left in the store directory by a
  // refused call, so the directory is checked as well.
  EXPECT_TRUE(fs::is_empty(fs::path(home()) / "store"));
}

TEST_F(QeldocArchive, DocumentsAreCopiedMovedChangedAndDeleted) {
  MakeText("a.txt", "first document");
  const int note = Store(1, "a.txt --owner Ann --comment one");
  ASSERT_GT(note, 0);

  // A copy gets a note ID of its own in the target folder and leaves the source in place, hence
  // one document in each folder.
  Json copy = RunJson("doc copy 1 " + std::to_string(note) + " 2");
  const int copied = copy["newNoteId"];
  EXPECT_EQ(RunJson("doc list 2").size(), 1u);
  EXPECT_EQ(RunJson("doc list 1").size(), 1u);
  RunJson("doc get 2 " + std::to_string(copied) + " --out copied");
  EXPECT_EQ(Slurp(work() / "copied" / "QELD001.TXT"), "first document");

  // The quotes are for the shell, which would otherwise pass the comment on as two arguments.
  RunJson("doc change 2 " + std::to_string(copied) + " --owner Carl --comment 'two words'");
  Json docs = RunJson("doc list 2");
  EXPECT_EQ(docs[0]["owner"], "Carl");
  EXPECT_EQ(docs[0]["comment"], "two words");
  // Changing the comment alone has to keep Carl, the owner set by the change before.
  RunJson("doc change 2 " + std::to_string(copied) + " --comment ''");
  docs = RunJson("doc list 2");
  EXPECT_EQ(docs[0]["owner"], "Carl");
  EXPECT_EQ(docs[0]["comment"], "");

  // A move also gives the document a new note ID in its target folder, so the old ID must not be
  // used after this line.
  Json moved = RunJson("doc move 1 " + std::to_string(note) + " 2");
  EXPECT_TRUE(RunJson("doc list 1").empty());
  docs = RunJson("doc list 2");
  ASSERT_EQ(docs.size(), 2u);
  // The moved document is listed after the copy, which was in folder 2 first. Its owner is still
  // Ann because the change to Carl was made on the copy alone.
  EXPECT_EQ(docs[1]["noteId"], moved["newNoteId"]);
  EXPECT_EQ(docs[1]["owner"], "Ann");

  RunJson("doc delete 2 " + std::to_string(copied));
  docs = RunJson("doc list 2");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["noteId"], moved["newNoteId"]);

  ExpectLibraryCode(Run("doc delete 2 " + std::to_string(copied)), DF_DOCUMENT_NOT_FOUND, "DF_DOCUMENT_NOT_FOUND");
  ExpectLibraryCode(Run("doc copy 2 " + std::to_string(moved["newNoteId"].get<int>()) + " 0"),
                    DF_DEST_ACCESS_REJECTED, "DF_DEST_ACCESS_REJECTED");
  // Copy and move tell a missing source folder from a missing target folder by separate codes,
  // while commands on a single folder use the plain folder code.
  ExpectLibraryCode(Run("doc copy 9 1 2"), DF_SOURCE_FOLDER_NOT_FOUND, "DF_SOURCE_FOLDER_NOT_FOUND");
  ExpectLibraryCode(Run("doc move 2 " + std::to_string(moved["newNoteId"].get<int>()) + " 9"),
                    DF_DEST_FOLDER_NOT_FOUND, "DF_DEST_FOLDER_NOT_FOUND");
  ExpectLibraryCode(Run("doc list 9"), DF_FOLDER_NOT_FOUND, "DF_FOLDER_NOT_FOUND");
  ExpectLibraryCode(Run("doc get 2 999 --out none"), DF_DOCUMENT_NOT_FOUND, "DF_DOCUMENT_NOT_FOUND");
  EXPECT_EQ(Run("doc change 2 1").code, 2);
  // This depends on the steps above: the moved document is still in folder 2, and a folder that
  // holds a document is not deleted.
  ExpectLibraryCode(Run("folder delete 2"), DF_FOLDER_NOT_EMPTY, "DF_FOLDER_NOT_EMPTY");
}

TEST_F(QeldocArchive, DocumentTableShowsOneLinePerDocument) {
  MakeText("a.txt", "a");
  Store(1, "a.txt --owner Ann --comment 'line one'");
  Store(1, "a.txt --owner Bob --comment 'line two'");
  qeltest::ShellResult r = Run("doc list 1");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("NOTE  OWNER", 0), 0u) << r.out;
  // One line for the header and one for each of the two documents.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3);
  EXPECT_NE(r.out.find("line two\n"), std::string::npos);
}

// doc info lists the blocks as the library describes them, without retrieving them; doc list
// gives the attachments' bytes beside the note's size.
TEST_F(QeldocArchive, DocumentInfoAndAttachedSizes) {
  const fs::path tif = MakeFaxTiff("page.tif");
  const fs::path bmp = MakeBmp("picture.bmp", 7, 4);
  MakeText("rows.raw", std::string(48, '\x33'));
  const int first = Store(1, "page.tif picture.bmp");
  const int raw = Store(1, "rows.raw --format BLA --description 0a0b0c");
  ASSERT_GT(first, 0);
  ASSERT_GT(raw, 0);

  Json info = RunJson("doc info 1 " + std::to_string(first));
  ASSERT_EQ(info["blocks"].size(), 2u) << info.dump();
  const struct {
    fs::path file;
    int format;
    const char* ext;
  } expected[] = {{tif, QELDF_FORMAT_TIF, ".TIF"}, {bmp, QELDF_FORMAT_BMP, ".BMP"}};
  // Blocks are numbered from 1 while the JSON array starts at 0, hence i + 1.
  for (size_t i = 0; i < 2; ++i) {
    const Json& b = info["blocks"][i];
    EXPECT_EQ(b["block"], i + 1);
    EXPECT_EQ(b["kind"], "file");
    EXPECT_EQ(b["format"], expected[i].format);
    EXPECT_EQ(b["bytes"], fs::file_size(expected[i].file));
    EXPECT_NE(b["name"].get<std::string>().find(expected[i].ext), std::string::npos) << b.dump();
    EXPECT_TRUE(b["problems"].empty());
  }
  // The expected total is taken from the files on disk. It has to agree with doc info, with doc
  // list and with the text table further down.
  const uint64_t attached = fs::file_size(tif) + fs::file_size(bmp);
  EXPECT_EQ(info["attachedBytes"], attached);
  // A raw image's stored descriptor is shown as stored.
  Json rawInfo = RunJson("doc info 1 " + std::to_string(raw));
  ASSERT_EQ(rawInfo["blocks"].size(), 1u);
  EXPECT_EQ(rawInfo["blocks"][0]["formatName"], "BLA");
  // Three bytes were given, which is 6 hex digits; 50 zeros fill the 28-byte description up to 56
  // digits.
  EXPECT_EQ(rawInfo["blocks"][0]["description"], "0a0b0c" + std::string(50, '0'));
  EXPECT_EQ(rawInfo["blocks"][0]["bytes"], 48);

  Json docs = RunJson("doc list 1");
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0]["attachedBytes"], attached);
  EXPECT_EQ(docs[1]["attachedBytes"], 48);
  qeltest::ShellResult table = Run("doc list 1");
  ASSERT_EQ(table.code, 0) << table.err;
  EXPECT_EQ(table.out.rfind("NOTE  OWNER", 0), 0u) << table.out;
  EXPECT_NE(table.out.find("SIZE  ATTACHED  BLOCKS"), std::string::npos) << table.out;
  // The seven spaces are the two-space gap between columns and five of padding, because the count
  // is set right-aligned under the six-letter heading BLOCKS. A change to the column widths breaks
  // this check.
  EXPECT_NE(table.out.find(" " + std::to_string(attached) + "       2"), std::string::npos) << table.out;
  qeltest::ShellResult text = Run("doc info 1 " + std::to_string(first));
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.out.rfind("BLOCK  KIND  FORMAT  CODE", 0), 0u) << text.out;
  // BMP is padded to the six letters of FORMAT, followed by the two-space gap, so its code starts
  // right under CODE.
  EXPECT_NE(text.out.find("file  BMP     1012"), std::string::npos) << text.out;

  ExpectLibraryCode(Run("doc info 1 999"), DF_DOCUMENT_NOT_FOUND, "DF_DOCUMENT_NOT_FOUND");
  ExpectLibraryCode(Run("doc info 9 1"), DF_FOLDER_NOT_FOUND, "DF_FOLDER_NOT_FOUND");
}

// Folder 0 is the public folder mail goes to: deleting it takes --force, and a new folder is
// not made folder 0 unless asked for.
TEST_F(QeldocArchive, ThePublicFolderIsProtected) {
  qeltest::ShellResult refused = Run("folder delete 0");
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_EQ(RunJson("folder list").size(), 3u);
  RunJson("folder delete 0 --force");
  ASSERT_EQ(RunJson("folder list").size(), 2u);
  // With folder 0 gone, a plain create is refused instead of silently taking that number. The same
  // command worked in SetUp because folder 0 existed then.
  qeltest::ShellResult create = Run("folder create --title Mine");
  EXPECT_EQ(create.code, 2);
  EXPECT_NE(create.err.find("--public"), std::string::npos) << create.err;
  EXPECT_EQ(RunJson("folder list").size(), 2u);
  EXPECT_EQ(RunJson("folder create --public --title Public")["folderId"], 0);
}

// Without --owner, new folders and documents belong to the environment's user.
TEST_F(QeldocArchive, OwnersDefaultToTheEnvironmentsUser) {
  EXPECT_EQ(RunJson("folder create --title Mine")["owner"], "Test User/O=Qel");
  MakeText("a.txt", "a");
  Store(1, "a.txt");
  Store(1, "a.txt --owner ''");
  Json docs = RunJson("doc list 1");
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0]["owner"], "Test User/O=Qel");
  EXPECT_EQ(docs[1]["owner"], "");
}

// A long title is cut by the library; the tool says so and shows what was kept.
TEST_F(QeldocArchive, ACutTitleIsSaid) {
  const std::string title(200, 't');
  qeltest::ShellResult r = Run("folder create --title " + title);
  ASSERT_EQ(r.code, 0) << r.err;
  // The cut is a warning on standard error and the command still succeeds. The title is plain
  // ASCII, so 127 bytes are 127 letters.
  EXPECT_NE(r.err.find("the title was cut to 127 bytes (of 200)"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "created folder 3 \"" + std::string(127, 't') + "\"\n");
}

// --format given once per file, before, between or after the files, never takes a file name.
TEST_F(QeldocArchive, RepeatedFormatsTakeOneValueEach) {
  MakeText("a.txt", "a");
  MakeText("b.dat", "b");
  // Formats and files are paired by their order, the first format with the first file, wherever
  // the options stand on the line. b.dat holds a single letter and is still stored as BMP, so a
  // given format is taken without a look at the content.
  const char* lines[] = {"--format TXT --format BMP a.txt b.dat", "a.txt --format TXT b.dat --format BMP",
                         "a.txt b.dat --format TXT --format BMP"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    Json j = RunJson(std::string("doc store 1 ") + line);
    ASSERT_EQ(j["blocks"].size(), 2u) << j.dump();
    EXPECT_EQ(j["blocks"][0]["file"], "a.txt");
    EXPECT_EQ(j["blocks"][0]["formatName"], "TXT");
    EXPECT_EQ(j["blocks"][1]["file"], "b.dat");
    EXPECT_EQ(j["blocks"][1]["formatName"], "BMP");
  }
}

// '-' stores standard input and writes one block to standard output.
TEST_F(QeldocArchive, StandardInputAndOutput) {
  // The two control bytes at the end make sure the data passes through unchanged, not merely as
  // readable text; 13 bytes have to come back.
  const std::string bytes = "piped text\n\x01\x02";
  MakeText("in.bin", bytes);
  qeltest::ShellResult stored = Run("--json doc store 1 - --format TXT < in.bin");
  ASSERT_EQ(stored.code, 0) << stored.err;
  Json j = Json::parse(stored.out);
  EXPECT_EQ(j["blocks"][0]["file"], "-");
  EXPECT_EQ(j["blocks"][0]["bytes"], bytes.size());
  const std::string note = std::to_string(j["noteId"].get<int>());
  // Standard output must carry the block and nothing else. A report line printed there would end
  // up in out.bin and fail the comparison.
  qeltest::ShellResult got = Run("doc get 1 " + note + " --block 1 --out - > out.bin");
  ASSERT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(Slurp(work() / "out.bin"), bytes);
  // Standard input has no file name to tell the format by, so --format is needed.
  EXPECT_EQ(Run("doc store 1 - < in.bin").code, 2);
  // Writing to standard output takes an explicit --block, even for a document that has just one.
  EXPECT_EQ(Run("doc get 1 " + note + " --out -").code, 2);
}

// --quiet keeps success reports and progress away; --version names the libraries.
TEST_F(QeldocArchive, QuietAndVersion) {
  MakeText("a.txt", "a");
  qeltest::ShellResult q = Run("--quiet doc store 1 a.txt");
  EXPECT_EQ(q.code, 0) << q.err;
  EXPECT_EQ(q.out, "");
  EXPECT_EQ(q.err, "");
  qeltest::ShellResult v = Shell("--version");
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.out.rfind("qeldoc 1.", 0), 0u) << v.out;
  EXPECT_NE(v.out.find("\nlibqeldf 1."), std::string::npos) << v.out;
  EXPECT_NE(v.out.find("\nSQLite 3."), std::string::npos) << v.out;
}

// doc list keeps the documents of an owner, of a comment text and of a time range, in the
// order asked for, up to a limit.
TEST_F(QeldocArchive, DocumentListFiltersSortsAndLimits) {
  MakeText("small.txt", "a");
  MakeText("big.txt", std::string(5000, 'b'));
  const int n1 = Store(1, "big.txt --owner Ann --comment 'March invoice'");
  const int n2 = Store(1, "small.txt --owner Bob --comment 'letter'");
  // The lower-case owner and the upper-case INVOICE are deliberate: the filters and the sort below
  // have to ignore case.
  const int n3 = Store(1, "small.txt --owner ann --comment 'April INVOICE'");
  auto ids = [&](const std::string& options) {
    std::vector<int> out;
    for (const Json& d : RunJson("doc list 1 " + options)) out.push_back(d["noteId"].get<int>());
    return out;
  };
  // The date is cut from a listed creation time instead of being read from the clock, so it is in
  // the same time zone as the values the filter works on.
  const std::string today = RunJson("doc list 1")[0]["created"].get<std::string>().substr(0, 10);
  struct Case {
    std::string options;
    std::vector<int> want;
  };
  // Filters combine, so Bob's letter does not pass an invoice filter. A range from today to today
  // includes the day itself. Sorting by owner ignores case and keeps equal owners in list order:
  // Ann, ann, Bob gives n1, n3, n2, where byte order would give n1, n2, n3. The limit applies
  // after the reversal: n3, n2, where limiting first would give n2, n1.
  const std::vector<Case> cases = {
      {"", {n1, n2, n3}},
      {"--owner ANN", {n1, n3}},
      {"--comment invoice", {n1, n3}},
      {"--comment invoice --owner bob", {}},
      {"--since " + today + " --until " + today, {n1, n2, n3}},
      {"--since 2999-01-01", {}},
      {"--until 2000-12-31", {}},
      {"--sort owner", {n1, n3, n2}},
      {"--reverse --limit 2", {n3, n2}},
      {"--limit 1", {n1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(ids(c.options), c.want);
  }
  // By the note's size, either way, every document kept.
  for (bool reverse : {false, true}) {
    // This compares neighbouring sizes instead of fixed IDs, because the size is the note's and
    // not the attachment's. Equal sizes are accepted in both directions.
    Json bySize = RunJson(std::string("doc list 1 --sort size") + (reverse ? " --reverse" : ""));
    ASSERT_EQ(bySize.size(), 3u);
    for (size_t i = 1; i < bySize.size(); ++i) {
      const auto before = bySize[i - 1]["size"].get<long>(), after = bySize[i]["size"].get<long>();
      EXPECT_TRUE(reverse ? before >= after : before <= after) << bySize.dump();
    }
  }
  for (const char* bad : {"--sort colour", "--since 2027-1-4", "--until yesterday", "--limit -1"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Run(std::string("doc list 1 ") + bad).code, 2);
  }
}

// --each stores every file of a folder as a document of its own, reports each, and goes on
// past a file that fails; the run then ends with status 1.
TEST_F(QeldocArchive, EachFileOfAFolderBecomesADocument) {
  fs::create_directories(work() / "inbox" / "sub");
  Spit(work() / "inbox" / "a.txt", "first");
  Spit(work() / "inbox" / "b.bmp", Slurp(MakeBmp("picture.bmp")));
  Spit(work() / "inbox" / "c.xyz", "no format");
  // The hidden file and the folder sub are there to be skipped. They do not count towards the
  // total either, which is why the message below speaks of 3 files.
  Spit(work() / "inbox" / ".hidden.txt", "left out");
  qeltest::ShellResult r = Run("--json doc store 1 --each inbox");
  EXPECT_EQ(r.code, 1) << r.err;
  // With exceptions switched off, unreadable output gives a discarded value instead of a throw, so
  // the next assertion can show the raw text.
  const Json j = Json::parse(r.out, nullptr, false);
  ASSERT_TRUE(j.is_object()) << r.out;
  ASSERT_EQ(j["stored"].size(), 2u) << r.out;
  EXPECT_EQ(j["stored"][0]["file"], "inbox/a.txt");
  EXPECT_EQ(j["stored"][1]["blocks"][0]["formatName"], "BMP");
  ASSERT_EQ(j["failed"].size(), 1u);
  EXPECT_EQ(j["failed"][0]["file"], "inbox/c.xyz");
  EXPECT_NE(j["failed"][0]["error"].get<std::string>().find("--format"), std::string::npos);
  EXPECT_NE(r.err.find("1 of 3 file(s) could not be stored"), std::string::npos) << r.err;
  Json docs = RunJson("doc list 1");
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0]["noteId"], j["stored"][0]["noteId"]);

  // Text output: a line per file as it goes, and the failure on standard error.
  fs::remove(work() / "inbox" / "c.xyz");
  qeltest::ShellResult text = Run("doc store 2 --each inbox");
  EXPECT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find("1/2  stored inbox/a.txt as document"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("stored 2 of 2 file(s) of inbox in folder 2"), std::string::npos) << text.out;
  EXPECT_EQ(Run("doc store 1 a.txt --each inbox").code, 2);
}

// A multi-page TIFF (made by libtiff's tiffcp) stored page by page, and the document's fax
// blocks written back as one multi-page TIFF whose pages are the same (tiffcmp compares the
// image data).
TEST_F(QeldocArchive, MultiPageTiffInAndOut) {
  MakeFaxTiff("one.tif");  // a 64 x 40 page, also left as page.pbm
  // The second page is the first at half scale, 32 x 20 pixels. Because it differs from its
  // neighbours, a page that is lost, repeated or out of order shows up later.
  qeltest::ShellResult half = qeltest::RunShell(
      std::string(HOECNV_EXE) + " " + Quote((work() / "page.pbm").string()) + " " +
          Quote((work() / "two.tif").string()) + " --scale 1:2",
      root_ / "hoecnv.err");
  ASSERT_EQ(half.code, 0) << half.err;
  MakeText("note.txt", "cover");
  ASSERT_EQ(qeltest::RunShell("cd " + Quote(work().string()) + " && tiffcp one.tif two.tif one.tif multi.tif",
                              root_ / "tiffcp.err").code, 0);
  Json stored = RunJson("doc store 1 --pages multi.tif note.txt");
  ASSERT_EQ(stored["blocks"].size(), 4u) << stored.dump();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(stored["blocks"][i]["file"], "multi.tif");
    EXPECT_EQ(stored["blocks"][i]["page"], i + 1);
    EXPECT_EQ(stored["blocks"][i]["formatName"], "TIF");
  }
  EXPECT_EQ(stored["blocks"][3]["formatName"], "TXT");
  const std::string note = std::to_string(stored["noteId"].get<int>());

  Json joined = RunJson("doc get 1 " + note + " --tiff back.tif");
  // The three fax pages are joined; the text block cannot become a page and is counted as left out
  // instead of failing the command.
  EXPECT_EQ(joined["pages"], 3);
  EXPECT_EQ(joined["otherBlocks"], 1);
  qeltest::ShellResult cmp = qeltest::RunShell(
      "cd " + Quote(work().string()) + " && tiffcmp -t multi.tif back.tif >/dev/null && tiffinfo back.tif | grep -c 'Page Number'",
      root_ / "tiffcmp.err");
  // The commands are chained with &&, so if tiffcmp finds a difference, tiffinfo never runs and
  // the output cannot be 3. Otherwise grep counts one Page Number line per page.
  EXPECT_EQ(cmp.out, "3\n") << Slurp(root_ / "tiffcmp.err");
  // Each block on its own is a single-page file of one page.
  RunJson("doc get 1 " + note + " --block 2 --out blocks");
  qeltest::ShellResult info =
      qeltest::RunShell("tiffinfo " + Quote((work() / "blocks" / "QELD002.TIF").string()) + " | grep -c 'Image Width: 32'",
                        root_ / "tiffinfo.err");
  // Block 2 is the half-size page, so a single match for width 32 shows that the file holds the
  // right page, and that page just once.
  EXPECT_EQ(info.out, "1\n");

  // The same pages as a PDF: qpdf finds it sound, poppler's own fax decoder gives back the page
  // exactly (pdfimages), and pdftoppm renders the page (grey, thresholded at half) as it is.
  Json pdf = RunJson("doc get 1 " + note + " --pdf out.pdf");
  EXPECT_EQ(pdf["pages"], 3);
  auto sh = [&](const std::string& line) {
    return qeltest::RunShell("cd " + Quote(work().string()) + " && " + line, root_ / "pdf.err");
  };
  EXPECT_EQ(sh("qpdf --check out.pdf >/dev/null").code, 0) << Slurp(root_ / "pdf.err");
  ASSERT_EQ(sh("pdfimages -f 1 -l 1 out.pdf image").code, 0) << Slurp(root_ / "pdf.err");
  EXPECT_EQ(Slurp(work() / "image-000.pbm"), Slurp(work() / "page.pbm"));
  ASSERT_EQ(sh("pdftoppm -r 200 -gray -f 1 -l 1 out.pdf shown").code, 0) << Slurp(root_ / "pdf.err");
  const std::string grey = Slurp(work() / "shown-1.pgm"), page = Slurp(work() / "page.pbm");
  // At 200 dots per inch one page pixel has to become one rendered pixel. The size is asserted
  // because the comparison below goes pixel by pixel.
  ASSERT_EQ(grey.rfind("P5\n64 40\n255\n", 0), 0u) << grey.substr(0, 20);
  // The PGM header is 3 + 6 + 4 = 13 bytes long. In the PBM, the 40 rows of 8 bytes are the last
  // 320 bytes, so counting back from the end avoids parsing its header.
  const size_t pixels = grey.size() - 13, rowsAt = page.size() - 40 * 8;
  ASSERT_EQ(pixels, 64u * 40u);
  size_t agree = 0;
  for (size_t i = 0; i < pixels; ++i) {
    // PBM packs 8 pixels to a byte, leftmost in the highest bit, with 1 for black. Pixel 10 is in
    // byte 1, shifted right by 5. Because 64 pixels fill exactly 8 bytes, rows have no padding and
    // i can run straight across them.
    const bool black = (static_cast<uint8_t>(page[rowsAt + i / 8]) >> (7 - i % 8)) & 1;
    // In the PGM dark is low, so a value below 128 counts as black. Of the 2560 pixels, at least
    // 2381 have to agree to reach 93%.
    agree += (static_cast<uint8_t>(grey[13 + i]) < 128) == black;
  }
  // Rendering softens the edges of the 4-pixel stripes; a blank page would agree on 83%.
  EXPECT_GE(agree * 100, pixels * 93) << agree << " of " << pixels << " pixels as on the page";

  // A PDF is stored under the code doc formats names for it, not refused.
  Json storedPdf = RunJson("doc store 1 out.pdf");
  EXPECT_EQ(storedPdf["blocks"][0]["format"], 1300);
  qeltest::ShellResult formats = Run("doc formats");
  EXPECT_NE(formats.out.find("PDF files (.pdf, or starting %PDF-) are stored under code 1300"), std::string::npos)
      << formats.out;

  const int text = Store(1, "note.txt");
  EXPECT_EQ(Run("doc get 1 " + std::to_string(text) + " --pdf none.pdf").code, 1);
  qeltest::ShellResult none = Run("doc get 1 " + std::to_string(text) + " --tiff none.tif");
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find("has no TIFF block"), std::string::npos) << none.err;
  // A refused export must not leave an empty or partial output file behind.
  EXPECT_FALSE(fs::exists(work() / "none.tif"));
}

// watch: every file that arrives becomes a document and moves to stored/ once saved; a file
// that fails moves to failed/ with its reason. --once takes what is there; without it the
// watch goes on until it is told to stop (SIGTERM), and takes files dropped in meanwhile.
TEST_F(QeldocArchive, WatchedFolderIsConsumed) {
  fs::create_directories(work() / "inbox");
  Spit(work() / "inbox" / "a.txt", "first");
  Spit(work() / "inbox" / "c.xyz", "no format");
  qeltest::ShellResult once = Run("watch inbox 1 --once");
  // A file that cannot be stored does not make the watch itself fail: the status is 0 here,
  // whereas --each ends with 1 in the same situation.
  EXPECT_EQ(once.code, 0) << once.err;
  EXPECT_NE(once.out.find("stored a.txt as document"), std::string::npos) << once.out;
  EXPECT_TRUE(fs::exists(work() / "inbox" / "stored" / "a.txt"));
  EXPECT_FALSE(fs::exists(work() / "inbox" / "a.txt"));
  EXPECT_TRUE(fs::exists(work() / "inbox" / "failed" / "c.xyz"));
  EXPECT_NE(Slurp(work() / "inbox" / "failed" / "c.xyz.reason").find("--format"), std::string::npos);
  EXPECT_EQ(RunJson("doc list 1").size(), 1u);

  // Running on: a file dropped later is taken; SIGTERM ends the watch cleanly.
  qeltest::ShellResult started = Run("watch inbox 2 --interval 1 > watch.out 2>&1 & echo $! > watch.pid");
  // This is the status of the foreground echo that saved the process ID; it does not show that the
  // watch in the background is running.
  ASSERT_EQ(started.code, 0);
  // The file is written under another name and then renamed within the same folder, so b.txt
  // appears with its whole content at once. Writing it directly could let the watch pick it up
  // half written.
  Spit(work() / "inbox" / ".b.txt", "second");
  fs::rename(work() / "inbox" / ".b.txt", work() / "inbox" / "b.txt");
  bool taken = false;
  // Waits for up to 200 pauses of 50 ms, about 10 seconds, which leaves room for several rounds of
  // the one-second interval.
  for (int i = 0; i < 200 && !taken; ++i) {
    taken = fs::exists(work() / "inbox" / "stored" / "b.txt");
    if (!taken) usleep(50000);
  }
  // The watch is stopped before the result is checked, so the background process does not outlive
  // the test when the file was not taken. A plain kill sends SIGTERM.
  qeltest::ShellResult stop = qeltest::RunShell("kill $(cat " + Quote((work() / "watch.pid").string()) + ")",
                                                root_ / "kill.err");
  EXPECT_EQ(stop.code, 0) << Slurp(root_ / "kill.err");
  EXPECT_TRUE(taken) << Slurp(work() / "watch.out");
  for (int i = 0; i < 100 && RunJson("doc list 2").empty(); ++i) usleep(50000);
  // Exactly one document: a.txt and c.xyz were moved out of the inbox by the first run, so the
  // second watch must not take them again.
  EXPECT_EQ(RunJson("doc list 2").size(), 1u);
}

}  // namespace
}  // namespace qeldoctest
