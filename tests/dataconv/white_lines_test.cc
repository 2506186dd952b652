// white_lines_test.cc - the short cuts of the decoders for white lines: a one-dimensional
// line that is a single white run right after its EOL (taken as one bit string), and a
// two-dimensional white line below a white one (a single V0). A table over widths around the
// makeup codes and past the longest run of one makeup code, both bit orders, fill before the
// EOLs, and pieces that cut the source anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hcv_pages.h"

using namespace hcvtest;

namespace {

// White lines beside lines that are white but for one pixel at either edge, a black line,
// and one-dimensional lines (K 4) that are white, below white and non-white lines.
Page WhiteLinesPage(uint32_t w) {
  Page p = BlankPage(w, 15);
  p.SetBlack(w - 1, 2);
  p.SetBlack(0, 4);
  for (uint32_t x = 0; x < w; ++x) p.SetBlack(x, 7);
  p.SetBlack(w / 2, 12);
  p.SetBlack(w / 2, 13);  // a two-dimensional line that starts with V0 below a non-white one
  return p;
}

TEST(WhiteLines, DecodeToTheirRowsAtAnyWidthBitOrderAndPieceSize) {
  const uint32_t widths[] = {1, 7, 63, 64, 65, 1727, 1728, 1729, 2559, 2560, 2561, 2623, 2624, 2700, 8192};
  const size_t pieces[] = {SIZE_MAX, 1, 7, 1024};
  for (uint32_t w : widths) {
    const Page page = WhiteLinesPage(w);
    for (uint8_t enc : {uint8_t(ENC_MH), uint8_t(ENC_MR), uint8_t(ENC_MMR)}) {
      for (uint16_t minLineBits : {uint16_t(0), uint16_t(96)}) {
        if (enc == ENC_MMR && minLineBits) continue;  // MMR lines have no fill
        HoeCnvParam toCoded = Param(w, page.height, ENC_RAW, enc, 4);
        toCoded.minLineBits = minLineBits;
        const Result coded = Convert(page.bits, toCoded);
        ASSERT_EQ(coded.rc, 0);
        std::vector<uint8_t> reversed = coded.out;
        for (auto &b : reversed) b = Reverse(b);
        for (bool lsb : {false, true}) {
          for (size_t piece : pieces) {
            SCOPED_TRACE("width " + std::to_string(w) + " coding " + std::to_string(enc) +
                         " fill " + std::to_string(minLineBits) + (lsb ? " lsb" : " msb") +
                         " piece " + std::to_string(piece));
            HoeCnvParam back = Param(w, 0, enc, ENC_RAW);
            if (lsb) back.srcFlags = HOECNV_FLAG_LSB_FIRST;
            Driving d;
            d.piece = piece;
            const Result r = Convert(lsb ? reversed : coded.out, back, d);
            EXPECT_EQ(r.rc, 0);
            EXPECT_EQ(r.status.badLines, 0);
            EXPECT_EQ(r.out, page.bits);
          }
        }
      }
    }
  }
}

}  // namespace
