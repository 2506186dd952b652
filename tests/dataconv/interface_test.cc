// interface_test.cc - the calling rules of the four exported functions: handles, states,
// length arguments, the return codes and the byte layout of the caller's records.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "hcv_pages.h"

using namespace hcvtest;

// Calls the exported functions in right and wrong order and checks return codes, handles and the
// status record, which later calls keep updating in the caller's memory and which must therefore
// outlive the handle. As the tests expect, state is 1 after open, 2 after a source piece is put
// and 3 once the conversion is complete. Handles are numbers from 1 to 16 shared by the whole
// process, so a test has to close what it opens or the slot numbers expected elsewhere no longer
// hold. The last tests run whole conversions through Convert, which closes its own handle.
extern "C" int hcv_c_header_check(void);

namespace {

// A nonzero result tells which check failed: 1 or 2 for record sizes and offsets, 3 to 5 for the
// open and the two closes.
TEST(Interface, HeaderCompilesAsPlainC) { EXPECT_EQ(hcv_c_header_check(), 0); }

// Each field gets a value whose little-endian bytes continue the count 1, 2, 3 and so on, so a
// moved, resized or padded field shows up at the first byte that breaks the sequence.
TEST(Interface, RecordsAreByteExact) {
  HoeCnvStatus st{};
  st.state = 0x0201;
  // These are bytes 3 to 6, so the four-byte field follows the two-byte state directly, with no
  // alignment gap.
  st.targetBytes = 0x06050403;
  st.badLines = 0x0807;
  st.srcXRes = 0x0A09;
  st.srcYRes = 0x0C0B;
  st.reserved = 0x0E0D;
  st.trgXRes = 0x100F;
  st.trgYRes = 0x1211;
  st.targetLines = 0x1413;
  const auto *b = reinterpret_cast<const uint8_t *>(&st);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(b[i], i + 1) << "status byte " << i;

  HoeCnvParam p{};
  p.srcWidth = 0x0201;
  p.srcHeight = 0x0403;
  p.srcEncoding = 0x05;
  p.srcFlags = 0x06;
  p.trgEncoding = 0x07;
  p.trgFlags = 0x08;
  p.minLineBits = 0x0A09;
  p.kFactor = 0x0C0B;
  p.stopOnBadLine = 0x100F0E0D;
  p.xTargetUnits = 0x1211;
  p.xSourceUnits = 0x1413;
  p.yTargetUnits = 0x1615;
  p.ySourceUnits = 0x1817;
  p.xOffset = 0x1A19;
  p.yOffset = 0x1C1B;
  p.trgWidth = 0x1E1D;
  p.trgHeight = 0x201F;
  const auto *q = reinterpret_cast<const uint8_t *>(&p);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(q[i], i + 1) << "param byte " << i;
}

TEST(Interface, SeventeenthOpenFailsAndFreedSlotIsReused) {
  HoeCnvStatus st[17] = {};
  HoeCnvParam p = Param(8, 1, ENC_RAW, ENC_RAW);
  int32_t h[17] = {};
  for (int i = 0; i < 16; ++i) {
    ASSERT_EQ(HoeCnvOpen(&h[i], &st[i], &p, 0), HOECNV_OK);
    // Holds only if no handle is open when the test starts, since free slots are given out from 1
    // upwards.
    EXPECT_EQ(h[i], i + 1);
  }
  EXPECT_EQ(HoeCnvOpen(&h[16], &st[16], &p, 0), HOECNV_NO_FREE_HANDLE);
  EXPECT_EQ(HoeCnvClose(5), HOECNV_OK);
  int32_t again = 0;
  EXPECT_EQ(HoeCnvOpen(&again, &st[16], &p, 0), HOECNV_OK);
  // Slot 5 is the only free one at this point, so the new handle must take its number.
  EXPECT_EQ(again, 5);
  h[4] = again;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(HoeCnvClose(h[i]), HOECNV_OK);
}

// One step of a call sequence with its expected return code and resulting state.
struct Step {
  const char *what;
  int call;  // 0 PutSrc, 1 PrepTrg, 2 Close, 3 PutSrc(bad handle), 4 PrepTrg(bad handle)
  // For HoeCnvPutSrc only the sign counts: a negative length is passed on, any other is replaced
  // by the real source size. HoeCnvPrepTrg gets the number as it stands.
  int32_t length;
  int32_t rc;
  int state;  // expected status.state after the call (-1: not checked)
};

// The steps run in order on one handle opened with param, so the state left by one step is the
// starting point of the next.
struct Sequence {
  const char *name;
  HoeCnvParam param;
  std::vector<Step> steps;
};

TEST(Interface, CallRulesTable) {
  const HoeCnvParam raw8 = Param(8, 2, ENC_RAW, ENC_RAW);
  // No record in this table is refused at open. Unsupported encodings, a missing K and bad
  // geometry come to light at the first HoeCnvPrepTrg, after a put that succeeds.
  HoeCnvParam enc3 = Param(8, 2, 3, 3);
  HoeCnvParam enc131 = Param(8, 2, ENC_RAW, 131);
  HoeCnvParam enc132src = Param(8, 2, 132, ENC_RAW);
  HoeCnvParam mrNoK = Param(8, 2, ENC_RAW, ENC_MR, 0);
  HoeCnvParam placeNoHeight = Param(8, 0, ENC_RAW, ENC_RAW);
  // A target width asks for placement, which needs a known source height, and here that height is
  // 0.
  placeNoHeight.trgWidth = 16;
  HoeCnvParam width0 = Param(0, 2, ENC_RAW, ENC_RAW);
  // 8192 pixels fill exactly 1024 bytes, so one pixel more is too wide.
  HoeCnvParam tooWide = Param(8193, 2, ENC_RAW, ENC_RAW);
  HoeCnvParam ratio = Param(8, 2, ENC_RAW, ENC_RAW);
  // 256 target units to 1 source unit is one past the limit of 255.
  ratio.xTargetUnits = 256;
  ratio.xSourceUnits = 1;
  HoeCnvParam stop = Param(8, 2, ENC_MH, ENC_RAW);
  stop.stopOnBadLine = 1;

  // A refused call leaves the state as it was, so the state expected after an error equals the one
  // before it. A sequence can therefore go on: after target lengths 0 and -5 the same handle still
  // completes with 1024.
  const std::vector<Sequence> seqs = {
      {"prep right after open", raw8, {{"prep", 1, 1024, HOECNV_WRONG_STATE, 1}}},
      {"put twice", raw8,
       {{"put", 0, 8, HOECNV_OK, 2}, {"put again", 0, 8, HOECNV_WRONG_STATE, 2}}},
      {"negative source length", raw8, {{"put", 0, -1, HOECNV_BAD_SOURCE_LENGTH, 1}}},
      {"target length 0 and -5", raw8,
       {{"put", 0, 8, HOECNV_OK, 2},
        {"prep 0", 1, 0, HOECNV_BAD_TARGET_LENGTH, 2},
        {"prep -5", 1, -5, HOECNV_BAD_TARGET_LENGTH, 2},
        {"prep", 1, 1024, HOECNV_OK, 3},
        {"prep after completion", 1, 1024, HOECNV_WRONG_STATE, 3},
        {"put after completion", 0, 8, HOECNV_WRONG_STATE, 3}}},
      {"bad handles", raw8,
       {{"put on 0", 3, 8, HOECNV_BAD_HANDLE, 1}, {"prep on 17", 4, 1024, HOECNV_BAD_HANDLE, 1}}},
      {"encoding 3 is raw", enc3, {{"put", 0, 8, HOECNV_OK, 2}, {"prep", 1, 1024, HOECNV_OK, 3}}},
      {"target 131 at first prep", enc131,
       {{"put", 0, 8, HOECNV_OK, 2}, {"prep", 1, 1024, HOECNV_UNSUPPORTED_ENCODING, 2}}},
      {"source 132 at first prep", enc132src,
       {{"put", 0, 8, HOECNV_OK, 2}, {"prep", 1, 1024, HOECNV_UNSUPPORTED_ENCODING, 2}}},
      {"MR without K", mrNoK,
       {{"put", 0, 8, HOECNV_OK, 2}, {"prep", 1, 1024, HOECNV_BAD_PARAMETER, 2}}},
      {"placement without height", placeNoHeight,
       {{"put", 0, 8, HOECNV_OK, 2}, {"prep", 1, 1024, HOECNV_BAD_GEOMETRY, 2}}},
      {"width 0", width0, {{"put", 0, 8, HOECNV_OK, 2}, {"prep", 1, 1024, HOECNV_BAD_GEOMETRY, 2}}},
      {"rows wider than 1024 bytes", tooWide,
       {{"put", 0, 8, HOECNV_OK, 2}, {"prep", 1, 1024, HOECNV_BAD_GEOMETRY, 2}}},
      {"scale ratio past the run table", ratio,
       {{"put", 0, 8, HOECNV_OK, 2}, {"prep", 1, 1024, HOECNV_BAD_GEOMETRY, 2}}},
      {"stop on first bad line", stop,
       {{"put", 0, 8, HOECNV_OK, 2}, {"prep", 1, 1024, HOECNV_BAD_DATA, 2}}},
      {"coded target buffer below one word", Param(8, 2, ENC_RAW, ENC_MMR),
       {{"put", 0, 8, HOECNV_OK, 2}, {"prep", 1, 3, HOECNV_BAD_TARGET_LENGTH, 2}}},
      {"close then calls", raw8,
       {{"close", 2, 0, HOECNV_OK, -1},
        {"put on closed", 0, 8, HOECNV_BAD_HANDLE, -1},
        {"close again", 2, 0, HOECNV_BAD_HANDLE, -1}}},
  };
  // Source of the "stop on bad line" case: an EOL and a line that does not fill the width
  // (white 2), then RTC. The other cases take two raw rows.
  const std::vector<uint8_t> rawRows = {0xFF, 0, 0, 0, 0x0F, 0, 0, 0};
  const std::vector<uint8_t> badMh =
      FromBits("000000000001" "0111" "000000000001000000000001000000000001"
               "000000000001000000000001000000000001");
  for (const Sequence &s : seqs) {
    SCOPED_TRACE(s.name);
    HoeCnvStatus st{};
    int32_t h = 0;
    ASSERT_EQ(HoeCnvOpen(&h, &st, &s.param, 0), HOECNV_OK);
    // Larger than any length in the table, so the length argument never exceeds the memory behind
    // it.
    std::vector<uint8_t> buf(4096);
    bool closed = false;
    const std::vector<uint8_t> &src = s.param.srcEncoding == ENC_MH ? badMh : rawRows;
    for (const Step &step : s.steps) {
      SCOPED_TRACE(step.what);
      int32_t rc = 0;
      switch (step.call) {
        case 0:
          rc = HoeCnvPutSrc(h, src.data(),
                            step.length < 0 ? step.length
                                            : static_cast<int32_t>(src.size()));
          break;
        case 1: rc = HoeCnvPrepTrg(h, buf.data(), step.length); break;
        case 2:
          rc = HoeCnvClose(h);
          closed = true;
          break;
        // 0 and 17 lie just outside the range 1 to 16. The open handle h is not touched, and its
        // state must stay 1.
        case 3: rc = HoeCnvPutSrc(0, src.data(), 8); break;
        case 4: rc = HoeCnvPrepTrg(17, buf.data(), step.length); break;
      }
      EXPECT_EQ(rc, step.rc);
      if (step.state >= 0) {
        EXPECT_EQ(st.state, step.state);
      }
    }
    // Closing here frees the slot for the next sequence; after a close step a second close would
    // return HOECNV_BAD_HANDLE.
    if (!closed) {
      EXPECT_EQ(HoeCnvClose(h), HOECNV_OK);
    }
  }
}

TEST(Interface, CloseOutOfRange) {
  EXPECT_EQ(HoeCnvClose(0), HOECNV_BAD_HANDLE);
  EXPECT_EQ(HoeCnvClose(17), HOECNV_BAD_HANDLE);
  EXPECT_EQ(HoeCnvClose(-1), HOECNV_BAD_HANDLE);
  // Within the range but free, which relies on the other tests having closed their handles.
  EXPECT_EQ(HoeCnvClose(3), HOECNV_BAD_HANDLE);  // never opened
}

TEST(Interface, NullRecordAddressesAtOpen) {
  HoeCnvStatus st{};
  HoeCnvParam p = Param(8, 1, ENC_RAW, ENC_RAW);
  int32_t h;
  // One address at a time is null while the other two are valid. No open succeeds, so h is never
  // read and nothing has to be closed.
  EXPECT_EQ(HoeCnvOpen(nullptr, &st, &p, 0), HOECNV_BAD_PARAMETER);
  EXPECT_EQ(HoeCnvOpen(&h, nullptr, &p, 0), HOECNV_BAD_PARAMETER);
  EXPECT_EQ(HoeCnvOpen(&h, &st, nullptr, 0), HOECNV_BAD_PARAMETER);
}

TEST(Interface, OpenSetsStatusAndFirstPutOnlyTakesThePiece) {
  HoeCnvStatus st{};
  // Nonzero values beforehand make it visible which fields open resets and which it leaves alone.
  st.state = 9;
  st.targetBytes = 77;
  st.badLines = 5;
  st.targetLines = 6;
  st.srcXRes = 200;
  HoeCnvParam p = Param(8, 1, ENC_RAW, ENC_RAW);
  int32_t h;
  ASSERT_EQ(HoeCnvOpen(&h, &st, &p, 0), HOECNV_OK);
  EXPECT_EQ(st.state, 1);
  // The cast makes a temporary copy: EXPECT_EQ takes its arguments by reference, and this field
  // sits at offset 2, which is not aligned for four bytes.
  EXPECT_EQ(uint32_t(st.targetBytes), 0u);
  EXPECT_EQ(st.badLines, 0);
  EXPECT_EQ(st.targetLines, 0);
  EXPECT_EQ(st.srcXRes, 200);  // the caller's fields stay
  // Set again after the open, so that the checks below show that the put changes the state and
  // leaves the counters alone.
  st.targetBytes = 55;
  st.badLines = 3;
  const uint8_t row[4] = {0x00, 0, 0, 0};
  ASSERT_EQ(HoeCnvPutSrc(h, row, 4), HOECNV_OK);
  EXPECT_EQ(st.state, 2);
  EXPECT_EQ(uint32_t(st.targetBytes), 55u);  // nothing converted yet
  EXPECT_EQ(st.badLines, 3);
  EXPECT_EQ(HoeCnvClose(h), HOECNV_OK);
}

TEST(Interface, EmptySourceGivesOnlyTheEndOfPageMarker) {
  struct Case {
    uint8_t enc;
    std::string bits;  // the whole output
  };
  const std::string eol = "000000000001";
  std::string rtc, rtcMr;
  for (int i = 0; i < 6; ++i) rtc += eol, rtcMr += eol + "1";
  // Pads to whole 32-bit words: the six MH EOLs are 72 bits and the six tagged MR ones 78, and
  // both grow to 96, while the two of MMR grow from 24 to 32.
  const auto pad = [](std::string s) {
    while (s.size() % 32) s += '0';
    return s;
  };
  const Case cases[] = {{ENC_MH, pad(rtc)}, {ENC_MR, pad(rtcMr)}, {ENC_MMR, pad(eol + eol)},
                        {ENC_RAW, ""}, {ENC_RLE, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.enc));
    // For an empty source Convert passes a null address with length 0, which marks the end of the
    // data. K is 4 because MR is refused without one.
    const Result r = Convert({}, Param(1728, 0, ENC_RAW, c.enc, 4));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.status.state, HOECNV_STATE_COMPLETE);
    EXPECT_EQ(BitString(r.out), c.bits);
    EXPECT_EQ(r.status.targetLines, 0);
  }
}

