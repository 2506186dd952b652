// libtiff's fax codec driven entirely in memory (a TIFF over a byte vector), the peer the
// converter benchmark measures against.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

enum class FaxCoding { kMh, kMr, kMmr };

// Codes one page (byte-aligned rows, 1 = black) into a complete TIFF held in `tiff`.
bool LibtiffEncode(FaxCoding coding, uint32_t width, uint32_t height, const uint8_t* rows,
                   std::vector<uint8_t>& tiff);

// Decodes the single-strip page of `tiff` into `rows` (byte-aligned, 1 = black).
bool LibtiffDecode(const std::vector<uint8_t>& tiff, std::vector<uint8_t>& rows);

}  // namespace bench
