// prf_damage_test.cc - damaged and cut-off profile files: every call reports the failure,
// nothing crashes, and a write leaves the file exactly as it was.
#include <gtest/gtest.h>

#include <string>

#include "host_test_util.h"
#include "qelhost_prf.h"

namespace {

using hosttest::ReadFile;
using hosttest::TempDir;
using hosttest::WriteFile;

// Every call on the damaged file fails with PROFILE_DAMAGED, and the file stays as it is.
void ExpectDamagedAndUntouched(QelHIni ini, const std::string& path) {
  const std::string before = ReadFile(path);
  // The buffer starts with text so that clearing it can be seen. Damage is not a missing key: the
  // default "dflt" is not used and the result is 0.
  char buf[64] = "junk";
  EXPECT_EQ(PrfQueryProfileString(ini, "QELDOC", "NumOfExHandle", "dflt", buf, sizeof buf), 0u);
  EXPECT_EQ(PrfLastStatus(), QEL_HOST_ERROR_PROFILE_DAMAGED);
  EXPECT_STREQ(buf, "");
  // The integer query does return its default, so only PrfLastStatus tells a damaged file from a
  // missing key.
  EXPECT_EQ(PrfQueryProfileInt(ini, "QELDOC", "NumOfExHandle", -1), -1);
  EXPECT_EQ(PrfLastStatus(), QEL_HOST_ERROR_PROFILE_DAMAGED);
  uint32_t size = 99;
  EXPECT_EQ(PrfQueryProfileSize(ini, "DOVRA", nullptr, &size), QEL_HOST_ERROR_PROFILE_DAMAGED);
  EXPECT_EQ(size, 99u);
  size = sizeof buf;
  EXPECT_EQ(PrfQueryProfileData(ini, "DOVRA", "1025", buf, &size),
            QEL_HOST_ERROR_PROFILE_DAMAGED);
  EXPECT_EQ(PrfWriteProfileString(ini, "QELDOC", "New", "v"), QEL_HOST_ERROR_PROFILE_DAMAGED);
  // A null value asks for a deletion, which must be refused like a write because it would also
  // change the file.
  EXPECT_EQ(PrfWriteProfileData(ini, "DOVRA", "1025", nullptr, 0),
            QEL_HOST_ERROR_PROFILE_DAMAGED);
  EXPECT_EQ(PrfWriteProfileString(ini, "DOVRA", nullptr, nullptr),
            QEL_HOST_ERROR_PROFILE_DAMAGED);
  EXPECT_EQ(ReadFile(path), before) << "a write changed a damaged file";
  EXPECT_FALSE(hosttest::Exists(path + ".new"));
}

// Keeps one handle open on a path whose file the tests replace directly, so the calls must go by
// the file's present content and not by what it held before.
class PrfDamageTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "QELDSCB.INI";
    ini_ = PrfOpenProfile(1, path_.c_str());
    ASSERT_NE(ini_, 0u);
  }
  void TearDown() override { PrfCloseProfile(ini_); }
  TempDir dir_;
  std::string path_;
  QelHIni ini_ = 0;
};

TEST_F(PrfDamageTest, EveryCutOffOfAValidFileIsDetected) {
  std::string entry(720, '\0');
  for (size_t i = 0; i < entry.size(); ++i) entry[i] = static_cast<char>(i % 251);
  ASSERT_EQ(PrfWriteProfileString(ini_, "QELDOC", "NumOfExHandle", "4"), QEL_HOST_OK);
  ASSERT_EQ(PrfWriteProfileData(ini_, "DOVRA", "1025", entry.data(), 720), QEL_HOST_OK);
  // This value reads like the trailer, but a cut just after it must still not pass as a complete
  // file.
  ASSERT_EQ(PrfWriteProfileString(ini_, "DOVRA", "1026", "#END"), QEL_HOST_OK);
  const std::string full = ReadFile(path_);
  // The 720 bytes are stored as two hex digits each, which alone makes 1440 characters.
  ASSERT_GT(full.size(), 1440u);
  // Length 0 is left out because an empty file counts as an empty profile. The longest cut drops
  // only the newline after #END, and even that must be detected.
  for (size_t len = 1; len < full.size(); ++len) {
    SCOPED_TRACE(testing::Message() << "cut to " << len << " of " << full.size());
    WriteFile(path_, full.substr(0, len));
    uint32_t size = 0;
    ASSERT_EQ(PrfQueryProfileSize(ini_, "DOVRA", nullptr, &size),
              QEL_HOST_ERROR_PROFILE_DAMAGED);
    ASSERT_EQ(PrfWriteProfileString(ini_, "DOVRA", "1027", "x"), QEL_HOST_ERROR_PROFILE_DAMAGED);
    ASSERT_EQ(ReadFile(path_), full.substr(0, len));
  }
  // The same cut-offs once more with every call, at a few places.
  for (size_t len : {size_t{1}, size_t{14}, full.size() / 2, full.size() - 1}) {
    SCOPED_TRACE(testing::Message() << "cut to " << len);
    // Fourteen bytes are exactly the header line with its newline, and half the length lies inside
    // the hex digits.
    WriteFile(path_, full.substr(0, len));
    ExpectDamagedAndUntouched(ini_, path_);
  }
  // With the full text back, the same handle reads again, so the earlier damage left no mark on
  // it.
  WriteFile(path_, full);
  uint32_t size = 0;
  EXPECT_EQ(PrfQueryProfileSize(ini_, "DOVRA", "1025", &size), QEL_HOST_OK);
  EXPECT_EQ(size, 720u);
}

