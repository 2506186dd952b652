// bitmap.cc - size checks and clean-up shared by every reader.
#include "bitmap.h"

#include <new>

namespace qelimg {

// Gives readers an all-white bitmap within the limits, then lets them restore its zero padding.
// MakeBitmap leaves the resolution fields alone; ClearRowTails belongs after the rows are filled,
// since copied or inverted bytes can set padding bits.
int32_t MakeBitmap(uint32_t width, uint32_t height, uint64_t pixelLimit, Bitmap& out) {
  if (width == 0 || height == 0) return QELIMG_DAMAGED;
  if (width > kMaxSide || height > kMaxSide) return QELIMG_TOO_LARGE;
  if (uint64_t{width} * height > pixelLimit) return QELIMG_TOO_LARGE;
  out.width = width;
  out.height = height;
  out.rowBytes = (width + 7) / 8;
  try {
    out.bits.assign(size_t{out.rowBytes} * height, 0);
  } catch (const std::bad_alloc&) {
    return QELIMG_NO_MEMORY;
  }
  return QELIMG_OK;
}

void ClearRowTails(Bitmap& bm) {
  const uint32_t used = bm.width & 7;
  if (used == 0) return;
  // Width 10 gives used = 2 and mask 0xC0, keeping the two leftmost pixels.
  const uint8_t mask = uint8_t(0xFFu << (8 - used));
  for (uint32_t y = 0; y < bm.height; ++y) bm.Row(y)[bm.rowBytes - 1] &= mask;
}

}  // namespace qelimg
