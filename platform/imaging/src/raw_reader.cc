// raw_reader.cc - raw rows described by the descriptor's bytes 4..25 (layout in qelimg.h).
#include <cstring>

#include "readers.h"

namespace qelimg {
namespace {

// Builds a bitmap from headerless rows whose size, stride, offset and bit conventions come from
// the descriptor. ReadRaw settles the defaults and proves the rows fit the file before allocating,
// then normalises each byte to leftmost-pixel-first, 1-is-black, using Reverse for the opposite
// bit order.
uint8_t Reverse(uint8_t b) {
  // Swaps nibbles, then bit pairs, then neighbouring bits: 0x01 becomes 0x10, 0x40 and finally
  // 0x80.
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

}  // namespace

int32_t ReadRaw(std::span<const uint8_t> file, std::span<const uint8_t, 32> d, Bitmap& out) {
  const uint32_t width = Le32(&d[4]);
  uint32_t height = Le32(&d[8]);
  uint32_t rowBytes = Le32(&d[12]);
  const uint32_t offset = Le32(&d[16]);
  const uint8_t flags = d[20];
  const uint16_t xDpi = Le16(&d[22]);
  const uint16_t yDpi = Le16(&d[24]);
  if (flags & ~(QELIMG_RAW_ONE_IS_WHITE | QELIMG_RAW_LSB_FIRST)) return QELIMG_UNSUPPORTED;
  if (width == 0) return QELIMG_DAMAGED;
  if (width > kMaxSide || height > kMaxSide) return QELIMG_TOO_LARGE;
  const uint32_t minRow = (width + 7) / 8;
  if (rowBytes == 0) rowBytes = minRow;
  if (rowBytes < minRow) return QELIMG_DAMAGED;
  if (offset > file.size()) return QELIMG_DAMAGED;
  // Counts complete rows only. With height 0, 1000 bytes at 300 per row give a height of 3 and the
  // last 100 bytes are ignored.
  const size_t rowsThere = (file.size() - offset) / rowBytes;
  if (height == 0) {
    if (rowsThere == 0) return QELIMG_DAMAGED;
    if (rowsThere > kMaxSide) return QELIMG_TOO_LARGE;
    height = uint32_t(rowsThere);
  }
  if (uint64_t{width} * height > kMaxPixels) return QELIMG_TOO_LARGE;
  if (rowsThere < height) return QELIMG_DAMAGED;
  if (int32_t r = MakeBitmap(width, height, kMaxPixels, out); r != 0) return r;
  out.xDpi = xDpi ? xDpi : kDefaultDpi;
  // A missing vertical resolution follows the horizontal one, which has already received its
  // default.
  out.yDpi = yDpi ? yDpi : out.xDpi;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = file.data() + offset + size_t{y} * rowBytes;
    uint8_t* dst = out.Row(y);
    for (uint32_t i = 0; i < out.rowBytes; ++i) {
      uint8_t b = src[i];
      if (flags & QELIMG_RAW_LSB_FIRST) b = Reverse(b);
      if (flags & QELIMG_RAW_ONE_IS_WHITE) b = uint8_t(~b);
      dst[i] = b;
    }
  }
  ClearRowTails(out);
  return QELIMG_OK;
}

}  // namespace qelimg
