// prf_multiprocess_test.cc - two processes writing one profile at the same time lose nothing,
// and a reader meanwhile never sees a half-written file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "host_test_util.h"
#include "qelhost_prf.h"

namespace {

// Each round makes three writes, so a child does 450 and both together 900.
constexpr int kWritesPerProcess = 150;

// Child body: kWritesPerProcess writes of its own keys, a binary value for every fifth.
int WriteMany(const std::string& path, int child) {
  // Each child opens its own handle after the fork, so the writers have nothing but the file and
  // its lock in common.
  QelHIni ini = PrfOpenProfile(1, path.c_str());
  if (ini == 0) return 10;
  for (int i = 0; i < kWritesPerProcess; ++i) {
    std::string key = "c" + std::to_string(child) + "_" + std::to_string(i);
    // The number makes values distinct between children: child 1 at i = 7 writes "value 100007".
    // The parent rebuilds key and value by the same formulas, so change both places together.
    std::string value = "value " + std::to_string(child * 100000 + i);
    QelHostStatus st =
        i % 5 == 0 ? PrfWriteProfileData(ini, "SHARED", key.c_str(), value.data(),
                                         static_cast<uint32_t>(value.size()))
                   : PrfWriteProfileString(ini, "SHARED", key.c_str(), value.c_str());
    // The return codes 10 to 13 become the child's exit status and tell the parent which step
    // failed.
    if (st != QEL_HOST_OK) return 11;
    // Its own application too, created and deleted again, so deletions race as well.
    std::string app = "P" + std::to_string(child);
    if (PrfWriteProfileString(ini, app.c_str(), "k", "v") != QEL_HOST_OK) return 12;
    if (PrfWriteProfileString(ini, app.c_str(), nullptr, nullptr) != QEL_HOST_OK) return 13;
  }
  PrfCloseProfile(ini);
  return 0;
}

// Two children write their own keys into one application while the parent keeps reading.
// Afterwards all 300 keys and the one written beforehand must be there.
TEST(PrfMultiprocess, ConcurrentWritersLoseNothing) {
  hosttest::TempDir dir;
  const std::string path = dir / "shared.ini";
  QelHIni ini = PrfOpenProfile(1, path.c_str());
  ASSERT_NE(ini, 0u);
  // Written before the forks, so the reader finds the file and the application from its first read
  // on, and one older value is at stake in each rewrite.
  ASSERT_EQ(PrfWriteProfileString(ini, "SHARED", "before", "1"), QEL_HOST_OK);

  pid_t pids[2];
  for (int c = 0; c < 2; ++c) {
    pids[c] = fork();
    ASSERT_GE(pids[c], 0);
    // _exit keeps the child from returning into the test, where its copy of TempDir would delete
    // the directory the others still use.
    if (pids[c] == 0) _exit(WriteMany(path, c));
  }
  // Read while they write: every read must see a whole file.
  int reads = 0, damaged = 0;
  bool reaped[2] = {false, false};
  int status[2] = {-1, -1};
  // WNOHANG lets the reads go on while the children run. A reaped child is skipped, as waiting for
  // it again would fail.
  while (!reaped[0] || !reaped[1]) {
    for (int c = 0; c < 2; ++c) {
      if (!reaped[c] && waitpid(pids[c], &status[c], WNOHANG) == pids[c]) reaped[c] = true;
    }
    uint32_t size = 0;
    // Failures are counted instead of asserted, so the loop still runs until both children are
    // reaped.
    if (PrfQueryProfileSize(ini, "SHARED", nullptr, &size) != QEL_HOST_OK) ++damaged;
    ++reads;
  }
  EXPECT_EQ(damaged, 0) << "of " << reads << " reads";
  for (int c = 0; c < 2; ++c) {
    ASSERT_TRUE(WIFEXITED(status[c])) << "child " << c;
    EXPECT_EQ(WEXITSTATUS(status[c]), 0) << "child " << c;
  }

  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < kWritesPerProcess; ++i) {
      std::string key = "c" + std::to_string(c) + "_" + std::to_string(i);
      std::string value = "value " + std::to_string(c * 100000 + i);
      char buf[64];
      // The count includes a terminator for binary values too, so n - 1 is the length for both
      // kinds. The test for 0 avoids a wrap to a huge length.
      uint32_t n = PrfQueryProfileString(ini, "SHARED", key.c_str(), "MISSING", buf, sizeof buf);
      ASSERT_EQ(std::string(buf, n ? n - 1 : 0), value) << key;
    }
  }
  uint32_t listSize = 0;
  ASSERT_EQ(PrfQueryProfileSize(ini, nullptr, nullptr, &listSize), QEL_HOST_OK);
  // The list is "SHARED", its terminator and the closing zero: 6 + 2 = 8 bytes.
  EXPECT_EQ(listSize, std::string("SHARED").size() + 2) << "the per-process applications were deleted";
  char before[4];
  EXPECT_EQ(PrfQueryProfileString(ini, "SHARED", "before", "", before, sizeof before), 2u);
  EXPECT_EQ(PrfCloseProfile(ini), QEL_HOST_OK);
}

