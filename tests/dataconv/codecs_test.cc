// codecs_test.cc - the coded and row formats through the public calls: exact MH / MR / MMR
// bit streams, EOL and fill handling, end-of-page markers, bad lines, bit order, inversion,
// row alignment, minimum line length, K factor and the run-length rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hcv_pages.h"
#include "fax_bits.h"

using namespace hcvtest;

namespace {

Page ThreeLines() {
  Page p = BlankPage(1728, 3);
  for (uint32_t x = 0; x < 10; ++x) p.SetBlack(x, 1);  // line 1 starts black
  for (uint32_t x = 100; x < 103; ++x) p.SetBlack(x, 2);
  return p;
}

TEST(FaxEncode, MhThreeLinesExactStream) {
  const Page p = ThreeLines();
  const Result r = Convert(p.bits, Param(1728, 3, ENC_RAW, ENC_MH));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.status.state, HOECNV_STATE_COMPLETE);
  EXPECT_EQ(r.status.targetLines, 3);
  // Runs alternate from white, so a line starting black needs a white run of 0 first. Each line's
  // runs add up to the width: 0 + 10 + 1718 and 100 + 3 + 1625 are both 1728. With no minimum line
  // length set, zeros are added only after the RTC.
  const std::string want =
      Pad32(kEol + Codes(1728, false) +                                    // all white
            kEol + Codes(0, false) + Codes(10, true) + Codes(1718, false) +   // starts black
            kEol + Codes(100, false) + Codes(3, true) + Codes(1625, false) + Rtc());
  EXPECT_EQ(BitString(r.out), want);
  EXPECT_EQ(r.out.size() % 4, 0u);
  // The all-white line is EOL, makeup 1728, terminating 0.
  EXPECT_EQ(Codes(1728, false), "010011011" "00110101");
}

TEST(FaxEncode, LsbFirstTargetBytesAreNotReversed) {
  const Page p = ThreeLines();
  HoeCnvParam msb = Param(1728, 3, ENC_RAW, ENC_MH), lsb = msb;
  lsb.trgFlags = HOECNV_FLAG_LSB_FIRST;
  const Result a = Convert(p.bits, msb), b = Convert(p.bits, lsb);
  ASSERT_EQ(a.out.size(), b.out.size());
  // The flag mirrors the bits inside each byte but leaves the byte order alone: 0x01 in the first
  // stream must be 0x80 in the second.
  for (size_t i = 0; i < a.out.size(); ++i) EXPECT_EQ(Reverse(a.out[i]), b.out[i]) << i;
}

TEST(FaxEncode, MrKFactorTwoAlternatesTags) {
  const Page p = BlankPage(64, 5);
  const Result r = Convert(p.bits, Param(64, 5, ENC_RAW, ENC_MR, 2));
  ASSERT_EQ(r.rc, 0);
  // Blank lines: 1-D is white 64 = makeup 64 + terminating 0; 2-D is V0 (b1 at the width).
  const std::string one = kEol + "1" + Codes(64, false), two = kEol + "0" + "1";
  // In MR the EOLs of the end marker carry a tag as well, here 1 on all six.
  std::string rtc;
  for (int i = 0; i < 6; ++i) rtc += kEol + "1";
  EXPECT_EQ(BitString(r.out), Pad32(one + two + one + two + one + rtc));
}

TEST(FaxEncode, MmrHasNoEolButEofb) {
  Page p = BlankPage(16, 2);
  p.SetBlack(3, 0);
  p.SetBlack(3, 1);
  const Result r = Convert(p.bits, Param(16, 2, ENC_RAW, ENC_MMR));
  ASSERT_EQ(r.rc, 0);
  // Line 0 against a white reference: horizontal W3 B1, then V0 closes at the width... the
  // coder's choice is fixed: H, W3, B1, then a1 = 16 equals b1 = 16: V0. Line 1 equals line 0:
  // V0 V0 V0.
  const std::string line0 = B(hcv::kModeCode[hcv::kModeHoriz]) + Codes(3, false) + Codes(1, true) + "1";
  const std::string line1 = "111";
  // Lines follow each other without separators, and two bare EOL codes close the page before the
  // padding.
  EXPECT_EQ(BitString(r.out), Pad32(line0 + line1 + kEol + kEol));
}

