// qeldnt4c_row.cc - bit rows to changing elements and back, and the byte run-length rows.
// Rows are scanned 64 bits at a time (count leading zeros) and written with whole-byte fills,
// so the cost follows the number of runs, not the number of pixels.
#include "qeldnt4c_row.h"

#include <cstring>

namespace hcv {
namespace {

inline uint64_t LoadBe64(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// First position >= p (and < width) whose pixel differs from `white`; width when none.
inline uint32_t NextChange(const uint8_t *row, uint32_t p, uint32_t width, bool white) {
  while (p < width) {
    const uint32_t shift = p & 7;
    uint64_t w = LoadBe64(row + (p >> 3)) << shift;
    if (white) w = ~w;
    // Bits shifted in from the right are 0; for a white search they became 1 after the
    // complement, so clear them to keep them from counting as a change.
    if (white && shift) w &= ~((uint64_t(1) << shift) - 1);
    const uint32_t avail = 64 - shift;
    if (w != 0) {
      const uint32_t z = static_cast<uint32_t>(__builtin_clzll(w));
      if (z < avail) {
        const uint32_t at = p + z;
        return at < width ? at : width;
      }
    }
    p += avail;
  }
  return width;
}

}  // namespace

void BitsToChanges(const uint8_t *row, uint32_t width, Changes &out) {
  uint32_t n = 0;
  uint32_t p = 0;
  bool white = true;
  while (true) {
    p = NextChange(row, p, width, white);
    if (p >= width) break;
    out.c[n++] = p;
    white = !white;
  }
  out.n = n;
  CloseChanges(out, width);
}

void ClearSpan(uint8_t *row, uint32_t from, uint32_t to) {
  if (from >= to) return;
  uint32_t fb = from >> 3, tb = (to - 1) >> 3;
  const uint8_t headMask = static_cast<uint8_t>(0xFF >> (from & 7));          // bits >= from
  const uint8_t tailMask = static_cast<uint8_t>(0xFF << (7 - ((to - 1) & 7)));  // bits < to
  if (fb == tb) {
    row[fb] &= static_cast<uint8_t>(~(headMask & tailMask));
    return;
  }
  row[fb] &= static_cast<uint8_t>(~headMask);
  if (tb > fb + 1) std::memset(row + fb + 1, 0, tb - fb - 1);
  row[tb] &= static_cast<uint8_t>(~tailMask);
}

void ChangesToBits(const Changes &line, uint32_t width, uint8_t *row, uint32_t rowBytes) {
  std::memset(row, 0xFF, rowBytes);
  for (uint32_t i = 0; i + 1 <= line.n; i += 2) {
    const uint32_t a = line.c[i];
    const uint32_t b = (i + 1 < line.n) ? line.c[i + 1] : width;
    ClearSpan(row, a, b < width ? b : width);
  }
}

void CopyRowMasked(const uint8_t *src, uint8_t *dst, uint32_t width, uint32_t srcRowBytes,
                   uint32_t dstRowBytes) {
  const uint32_t used = (width + 7) / 8;
  if (dst != src) std::memcpy(dst, src, used <= srcRowBytes ? used : srcRowBytes);
  if (width & 7) dst[used - 1] |= static_cast<uint8_t>(0xFF >> (width & 7));
  if (dstRowBytes > used) std::memset(dst + used, 0xFF, dstRowBytes - used);
}

int32_t RleDecodeRow(const uint8_t *data, size_t n, size_t &pos, uint8_t *row,
                     uint32_t rowBytes, bool inverted) {
  size_t p = pos;
  uint32_t out = 0;
  const uint8_t flip = inverted ? 0xFF : 0x00;
  while (out < rowBytes) {
    if (p >= n) return CNV_SOURCE_EMPTY;
    const uint8_t b = data[p++];
    if (b >= 0xC0) {
      if (p >= n) return CNV_SOURCE_EMPTY;
      const uint8_t v = data[p++] ^ flip;
      uint32_t count = b - 0xC0u;
      if (count > rowBytes - out) count = rowBytes - out;  // surplus past the row is dropped
      std::memset(row + out, v, count);
      out += count;
    } else {
      row[out++] = b ^ flip;
    }
  }
  pos = p;
  return CNV_OK;
}

size_t RleEncodeRow(const uint8_t *row, uint32_t rowBytes, bool inverted, uint8_t *out) {
  const uint8_t flip = inverted ? 0xFF : 0x00;
  size_t o = 0;
  uint32_t i = 0;
  while (i < rowBytes) {
    const uint8_t v = row[i];
    uint32_t j = i + 1;
    while (j < rowBytes && row[j] == v && j - i < 63) ++j;
    const uint32_t count = j - i;
    const uint8_t cv = v ^ flip;
    if (count > 1 || cv >= 0xC0) out[o++] = static_cast<uint8_t>(0xC0 + count);
    out[o++] = cv;
    i = j;
  }
  return o;
}

}  // namespace hcv
