// streaming_test.cc - the driver's streaming: any source piece size and target buffers of
// 1024 bytes and more give the bytes of a one-call conversion; the faults of long lines,
// wide run-length rows, split EOLs and source pieces that end exactly at a target-full
// return.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hcv_pages.h"

using namespace hcvtest;

namespace {

struct Combo {
  uint8_t src, trg;
};

TEST(Streaming, PiecesAndBuffersEqualOneCall) {
  const Page page = MakePage(PageKind::kText, 600, 90, 5);
  const uint8_t encs[] = {ENC_RAW, ENC_MH, ENC_MR, ENC_MMR, ENC_RLE};
  for (uint8_t s : encs) {
    // The source in encoding s, made in one call.
    const Result src = Convert(page.bits, Param(600, 90, ENC_RAW, s, 1));
    ASSERT_EQ(src.rc, 0);
    for (uint8_t t : encs) {
      // K = 1: every MR line one-dimensional, so the K cycle does not depend on the calls.
      const HoeCnvParam p = Param(600, s == ENC_RAW || s == ENC_RLE ? 90 : 0, s, t, 1);
      const Result whole = Convert(src.out, p);
      ASSERT_EQ(whole.rc, 0);
      ASSERT_EQ(whole.buffers, 1);
      for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64), size_t(75),
                           size_t(511), size_t(513), size_t(4096)}) {
        for (size_t buffer : {size_t(1024), size_t(1027), size_t(4096)}) {
          SCOPED_TRACE(testing::Message() << "src " << int(s) << " trg " << int(t) << " piece "
                                          << piece << " buffer " << buffer);
          const Result r = Convert(src.out, p, Driving{piece, buffer});
          ASSERT_EQ(r.rc, 0);
          ASSERT_EQ(r.out, whole.out);
          EXPECT_EQ(r.status.targetLines, whole.status.targetLines);
        }
      }
    }
  }
}

TEST(Streaming, FullBuffersReportTheirWholeSize) {
  const Page page = MakePage(PageKind::kRandom, 1728, 40);
  const Result r = Convert(page.bits, Param(1728, 40, ENC_RAW, ENC_MH), Driving{SIZE_MAX, 1024});
  ASSERT_EQ(r.rc, 0);
  ASSERT_GT(r.buffers, 10);
  EXPECT_EQ(r.out.size() % 4, 0u);
  EXPECT_EQ(r.out.size(), size_t(r.buffers - 1) * 1024 + r.status.targetBytes);
  const Result one = Convert(page.bits, Param(1728, 40, ENC_RAW, ENC_MH));
  EXPECT_EQ(r.out, one.out);
  // A buffer of 1027 bytes is used in whole words: 1024 bytes each time.
  const Result odd = Convert(page.bits, Param(1728, 40, ENC_RAW, ENC_MH), Driving{SIZE_MAX, 1027});
  EXPECT_EQ(odd.out, one.out);
  EXPECT_EQ(odd.out.size(), size_t(odd.buffers - 1) * 1024 + odd.status.targetBytes);
}

TEST(Streaming, MrWithKRestartsItsCycleEachCallButDecodesTheSame) {
  const Page page = MakePage(PageKind::kText, 800, 120, 9);
  const HoeCnvParam p = Param(800, 120, ENC_RAW, ENC_MR, 4);
  const Result one = Convert(page.bits, p);
  const Result many = Convert(page.bits, p, Driving{333, 1024});
  ASSERT_EQ(one.rc, 0);
  ASSERT_EQ(many.rc, 0);
  for (const Result *r : {&one, &many}) {
    const Result back = Convert(r->out, Param(800, 0, ENC_MR, ENC_RAW), Driving{17, 1024});
    ASSERT_EQ(back.rc, 0);
    EXPECT_EQ(back.out, page.bits);
  }
}

// An 8192-pixel line of alternating pixels codes to several kilobytes: more than a 1024-byte
// buffer and more than an area of 1024 bytes for the rest of a line.
TEST(Streaming, LinesLongerThanTheTargetBufferStayIntact) {
  const Page page = MakePage(PageKind::kAlternating, 8192, 6);
  for (uint8_t t : {uint8_t(ENC_MH), uint8_t(ENC_MR), uint8_t(ENC_MMR), uint8_t(ENC_RLE)}) {
    SCOPED_TRACE(int(t));
    const HoeCnvParam p = Param(8192, 6, ENC_RAW, t, 1);
    const Result one = Convert(page.bits, p);
    ASSERT_EQ(one.rc, 0);
    const Result small = Convert(page.bits, p, Driving{100, 1024});
    ASSERT_EQ(small.rc, 0);
    EXPECT_EQ(small.out, one.out);
    const HoeCnvParam back = Param(8192, t == ENC_RLE ? 6 : 0, t, ENC_RAW, 1);
    const Result dec = Convert(one.out, back, Driving{5, 1024});
    ASSERT_EQ(dec.rc, 0);
    EXPECT_EQ(dec.out, page.bits);
  }
}

