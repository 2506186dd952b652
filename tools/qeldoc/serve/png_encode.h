// PNG files made with libpng from rasters: bilevel pages as 1-bit grey (small and exact),
// pictures as 8-bit grey or RGB.
#pragma once

#include <cstdint>
#include <vector>

#include "raster.h"

namespace qeldoc::serve {

// The PNG file of a raster; throws std::runtime_error when libpng fails.
std::vector<uint8_t> EncodePng(const Raster& raster);

}  // namespace qeldoc::serve
