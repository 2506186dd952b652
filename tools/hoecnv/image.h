// The tool's in-memory forms of an image: a source as the library takes it (bytes plus
// their coding and geometry) and a decoded bitmap in the library's row convention.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hoecnv {

// Bytes to hand to the library together with what HoeCnvParam needs to read them.
struct SourceImage {
  std::vector<uint8_t> data;
  uint8_t encoding = 0;  // ENC_* code
  uint8_t flags = 0;     // HOECNV_FLAG_* source flags
  uint32_t width = 0;
  uint32_t height = 0;   // 0 = unknown
  uint16_t xres = 0, yres = 0;
};

// A page of rows, 32-bit aligned, first pixel in the most significant bit. Whether 1 is
// white (the library's convention) or black (PBM's) is the user's business.
struct Bitmap {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t xres = 0, yres = 0;
  std::vector<uint8_t> rows;

  static size_t StrideFor(uint32_t width) { return (static_cast<size_t>(width) + 31) / 32 * 4; }
  size_t stride() const { return StrideFor(width); }
};

// Row bytes of a byte-aligned row.
inline size_t PackedStride(uint32_t width) { return (static_cast<size_t>(width) + 7) / 8; }

// Copies rows between strides; bits after the last pixel of each row are set to `padBit`.
std::vector<uint8_t> Restride(const uint8_t* rows, uint32_t width, uint32_t height,
                              size_t fromStride, size_t toStride, bool padBit);

void InvertBytes(std::vector<uint8_t>& bytes);
void ReverseBitsInBytes(std::vector<uint8_t>& bytes);

}  // namespace hoecnv
