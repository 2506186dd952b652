// Bitmap file decoder for the picture import filter: uncompressed pictures of 1, 4 or 8 bits
// per pixel with a colour table, under a 12-byte information header (3-byte table entries) or
// one of 16 bytes or more (4-byte entries; a negative height means the rows are stored top
// first). A bitmap ("BM") stands alone; of a bitmap array ("BA") the first bitmap, whose file
// header follows the array's own 14-byte header, is taken. Offsets count from the start of the
// file in both. Other depths and compressed pictures are refused.
//
// The headers and the layout of table and rows are read by the shared format reader
// (platform/imageformat). What is taken is this filter's own, and differs from the image
// helpers' bitmap reader (platform/imaging), which turns 1-bit pictures into black and white:
// the filter keeps the colours, so it takes 4 and 8 bits and arrays, and it refuses a colour
// table that is cut short or overlaps the rows, where the helpers make do with what is there;
// every refusal is the filter's one code for bad input.
#include "bmp_format.h"
#include "picture.h"
#include "qelfilter.h"

namespace qelfilter {

uint16_t DecodeBmp(const std::vector<uint8_t>& file, Picture* out) {
  const size_t size = file.size();
  // The first bitmap of an array has its file header after the array header (one level only:
  // an array inside an array is refused).
  const size_t start =
      size >= 2 && file[0] == 'B' && file[1] == 'A' ? qelfmt::kBmpFileHeaderSize : 0;
  qelfmt::BmpHeader hdr;
  if (!qelfmt::ReadBmpHeader(file, start, hdr)) return QEL_IMPORT_BAD_INPUT;
  if (hdr.infoSize < qelfmt::kBmpCoreInfoSize ||
      hdr.infoSize > size - start - qelfmt::kBmpFileHeaderSize)
    return QEL_IMPORT_BAD_INPUT;
  if (!hdr.core() && hdr.infoSize < 16) return QEL_IMPORT_BAD_INPUT;
  const uint32_t dataOffset = hdr.dataOffset;
  int64_t width = hdr.width, height = hdr.height;
  const uint16_t planes = hdr.planes, bits = hdr.bits;
  const uint32_t compression = hdr.compression, colorsUsed = hdr.colorsUsed;
  const bool topFirst = height < 0;
  if (topFirst) height = -height;
  if (planes != 1 || compression != 0) return QEL_IMPORT_BAD_INPUT;
  if (bits != 1 && bits != 4 && bits != 8) return QEL_IMPORT_BAD_INPUT;
  if (width <= 0) return QEL_IMPORT_BAD_INPUT;
  if (const uint16_t rc = CheckSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
      rc != QEL_IMPORT_OK)
    return rc;

  // Colour table: after the information header, as many entries as the header says are in
  // use (all 2^bits when it says 0), never past the pixel data.
  const uint32_t maxColors = 1u << bits;
  uint32_t colors = colorsUsed == 0 ? maxColors : colorsUsed;
  if (colors > maxColors) return QEL_IMPORT_BAD_INPUT;
  if (dataOffset > size || hdr.tableAt() + uint64_t{colors} * hdr.entrySize() > dataOffset)
    return QEL_IMPORT_BAD_INPUT;
  out->palette.assign(maxColors, Rgb{});
  for (uint32_t i = 0; i < colors; ++i) {
    const qelfmt::BmpColour c = qelfmt::BmpTableEntry(file, hdr, i);
    out->palette[i] = Rgb{c.red, c.green, c.blue};
  }

  const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  const uint64_t rowSize = qelfmt::BmpRowSize(w, bits);
  if (rowSize * h > size - dataOffset) return QEL_IMPORT_BAD_INPUT;
  out->width = static_cast<uint32_t>(w);
  out->height = static_cast<uint32_t>(h);
  out->pixels.resize(w * h);
  for (uint64_t y = 0; y < h; ++y) {
    const uint64_t stored = topFirst ? y : h - 1 - y;
    const uint8_t* row = file.data() + dataOffset + stored * rowSize;
    uint8_t* dst = out->pixels.data() + y * w;
    for (uint64_t x = 0; x < w; ++x) {
      uint8_t v = 0;
      if (bits == 8) v = row[x];
      else if (bits == 4) v = (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
      else v = (row[x / 8] >> (7 - x % 8)) & 1;
      dst[x] = v;
    }
  }
  return QEL_IMPORT_OK;
}

}  // namespace qelfilter
