// Grey values and area-mean thumbnails of rasters (see raster.h).
#include "raster.h"

#include <algorithm>
#include <vector>

namespace qeldoc::serve {

uint8_t Raster::Grey(uint32_t x, uint32_t y) const {
  const uint8_t* row = rows.data() + y * stride;
  switch (kind) {
    case Kind::kBilevel: return (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    case Kind::kGrey: return row[x];
    case Kind::kRgb: {
      const uint8_t* p = row + 3 * size_t{x};
      return static_cast<uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000);
    }
  }
  return 0;
}

Raster Thumbnail(const Raster& source, uint32_t maxWidth, uint32_t maxHeight) {
  Raster t;
  t.kind = Raster::Kind::kGrey;
  if (source.width == 0 || source.height == 0) return t;
  // One scale for both directions keeps the page's proportions; never more than 1.
  const double scale = std::min({1.0, double(maxWidth) / source.width, double(maxHeight) / source.height});
  t.width = std::max<uint32_t>(1, static_cast<uint32_t>(source.width * scale));
  t.height = std::max<uint32_t>(1, static_cast<uint32_t>(source.height * scale));
  t.stride = t.width;
  t.rows.resize(t.stride * t.height);
  // Each source column belongs to one target column (the scale is at most 1).
  std::vector<uint32_t> columnOf(source.width), columnWidth(t.width, 0);
  for (uint32_t x = 0; x < source.width; ++x) {
    columnOf[x] = std::min<uint32_t>(t.width - 1, static_cast<uint32_t>(uint64_t{x} * t.width / source.width));
    ++columnWidth[columnOf[x]];
  }
  std::vector<uint64_t> sums(t.width);
  uint32_t y = 0;
  for (uint32_t ty = 0; ty < t.height; ++ty) {
    const uint32_t yEnd = ty + 1 == t.height ? source.height
                                             : static_cast<uint32_t>(uint64_t{ty + 1} * source.height / t.height);
    std::fill(sums.begin(), sums.end(), 0);
    const uint32_t y0 = y;
    for (; y < std::max(yEnd, y0 + 1); ++y) {
      if (source.kind == Raster::Kind::kBilevel) {
        // The common case, a fax page, bit by bit without a call per pixel.
        const uint8_t* row = source.rows.data() + size_t{y} * source.stride;
        for (uint32_t x = 0; x < source.width; ++x)
          sums[columnOf[x]] += ((row[x >> 3] >> (7 - (x & 7))) & 1u) * 255u;
      } else {
        for (uint32_t x = 0; x < source.width; ++x) sums[columnOf[x]] += source.Grey(x, y);
      }
    }
    const uint64_t rows = y - y0;
    for (uint32_t tx = 0; tx < t.width; ++tx)
      t.rows[size_t{ty} * t.stride + tx] = static_cast<uint8_t>(sums[tx] / (rows * columnWidth[tx]));
  }
  return t;
}

}  // namespace qeldoc::serve
