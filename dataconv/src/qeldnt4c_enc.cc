// qeldnt4c_enc.cc - MH, MR and MMR line encoders and the end-of-page markers. Lines arrive as
// changing elements, so the one-dimensional coder puts one code pair per run and the
// two-dimensional coder walks the coding and reference lines by index without touching
// pixels.
#include "qeldnt4c_enc.h"

#include "qeldnt4c_row.h"

namespace hcv {
namespace {

constexpr uint8_t Rev8(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) r = static_cast<uint8_t>(r | (0x80 >> i));
  return r;
}
struct RevTable {
  uint8_t t[256];
};
constexpr RevTable BuildRev() {
  RevTable r{};
  for (int i = 0; i < 256; ++i) r.t[i] = Rev8(static_cast<uint8_t>(i));
  return r;
}
constexpr RevTable kRev = BuildRev();

inline void PutCode(BitWriter &w, Code c) { w.Put(c.value, c.len); }

// Every run below 2624 as one code: its makeup code (if any) followed by its terminating
// code, at most 25 bits, so a run costs one put.
struct RunCode {
  uint32_t value;
  uint32_t len;
};
constexpr uint32_t kCombinedRuns = 2624;
struct CombinedTable {
  RunCode r[2][kCombinedRuns];
};
CombinedTable BuildCombined() {
  CombinedTable t{};
  for (int black = 0; black < 2; ++black) {
    const Code *mk = black ? kBlackMakeup : kWhiteMakeup;
    const Code *tm = black ? kBlackTerm : kWhiteTerm;
    for (uint32_t run = 0; run < kCombinedRuns; ++run) {
      const Code term = tm[run & 63];
      if (run < 64) {
        t.r[black][run] = RunCode{term.value, term.len};
      } else {
        const Code m = mk[run >> 6];
        t.r[black][run] = RunCode{(uint32_t(m.value) << term.len) | term.value,
                                  uint32_t(m.len) + term.len};
      }
    }
  }
  return t;
}
const CombinedTable kCombined = BuildCombined();

// The vertical mode codes indexed by a1 - b1 + 3, one load away.
struct VerticalTable {
  RunCode v[7];
};
VerticalTable BuildVertical() {
  static constexpr Mode kV[7] = {kModeVL3, kModeVL2, kModeVL1, kModeV0,
                                 kModeVR1, kModeVR2, kModeVR3};
  VerticalTable t{};
  for (int i = 0; i < 7; ++i) t.v[i] = RunCode{kModeCode[kV[i]].value, kModeCode[kV[i]].len};
  return t;
}
const VerticalTable kVertical = BuildVertical();

__attribute__((always_inline)) inline void PutRun(BitWriter &w, uint32_t run, uint32_t black) {
  if (__builtin_expect(run >= kCombinedRuns, 0)) {
    const Code m = black ? kBlackMakeup[40] : kWhiteMakeup[40];
    while (run >= kCombinedRuns) {
      PutCode(w, m);
      run -= 2560;
    }
  }
  const RunCode c = kCombined.r[black][run];
  w.Put(c.value, c.len);
}

// One-dimensional line from changing elements. Works on a local copy of the writer so its
// state stays in registers.
void EncodeLine1D(BitWriter &wr, const Changes &line, uint32_t width) {
  BitWriter w = wr;
  uint32_t a0 = 0;
  uint32_t black = 0;
  const uint32_t *c = line.c;
  for (uint32_t i = 0; i < line.n; ++i) {
    PutRun(w, c[i] - a0, black);
    a0 = c[i];
    black ^= 1;
  }
  PutRun(w, width - a0, black);
  wr = w;
}

// One-dimensional line straight from a bit row: the changes of each 64-pixel word are found
// as for BitsToChanges and coded at once, without building the list.
void EncodeRow1D(BitWriter &wr, const uint8_t *row, uint32_t width) {
  BitWriter w = wr;
  uint32_t a0 = 0;
  uint32_t black = 0;
  uint64_t prev = 1;
  const uint32_t words = (width + 63) / 64, whole = width / 64;
  for (uint32_t wi = SkipWhiteStart(row, whole); wi < words;) {
    uint64_t v;
    std::memcpy(&v, row + size_t(wi) * 8, 8);
    v = __builtin_bswap64(v);
    uint64_t t = v ^ ((v >> 1) | (prev << 63));
    prev = v & 1;
    if (wi + 1 == words && (width & 63)) t &= ~(~uint64_t(0) >> (width & 63));
    const uint32_t base = wi * 64;
    ++wi;
    if (!t) {
      wi = SkipUniformWords(row, wi, whole, prev);
      continue;
    }
    do {
      const uint32_t z = static_cast<uint32_t>(__builtin_clzll(t));
      const uint32_t p = base + z;
      PutRun(w, p - a0, black);
      a0 = p;
      black ^= 1;
      t &= ~(uint64_t(1) << 63 >> z);
    } while (t);
  }
  PutRun(w, width - a0, black);
  wr = w;
}

void EncodeLine2D(BitWriter &wr, const Changes &line, const Changes &ref, uint32_t width) {
  BitWriter w = wr;
  const uint32_t *c = line.c;
  const uint32_t *r = ref.c;
  const int32_t wd = static_cast<int32_t>(width);
  int32_t a0 = -1;
  uint32_t ai = 0, bi = 0;
  bool black = false;
  while (a0 < wd) {
    const int32_t a1 = static_cast<int32_t>(c[ai]);
    while (static_cast<int32_t>(r[bi]) <= a0 && static_cast<int32_t>(r[bi]) < wd) bi += 2;
    const int32_t b1 = static_cast<int32_t>(r[bi]);
    const int32_t b2 = static_cast<int32_t>(r[bi + 1]);
    if (b2 < a1) {
      PutCode(w, kModeCode[kModePass]);
      a0 = b2;
      bi += 2;
      continue;
    }
    const int32_t d = a1 - b1;
    if (d >= -3 && d <= 3) {
      const RunCode v = kVertical.v[d + 3];
      w.Put(v.value, v.len);
      a0 = a1;
      ++ai;
      black = !black;
      bi = bi > 0 ? bi - 1 : bi + 1;
      continue;
    }
    const int32_t a2 = static_cast<int32_t>(c[ai + 1]);
    PutCode(w, kModeCode[kModeHoriz]);
    PutRun(w, static_cast<uint32_t>(a1 - (a0 < 0 ? 0 : a0)), black);
    PutRun(w, static_cast<uint32_t>(a2 - a1), black ? 0 : 1);
    a0 = a2;
    ai += 2;
  }
  wr = w;
}

}  // namespace

