// place_scale_test.cc - placement (offsets, clipping, blank lines above, dropped lines) and
// scaling up and down with black taking precedence, including a vertical reduction whose
// merged lines arrive in different calls.
#include <gtest/gtest.h>

#include <vector>

#include "hcv_pages.h"
#include "qeldnhsc.h"
#include "qeldnt4c_row.h"

using namespace hcvtest;

namespace {

// PlaceLine through bit rows: source bytes in, target bytes out.
std::vector<uint8_t> Place(const std::vector<uint8_t> &srcRow, uint32_t srcW, uint32_t trgW,
                           int32_t off) {
  std::vector<uint8_t> row(srcRow);
  row.resize(row.size() + 16, 0xFF);
  std::vector<uint32_t> a(srcW + 8), b(trgW + 8);
  hcv::Changes in{a.data(), 0}, out{b.data(), 0};
  hcv::BitsToChanges(row.data(), srcW, in);
  hcv::PlaceLine(in, out, off, trgW);
  std::vector<uint8_t> t(RowBytes32(trgW) + 16);  // rows carry slack for word stores
  hcv::ChangesToBits(out, trgW, t.data(), RowBytes32(trgW));
  t.resize((trgW + 7) / 8);
  return t;
}

TEST(Place, Offsets) {
  struct Case {
    const char *what;
    std::vector<uint8_t> src;
    uint32_t srcW, trgW;
    int32_t off;
    std::vector<uint8_t> want;
  };
  const Case cases[] = {
      {"offset 3, eight black pixels", {0x00}, 8, 16, 3, {0xE0, 0x1F}},
      {"offset -3 drops the first three pixels", {0x0F, 0xFF}, 16, 16, -3, {0x7F, 0xFF}},
      {"offset past the target width: all white", {0x00, 0x00}, 16, 16, 20, {0xFF, 0xFF}},
      {"clipped at the right edge", {0x00, 0x00}, 16, 12, 4, {0xF0, 0x0F}},
      {"offset 8 copies whole bytes", {0x0F}, 8, 24, 8, {0xFF, 0x0F, 0xFF}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> got = Place(c.src, c.srcW, c.trgW, c.off);
    if (c.trgW % 8) got.back() |= uint8_t(0xFF >> (c.trgW % 8));
    EXPECT_EQ(got, c.want);
  }
}

TEST(Place, VerticalOffsetsThroughTheCalls) {
  const Page page = MakePage(PageKind::kStripes, 32, 10);
  HoeCnvParam p = Param(32, 10, ENC_RAW, ENC_RAW);
  p.trgWidth = 32;
  p.trgHeight = 20;
  p.yOffset = 5;
  // Positive: five blank lines first, once, though the conversion takes many calls; they
  // are not counted in targetLines.
  const Result r = Convert(page.bits, p, Driving{7, 64});
  ASSERT_EQ(r.rc, 0);
  std::vector<uint8_t> want(5 * 4 + page.bits.size(), 0xFF);
  std::copy(page.bits.begin(), page.bits.end(), want.begin() + 5 * 4);
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.status.targetLines, 10);
  // Negative: the first two source lines are not in the target.
  p.yOffset = -2;
  const Result n = Convert(page.bits, p, Driving{7, 64});
  ASSERT_EQ(n.rc, 0);
  EXPECT_EQ(n.out, std::vector<uint8_t>(page.bits.begin() + 8, page.bits.end()));
  // The target height limits the lines: 3 blank + 4 image lines of a 7-line target.
  p.yOffset = 3;
  p.trgHeight = 7;
  const Result lim = Convert(page.bits, p);
  ASSERT_EQ(lim.rc, 0);
  EXPECT_EQ(lim.out.size(), size_t(7 * 4));
  // An offset beyond the target height gives no more blank lines than the height.
  p.yOffset = 50;
  const Result over = Convert(page.bits, p);
  EXPECT_EQ(over.out, std::vector<uint8_t>(7 * 4, 0xFF));
}

TEST(Place, HorizontalOffsetOnAWiderPage) {
  Page page = BlankPage(16, 2);
  for (uint32_t x = 0; x < 16; ++x) page.SetBlack(x, 1);
  HoeCnvParam p = Param(16, 2, ENC_RAW, ENC_MMR);
  p.trgWidth = 40;
  p.trgHeight = 2;
  p.xOffset = 20;
  const Result coded = Convert(page.bits, p);
  const Result back = Convert(coded.out, Param(40, 0, ENC_MMR, ENC_RAW));
  ASSERT_EQ(back.rc, 0);
  const Page got = AsPage(back.out, 40, 2);
  for (uint32_t x = 0; x < 40; ++x) {
    EXPECT_FALSE(got.Black(x, 0));
    EXPECT_EQ(got.Black(x, 1), x >= 20 && x < 36) << x;
  }
}

TEST(Scale, HalfBothWaysKeepsASingleBlackPixel) {
  Page page = BlankPage(4, 4);
  page.SetBlack(1, 1);
  HoeCnvParam p = Param(4, 4, ENC_RAW, ENC_RAW);
  p.xTargetUnits = p.yTargetUnits = 1;
  p.xSourceUnits = p.ySourceUnits = 2;
  const Result r = Convert(page.bits, p);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, std::vector<uint8_t>({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(Scale, DoubleBothWays) {
  const Page page = MakePage(PageKind::kRandom, 30, 7);
  HoeCnvParam p = Param(30, 7, ENC_RAW, ENC_MMR);
  p.xTargetUnits = p.yTargetUnits = 2;
  p.xSourceUnits = p.ySourceUnits = 1;
  const Result coded = Convert(page.bits, p, Driving{5, 1024});
  ASSERT_EQ(coded.rc, 0);
  EXPECT_EQ(coded.status.targetLines, 14);
  const Result back = Convert(coded.out, Param(60, 0, ENC_MMR, ENC_RAW));
  const Page got = AsPage(back.out, 60, 14);
  for (uint32_t y = 0; y < 14; ++y)
    for (uint32_t x = 0; x < 60; ++x) ASSERT_EQ(got.Black(x, y), page.Black(x / 2, y / 2));
}

TEST(Scale, ThreeHalvesVertically) {
  // Source lines 1..4 give 1, 2, 1, 2 target lines.
  Page page = BlankPage(8, 4);
  for (uint32_t y = 0; y < 4; ++y) page.SetBlack(y, y);  // a marker per line
  HoeCnvParam p = Param(8, 4, ENC_RAW, ENC_RAW);
  p.yTargetUnits = 3;
  p.ySourceUnits = 2;
  const Result r = Convert(page.bits, p);
  ASSERT_EQ(r.rc, 0);
  const Page got = AsPage(r.out, 8, 6);
  ASSERT_EQ(r.out.size(), size_t(6 * 4));
  const uint32_t from[6] = {0, 1, 1, 2, 3, 3};
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(got.Black(x, y), x == from[y]) << y << "," << x;
}

TEST(Scale, ReductionKeepsBlackAcrossCalls) {
  // 1:3 vertically: three source lines merge into one target line; the black pixels of the
  // first of them must survive when the call ends before the others arrive.
  Page page = BlankPage(32, 6);
  page.SetBlack(3, 0);
  page.SetBlack(9, 1);
  page.SetBlack(30, 5);
  HoeCnvParam p = Param(32, 6, ENC_RAW, ENC_RAW);
  p.yTargetUnits = 1;
  p.ySourceUnits = 3;
  for (size_t piece : {size_t(4), size_t(5), size_t(24)}) {
    SCOPED_TRACE(piece);
    const Result r = Convert(page.bits, p, Driving{piece, 1024});
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.out.size(), size_t(8));
    const Page got = AsPage(r.out, 32, 2);
    for (uint32_t x = 0; x < 32; ++x) {
      EXPECT_EQ(got.Black(x, 0), x == 3 || x == 9) << x;
      EXPECT_EQ(got.Black(x, 1), x == 30) << x;
    }
  }
}

TEST(Scale, HorizontalReductionBlackWins) {
  Page page = BlankPage(12, 1);
  page.SetBlack(5, 0);  // falls into target pixel 1 of 3 (4:1)
  HoeCnvParam p = Param(12, 1, ENC_RAW, ENC_RAW);
  p.xTargetUnits = 1;
  p.xSourceUnits = 4;
  const Result r = Convert(page.bits, p);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.out[0] & 0xE0, 0xA0);
}

TEST(Scale, WithPlacement) {
  // Place on 40 target pixels at target offset 8, scaled 2:1: in source pixels a 20-pixel
  // line at offset 4.
  Page page = BlankPage(8, 2);
  for (uint32_t x = 0; x < 8; ++x) page.SetBlack(x, 0);
  HoeCnvParam p = Param(8, 2, ENC_RAW, ENC_RAW);
  p.trgWidth = 40;
  p.trgHeight = 4;
  p.xOffset = 8;
  p.xTargetUnits = p.yTargetUnits = 2;
  p.xSourceUnits = p.ySourceUnits = 1;
  const Result r = Convert(page.bits, p);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.out.size(), size_t(4 * 8));
  const Page got = AsPage(r.out, 40, 4);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 40; ++x)
      EXPECT_EQ(got.Black(x, y), y < 2 && x >= 8 && x < 24) << y << "," << x;
}