TEST_F(PrfDamageTest, MalformedFilesTable) {
  const std::string head = "#QELPROFILE 1\n";
  const std::string tail = "#END\n";
  struct Case {
    const char* what;
    std::string text;
  };
  // Each text breaks one rule of the format. A zero byte in a name would split the zero-terminated
  // name lists. The last text needs its explicit length, 14 + 4 + 5 = 23, or the string would end
  // at its first zero byte.
  const Case cases[] = {
      {"no header", "[\"A\"]\n\"k\"=\"v\"\n" + tail},
      {"other version", "#QELPROFILE 2\n" + tail},
      {"no trailer", head + "[\"A\"]\n\"k\"=\"v\"\n"},
      {"text after the trailer", head + tail + "junk\n"},
      {"crlf line ends", "#QELPROFILE 1\r\n#END\r\n"},
      {"key before any application", head + "\"k\"=\"v\"\n" + tail},
      {"unquoted key", head + "[\"A\"]\nk=\"v\"\n" + tail},
      {"unterminated string", head + "[\"A\"]\n\"k\"=\"v\n" + tail},
      {"bad escape", head + "[\"A\"]\n\"k\"=\"\\q\"\n" + tail},
      {"short hex escape", head + "[\"A\"]\n\"k\"=\"\\x4\"\n" + tail},
      {"odd hex digits", head + "[\"A\"]\n\"k\"=hex:abc\n" + tail},
      {"not hex", head + "[\"A\"]\n\"k\"=hex:zz\n" + tail},
      {"raw control byte", head + "[\"A\"]\n\"k\"=\"a\x01\"\n" + tail},
      {"duplicate key", head + "[\"A\"]\n\"k\"=\"1\"\n\"k\"=\"2\"\n" + tail},
      {"duplicate application", head + "[\"A\"]\n\"k\"=\"1\"\n[\"A\"]\n\"j\"=\"2\"\n" + tail},
      {"empty application name", head + "[\"\"]\n\"k\"=\"1\"\n" + tail},
      {"empty key name", head + "[\"A\"]\n\"\"=\"1\"\n" + tail},
      {"zero byte in a key name", head + "[\"A\"]\n\"a\\x00b\"=\"1\"\n" + tail},
      {"zero byte in an application name", head + "[\"\\x00\"]\n\"k\"=\"1\"\n" + tail},
      {"junk after value", head + "[\"A\"]\n\"k\"=\"1\" x\n" + tail},
      {"missing equals", head + "[\"A\"]\n\"k\" \"1\"\n" + tail},
      {"binary zero bytes", std::string("#QELPROFILE 1\n\0\0\0\n#END\n", 23)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path_, c.text);
    ExpectDamagedAndUntouched(ini_, path_);
  }
}

TEST_F(PrfDamageTest, EmptyFileIsAnEmptyProfile) {
  // An empty file is no cut-off profile: it reads as having no applications, and the first write
  // puts in the header and trailer.
  WriteFile(path_, "");
  uint32_t size = 7;
  EXPECT_EQ(PrfQueryProfileSize(ini_, "DOVRA", nullptr, &size), QEL_HOST_OK);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(PrfWriteProfileString(ini_, "A", "k", "v"), QEL_HOST_OK);
  EXPECT_EQ(ReadFile(path_), "#QELPROFILE 1\n[\"A\"]\n\"k\"=\"v\"\n#END\n");
}

}  // namespace
