// The JSON API of `qeldoc serve`, route by route, against the running server: what each
// route answers, what it refuses (with the library's code, name and hint where the library
// refused) and what it does with input that does not fit. Pictures are checked pixel by pixel
// against hoecnv's decoding of the stored page and against the pixels a BMP was made of.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "serve_fixture.h"

namespace qeldoctest {
namespace {

// A PNG file turned into netpbm's form by pngtopnm (PBM for 1-bit grey, PGM, PPM).
std::string PngToPnm(const fs::path& dir, const std::string& png) {
  // The picture passes through one fixed file, image.png in dir, which the next call overwrites,
  // so what lasts is the text returned here.
  Spit(dir / "image.png", png);
  // The exit code is not looked at. If the tool wrote nothing, ParsePnm's std::stoi throws on the
  // empty word, and GoogleTest reports that as a failure of the running test.
  return qeltest::RunShell("pngtopnm " + Quote((dir / "image.png").string()), dir / "pngtopnm.err").out;
}

// One decoded picture. The layout of pixels depends on magic: P4 packs eight pixels into a byte
// with 1 for black and pads rows to whole bytes, P5 has one grey byte per pixel, P6 has red, green
// and blue bytes in turn. The default value, with no magic and size 0, stands for "no picture".
struct Pnm {
  std::string magic;
  int width = 0, height = 0;
  std::string pixels;
};

// Takes the header apart word by word and keeps what follows as raw bytes. With "P4\n96 30\n" the
// third word ends at offset 8, so the pixels begin at offset 9.
Pnm ParsePnm(const std::string& file) {
  Pnm p;
  size_t at = 0;
  // Returns the next header word and leaves at on the byte just after it, which is what the final
  // substr relies on.
  auto word = [&] {
    // The cast matters because std::isspace is undefined for negative values, and char may be
    // signed.
    while (at < file.size() && (std::isspace(static_cast<unsigned char>(file[at])) || file[at] == '#')) {
      // A comment runs to the end of its line; the increment that follows then steps over the
      // newline itself.
      if (file[at] == '#') at = file.find('\n', at);
      ++at;
    }
    const size_t start = at;
    while (at < file.size() && !std::isspace(static_cast<unsigned char>(file[at]))) ++at;
    return file.substr(start, at - start);
  };
  p.magic = word();
  p.width = std::stoi(word());
  p.height = std::stoi(word());
  // Bitmaps have no maxval, so reading a fourth word from a P4 file would swallow pixel data.
  if (p.magic != "P4") word();  // maxval
  // Exactly one whitespace byte separates header and pixels. Skipping more would lose data, since
  // a pixel byte may itself have the value of a blank or a newline.
  p.pixels = file.substr(at + 1);
  return p;
}

// Gives the tests a known home: the public folder 0, folder 1 "Faxes" with one document of two
// blocks (a TIFF page and a text), and the empty folder 2. The server is not started here, so a
// test can first store documents with the CLI or change settings, and then call StartServer.
class ServeApiTest : public ServeTest {
 protected:
  // The base class must be set up first, because the commands below run in the home it prepares.
  void SetUp() override {
    ServeTest::SetUp();
    // The tests write folder numbers straight into their paths, so a different number has to stop
    // the test here. Numbering begins at 1 because folder 0 is there already.
    ASSERT_EQ(RunJson("folder create --title Faxes --owner Ann")["folderId"], 1);
    ASSERT_EQ(RunJson("folder create --title Empty")["folderId"], 2);
    fax_ = MakeFaxTiff("page.tif");
    text_ = MakeText("note.txt", "hello text\n");
    // Two files in one store command make one document: the fax becomes block 1 and the text block
    // 2.
    note_ = StoreWithCli(1, Quote(fax_.string()) + " " + Quote(text_.string()), "--owner Ann --comment 'March invoice'");
    ASSERT_EQ(note_, 1);
  }

  // Path of a document in folder 1. Without an argument it is the one SetUp stored; the tests pass
  // 42 for a document that does not exist.
  std::string DocPath(int note = 1) { return "/api/folders/1/documents/" + std::to_string(note); }

  // An answer that refuses: its status, and the library's code and name when given.
  void ExpectRefusal(const httplib::Result& r, int status, int code = 0, const std::string& name = "") {
    // A fatal assertion in a helper leaves the helper only, so the calling test goes on with its
    // next line.
    ASSERT_TRUE(r) << "no answer";
    EXPECT_EQ(r->status, status) << r->body;
    // Every refusal has to be a JSON object with an error text, whether the server or the library
    // refused.
    const Json body = Body(r);
    ASSERT_TRUE(body.is_object()) << r->body;
    EXPECT_FALSE(body.value("error", "").empty()) << r->body;
    // Code 0 means that the caller expects no library code, as for malformed input; code, name and
    // hint then go unchecked. The defaults given to value() turn a missing key into a failed
    // comparison instead of an exception.
    if (code != 0) {
      EXPECT_EQ(body.value("code", 0), code) << r->body;
      EXPECT_EQ(body.value("name", ""), name) << r->body;
      EXPECT_FALSE(body.value("hint", "").empty()) << r->body;
    }
  }

  // A picture file stored in folder 2 with the CLI, then its block's image as served (empty
  // when it was refused).
  Pnm StoredAndServed(const fs::path& file) {
    const int note = StoreWithCli(2, Quote(file.string()));
    // The server is started here, after the file is stored, so tests using this helper do not
    // start it themselves.
    StartServer();
    auto r = http().Get("/api/folders/2/documents/" + std::to_string(note) + "/blocks/1/image");
    // ASSERT_TRUE cannot be used in a function that returns a value. The empty Pnm returned on
    // failure makes the caller's own assertion on magic stop the test.
    EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    return r && r->status == 200 ? ParsePnm(PngToPnm(work(), r->body)) : Pnm{};
  }

