// stream_cut_test.cc - the output never depends on how the source is cut: every source coding,
// fed in pieces of 1, 7 and 4096 bytes and of 30, 32 and 64 KB, converts to the bytes of the
// one-call conversion. The fixtures include what a carry area of a fixed size cannot hold:
// fill of more than 64 KB between two lines, and lines longer than any piece (legal MH / MR
// lines of zero-length run pairs, run-length rows of zero-count codes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fax_bits.h"
#include "hcv_pages.h"

using namespace hcvtest;

namespace {

constexpr uint32_t kW = 1728, kH = 40;

struct Fixture {
  std::string name;
  uint8_t encoding;
  std::vector<uint8_t> data;
  Page page;  // what it decodes to
};

// Bit position just past the EOL (and tag bit, for MR) that starts line `line`.
size_t AfterEol(const std::string &bits, int line, bool mr) {
  size_t at = 0;
  for (int i = 0; i <= line; ++i) {
    at = bits.find("000000000001", at);
    if (at == std::string::npos) return at;
    at += 12;
  }
  return at + (mr ? 1 : 0);
}

std::vector<Fixture> Fixtures() {
  std::vector<Fixture> v;
  const Page page = MakePage(PageKind::kText, kW, kH, 23);
  for (uint8_t enc : {uint8_t(ENC_RAW), uint8_t(ENC_MH), uint8_t(ENC_MR), uint8_t(ENC_MMR),
                      uint8_t(ENC_RLE)}) {
    const Result coded = Convert(page.bits, Param(kW, kH, ENC_RAW, enc, 4));
    v.push_back({"page", enc, coded.out, page});
  }
  for (uint8_t enc : {uint8_t(ENC_MH), uint8_t(ENC_MR)}) {
    const bool mr = enc == ENC_MR;
    const std::string bits = BitString(Convert(page.bits, Param(kW, kH, ENC_RAW, enc, 4)).out);
    // 100 KB of fill bits before the EOL of line 5.
    std::string fill = bits;
    fill.insert(AfterEol(bits, 5, mr) - 12 - (mr ? 1 : 0), std::string(800000 + 3, '0'));
    v.push_back({"long fill", enc, FromBits(fill), page});
    // Line 4 (one-dimensional also in MR, K being 4) starts with 40,000 pairs of
    // zero-length white and black runs: some 88 KB for one line, longer than a 64 KB piece
    // and than the staging copy of carried bytes.
    std::string pairs;
    for (int i = 0; i < 40000; ++i) pairs += W(0) + K(0);
    std::string longLine = bits;
    longLine.insert(AfterEol(bits, 4, mr), pairs);
    v.push_back({"long line", enc, FromBits(longLine), page});
  }
  {
    // Run-length rows, row 2 preceded by 20,000 codes that repeat a byte zero times (40 KB).
    std::vector<uint8_t> rle;
    for (uint32_t y = 0; y < kH; ++y) {
      const std::vector<uint8_t> row(page.bits.begin() + y * page.rowBytes,
                                     page.bits.begin() + (y + 1) * page.rowBytes);
      if (y == 2)
        for (int i = 0; i < 20000; ++i) rle.insert(rle.end(), {0xC0, 0x00});
      const Result r = Convert(row, Param(kW, 1, ENC_RAW, ENC_RLE));
      rle.insert(rle.end(), r.out.begin(), r.out.end());
    }
    v.push_back({"long line", ENC_RLE, rle, page});
  }
  return v;
}

TEST(StreamCut, AnyPieceSizeGivesTheOneCallOutput) {
  for (const Fixture &f : Fixtures()) {
    const bool rows = f.encoding == ENC_RAW || f.encoding == ENC_RLE;
    const HoeCnvParam p = Param(kW, rows ? kH : 0, f.encoding, ENC_RAW);
    const Result whole = Convert(f.data, p);
    SCOPED_TRACE(testing::Message() << f.name << ", source " << int(f.encoding) << ", "
                                    << f.data.size() << " bytes");
    ASSERT_EQ(whole.rc, 0);
    ASSERT_EQ(whole.out, f.page.bits);
    EXPECT_EQ(whole.status.badLines, 0);
    for (size_t piece : {size_t(1), size_t(7), size_t(4096), size_t(30 * 1024),
                         size_t(32 * 1024), size_t(64 * 1024)}) {
      SCOPED_TRACE(testing::Message() << "pieces of " << piece);
      const Result r = Convert(f.data, p, Driving{piece, 1 << 20});
      EXPECT_EQ(r.rc, 0);
      EXPECT_EQ(r.out, whole.out);
      EXPECT_EQ(r.status.targetLines, whole.status.targetLines);
      EXPECT_EQ(r.status.badLines, whole.status.badLines);
    }
  }
}

}  // namespace