TEST(FaxEncode, MinLineBitsPadsToAWordBoundary) {
  for (uint16_t m : {uint16_t(100), uint16_t(128)}) {
    SCOPED_TRACE(m);
    const Page p = BlankPage(64, 2);
    HoeCnvParam par = Param(64, 2, ENC_RAW, ENC_MH);
    par.minLineBits = m;  // 100 behaves as 128
    const Result r = Convert(p.bits, par);
    ASSERT_EQ(r.rc, 0);
    std::string line = kEol + Codes(64, false);
    // The minimum counts the EOL, and the fill zeros go after the line's data, ahead of the next
    // EOL. 100 bits are raised to the next multiple of 32, so both settings give the same stream;
    // the RTC is not stretched.
    line.resize(128, '0');
    EXPECT_EQ(BitString(r.out), Pad32(line + line + Rtc()));
  }
}

TEST(FaxDecode, MhEdgeCases) {
  const std::string l8w = Codes(8, false);           // white line of width 8
  const std::string l8b = Codes(0, false) + Codes(8, true);
  struct Case {
    const char *what;
    std::string bits;
    // 0 leaves the height open, so the end comes from the RTC or from the end of the data.
    uint16_t height;
    std::vector<uint8_t> rows;  // expected rows (first byte of each 4-byte row)
    int rc;
    uint16_t bad;
  };
  // White 3, black 2 and three missing pixels left white read 11100111, hence 0xE7. In the broken
  // end-of-page case the row decoded earlier is still expected, because Convert also keeps the
  // bytes delivered by a failing call.
  const Case cases[] = {
      {"no leading EOL: bits before the first EOL are skipped", "1011" + kEol + l8b + Rtc(), 0,
       {0x00}, 0, 0},
      {"fill zeros before EOLs", "0000000" + kEol + l8b + "00000" + kEol + l8w + Rtc(), 0,
       {0x00, 0xFF}, 0, 0},
      {"RTC ends the image though the height is larger and data follow",
       kEol + l8b + Rtc() + kEol + l8b, 5, {0x00}, 0, 0},
      {"black run 0 at the end of a line", kEol + l8w + Codes(0, true) + kEol + l8b + Rtc(), 0,
       {0xFF, 0x00}, 0, 0},
      {"short line counted as bad, rest white", kEol + Codes(3, false) + Codes(2, true) + kEol + l8b +
       Rtc(), 0, {0xE7, 0x00}, 0, 1},
      {"EOL followed by two EOLs: broken end of page", kEol + l8b + kEol + kEol + kEol + l8w, 0,
       {0x00}, HOECNV_FAILURE, 0},
      {"data ending without RTC", kEol + l8b + kEol + l8w, 0, {0x00, 0xFF}, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // FromBits fills the last byte with zeros, so the data without an RTC can end in a few zero
    // bits, which must not count as another line.
    const Result r = Convert(FromBits(c.bits), Param(8, c.height, ENC_MH, ENC_RAW));
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.status.badLines, c.bad);
    std::vector<uint8_t> first;
    // A row of width 8 takes four bytes, and the first holds all its pixels.
    for (size_t i = 0; i < r.out.size(); i += 4) first.push_back(r.out[i]);
    EXPECT_EQ(first, c.rows);
  }
}

