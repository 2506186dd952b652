// qeldoc_exports_test.cc - `qeldoc exports list` and `exports cancel`: retrieves exported by a
// process of the library (this one, on the environment `qeldoc setup` made) are listed with
// their age, and cancelled one by one or by age, entries, names and files alike.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "qeldf.h"
#include "qeldoc_fixture.h"
#include "qelhost_prf.h"

namespace qeldoctest {
namespace {

class QeldocExports : public QeldocTest {
 protected:
  void SetUp() override {
    QeldocTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Run("config set QELDOC NumOfExHandle 5").code, 0);
    ASSERT_EQ(RunJson("folder create --title Exports")["folderId"], 1);
    MakeText("note.txt", "a line to export\n");
    note_ = RunJson("doc store 1 note.txt")["noteId"];
    // This process uses the environment as `qeldoc env` says.
    Json vars = RunJson("env " + Quote(home()));
    for (const char* name : {"QEL_USER_PROFILE", "LIBPATH"}) {
      ::setenv(name, vars[name].get<std::string>().c_str(), 1);
    }
    ::setenv("PATH", (home() + ":/usr/bin:/bin").c_str(), 1);
  }
  // Exports a retrieve of the note in this process; its handle.
  int32_t Export() {
    EXPECT_EQ(qelDfInitFIO(), DF_SUCCESS);
    int32_t folder = 1, handle = 0;
    EXPECT_EQ(qelDfRetrieveDoc(&folder, note_, 1, 0, &handle, 1), DF_SUCCESS);
    qelDfTermFIO();
    return handle;
  }
  std::string ExportDir() const { return home() + "/export"; }
  std::vector<int> Handles() {
    std::vector<int> handles;
    for (const Json& e : RunJson("exports list")) handles.push_back(e["handle"]);
    return handles;
  }
  size_t Files() {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(ExportDir()))
      n += e.path().extension() == ".TMP";
    return n;
  }
  int note_ = 0;
};

TEST_F(QeldocExports, ListedWithTheirAgeAndCancelledByNumberOrAge) {
  const int32_t old = Export();
  const int32_t fresh = Export();
  ASSERT_NE(old, fresh);
  ASSERT_EQ(Files(), 4u);
  {
    // The older one was made two hours ago, as its names section says.
    QelHIni names = PrfOpenProfile(1, (ExportDir() + "/QELDDDDD.INI").c_str());
    ASSERT_NE(names, 0u);
    const std::string when = std::to_string(static_cast<long long>(std::time(nullptr)) - 7300);
    ASSERT_EQ(PrfWriteProfileString(names, std::to_string(old).c_str(), "EXPORTED", when.c_str()),
              QEL_HOST_OK);
    PrfCloseProfile(names);
  }
  Json list = RunJson("exports list");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["handle"], old);
  EXPECT_GE(list[0]["ageSeconds"].get<long long>(), 7300);
  EXPECT_LT(list[1]["ageSeconds"].get<long long>(), 600);
  EXPECT_EQ(list[1]["firstBlock"], 1);
  EXPECT_EQ(list[1]["lastBlock"], 1);
  EXPECT_NE(list[1]["database"].get<std::string>().find("qel00001.nsf"), std::string::npos);
  qeltest::ShellResult table = Run("exports list");
  ASSERT_EQ(table.code, 0);
  EXPECT_NE(table.out.find("2h 1m"), std::string::npos) << table.out;

  struct Bad {
    const char* args;
    int code;
  } bad[] = {{"exports cancel", 2}, {"exports cancel --older-than 5x", 2},
             {"exports cancel 1 --older-than 1h", 2}, {"exports cancel 99999", 1}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.args);
    EXPECT_EQ(Run(b.args).code, b.code);
  }
  EXPECT_EQ(Handles(), (std::vector<int>{old, fresh}));

  Json byAge = RunJson("exports cancel --older-than 2h");
  EXPECT_EQ(byAge["cancelled"], Json::array({old}));
  EXPECT_EQ(Handles(), std::vector<int>{fresh});
  EXPECT_EQ(Files(), 2u);

  Json one = RunJson("exports cancel " + std::to_string(fresh));
  EXPECT_EQ(one["cancelled"], Json::array({fresh}));
  EXPECT_TRUE(Handles().empty());
  EXPECT_EQ(Files(), 0u);
  // Nothing of either is left to count against NumOfExHandle.
  EXPECT_EQ(qelDfInitFIO(), DF_SUCCESS);
  int32_t kind = 0, size = 64;
  QelDfSegmentFlags flags{};
  char buffer[64];
  EXPECT_EQ(qelDfRetrieveNext(fresh, &kind, &flags, buffer, &size), DF_INVALID_HANDLE);
  qelDfTermFIO();
}

// `qeldoc check` counts an exported retrieve as waiting while its files are there, its files
// are not left-over temporary files, and an export whose files are gone is damage.
TEST_F(QeldocExports, CheckTellsWaitingExportsFromBrokenOnes) {
  const int32_t handle = Export();
  ASSERT_EQ(Files(), 2u);
  qeltest::ShellResult waiting = Run("check");
  EXPECT_EQ(waiting.code, 0) << waiting.out << waiting.err;
  EXPECT_NE(waiting.out.find("exported retrieve " + std::to_string(handle) + " (blocks 1-1) waits"),
            std::string::npos)
      << waiting.out;
  EXPECT_EQ(waiting.out.find("nobody holds"), std::string::npos) << waiting.out;

  for (const auto& e : fs::directory_iterator(ExportDir()))
    if (e.path().extension() == ".TMP" && e.path().filename().string().rfind("QELC", 0) == 0) fs::remove(e.path());
  qeltest::ShellResult broken = Run("check");
  EXPECT_EQ(broken.code, 4) << broken.out << broken.err;
  EXPECT_NE(broken.out.find("exported retrieve " + std::to_string(handle) + ": its file "), std::string::npos)
      << broken.out;
  EXPECT_NE(broken.out.find("`qeldoc exports cancel " + std::to_string(handle) + "` ends it"), std::string::npos)
      << broken.out;
}

}  // namespace
}  // namespace qeldoctest
