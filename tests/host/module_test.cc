// module_test.cc - DosLoadModule along LIBPATH and through the dynamic linker, entry points
// by ordinal and by name, and the failures callers must see.
#include <gtest/gtest.h>

#include <string>

#include "host_test_util.h"
#include "qelhost_dos.h"

namespace {

using hosttest::ScopedEnv;
using hosttest::TempDir;

const std::string kDirA = QEL_TEST_MODULE_DIR_A;  // qelhtmod.so whose ordinal 1 answers 1
const std::string kDirB = QEL_TEST_MODULE_DIR_B;  // qelhtmod.so whose ordinal 1 answers 2

int CallInt(QelProc p) { return reinterpret_cast<int (*)(void)>(p)(); }

// Loads qelhtmod and returns what its ordinal 1 answers (negative: the failing status).
int LoadedMark() {
  QelHModule m = 0;
  char fail[80] = "";
  QelHostStatus st = DosLoadModule(fail, sizeof fail, "qelhtmod", &m);
  if (st != QEL_HOST_OK) return -static_cast<int>(st);
  QelProc p = nullptr;
  int mark = DosQueryProcAddr(m, 1, nullptr, &p) == QEL_HOST_OK ? CallInt(p) : -1;
  EXPECT_EQ(DosFreeModule(m), QEL_HOST_OK);
  return mark;
}

TEST(DosLoadModule, LibpathDirectoriesInOrder) {
  TempDir empty;
  struct Case {
    std::string libpath;
    int mark;
  };
  const Case cases[] = {
      {kDirA, 1},
      {kDirB, 2},
      {kDirA + ":" + kDirB, 1},
      {kDirB + ":" + kDirA, 2},
      {empty.path() + "::" + kDirB, 2},  // empty parts and folders without it are passed over
      {empty.path(), -static_cast<int>(QEL_HOST_ERROR_MOD_NOT_FOUND)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.libpath);
    ScopedEnv env("LIBPATH", c.libpath);
    EXPECT_EQ(LoadedMark(), c.mark);
  }
}

TEST(DosQueryProcAddr, OrdinalsNamesAndErrors) {
  ScopedEnv env("LIBPATH", kDirA);
  QelHModule m = 0;
  ASSERT_EQ(DosLoadModule(nullptr, 0, "qelhtmod", &m), QEL_HOST_OK);
  ASSERT_NE(m, 0u);
  QelProc p = nullptr;
  ASSERT_EQ(DosQueryProcAddr(m, 2, nullptr, &p), QEL_HOST_OK);
  EXPECT_EQ(CallInt(p), 101);
  ASSERT_EQ(DosQueryProcAddr(m, 0, "qel_test_module_named", &p), QEL_HOST_OK);
  EXPECT_EQ(CallInt(p), 1001);
  ASSERT_EQ(DosQueryProcAddr(m, 1, "", &p), QEL_HOST_OK);  // empty name: by ordinal
  EXPECT_EQ(CallInt(p), 1);
  p = nullptr;
  EXPECT_EQ(DosQueryProcAddr(m, 3, nullptr, &p), QEL_HOST_ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(DosQueryProcAddr(m, 0, "no_such_entry", &p), QEL_HOST_ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(DosQueryProcAddr(m, 0, nullptr, &p), QEL_HOST_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(DosFreeModule(m), QEL_HOST_OK);
  EXPECT_EQ(DosQueryProcAddr(m, 1, nullptr, &p), QEL_HOST_ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosFreeModule(m), QEL_HOST_ERROR_INVALID_HANDLE);
}

TEST(DosLoadModule, MissingBrokenAndBadNames) {
  TempDir dir;
  hosttest::WriteFile(dir / "broken.so", "this is not a shared object");
  ScopedEnv env("LIBPATH", dir.path() + ":" + kDirA);
  struct Case {
    const char* name;
    QelHostStatus status;
  };
  const Case cases[] = {
      {"qel_no_such_module", QEL_HOST_ERROR_MOD_NOT_FOUND},
      {"broken", QEL_HOST_ERROR_BAD_MODULE},
      {"", QEL_HOST_ERROR_INVALID_NAME},
      {"../hosttest_a/qelhtmod", QEL_HOST_ERROR_INVALID_NAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char fail[80];
    std::fill(std::begin(fail), std::end(fail), 'x');
    QelHModule m = 12345;
    EXPECT_EQ(DosLoadModule(fail, sizeof fail, c.name, &m), c.status);
    EXPECT_EQ(m, 12345u);
    EXPECT_STREQ(fail, c.name);
  }
  // The failing name is cut to the buffer.
  char small[4];
  QelHModule m = 0;
  EXPECT_EQ(DosLoadModule(small, sizeof small, "qel_no_such_module", &m),
            QEL_HOST_ERROR_MOD_NOT_FOUND);
  EXPECT_STREQ(small, "qel");
}

// The dynamic linker's own search (here: LD_LIBRARY_PATH, read when a process starts) is
// used when LIBPATH does not lead to the module; a fresh process shows it.
TEST(DosLoadModule, FallsBackToDynamicLinkerSearch) {
  auto r = hosttest::Run(QEL_TEST_PROBE, {"qelhtmod"}, {"LIBPATH", "LD_LIBRARY_PATH=" + kDirB});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, "mark 2\n");
  TempDir empty;
  r = hosttest::Run(QEL_TEST_PROBE, {"qelhtmod"},
                    {"LIBPATH=" + empty.path(), "LD_LIBRARY_PATH=" + kDirB});
  EXPECT_EQ(r.output, "mark 2\n");
  // LIBPATH comes first.
  r = hosttest::Run(QEL_TEST_PROBE, {"qelhtmod"},
                    {"LIBPATH=" + kDirA, "LD_LIBRARY_PATH=" + kDirB});
  EXPECT_EQ(r.output, "mark 1\n");
  r = hosttest::Run(QEL_TEST_PROBE, {"qelhtmod"}, {"LIBPATH", "LD_LIBRARY_PATH"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "status 126 name qelhtmod\n");
}

}  // namespace
