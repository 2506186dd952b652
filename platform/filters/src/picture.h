// A decoded picture as the picture import filter keeps it: one colour index byte per pixel,
// top row first, and the colour table the indices refer to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qelfilter {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<Rgb> palette;     // 2, 16 or 256 entries
  std::vector<uint8_t> pixels;  // width * height indices, rows top first
};

// Pictures beyond this many pixels are refused before anything is allocated for them.
inline constexpr uint64_t kMaxPixels = 64ull * 1024 * 1024;
// Largest width and height the 16-bit fields of the records can carry.
inline constexpr uint32_t kMaxSide = 0xFFFF;

// Decoders: QEL_IMPORT_OK with *out filled, or a QEL_IMPORT_ status.
uint16_t DecodeBmp(const std::vector<uint8_t>& file, Picture* out);
uint16_t DecodePcx(const std::vector<uint8_t>& file, Picture* out);
uint16_t DecodeTiff(const std::string& path, Picture* out);

// Decodes a picture file of any accepted kind, told by its first bytes.
uint16_t DecodePictureFile(const std::string& path, Picture* out);

// Reads a whole file (at most maxSize bytes; larger files are refused as too large).
uint16_t ReadWholeFile(const std::string& path, uint64_t maxSize, std::vector<uint8_t>* out);

// Checks dimensions against the record fields and kMaxPixels.
uint16_t CheckSize(uint64_t width, uint64_t height);

// Grey ramp of 2^bits entries, black first (or white first when inverted).
std::vector<Rgb> GreyPalette(unsigned bits, bool whiteFirst);

}  // namespace qelfilter
