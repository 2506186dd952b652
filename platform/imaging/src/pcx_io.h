// pcx_io.h - the PCX picture written by qelDnX2P (1-bit, 1 plane, RLE, version 5).
#pragma once

#include <cstdint>
#include <vector>

#include "bitmap.h"

namespace qelimg {

inline constexpr size_t kPcxHeader = 128;

// Encodes the bitmap as a whole PCX file.
int32_t EncodePcx(const Bitmap& bm, std::vector<uint8_t>& out);

}  // namespace qelimg