TEST(Interface, CountersWrapAt65536) {
  // 65537 one-pixel rows: targetLines wraps to 1.
  const std::vector<uint8_t> rows(size_t(65537) * 4, 0xFF);
  HoeCnvParam p = Param(1, 0, ENC_RAW, ENC_RLE);
  const Result r = Convert(rows, p);
  ASSERT_EQ(r.rc, 0);
  // The counter has 16 bits, so 65537 - 65536 leaves 1. The output size below still shows that all
  // rows were converted.
  EXPECT_EQ(r.status.targetLines, 1);
  EXPECT_EQ(r.out.size(), size_t(65537) * 2);  // each row: 0xC4 0xFF

  // Bad lines wrap the same way: 65537 MH lines that each stop short of the width.
  std::string bits;
  // Each line is 16 bits, so the source is 131074 bytes and has no RTC; it ends with the data.
  for (int i = 0; i < 65537; ++i) bits += "000000000001" "0111";  // EOL, white 2 of width 8
  const std::vector<uint8_t> mh = FromBits(bits);
  // In pieces of 4096 bytes the source takes 33 puts, the last of 2 bytes, so the counts must also
  // carry over from call to call.
  const Result b = Convert(mh, Param(8, 0, ENC_MH, ENC_RAW), Driving{4096, 1 << 20});
  ASSERT_EQ(b.rc, 0);
  EXPECT_EQ(b.status.badLines, 1);
  EXPECT_EQ(b.status.targetLines, 1);
}

}  // namespace
