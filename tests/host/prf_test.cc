// prf_test.cc - the profile service: queries and writes, binary values with every byte,
// key and application lists, deletion, buffer limits, the user profile (handle 0) and the
// file format on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "host_test_util.h"
#include "qelhost_prf.h"
#include "qelhost_win.h"

namespace {

using hosttest::ReadFile;
using hosttest::ScopedEnv;
using hosttest::TempDir;
using hosttest::WriteFile;

// Gives each test its own directory and an open handle on a profile that is not on disk until the
// first write. The helpers work on ini_ and turn results into strings, so that one comparison
// covers length and bytes, embedded zeros included.
class PrfTest : public testing::Test {
 protected:
  void SetUp() override {
    hab_ = WinInitialize(0);
    ASSERT_NE(hab_, 0u);
    path_ = dir_ / "QELDSCB.INI";
    ini_ = PrfOpenProfile(hab_, path_.c_str());
    ASSERT_NE(ini_, 0u);
  }
  // This runs even when SetUp stopped at a failed assertion, hence the test for 0. The profile is
  // closed before the hab_ it was opened with is terminated.
  void TearDown() override {
    if (ini_ != 0) {
      EXPECT_EQ(PrfCloseProfile(ini_), QEL_HOST_OK);
    }
    WinTerminate(hab_);
  }

  // The bytes PrfQueryProfileString placed (its result says how many), as a string.
  std::string Str(const char* app, const char* key, const char* def = nullptr,
                  uint32_t size = 512) {
    // The filler is not zero, so a terminator found in the result was put there by the call.
    std::string buf(size, '\x7f');
    uint32_t n = PrfQueryProfileString(ini_, app, key, def, buf.data(), size);
    return buf.substr(0, n);
  }
  // A failure comes back as text, for example "ERR 1101", so tables can list results and failures
  // in one column. A value over 4096 bytes would come back as such a text too.
  std::string Data(const char* app, const char* key, QelHostStatus* st = nullptr) {
    std::string buf(4096, '\0');
    uint32_t size = static_cast<uint32_t>(buf.size());
    QelHostStatus s = PrfQueryProfileData(ini_, app, key, buf.data(), &size);
    if (st) *st = s;
    return s == QEL_HOST_OK ? buf.substr(0, size) : "ERR " + std::to_string(s);
  }
  // Expects success even for a missing item, whose size is 0. The preset 12345 would show a call
  // that stored nothing.
  uint32_t Size(const char* app, const char* key) {
    uint32_t size = 12345;
    EXPECT_EQ(PrfQueryProfileSize(ini_, app, key, &size), QEL_HOST_OK);
    return size;
  }
  // The assertion ends this helper and not the calling test, which carries on with the failure
  // recorded.
  void PutData(const char* app, const char* key, const std::string& bytes) {
    ASSERT_EQ(PrfWriteProfileData(ini_, app, key, bytes.data(),
                                  static_cast<uint32_t>(bytes.size())),
              QEL_HOST_OK);
  }

