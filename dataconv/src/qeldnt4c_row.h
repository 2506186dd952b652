// qeldnt4c_row.h - the row-oriented pieces of the codecs: turning bit rows into changing
// elements and back, clearing pixel spans, and the byte run-length row coding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hcv_internal.h"

namespace hcv {

// Bytes a line buffer needs beyond its row so that word-wide reads past the row stay inside.
constexpr uint32_t kRowSlack = 16;

// The first of the 64-pixel words [wi, limit) of a row that is not wholly of the colour of
// `prevBit` (the last pixel before word wi: 1 white, 0 black), taking four words a step.
// Such words have no changing element; scans of sparse rows skip them this way.
inline uint32_t SkipUniformWords(const uint8_t *row, uint32_t wi, uint32_t limit,
                                 uint64_t prevBit) {
  const uint64_t same = prevBit ? ~uint64_t(0) : 0;
  while (wi + 4 <= limit) {
    uint64_t v[4];
    std::memcpy(v, row + size_t(wi) * 8, 32);
    if (((v[0] ^ same) | (v[1] ^ same) | (v[2] ^ same) | (v[3] ^ same)) != 0) break;
    wi += 4;
  }
  return wi;
}

// The first of the row's `whole` 64-pixel words that is not wholly white: as SkipUniformWords
// from the row's start, the last fewer than four words then taken as the four that end at
// `whole` (a white row is passed over in whole steps).
inline uint32_t SkipWhiteStart(const uint8_t *row, uint32_t whole) {
  uint32_t wi = SkipUniformWords(row, 0, whole, 1);
  if (wi < whole && wi + 4 > whole && wi >= 4 && SkipUniformWords(row, whole - 4, whole, 1) == whole)
    wi = whole;
  return wi;
}

// Changing elements of the first `width` pixels of a row (1 = white, first pixel in the most
// significant bit). `row` must be readable for ((width + 63) / 64) * 8 bytes.
void BitsToChanges(const uint8_t *row, uint32_t width, Changes &out);

// Renders a line into rowBytes bytes (at least (width + 7) / 8): white everywhere, black runs
// cleared; pixels past the width are white. Nothing outside the rowBytes bytes is touched.
void ChangesToBits(const Changes &line, uint32_t width, uint8_t *row, uint32_t rowBytes);

// Sets pixels [from, to) of a row to black (0). The row must have kRowSlack bytes after it.
void ClearSpan(uint8_t *row, uint32_t from, uint32_t to);

// Copies rowBytes bytes and makes the pixels past `width` white (a clean line buffer).
void CopyRowMasked(const uint8_t *src, uint8_t *dst, uint32_t width, uint32_t srcRowBytes,
                   uint32_t dstRowBytes);

// Decodes one run-length row of rowBytes bytes from data[pos..n), the first `done` bytes of
// the row being already in `row`. Returns CNV_OK (pos past the row's codes, done 0), or
// CNV_SOURCE_EMPTY when the data end first: pos is then on the first code not used and
// done counts the row bytes decoded, to go on with the next data. Inverted: every produced
// byte is complemented.
int32_t RleDecodeRow(const uint8_t *data, size_t n, size_t &pos, uint8_t *row,
                     uint32_t rowBytes, bool inverted, uint32_t &done);

// Largest run-length coding of a row of rowBytes bytes (every byte 0xC0 or more, alone).
inline size_t RleMaxBytes(uint32_t rowBytes) { return size_t(rowBytes) * 2; }

// Run-length codes one row into out (RleMaxBytes(rowBytes) bytes); returns the length.
// Inverted: the complemented row bytes are coded.
size_t RleEncodeRow(const uint8_t *row, uint32_t rowBytes, bool inverted, uint8_t *out);

}  // namespace hcv
