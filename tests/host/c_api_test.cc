// c_api_test.cc - runs the plain-C road of c_api_test.c.
#include <gtest/gtest.h>

#include "host_test_util.h"
#include "qelhost_fault.h"

extern "C" int qelhost_c_road(const char* dir);

TEST(CApi, RoadThroughEveryHeader) {
  QelHostFaultClear();
  hosttest::TempDir dir;
  EXPECT_EQ(qelhost_c_road(dir.path().c_str()), 0);
  EXPECT_EQ(hosttest::ReadFile(dir / "c.dat"), "abc");
}