  TempDir dir_;
  std::string path_;
  QelHab hab_ = 0;
  QelHIni ini_ = 0;
};

using S = std::string;

// Fills two applications with strings, numbers and a binary value, then asks for the same items
// through the string, integer, size and data queries.
TEST_F(PrfTest, QueriesAfterWritesTable) {
  ASSERT_EQ(PrfWriteProfileString(ini_, "A", "k1", "hello"), QEL_HOST_OK);
  // An empty string is a stored value of one byte, its terminator, and must stay distinct from a
  // missing key.
  ASSERT_EQ(PrfWriteProfileString(ini_, "A", "k2", ""), QEL_HOST_OK);
  // The length is given because the literal holds a zero byte at which a plain conversion would
  // stop.
  PutData("A", "bin", S("\x01\x00\x02", 3));
  ASSERT_EQ(PrfWriteProfileString(ini_, "B", "n", "12x"), QEL_HOST_OK);
  ASSERT_EQ(PrfWriteProfileString(ini_, "B", "neg", " -5"), QEL_HOST_OK);
  ASSERT_EQ(PrfWriteProfileString(ini_, "B", "big", "99999999999"), QEL_HOST_OK);
  ASSERT_EQ(PrfWriteProfileString(ini_, "B", "text", "abc"), QEL_HOST_OK);

  struct StrCase {
    const char* app;
    const char* key;
    const char* def;
    S expected;  // bytes placed, terminators included
  };
  // The list for A is "k1", "k2" and "bin" with a terminator each, 3 + 3 + 4, plus a closing zero:
  // 11 bytes in the order of writing. A string query on the 3 binary bytes adds a terminator and
  // gives 4. A list query for an unknown application places nothing and ignores the default.
  const StrCase strCases[] = {
      {"A", "k1", "d", S("hello\0", 6)},
      {"A", "k2", "d", S("\0", 1)},
      {"A", "bin", nullptr, S("\x01\x00\x02\x00", 4)},
      {"A", "missing", "dflt", S("dflt\0", 5)},
      {"A", "missing", nullptr, S()},
      {"Z", "k1", "x", S("x\0", 2)},
      {"A", nullptr, "ignored", S("k1\0k2\0bin\0\0", 11)},
      {"Z", nullptr, "ignored", S()},
      {nullptr, nullptr, nullptr, S("A\0B\0\0", 5)},
  };
  for (const auto& c : strCases) {
    SCOPED_TRACE(S("string ") + (c.app ? c.app : "(none)") + "/" + (c.key ? c.key : "(none)"));
    EXPECT_EQ(Str(c.app, c.key, c.def), c.expected);
    // A missing key or application is not an error for string queries.
    EXPECT_EQ(PrfLastStatus(), QEL_HOST_OK);
  }

  struct IntCase {
    const char* key;
    int32_t expected;
  };
  // "12x" gives 12 because reading stops at the first non-digit, and " -5" shows that leading
  // space is skipped. "99999999999" is held at the 32-bit maximum instead of wrapping. Text
  // without a number gives 0, and the default 42 is kept for the missing key.
  const IntCase intCases[] = {{"n", 12},          {"neg", -5}, {"big", INT32_MAX},
                              {"text", 0},        {"missing", 42}};
  for (const auto& c : intCases) {
    SCOPED_TRACE(S("int ") + c.key);
    EXPECT_EQ(PrfQueryProfileInt(ini_, "B", c.key, 42), c.expected);
  }
  // An empty value exists, so it reads as 0 and not as the default.
  EXPECT_EQ(PrfQueryProfileInt(ini_, "A", "k2", 42), 0);

  struct SizeCase {
    const char* app;
    const char* key;
    uint32_t expected;
  };
  // Strings count their terminator: "big" has 11 digits and a size of 12. Binary values count
  // their bytes alone, 3 for "bin".
  const SizeCase sizeCases[] = {{"A", "k1", 6},        {"A", "k2", 1},        {"A", "bin", 3},
                                {"A", "missing", 0},   {"A", nullptr, 11},    {"Z", nullptr, 0},
                                {nullptr, nullptr, 5}, {"B", "big", 12}};
  for (const auto& c : sizeCases) {
    SCOPED_TRACE(S("size ") + (c.app ? c.app : "(none)") + "/" + (c.key ? c.key : "(none)"));
    EXPECT_EQ(Size(c.app, c.key), c.expected);
  }

  EXPECT_EQ(Data("A", "bin"), S("\x01\x00\x02", 3));
  EXPECT_EQ(Data("A", "k1"), S("hello\0", 6));
  EXPECT_EQ(Data("A", nullptr), S("k1\0k2\0bin\0\0", 11));
  // The data query reports a missing item as an error, where the size query answers success with
  // 0.
  EXPECT_EQ(Data("A", "missing"), "ERR " + std::to_string(QEL_HOST_ERROR_PROFILE_NOT_FOUND));
  EXPECT_EQ(Data("Z", nullptr), "ERR " + std::to_string(QEL_HOST_ERROR_PROFILE_NOT_FOUND));
}

// Writing to an existing key replaces the value in its place, whether it turns from string to
// binary or back.
TEST_F(PrfTest, OverwriteKeepsKeyOrderAndMayChangeKind) {
  ASSERT_EQ(PrfWriteProfileString(ini_, "A", "first", "1"), QEL_HOST_OK);
  ASSERT_EQ(PrfWriteProfileString(ini_, "A", "second", "2"), QEL_HOST_OK);
  PutData("A", "first", "xyz");
  EXPECT_EQ(Size("A", "first"), 3u);  // binary now: no terminator counted
  ASSERT_EQ(PrfWriteProfileString(ini_, "A", "first", "again"), QEL_HOST_OK);
  EXPECT_EQ(Str("A", "first"), S("again\0", 6));
  // "first" still leads the list after two rewrites: 6 + 7 + 1 = 14 bytes.
  EXPECT_EQ(Str("A", nullptr), S("first\0second\0\0", 14));
}

// Puts each byte value through the file, in data and in names, and checks that the file itself
// stays printable text.
TEST_F(PrfTest, BinaryValueWithEveryByteAndOddNames) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::string oddName;
  // Names start from byte 1, since a name ends at its first zero byte. The result is 255
  // characters long.
  for (int i = 1; i < 256; ++i) oddName.push_back(static_cast<char>(i));
  // Brackets, quote, equals sign, backslash and line breaks all mean something in the file, so an
  // unescaped one would break the line it stands in.
  const std::string oddApp = "[a]\"=\\\n\r\tname ";
  PutData("DOVRA", "1025", all);
  PutData(oddApp.c_str(), oddName.c_str(), all + all);
  ASSERT_EQ(PrfWriteProfileString(ini_, "S", oddName.c_str(), oddName.c_str()), QEL_HOST_OK);

  // A second handle reads the file afresh.
  QelHIni other = PrfOpenProfile(hab_, path_.c_str());
  ASSERT_NE(other, 0u);
  // The helpers use ini_, so the second handle is swapped in for the checks and out again
  // afterwards. TearDown then closes the original one.
  std::swap(other, ini_);
  EXPECT_EQ(Data("DOVRA", "1025"), all);
  EXPECT_EQ(Size("DOVRA", "1025"), 256u);
  EXPECT_EQ(Data(oddApp.c_str(), oddName.c_str()), all + all);
  EXPECT_EQ(Str("S", oddName.c_str()), oddName + S(1, '\0'));
  // The single name is followed by its own terminator and by the zero that ends the list.
  EXPECT_EQ(Str(oddApp.c_str(), nullptr), oddName + S(2, '\0'));
  std::swap(other, ini_);
  EXPECT_EQ(PrfCloseProfile(other), QEL_HOST_OK);

