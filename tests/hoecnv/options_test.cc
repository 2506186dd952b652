// Parsers of hoecnv's placement, scale and resolution arguments.
#include <gtest/gtest.h>

#include "options.h"

namespace {

using hoecnv::Placement;
using hoecnv::Ratio;

TEST(HoecnvOptions, Placement) {
  struct Case {
    const char* text;
    bool ok;
    Placement want;
  };
  // Offsets are optional but come as a pair. Height 0 is accepted and width 0 is not; 70000 and
  // 40000 exceed what unsigned and signed 16-bit values can hold.
  const Case cases[] = {
      {"1728x2292+0+0", true, {1728, 2292, 0, 0}},
      {"100x50+8-3", true, {100, 50, 8, -3}},
      {"100x50-16+4", true, {100, 50, -16, 4}},
      {"640x0+10+0", true, {640, 0, 10, 0}},
      {"640x480", true, {640, 480, 0, 0}},
      {"0x0+1+1", false, {}},
      {"640x480+1", false, {}},
      {"640*480", false, {}},
      {"70000x10", false, {}},
      {"10x10+40000+0", false, {}},
      {"x10", false, {}},
      {"10x10+1+1junk", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh Placement for each case keeps values parsed earlier from passing as this one's
    // result.
    Placement p;
    ASSERT_EQ(hoecnv::ParsePlacement(c.text, p), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(p.width, c.want.width);
    EXPECT_EQ(p.height, c.want.height);
    EXPECT_EQ(p.x, c.want.x);
    EXPECT_EQ(p.y, c.want.y);
  }
}

TEST(HoecnvOptions, Ratio) {
  Ratio r;
  ASSERT_TRUE(hoecnv::ParseRatio("3:2", r));
  // The target comes first: 3:2 enlarges two source pixels to three.
  EXPECT_EQ(r.target, 3);
  EXPECT_EQ(r.source, 2);
  // Zero is refused on either side, and 65536 is one more than 16 bits hold.
  for (const char* bad : {"0:1", "1:0", "3", "3:", ":2", "-1:2", "3:2:1", "65536:1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(hoecnv::ParseRatio(bad, r));
  }
}

TEST(HoecnvOptions, ResolutionAndExtensions) {
  uint16_t x = 0, y = 0;
  ASSERT_TRUE(hoecnv::ParseResolution("204x196", x, y));
  EXPECT_EQ(x, 204);
  EXPECT_EQ(y, 196);
  ASSERT_TRUE(hoecnv::ParseResolution("300", x, y));
  // One number serves both directions; y held 196 before, so 300 shows that it was written.
  EXPECT_EQ(y, 300);
  EXPECT_FALSE(hoecnv::ParseResolution("0x100", x, y));
  EXPECT_EQ(hoecnv::FormatFromExtension("a/b.G4"), hoecnv::Format::kMmr);
  EXPECT_EQ(hoecnv::FormatFromExtension("fax.tiff"), hoecnv::Format::kTiff);
  // The dot belongs to a directory name, so it must not count as an extension.
  EXPECT_EQ(hoecnv::FormatFromExtension("dir.v2/file"), hoecnv::Format::kAuto);
}

}  // namespace
