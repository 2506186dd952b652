// prf_multiprocess_test.cc - two processes writing one profile at the same time lose nothing,
// and a reader meanwhile never sees a half-written file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "host_test_util.h"
#include "qelhost_prf.h"

namespace {

constexpr int kWritesPerProcess = 150;

// Child body: kWritesPerProcess writes of its own keys, a binary value for every fifth.
int WriteMany(const std::string& path, int child) {
  QelHIni ini = PrfOpenProfile(1, path.c_str());
  if (ini == 0) return 10;
  for (int i = 0; i < kWritesPerProcess; ++i) {
    std::string key = "c" + std::to_string(child) + "_" + std::to_string(i);
    std::string value = "value " + std::to_string(child * 100000 + i);
    QelHostStatus st =
        i % 5 == 0 ? PrfWriteProfileData(ini, "SHARED", key.c_str(), value.data(),
                                         static_cast<uint32_t>(value.size()))
                   : PrfWriteProfileString(ini, "SHARED", key.c_str(), value.c_str());
    if (st != QEL_HOST_OK) return 11;
    // Its own application too, created and deleted again, so deletions race as well.
    std::string app = "P" + std::to_string(child);
    if (PrfWriteProfileString(ini, app.c_str(), "k", "v") != QEL_HOST_OK) return 12;
    if (PrfWriteProfileString(ini, app.c_str(), nullptr, nullptr) != QEL_HOST_OK) return 13;
  }
  PrfCloseProfile(ini);
  return 0;
}

TEST(PrfMultiprocess, ConcurrentWritersLoseNothing) {
  hosttest::TempDir dir;
  const std::string path = dir / "shared.ini";
  QelHIni ini = PrfOpenProfile(1, path.c_str());
  ASSERT_NE(ini, 0u);
  ASSERT_EQ(PrfWriteProfileString(ini, "SHARED", "before", "1"), QEL_HOST_OK);

  pid_t pids[2];
  for (int c = 0; c < 2; ++c) {
    pids[c] = fork();
    ASSERT_GE(pids[c], 0);
    if (pids[c] == 0) _exit(WriteMany(path, c));
  }
  // Read while they write: every read must see a whole file.
  int reads = 0, damaged = 0;
  bool reaped[2] = {false, false};
  int status[2] = {-1, -1};
  while (!reaped[0] || !reaped[1]) {
    for (int c = 0; c < 2; ++c) {
      if (!reaped[c] && waitpid(pids[c], &status[c], WNOHANG) == pids[c]) reaped[c] = true;
    }
    uint32_t size = 0;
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
      uint32_t n = PrfQueryProfileString(ini, "SHARED", key.c_str(), "MISSING", buf, sizeof buf);
      ASSERT_EQ(std::string(buf, n ? n - 1 : 0), value) << key;
    }
  }
  uint32_t listSize = 0;
  ASSERT_EQ(PrfQueryProfileSize(ini, nullptr, nullptr, &listSize), QEL_HOST_OK);
  EXPECT_EQ(listSize, std::string("SHARED").size() + 2) << "the per-process applications were deleted";
  char before[4];
  EXPECT_EQ(PrfQueryProfileString(ini, "SHARED", "before", "", before, sizeof before), 2u);
  EXPECT_EQ(PrfCloseProfile(ini), QEL_HOST_OK);
}

}  // namespace