  // One line per item, and only printable ASCII in the file.
  std::string text = ReadFile(path_);
  // Counting line breaks also catches a raw one from the odd names, which would add a line.
  size_t lines = 0;
  for (char c : text) {
    if (c == '\n') ++lines;
    else EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << static_cast<int>(static_cast<unsigned char>(c));
  }
  // 1 + 1 + 3 + 3 = 8 lines.
  EXPECT_EQ(lines, 2u + 3u + 3u);  // header, trailer, three applications, three keys
}

// Compares the whole file byte for byte, so a change to escaping, order or layout fails here.
TEST_F(PrfTest, FileTextIsTheDocumentedFormat) {
  ASSERT_EQ(PrfWriteProfileString(ini_, "QELDOC", "ExportHandleDir", "/srv/qel \"x\"\\"),
            QEL_HOST_OK);
  PutData("DOVRA", "1025", S("\x00\x01\xfe\xff", 4));
  // An empty value is stored as "hex:" with nothing after it. It is not a deletion, because the
  // pointer passed is not null.
  PutData("DOVRA", "1026", "");
  // QELDOC already exists, so the new key joins it ahead of [DOVRA]. The tab and the two UTF-8
  // bytes are written as \x escapes with two lower-case digits.
  ASSERT_EQ(PrfWriteProfileString(ini_, "QELDOC", "Tab", "a\tb\xc3\xa9"), QEL_HOST_OK);
  EXPECT_EQ(ReadFile(path_),
            "#QELPROFILE 1\n"
            "[\"QELDOC\"]\n"
            "\"ExportHandleDir\"=\"/srv/qel \\\"x\\\"\\\\\"\n"
            "\"Tab\"=\"a\\x09b\\xc3\\xa9\"\n"
            "[\"DOVRA\"]\n"
            "\"1025\"=hex:0001feff\n"
            "\"1026\"=hex:\n"
            "#END\n");
  EXPECT_FALSE(hosttest::Exists(path_ + ".new")) << "the temporary file must be renamed";
  // The lock file stays on disk after a write, unlike the temporary one.
  EXPECT_TRUE(hosttest::Exists(path_ + ".lock"));
}

// Covers a file with header and trailer that was edited by hand: comment and blank lines, spaces
// around the equals sign and after values, and hex digits in either case.
TEST_F(PrfTest, HandWrittenFileWithCommentsAndUtf8) {
  WriteFile(path_,
            "#QELPROFILE 1\n"
            "; settings written by hand\n"
            "\n"
            "[\"QELDNOTES\"]\n"
            "\"MaxDocInFolder\" = \"5\"  \n"
            "\"ICONFile\"=\"/home/jos\xc3\xa9/icon.ico\"\n"
            "\"Blob\" = hex:0A0b \n"
            "#END\n");
  EXPECT_EQ(PrfQueryProfileInt(ini_, "QELDNOTES", "MaxDocInFolder", 0), 5);
  // The size counts bytes, not characters: the accented letter takes two, which gives 20 and the
  // terminator.
  EXPECT_EQ(Str("QELDNOTES", "ICONFile"), S("/home/jos\xc3\xa9/icon.ico\0", 21));
  EXPECT_EQ(Data("QELDNOTES", "Blob"), "\x0a\x0b");
}