TEST(FaxDecode, WhiteRunOnePastLargestMakeup) {
  // Width 2562: white 2561 = makeup 2560 + terminating 1, then black 1.
  const std::string bits = kEol + B(hcv::kWhiteMakeup[40]) + B(hcv::kWhiteTerm[1]) + Codes(1, true) + Rtc();
  const Result r = Convert(FromBits(bits), Param(2562, 0, ENC_MH, ENC_RAW));
  ASSERT_EQ(r.rc, 0);
  const Page p = AsPage(r.out, 2562, 1);
  EXPECT_EQ(r.status.targetLines, 1);
  // Pixels count from 0, so white covers 0 to 2560 and black is the last pixel, 2561. Checking
  // both neighbours shows a run that is off by one either way.
  EXPECT_TRUE(p.Black(2561, 0));
  EXPECT_FALSE(p.Black(2560, 0));
  EXPECT_EQ(r.status.badLines, 0);
}

TEST(FaxDecode, MrEndsAtSixEolPlusOne) {
  // The tag bits of the five EOLs after the first are not compared.
  const std::string line = kEol + "1" + Codes(0, false) + Codes(8, true);
  const std::string rtc = kEol + "1" + kEol + "0" + kEol + "1" + kEol + "0" + kEol + "1" + kEol + "0";
  // The extra line after the end marker must not be decoded: the result is a single row, with its
  // three padding bytes white.
  const Result r = Convert(FromBits(line + rtc + line), Param(8, 0, ENC_MR, ENC_RAW));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, std::vector<uint8_t>({0x00, 0xFF, 0xFF, 0xFF}));
}

TEST(FaxDecode, BadLinesCountedOrStopping) {
  std::string bits;
  for (int i = 0; i < 3; ++i) bits += kEol + Codes(2, false);  // each stops short of width 8
  bits += kEol + Codes(8, false) + Rtc();
  HoeCnvParam p = Param(8, 0, ENC_MH, ENC_RAW);
  const Result counted = Convert(FromBits(bits), p);
  EXPECT_EQ(counted.rc, 0);
  EXPECT_EQ(counted.status.badLines, 3);
  // Bad lines are still delivered, so three short lines and one good line make four.
  EXPECT_EQ(counted.status.targetLines, 4);
  // With the stop set, the first short line is counted as bad but not as a target line, and the
  // call fails.
  p.stopOnBadLine = 1;
  const Result stopped = Convert(FromBits(bits), p);
  EXPECT_EQ(stopped.rc, HOECNV_BAD_DATA);
  EXPECT_EQ(stopped.status.badLines, 1);
  EXPECT_EQ(stopped.status.targetLines, 0);
}

TEST(FaxDecode, LsbFirstSourceEqualsMsbFirst) {
  const Page page = MakePage(PageKind::kText, 300, 60);
  for (uint8_t enc : {uint8_t(ENC_MH), uint8_t(ENC_MR), uint8_t(ENC_MMR)}) {
    SCOPED_TRACE(int(enc));
    const Result coded = Convert(page.bits, Param(300, 60, ENC_RAW, enc, 3));
    ASSERT_EQ(coded.rc, 0);
    std::vector<uint8_t> reversed = coded.out;
    for (auto &b : reversed) b = Reverse(b);
    // Height 0 makes the decoder find the end by the marker alone, in either bit order.
    HoeCnvParam back = Param(300, 0, enc, ENC_RAW);
    const Result a = Convert(coded.out, back);
    back.srcFlags = HOECNV_FLAG_LSB_FIRST;
    const Result b = Convert(reversed, back);
    EXPECT_EQ(a.out, page.bits);
    EXPECT_EQ(b.out, page.bits);
  }
}

TEST(FaxDecode, MmrGarbageStopsInsteadOfLooping) {
  // 0x00 bytes match no mode code and are no end-of-block: undecodable, and MMR cannot
  // resynchronise.
  const std::vector<uint8_t> junk = {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x55};
  const Result r = Convert(junk, Param(64, 0, ENC_MMR, ENC_RAW));
  EXPECT_EQ(r.rc, HOECNV_BAD_DATA);
}

