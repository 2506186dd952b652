// Picture records of the picture import filter.
#include "picture_records.h"

#include <algorithm>

#include "qelfilter.h"

namespace qelfilter {

// Turns rows of colour indices into counted packets and writes the complete record sequence for
// one picture. WritePicture plans its segments from PackedRowSize, so PackRow must append exactly
// that many bytes: a row of 100 pixels becomes packets of 63 and 37, 102 bytes in both. The output
// file must already be open, and committing it is left to the caller.
void PackRow(const uint8_t* indices, uint32_t width, std::vector<uint8_t>* out) {
  if (width == 0) {
    out->push_back(0);
    return;
  }
  for (uint32_t x = 0; x < width; x += kPacketPixels) {
    const uint32_t n = std::min<uint32_t>(kPacketPixels, width - x);
    out->push_back(static_cast<uint8_t>(n));
    out->insert(out->end(), indices + x, indices + x + n);
  }
}

uint16_t WritePicture(const Picture& picture, CdFile* out) {
  const size_t rowBytes = PackedRowSize(picture.width);
  // Whole rows only: 640 pixels pack to 651 bytes, so 98 rows fit, and 480 rows need 5 segments,
  // the last with 88.
  const size_t rowsPerSegment = kMaxSegmentData / rowBytes;
  // Widths above 63000 leave no room for even one row. The side limits keep the 16-bit casts below
  // from losing bits, the segment count included, as it never exceeds the height.
  if (rowsPerSegment == 0 || picture.width > kMaxSide || picture.height > kMaxSide)
    return QEL_IMPORT_TOO_LARGE;
  const size_t segments = (picture.height + rowsPerSegment - 1) / rowsPerSegment;
  if (!out->Record(GraphicRecord()) ||
      !out->Record(BitmapHeaderRecord(static_cast<uint16_t>(picture.width),
                                      static_cast<uint16_t>(picture.height),
                                      static_cast<uint16_t>(segments),
                                      static_cast<uint16_t>(picture.palette.size()))))
    return QEL_IMPORT_WRITE_ERROR;

  std::vector<uint8_t> packed;
  packed.reserve(rowsPerSegment * rowBytes);
  for (size_t first = 0; first < picture.height; first += rowsPerSegment) {
    const size_t rows = std::min<size_t>(rowsPerSegment, picture.height - first);
    packed.clear();
    for (size_t y = first; y < first + rows; ++y)
      PackRow(picture.pixels.data() + y * picture.width, picture.width, &packed);
    const auto header = SegmentHeader(static_cast<uint16_t>(rows), static_cast<uint16_t>(packed.size()));
    // Header and data form one record written in two pieces, so the pad depends on their combined
    // length.
    if (!out->Raw(header) || !out->Raw(packed) || !out->Pad(header.size() + packed.size()))
      return QEL_IMPORT_WRITE_ERROR;
  }

  std::vector<uint8_t> table(kColorTableHeaderSize + 3 * picture.palette.size());
  Put16(table.data(), kSigColorTable);
  // The length includes the 6-byte header: 256 colours give 774.
  Put32(table.data() + 2, static_cast<uint32_t>(table.size()));
  for (size_t i = 0; i < picture.palette.size(); ++i) {
    table[kColorTableHeaderSize + 3 * i] = picture.palette[i].r;
    table[kColorTableHeaderSize + 3 * i + 1] = picture.palette[i].g;
    table[kColorTableHeaderSize + 3 * i + 2] = picture.palette[i].b;
  }
  return out->Record(table) ? QEL_IMPORT_OK : QEL_IMPORT_WRITE_ERROR;
}

}  // namespace qelfilter
