// Reads the picture held in a composite-data file of rich-text records: the bitmap header,
// the packed pixel rows of its bitmap segments and the colour table, into one colour index
// byte per pixel.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qelixtiff {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<Rgb> palette;     // the colour table, in index order
  std::vector<uint8_t> pixels;  // width * height indices, rows top first
};

// Pictures beyond this many pixels are refused.
inline constexpr uint64_t kMaxPixels = 64ull * 1024 * 1024;

// Parses a whole composite-data file (data-type word included). Returns QEL_EXPORT_OK with
// *out filled, QEL_EXPORT_BAD_INPUT for damaged or unsupported records, or
// QEL_EXPORT_TOO_LARGE.
uint16_t ReadPicture(std::span<const uint8_t> file, Picture* out);

}  // namespace qelixtiff
