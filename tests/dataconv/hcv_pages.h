// hcv_pages.h - generated bilevel test pages and a driver for the public conversion calls.
//
// Reusable by other suites (the hoecnv tool tests, the benchmark and the fuzz targets may
// include it as "tests/dataconv/hcv_pages.h" or with tests/dataconv on the include path):
//   Page p = MakePage(PageKind::kText, 1728, 200);   // rows 32-bit aligned, 1 = white
//   Result r = Convert(bytes, param, {.piece = 7, .buffer = 1024});
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qeldnhcv.h"

namespace hcvtest {

// An image in the converter's raw form: rowBytes per row, first pixel in the most
// significant bit, 1 = white, pixels past the width white.
struct Page {
  uint32_t width = 0, height = 0, rowBytes = 0;
  std::vector<uint8_t> bits;
  bool Black(uint32_t x, uint32_t y) const {
    return !(bits[y * rowBytes + x / 8] & (0x80 >> (x % 8)));
  }
  void SetBlack(uint32_t x, uint32_t y) { bits[y * rowBytes + x / 8] &= ~(0x80 >> (x % 8)); }
};

inline uint32_t RowBytes32(uint32_t w) { return ((w + 31) / 32) * 4; }

inline Page BlankPage(uint32_t w, uint32_t h) {
  Page p;
  p.width = w;
  p.height = h;
  p.rowBytes = RowBytes32(w);
  p.bits.assign(size_t(p.rowBytes) * h, 0xFF);
  return p;
}

enum class PageKind { kText, kRandom, kWhite, kBlack, kStripes, kAlternating };

inline const char *PageKindName(PageKind k) {
  switch (k) {
    case PageKind::kText: return "text";
    case PageKind::kRandom: return "random";
    case PageKind::kWhite: return "white";
    case PageKind::kBlack: return "black";
    case PageKind::kStripes: return "stripes";
    case PageKind::kAlternating: return "alternating";
  }
  return "?";
}

// Text-like: lines of "glyphs" (small black rectangles with holes) separated by white
// space; dense random: each pixel black with probability 1/2; alternating: every other pixel
// black, shifted by one on every row (the worst case for every coding).
inline Page MakePage(PageKind kind, uint32_t w, uint32_t h, uint32_t seed = 1) {
  Page p = BlankPage(w, h);
  std::mt19937 rng(seed);
  switch (kind) {
    case PageKind::kWhite:
      break;
    case PageKind::kBlack:
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) p.SetBlack(x, y);
      break;
    case PageKind::kRandom:
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
          if (rng() & 1) p.SetBlack(x, y);
      break;
    case PageKind::kAlternating:
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = (y & 1); x < w; x += 2) p.SetBlack(x, y);
      break;
    case PageKind::kStripes:
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
          if (((x + y) / 5) % 3 == 0) p.SetBlack(x, y);
      break;
    case PageKind::kText: {
      const uint32_t lineH = 24;
      for (uint32_t top = 8; top + 16 < h; top += lineH) {
        uint32_t x = 16 + rng() % 8;
        while (x + 12 < w) {
          const uint32_t gw = 4 + rng() % 9, gh = 8 + rng() % 9;
          for (uint32_t yy = top; yy < top + gh && yy < h; ++yy)
            for (uint32_t xx = x; xx < x + gw && xx < w; ++xx) {
              const bool hole = (xx - x) % 3 == 1 && (yy - top) % 4 == 2;
              if (!hole) p.SetBlack(xx, yy);
            }
          x += gw + 2 + rng() % 4;
          if (rng() % 9 == 0) x += 12;  // word gap
        }
      }
      break;
    }
  }
  return p;
}

// Rows copied into another row layout (e.g. byte-aligned rows for a source).
inline std::vector<uint8_t> Repack(const Page &p, uint32_t rowBytes) {
  std::vector<uint8_t> out(size_t(rowBytes) * p.height, 0xFF);
  for (uint32_t y = 0; y < p.height; ++y)
    std::memcpy(&out[size_t(y) * rowBytes], &p.bits[size_t(y) * p.rowBytes],
                std::min(rowBytes, p.rowBytes));
  return out;
}

struct Driving {
  size_t piece = SIZE_MAX;  // source bytes per HoeCnvPutSrc
  size_t buffer = 1 << 22;  // target buffer size
};

struct Result {
  int32_t rc = 0;           // first nonzero return code, else 0
  HoeCnvStatus status{};    // the status record after the last call
  std::vector<uint8_t> out; // the output buffers concatenated
  int buffers = 0;          // target buffers delivered (state 2 or 3)
};

// Runs one conversion through the public calls: source in pieces, target buffers of one size.
inline Result Convert(const std::vector<uint8_t> &src, const HoeCnvParam &param,
                      Driving d = Driving{}) {
  Result r;
  int32_t h = 0;
  r.rc = HoeCnvOpen(&h, &r.status, &param, 0);
  if (r.rc) return r;
  size_t off = 0;
  auto put = [&]() {
    const size_t n = std::min(d.piece, src.size() - off);
    const int32_t rc = HoeCnvPutSrc(h, n ? src.data() + off : nullptr, static_cast<int32_t>(n));
    off += n;
    return rc;
  };
  std::vector<uint8_t> buf(d.buffer);
  int32_t rc = put();
  for (int guard = 0; rc == 0 && guard < 10000000; ++guard) {
    rc = HoeCnvPrepTrg(h, buf.data(), static_cast<int32_t>(buf.size()));
    while (rc == 0 && r.status.state == HOECNV_STATE_NEED_SOURCE) rc = put();
    if (rc) break;
    r.out.insert(r.out.end(), buf.begin(), buf.begin() + r.status.targetBytes);
    ++r.buffers;
    if (r.status.state == HOECNV_STATE_COMPLETE) break;
  }
  if (rc) r.out.insert(r.out.end(), buf.begin(), buf.begin() + r.status.targetBytes);
  r.rc = rc;
  HoeCnvClose(h);
  return r;
}

inline HoeCnvParam Param(uint32_t w, uint32_t h, uint8_t srcEnc, uint8_t trgEnc,
                         uint16_t k = 0) {
  HoeCnvParam p{};
  p.srcWidth = static_cast<uint16_t>(w);
  p.srcHeight = static_cast<uint16_t>(h);
  p.srcEncoding = srcEnc;
  p.trgEncoding = trgEnc;
  p.kFactor = k;
  return p;
}

// Raw rows (32-bit aligned) as a page of the given size; short data leave white rows.
inline Page AsPage(const std::vector<uint8_t> &raw, uint32_t w, uint32_t h) {
  Page p = BlankPage(w, h);
  std::memcpy(p.bits.data(), raw.data(), std::min(raw.size(), p.bits.size()));
  return p;
}

// Bit string ("0101...") of bytes, most significant bit first.
inline std::string BitString(const std::vector<uint8_t> &v, size_t maxBits = SIZE_MAX) {
  std::string s;
  for (uint8_t b : v)
    for (int i = 7; i >= 0 && s.size() < maxBits; --i) s += (b >> i) & 1 ? '1' : '0';
  return s;
}

// Bytes of a bit string, zero bits added up to a whole byte.
inline std::vector<uint8_t> FromBits(const std::string &bits) {
  std::vector<uint8_t> v((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') v[i / 8] |= 0x80 >> (i % 8);
  return v;
}

inline uint8_t Reverse(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) r |= 0x80 >> i;
  return r;
}

}  // namespace hcvtest