TEST(Scale, RefusedGeometry) {
  struct Case {
    const char *what;
    uint16_t xt, xs, yt, ys, w;
  };
  const Case cases[] = {
      {"reduction past 255:1", 1, 256, 0, 0, 512},
      {"enlargement past 1:255", 256, 1, 0, 0, 16},
      {"vertical enlargement past 1:255", 0, 0, 300, 1, 8},
      {"scaled width 0", 1, 3, 0, 0, 1},
      {"scaled width past 8192", 2, 1, 0, 0, 5000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HoeCnvParam p = Param(c.w, 2, ENC_RAW, ENC_RAW);
    p.xTargetUnits = c.xt;
    p.xSourceUnits = c.xs;
    p.yTargetUnits = c.yt;
    p.ySourceUnits = c.ys;
    const std::vector<uint8_t> rows(RowBytes32(c.w) * 2, 0xFF);
    EXPECT_EQ(Convert(rows, p).rc, HOECNV_BAD_GEOMETRY);
  }
  // 255:1 still fits.
  HoeCnvParam ok = Param(510, 1, ENC_RAW, ENC_RAW);
  ok.xTargetUnits = 1;
  ok.xSourceUnits = 255;
  EXPECT_EQ(Convert(std::vector<uint8_t>(64, 0xFF), ok).rc, 0);
}

}  // namespace

