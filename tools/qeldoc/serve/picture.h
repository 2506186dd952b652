// BMP and PCX pictures decoded into rasters for the web view, in colour, on the project's
// shared readers of the two formats. Every size is checked against the bytes there are;
// what is not known is refused with a reason.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "raster.h"

namespace qeldoc::serve {

// Largest picture decoded (pixels), so that a forged header cannot ask for gigabytes.
inline constexpr uint64_t kMaxPicturePixels = uint64_t{1} << 26;

// Uncompressed BMP of 1, 4, 8, 24 or 32 bits per pixel, bottom-up or top-down, either header
// layout. False with `error` set for anything else.
bool DecodeBmp(std::span<const uint8_t> file, Raster& out, std::string& error);

// PCX, RLE-coded: 1 bit in 1 to 4 planes (16-colour palette), 8 bits in 1 plane (256-colour
// palette at the end) or in 3 planes (RGB). False with `error` set for anything else.
bool DecodePcx(std::span<const uint8_t> file, Raster& out, std::string& error);

}  // namespace qeldoc::serve