TEST(Streaming, WideRunLengthRowsOfHighBytes) {
  // 1024-byte rows alternating 0xC1 / 0xFE: every byte is coded as a pair, 2048 bytes a row.
  Page page = BlankPage(8192, 3);
  for (size_t i = 0; i < page.bits.size(); ++i) page.bits[i] = (i & 1) ? 0xFE : 0xC1;
  const Result r = Convert(page.bits, Param(8192, 3, ENC_RAW, ENC_RLE), Driving{999, 1024});
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.out.size(), size_t(3) * 2048);
  const Result back = Convert(r.out, Param(8192, 3, ENC_RLE, ENC_RAW), Driving{3, 1024});
  EXPECT_EQ(back.out, page.bits);
}

TEST(Streaming, EolSplitAcrossPieces) {
  // Cut the stream at every bit position inside the second line's EOL: the EOL's zeros lie
  // partly in one piece and partly in the next.
  const Page page = MakePage(PageKind::kText, 64, 4, 2);
  const Result mh = Convert(page.bits, Param(64, 4, ENC_RAW, ENC_MH));
  ASSERT_EQ(mh.rc, 0);
  for (size_t cut = 1; cut + 1 < mh.out.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::vector<uint8_t> a(mh.out.begin(), mh.out.begin() + cut);
    const std::vector<uint8_t> b(mh.out.begin() + cut, mh.out.end());
    HoeCnvStatus st{};
    int32_t h;
    const HoeCnvParam p = Param(64, 0, ENC_MH, ENC_RAW);
    ASSERT_EQ(HoeCnvOpen(&h, &st, &p, 0), 0);
    std::vector<uint8_t> buf(4096);
    ASSERT_EQ(HoeCnvPutSrc(h, a.data(), int32_t(a.size())), 0);
    ASSERT_EQ(HoeCnvPrepTrg(h, buf.data(), int32_t(buf.size())), 0);
    // Only a first piece holding the whole end-of-page marker completes the image.
    if (cut < mh.out.size() - 9) {
      ASSERT_EQ(st.state, 1);
    }
    if (st.state == 1) {
      ASSERT_EQ(HoeCnvPutSrc(h, b.data(), int32_t(b.size())), 0);
    }
    if (st.state == 1) {
      ASSERT_EQ(HoeCnvPutSrc(h, nullptr, 0), 0);
    }
    ASSERT_EQ(st.state, 3);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + st.targetBytes), page.bits);
    HoeCnvClose(h);
  }
}

TEST(Streaming, PieceEndingAtTargetFullIsNotTheEndOfSource) {
  // Raw 1024-byte rows into 1024-byte raw buffers: every row fills a buffer exactly, and a
  // piece of two rows is used up right at a target-full return. The image must go on with the
  // next piece.
  const Page page = MakePage(PageKind::kStripes, 8192, 6);
  const HoeCnvParam p = Param(8192, 0, ENC_RAW, ENC_RAW);
  const Result r = Convert(page.bits, p, Driving{2048, 1024});
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, page.bits);
  EXPECT_EQ(r.status.targetLines, 6);
}

TEST(Streaming, PartialRawRowIsCarried) {
  const Page page = MakePage(PageKind::kRandom, 64, 3);
  HoeCnvStatus st{};
  int32_t h;
  const HoeCnvParam p = Param(64, 3, ENC_RAW, ENC_RAW);
  ASSERT_EQ(HoeCnvOpen(&h, &st, &p, 0), 0);
  std::vector<uint8_t> buf(1024);
  ASSERT_EQ(HoeCnvPutSrc(h, page.bits.data(), 13), 0);
  ASSERT_EQ(HoeCnvPrepTrg(h, buf.data(), 1024), 0);
  EXPECT_EQ(st.state, 1);  // one row done, five bytes of the next carried
  ASSERT_EQ(HoeCnvPutSrc(h, page.bits.data() + 13, int32_t(page.bits.size() - 13)), 0);
  EXPECT_EQ(st.state, 3);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + st.targetBytes), page.bits);
  HoeCnvClose(h);
}

