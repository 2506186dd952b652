// bmp_reader.cc - 1-bit uncompressed BMP, with the 12-byte core header or a 40-byte (and
// longer) information header, bottom-up or top-down.
//
// The headers and the layout of table and rows are read by the shared format reader
// (platform/imageformat). What is taken is the helpers' own, and differs from the picture
// import filter's bitmap decoder (platform/filters), which keeps colours: the helpers make a
// black-and-white page, so they take 1 bit per pixel only and no bitmap arrays, they read the
// resolution, and a colour table cut short or overlapping the rows is used as far as it goes
// (or not at all, black on white) instead of refused. Their results tell damaged data
// (QELIMG_DAMAGED) from a kind of picture they do not handle (QELIMG_UNSUPPORTED).
#include <cstring>

#include "bmp_format.h"
#include "readers.h"

namespace qelimg {
namespace {

// Decides for both palette indexes whether they stand for black.
void PaletteBlack(std::span<const uint8_t> file, const qelfmt::BmpHeader& hdr, uint32_t entries,
                  bool black[2]) {
  uint32_t lum[2] = {0, 255};  // no palette: index 0 black, 1 white
  for (uint32_t i = 0; i < 2 && i < entries; ++i) {
    const qelfmt::BmpColour c = qelfmt::BmpTableEntry(file, hdr, i);
    lum[i] = Luminance(c.red, c.green, c.blue);
  }
  if (lum[0] != lum[1]) {
    black[0] = lum[0] < lum[1];
    black[1] = !black[0];
  } else {
    black[0] = black[1] = lum[0] < 128;
  }
}

}  // namespace

int32_t ReadBmp(std::span<const uint8_t> file, Bitmap& out) {
  qelfmt::BmpHeader hdr;
  if (!qelfmt::ReadBmpHeader(file, 0, hdr)) return QELIMG_DAMAGED;
  const uint32_t headerSize = hdr.infoSize;
  if (!hdr.core()) {
    if (headerSize < 40 || headerSize > 1024) return QELIMG_DAMAGED;
    if (file.size() < qelfmt::kBmpFileHeaderSize + 40) return QELIMG_DAMAGED;
  }
  const uint32_t dataOffset = hdr.dataOffset;
  int64_t width = hdr.width, height = hdr.height;
  const uint32_t planes = hdr.planes, bpp = hdr.bits, compression = hdr.compression;
  const uint32_t colours = hdr.colorsUsed, xPpm = hdr.xPelsPerMetre, yPpm = hdr.yPelsPerMetre;
  if (planes != 1) return QELIMG_DAMAGED;
  if (bpp != 1 || compression != 0) return QELIMG_UNSUPPORTED;
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0) return QELIMG_DAMAGED;
  if (width > kMaxSide || height > kMaxSide) return QELIMG_TOO_LARGE;

  const uint64_t paletteAt = hdr.tableAt();
  uint32_t entries = colours == 0 || colours > 2 ? 2 : colours;
  if (paletteAt > file.size()) return QELIMG_DAMAGED;
  const size_t paletteRoom = (file.size() - paletteAt) / hdr.entrySize();
  if (paletteRoom < entries) entries = uint32_t(paletteRoom);
  if (dataOffset < paletteAt) entries = 0;  // rows start before any palette could
  bool black[2];
  PaletteBlack(file, hdr, entries, black);

  if (int32_t r = MakeBitmap(uint32_t(width), uint32_t(height), kMaxPixels, out); r != 0)
    return r;
  // Pixels per metre to dots per inch; absent or absurd values keep the default.
  auto dpi = [](uint32_t ppm) -> uint16_t {
    const uint64_t d = (uint64_t{ppm} * 254 + 5000) / 10000;
    return d >= 1 && d <= 65535 ? uint16_t(d) : 0;
  };
  if (dpi(xPpm)) out.xDpi = dpi(xPpm);
  out.yDpi = dpi(yPpm) ? dpi(yPpm) : out.xDpi;
  const size_t stride = qelfmt::BmpRowSize(uint64_t(width), 1);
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
      std::memset(dst, 0xFF, out.rowBytes);
    }
  }
  ClearRowTails(out);
  return QELIMG_OK;
}

}  // namespace qelimg
