// env_test.cc - environment variables, path search, memory blocks, the window anchor and
// status names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

#include "host_test_util.h"
#include "qelhost_dos.h"
#include "qelhost_win.h"

namespace {

using hosttest::ScopedEnv;
using hosttest::TempDir;
using hosttest::WriteFile;

// A lookup that fails must leave the caller's pointer alone, so a default set beforehand survives
// it.
TEST(DosScanEnv, ValueOrNotFound) {
  ScopedEnv set("QEL_HOST_TEST_VAR", std::string("a:b c"));
  ScopedEnv unset("QEL_HOST_TEST_UNSET", std::nullopt);
  const char* v = nullptr;
  ASSERT_EQ(DosScanEnv("QEL_HOST_TEST_VAR", &v), QEL_HOST_OK);
  EXPECT_STREQ(v, "a:b c");
  // A known value goes in first, so a write by the failing call below would show.
  v = "untouched";
  EXPECT_EQ(DosScanEnv("QEL_HOST_TEST_UNSET", &v), QEL_HOST_ERROR_ENVVAR_NOT_FOUND);
  EXPECT_STREQ(v, "untouched");
  EXPECT_EQ(DosScanEnv(nullptr, &v), QEL_HOST_ERROR_INVALID_PARAMETER);
}

// NOTES.INI exists just in "two" and other.txt just in "one", so the path a search returns tells
// which directory supplied it.
class SearchPathTest : public testing::Test {
 protected:
  void SetUp() override {
    mkdir((root_ / "one").c_str(), 0755);
    mkdir((root_ / "two").c_str(), 0755);
    // A neighbour whose name merely begins with the wanted one; a search matching by prefix could
    // pick it.
    mkdir((root_ / "two/NOTES.INI.d").c_str(), 0755);
    WriteFile(root_ / "two/NOTES.INI", "[Notes]\n");
    WriteFile(root_ / "one/other.txt", "x");
    // A directory named like a profile, for the case where the name exists but is no regular file.
    mkdir((root_ / "one/dir.ini").c_str(), 0755);
  }
  TempDir root_;
};

// The list is colon-separated and searched past entries that lack the file. A trailing slash on an
// entry is not doubled in the result, and empty entries, as in "::" + two + ":", are passed over.
// An empty file name is an invalid name, not a file that was not found.
TEST_F(SearchPathTest, DirectoryListTable) {
  const std::string one = root_ / "one", two = root_ / "two";
  struct Case {
    std::string list;
    const char* file;
    QelHostStatus status;
    std::string found;
  };
  const Case cases[] = {
      {one + ":" + two, "NOTES.INI", QEL_HOST_OK, two + "/NOTES.INI"},
      {two + "/:" + one, "NOTES.INI", QEL_HOST_OK, two + "/NOTES.INI"},
      {"::" + two + ":", "NOTES.INI", QEL_HOST_OK, two + "/NOTES.INI"},
      {one, "NOTES.INI", QEL_HOST_ERROR_FILE_NOT_FOUND, ""},
      {one, "dir.ini", QEL_HOST_ERROR_FILE_NOT_FOUND, ""},  // directories do not count
      {"", "NOTES.INI", QEL_HOST_ERROR_FILE_NOT_FOUND, ""},
      {one, "", QEL_HOST_ERROR_INVALID_NAME, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list + " / " + c.file);
    // Starting from "junk" proves that a failed search empties the buffer, since those rows expect
    // "".
    char buf[1024] = "junk";
    EXPECT_EQ(DosSearchPath(QEL_SEARCH_PATHLIST, c.list.c_str(), c.file, buf, sizeof buf),
              c.status);
    EXPECT_EQ(std::string(buf), c.found);
  }
}

TEST_F(SearchPathTest, EnvironmentVariableAndCurrentDirectory) {
  ScopedEnv path("QEL_TEST_PATH", (root_ / "one") + ":" + (root_ / "two"));
  char buf[1024];
  ASSERT_EQ(DosSearchPath(QEL_SEARCH_ENVIRONMENT, "QEL_TEST_PATH", "NOTES.INI", buf, sizeof buf),
            QEL_HOST_OK);
  EXPECT_EQ(std::string(buf), root_ / "two/NOTES.INI");
  ScopedEnv gone("QEL_TEST_PATH_UNSET", std::nullopt);
  EXPECT_EQ(DosSearchPath(QEL_SEARCH_ENVIRONMENT, "QEL_TEST_PATH_UNSET", "NOTES.INI", buf,
                          sizeof buf),
            QEL_HOST_ERROR_ENVVAR_NOT_FOUND);

  // The current directory is searched only when asked for ("." or the control bit).
  char old[4096];
  // The working directory belongs to the whole process, so the results are stored and checked
  // after the return to the old one. A failed check in between could otherwise leave later tests
  // running in "one".
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir((root_ / "one").c_str()), 0);
  QelHostStatus notListed =
      DosSearchPath(QEL_SEARCH_PATHLIST, (root_ / "two").c_str(), "other.txt", buf, sizeof buf);
  QelHostStatus dot = DosSearchPath(QEL_SEARCH_PATHLIST, ".", "other.txt", buf, sizeof buf);
  // Copied now because the next search reuses buf.
  std::string dotFound = buf;
  // The list names "two", which has no other.txt, so this hit can come just from the current
  // directory. It is reported as the bare name, whereas the "." entry gives "./other.txt".
  QelHostStatus flag = DosSearchPath(QEL_SEARCH_CUR_DIRECTORY, (root_ / "two").c_str(),
                                     "other.txt", buf, sizeof buf);
  std::string flagFound = buf;
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(notListed, QEL_HOST_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(dot, QEL_HOST_OK);
  EXPECT_EQ(dotFound, "./other.txt");
  EXPECT_EQ(flag, QEL_HOST_OK);
  EXPECT_EQ(flagFound, "other.txt");
}

TEST_F(SearchPathTest, ResultMustFitTheBuffer) {
  const std::string two = root_ / "two";
  const std::string expected = two + "/NOTES.INI";
  // For a path of n characters the call needs n + 1 bytes; n must fail and n + 1 must succeed.
  std::string buf(expected.size(), 'x');  // one byte short of the terminator
  EXPECT_EQ(DosSearchPath(0, two.c_str(), "NOTES.INI", buf.data(),
                          static_cast<uint32_t>(buf.size())),
            QEL_HOST_ERROR_BUFFER_OVERFLOW);
  // Overflow leaves an empty string, not a truncated path.
  EXPECT_EQ(buf[0], '\0');
  buf.assign(expected.size() + 1, 'x');
  EXPECT_EQ(DosSearchPath(0, two.c_str(), "NOTES.INI", buf.data(),
                          static_cast<uint32_t>(buf.size())),
            QEL_HOST_OK);
  // Compared as C strings because buf's size also counts the terminator, so the two std::string
  // objects would differ.
  EXPECT_STREQ(buf.c_str(), expected.c_str());
}

TEST(WinInitialize, NonzeroDistinctAnchors) {
  std::set<QelHab> seen;
  // The five anchors are all open together, so a repeated value would mean two live anchors
  // sharing one handle.
  for (int i = 0; i < 5; ++i) {
    QelHab hab = WinInitialize(0);
    EXPECT_NE(hab, 0u);
    EXPECT_TRUE(seen.insert(hab).second);
  }
  for (QelHab hab : seen) EXPECT_EQ(WinTerminate(hab), QEL_HOST_OK);
  // The loop above has already ended this anchor, so a second end must be refused.
  EXPECT_EQ(WinTerminate(*seen.begin()), QEL_HOST_ERROR_INVALID_HANDLE);
  EXPECT_EQ(WinTerminate(0), QEL_HOST_ERROR_INVALID_HANDLE);
}

TEST(DosAllocMem, ZeroFilledBlocksAndBadFrees) {
  void* block = nullptr;
  ASSERT_EQ(DosAllocMem(&block, 2048, QEL_PAG_COMMIT | QEL_PAG_READ | QEL_PAG_WRITE),
            QEL_HOST_OK);
  ASSERT_NE(block, nullptr);
  const auto* bytes = static_cast<const unsigned char*>(block);
  // ASSERT stops at the first nonzero byte instead of reporting up to 2048 failures.
  for (int i = 0; i < 2048; ++i) ASSERT_EQ(bytes[i], 0) << i;
  // Writes through to the last byte, showing that the full requested size is usable.
  std::memset(block, 0xAB, 2048);
  EXPECT_EQ(DosFreeMem(block), QEL_HOST_OK);
  EXPECT_EQ(DosFreeMem(block), QEL_HOST_ERROR_INVALID_ADDRESS);  // twice
  // A valid address that did not come from DosAllocMem must be rejected as well.
  int local = 0;
  EXPECT_EQ(DosFreeMem(&local), QEL_HOST_ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosFreeMem(nullptr), QEL_HOST_ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosAllocMem(&block, 0, 0), QEL_HOST_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosAllocMem(nullptr, 16, 0), QEL_HOST_ERROR_INVALID_PARAMETER);
}

// Every code has words of its own for people; a number that is no code says so.
TEST(QelHostStatusText, EveryCodeHasWords) {
  // The codes are listed by hand, mostly as plain numbers, which also pins their values. A new
  // code is not checked until it is added here.
  const QelHostStatus codes[] = {QEL_HOST_OK, 2, 3, 4, 5, 6, 8, 18, 29, 30, 80, 87, 110, 111, 112, 123,
                                 126, 127, 131, 193, 203, 206, 487, 1100, 1101, 1102, 1103, 1104};
  for (QelHostStatus c : codes) {
    SCOPED_TRACE(c);
    ASSERT_STRNE(QelHostStatusName(c), "QEL_HOST_UNKNOWN");
    EXPECT_STRNE(QelHostStatusText(c), "unknown host status");
  }
  EXPECT_STREQ(QelHostStatusText(QEL_HOST_ERROR_PROFILE_DAMAGED), "the profile file is damaged or not understood");
  EXPECT_STREQ(QelHostStatusText(4242), "unknown host status");
}

TEST(QelHostStatusName, NamesCodes) {
  EXPECT_STREQ(QelHostStatusName(QEL_HOST_OK), "QEL_HOST_OK");
  EXPECT_STREQ(QelHostStatusName(2), "QEL_HOST_ERROR_FILE_NOT_FOUND");
  EXPECT_STREQ(QelHostStatusName(QEL_HOST_ERROR_PROFILE_DAMAGED),
               "QEL_HOST_ERROR_PROFILE_DAMAGED");
  EXPECT_STREQ(QelHostStatusName(9999), "QEL_HOST_UNKNOWN");
}

}  // namespace
