// qeldnt4c_dec.cc - MH, MR and MMR line decoders. Codes are looked up in the two-level tables
// of qeldnt4c_tables.cc from a 32-bit window loaded (unaligned, 8 bytes) at the bit position;
// the decoded line is built as changing elements, never pixel by pixel.
#include "qeldnt4c_dec.h"

#include <cstring>

#include "qeldnt4c_tables.h"

namespace hcv {
namespace {

inline uint64_t ReverseBitsInBytes(uint64_t v) {
  v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
  v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
  v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
  return v;
}

// The 32 bits starting at bit q, first bit in the most significant position.
inline uint32_t PeekAt(const BitReader &r, uint64_t q) {
  const size_t i = static_cast<size_t>(q >> 3);
  uint64_t v = 0;
  if (i + 8 <= r.nbytes) {
    std::memcpy(&v, r.p + i, 8);
    v = __builtin_bswap64(v);
  } else {
    for (size_t k = 0; k < 8; ++k) v = (v << 8) | (i + k < r.nbytes ? r.p[i + k] : 0);
  }
  if (r.lsb) v = ReverseBitsInBytes(v);
  return static_cast<uint32_t>((v << (q & 7)) >> 32);
}

inline uint32_t Peek(BitReader &r, uint32_t n) {
  if (r.pos + n > r.hi) r.hi = r.pos + n;
  return PeekAt(r, r.pos);
}

// Decodes the codes of one run; false when no code matches.
inline bool DecodeRun(BitReader &r, const RunDecodeTable &t, uint32_t &run) {
  run = 0;
  for (int guard = 0; guard < 8; ++guard) {
    const uint32_t b = Peek(r, 13);
    DecEntry e = t.l1[b >> 24];
    if (e.kind == kDecSub) e = t.l2[e.val * 32 + ((b >> 19) & 31)];
    if (e.kind == kDecInvalid) return false;
    r.pos += e.len;
    run += e.val;
    if (e.kind == kDecTerm) return true;
  }
  return false;  // more makeup codes than any line can hold
}

inline void Emit(Changes &out, uint32_t x) {
  if (out.n && out.c[out.n - 1] == x)
    --out.n;  // a zero-length run: the two changes cancel
  else
    out.c[out.n++] = x;
}

inline void Finish(Changes &out, uint32_t width) {
  while (out.n && out.c[out.n - 1] >= width) --out.n;
  CloseChanges(out, width);
}

// Skips fill bits up to and including the next EOL (11 or more zeros, then a one).
int32_t FindEol(BitReader &r, uint64_t &restart) {
  const uint64_t end = r.EndBits();
  uint32_t zeros = 0;
  while (r.pos < end) {
    const uint64_t availBits = end - r.pos;
    const uint32_t avail = availBits < 32 ? static_cast<uint32_t>(availBits) : 32;
    const uint32_t w = PeekAt(r, r.pos);
    const uint32_t z = w ? static_cast<uint32_t>(__builtin_clz(w)) : 32;
    if (z >= avail) {
      zeros += avail;
      r.pos += avail;
      continue;
    }
    zeros += z;
    r.pos += z + 1;
    if (zeros >= 11) {
      restart = r.pos - 12;
      if (r.pos > r.hi) r.hi = r.pos;
      return CNV_OK;
    }
    zeros = 0;
  }
  // Out of data inside a possible EOL: keep its zeros so it is found once more data come.
  restart = r.pos - (zeros < 11 ? zeros : 11);
  r.hi = r.pos + 1;
  return CNV_CODE_EMPTY;
}

// After an EOL: count further EOL patterns of `width` bits (their first 12 bits compared).
int32_t CheckEndOfPage(BitReader &r, uint32_t width, int count) {
  for (int i = 1; i <= count; ++i) {
    const uint32_t b = Peek(r, width);
    if ((b >> 20) != 0x001) return i == 1 ? CNV_OK : CNV_BAD_END_OF_PAGE;
    r.pos += width;
  }
  return CNV_END_OF_PAGE;
}

int32_t DecodeLine1D(BitReader &r, Changes &out, uint32_t width) {
  uint32_t a0 = 0;
  bool black = false;
  while (a0 < width) {
    uint32_t run;
    if (!DecodeRun(r, black ? kBlackDecode : kWhiteDecode, run)) return CNV_BAD_LINE;
    a0 += run;
    if (a0 > width) {
      a0 = width;
      Emit(out, a0);
      return CNV_BAD_LINE;
    }
    Emit(out, a0);
    black = !black;
  }
  return CNV_OK;
}

int32_t DecodeLine2D(BitReader &r, const Changes &ref, Changes &out, uint32_t width) {
  const uint32_t *c = ref.c;
  const int32_t wd = static_cast<int32_t>(width);
  int32_t a0 = -1;
  uint32_t bi = 0;
  bool black = false;
  uint32_t modes = 0;
  const uint32_t maxModes = 2 * width + 8;
  while (a0 < wd) {
    if (++modes > maxModes) return CNV_BAD_LINE;
    const uint32_t b = Peek(r, 7);
    const ModeEntry m = kModeDecode[b >> 25];
    if (m.mode == kModeNone) return CNV_NO_CODE;
    r.pos += m.len;
    while (static_cast<int32_t>(c[bi]) <= a0 && static_cast<int32_t>(c[bi]) < wd) bi += 2;
    const int32_t b1 = static_cast<int32_t>(c[bi]);
    const int32_t b2 = static_cast<int32_t>(c[bi + 1]);
    switch (m.mode) {
      case kModePass:
        a0 = b2;
        bi += 2;
        break;
      case kModeHoriz: {
        uint32_t run1, run2;
        if (!DecodeRun(r, black ? kBlackDecode : kWhiteDecode, run1)) return CNV_BAD_LINE;
        if (!DecodeRun(r, black ? kWhiteDecode : kBlackDecode, run2)) return CNV_BAD_LINE;
        const uint32_t s = a0 < 0 ? 0 : static_cast<uint32_t>(a0);
        const uint32_t x1 = s + run1, x2 = x1 + run2;
        if (x2 > width) {
          Emit(out, x1 < width ? x1 : width);
          if (x1 < width) Emit(out, width);
          return CNV_BAD_LINE;
        }
        Emit(out, x1);
        Emit(out, x2);
        a0 = static_cast<int32_t>(x2);
        break;
      }
      default: {
        static constexpr int8_t kDelta[10] = {0, 0, 0, 0, 1, 2, 3, -1, -2, -3};
        const int32_t a1 = b1 + kDelta[m.mode];
        if (a1 <= a0 || a1 > wd) return CNV_BAD_LINE;
        Emit(out, static_cast<uint32_t>(a1));
        a0 = a1;
        black = !black;
        bi = bi > 0 ? bi - 1 : bi + 1;
        break;
      }
    }
  }
  return CNV_OK;
}

}  // namespace

int32_t FaxDecodeLine(BitReader &r, const Changes &ref, Changes &out, const ImageDesc &src,
                      uint64_t &restart, bool &stuck) {
  const uint32_t width = src.width;
  out.n = 0;
  stuck = false;
  restart = r.pos;
  int32_t res;
  switch (src.encoding) {
    case ENC_MH: {
      res = FindEol(r, restart);
      if (res != CNV_OK) return res;
      res = CheckEndOfPage(r, 12, 5);
      if (res != CNV_OK) return res;
      res = DecodeLine1D(r, out, width);
      break;
    }
    case ENC_MR: {
      res = FindEol(r, restart);
      if (res != CNV_OK) return res;
      const uint32_t tag = Peek(r, 1) >> 31;
      r.pos += 1;
      if (tag) {
        res = CheckEndOfPage(r, 13, 5);
        if (res != CNV_OK) return res;
        res = DecodeLine1D(r, out, width);
      } else {
        res = DecodeLine2D(r, ref, out, width);
        if (res == CNV_NO_CODE) res = CNV_BAD_LINE;
      }
      break;
    }
    case ENC_MMR: {
      const uint64_t start = r.pos;
      res = DecodeLine2D(r, ref, out, width);
      if (res == CNV_NO_CODE) {
        const int32_t eop = CheckEndOfPage(r, 12, 2);
        if (eop != CNV_OK) return eop;
        res = CNV_BAD_LINE;
        if (r.pos == start) stuck = true;
      }
      break;
    }
    default:
      return CNV_BAD_ENCODING;
  }
  Finish(out, width);
  return res;
}

}  // namespace hcv
