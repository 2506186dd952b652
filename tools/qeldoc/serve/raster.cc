// Grey values and area-mean thumbnails of rasters (see raster.h).
#include "raster.h"

#include <algorithm>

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
  // One scale for both directions keeps the page's proportions.
  const double scale = std::min({1.0, double(maxWidth) / source.width, double(maxHeight) / source.height});
  t.width = std::max<uint32_t>(1, static_cast<uint32_t>(source.width * scale));
  t.height = std::max<uint32_t>(1, static_cast<uint32_t>(source.height * scale));
  t.stride = t.width;
  t.rows.resize(t.stride * t.height);
  for (uint32_t ty = 0; ty < t.height; ++ty) {
    const uint32_t y0 = static_cast<uint32_t>(uint64_t{ty} * source.height / t.height);
    const uint32_t y1 = std::max(y0 + 1, static_cast<uint32_t>(uint64_t{ty + 1} * source.height / t.height));
    for (uint32_t tx = 0; tx < t.width; ++tx) {
      const uint32_t x0 = static_cast<uint32_t>(uint64_t{tx} * source.width / t.width);
      const uint32_t x1 = std::max(x0 + 1, static_cast<uint32_t>(uint64_t{tx + 1} * source.width / t.width));
      uint64_t sum = 0;
      for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) sum += source.Grey(x, y);
      t.rows[size_t{ty} * t.stride + tx] = static_cast<uint8_t>(sum / (uint64_t{y1 - y0} * (x1 - x0)));
    }
  }
  return t;
}

}  // namespace qeldoc::serve
