// matrix_test.cc - every pair of source and target encodings on generated pages, each
// converted back to raw rows and compared with the original bits.
#include <gtest/gtest.h>

#include <vector>

#include "hcv_pages.h"

using namespace hcvtest;

namespace {

struct PageCase {
  PageKind kind;
  uint32_t w, h;
};

TEST(Matrix, EveryPairRoundTrips) {
  const PageCase pages[] = {
      {PageKind::kText, 1728, 120}, {PageKind::kRandom, 1728, 40}, {PageKind::kWhite, 1728, 20},
      {PageKind::kBlack, 1728, 20}, {PageKind::kRandom, 1, 50},    {PageKind::kBlack, 1, 7},
      {PageKind::kText, 8192, 40},  {PageKind::kRandom, 8192, 6},  {PageKind::kAlternating, 8192, 4},
      {PageKind::kStripes, 333, 33},
  };
  const uint8_t encs[] = {ENC_RAW, ENC_MH, ENC_MR, ENC_MMR, ENC_RLE};
  for (const PageCase &pc : pages) {
    const Page page = MakePage(pc.kind, pc.w, pc.h, pc.w + pc.h);
    for (uint8_t s : encs) {
      const Result src = Convert(page.bits, Param(pc.w, pc.h, ENC_RAW, s, 3));
      ASSERT_EQ(src.rc, 0);
      for (uint8_t t : encs) {
        SCOPED_TRACE(testing::Message() << PageKindName(pc.kind) << " " << pc.w << "x" << pc.h
                                        << " src " << int(s) << " trg " << int(t));
        // Row sources carry no end marker: give the height; coded ones end at RTC / EOFB.
        const bool rows = s == ENC_RAW || s == ENC_RLE;
        const Result mid = Convert(src.out, Param(pc.w, rows ? pc.h : 0, s, t, 2),
                                   Driving{4093, 1 << 16});
        ASSERT_EQ(mid.rc, 0);
        ASSERT_EQ(mid.status.state, HOECNV_STATE_COMPLETE);
        EXPECT_EQ(mid.status.targetLines, pc.h);
        EXPECT_EQ(mid.status.badLines, 0);
        const bool trows = t == ENC_RAW || t == ENC_RLE;
        const Result back = Convert(mid.out, Param(pc.w, trows ? pc.h : 0, t, ENC_RAW, 0));
        ASSERT_EQ(back.rc, 0);
        ASSERT_EQ(back.out.size(), page.bits.size());
        EXPECT_TRUE(back.out == page.bits);
      }
    }
  }
}

}  // namespace