// Child body: tries to claim keys 1 to kClaims by a conditional create; writes the keys it
// won, one per line, to its result file.
constexpr int kClaims = 40;

int ClaimKeys(const std::string& path, const std::string& result, int child) {
  QelHIni ini = PrfOpenProfile(1, path.c_str());
  if (ini == 0) return 10;
  std::string won;
  const std::string mark = "child " + std::to_string(child);
  for (int k = 1; k <= kClaims; ++k) {
    const std::string key = std::to_string(k);
    // A null expected value means the key must not exist yet, so check and write have to happen as
    // one step for a single child to win.
    QelHostStatus st = PrfReplaceProfileData(ini, "DOVRA", key.c_str(), nullptr, 0, mark.data(),
                                             static_cast<uint32_t>(mark.size()));
    // PROFILE_CHANGED just means another child was first. Other failures end the child with 11.
    if (st == QEL_HOST_OK) won += key + "\n";
    else if (st != QEL_HOST_ERROR_PROFILE_CHANGED) return 11;
  }
  PrfCloseProfile(ini);
  // The processes share no memory, so the list of won keys goes back through a file.
  hosttest::WriteFile(result, won);
  return 0;
}

// Four children try to create the same 40 keys. The profile does not exist at the start, so they
// race for its creation as well.
TEST(PrfMultiprocess, RacingConditionalCreatesHaveOneWinnerEach) {
  hosttest::TempDir dir;
  const std::string path = dir / "QELDSCB.INI";
  constexpr int kChildren = 4;
  pid_t pids[kChildren];
  for (int c = 0; c < kChildren; ++c) {
    pids[c] = fork();
    ASSERT_GE(pids[c], 0);
    if (pids[c] == 0) _exit(ClaimKeys(path, dir / ("won" + std::to_string(c)), c));
  }
  // The result files are read only after each child has ended well, so they are complete.
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // Every key has exactly one winner, and the stored value is that winner's.
  QelHIni ini = PrfOpenProfile(1, path.c_str());
  ASSERT_NE(ini, 0u);
  // One extra slot lets keys 1 to 40 serve as indexes. -1 means no winner yet.
  std::vector<int> winners(kClaims + 1, -1);
  for (int c = 0; c < kChildren; ++c) {
    std::istringstream won(hosttest::ReadFile(dir / ("won" + std::to_string(c))));
    for (int key; won >> key;) {
      ASSERT_EQ(winners[key], -1) << "key " << key << " won twice";
      winners[key] = c;
    }
  }
  for (int k = 1; k <= kClaims; ++k) {
    ASSERT_NE(winners[k], -1) << "key " << k;
    char buf[32] = "";
    uint32_t size = sizeof buf;
    ASSERT_EQ(PrfQueryProfileData(ini, "DOVRA", std::to_string(k).c_str(), buf, &size),
              QEL_HOST_OK);
    // The mark was stored as binary data, so size has no terminator in it and the string is built
    // from the length.
    EXPECT_EQ(std::string(buf, size), "child " + std::to_string(winners[k]));
  }
  PrfCloseProfile(ini);
}

}  // namespace
