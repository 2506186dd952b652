// Bitmap file decoder for the picture import filter: uncompressed pictures of 1, 4 or 8 bits
// per pixel with a colour table, under a 12-byte information header (3-byte table entries) or
// one of 16 bytes or more (4-byte entries; a negative height means the rows are stored top
// first). A bitmap ("BM") stands alone; of a bitmap array ("BA") the first bitmap, whose file
// header follows the array's own 14-byte header, is taken. Offsets count from the start of the
// file in both. Other depths and compressed pictures are refused.
#include <cstring>

#include "picture.h"
#include "qelfilter.h"

namespace qelfilter {
namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (uint32_t{Get16(p + 2)} << 16); }

constexpr size_t kFileHeaderSize = 14;

}  // namespace

uint16_t DecodeBmp(const std::vector<uint8_t>& file, Picture* out) {
  const size_t size = file.size();
  // The first bitmap of an array has its file header after the array header (one level only:
  // an array inside an array is refused).
  const size_t start = size >= 2 && file[0] == 'B' && file[1] == 'A' ? kFileHeaderSize : 0;
  if (size < start + kFileHeaderSize + 12 || file[start] != 'B' || file[start + 1] != 'M')
    return QEL_IMPORT_BAD_INPUT;
  const uint8_t* d = file.data();
  const uint32_t dataOffset = Get32(d + start + 10);
  const uint32_t infoSize = Get32(d + start + 14);
  if (infoSize < 12 || infoSize > size - start - kFileHeaderSize) return QEL_IMPORT_BAD_INPUT;
  const uint8_t* info = d + start + kFileHeaderSize;
  int64_t width = 0, height = 0;
  uint16_t planes = 0, bits = 0;
  uint32_t compression = 0, colorsUsed = 0;
  size_t entrySize = 4;
  bool topFirst = false;
  if (infoSize == 12) {
    width = Get16(info + 4);
    height = Get16(info + 6);
    planes = Get16(info + 8);
    bits = Get16(info + 10);
    entrySize = 3;
  } else {
    if (infoSize < 16) return QEL_IMPORT_BAD_INPUT;
    width = static_cast<int32_t>(Get32(info + 4));
    height = static_cast<int32_t>(Get32(info + 8));
    planes = Get16(info + 12);
    bits = Get16(info + 14);
    if (infoSize >= 20) compression = Get32(info + 16);
    if (infoSize >= 36) colorsUsed = Get32(info + 32);
    if (height < 0) {
      topFirst = true;
      height = -height;
    }
  }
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
  const uint64_t tableStart = start + kFileHeaderSize + uint64_t{infoSize};
  if (dataOffset > size || tableStart + uint64_t{colors} * entrySize > dataOffset)
    return QEL_IMPORT_BAD_INPUT;
  out->palette.assign(maxColors, Rgb{});
  for (uint32_t i = 0; i < colors; ++i) {
    const uint8_t* e = d + tableStart + uint64_t{i} * entrySize;
    out->palette[i] = Rgb{e[2], e[1], e[0]};
  }

  const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  const uint64_t rowSize = (bits * w + 31) / 32 * 4;
  if (rowSize * h > size - dataOffset) return QEL_IMPORT_BAD_INPUT;
  out->width = static_cast<uint32_t>(w);
  out->height = static_cast<uint32_t>(h);
  out->pixels.resize(w * h);
  for (uint64_t y = 0; y < h; ++y) {
    const uint64_t stored = topFirst ? y : h - 1 - y;
    const uint8_t* row = d + dataOffset + stored * rowSize;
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