namespace {

// Enlargement makes several target lines per source line; when a target buffer fills after
// the first of them, the others must still come, in order, in the next buffers.
TEST(Scale, EnlargedLinesSpreadOverBuffers) {
  const Page page = MakePage(PageKind::kText, 4096, 12, 6);
  HoeCnvParam p = Param(4096, 12, ENC_RAW, ENC_RAW);
  p.xTargetUnits = 2;
  p.xSourceUnits = 1;
  p.yTargetUnits = 3;
  p.ySourceUnits = 1;
  const Result one = Convert(page.bits, p);
  ASSERT_EQ(one.rc, 0);
  ASSERT_EQ(one.out.size(), size_t(36) * 1024);
  for (uint8_t t : {uint8_t(ENC_RAW), uint8_t(ENC_MMR), uint8_t(ENC_MR)}) {
    SCOPED_TRACE(int(t));
    HoeCnvParam q = p;
    q.trgEncoding = t;
    q.kFactor = 2;
    const Result small = Convert(page.bits, q, Driving{333, 1024});
    ASSERT_EQ(small.rc, 0);
    EXPECT_EQ(small.status.targetLines, 36);
    const Result back = Convert(small.out, Param(8192, 36, t, ENC_RAW));
    ASSERT_EQ(back.rc, 0);
    EXPECT_EQ(back.out, one.out);
  }
  const Page got = AsPage(one.out, 8192, 36);
  for (uint32_t y = 0; y < 36; y += 5)
    for (uint32_t x = 0; x < 8192; x += 3) ASSERT_EQ(got.Black(x, y), page.Black(x / 2, y / 3));
}

TEST(Scale, PlacementWithNegativeOffsetsAndReduction) {
  // Target 20 x 3 at offset -8, -2 (target units), scaled 1:2: in source units a 40 x 6
  // window starting 16 pixels and 4 lines into the source.
  Page page = BlankPage(64, 12);
  page.SetBlack(16, 4);  // lands on target (0, 0)
  page.SetBlack(17, 5);  // same target pixel
  page.SetBlack(40, 9);  // target (12, 2)
  page.SetBlack(10, 4);  // left of the window: cut off
  HoeCnvParam p = Param(64, 12, ENC_RAW, ENC_RAW);
  p.trgWidth = 20;
  p.trgHeight = 3;
  p.xOffset = -8;
  p.yOffset = -2;
  p.xTargetUnits = p.yTargetUnits = 1;
  p.xSourceUnits = p.ySourceUnits = 2;
  const Result r = Convert(page.bits, p);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.out.size(), size_t(3 * 4));
  const Page got = AsPage(r.out, 20, 3);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 20; ++x)
      EXPECT_EQ(got.Black(x, y), (x == 0 && y == 0) || (x == 12 && y == 2)) << x << "," << y;
}

}  // namespace

namespace {

// Placement given only vertically keeps the source's own width, which the horizontal
// scale then halves (the width is not converted as if it had been given in target pixels).
TEST(Scale, HeightOnlyPlacementKeepsTheSourceWidth) {
  Page page = BlankPage(64, 4);
  for (uint32_t x = 0; x < 64; ++x) page.SetBlack(x, 0);
  HoeCnvParam p = Param(64, 4, ENC_RAW, ENC_RAW);
  p.trgHeight = 4;
  p.xTargetUnits = 1;
  p.xSourceUnits = 2;
  const Result r = Convert(page.bits, p);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.out.size(), size_t(4 * 4));  // 32 pixels wide
  EXPECT_EQ(r.out[0], 0x00);
  EXPECT_EQ(r.out[3], 0x00);
  EXPECT_EQ(r.out[4], 0xFF);
}

}  // namespace
