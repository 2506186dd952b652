// bitmap.h - the one in-memory image form every reader produces and every writer takes: a
// bilevel page, rows top to bottom, most significant bit first, a 1 bit is black.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "qelimg.h"

namespace qelimg {

inline constexpr uint32_t kMaxSide = 65535;
inline constexpr uint64_t kMaxPixels = uint64_t{1} << 28;
inline constexpr uint64_t kMaxColourPixels = uint64_t{1} << 25;
inline constexpr uint64_t kMaxFileBytes = uint64_t{512} << 20;
inline constexpr uint16_t kDefaultDpi = 200;

struct Bitmap {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rowBytes = 0;  // (width + 7) / 8; bits beyond width are 0
  uint16_t xDpi = kDefaultDpi;
  uint16_t yDpi = kDefaultDpi;
  std::vector<uint8_t> bits;

  uint8_t* Row(uint32_t y) { return bits.data() + size_t{y} * rowBytes; }
  const uint8_t* Row(uint32_t y) const { return bits.data() + size_t{y} * rowBytes; }
  void SetBlack(uint32_t x, uint32_t y) { Row(y)[x >> 3] |= uint8_t(0x80u >> (x & 7)); }
  bool IsBlack(uint32_t x, uint32_t y) const {
    return (Row(y)[x >> 3] & (0x80u >> (x & 7))) != 0;
  }
};

// Checks the size against the limits and makes an all-white bitmap of it. Returns a
// QELIMG_ code; QELIMG_DAMAGED for an empty side.
int32_t MakeBitmap(uint32_t width, uint32_t height, uint64_t pixelLimit, Bitmap& out);

// Clears the bits beyond the width in the last byte of every row.
void ClearRowTails(Bitmap& bm);

// 0..255 luminance of an RGB colour (ITU-R BT.601 weights, integer).
inline uint32_t Luminance(uint32_t r, uint32_t g, uint32_t b) {
  return (r * 299 + g * 587 + b * 114) / 1000;
}

// Little-endian reads from a byte span; the caller has checked the bounds.
inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
         (uint32_t(p[3]) << 24);
}

}  // namespace qelimg