  // The original files, kept so that downloads can be compared with them byte for byte.
  fs::path fax_, text_;
  int note_ = 0;
};

TEST_F(ServeApiTest, FoldersAreListedAsQeldocListsThemAndCreatedChangedDeleted) {
  StartServer();
  auto r = http().Get("/api/folders");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The CLI reads the same home in a process of its own, so the comparison covers both the content
  // and the shape of the records.
  EXPECT_EQ(Body(r), RunJson("folder list"));

  r = http().Post("/api/folders", R"({"title":"Letters","owner":"Bob"})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 201) << r->body;
  // The parentheses around the Json value are needed: the preprocessor does not treat braces as
  // grouping, so the commas inside would split the macro's arguments.
  EXPECT_EQ(Body(r), (Json{{"folderId", 3}, {"owner", "Bob"}, {"title", "Letters"}}));

  r = http().Patch("/api/folders/3", R"({"title":"Old letters"})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  // The answer to a change names the folder and the fields that were sent, so the untouched owner
  // has to be checked in the listing below.
  EXPECT_EQ(Body(r), (Json{{"folderId", 3}, {"title", "Old letters"}}));
  bool found = false;
  // Changing the title alone must leave Bob as the owner.
  for (const Json& f : RunJson("folder list"))
    if (f["folderId"] == 3) found = f["title"] == "Old letters" && f["owner"] == "Bob";
  EXPECT_TRUE(found);

  r = http().Delete("/api/folders/3");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(Body(r), (Json{{"folderId", 3}, {"deleted", true}}));
  // Folders 0, 1 and 2 remain.
  EXPECT_EQ(RunJson("folder list").size(), 3u);
}

TEST_F(ServeApiTest, TheEnvironmentsUserOwnsWhatIsMadeWithoutAnOwnerAndLongTitlesAreCut) {
  StartServer();
  auto r = http().Post("/api/folders", Json{{"title", std::string(300, 't')}}.dump(), "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  const Json made = Body(r);
  // The request named no owner; the name comes from the environment the server runs in.
  EXPECT_EQ(made["owner"], "Test User/O=Qel");
  EXPECT_EQ(made["titleCut"], true);
  // The length after the cut is left open. What counts is that the answer reports the cut and
  // shows the same title that was stored.
  EXPECT_LT(made["title"].get<std::string>().size(), 300u);
  // The new folder is the fourth entry, after 0, 1 and 2.
  EXPECT_EQ(RunJson("folder list")[3]["title"], made["title"]);

  // An item is field name, content, file name and content type, in that order. An empty file name
  // makes it a plain form field instead of a file.
  r = http().Post("/api/folders/2/documents", httplib::MultipartFormDataItems{{"file", "words", "a.txt", ""}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  EXPECT_EQ(RunJson("doc list 2")[0]["owner"], "Test User/O=Qel");
}

TEST_F(ServeApiTest, ThePublicFolderIsNeitherDeletedNorHandedOutByAccident) {
  StartServer();
  // Without force the server refuses by itself, so no library code is expected; the listing then
  // shows that folder 0 is still there.
  ExpectRefusal(http().Delete("/api/folders/0"), 400);
  ASSERT_EQ(RunJson("folder list")[0]["folderId"], 0);
  auto r = http().Delete("/api/folders/0?force=true");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  // Folder 0 is free at this point, and the create that succeeds below gets exactly that number. A
  // request that does not ask for a public folder is therefore refused instead of silently
  // receiving it.
  ExpectRefusal(http().Post("/api/folders", R"({"title":"Mine"})", "application/json"), 400);
  // The string "yes" does not count as the boolean true.
  ExpectRefusal(http().Post("/api/folders", R"({"title":"Mine","public":"yes"})", "application/json"), 400);
  EXPECT_EQ(RunJson("folder list").size(), 2u);
  r = http().Post("/api/folders", R"({"title":"Mail","public":true})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 201) << r->body;
  EXPECT_EQ(Body(r)["folderId"], 0);
}

TEST_F(ServeApiTest, FolderChangesThatDoNotFitAreRefused) {
  StartServer();
  // Folder 1 still holds the document from SetUp, so it is the library that refuses here.
  ExpectRefusal(http().Delete("/api/folders/1"), 409, 911, "DF_FOLDER_NOT_EMPTY");
  ExpectRefusal(http().Patch("/api/folders/77", R"({"title":"x"})", "application/json"), 404, 322, "DF_FOLDER_NOT_FOUND");
  // Numbers that cannot be a folder give 400 without a library code, in contrast to the
  // well-formed but unknown 77 above.
  ExpectRefusal(http().Delete("/api/folders/abc"), 400);
  ExpectRefusal(http().Delete("/api/folders/-1"), 400);
  ExpectRefusal(http().Patch("/api/folders/2", "{}", "application/json"), 400);
  ExpectRefusal(http().Patch("/api/folders/2", R"({"title":5})", "application/json"), 400);
  ExpectRefusal(http().Post("/api/folders", "{not json", "application/json"), 400);
  ExpectRefusal(http().Post("/api/folders", "[1,2]", "application/json"), 400);
  // A title of 300 characters is accepted and cut, but a body with an owner of 1025 characters
  // gets 400.
  ExpectRefusal(http().Post("/api/folders", Json{{"owner", std::string(1025, 'o')}}.dump(), "application/json"), 400);
  EXPECT_EQ(RunJson("folder list").size(), 3u);  // nothing made or lost
}

TEST_F(ServeApiTest, DocumentsAreListedFilteredAndSorted) {
  // These two become documents 2 and 3, next to Ann's document 1. The lists of numbers below
  // depend on that order.
  StoreWithCli(1, Quote(text_.string()), "--owner Bob --comment 'April letter'");
  StoreWithCli(1, Quote(text_.string()), "--owner bob --comment 'May INVOICE'");
  StartServer();
  auto r = http().Get("/api/folders/1/documents");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The same records as the tool's listing, which also gives the attachments' bytes.
  Json listed = RunJson("doc list 1");
  for (Json& d : listed) d.erase("attachedBytes");
  EXPECT_EQ(Body(r), listed);

  // Returns the note numbers in the order of the answer, so the same helper checks filters and
  // sorting.
  auto notes = [&](const std::string& query) {
    std::vector<int> ids;
    auto a = http().Get("/api/folders/1/documents?" + query);
    EXPECT_TRUE(a && a->status == 200) << (a ? a->body : "no answer");
    for (const Json& d : Body(a)) ids.push_back(d["noteId"]);
    return ids;
  };
  // The day is taken from a stored record and not from the test's own clock. The first ten
  // characters are the date in the form that from and to expect.
  const std::string today = RunJson("doc list 1")[0]["created"].get<std::string>().substr(0, 10);
  // Owners are compared without regard to case, so BOB finds both Bob and bob.
  EXPECT_EQ(notes("owner=BOB"), (std::vector<int>{2, 3}));
  // The comment filter looks for a part of the text and also ignores case: it finds "March
  // invoice" and "May INVOICE".
  EXPECT_EQ(notes("comment=invoice"), (std::vector<int>{1, 3}));
  // Filters combine by and: of documents 1 and 3, which match the comment, only 1 belongs to Ann.
  EXPECT_EQ(notes("comment=invoice&owner=ann"), (std::vector<int>{1}));
  // Both ends of the range are included, otherwise asking for a single day would find nothing.
  EXPECT_EQ(notes("from=" + today + "&to=" + today), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(notes("to=2000-01-01"), (std::vector<int>{}));
  EXPECT_EQ(notes("from=2999-01-01"), (std::vector<int>{}));
  EXPECT_EQ(notes("sort=noteId&order=desc"), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(notes("sort=comment"), (std::vector<int>{2, 1, 3}));  // "April", "March", "May"
  // Documents 2 and 3 were stored from the same text file, so the test fixes the count and not
  // their order by size.
  EXPECT_EQ(notes("sort=size&order=desc").size(), 3u);

  ExpectRefusal(http().Get("/api/folders/1/documents?sort=title"), 400);
  ExpectRefusal(http().Get("/api/folders/1/documents?order=up"), 400);
  // A date in another notation is refused and not quietly ignored, which would have returned an
  // unfiltered list.
  ExpectRefusal(http().Get("/api/folders/1/documents?from=3.1.2027"), 400);
  ExpectRefusal(http().Get("/api/folders/9/documents"), 404, 322, "DF_FOLDER_NOT_FOUND");
}

TEST_F(ServeApiTest, AnUploadIsStoredAsOneDocumentAndComesBackByteForByte) {
  const fs::path bmp = MakeBmp("photo.bmp");
  StartServer();
  // Both file parts go into one document, in the order they are sent.
  httplib::MultipartFormDataItems form = {
      {"file", Slurp(fax_), "scan.tif", "image/tiff"},
      {"file", Slurp(bmp), "photo.bmp", "image/bmp"},
      {"owner", "Cy", "", ""},
      {"comment", "uploaded", "", ""}};
  auto r = http().Post("/api/folders/2/documents", form);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  const Json stored = Body(r);
  EXPECT_EQ(stored["folderId"], 2);
  EXPECT_EQ(stored["type"], 1);
  ASSERT_EQ(stored["blocks"].size(), 2u);
  // The request gave no format, so number and name were detected. Comparing the whole object also
  // catches a key added to or dropped from the answer.
  EXPECT_EQ(stored["blocks"][0], (Json{{"block", 1}, {"file", "scan.tif"}, {"format", 1011}, {"formatName", "TIF"},
                                       {"bytes", fs::file_size(fax_)}}));
  EXPECT_EQ(stored["blocks"][1]["formatName"], "BMP");

  const Json listed = RunJson("doc list 2");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["owner"], "Cy");
  EXPECT_EQ(listed[0]["comment"], "uploaded");
  const int note = stored["noteId"];
  // Reading the document back through the CLI checks what was stored, independently of the
  // server's own download route.
  ASSERT_EQ(Run("doc get 2 " + std::to_string(note) + " --out back").code, 0);
  // Blocks are written out under their number in three digits, with the format's name as the
  // extension.
  EXPECT_EQ(Slurp(work() / "back" / "QELD001.TIF"), Slurp(fax_));
  EXPECT_EQ(Slurp(work() / "back" / "QELD002.BMP"), Slurp(bmp));

  // A format given by name overrides detection; type 2 is one file.
  form = {{"file", "plain words", "words.dat", ""}, {"format", "txt", "", ""}, {"type", "2", "", ""}};
  r = http().Post("/api/folders/2/documents", form);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  EXPECT_EQ(Body(r)["blocks"][0]["formatName"], "TXT");
  EXPECT_EQ(Body(r)["type"], 2);
}

TEST_F(ServeApiTest, UploadsThatDoNotFitAreRefusedAndStoreNothing) {
  StartServer();
  // One upload that must be refused; the text in what marks the case in a failure's trace.
  struct Case {
    const char* what;
    httplib::MultipartFormDataItems form;
    int status;
  };
  // Several cases lie just past a border: the comment has 65537 bytes, one more than 64 KB. The
  // number of formats has to suit the number of files: two for three files is refused, while the
  // large upload test sends one for two files and succeeds.
  const std::vector<Case> cases = {
      {"no file part", {{"owner", "x", "", ""}}, 400},
      {"a format nobody can tell", {{"file", "???", "mystery", ""}}, 400},
      {"format 0 (DAT)", {{"file", "abc", "a.txt", ""}, {"format", "0", "", ""}}, 400},
      {"an unknown format name", {{"file", "abc", "a.txt", ""}, {"format", "XYZ", "", ""}}, 400},
      {"two formats for three files",
       {{"file", "a", "a.txt", ""}, {"file", "b", "b.txt", ""}, {"file", "c", "c.txt", ""},
        {"format", "TXT", "", ""}, {"format", "TXT", "", ""}}, 400},
      {"an empty file", {{"file", "", "a.txt", ""}}, 400},
      {"type 3", {{"file", "abc", "a.txt", ""}, {"type", "3", "", ""}}, 400},
      {"type 2 with two files", {{"file", "a", "a.txt", ""}, {"file", "b", "b.txt", ""}, {"type", "2", "", ""}}, 400},
      {"a comment over 64 KB", {{"file", "abc", "a.txt", ""}, {"comment", std::string(65537, 'c'), "", ""}}, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefusal(http().Post("/api/folders/2/documents", c.form), c.status);
  }
  // A body that is not a multipart form is refused before there is any question of files.
  ExpectRefusal(http().Post("/api/folders/2/documents", "plain", "text/plain"), 400);
  ExpectRefusal(http().Post("/api/folders/9/documents", httplib::MultipartFormDataItems{{"file", "abc", "a.txt", ""}}),
                404, 322, "DF_FOLDER_NOT_FOUND");
  // Checked once after all the cases, so a document left behind by any of them shows here.
  EXPECT_EQ(RunJson("doc list 2").size(), 0u);
}

TEST_F(ServeApiTest, ALargeUploadIsStoredASegmentAtATimeAndComesBackWhole) {
  // 48 MB in two files, the fields that describe them after them.
  std::string first(size_t{32} << 20, ' '), second(size_t{16} << 20, ' ');
  // Times 13 modulo 26 alone would just alternate between two letters; the second term moves the
  // pattern on by one letter every 65521 bytes. Offsets 0 and 1 give 'a' and 'n', offset 65521
  // gives 'o'. A segment that is lost, repeated or swapped therefore changes the text.
  for (size_t at = 0; at < first.size(); ++at) first[at] = static_cast<char>('a' + (at * 13 + at / 65521) % 26);
  // Capitals and another step keep the second file apart from the first, so swapped blocks are
  // noticed too.
  for (size_t at = 0; at < second.size(); ++at) second[at] = static_cast<char>('A' + (at * 5 + at / 4099) % 26);
  StartServer();
  // A peak never falls, so the difference between two readings shows how far the upload pushed
  // memory beyond what start-up had already used.
  const size_t before = PeakRss();
  ASSERT_GT(before, 0u);
  auto r = http().Post("/api/folders/2/documents", httplib::MultipartFormDataItems{
                                                       {"file", first, "one.txt", "text/plain"},
                                                       {"file", second, "two.dat", ""},
                                                       {"format", "TXT", "", ""},
                                                       {"comment", "large", "", ""}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  // Read before the downloads below, so that the figure covers the upload alone.
  const size_t grown = PeakRss() - before;
  RecordProperty("peakGrowthBytes", std::to_string(grown));
  EXPECT_EQ(Body(r)["blocks"][1]["bytes"], second.size());
  EXPECT_EQ(RunJson("doc list 2")[0]["comment"], "large");
  const std::string path = "/api/folders/2/documents/" + std::to_string(Body(r)["noteId"].get<int>());
  // Pointers avoid a further copy of the 48 MB.
  for (const auto& [block, bytes] : {std::pair{1, &first}, std::pair{2, &second}}) {
    std::string got;
    r = http().Get(path + "/blocks/" + std::to_string(block), [&](const char* data, size_t length) {
      got.append(data, length);
      return true;
    });
    ASSERT_TRUE(r && r->status == 200);
    // A plain comparison of strings in EXPECT_EQ would print megabytes on failure; here the
    // message gives just the length.
    EXPECT_TRUE(got == *bytes) << "block " << block << " came back with " << got.size() << " bytes";
  }
  if (kPeaksBounded) {
    // The limit is 16 MB, the size of the smaller file. Collecting the body, or even one of its
    // files, in memory would break it.
    EXPECT_LT(grown, second.size()) << "the server grew by " << grown << " bytes";
  }
}

TEST_F(ServeApiTest, AnUploadOverTheSettingsLimitIsRefusedBeforeItIsRead) {
  // Set before the start, since the server has to know the limit when it comes up.
  ASSERT_EQ(Run("config set QELDSERVE MaxUploadBytes 4096").code, 0);
  StartServer();
  EXPECT_EQ(Body(http().Get("/api/limits"))["maxUploadBytes"], 4096);
  // The file's 5000 bytes already exceed 4096, and the form's boundaries and headers add to the
  // declared length.
  auto r = http().Post("/api/folders/2/documents",
                       httplib::MultipartFormDataItems{{"file", std::string(5000, 'x'), "big.txt", ""}});
  ExpectRefusal(r, 413);
  // The error names the setting, so that a user learns what to change.
  EXPECT_NE(Body(r)["error"].get<std::string>().find("MaxUploadBytes"), std::string::npos);
  // Sent in chunks, the body has no length to refuse it by: it is refused as it comes in.
  const std::string chunked = "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.txt\"\r\n\r\n" +
                              std::string(5000, 'x') + "\r\n--b0undary--\r\n";
  // Without a length, httplib sends the body in chunks and calls this function repeatedly with the
  // offset reached so far. Up to 1000 bytes go out per call, so the limit of 4096 is crossed in
  // the middle of the transfer; done() ends the body.
  r = http().Post("/api/folders/2/documents",
                  [&](size_t offset, httplib::DataSink& sink) {
                    if (offset < chunked.size()) return sink.write(chunked.data() + offset, std::min<size_t>(1000, chunked.size() - offset));
                    sink.done();
                    return true;
                  },
                  "multipart/form-data; boundary=b0undary");
  ExpectRefusal(r, 413);
  EXPECT_EQ(RunJson("doc list 2").size(), 0u);
  // With 3000 bytes the whole form stays under 4096. It also shows that the server still works
  // after breaking off two uploads.
  r = http().Post("/api/folders/2/documents", httplib::MultipartFormDataItems{{"file", std::string(3000, 'x'), "ok.txt", ""}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 201) << r->body;
  EXPECT_EQ(RunJson("doc list 2").size(), 1u);
}

TEST_F(ServeApiTest, AnUploadLimitSettingIsTakenWhateverItsLengthAndABadOneStopsTheStart) {
  // Leading zeros make a good value longer than any small buffer it might be read into.
  ASSERT_EQ(Run("config set QELDSERVE MaxUploadBytes " + std::string(40, '0') + "4096").code, 0);
  StartServer();
  EXPECT_EQ(Body(http().Get("/api/limits"))["maxUploadBytes"], 4096);
  ExpectRefusal(http().Post("/api/folders/2/documents",
                            httplib::MultipartFormDataItems{{"file", std::string(5000, 'x'), "big.txt", ""}}),
                413);
  ASSERT_EQ(StopServer(), 0);

  // Forty nines overflow 64 bits, whose largest value has twenty digits. In the last value 32
  // blanks separate 1 from 2, so a reader that looked at the beginning alone would take it for 1.
  for (const std::string& bad : std::vector<std::string>{"12x", "0", "-5", "abc", std::string(40, '9'), "1" + std::string(32, ' ') + "2"}) {
    SCOPED_TRACE(bad);
    // The config command accepts any text; the value is judged when the server starts.
    ASSERT_EQ(Run("config set QELDSERVE MaxUploadBytes " + Quote(bad)).code, 0);
    // A server that started in spite of the value is ended by the timeout (status 124).
    const qeltest::ShellResult r = Shell("--home " + Quote(home()) + " serve --listen 127.0.0.1:0", "", "timeout 20");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("QELDSERVE MaxUploadBytes is not a number of bytes"), std::string::npos) << r.err;
  }
}

TEST_F(ServeApiTest, ADocumentShowsItsBlocksAndChangesAsAsked) {
  StartServer();
  auto r = http().Get(DocPath());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  Json doc = Body(r);
  EXPECT_EQ(doc["owner"], "Ann");
  EXPECT_EQ(doc["comment"], "March invoice");
  ASSERT_EQ(doc["blocks"].size(), 2u);
  EXPECT_EQ(doc["blocks"][0]["formatName"], "TIF");
  EXPECT_EQ(doc["blocks"][0]["pages"], 1);
  EXPECT_EQ(doc["blocks"][0]["picture"], true);
  EXPECT_EQ(doc["blocks"][0]["bytes"], fs::file_size(fax_));
  EXPECT_EQ(doc["blocks"][1]["formatName"], "TXT");
  EXPECT_EQ(doc["blocks"][1]["picture"], false);

  r = http().Patch(DocPath(), R"({"comment":"paid"})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  // As with folders, the answer repeats just the field that was changed.
  EXPECT_EQ(Body(r), (Json{{"folderId", 1}, {"noteId", 1}, {"comment", "paid"}}));
  EXPECT_EQ(RunJson("doc list 1")[0]["comment"], "paid");
  // The change of the comment must not touch the owner.
  EXPECT_EQ(RunJson("doc list 1")[0]["owner"], "Ann");

  r = http().Post(DocPath(), R"({"action":"copy","target":2})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 201) << r->body;
  EXPECT_EQ(Body(r)["moved"], false);
  EXPECT_EQ(RunJson("doc list 2").size(), 1u);
  // A move also answers 201, since the document receives a new number in the target folder.
  r = http().Post(DocPath(), R"({"action":"move","target":2,"newTime":true})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 201) << r->body;
  // The copy made before already took a number in folder 2, so the moved document's number has to
  // come from the answer.
  const int moved = Body(r)["newNoteId"];
  EXPECT_EQ(RunJson("doc list 1").size(), 0u);
  EXPECT_EQ(RunJson("doc list 2").size(), 2u);

  r = http().Delete("/api/folders/2/documents/" + std::to_string(moved));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(Body(r), (Json{{"folderId", 2}, {"noteId", moved}, {"deleted", true}}));
  // The copy is independent of the moved document and survives its deletion.
  EXPECT_EQ(RunJson("doc list 2").size(), 1u);
}

TEST_F(ServeApiTest, DocumentRequestsThatDoNotFitAreRefused) {
  StartServer();
  // Number 42 is well formed, so the library is asked and its code comes back; "zz" below fails as
  // input and carries no code.
  ExpectRefusal(http().Get(DocPath(42)), 404, 901, "DF_DOCUMENT_NOT_FOUND");
  ExpectRefusal(http().Get("/api/folders/1/documents/zz"), 400);
  ExpectRefusal(http().Delete(DocPath(42)), 404, 901, "DF_DOCUMENT_NOT_FOUND");
  ExpectRefusal(http().Patch(DocPath(), "{}", "application/json"), 400);
  ExpectRefusal(http().Patch(DocPath(), R"({"owner":["a"]})", "application/json"), 400);
  // Folder 0 exists but may not be a target, hence 403; folder 8 does not exist, hence 404.
  ExpectRefusal(http().Post(DocPath(), R"({"action":"copy","target":0})", "application/json"), 403, 910,
                "DF_DEST_ACCESS_REJECTED");
  ExpectRefusal(http().Post(DocPath(), R"({"action":"copy","target":8})", "application/json"), 404, 908,
                "DF_DEST_FOLDER_NOT_FOUND");
  ExpectRefusal(http().Post(DocPath(), R"({"action":"rename","target":2})", "application/json"), 400);
  ExpectRefusal(http().Post(DocPath(), R"({"action":"copy"})", "application/json"), 400);
  // The target has to be a JSON number: the string "2" is refused, although folder 2 exists.
  ExpectRefusal(http().Post(DocPath(), R"({"action":"copy","target":"2"})", "application/json"), 400);
  ExpectRefusal(http().Post(DocPath(), R"({"action":"copy","target":-2})", "application/json"), 400);
  // Neither folder changed, so a refused copy leaves nothing half done.
  EXPECT_EQ(RunJson("doc list 1").size(), 1u);
  EXPECT_EQ(RunJson("doc list 2").size(), 0u);
}

TEST_F(ServeApiTest, ABlockDownloadsAsStoredUnderItsBlockName) {
  StartServer();
  // First streamed from the library (the document is not cached), then from the cache that
  // opening the document fills.
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "streamed");
    if (cached) {
      ASSERT_EQ(http().Get(DocPath())->status, 200);
    }
    auto r = http().Get(DocPath() + "/blocks/1");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(r->body, Slurp(fax_));
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/tiff");
    EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"QELD001.TIF\"");
    r = http().Get(DocPath() + "/blocks/2");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "hello text\n");
    EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"QELD002.TXT\"");
  }
  // A block of several segments comes whole.
  std::string big;
  // The numbered lines differ from each other, so a missing or misplaced segment cannot go
  // unnoticed.
  for (int i = 0; big.size() < 300000; ++i) big += "line " + std::to_string(i) + "\n";
  const int note = StoreWithCli(2, Quote(MakeText("big.txt", big).string()));
  auto r = http().Get("/api/folders/2/documents/" + std::to_string(note) + "/blocks/1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, big);

  // Blocks count from 1 and the document has two, so 3 and 0 are both outside. The library reports
  // that, while "x" is not a number at all.
  ExpectRefusal(http().Get(DocPath() + "/blocks/3"), 404, 906, "DF_INVALID_BLOCK_NUMBER");
  ExpectRefusal(http().Get(DocPath() + "/blocks/0"), 404, 906, "DF_INVALID_BLOCK_NUMBER");
  ExpectRefusal(http().Get(DocPath() + "/blocks/x"), 400);
  ExpectRefusal(http().Get(DocPath(42) + "/blocks/1"), 404, 901, "DF_DOCUMENT_NOT_FOUND");
}

TEST_F(ServeApiTest, AFaxPageImageHasThePixelsHoecnvDecodesFromTheStoredPage) {
  StartServer();
  auto r = http().Get(DocPath() + "/blocks/1/image?page=1");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
  // Converting to netpbm makes the served PNG comparable with hoecnv's output, byte by byte.
  const Pnm served = ParsePnm(PngToPnm(work(), r->body));

  // The reference takes a route that avoids the server: the CLI fetches the stored page and hoecnv
  // decodes it.
  ASSERT_EQ(Run("doc get 1 1 --out stored").code, 0);
  const fs::path pbm = work() / "stored.pbm";
  ASSERT_EQ(qeltest::RunShell(std::string(HOECNV_EXE) + " -q " + Quote((work() / "stored" / "QELD001.TIF").string()) +
                                  " " + Quote(pbm.string()), root_ / "hoecnv.err").code, 0);
  const Pnm decoded = ParsePnm(Slurp(pbm));
  EXPECT_EQ(served.magic, "P4");
  EXPECT_EQ(served.width, decoded.width);
  EXPECT_EQ(served.height, decoded.height);
  EXPECT_EQ(served.pixels, decoded.pixels);

  auto t = http().Get(DocPath() + "/thumbnail");
  ASSERT_TRUE(t);
  ASSERT_EQ(t->status, 200) << t->body;
  const Pnm thumb = ParsePnm(PngToPnm(work(), t->body));
  // The thumbnail is grey even though the page has one bit per pixel, because shrinking produces
  // mean values.
  EXPECT_EQ(thumb.magic, "P5");
  EXPECT_EQ(thumb.width, decoded.width);  // a small page is not enlarged
  EXPECT_EQ(thumb.height, decoded.height);
}

// Every TIFF coding a fax page comes in, and a page past the first: what the server shows is
// what hoecnv decodes from the same page.
TEST_F(ServeApiTest, EveryCodingAndEveryPageOfATiffShowsAsHoecnvDecodesIt) {
  // Two pages told apart by their stripes, joined by tiffcp into one file per coding.
  const auto page = [&](const std::string& name, int period) {
    // A row of 96 pixels takes 12 bytes, which is the bound of the inner loop below.
    std::string pbm = "P4\n96 30\n";
    // Bytes alternate along a row, and the pattern flips every period rows. Row 3 is already
    // flipped on page 1 (3 / 3 = 1) but not yet on page 2 (3 / 5 = 0), so showing the wrong page
    // fails.
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 12; ++x) pbm += static_cast<char>((y / period + x) % 2 ? 0xC3 : 0x00);
    Spit(work() / name, pbm);
    return Quote((work() / name).string());
  };
  const std::string first = page("p1.pbm", 3), second = page("p2.pbm", 5);
  std::string files;
  for (const std::string coding : {"none", "mh", "mr", "mmr"}) {
    const std::string base = Quote((work() / coding).string());
    // Each page is coded by itself and then joined, since the test needs both in one file. The &&
    // chain stops at the first tool that fails, and its message is shown.
    ASSERT_EQ(qeltest::RunShell(std::string(HOECNV_EXE) + " -q -c " + coding + " " + first + " " + base + "1.tif && " +
                                    HOECNV_EXE + " -q -c " + coding + " " + second + " " + base + "2.tif && tiffcp " +
                                    base + "1.tif " + base + "2.tif " + base + ".tif",
                                root_ / "make.err").code, 0) << Slurp(root_ / "make.err");
    files += " " + Quote((work() / (coding + ".tif")).string());
  }
  // A single store command turns the four files into blocks 1 to 4, in the order of the codings.
  const int note = StoreWithCli(2, files);
  StartServer();
  const std::string doc = "/api/folders/2/documents/" + std::to_string(note);
  const Json blocks = Body(http().Get(doc))["blocks"];
  ASSERT_EQ(blocks.size(), 4u);
  for (int b = 1; b <= 4; ++b)
    for (int p = 1; p <= 2; ++p) {
      SCOPED_TRACE("block " + std::to_string(b) + " page " + std::to_string(p));
      EXPECT_EQ(blocks[b - 1]["pages"], 2);
      auto r = http().Get(doc + "/blocks/" + std::to_string(b) + "/image?page=" + std::to_string(p));
      ASSERT_TRUE(r);
      ASSERT_EQ(r->status, 200) << r->body;
      const Pnm served = ParsePnm(PngToPnm(work(), r->body));
      // hoecnv is given the block as downloaded, so both decoders work on the same stored bytes.
      auto bytes = http().Get(doc + "/blocks/" + std::to_string(b));
      ASSERT_TRUE(bytes);
      Spit(work() / "block.tif", bytes->body);
      ASSERT_EQ(qeltest::RunShell(std::string(HOECNV_EXE) + " -q --page " + std::to_string(p) + " " +
                                      Quote((work() / "block.tif").string()) + " " + Quote((work() / "page.pbm").string()),
                                  root_ / "hoecnv.err").code, 0) << Slurp(root_ / "hoecnv.err");
      const Pnm decoded = ParsePnm(Slurp(work() / "page.pbm"));
      EXPECT_EQ(served.width, 96);
      EXPECT_EQ(served.height, 30);
      EXPECT_EQ(served.pixels, decoded.pixels);
      // Comparing with the original bitmap as well catches an error that the server and hoecnv
      // might share.
      EXPECT_EQ(served.pixels, ParsePnm(Slurp(work() / (p == 1 ? "p1.pbm" : "p2.pbm"))).pixels);
    }
  // Each file has two pages. A page past the end gives 415, whereas page 0 is malformed and gives
  // 400 in a later test.
  ExpectRefusal(http().Get(doc + "/blocks/1/image?page=3"), 415);
}

TEST_F(ServeApiTest, AThumbnailIsThePageShrunkToTheMeanGreyOfEachArea) {
  // 320 x 440: the left half black, the right half a checkerboard (half black).
  const int w = 320, h = 440;
  std::string pbm = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
  // In a PBM a set bit is black, so 0xFF is eight black pixels. 0xAA and 0x55 change places from
  // row to row, which makes the checkerboard.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; x += 8) pbm += static_cast<char>(x < w / 2 ? 0xFF : (y % 2 ? 0xAA : 0x55));
  Spit(work() / "halves.pbm", pbm);
  const fs::path tif = work() / "halves.tif";
  ASSERT_EQ(qeltest::RunShell(std::string(HOECNV_EXE) + " -q " + Quote((work() / "halves.pbm").string()) + " " +
                                  Quote(tif.string()), root_ / "hoecnv.err").code, 0);
  const int note = StoreWithCli(2, Quote(tif.string()));
  StartServer();
  auto r = http().Get("/api/folders/2/documents/" + std::to_string(note) + "/thumbnail");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const Pnm t = ParsePnm(PngToPnm(work(), r->body));
  ASSERT_EQ(t.magic, "P5");
  // From 320 x 440 to 160 x 220, each thumbnail pixel covers an area of 2 x 2 page pixels.
  ASSERT_EQ(t.width, 160);
  ASSERT_EQ(t.height, 220);
  // Every seventh row is enough, as the picture repeats every two rows; each column is checked
  // because of the edge in the middle.
  for (int y = 0; y < t.height; y += 7)
    for (int x = 0; x < t.width; ++x) {
      const int grey = static_cast<uint8_t>(t.pixels[static_cast<size_t>(y) * t.width + x]);
      // The left half stays 0. On the right two of the four pixels are white: (255 + 255) / 4 =
      // 127.5, which is cut to 127. The edge at 160 falls on 80 after halving.
      EXPECT_EQ(grey, x < 80 ? 0 : 127) << x << "," << y;
    }
}

TEST_F(ServeApiTest, ABmpPictureIsShownWithItsOwnColours) {
  const fs::path bmp = MakeBmp("photo.bmp", 5, 3);
  const Pnm p = StoredAndServed(bmp);
  ASSERT_EQ(p.magic, "P6");
  ASSERT_EQ(p.width, 5);
  ASSERT_EQ(p.height, 3);
  // MakeBmp's pixels: blue 40x, green 80y, red 200, rows stored bottom-up.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const size_t at = (static_cast<size_t>(y) * 5 + x) * 3;
      // BMP rows are stored from the bottom and the PPM begins at the top. For y = 0 and x = 4 the
      // stored row is 2, so the pixel at offset 12 must be red 200, green 160, blue 160.
      const int storedRow = 2 - y;
      EXPECT_EQ(static_cast<uint8_t>(p.pixels[at]), 200) << x << "," << y;
      EXPECT_EQ(static_cast<uint8_t>(p.pixels[at + 1]), 80 * storedRow) << x << "," << y;
      EXPECT_EQ(static_cast<uint8_t>(p.pixels[at + 2]), 40 * x) << x << "," << y;
    }
}

TEST_F(ServeApiTest, AOneBitPcxPictureIsShownBlackOnWhite) {
  // 16 x 2 pixels, RLE: row 0 all black, row 1 left half white; an empty header palette.
  std::string pcx(128, '\0');
  // The header is 128 bytes long; whatever is not set here stays zero, the palette included.
  pcx[0] = 0x0A, pcx[1] = 5, pcx[2] = 1, pcx[3] = 1;
  pcx[8] = 15, pcx[10] = 1;  // xmax 15, ymax 1
  pcx[65] = 1, pcx[66] = 2;  // one plane, 2 bytes per line
  // A byte with its two top bits set is a run length, so the value FF cannot stand alone and needs
  // a run of one. The data unpacks to 00 00 and FF 00, two bytes for each of the two rows. The
  // explicit length 5 is needed because the literal contains zero bytes.
  pcx += std::string("\xC2\x00\xC1\xFF\x00", 5);  // a run of two 00; FF as a run of one; 00
  const Pnm p = StoredAndServed(MakeText("mono.pcx", pcx));
  ASSERT_EQ(p.magic, "P6");
  ASSERT_EQ(p.width, 16);
  ASSERT_EQ(p.height, 2);
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(static_cast<uint8_t>(p.pixels[x * 3]), 0) << x;
    // Row 1 begins after 16 pixels of three bytes each.
    EXPECT_EQ(static_cast<uint8_t>(p.pixels[(16 + x) * 3]), x < 8 ? 255 : 0) << x;
  }
}

TEST_F(ServeApiTest, PicturesThatCannotBeShownAreRefusedAndStillDownload) {
  // The beginning looks like a TIFF header and the rest is nonsense, so the file fails in
  // decoding. The length is given because the fourth byte is zero.
  const std::string garbage("II*\0garbage", 11);
  // The format is stated, so the file is stored as a TIFF regardless of its content.
  const int broken = StoreWithCli(2, Quote(MakeText("broken.tif", garbage).string()), "--format TIF");
  const int textOnly = StoreWithCli(2, Quote(text_.string()));
  StartServer();
  ExpectRefusal(http().Get(DocPath() + "/blocks/2/image"), 415);        // a text block
  ExpectRefusal(http().Get(DocPath() + "/blocks/1/image?page=2"), 415); // past the last page
  // A page or size that makes no sense is a bad request, 400; a block that exists but yields no
  // picture is 415.
  ExpectRefusal(http().Get(DocPath() + "/blocks/1/image?page=0"), 400);
  ExpectRefusal(http().Get(DocPath() + "/blocks/1/image?page=one"), 400);
  ExpectRefusal(http().Get(DocPath() + "/blocks/1/image?size=huge"), 400);
  ExpectRefusal(http().Get(DocPath() + "/blocks/5/image"), 404, 906, "DF_INVALID_BLOCK_NUMBER");
  ExpectRefusal(http().Get("/api/folders/2/documents/" + std::to_string(textOnly) + "/thumbnail"), 415);
  const std::string path = "/api/folders/2/documents/" + std::to_string(broken);
  ExpectRefusal(http().Get(path + "/blocks/1/image"), 415);
  // One undecodable block must not stop the document from opening: it is listed as no picture,
  // with the reason in "problem".
  auto r = http().Get(path);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(Body(r)["blocks"][0]["picture"], false);
  EXPECT_FALSE(Body(r)["blocks"][0].value("problem", "").empty());
  r = http().Get(path + "/blocks/1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, garbage);
}

TEST_F(ServeApiTest, ADocumentLargerThanMemoryAllowsIsShownAndServedABlockAtATime) {
  // A fax page and five 16 MB text blocks: 80 MB, of which a block at a time may be held.
  constexpr size_t kBlock = size_t{16} << 20, kBlocks = 5;
  std::string files = Quote(fax_.string());
  std::string text(kBlock, ' ');
  for (size_t i = 0; i < kBlocks; ++i) {
    // The block number i shifts the pattern, so the five texts differ. After the loop, text still
    // holds the last one, and the download below is compared with it.
    for (size_t at = 0; at < text.size(); ++at) text[at] = static_cast<char>('a' + (at * 7 + i + at / 4093) % 26);
    files += " " + Quote(MakeText("big" + std::to_string(i) + ".txt", text).string());
  }
  const int note = StoreWithCli(2, files);
  ASSERT_GT(note, 0);
  StartServer();
  const std::string path = "/api/folders/2/documents/" + std::to_string(note);
  // A first request before the reading keeps the cost of ordinary start-up work out of the
  // measured growth.
  ASSERT_EQ(http().Get("/api/folders/2/documents")->status, 200);
  const size_t before = PeakRss();
  ASSERT_GT(before, 0u);

  auto r = http().Get(path);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const Json doc = Body(r);
  // The fax page is block 1 and the texts are blocks 2 to 6.
  ASSERT_EQ(doc["blocks"].size(), kBlocks + 1);
  EXPECT_EQ(doc["blocks"][0]["pages"], 1);
  EXPECT_EQ(doc["blocks"][kBlocks]["bytes"], kBlock);
  r = http().Get(path + "/thumbnail");
  ASSERT_TRUE(r && r->status == 200);
  r = http().Get(path + "/blocks/1/image");
  ASSERT_TRUE(r && r->status == 200);
  size_t received = 0;
  r = http().Get(path + "/blocks/" + std::to_string(kBlocks + 1),
                 [&](const char* data, size_t length) {
                   // The pieces are compared as they arrive and counted only if they match, so a
                   // wrong piece leaves the total short of kBlock. Nothing is collected in the
                   // test.
                   received += std::equal(data, data + length, text.data() + received) ? length : 0;
                   return true;
                 });
  ASSERT_TRUE(r && r->status == 200);
  EXPECT_EQ(received, kBlock);
  const size_t grown = PeakRss() - before;
  RecordProperty("peakGrowthBytes", std::to_string(grown));
  if (kPeaksBounded) {
    // The limit is half of the 80 MB, that is 40 MB: room for a block of 16 MB and its handling,
    // but not for the whole document.
    EXPECT_LT(grown, kBlock * kBlocks / 2) << "the server grew by " << grown << " bytes";
  }
}

TEST_F(ServeApiTest, PagesAreRenderedOnceAndMadeAgainWhenTheDocumentChanges) {
  StartServer();
  const std::string image = DocPath() + "/blocks/1/image", thumb = DocPath() + "/thumbnail";
  // Fetches a path and returns the header that tells whether the picture was made for this request
  // or came from the cache.
  auto cache = [&](const std::string& path) {
    auto r = http().Get(path);
    EXPECT_TRUE(r && r->status == 200);
    return r ? r->get_header_value("X-Qeldoc-Cache") : "";
  };
  EXPECT_EQ(cache(image), "miss");
  EXPECT_EQ(cache(image), "hit");
  EXPECT_EQ(cache(thumb), "miss");
  EXPECT_EQ(cache(thumb), "hit");
  // A new owner does not alter the pixels, yet any change to the document makes the server render
  // both pictures again.
  ASSERT_EQ(http().Patch(DocPath(), R"({"owner":"Zoe"})", "application/json")->status, 200);
  EXPECT_EQ(cache(image), "miss");
  EXPECT_EQ(cache(thumb), "miss");
  EXPECT_EQ(cache(image), "hit");
}

TEST_F(ServeApiTest, ADocumentChangedByAnotherProcessIsMadeAnewOnceAListingShowsIt) {
  StartServer();
  const std::string image = DocPath() + "/blocks/1/image";
  // The server needs a listing from before the change, so that the next one can show a difference.
  ASSERT_EQ(http().Get("/api/folders/1/documents")->status, 200);
  EXPECT_EQ(http().Get(image)->get_header_value("X-Qeldoc-Cache"), "miss");
  EXPECT_EQ(http().Get(image)->get_header_value("X-Qeldoc-Cache"), "hit");
  ASSERT_EQ(Run("doc change 1 1 --comment 'changed by the shell, not the server'").code, 0);
  // This listing is the step that lets the server notice the other process's change; the miss
  // below depends on it.
  ASSERT_EQ(http().Get("/api/folders/1/documents")->status, 200);
  EXPECT_EQ(http().Get(image)->get_header_value("X-Qeldoc-Cache"), "miss");
  EXPECT_EQ(Body(http().Get(DocPath()))["comment"], "changed by the shell, not the server");
  // Deleted by the shell: after a listing nothing of it is served from the cache.
  ASSERT_EQ(http().Get(DocPath() + "/thumbnail")->status, 200);
  ASSERT_EQ(Run("doc delete 1 1").code, 0);
  ASSERT_EQ(http().Get("/api/folders/1/documents")->status, 200);
  ExpectRefusal(http().Get(image), 404, 901, "DF_DOCUMENT_NOT_FOUND");
  ExpectRefusal(http().Get(DocPath() + "/thumbnail"), 404, 901, "DF_DOCUMENT_NOT_FOUND");
  ExpectRefusal(http().Get(DocPath() + "/blocks/1"), 404, 901, "DF_DOCUMENT_NOT_FOUND");
}

TEST_F(ServeApiTest, RequestsWithoutTheTokenOrFromElsewhereAreRefused) {
  StartServer();
  // A client without the token, unlike http(), whose requests are accepted elsewhere in these
  // tests.
  httplib::Client bare("127.0.0.1", port_);
  ExpectRefusal(bare.Get("/api/folders"), 401);
  ExpectRefusal(bare.Get("/"), 401);
  ExpectRefusal(bare.Get("/api/folders", {{"Authorization", "Bearer " + std::string(64, '0')}}), 401);
  // The right token under the wrong scheme is refused as well.
  ExpectRefusal(bare.Get("/api/folders", {{"Authorization", "Basic " + token_}}), 401);
  ExpectRefusal(bare.Get("/?token=wrong"), 401);
  // A page elsewhere, a rebound name, a cross-site fetch: refused even with the token.
  ExpectRefusal(http().Get("/api/folders", {{"Origin", "http://evil.example"}}), 403);
  ExpectRefusal(http().Get("/api/folders", {{"Origin", "null"}}), 403);
  // Another port on the same address is another origin.
  ExpectRefusal(http().Delete("/api/folders/2", {{"Origin", "http://127.0.0.1:" + std::to_string(port_ + 1)}}), 403);
  ExpectRefusal(http().Get("/api/folders", {{"Host", "evil.example:" + std::to_string(port_)}}), 403);
  ExpectRefusal(http().Get("/api/folders", {{"Sec-Fetch-Site", "cross-site"}}), 403);
  EXPECT_EQ(RunJson("folder list").size(), 3u);  // the DELETE did nothing
  // Its own origin and names are let through.
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    // Host and Origin name the same address and port here, as a browser showing the server's own
    // page would send them.
    auto r = http().Get("/api/folders", {{"Host", host + ":" + std::to_string(port_)},
                                         {"Origin", "http://" + host + ":" + std::to_string(port_)}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << host << ": " << r->body;
  }
}

TEST_F(ServeApiTest, TheStartAddressSetsTheTokenCookieAndTheCookieOpensThePages) {
  StartServer();
  // This client neither follows redirects nor keeps cookies by itself, so the test sees the 303
  // and hands the cookie on explicitly.
  httplib::Client browser("127.0.0.1", port_);
  auto r = browser.Get("/?token=" + token_);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  // The redirect leads to an address without the token.
  EXPECT_EQ(r->get_header_value("Location"), "/");
  const std::string cookie = r->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
  const std::string pair = cookie.substr(0, cookie.find(';'));
  // The port is part of the cookie's name because browsers do not separate cookies by port; two
  // servers on one machine would otherwise overwrite each other's.
  EXPECT_EQ(pair, "qeldoc_token_" + std::to_string(port_) + "=" + token_);
  for (const char* path : {"/", "/app.js", "/app.css", "/api/folders"}) {
    // Another cookie stands in front, so the server has to find its own among several.
    auto page = browser.Get(path, {{"Cookie", "other=1; " + pair}});
    ASSERT_TRUE(page) << path;
    EXPECT_EQ(page->status, 200) << path;
    EXPECT_FALSE(page->body.empty()) << path;
    // Not framed by another site, not sniffed into another type, no address passed on.
    EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY") << path;
    EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff") << path;
    EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer") << path;
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos) << path;
  }
}

TEST_F(ServeApiTest, NoRequestPathReachesAFileOfTheMachine) {
  StartServer();
  for (const char* path : {"/../../../../etc/passwd", "/api/../../etc/passwd", "/app.js/../../etc/passwd",
                           "/NOTES.INI", "/user.ini", "/api/folders/1/documents/1/blocks/..%2f..%2fNOTES.INI",
                           "/api/folders/%2e%2e/documents"}) {
    auto r = http().Get(path);
    ASSERT_TRUE(r) << path;
    // The paths may fail for different reasons, so any 4xx will do. What matters besides is that
    // the body holds no text from the files aimed at.
    EXPECT_GE(r->status, 400) << path;
    EXPECT_LT(r->status, 500) << path;
    EXPECT_EQ(r->body.find("root:"), std::string::npos) << path;
    EXPECT_EQ(r->body.find("MAILSERVER"), std::string::npos) << path;
  }
  ExpectRefusal(http().Get("/api/nothing"), 404);
}

TEST_F(ServeApiTest, AnUploadInProgressDoesNotHoldUpOtherRequests) {
  StartServer();
  // A raw connection sends the headers and half the body of an upload, then waits.
  const std::string body = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"slow.txt\"\r\n\r\n" +
                           std::string(100000, 'z') + "\r\n--b--\r\n";
  // A plain socket is used because the test has to stop in the middle of the body, which an
  // ordinary client call would send in one go.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Content-Length announces the whole body, so after the first half the server goes on waiting.
  // Connection: close makes it hang up after answering, which ends the recv loop below.
  const std::string head = "POST /api/folders/2/documents HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                           "\r\nAuthorization: Bearer " + token_ +
                           "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  const std::string first = head + body.substr(0, body.size() / 2);
  ASSERT_EQ(send(s, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));

  // Meanwhile the pages answer, the page image included.
  auto r = http().Get("/api/folders");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  r = http().Get(DocPath() + "/blocks/1/image");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The half-received upload must not appear as a document yet.
  EXPECT_EQ(RunJson("doc list 2").size(), 0u);

  const std::string rest = body.substr(body.size() / 2);
  ASSERT_EQ(send(s, rest.data(), rest.size(), 0), static_cast<ssize_t>(rest.size()));
  std::string answer;
  char buf[4096];
  // Reads until the server closes the connection (0) or an error occurs (negative).
  for (ssize_t n; (n = recv(s, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
  close(s);
  // rfind with position 0 tests whether the answer begins with this text.
  EXPECT_EQ(answer.rfind("HTTP/1.1 201", 0), 0u) << answer;
  EXPECT_EQ(RunJson("doc list 2").size(), 1u);
}

TEST_F(ServeApiTest, TheServerEndsCleanlyOnSigterm) {
  StartServer();
  ASSERT_EQ(http().Get("/api/folders")->status, 200);
  // StopServer returns the server's exit code; on failure the server's error output is shown.
  EXPECT_EQ(StopServer(), 0) << Slurp(root_ / "serve.err");
}

TEST_F(ServeApiTest, AListenAddressThatDoesNotFitIsAUsageError) {
  // One address has no host, one an empty port, one a port above 65535 and one a port that is not
  // a number.
  for (const char* listen : {"8080", "127.0.0.1:", "127.0.0.1:99999", "127.0.0.1:http"}) {
    qeltest::ShellResult r = Run(std::string("serve --listen ") + listen);
    // A wrong argument ends with 2, a wrong setting in the configuration with 1.
    EXPECT_EQ(r.code, 2) << listen << ": " << r.err;
    EXPECT_NE(r.err.find("--listen"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace qeldoctest
