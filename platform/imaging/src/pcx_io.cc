// pcx_io.cc - 1-bit, 1-plane PCX: reading (RLE) and writing (version 5, RLE).
//
// The header and the run-length coding are read by the shared format reader
// (platform/imageformat, where the layout is described). What is taken is the helpers' own,
// and differs from the picture import filter's PCX decoder (platform/filters), which keeps
// colours: the helpers make a black-and-white page, so they take 1 bit in 1 plane only
// (QELIMG_UNSUPPORTED for any other layout, QELIMG_DAMAGED for damaged data), read the
// resolution, and tell black by the darker of palette entries 0 and 1. The writer is theirs
// alone: no other component writes PCX.
#include <algorithm>
#include <cstring>
#include <new>

#include "pcx_format.h"
#include "pcx_io.h"
#include "readers.h"

namespace qelimg {

int32_t ReadPcx(std::span<const uint8_t> file, Bitmap& out) {
  qelfmt::PcxHeader h;
  if (!qelfmt::ReadPcxHeader(file, h)) return QELIMG_DAMAGED;
  if (h.encoding != qelfmt::kPcxRunLength || h.bits != 1 || h.planes != 1)
    return QELIMG_UNSUPPORTED;
  if (h.xMax < h.xMin || h.yMax < h.yMin) return QELIMG_DAMAGED;
  const uint32_t width = uint32_t(h.xMax - h.xMin) + 1, height = uint32_t(h.yMax - h.yMin) + 1;
  const uint32_t lineBytes = h.bytesPerLine;
  if (lineBytes < (width + 7) / 8) return QELIMG_DAMAGED;
  if (int32_t r = MakeBitmap(width, height, kMaxPixels, out); r != 0) return r;
  // Lines far longer than the picture would make the decoder churn through padding.
  if (uint64_t{lineBytes} * height > 4 * (kMaxPixels / 8)) return QELIMG_TOO_LARGE;
  if (h.xResolution != 0) out.xDpi = h.xResolution;
  if (h.yResolution != 0) out.yDpi = h.yResolution;

  const uint8_t* palette = h.palette;
  const uint32_t lum0 = Luminance(palette[0], palette[1], palette[2]);
  const uint32_t lum1 = Luminance(palette[3], palette[4], palette[5]);
  const bool oneIsBlack = lum0 != lum1 && lum1 < lum0;

  std::vector<uint8_t> line;
  try {
    line.resize(lineBytes);
  } catch (const std::bad_alloc&) {
    return QELIMG_NO_MEMORY;
  }
  qelfmt::PcxRunDecoder runs(file.subspan(qelfmt::kPcxHeaderSize));
  for (uint32_t y = 0; y < height; ++y) {
    if (!runs.Decode(line)) return QELIMG_DAMAGED;
    uint8_t* dst = out.Row(y);
    for (uint32_t i = 0; i < out.rowBytes; ++i)
      dst[i] = oneIsBlack ? line[i] : uint8_t(~line[i]);
  }
  ClearRowTails(out);
  return QELIMG_OK;
}

int32_t EncodePcx(const Bitmap& bm, std::vector<uint8_t>& out) {
  const uint32_t lineBytes = ((bm.width + 15) / 16) * 2;
  try {
    out.assign(kPcxHeader, 0);
    out.reserve(kPcxHeader + size_t{lineBytes} * bm.height / 4);
  } catch (const std::bad_alloc&) {
    return QELIMG_NO_MEMORY;
  }
  auto put16 = [&out](size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
  };
  out[0] = 0x0A;
  out[1] = 5;
  out[2] = 1;
  out[3] = 1;
  put16(8, bm.width - 1);
  put16(10, bm.height - 1);
  put16(12, bm.xDpi);
  put16(14, bm.yDpi);
  std::memset(&out[19], 0xFF, 3);  // palette: entry 0 black, entry 1 white
  out[65] = 1;
  put16(66, lineBytes);
  put16(68, 1);

  std::vector<uint8_t> line(lineBytes);
  try {
    for (uint32_t y = 0; y < bm.height; ++y) {
      // A 1 bit is white in the picture; padding is white too.
      std::fill(line.begin(), line.end(), 0xFF);
      const uint8_t* src = bm.Row(y);
      for (uint32_t i = 0; i < bm.rowBytes; ++i) line[i] = uint8_t(~src[i]);
      if (const uint32_t used = bm.width & 7; used != 0)
        line[bm.rowBytes - 1] |= uint8_t(0xFFu >> used);
      for (uint32_t i = 0; i < lineBytes;) {
        uint32_t run = 1;
        while (i + run < lineBytes && run < 63 && line[i + run] == line[i]) ++run;
        if (run > 1 || (line[i] & 0xC0) == 0xC0) out.push_back(uint8_t(0xC0 | run));
        out.push_back(line[i]);
        i += run;
      }
    }
  } catch (const std::bad_alloc&) {
    return QELIMG_NO_MEMORY;
  }
  return QELIMG_OK;
}

}  // namespace qelimg
