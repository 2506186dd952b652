// qeldnt4c_row.cc - bit rows to changing elements and back, and the byte run-length rows.
// Rows are scanned 64 bits at a time (count leading zeros) and written with whole-byte fills,
// so the cost follows the number of runs, not the number of pixels.
#include "qeldnt4c_row.h"

#include <algorithm>
#include <cstring>

namespace hcv {
namespace {

inline uint64_t LoadBe64(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

inline void StoreBe64(uint8_t *p, uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

}  // namespace

void BitsToChanges(const uint8_t *row, uint32_t width, Changes &out) {
  // Per 64-pixel word, the changes are the bits where a pixel differs from its left
  // neighbour (the pixel before the first one counts as white); each is taken with one
  // count-leading-zeros.
  // Runs of words of one colour after a word without changes are skipped four at a time.
  uint32_t *o = out.c;
  uint32_t n = 0;
  uint64_t prev = 1;
  const uint32_t words = (width + 63) / 64, whole = width / 64;
  for (uint32_t wi = SkipWhiteStart(row, whole); wi < words;) {
    const uint64_t w = LoadBe64(row + size_t(wi) * 8);
    uint64_t t = w ^ ((w >> 1) | (prev << 63));
    prev = w & 1;
    if (wi + 1 == words && (width & 63)) t &= ~(~uint64_t(0) >> (width & 63));
    const uint32_t base = wi * 64;
    ++wi;
    if (!t) {
      wi = SkipUniformWords(row, wi, whole, prev);
      continue;
    }
    do {
      const uint32_t z = static_cast<uint32_t>(__builtin_clzll(t));
      o[n++] = base + z;
      t &= ~(uint64_t(1) << 63 >> z);
    } while (t);
  }
  out.n = n;
  CloseChanges(out, width);
}

static inline __attribute__((always_inline)) void ClearSpanInline(uint8_t *row, uint32_t from,
                                                                   uint32_t to) {
  if (from >= to) return;
  const uint32_t fb = from >> 3, tb = (to - 1) >> 3;
  const uint32_t sh = from & 7, len = to - from;
  if (sh + len <= 64) {
    // Within one 64-bit word from the first byte (rows carry 8 bytes of slack).
    uint64_t w = LoadBe64(row + fb);
    const uint64_t mask = (~uint64_t(0) >> sh) & ~(sh + len == 64 ? 0 : ~uint64_t(0) >> (sh + len));
    StoreBe64(row + fb, w & ~mask);
    return;
  }
  const uint8_t headMask = static_cast<uint8_t>(0xFF >> sh);                    // bits >= from
  const uint8_t tailMask = static_cast<uint8_t>(0xFF << (7 - ((to - 1) & 7)));  // bits < to
  row[fb] &= static_cast<uint8_t>(~headMask);
  if (tb > fb + 1) std::memset(row + fb + 1, 0, tb - fb - 1);
  row[tb] &= static_cast<uint8_t>(~tailMask);
}

void ClearSpan(uint8_t *row, uint32_t from, uint32_t to) { ClearSpanInline(row, from, to); }

namespace {

// Sets bytes [from, to) of a row to v with 8-byte stores where the row allows; a store may
// run on past `to` (inside the row): those bytes are written again, finally, later on.
inline __attribute__((always_inline)) void FillForward(uint8_t *row, uint32_t from, uint32_t to,
                                                        uint32_t rowBytes, uint64_t v) {
  if (to >= from + 48) {
    std::memset(row + from, static_cast<uint8_t>(v), to - from);
    return;
  }
  uint32_t q = from;
  for (; q < to && q + 8 <= rowBytes; q += 8) std::memcpy(row + q, &v, 8);
  for (; q < to; ++q) row[q] = static_cast<uint8_t>(v);
}

// The last, partial word of a toggle-rendered row: only its `bytes` bytes are stored. Kept
// out of line, away from the row loop.
__attribute__((noinline)) void StorePartWord(uint8_t *dst, uint64_t toggles, uint64_t carry,
                                             uint32_t bytes) {
  uint64_t x = toggles;  // pixels: each bit the XOR of the toggles at and before it
  for (uint32_t shift = 1; shift < 64; shift *= 2) x ^= x >> shift;
  uint8_t tmp[8];
  StoreBe64(tmp, ~(x ^ carry));
  std::memcpy(dst, tmp, bytes);
}

void ToggleRender(const Changes &line, uint32_t width, uint8_t *row, uint32_t rowBytes) {
  // Rows with changes in most 64-pixel words, built one word at a time: every change sets a
  // toggle bit, and a prefix XOR over the word turns toggles into pixels (1 = black here,
  // inverted when stored). Branch-free per change. A change at the width ends a line that
  // ends black, so pixels past the width are white. Words flushed while changes remain lie
  // wholly before the width; a last part word stores only the row's own bytes.
  const uint32_t *c = line.c;
  const uint32_t n = line.n;
  uint64_t toggles = 0;
  uint64_t carry = 0;  // all ones while the colour at the word's start is black
  uint32_t end = 64;  // one past the current word's last pixel
  uint8_t *dst = row;  // where the current word goes
  auto flush = [&]() {
    uint64_t x = toggles;
    x ^= x >> 1;
    x ^= x >> 2;
    x ^= x >> 4;
    x ^= x >> 8;
    x ^= x >> 16;
    x ^= x >> 32;
    StoreBe64(dst, ~(x ^ carry));
    carry ^= uint64_t(0) - (x & 1);  // the last pixel's bit is the parity of all toggles
    toggles = 0;
    end += 64;
    dst += 8;
  };
  constexpr uint64_t kTop = uint64_t(1) << 63;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t p = c[i];
    while (p >= end) flush();
    toggles |= kTop >> (p & 63);
  }
  if (n & 1) {  // the line ends black: it turns white at the width
    while (width >= end) flush();
    toggles |= kTop >> (width & 63);
  }
  uint8_t *const rowEnd = row + rowBytes;
  while (rowEnd - dst >= 8) flush();
  if (dst < rowEnd) StorePartWord(dst, toggles, carry, static_cast<uint32_t>(rowEnd - dst));
}

// Sparse rows: one pass from left to right that writes every byte once, in order (no byte is
// read back, so no store has to be reloaded): white gaps and black spans with wide stores,
// the bytes where colours meet built up in `cur`. A white line is one fill.
void SpanRender(const Changes &line, uint32_t width, uint8_t *row, uint32_t rowBytes) {
  const uint32_t *c = line.c;
  const uint32_t n = line.n;
  uint32_t pos = 0;     // bytes before pos are final
  uint32_t cur = 0xFF;  // byte pos as far as it is known
  for (uint32_t i = 0; i < n; i += 2) {
    const uint32_t a = c[i];
    const uint32_t b = i + 1 < n && c[i + 1] < width ? c[i + 1] : width;
    if (a >= b) continue;
    const uint32_t first = a >> 3, last = (b - 1) >> 3;
    if (first > pos) {
      row[pos] = static_cast<uint8_t>(cur);
      FillForward(row, pos + 1, first, rowBytes, ~uint64_t(0));
      pos = first;
      cur = 0xFF;
    }
    const uint32_t from = 0xFFu >> (a & 7);                          // bits at or after a
    const uint32_t upTo = (0xFF00u >> (((b - 1) & 7) + 1)) & 0xFFu;  // bits before b
    if (last == pos) {
      cur &= ~(from & upTo);
      continue;
    }
    row[pos] = static_cast<uint8_t>(cur & ~from);
    FillForward(row, pos + 1, last, rowBytes, 0);
    pos = last;
    cur = ~upTo & 0xFFu;
  }
  row[pos] = static_cast<uint8_t>(cur);
  FillForward(row, pos + 1, rowBytes, rowBytes, ~uint64_t(0));
}

}  // namespace

void ChangesToBits(const Changes &line, uint32_t width, uint8_t *row, uint32_t rowBytes) {
  // Black runs are [c[0], c[1]), [c[2], c[3]), ...; an odd count means the last one reaches
  // the width. Fewer changes than 64-pixel words: render the spans; else the toggles.
  if (line.n < (width + 63) / 64)
    SpanRender(line, width, row, rowBytes);
  else
    ToggleRender(line, width, row, rowBytes);
}

void CopyRowMasked(const uint8_t *src, uint8_t *dst, uint32_t width, uint32_t srcRowBytes,
                   uint32_t dstRowBytes) {
  const uint32_t used = (width + 7) / 8;
  if (dst != src) std::memcpy(dst, src, used <= srcRowBytes ? used : srcRowBytes);
  if (width & 7) dst[used - 1] |= static_cast<uint8_t>(0xFF >> (width & 7));
  if (dstRowBytes > used) std::memset(dst + used, 0xFF, dstRowBytes - used);
}

int32_t RleDecodeRow(const uint8_t *data, size_t n, size_t &pos, uint8_t *row,
                     uint32_t rowBytes, bool inverted, uint32_t &done) {
  size_t p = pos;
  uint32_t out = done;
  const uint8_t flip = inverted ? 0xFF : 0x00;
  while (out < rowBytes) {
    if (p >= n || (data[p] >= 0xC0 && p + 1 >= n)) {
      // Not complete: keep what was decoded; pos stays on the first code not yet used.
      pos = p;
      done = out;
      return CNV_SOURCE_EMPTY;
    }
    const uint8_t b = data[p++];
    if (b >= 0xC0) {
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
  done = 0;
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
