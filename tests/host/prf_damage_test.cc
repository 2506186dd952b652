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
  // The content is read before the calls below and compared after the three writes, so a refused
  // write that rewrote or truncated the file shows up.
  const std::string before = ReadFile(path);
  // The preset text shows that the failing query empties the buffer. The default "dflt" is not
  // placed either, because it stands for a missing key and not for an unreadable file.
  char buf[64] = "junk";
  EXPECT_EQ(PrfQueryProfileString(ini, "QELDOC", "NumOfExHandle", "dflt", buf, sizeof buf), 0u);
  EXPECT_EQ(PrfLastStatus(), QEL_HOST_ERROR_PROFILE_DAMAGED);
  EXPECT_STREQ(buf, "");
  // The integer query does hand back its default on damage, so PrfLastStatus is what tells this
  // case from a missing key.
  EXPECT_EQ(PrfQueryProfileInt(ini, "QELDOC", "NumOfExHandle", -1), -1);
  EXPECT_EQ(PrfLastStatus(), QEL_HOST_ERROR_PROFILE_DAMAGED);
  // The preset 99 must survive, since a failed size query leaves the caller's variable alone.
  uint32_t size = 99;
  EXPECT_EQ(PrfQueryProfileSize(ini, "DOVRA", nullptr, &size), QEL_HOST_ERROR_PROFILE_DAMAGED);
  EXPECT_EQ(size, 99u);
  size = sizeof buf;
  EXPECT_EQ(PrfQueryProfileData(ini, "DOVRA", "1025", buf, &size),
            QEL_HOST_ERROR_PROFILE_DAMAGED);
  // The three writes take different routes: adding a key, deleting one key (null data) and
  // deleting a whole application (null key).
  EXPECT_EQ(PrfWriteProfileString(ini, "QELDOC", "New", "v"), QEL_HOST_ERROR_PROFILE_DAMAGED);
  EXPECT_EQ(PrfWriteProfileData(ini, "DOVRA", "1025", nullptr, 0),
            QEL_HOST_ERROR_PROFILE_DAMAGED);
  EXPECT_EQ(PrfWriteProfileString(ini, "DOVRA", nullptr, nullptr),
            QEL_HOST_ERROR_PROFILE_DAMAGED);
  EXPECT_EQ(ReadFile(path), before) << "a write changed a damaged file";
  // A refused write must not leave its temporary file behind.
  EXPECT_FALSE(hosttest::Exists(path + ".new"));
}

// Opens a handle on a profile that does not exist yet. The tests then replace the file under the
// open handle, so each call has to judge the content that is there now.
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

// Cuts a valid file at each length and expects a read and a write to refuse it, with the cut
// content left in place.
TEST_F(PrfDamageTest, EveryCutOffOfAValidFileIsDetected) {
  std::string entry(720, '\0');
  // The pattern repeats after 251 bytes: entry[250] is 250 and entry[251] is 0 again.
  for (size_t i = 0; i < entry.size(); ++i) entry[i] = static_cast<char>(i % 251);
  ASSERT_EQ(PrfWriteProfileString(ini_, "QELDOC", "NumOfExHandle", "4"), QEL_HOST_OK);
  ASSERT_EQ(PrfWriteProfileData(ini_, "DOVRA", "1025", entry.data(), 720), QEL_HOST_OK);
  // A value that reads like the trailer must not be taken for it when the cut falls just after
  // this line.
  ASSERT_EQ(PrfWriteProfileString(ini_, "DOVRA", "1026", "#END"), QEL_HOST_OK);
  const std::string full = ReadFile(path_);
  // Binary data is stored as two hex digits per byte, so 720 bytes alone take 1440 characters.
  ASSERT_GT(full.size(), 1440u);
  // Length 0 is left out because an empty file counts as an empty profile. The last cut loses just
  // the final line break, and that is damage too.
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
    // 14 is the length of "#QELPROFILE 1" with its line break, so that cut leaves a whole header
    // and nothing else.
    SCOPED_TRACE(testing::Message() << "cut to " << len);
    WriteFile(path_, full.substr(0, len));
    ExpectDamagedAndUntouched(ini_, path_);
  }
  // With the full text back, the same handle works again: the damage belongs to the file content,
  // not to the handle.
  WriteFile(path_, full);
  uint32_t size = 0;
  EXPECT_EQ(PrfQueryProfileSize(ini_, "DOVRA", "1025", &size), QEL_HOST_OK);
  EXPECT_EQ(size, 720u);
}