TEST(Rows, RunLengthCodes) {
  struct Case {
    const char *what;
    std::vector<uint8_t> row;  // 4-byte multiple, the target row
    std::vector<uint8_t> coded;
  };
  std::vector<uint8_t> a16(16, 0x41), c5 = {0xC5, 0x10, 0x20, 0x30}, v100(100, 0x55);
  v100.resize(100);
  // A run is 0xC0 plus its count, then the value: 16 gives 0xD0. The count ends at 63, so 100
  // splits into 63 (0xFF) and 37 (0xE5). A lone 0xC5 would read as a run code and therefore needs
  // a run of 1, while smaller bytes stand for themselves.
  const Case cases[] = {
      {"16 equal bytes", a16, {0xD0, 0x41}},
      {"single byte 0xC5 and three literals", c5, {0xC1, 0xC5, 0x10, 0x20, 0x30}},
      {"100 equal bytes", v100, {0xFF, 0x55, 0xE5, 0x55}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t width = static_cast<uint32_t>(c.row.size() * 8);
    const Result r = Convert(c.row, Param(width, 1, ENC_RAW, ENC_RLE));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, c.coded);
    // No height is given here, so the row count follows from the data.
    const Result back = Convert(c.coded, Param(width, 0, ENC_RLE, ENC_RAW));
    EXPECT_EQ(back.out, c.row);
  }
}

