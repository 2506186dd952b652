// Row re-packing and byte helpers shared by the file readers and writers.
#include "image.h"

#include <algorithm>
#include <cstring>

namespace hoecnv {

std::vector<uint8_t> Restride(const uint8_t* rows, uint32_t width, uint32_t height,
                              size_t fromStride, size_t toStride, bool padBit) {
  std::vector<uint8_t> out(toStride * height, padBit ? 0xFF : 0x00);
  const size_t used = PackedStride(width);
  const unsigned tailBits = width % 8;
  // Pixels of the last partial byte are kept, the bits after them forced to the pad colour.
  const uint8_t keepMask = tailBits ? static_cast<uint8_t>(0xFF << (8 - tailBits)) : 0xFF;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* dst = out.data() + y * toStride;
    std::memcpy(dst, rows + y * fromStride, std::min(used, fromStride));
    if (tailBits && used > 0) {
      uint8_t& last = dst[used - 1];
      last = padBit ? static_cast<uint8_t>(last | ~keepMask) : static_cast<uint8_t>(last & keepMask);
    }
  }
  return out;
}

void InvertBytes(std::vector<uint8_t>& bytes) {
  for (auto& b : bytes) b = static_cast<uint8_t>(~b);
}

void ReverseBitsInBytes(std::vector<uint8_t>& bytes) {
  for (auto& b : bytes) {
    uint8_t v = b;
    v = static_cast<uint8_t>((v & 0xF0) >> 4 | (v & 0x0F) << 4);
    v = static_cast<uint8_t>((v & 0xCC) >> 2 | (v & 0x33) << 2);
    v = static_cast<uint8_t>((v & 0xAA) >> 1 | (v & 0x55) << 1);
    b = v;
  }
}

}  // namespace hoecnv
