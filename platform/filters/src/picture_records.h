// Writes a decoded picture as rich-text picture records: a graphic record, a bitmap header,
// the pixel rows in as many bitmap segments as their 16-bit byte counts need, and the colour
// table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cd_writer.h"
#include "picture.h"

namespace qelfilter {

// Most packed pixel bytes one segment record carries: the rows of a segment fit one 64,000
// byte buffer, as the buffers that handle these records are sized.
inline constexpr size_t kMaxSegmentData = 64000;
// Most pixels in one packet of a packed row.
inline constexpr size_t kPacketPixels = 63;

// Bytes one packed row of width pixels takes.
inline size_t PackedRowSize(uint32_t width) {
  return width + (width + kPacketPixels - 1) / kPacketPixels + (width == 0 ? 1 : 0);
}

// Appends one packed row: packets of up to 63 index bytes, each after its count byte.
void PackRow(const uint8_t* indices, uint32_t width, std::vector<uint8_t>* out);

// QEL_IMPORT_OK, QEL_IMPORT_TOO_LARGE (a single row too wide for a segment) or
// QEL_IMPORT_WRITE_ERROR.
uint16_t WritePicture(const Picture& picture, CdFile* out);

}  // namespace qelfilter
