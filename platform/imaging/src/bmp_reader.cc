// bmp_reader.cc - 1-bit uncompressed BMP, with the 12-byte core header or a 40-byte (and
// longer) information header, bottom-up or top-down.
#include <cstring>

#include "readers.h"

namespace qelimg {
namespace {

// Turns a BMP held in memory into a 1-is-black bitmap. ReadBmp takes size, depth and resolution
// from either header form, has PaletteBlack decide which pixel values count as black, and then
// allocates the bitmap. That verdict selects copying, inverting, filling or leaving white for the
// rows, whose padding is cleared at the end.
constexpr size_t kFileHeader = 14;

// Decides for both palette indexes whether they stand for black.
void PaletteBlack(std::span<const uint8_t> file, size_t at, size_t entrySize, uint32_t entries,
                  bool black[2]) {
  uint32_t lum[2] = {0, 255};  // no palette: index 0 black, 1 white
  for (uint32_t i = 0; i < 2 && i < entries; ++i) {
    const uint8_t* p = file.data() + at + i * entrySize;  // blue, green, red
    lum[i] = Luminance(p[2], p[1], p[0]);
  }
  // Differing entries are ranked against each other, not against a fixed level, so luminances 10
  // and 40 still give two tones: index 0 black, index 1 white. Equal entries make the whole page
  // one colour, split at 128.
  if (lum[0] != lum[1]) {
    black[0] = lum[0] < lum[1];
    black[1] = !black[0];
  } else {
    black[0] = black[1] = lum[0] < 128;
  }
}

}  // namespace

int32_t ReadBmp(std::span<const uint8_t> file, Bitmap& out) {
  if (file.size() < kFileHeader + 12) return QELIMG_DAMAGED;
  if (file[0] != 'B' || file[1] != 'M') return QELIMG_DAMAGED;
  const uint32_t dataOffset = Le32(&file[10]);
  const uint32_t headerSize = Le32(&file[14]);
  int64_t width = 0, height = 0;
  uint32_t planes = 0, bpp = 0, compression = 0, colours = 0, xPpm = 0, yPpm = 0;
  size_t entrySize = 4;
  if (headerSize == 12) {
    width = Le16(&file[18]);
    height = Le16(&file[20]);
    planes = Le16(&file[22]);
    bpp = Le16(&file[24]);
    entrySize = 3;
  } else if (headerSize >= 40 && headerSize <= 1024) {
    if (file.size() < kFileHeader + 40) return QELIMG_DAMAGED;
    width = int32_t(Le32(&file[18]));
    height = int32_t(Le32(&file[22]));
    planes = Le16(&file[26]);
    bpp = Le16(&file[28]);
    compression = Le32(&file[30]);
    xPpm = Le32(&file[38]);
    yPpm = Le32(&file[42]);
    colours = Le32(&file[46]);
  } else {
    return QELIMG_DAMAGED;
  }
  if (planes != 1) return QELIMG_DAMAGED;
  if (bpp != 1 || compression != 0) return QELIMG_UNSUPPORTED;
  const bool topDown = height < 0;
  // The 64-bit type lets even the lowest 32-bit height, -2147483648, be negated without overflow.
  if (topDown) height = -height;
  if (width <= 0 || height <= 0) return QELIMG_DAMAGED;
  if (width > kMaxSide || height > kMaxSide) return QELIMG_TOO_LARGE;

  const size_t paletteAt = kFileHeader + headerSize;
  uint32_t entries = colours == 0 || colours > 2 ? 2 : colours;
  if (paletteAt > file.size()) return QELIMG_DAMAGED;
  // Only entries that fit wholly in the file are read; an index without one keeps its default
  // luminance.
  const size_t paletteRoom = (file.size() - paletteAt) / entrySize;
  if (paletteRoom < entries) entries = uint32_t(paletteRoom);
  if (dataOffset < paletteAt) entries = 0;  // rows start before any palette could
  bool black[2];
  PaletteBlack(file, paletteAt, entrySize, entries, black);

  if (int32_t r = MakeBitmap(uint32_t(width), uint32_t(height), kMaxPixels, out); r != 0)
    return r;
  // Pixels per metre to dots per inch; absent or absurd values keep the default.
  auto dpi = [](uint32_t ppm) -> uint16_t {
    // Adding 5000 rounds to nearest: 2835 per metre gives 725090 / 10000 = 72 dpi.
    const uint64_t d = (uint64_t{ppm} * 254 + 5000) / 10000;
    return d >= 1 && d <= 65535 ? uint16_t(d) : 0;
  };
  if (dpi(xPpm)) out.xDpi = dpi(xPpm);
  out.yDpi = dpi(yPpm) ? dpi(yPpm) : out.xDpi;
  // File rows are padded to 4 bytes: width 33 needs 5 bytes but takes a stride of 8.
  const size_t stride = ((size_t(width) + 31) / 32) * 4;
  // Dividing the remaining bytes by the stride avoids an overflowing product and proves every row
  // lies inside the file before any is copied.
  if (dataOffset > file.size() || (file.size() - dataOffset) / stride < size_t(height))
    return QELIMG_DAMAGED;
  for (uint32_t y = 0; y < out.height; ++y) {
    const uint32_t fileRow = topDown ? y : out.height - 1 - y;
    const uint8_t* src = file.data() + dataOffset + fileRow * stride;
    uint8_t* dst = out.Row(y);
    if (black[1] && !black[0]) {
      std::memcpy(dst, src, out.rowBytes);
    } else if (black[0] && !black[1]) {
      for (uint32_t i = 0; i < out.rowBytes; ++i) dst[i] = uint8_t(~src[i]);
    } else if (black[0]) {
      // When neither index is black no branch runs, and the row stays white as MakeBitmap left it.
      std::memset(dst, 0xFF, out.rowBytes);
    }
  }
  ClearRowTails(out);
  return QELIMG_OK;
}

}  // namespace qelimg