const uint8_t kBitReverse[256] = {
#define R8(i) kRev.t[i], kRev.t[i + 1], kRev.t[i + 2], kRev.t[i + 3], kRev.t[i + 4], \
              kRev.t[i + 5], kRev.t[i + 6], kRev.t[i + 7]
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), \
               R8(i + 56)
    R64(0), R64(64), R64(128), R64(192),
#undef R64
#undef R8
};

void FaxEncodeRun(BitWriter &w, uint32_t run, bool black) { PutRun(w, run, black ? 1 : 0); }

namespace {

// Puts zero bits after a line so that, from its EOL on, it fills at least minLineBits and
// ends on a word boundary.
void FillMinimum(BitWriter &w, uint64_t start, uint32_t minLineBits) {
  const uint64_t goal = (start / 32) * 32 + ((minLineBits + start % 32 + 31) / 32) * 32;
  uint64_t pos = w.BitPos();
  if (pos >= goal) return;
  const uint32_t first = 32 - static_cast<uint32_t>(pos % 32);
  w.Put(0, first);
  pos += first;
  while (pos < goal) {
    w.Put(0, 32);
    pos += 32;
  }
}

}  // namespace

int32_t FaxEncodeLine(BitWriter &w, const Changes &line, const Changes &ref,
                      const ImageDesc &trg, uint32_t lineNumber) {
  const uint64_t start = w.BitPos();
  switch (trg.encoding) {
    case ENC_MH:
      PutCode(w, kEol);
      EncodeLine1D(w, line, trg.width);
      break;
    case ENC_MR:
      if (trg.k == 0 || lineNumber % trg.k == 0) {
        w.Put(0x003, 13);  // EOL + tag 1: one-dimensional line follows
        EncodeLine1D(w, line, trg.width);
      } else {
        w.Put(0x002, 13);  // EOL + tag 0: two-dimensional line follows
        EncodeLine2D(w, line, ref, trg.width);
      }
      break;
    case ENC_MMR:
      EncodeLine2D(w, line, ref, trg.width);
      break;
    default:
      return CNV_BAD_ENCODING;
  }
  if (trg.minLineBits && trg.encoding != ENC_MMR) FillMinimum(w, start, trg.minLineBits);
  return w.inOvf ? CNV_OVERFLOW : CNV_OK;
}

int32_t FaxEncodeRowMH(BitWriter &w, const uint8_t *row, const ImageDesc &trg) {
  const uint64_t start = w.BitPos();
  PutCode(w, kEol);
  EncodeRow1D(w, row, trg.width);
  if (trg.minLineBits) FillMinimum(w, start, trg.minLineBits);
  return w.inOvf ? CNV_OVERFLOW : CNV_OK;
}

int32_t FaxEndOfPage(BitWriter &w, uint8_t encoding) {
  if (encoding == ENC_MMR) {
    w.Put(0x001, 12);
    w.Put(0x001, 12);
  } else if (encoding == ENC_MR) {
    for (int i = 0; i < 6; ++i) w.Put(0x003, 13);
  } else {
    for (int i = 0; i < 6; ++i) w.Put(0x001, 12);
  }
  if (w.nbits) w.Put(0, 32 - w.nbits);
  return w.inOvf ? CNV_OVERFLOW : CNV_OK;
}

}  // namespace hcv