// INI files as people write them: bare or quoted names and values, spaces, both comment
// marks, CR LF line ends, no header and no final line break. The first write rewrites the
// file in the written form, values kept.
TEST_F(PrfTest, HandWrittenIniFilesTable) {
  struct Case {
    const char* what;
    std::string text;
    const char* app;
    const char* key;
    std::string value;  // as PrfQueryProfileData gives it (strings with their 0)
  };
  // Spaces around bare names and values are dropped, while quotes keep them: 2 + 9 + 2 characters
  // and the terminator make 14. The first equals sign outside quotes splits the line, so the value
  // "a=b ; c" keeps its own one, and a semicolon inside a value starts no comment.
  const Case cases[] = {
      {"bare names and value", "[QELDOC]\nExportHandleDir=/srv/qel/exp\n", "QELDOC", "ExportHandleDir", S("/srv/qel/exp\0", 13)},
      {"spaces around", "  [ QELDNOTES ]  \n  MaxAttached  =  20  \n", "QELDNOTES", "MaxAttached", S("20\0", 3)},
      {"comments and blank lines", "; made by hand\n# also a comment\n\n[A]\n; in between\nk=v\n", "A", "k", S("v\0", 2)},
      {"crlf and no final line break", "[A]\r\nk=v\r\nj=w", "A", "j", S("w\0", 2)},
      {"quoted value keeps its spaces", "[A]\nk=\"  two words  \"\n", "A", "k", S("  two words  \0", 14)},
      {"quoted key holding =", "[A]\n\"a=b\"=1\n", "A", "a=b", S("1\0", 2)},
      {"empty value", "[A]\nk=\n", "A", "k", S("\0", 1)},
      {"value holding = and ;", "[A]\nk=a=b ; c\n", "A", "k", S("a=b ; c\0", 8)},
      {"utf-8 and hex", "[A]\nname=Jos\xc3\xa9\nblob=hex:0a0B\n", "A", "blob", "\x0a\x0b"},
      {"bare keys in the written form", "#QELPROFILE 1\n[A]\nk = v\n#END\n", "A", "k", S("v\0", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The file is replaced under the open handle, so each case also relies on the service noticing
    // the change.
    WriteFile(path_, c.text);
    char problem[64] = "x";
    EXPECT_EQ(PrfCheckProfile(ini_, problem, sizeof problem), QEL_HOST_OK) << problem;
    EXPECT_EQ(Data(c.app, c.key), c.value);
  }
  WriteFile(path_, "; by hand\n[QELDOC]\nExportHandleDir = /srv/x\n[QELDNOTES]\nMaxAttached=20\n");
  ASSERT_EQ(PrfWriteProfileString(ini_, "QELDNOTES", "MaxDocInFolder", "5"), QEL_HOST_OK);
  // The comment line is lost, names and values become quoted, and the new key goes to the end of
  // its application.
  EXPECT_EQ(ReadFile(path_),
            "#QELPROFILE 1\n[\"QELDOC\"]\n\"ExportHandleDir\"=\"/srv/x\"\n[\"QELDNOTES\"]\n"
            "\"MaxAttached\"=\"20\"\n\"MaxDocInFolder\"=\"5\"\n#END\n");
}

// Deletes single keys and whole applications through both write calls, until the profile is empty.
TEST_F(PrfTest, DeletionOfKeysAndApplications) {
  ASSERT_EQ(PrfWriteProfileString(ini_, "12345", "BLOCKNUM", "2"), QEL_HOST_OK);
  ASSERT_EQ(PrfWriteProfileString(ini_, "12345", "DDD00000", "/tmp/a"), QEL_HOST_OK);
  ASSERT_EQ(PrfWriteProfileString(ini_, "12345", "DATA00000", "/tmp/b"), QEL_HOST_OK);
  ASSERT_EQ(PrfWriteProfileString(ini_, "999", "BLOCKNUM", "1"), QEL_HOST_OK);
  PutData("DOVRA", "1025", "entry");
  PutData("DOVRA", "1026", "entry");

  // A null value deletes the key, whereas "" would store an empty string.
  EXPECT_EQ(PrfWriteProfileString(ini_, "12345", "DDD00000", nullptr), QEL_HOST_OK);
  EXPECT_EQ(Str("12345", nullptr), S("BLOCKNUM\0DATA00000\0\0", 20));
  // With null data the size does not matter: 720 deletes just as 0 does below.
  EXPECT_EQ(PrfWriteProfileData(ini_, "DOVRA", "1025", nullptr, 720), QEL_HOST_OK);
  EXPECT_EQ(Str("DOVRA", nullptr), S("1026\0\0", 6));
  EXPECT_EQ(PrfWriteProfileData(ini_, "DOVRA", "1026", nullptr, 0), QEL_HOST_OK);
  EXPECT_EQ(Size("DOVRA", nullptr), 0u) << "an application goes with its last key";
  // A null key together with a null value deletes the application with the keys it still holds.
  EXPECT_EQ(PrfWriteProfileString(ini_, "12345", nullptr, nullptr), QEL_HOST_OK);
  // The list also shows that DOVRA vanished when its last key went.
  EXPECT_EQ(Str(nullptr, nullptr), S("999\0\0", 5));
  EXPECT_EQ(PrfWriteProfileData(ini_, "999", nullptr, nullptr, 0), QEL_HOST_OK);
  EXPECT_EQ(Size(nullptr, nullptr), 0u);

  // Deleting what is not there succeeds and changes nothing.
  EXPECT_EQ(PrfWriteProfileString(ini_, "none", "k", nullptr), QEL_HOST_OK);
  EXPECT_EQ(PrfWriteProfileString(ini_, "none", nullptr, nullptr), QEL_HOST_OK);
  // An emptied profile stays on disk as header and trailer. The file is not removed.
  EXPECT_EQ(ReadFile(path_), "#QELPROFILE 1\n#END\n");
}

// The calls run while the table is being built, and their results are compared afterwards with the
// list of expected codes.
TEST_F(PrfTest, RefusedWritesTable) {
  struct Case {
    const char* what;
    QelHostStatus st;
  };
  const Case cases[] = {
      {"string: no app", PrfWriteProfileString(ini_, nullptr, "k", "v")},
      {"string: key null with a value", PrfWriteProfileString(ini_, "A", nullptr, "v")},
      {"string: empty app", PrfWriteProfileString(ini_, "", "k", "v")},
      {"string: empty key", PrfWriteProfileString(ini_, "A", "", "v")},
      {"data: key null with data", PrfWriteProfileData(ini_, "A", nullptr, "v", 1)},
      {"data: empty key", PrfWriteProfileData(ini_, "A", "", "v", 1)},
  };
  // Matched to the cases by position, so keep both lists in step. A null where a name is needed
  // gives INVALID_PARAMETER, an empty name INVALID_NAME.
  const QelHostStatus expected[] = {
      QEL_HOST_ERROR_INVALID_PARAMETER, QEL_HOST_ERROR_INVALID_PARAMETER,
      QEL_HOST_ERROR_INVALID_NAME,      QEL_HOST_ERROR_INVALID_NAME,
      QEL_HOST_ERROR_INVALID_PARAMETER, QEL_HOST_ERROR_INVALID_NAME};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(cases[i].st, expected[i]);
  }
  // Holds because nothing was written earlier in this test: a refused write must not create the
  // profile.
  EXPECT_FALSE(hosttest::Exists(path_));
}

TEST_F(PrfTest, StringQueriesNeverPassTheBufferSize) {
  ASSERT_EQ(PrfWriteProfileString(ini_, "A", "k", "0123456789"), QEL_HOST_OK);
  ASSERT_EQ(PrfWriteProfileString(ini_, "A", "k2", "x"), QEL_HOST_OK);
  const std::string value = S("0123456789\0", 11);
  const std::string list = S("k\0k2\0\0", 6);
  // The sizes run from 1 to past the longest result, so they fall below, on and above the 11-byte
  // value, the 6-byte list and the 5-byte default.
  for (uint32_t size = 1; size <= 13; ++size) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    for (const char* key : {"k", static_cast<const char*>(nullptr), "missing"}) {
      // The first letter tells "k" from "missing". The conditional yields a temporary copy, which
      // the reference keeps alive for the round.
      const std::string& full = key == nullptr ? list : key[0] == 'k' ? value : S("dflt\0", 5);
      // Eight bytes beyond the stated size act as a guard and must keep their filler.
      std::string buf(size + 8, '\x7f');
      uint32_t n = PrfQueryProfileString(ini_, "A", key, "dflt", buf.data(), size);
      // A cut result fills the buffer, terminator included: size 4 gives "012" and a zero, with 4
      // returned.
      uint32_t want = std::min<uint32_t>(size, static_cast<uint32_t>(full.size()));
      EXPECT_EQ(n, want);
      EXPECT_EQ(buf.substr(0, n - 1), full.substr(0, n - 1));
      EXPECT_EQ(buf[n - 1], '\0') << "always terminated";
      EXPECT_EQ(buf.substr(size), S(8, '\x7f')) << "wrote past the buffer";
    }
  }
  char one = 'x';
  // With size 0 there is no room even for a terminator, so the buffer must not be touched.
  EXPECT_EQ(PrfQueryProfileString(ini_, "A", "k", "d", &one, 0), 0u);
  EXPECT_EQ(one, 'x');
}

