// fault_test.cc - the test-only fault switch: the n-th call of a named operation fails once
// with the chosen status, set in-process or through QEL_HOST_FAULT in a child process.
#include <gtest/gtest.h>

#include <string>

#include "host_test_util.h"
#include "qelhost_dos.h"
#include "qelhost_fault.h"
#include "qelhost_prf.h"
#include "qelhost_win.h"

namespace {

using hosttest::TempDir;

// Checks that a rule makes one chosen call of a named operation fail and lets the calls around it
// work normally. Tests set rules in this process, or pass them to a child through its environment,
// then look at return values, the fired count and what reached the disk. Rules and count outlive a
// single test, so the fixture clears them before and after each one.
class FaultTest : public testing::Test {
 protected:
  void SetUp() override { QelHostFaultClear(); }
  void TearDown() override { QelHostFaultClear(); }
};

TEST_F(FaultTest, NthWriteFailsOnceAndDoesNothing) {
  TempDir dir;
  std::string path = dir / "f.bin";
  QelHFile f = 0;
  ASSERT_EQ(DosOpen(path.c_str(), &f, nullptr, 0, QEL_OPEN_ACTION_CREATE_IF_NEW,
                    QEL_OPEN_ACCESS_READWRITE),
            QEL_HOST_OK);
  // Set after the open, and counting DosWrite calls only: a and b pass, c is the third and fails,
  // d passes again.
  QelHostFaultSet("DosWrite", 3, QEL_HOST_ERROR_WRITE_FAULT);
  uint32_t n = 0;
  EXPECT_EQ(DosWrite(f, "a", 1, &n), QEL_HOST_OK);
  EXPECT_EQ(DosWrite(f, "b", 1, &n), QEL_HOST_OK);
  n = 77;
  EXPECT_EQ(DosWrite(f, "c", 1, &n), QEL_HOST_ERROR_WRITE_FAULT);
  EXPECT_EQ(n, 77u);
  EXPECT_EQ(DosWrite(f, "d", 1, &n), QEL_HOST_OK);
  EXPECT_EQ(QelHostFaultFired(), 1u);
  DosClose(f);
  // The missing c shows that the failed call neither wrote a byte nor moved the position.
  EXPECT_EQ(hosttest::ReadFile(path), "abd");
}

TEST_F(FaultTest, RulesPerOperationReplaceAndRemove) {
  QelHostFaultSet("WinInitialize", 1, 5);
  QelHostFaultSet("DosAllocMem", 2, QEL_HOST_ERROR_NOT_ENOUGH_MEMORY);
  QelHostFaultSet("DosAllocMem", 1, QEL_HOST_ERROR_NOT_ENOUGH_MEMORY);  // replaces the rule
  void* block = nullptr;
  EXPECT_EQ(DosAllocMem(&block, 8, 0), QEL_HOST_ERROR_NOT_ENOUGH_MEMORY);
  // Had the earlier rule for the second call stayed beside its replacement, this call would fail.
  ASSERT_EQ(DosAllocMem(&block, 8, 0), QEL_HOST_OK);
  DosFreeMem(block);
  // WinInitialize returns no status, so the injected failure shows as a zero anchor.
  EXPECT_EQ(WinInitialize(0), 0u);
  QelHab hab = WinInitialize(0);
  EXPECT_NE(hab, 0u);
  WinTerminate(hab);
  QelHostFaultSet("DosScanEnv", 1, 203);
  // A call number of 0 takes the rule away, so the lookup below succeeds and adds nothing to the
  // fired count.
  QelHostFaultSet("DosScanEnv", 0, 0);  // removed
  const char* v = nullptr;
  EXPECT_EQ(DosScanEnv("PATH", &v), QEL_HOST_OK);
  // One for DosAllocMem and one for WinInitialize.
  EXPECT_EQ(QelHostFaultFired(), 2u);
}

TEST_F(FaultTest, ProfileCallsReportThroughLastStatus) {
  TempDir dir;
  QelHIni ini = PrfOpenProfile(1, (dir / "p.ini").c_str());
  ASSERT_NE(ini, 0u);
  ASSERT_EQ(PrfWriteProfileString(ini, "A", "k", "7"), QEL_HOST_OK);
  QelHostFaultSet("PrfQueryProfileInt", 1, QEL_HOST_ERROR_IO);
  // A failed query returns the caller's default, -4, which could also be a stored value;
  // PrfLastStatus tells the two apart.
  EXPECT_EQ(PrfQueryProfileInt(ini, "A", "k", -4), -4);
  EXPECT_EQ(PrfLastStatus(), QEL_HOST_ERROR_IO);
  EXPECT_EQ(PrfQueryProfileInt(ini, "A", "k", -4), 7);
  // A successful call resets the last status, so it must be read straight after the call in
  // question.
  EXPECT_EQ(PrfLastStatus(), QEL_HOST_OK);
  QelHostFaultSet("PrfWriteProfileData", 1, QEL_HOST_ERROR_DISK_FULL);
  EXPECT_EQ(PrfWriteProfileData(ini, "A", "k", nullptr, 0), QEL_HOST_ERROR_DISK_FULL);
  EXPECT_EQ(PrfQueryProfileInt(ini, "A", "k", -4), 7) << "a failed call changed the profile";
  QelHostFaultSet("PrfOpenProfile", 1, QEL_HOST_ERROR_ACCESS_DENIED);
  EXPECT_EQ(PrfOpenProfile(1, (dir / "q.ini").c_str()), 0u);
  EXPECT_EQ(PrfLastStatus(), QEL_HOST_ERROR_ACCESS_DENIED);
  EXPECT_EQ(PrfCloseProfile(ini), QEL_HOST_OK);
}

TEST_F(FaultTest, ChildProcessDrivenByEnvironment) {
  const std::string libA = QEL_TEST_MODULE_DIR_A;
  // Each rule is operation:call number:status, here the first DosLoadModule failing with 193.
  auto r = hosttest::Run(QEL_TEST_PROBE, {"qelhtmod"},
                         {"LIBPATH=" + libA, "QEL_HOST_FAULT=DosLoadModule:1:193"});
  EXPECT_EQ(r.output, "status 193 name qelhtmod\n");
  // Rules are separated by commas, and the malformed first entry must not stop the second from
  // taking effect.
  r = hosttest::Run(QEL_TEST_PROBE, {"qelhtmod"},
                    {"LIBPATH=" + libA, "QEL_HOST_FAULT=bogus,DosQueryProcAddr:1:127"});
  EXPECT_EQ(r.output, "status 127\n");
  r = hosttest::Run(QEL_TEST_PROBE, {"qelhtmod"},
                    {"LIBPATH=" + libA, "QEL_HOST_FAULT=DosQueryProcAddr:2:127"});
  EXPECT_EQ(r.output, "mark 1\n");  // the second call is never made
}

}  // namespace
