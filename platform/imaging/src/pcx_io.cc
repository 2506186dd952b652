// pcx_io.cc - 1-bit, 1-plane PCX: reading (RLE) and writing (version 5, RLE).
//
// Header fields used (offsets): 0 manufacturer 10, 1 version, 2 encoding 1 (RLE), 3 bits per
// pixel, 4..11 window xmin ymin xmax ymax, 12/14 resolution, 16..63 the 16-colour palette,
// 65 planes, 66 bytes per line, 68 palette kind. RLE: a byte with both top bits set holds a
// count (its low 6 bits) for the byte after it; encoders end runs at each line's end, but
// some let them run on, so the decoder treats the image as one stream of bytes.
#include <algorithm>
#include <cstring>
#include <new>

#include "pcx_io.h"
#include "readers.h"

namespace qelimg {

int32_t ReadPcx(std::span<const uint8_t> file, Bitmap& out) {
  if (file.size() < kPcxHeader) return QELIMG_DAMAGED;
  const uint8_t* h = file.data();
  if (h[0] != 0x0A) return QELIMG_DAMAGED;
  if (h[2] != 1 || h[3] != 1 || h[65] != 1) return QELIMG_UNSUPPORTED;
  const uint16_t xmin = Le16(h + 4), ymin = Le16(h + 6), xmax = Le16(h + 8),
                 ymax = Le16(h + 10);
  if (xmax < xmin || ymax < ymin) return QELIMG_DAMAGED;
  const uint32_t width = uint32_t(xmax - xmin) + 1, height = uint32_t(ymax - ymin) + 1;
  const uint32_t lineBytes = Le16(h + 66);
  if (lineBytes < (width + 7) / 8) return QELIMG_DAMAGED;
  if (int32_t r = MakeBitmap(width, height, kMaxPixels, out); r != 0) return r;
  // Lines far longer than the picture would make the decoder churn through padding.
  if (uint64_t{lineBytes} * height > 4 * (kMaxPixels / 8)) return QELIMG_TOO_LARGE;
  if (Le16(h + 12) != 0) out.xDpi = Le16(h + 12);
  if (Le16(h + 14) != 0) out.yDpi = Le16(h + 14);

  const uint32_t lum0 = Luminance(h[16], h[17], h[18]);
  const uint32_t lum1 = Luminance(h[19], h[20], h[21]);
  const bool oneIsBlack = lum0 != lum1 && lum1 < lum0;

  std::vector<uint8_t> line;
  try {
    line.resize(lineBytes);
  } catch (const std::bad_alloc&) {
    return QELIMG_NO_MEMORY;
  }
  size_t at = kPcxHeader;
  uint32_t pending = 0;  // bytes of a run still to hand out
  uint8_t value = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t i = 0; i < lineBytes; ++i) {
      if (pending == 0) {
        if (at >= file.size()) return QELIMG_DAMAGED;
        const uint8_t b = file[at++];
        if ((b & 0xC0) == 0xC0) {
          if (at >= file.size()) return QELIMG_DAMAGED;
          pending = b & 0x3Fu;
          value = file[at++];
          if (pending == 0) {  // a run of nothing: skip it, as decoders do
            --i;
            continue;
          }
        } else {
          pending = 1;
          value = b;
        }
      }
      line[i] = value;
      --pending;
    }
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
