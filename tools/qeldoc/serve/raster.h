// Pictures as the web view handles them before they become PNG: a bilevel page as the
// converter delivers it, or 8-bit grey or RGB pixels of a picture or a thumbnail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qeldoc::serve {

struct Raster {
  enum class Kind { kBilevel, kGrey, kRgb };
  Kind kind = Kind::kGrey;
  uint32_t width = 0, height = 0;
  size_t stride = 0;          // bytes per row
  std::vector<uint8_t> rows;  // bilevel: 1 = white, first pixel in the top bit

  // The grey value (0 black .. 255 white) of a pixel, whatever the kind.
  uint8_t Grey(uint32_t x, uint32_t y) const;
};

// A thumbnail at most maxWidth x maxHeight pixels: each target pixel the mean grey of the
// source pixels it covers, so that the thin strokes of a fax page stay visible. A picture
// that fits already is turned grey as it is.
Raster Thumbnail(const Raster& source, uint32_t maxWidth, uint32_t maxHeight);

}  // namespace qeldoc::serve
