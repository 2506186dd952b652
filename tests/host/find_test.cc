// find_test.cc - directory search: '*' and '?' patterns, the attribute filter (hidden,
// read-only, directories, special files), and the search/delete loop of the start-up purge.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host_test_util.h"
#include "qelhost_dos.h"

namespace {

using hosttest::TempDir;
using hosttest::WriteFile;

// All names a search lists, in order; "ERR <status>" when the first call fails.
std::vector<std::string> Find(const std::string& searchPath, uint32_t attributes) {
  std::vector<std::string> names;
  QelHDir dir = 0;
  QelFindInfo info;
  // This call already delivers the first match in info, so the loop stores a name before it asks
  // for the next.
  QelHostStatus st = DosFindFirst(searchPath.c_str(), &dir, attributes, &info);
  if (st != QEL_HOST_OK) return {"ERR " + std::to_string(st)};
  do names.push_back(info.name);
  while (DosFindNext(dir, &info) == QEL_HOST_OK);
  EXPECT_EQ(DosFindNext(dir, &info), QEL_HOST_ERROR_NO_MORE_FILES);
  EXPECT_EQ(DosFindClose(dir), QEL_HOST_OK);
  return names;
}

// Gives each test its own directory, because one test deletes entries. The entries miss the
// purge's search in different ways: by name, letter case, leading dot, mode or file type.
class FindTest : public testing::Test {
 protected:
  void SetUp() override {
    // The names are created out of order, while the expected lists are sorted by byte value.
    // EntryInformation relies on the five bytes of content.
    for (const char* n : {"QEL0001.TMP", "OTHER.TMP", "QEL1.DAT", "QEL0005.TMP", "QELA.TMP",
                          "QELAB.TMP", "qel0006.tmp", ".QEL0002.TMP", "QEL0003.TMP", "README"})
      WriteFile(dir_ / n, "12345");
    // The mode changes only after the content is written, since an ordinary user could not open a
    // 0444 file for writing.
    chmod((dir_ / "QEL0003.TMP").c_str(), 0444);
    mkdir((dir_ / "QEL0004.TMP").c_str(), 0755);
    mkfifo((dir_ / "QEL0007.TMP").c_str(), 0644);
  }
  TempDir dir_;
};

// Each single flag adds one kind of entry to the ordinary files: QEL_FILE_READONLY turns the four
// purge names into five by adding QEL0003.TMP.
TEST_F(FindTest, PatternsAndAttributesTable) {
  using V = std::vector<std::string>;
  const uint32_t all = QEL_FILE_READONLY | QEL_FILE_HIDDEN | QEL_FILE_SYSTEM | QEL_FILE_DIRECTORY;
  struct Case {
    const char* pattern;
    uint32_t attributes;
    V expected;
  };
  const Case cases[] = {
      // The start-up purge: ordinary files only.
      {"QEL*.TMP", QEL_FILE_NORMAL, V{"QEL0001.TMP", "QEL0005.TMP", "QELA.TMP", "QELAB.TMP"}},
      {"QEL*.TMP", QEL_FILE_READONLY,
       V{"QEL0001.TMP", "QEL0003.TMP", "QEL0005.TMP", "QELA.TMP", "QELAB.TMP"}},
      {"QEL*.TMP", QEL_FILE_DIRECTORY,
       V{"QEL0001.TMP", "QEL0004.TMP", "QEL0005.TMP", "QELA.TMP", "QELAB.TMP"}},
      {"QEL*.TMP", QEL_FILE_SYSTEM,
       V{"QEL0001.TMP", "QEL0005.TMP", "QEL0007.TMP", "QELA.TMP", "QELAB.TMP"}},
      {"*.TMP", QEL_FILE_HIDDEN,
       V{".QEL0002.TMP", "OTHER.TMP", "QEL0001.TMP", "QEL0005.TMP", "QELA.TMP", "QELAB.TMP"}},
      {"QEL????.TMP", QEL_FILE_NORMAL, V{"QEL0001.TMP", "QEL0005.TMP"}},
      {"QEL?.TMP", QEL_FILE_NORMAL, V{"QELA.TMP"}},
      {"QEL?.*", QEL_FILE_NORMAL, V{"QEL1.DAT", "QELA.TMP"}},
      {"*", QEL_FILE_NORMAL,
       V{"OTHER.TMP", "QEL0001.TMP", "QEL0005.TMP", "QEL1.DAT", "QELA.TMP", "QELAB.TMP",
         "README", "qel0006.tmp"}},
      {"*.*", QEL_FILE_NORMAL,
       V{"OTHER.TMP", "QEL0001.TMP", "QEL0005.TMP", "QEL1.DAT", "QELA.TMP", "QELAB.TMP",
         "README", "qel0006.tmp"}},
      {"qel*.tmp", QEL_FILE_NORMAL, V{"qel0006.tmp"}},  // names keep their case
      {"QEL0003.TMP", all, V{"QEL0003.TMP"}},
      {"*.NONE", all, V{"ERR 18"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pattern << " attributes " << c.attributes);
    EXPECT_EQ(Find(dir_ / c.pattern, c.attributes), c.expected);
  }
}

TEST_F(FindTest, EntryInformation) {
  QelHDir dir = 0;
  QelFindInfo info;
  ASSERT_EQ(DosFindFirst((dir_ / "QEL0003.TMP").c_str(), &dir, QEL_FILE_READONLY, &info),
            QEL_HOST_OK);
  EXPECT_STREQ(info.name, "QEL0003.TMP");
  EXPECT_EQ(info.size, 5u);
  // The whole attribute word is compared, so no further flag may be set; the directory below is
  // masked and may carry others.
  EXPECT_EQ(info.attributes, QEL_FILE_READONLY);
  EXPECT_GT(info.mtime, 0);
  EXPECT_EQ(DosFindClose(dir), QEL_HOST_OK);
  ASSERT_EQ(DosFindFirst((dir_ / "QEL0004.TMP").c_str(), &dir, QEL_FILE_DIRECTORY, &info),
            QEL_HOST_OK);
  EXPECT_EQ(info.attributes & QEL_FILE_DIRECTORY, QEL_FILE_DIRECTORY);
  EXPECT_EQ(DosFindClose(dir), QEL_HOST_OK);
}

TEST_F(FindTest, DeletingWhileSearchingLikeThePurge) {
  QelHDir dir = 0;
  QelFindInfo info;
  int deleted = 0;
  QelHostStatus st = DosFindFirst((dir_ / "QEL*.TMP").c_str(), &dir, QEL_FILE_NORMAL, &info);
  while (st == QEL_HOST_OK) {
    // The entry is removed while the search is still open, which must not make it skip names:
    // QEL0001.TMP, QEL0005.TMP, QELA.TMP and QELAB.TMP make four.
    EXPECT_EQ(DosDelete((dir_ / info.name).c_str()), QEL_HOST_OK) << info.name;
    ++deleted;
    st = DosFindNext(dir, &info);
  }
  EXPECT_EQ(st, QEL_HOST_ERROR_NO_MORE_FILES);
  EXPECT_EQ(DosFindClose(dir), QEL_HOST_OK);
  EXPECT_EQ(deleted, 4);
  EXPECT_FALSE(hosttest::Exists(dir_ / "QEL0001.TMP"));
  for (const char* kept : {"OTHER.TMP", "QEL1.DAT", ".QEL0002.TMP", "QEL0003.TMP", "QEL0004.TMP"})
    EXPECT_TRUE(hosttest::Exists(dir_ / kept)) << kept;
}

TEST_F(FindTest, FailuresAndHandles) {
  // The odd start value makes a write to the handle visible when a search fails.
  QelHDir dir = 77;
  QelFindInfo info;
  EXPECT_EQ(DosFindFirst((dir_ / "none/QEL*.TMP").c_str(), &dir, 0, &info),
            QEL_HOST_ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosFindFirst((dir_ / "NOPE*").c_str(), &dir, 0, &info),
            QEL_HOST_ERROR_NO_MORE_FILES);
  EXPECT_EQ(dir, 77u) << "no handle is made for a failed search";
  EXPECT_EQ(DosFindFirst((dir_.path() + "/").c_str(), &dir, 0, &info),
            QEL_HOST_ERROR_INVALID_NAME);
  EXPECT_EQ(DosFindClose(0), QEL_HOST_ERROR_INVALID_HANDLE);
  ASSERT_EQ(DosFindFirst((dir_ / "QEL0001.TMP").c_str(), &dir, 0, &info), QEL_HOST_OK);
  EXPECT_EQ(DosFindClose(dir), QEL_HOST_OK);
  // A closed handle must be refused by both calls, not treated as an ended search.
  EXPECT_EQ(DosFindClose(dir), QEL_HOST_ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosFindNext(dir, &info), QEL_HOST_ERROR_INVALID_HANDLE);
}

TEST_F(FindTest, PatternWithoutDirectorySearchesCurrentDirectory) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  // The working directory belongs to the whole process and this one is deleted with the fixture,
  // so the test changes back before comparing.
  auto names = Find("QEL?.DAT", QEL_FILE_NORMAL);
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(names, std::vector<std::string>{"QEL1.DAT"});
}

}  // namespace