TEST_F(PrfTest, DataQueriesNeverPassTheBufferSize) {
  std::string all;
  // Descending bytes put 255 first and the zero last, so no cut can be mistaken for the end of a
  // string.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(255 - i));
  PutData("DOVRA", "1030", all);
  // 255 and 256 sit on either side of the exact fit.
  for (uint32_t size : {0u, 1u, 17u, 255u, 256u, 300u}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    std::string buf(size + 8, '\x5a');
    uint32_t n = size;
    // No buffer at all is allowed with a capacity of 0. It reports overflow like other buffers
    // that are too small.
    QelHostStatus st = PrfQueryProfileData(ini_, "DOVRA", "1030", size ? buf.data() : nullptr, &n);
    EXPECT_EQ(st, size < 256 ? QEL_HOST_ERROR_BUFFER_OVERFLOW : QEL_HOST_OK);
    // On overflow the bytes that fit are still delivered, and n says how many were placed, not how
    // many are needed: 17 for a capacity of 17.
    EXPECT_EQ(n, std::min<uint32_t>(size, 256));
    EXPECT_EQ(buf.substr(0, n), all.substr(0, n));
    // Nothing after the placed bytes may change: with size 300 that is 308 - 256 = 52 bytes of
    // filler.
    EXPECT_EQ(buf.substr(n), S(size + 8 - n, '\x5a'));
  }
}

