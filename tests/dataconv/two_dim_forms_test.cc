// two_dim_forms_test.cc - the two forms of the two-dimensional mode loop (one for lines where
// a code's next b1 is often not the element after its own, one for lines where that is rare)
// decode every line alike, and as it was coded: lines made to need such "far" steps (VL codes
// left of the element before b1, VR codes on or past the element after it), pass codes,
// strings of V0, horizontal codes, lines that end in either colour, and damaged data.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hcv_internal.h"
#include "line_codec.h"
#include "qeldnt4c_dec.h"

using namespace hcv;
using hcvtest::ChangeList;
using hcvtest::CodeLine;

namespace {

// Changing elements of a random line: runs of 1 to maxRun pixels, the first one of either
// colour (a line may start black: its first element is then 0).
std::vector<uint32_t> RandomLine(uint32_t width, uint32_t maxRun, std::mt19937 &rng) {
  std::vector<uint32_t> c;
  uint32_t x = rng() % 2 ? 0 : 1 + rng() % maxRun;
  while (x < width) {
    c.push_back(x);
    x += 1 + rng() % maxRun;
  }
  return c;
}

// A line close to `ref`: its changes moved by up to 3 pixels either way (vertical codes of
// every kind, far steps among them where the runs are short), now and then a pair of changes
// left out (pass codes) or a pair put in (horizontal codes).
std::vector<uint32_t> NearLine(const std::vector<uint32_t> &ref, uint32_t width,
                               std::mt19937 &rng) {
  std::vector<uint32_t> c;
  for (size_t i = 0; i < ref.size(); ++i) {
    if (rng() % 16 == 0 && i + 1 < ref.size()) {
      ++i;  // both changes of a run dropped: the coding line passes them
      continue;
    }
    const int32_t x = static_cast<int32_t>(ref[i]) + static_cast<int32_t>(rng() % 7) - 3;
    if (x >= 0 && x < static_cast<int32_t>(width) &&
        (c.empty() || static_cast<uint32_t>(x) > c.back()))
      c.push_back(static_cast<uint32_t>(x));
    if (rng() % 24 == 0 && !c.empty() && c.back() + 3 < width) {
      c.push_back(c.back() + 1);  // a new short run of each colour
      c.push_back(c.back() + 1);
    }
  }
  return c;
}

std::vector<uint8_t> EncodeMmr(const std::vector<uint32_t> &line, const std::vector<uint32_t> &ref,
                               uint32_t width) {
  ChangeList l(line, width), r(ref, width);
  std::vector<uint8_t> data;
  EXPECT_EQ(CodeLine(l.ch, r.ch, ENC_MMR, width, data), CNV_OK);
  return data;
}

struct Decoded {
  int32_t res = 0;
  uint64_t pos = 0;
  std::vector<uint32_t> c;
  uint32_t farAvg = 0;
};

// One MMR line from bit `pos` with the given form of the mode loop.
Decoded DecodeWith(bool commonFar, const std::vector<uint8_t> &data, uint64_t pos,
                   const std::vector<uint32_t> &ref, uint32_t width) {
  ChangeList r(ref, width), out({}, width);
  BitReader rd;
  rd.p = data.data();
  rd.nbytes = data.size();
  rd.pos = pos;
  ImageDesc d;
  d.encoding = ENC_MMR;
  d.width = width;
  LoopForm form;
  form.commonFar = commonFar;
  DecodeCtl ctl;
  ctl.form = &form;
  Decoded got;
  got.res = FaxDecodeLine(rd, r.ch, out.ch, d, ctl);
  got.pos = rd.pos;
  got.c = out.Elements();
  got.farAvg = form.farAvg;
  return got;
}

const uint32_t kWidths[] = {1, 2, 5, 31, 64, 65, 200, 1728};

TEST(TwoDimForms, BothDecodeCodedLinesAsCoded) {
  std::mt19937 rng(23);
  int linesWithFarSteps = 0;
  for (uint32_t width : kWidths) {
    for (uint32_t maxRun : {1u, 2u, 3u, 4u, 9u, 60u}) {
      for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("width " + std::to_string(width) + " runs up to " + std::to_string(maxRun) +
                     " round " + std::to_string(round));
        const std::vector<uint32_t> ref = RandomLine(width, maxRun, rng);
        const std::vector<uint32_t> line =
            round % 8 == 7 ? RandomLine(width, maxRun, rng) : NearLine(ref, width, rng);
        const std::vector<uint8_t> data = EncodeMmr(line, ref, width);
        for (bool commonFar : {true, false}) {
          const Decoded got = DecodeWith(commonFar, data, 0, ref, width);
          ASSERT_EQ(got.res, CNV_OK) << "common far " << commonFar;
          ASSERT_EQ(got.c, line) << "common far " << commonFar;
          if (commonFar && got.farAvg) ++linesWithFarSteps;
        }
      }
    }
  }
  // The lines above do need far steps, and plenty of them.
  EXPECT_GT(linesWithFarSteps, 300);
}

TEST(TwoDimForms, BothDecodeDamagedDataAlike) {
  // Random bits, biased towards the short codes (one bits), line after line: every line's
  // result, the position it stops at and its changes are the same in both forms.
  std::mt19937 rng(29);
  for (uint32_t width : kWidths) {
    for (int round = 0; round < 60; ++round) {
      std::vector<uint8_t> data(64 + rng() % 256);
      for (auto &b : data) b = static_cast<uint8_t>(rng() | (round % 2 ? rng() : 0));
      std::vector<uint32_t> ref = RandomLine(width, 1 + rng() % 5, rng);
      uint64_t pos = 0;
      for (int lineNo = 0; lineNo < 50 && pos < data.size() * 8; ++lineNo) {
        SCOPED_TRACE("width " + std::to_string(width) + " round " + std::to_string(round) +
                     " line " + std::to_string(lineNo));
        const Decoded a = DecodeWith(true, data, pos, ref, width);
        const Decoded b = DecodeWith(false, data, pos, ref, width);
        ASSERT_EQ(a.res, b.res);
        ASSERT_EQ(a.pos, b.pos);
        ASSERT_EQ(a.c, b.c);
        if ((a.res != CNV_OK && a.res != CNV_BAD_LINE) || a.pos == pos) break;
        pos = a.pos;
        ref = a.c;
      }
    }
  }
}

}  // namespace