// Files of the written form (they begin with the header) and files written by hand: each is
// refused as a whole, and PrfCheckProfile names the line and what is wrong there.
TEST_F(PrfDamageTest, MalformedFilesTable) {
  const std::string head = "#QELPROFILE 1\n";
  const std::string tail = "#END\n";
  struct Case {
    const char* what;
    std::string text;
    const char* problem;  // the start of what PrfCheckProfile says
  };
  const Case cases[] = {
      {"other version", "#QELPROFILE 2\n" + tail, "line 1: not a profile of version 1"},
      {"cut inside the header", "#QELPRO", "line 1: the file is cut short inside its first line"},
      {"no trailer", head + "[\"A\"]\n\"k\"=\"v\"\n", "line 3: the file ends without its last line #END"},
      {"cut inside the last line", head + "[\"A\"]\n\"k\"=\"v", "line 3: the file ends without"},
      {"text after the trailer", head + tail + "junk\n", "line 3: the file ends without"},
      {"crlf line ends of the written form", "#QELPROFILE 1\r\n#END\r\n", "line 1: not a profile of version 1"},
      {"key before any application", head + "\"k\"=\"v\"\n" + tail, "line 2: a key before the first [application]"},
      {"unterminated string", head + "[\"A\"]\n\"k\"=\"v\n" + tail, "line 3: the value: a quoted text is not closed"},
      {"bad escape", head + "[\"A\"]\n\"k\"=\"\\q\"\n" + tail, "line 3: the value: a quoted text"},
      {"short hex escape", head + "[\"A\"]\n\"k\"=\"\\x4\"\n" + tail, "line 3: the value: a quoted text"},
      {"odd hex digits", head + "[\"A\"]\n\"k\"=hex:abc\n" + tail, "line 3: hex: takes two hex digits per byte"},
      {"not hex", head + "[\"A\"]\n\"k\"=hex:zz\n" + tail, "line 3: hex: takes two hex digits"},
      {"raw control byte", head + "[\"A\"]\n\"k\"=\"a\x01\"\n" + tail, "line 3: the value: a quoted text"},
      {"duplicate key", head + "[\"A\"]\n\"k\"=\"1\"\n\"k\"=\"2\"\n" + tail, "line 4: key k appears a second time"},
      {"duplicate application", head + "[\"A\"]\n\"k\"=\"1\"\n[\"A\"]\n\"j\"=\"2\"\n" + tail,
       "line 4: application [A] appears a second time"},
      {"empty application name", head + "[\"\"]\n\"k\"=\"1\"\n" + tail, "line 2: an application name is empty"},
      {"empty key name", head + "[\"A\"]\n\"\"=\"1\"\n" + tail, "line 3: a key is empty"},
      {"zero byte in a key name", head + "[\"A\"]\n\"a\\x00b\"=\"1\"\n" + tail, "line 3: a key is empty or holds a 0 byte"},
      {"zero byte in an application name", head + "[\"\\x00\"]\n\"k\"=\"1\"\n" + tail,
       "line 2: an application name is empty or holds a 0 byte"},
      {"junk after value", head + "[\"A\"]\n\"k\"=\"1\" x\n" + tail, "line 3: the value: text after the closing quote"},
      {"missing equals", head + "[\"A\"]\n\"k\" \"1\"\n" + tail, "line 3: not key=value (no '=')"},
      {"binary zero bytes", std::string("#QELPROFILE 1\n\0\0\0\n#END\n", 23), "line 2: a key before the first"},
      // Written by hand.
      {"hand: key before any section", "; settings\nName=x\n[A]\n", "line 2: a key before the first [application]"},
      {"hand: line without =", "[QELDOC]\nExportHandleDir /srv\n", "line 2: not key=value (no '=')"},
      {"hand: section not closed", "[QELDOC\nk=v\n", "line 1: an application's [name] is not closed by ]"},
      {"hand: empty section name", "[ ]\nk=v\n", "line 1: an application name is empty"},
      {"hand: empty key", "[A]\n = v\n", "line 2: a key is empty"},
      {"hand: key twice", "[A]\r\nk=1\r\nk = 2\r\n", "line 3: key k appears a second time in its application"},
      {"hand: section twice", "[A]\nk=1\n\n[A]\nj=2\n", "line 4: application [A] appears a second time"},
      {"hand: open quote", "[A]\nk=\"value\n", "line 2: the value: a quoted text is not closed"},
      {"hand: control byte", "[A]\nk=a\x02" "b\n", "line 2: the value: a control byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path_, c.text);
    ExpectDamagedAndUntouched(ini_, path_);
    char problem[256] = "x";
    EXPECT_EQ(PrfCheckProfile(ini_, problem, sizeof problem), QEL_HOST_ERROR_PROFILE_DAMAGED);
    // rfind with position 0 can match at the very start alone, so this is a "starts with" test.
    EXPECT_EQ(std::string(problem).rfind(c.problem, 0), 0u) << problem;
  }
  // The problem is cut to the buffer and always terminated.
  char small[8] = "xxxxxxx";
  EXPECT_EQ(PrfCheckProfile(ini_, small, sizeof small), QEL_HOST_ERROR_PROFILE_DAMAGED);
  EXPECT_STREQ(small, "line 2:");
  EXPECT_EQ(PrfCheckProfile(ini_, nullptr, 4), QEL_HOST_ERROR_INVALID_PARAMETER);
  // Header and trailer alone make a whole, empty profile. Success empties the problem buffer.
  WriteFile(path_, "#QELPROFILE 1\n#END\n");
  EXPECT_EQ(PrfCheckProfile(ini_, small, sizeof small), QEL_HOST_OK);
  EXPECT_STREQ(small, "");
}

// Zero bytes is a valid empty profile, unlike a file cut to one byte or more. The first write
// gives it header and trailer.
TEST_F(PrfDamageTest, EmptyFileIsAnEmptyProfile) {
  WriteFile(path_, "");
  uint32_t size = 7;
  EXPECT_EQ(PrfQueryProfileSize(ini_, "DOVRA", nullptr, &size), QEL_HOST_OK);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(PrfWriteProfileString(ini_, "A", "k", "v"), QEL_HOST_OK);
  EXPECT_EQ(ReadFile(path_), "#QELPROFILE 1\n[\"A\"]\n\"k\"=\"v\"\n#END\n");
}

}  // namespace