TEST_F(PrfTest, HandlesAndOpening) {
  // Opening needs the directory to exist but not the file: SetUp opens a missing file without
  // trouble.
  EXPECT_EQ(PrfOpenProfile(hab_, (dir_ / "no/such/dir.ini").c_str()), 0u);
  EXPECT_EQ(PrfLastStatus(), QEL_HOST_ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(PrfOpenProfile(hab_, dir_.path().c_str()), 0u);
  EXPECT_EQ(PrfLastStatus(), QEL_HOST_ERROR_ACCESS_DENIED);
  EXPECT_EQ(PrfOpenProfile(hab_, ""), 0u);
  EXPECT_EQ(PrfOpenProfile(hab_, nullptr), 0u);
  // The user profile handle is never opened, so it cannot be closed either.
  EXPECT_EQ(PrfCloseProfile(QEL_HINI_USERPROFILE), QEL_HOST_ERROR_INVALID_HANDLE);

  QelHIni h = PrfOpenProfile(hab_, path_.c_str());
  ASSERT_NE(h, 0u);
  // Opening the same file twice gives two handles, and closing one leaves the other usable.
  EXPECT_NE(h, ini_);
  EXPECT_EQ(PrfCloseProfile(h), QEL_HOST_OK);
  // A closed handle is refused from here on. The calls below repeat that for a string query, a
  // write and a size query.
  EXPECT_EQ(PrfCloseProfile(h), QEL_HOST_ERROR_INVALID_HANDLE);
  char buf[8] = "x";
  // As with a damaged file, a bad handle gives an empty string and not the default.
  EXPECT_EQ(PrfQueryProfileString(h, "A", "k", "dflt", buf, sizeof buf), 0u);
  EXPECT_EQ(PrfLastStatus(), QEL_HOST_ERROR_INVALID_HANDLE);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(PrfWriteProfileString(h, "A", "k", "v"), QEL_HOST_ERROR_INVALID_HANDLE);
  uint32_t size = 0;
  EXPECT_EQ(PrfQueryProfileSize(h, "A", "k", &size), QEL_HOST_ERROR_INVALID_HANDLE);

  // A relative path is kept as an absolute one: later changes of directory do not matter.
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  QelHIni rel = PrfOpenProfile(hab_, "QELDDDDD.INI");
  // The old directory is restored before rel is checked, so a failed opening does not leave the
  // following tests in the temporary directory.
  ASSERT_EQ(chdir(old), 0);
  ASSERT_NE(rel, 0u);
  EXPECT_EQ(PrfWriteProfileString(rel, "1", "BLOCKNUM", "3"), QEL_HOST_OK);
  EXPECT_TRUE(hosttest::Exists(dir_ / "QELDDDDD.INI"));
  EXPECT_EQ(PrfCloseProfile(rel), QEL_HOST_OK);
}

// A write never goes through a symbolic link: not the profile's, not its lock's, not its new
// file's. The file a planted link names keeps its content, and the write is refused.
TEST_F(PrfTest, WritesRefuseSymbolicLinks) {
  struct Case {
    const char* what;
    std::string link;  // the name planted as a link
    QelHostStatus status;
  };
  // A link in place of the profile or its lock stops the write. One in place of the new file is
  // just removed, so that write succeeds and must still leave the linked file alone.
  const Case cases[] = {
      {"profile", "p.ini", QEL_HOST_ERROR_ACCESS_DENIED},
      {"lock", "p.ini.lock", QEL_HOST_ERROR_ACCESS_DENIED},
      {"new file", "p.ini.new", QEL_HOST_OK},  // removed and made afresh
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case keeps the planted link and the files of one case out of the
    // next.
    TempDir dir;
    const std::string victim = dir / "victim.txt";
    WriteFile(victim, "keep me\n");
    ASSERT_EQ(symlink(victim.c_str(), (dir / c.link).c_str()), 0);
    QelHIni h = PrfOpenProfile(hab_, (dir / "p.ini").c_str());
    // Opening succeeds although the path is a link. The refusal comes with the write.
    ASSERT_NE(h, 0u);
    EXPECT_EQ(PrfWriteProfileString(h, "A", "k", "v"), c.status);
    EXPECT_EQ(ReadFile(victim), "keep me\n");
    if (c.status == QEL_HOST_OK) {
      char buf[8];
      // "v" and its terminator. This shows that the write reached the profile itself.
      EXPECT_EQ(PrfQueryProfileString(h, "A", "k", "", buf, sizeof buf), 2u);
    }
    EXPECT_EQ(PrfCloseProfile(h), QEL_HOST_OK);
  }
  // A dangling link is refused too, and nothing is created where it points.
  TempDir dir;
  // The target does not exist, so a write that followed the link would create it.
  ASSERT_EQ(symlink((dir / "made.txt").c_str(), (dir / "p.ini").c_str()), 0);
  QelHIni h = PrfOpenProfile(hab_, (dir / "p.ini").c_str());
  ASSERT_NE(h, 0u);
  EXPECT_EQ(PrfWriteProfileString(h, "A", "k", "v"), QEL_HOST_ERROR_ACCESS_DENIED);
  EXPECT_FALSE(hosttest::Exists(dir / "made.txt"));
  EXPECT_EQ(PrfCloseProfile(h), QEL_HOST_OK);
}

// Reading still follows a link: a profile kept elsewhere and linked in can be read.
TEST_F(PrfTest, ReadsFollowSymbolicLinks) {
  // The value is written through the real path, because a write through the link would be refused.
  ASSERT_EQ(PrfWriteProfileString(ini_, "A", "k", "v"), QEL_HOST_OK);
  ASSERT_EQ(symlink(path_.c_str(), (dir_ / "link.ini").c_str()), 0);
  QelHIni h = PrfOpenProfile(hab_, (dir_ / "link.ini").c_str());
  ASSERT_NE(h, 0u);
  char buf[8];
  EXPECT_EQ(PrfQueryProfileString(h, "A", "k", "", buf, sizeof buf), 2u);
  EXPECT_STREQ(buf, "v");
  EXPECT_EQ(PrfCloseProfile(h), QEL_HOST_OK);
}

// Profiles and their lock files are private to their owner whatever the umask: another user
// must not be able to add a line that makes every later start fail.
TEST_F(PrfTest, ProfilesAreMadePrivateUnderAnyUmask) {
  // With a umask of 0 nothing is masked out, so 0600 must come from the mode the service asks for.
  // 022 is a common default.
  for (mode_t mask : {mode_t{0}, mode_t{022}}) {
    SCOPED_TRACE(mask);
    TempDir dir;
    mode_t old = umask(mask);
    QelHIni h = PrfOpenProfile(hab_, (dir / "QELDSCB.INI").c_str());
    ASSERT_NE(h, 0u);
    EXPECT_EQ(PrfWriteProfileString(h, "DOVRA", "1025", "x"), QEL_HOST_OK);
    // The umask belongs to the whole process, so it is put back as soon as the files exist. Their
    // modes no longer depend on it.
    umask(old);
    for (const char* name : {"QELDSCB.INI", "QELDSCB.INI.lock"}) {
      struct stat st;
      ASSERT_EQ(stat((dir / name).c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    EXPECT_EQ(PrfCloseProfile(h), QEL_HOST_OK);
  }
}

// Whatever a profile path names, the call answers at once: a FIFO (which would block an open
// for reading until a writer came) and a device are refused, reading and writing alike.
TEST(PrfUserProfile, NonRegularFilesAreRefusedWithoutBlocking) {
  TempDir dir;
  // Mode 0600 lets the test's own user open the FIFO, so the refusal must come from the kind of
  // file.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  alarm(60);  // a blocked open would otherwise hang the suite instead of failing it
  for (const std::string& path : {dir / "fifo", std::string("/dev/null"), dir.path()}) {
    SCOPED_TRACE(path);
    ScopedEnv p("QEL_USER_PROFILE", path);
    // The caller gets its default, and only PrfLastStatus shows that the profile could not be
    // read.
    EXPECT_EQ(PrfQueryProfileInt(QEL_HINI_USERPROFILE, "QELDNOTES", "MaxAttached", 199), 199);
    EXPECT_EQ(PrfLastStatus(), QEL_HOST_ERROR_ACCESS_DENIED);
    // Any failure will do here: the test does not fix which status a write gives.
    EXPECT_NE(PrfWriteProfileString(QEL_HINI_USERPROFILE, "QELDOC", "k", "v"), QEL_HOST_OK);
  }
  // Cancels the alarm, which would otherwise end the process during a later test.
  alarm(0);
}

// A profile read once is not read again while the file is unchanged, but every change is
// seen: one written by this service, a same-size edit in place, a file replaced by another.
TEST_F(PrfTest, ChangesOfTheFileAreSeenAtOnce) {
  ASSERT_EQ(PrfWriteProfileString(ini_, "A", "k", "1"), QEL_HOST_OK);
  EXPECT_EQ(PrfQueryProfileInt(ini_, "A", "k", 0), 1);
  ASSERT_EQ(PrfWriteProfileString(ini_, "A", "k", "2"), QEL_HOST_OK);
  EXPECT_EQ(PrfQueryProfileInt(ini_, "A", "k", 0), 2);
  // Same size, same inode, written in place.
  std::string text = ReadFile(path_);
  // Looks for the quoted "2" and steps over the quote, so exactly one digit changes and the length
  // stays the same.
  text[text.find("\"2\"") + 1] = '3';
  {
    // WriteFile would truncate first. Opening without truncation and overwriting keeps inode and
    // size, so neither of them can reveal this change.
    int fd = open(path_.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    close(fd);
  }
  EXPECT_EQ(PrfQueryProfileInt(ini_, "A", "k", 0), 3);
  WriteFile(dir_ / "other.ini", "#QELPROFILE 1\n[\"A\"]\n\"k\"=\"4\"\n#END\n");
  // The rename puts a different inode under the same path, and the open handle must follow the
  // path.
  ASSERT_EQ(rename((dir_ / "other.ini").c_str(), path_.c_str()), 0);
  EXPECT_EQ(PrfQueryProfileInt(ini_, "A", "k", 0), 4);
  WriteFile(path_, "damaged");
  // Both this query and the one after the unlink give the default 0. The status tells them apart:
  // damage is an error, a missing file is not.
  EXPECT_EQ(PrfQueryProfileInt(ini_, "A", "k", 0), 0);
  EXPECT_EQ(PrfLastStatus(), QEL_HOST_ERROR_PROFILE_DAMAGED);
  ASSERT_EQ(unlink(path_.c_str()), 0);
  EXPECT_EQ(PrfQueryProfileInt(ini_, "A", "k", 0), 0);
  EXPECT_EQ(PrfLastStatus(), QEL_HOST_OK);
}

TEST(PrfUserProfile, LocationFromEnvironment) {
  TempDir dir;
  struct Case {
    const char* what;
    std::optional<std::string> profile, xdg, home;
    std::string file;
  };
  // The order is QEL_USER_PROFILE, then XDG_CONFIG_HOME, then HOME, where an empty first variable
  // and a relative second one count as not set. The folders below dir do not exist beforehand, so
  // the first write has to create them.
  const Case cases[] = {
      {"QEL_USER_PROFILE", dir / "explicit.ini", dir / "xdg", dir / "home", dir / "explicit.ini"},
      {"XDG_CONFIG_HOME", std::nullopt, dir / "xdg", dir / "home", dir / "xdg/qel/user.ini"},
      {"empty QEL_USER_PROFILE", S(), dir / "xdg2", dir / "home", dir / "xdg2/qel/user.ini"},
      {"HOME", std::nullopt, std::nullopt, dir / "home", dir / "home/.config/qel/user.ini"},
      {"relative XDG ignored", std::nullopt, S("rel"), dir / "h2", dir / "h2/.config/qel/user.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // nullopt unsets the variable, so the values of the machine running the test cannot leak in.
    // The old ones return at the end of each round.
    ScopedEnv p("QEL_USER_PROFILE", c.profile);
    ScopedEnv x("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv h("HOME", c.home);
    ASSERT_EQ(PrfWriteProfileString(QEL_HINI_USERPROFILE, "QELDOC", "NumOfExHandle", "2"),
              QEL_HOST_OK);
    EXPECT_EQ(PrfQueryProfileInt(QEL_HINI_USERPROFILE, "QELDOC", "NumOfExHandle", 0), 2);
    char buf[16];
    EXPECT_EQ(PrfQueryProfileString(QEL_HINI_USERPROFILE, "QELDOC", "NumOfExHandle", "", buf,
                                    sizeof buf),
              2u);
    // Reading the value back would succeed wherever the profile lay. This check ties it to the
    // expected path.
    ASSERT_TRUE(hosttest::Exists(c.file));
    struct stat st;
    ASSERT_EQ(stat(c.file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(unlink(c.file.c_str()), 0);
  }
  // With none of the three variables there is no place to look. That is an error, unlike a known
  // path without a file.
  ScopedEnv p("QEL_USER_PROFILE", std::nullopt);
  ScopedEnv x("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv h("HOME", std::nullopt);
  char buf[16];
  EXPECT_EQ(PrfQueryProfileString(QEL_HINI_USERPROFILE, "QELDOC", "x", "", buf, sizeof buf), 0u);
  EXPECT_EQ(PrfLastStatus(), QEL_HOST_ERROR_PATH_NOT_FOUND);
}

TEST_F(PrfTest, ConditionalWritesChangeOnlyTheExpectedValue) {
  PutData("DOVRA", "1025", std::string("\x01\x00\x02", 3));
  ASSERT_EQ(PrfWriteProfileString(ini_, "DOVRA", "text", "abc"), QEL_HOST_OK);
  struct Case {
    const char* name;
    const char* key;
    // An empty string and nullopt differ here: the first would expect an empty value, the second
    // expects no value at all.
    std::optional<std::string> expected;  // nullopt: no value expected
    std::optional<std::string> data;      // nullopt: delete
    QelHostStatus status;
    std::string after;  // Data() of the key afterwards
  };
  const std::string old("\x01\x00\x02", 3);
  // The cases build on each other: 1026 is created by the first and replaced by the sixth, and
  // 1025 must survive the refused cases until the last one deletes it. The expected two bytes are
  // the start of the stored three, so the lengths have to agree too.
  const Case cases[] = {
      {"create a new key", "1026", std::nullopt, "new", QEL_HOST_OK, "new"},
      {"create over an existing key", "1025", std::nullopt, "stolen",
       QEL_HOST_ERROR_PROFILE_CHANGED, old},
      {"replace another value", "1025", std::string("\x01\x00", 2), "x",
       QEL_HOST_ERROR_PROFILE_CHANGED, old},
      {"expect a value that is gone", "1027", std::string("y"), std::nullopt,
       QEL_HOST_ERROR_PROFILE_CHANGED, "ERR 1101"},
      // A string holds the same bytes, but it is no binary value of that content.
      {"string is not the expected data", "text", std::string("abc"), std::nullopt,
       QEL_HOST_ERROR_PROFILE_CHANGED, std::string("abc\0", 4)},
      {"replace the expected value", "1026", std::string("new"), "newer", QEL_HOST_OK,
       "newer"},
      {"delete the expected value", "1025", old, std::nullopt, QEL_HOST_OK, "ERR 1101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Null pointers stand for nullopt: no value expected, or delete. The pointers lead into the
    // table, which outlives the call.
    const char* expected = c.expected ? c.expected->data() : nullptr;
    const uint32_t expectedSize = c.expected ? static_cast<uint32_t>(c.expected->size()) : 0;
    const char* data = c.data ? c.data->data() : nullptr;
    const uint32_t size = c.data ? static_cast<uint32_t>(c.data->size()) : 0;
    EXPECT_EQ(PrfReplaceProfileData(ini_, "DOVRA", c.key, expected, expectedSize, data, size),
              c.status);
    // The stored value is read after refused cases as well, since a refusal must change nothing.
    EXPECT_EQ(Data("DOVRA", c.key), c.after);
  }
  // A conditional write works on a single key, so a null key is refused here instead of meaning
  // the whole application.
  EXPECT_EQ(PrfReplaceProfileData(ini_, "DOVRA", nullptr, nullptr, 0, "x", 1),
            QEL_HOST_ERROR_INVALID_PARAMETER);
}

TEST(PrfUserProfile, MissingFileReadsAsEmptyWithDefaults) {
  TempDir dir;
  ScopedEnv p("QEL_USER_PROFILE", dir / "none.ini");
  char buf[32];
  // The empty default is still placed, so the count is 1 for its terminator. A failed query would
  // return 0.
  EXPECT_EQ(PrfQueryProfileString(QEL_HINI_USERPROFILE, "QELDNOTES", "FolderIDTable", "", buf,
                                  sizeof buf),
            1u);
  EXPECT_EQ(PrfLastStatus(), QEL_HOST_OK);
  EXPECT_EQ(PrfQueryProfileInt(QEL_HINI_USERPROFILE, "QELDNOTES", "MaxAttached", 199), 199);
  EXPECT_FALSE(hosttest::Exists(dir / "none.ini")) << "reading creates nothing";
}

}  // namespace
