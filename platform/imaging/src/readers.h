// readers.h - the single-image readers: 1-bit BMP, 1-bit PCX and raw rows, each from the
// whole file in memory. Every reader checks each length before it reads and fills a
// Bitmap (1 = black); the result is a QELIMG_ code.
#pragma once

#include <cstdint>
#include <span>

#include "bitmap.h"

namespace qelimg {

int32_t ReadBmp(std::span<const uint8_t> file, Bitmap& out);
int32_t ReadPcx(std::span<const uint8_t> file, Bitmap& out);

// descriptor: the 32 descriptor bytes (layout in qelimg.h).
int32_t ReadRaw(std::span<const uint8_t> file, std::span<const uint8_t, 32> descriptor,
                Bitmap& out);

}  // namespace qelimg