TEST(Streaming, EndOfSourceDecodesTheCarriedRest) {
  const Page page = MakePage(PageKind::kText, 200, 30);
  const Result mmr = Convert(page.bits, Param(200, 30, ENC_RAW, ENC_MMR));
  // Without the end-of-block marker: the stream simply ends; length 0 ends the image.
  const std::string bits = BitString(mmr.out);
  const size_t eofb = bits.rfind("000000000001000000000001");
  ASSERT_NE(eofb, std::string::npos);
  const std::vector<uint8_t> cut = FromBits(bits.substr(0, eofb));
  const Result r = Convert(cut, Param(200, 0, ENC_MMR, ENC_RAW), Driving{50, 1024});
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.status.targetLines, 30);
  EXPECT_EQ(r.out, page.bits);
}

}  // namespace

namespace {

// The end-of-page marker (and zero fill of a minimum line length) can land past a full
// buffer: the rest opens the next buffer, and the marker is written once. Buffers below
// 1024 bytes (even below one line's output) are taken too: pending output then spreads
// over several of them.
TEST(Streaming, SmallBuffersAndASplitEndOfPage) {
  const Page page = MakePage(PageKind::kText, 200, 12, 4);
  for (uint8_t t : {uint8_t(ENC_MH), uint8_t(ENC_MR), uint8_t(ENC_MMR), uint8_t(ENC_RLE),
                    uint8_t(ENC_RAW)}) {
    HoeCnvParam p = Param(200, 12, ENC_RAW, t, 1);
    p.minLineBits = 300;
    const Result one = Convert(page.bits, p);
    ASSERT_EQ(one.rc, 0);
    for (size_t buffer = 4; buffer <= 96; buffer += 4) {
      SCOPED_TRACE(testing::Message() << "trg " << int(t) << " buffer " << buffer);
      const Result r = Convert(page.bits, p, Driving{37, buffer});
      ASSERT_EQ(r.rc, 0);
      ASSERT_EQ(r.out, one.out);
    }
  }
}

TEST(Streaming, NullDataWithALengthIsRefused) {
  HoeCnvStatus st{};
  int32_t h;
  const HoeCnvParam p = Param(8, 1, ENC_RAW, ENC_RAW);
  ASSERT_EQ(HoeCnvOpen(&h, &st, &p, 0), 0);
  EXPECT_EQ(HoeCnvPutSrc(h, nullptr, 4), HOECNV_BAD_SOURCE_LENGTH);
  EXPECT_EQ(st.state, 1);
  EXPECT_EQ(HoeCnvClose(h), 0);
}

}  // namespace

namespace {

// Two conversions open at once, driven in turns piece by piece, keep apart.
TEST(Streaming, InterleavedHandlesKeepTheirOwnState) {
  const Page a = MakePage(PageKind::kText, 500, 40, 1), b = MakePage(PageKind::kRandom, 300, 30, 2);
  const Result ca = Convert(a.bits, Param(500, 40, ENC_RAW, ENC_MMR));
  const Result cb = Convert(b.bits, Param(300, 30, ENC_RAW, ENC_MH));
  struct Run {
    const std::vector<uint8_t> *src = nullptr;
    HoeCnvParam p{};
    HoeCnvStatus st{};
    int32_t h = 0;
    size_t off = 0;
    std::vector<uint8_t> buf = std::vector<uint8_t>(1024), out;
    bool done = false;
  };
  Run runs[2];
  runs[0].src = &ca.out;
  runs[0].p = Param(500, 0, ENC_MMR, ENC_RAW);
  runs[1].src = &cb.out;
  runs[1].p = Param(300, 0, ENC_MH, ENC_RAW);
  for (Run &r : runs) {
    ASSERT_EQ(HoeCnvOpen(&r.h, &r.st, &r.p, 0), 0);
    ASSERT_EQ(HoeCnvPutSrc(r.h, r.src->data(), 10), 0);
    r.off = 10;
  }
  for (int guard = 0; guard < 100000 && !(runs[0].done && runs[1].done); ++guard) {
    for (Run &r : runs) {
      if (r.done) continue;
      int32_t rc;
      if (r.st.state == HOECNV_STATE_NEED_SOURCE) {
        const size_t n = std::min<size_t>(10, r.src->size() - r.off);
        rc = HoeCnvPutSrc(r.h, n ? r.src->data() + r.off : nullptr, int32_t(n));
        r.off += n;
      } else {
        rc = HoeCnvPrepTrg(r.h, r.buf.data(), 1024);
      }
      ASSERT_EQ(rc, 0);
      if (r.st.state != HOECNV_STATE_NEED_SOURCE)
        r.out.insert(r.out.end(), r.buf.begin(), r.buf.begin() + r.st.targetBytes);
      if (r.st.state == HOECNV_STATE_COMPLETE) r.done = true;
    }
  }
  EXPECT_EQ(runs[0].out, a.bits);
  EXPECT_EQ(runs[1].out, b.bits);
  for (Run &r : runs) EXPECT_EQ(HoeCnvClose(r.h), 0);
}

}  // namespace