TEST(Rows, RunLengthDecodingEdges) {
  // 0xC0 v yields nothing; a run past the row end is cut, the next row starts with the next
  // code byte.
  const std::vector<uint8_t> src = {0xC0, 0x12, 0xC6, 0xAA, 0x0F, 0x01, 0x02, 0x03, 0x04};
  const Result r = Convert(src, Param(32, 0, ENC_RLE, ENC_RAW));
  ASSERT_EQ(r.rc, 0);
  // Of the six 0xAA bytes four fill the row and two are dropped. The last byte, 0x04, starts a
  // third row that the data never fill, and that row is not delivered.
  EXPECT_EQ(r.out, std::vector<uint8_t>({0xAA, 0xAA, 0xAA, 0xAA, 0x0F, 0x01, 0x02, 0x03}));
  // Inverted source: every decoded byte complemented.
  HoeCnvParam inv = Param(32, 0, ENC_RLE, ENC_RAW);
  inv.srcFlags = HOECNV_FLAG_INVERTED;
  const Result ri = Convert({0xC4, 0x00}, inv);
  EXPECT_EQ(ri.out, std::vector<uint8_t>({0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(Rows, InvertedRawTargetOfBlankLines) {
  HoeCnvParam p = Param(40, 0, ENC_MH, ENC_RAW);
  p.trgFlags = HOECNV_FLAG_INVERTED;
  const std::string blank = kEol + Codes(40, false);
  const Result r = Convert(FromBits(blank + blank + Rtc()), p);
  ASSERT_EQ(r.rc, 0);
  // Width 40 takes 8 bytes per row, so two rows make 16. The padding past pixel 40 is inverted
  // along with the pixels.
  EXPECT_EQ(r.out, std::vector<uint8_t>(16, 0x00));
}

TEST(Rows, InvertedRleSourceKeepsItsColoursIntoCodedTargets) {
  // A black line given inverted (0 = white, so 0xFF = black) must code as black.
  HoeCnvParam p = Param(32, 0, ENC_RLE, ENC_MH);
  p.srcFlags = HOECNV_FLAG_INVERTED;
  const Result coded = Convert({0xC4, 0xFF}, p);
  ASSERT_EQ(coded.rc, 0);
  // Decoding without any flag shows the colour that the coded stream itself holds.
  const Result back = Convert(coded.out, Param(32, 0, ENC_MH, ENC_RAW));
  EXPECT_EQ(back.out, std::vector<uint8_t>(4, 0x00));
}

TEST(Rows, ByteAlignedAndWordAlignedSourceRows) {
  const Page page = MakePage(PageKind::kText, 77, 40, 3);
  HoeCnvParam p = Param(77, 40, ENC_RAW, ENC_RAW);
  const Result word = Convert(page.bits, p);
  p.srcFlags = HOECNV_FLAG_BYTE_ALIGNED;
  // 77 pixels need 10 bytes when byte-aligned and 12 when word-aligned; Repack drops the two
  // padding bytes of each row.
  const Result byte = Convert(Repack(page, 10), p);
  EXPECT_EQ(word.out, page.bits);
  EXPECT_EQ(byte.out, page.bits);  // target rows are always 32-bit aligned
}

TEST(Rows, PaddingBitsOfRawSourcesAreIgnored) {
  Page page = MakePage(PageKind::kRandom, 20, 5);
  std::vector<uint8_t> dirty = page.bits;
  for (size_t i = 0; i < dirty.size(); i += 4) dirty[i + 2] &= 0xF0, dirty[i + 3] = 0;
  // Coded targets read the rows where they lie in the source piece, except where a row's
  // whole 64-bit words do not lie in it (the last row of a piece).
  for (uint8_t enc : {uint8_t(ENC_MH), uint8_t(ENC_MR), uint8_t(ENC_MMR)}) {
    for (size_t piece : {SIZE_MAX, size_t(1), size_t(7)}) {
      SCOPED_TRACE(std::to_string(enc) + " piece " + std::to_string(piece));
      Driving d;
      d.piece = piece;
      const Result r = Convert(dirty, Param(20, 5, ENC_RAW, enc, 2), d);
      const Result back = Convert(r.out, Param(20, 0, enc, ENC_RAW));
      EXPECT_EQ(back.out, page.bits);
    }
  }
}

TEST(Rows, KnownHeightStopsEarly) {
  const Page page = MakePage(PageKind::kStripes, 32, 20);
  const Result r = Convert(page.bits, Param(32, 10, ENC_RAW, ENC_RAW));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.status.targetLines, 10);
  // Ten rows of 4 bytes are 40 bytes; the other ten rows supplied yield nothing.
  EXPECT_EQ(r.out, std::vector<uint8_t>(page.bits.begin(), page.bits.begin() + 40));
}

}  // namespace

namespace {

// Coded lines rendered straight into the caller's buffer: not one byte past targetBytes
// is written, whatever the row length (row bytes of 4, 8, 12 and 16).
TEST(Rows, RawTargetWritesNothingPastTargetBytes) {
  for (uint32_t width : {32u, 64u, 90u, 128u}) {
    SCOPED_TRACE(width);
    const Page page = MakePage(PageKind::kText, width, 30, 3);
    for (uint8_t enc : {uint8_t(ENC_MH), uint8_t(ENC_MR), uint8_t(ENC_MMR)}) {
      const Result coded = Convert(page.bits, Param(width, 30, ENC_RAW, enc, 2));
      ASSERT_EQ(coded.rc, 0);
      HoeCnvStatus st{};
      int32_t h = 0;
      const HoeCnvParam p = Param(width, 0, enc, ENC_RAW);
      ASSERT_EQ(HoeCnvOpen(&h, &st, &p, 0), 0);
      std::vector<uint8_t> buf(4096, 0x5A);
      ASSERT_EQ(HoeCnvPutSrc(h, coded.out.data(), int32_t(coded.out.size())), 0);
      ASSERT_EQ(HoeCnvPrepTrg(h, buf.data(), int32_t(buf.size())), 0);
      if (st.state == HOECNV_STATE_NEED_SOURCE) {
        ASSERT_EQ(HoeCnvPutSrc(h, nullptr, 0), 0);
      }
      ASSERT_EQ(st.state, HOECNV_STATE_COMPLETE);
      EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + st.targetBytes), page.bits);
      EXPECT_EQ(std::vector<uint8_t>(buf.begin() + st.targetBytes, buf.end()),
                std::vector<uint8_t>(buf.size() - st.targetBytes, 0x5A));
      HoeCnvClose(h);
    }
  }
}

}  // namespace
