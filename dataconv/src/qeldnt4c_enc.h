// qeldnt4c_enc.h - the output side: the bit writer shared by the facsimile encoders (and the
// byte path of the row targets), and the MH / MR / MMR line and end-of-page encoders.
//
// The writer fills the caller's target buffer; once that is full, the rest of the current
// line goes into the pending area (sized by the driver for the worst line of the image) and
// opens the next target buffer. Coded output is kept in whole 32-bit words: a partly filled
// word stays in the accumulator until it is complete.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hcv_internal.h"
#include "qeldnt4c_tables.h"

namespace hcv {

extern const uint8_t kBitReverse[256];

struct BitWriter {
  uint8_t *buf = nullptr;  // current target buffer
  size_t cap = 0;          // usable bytes of it (whole words for coded targets)
  size_t n = 0;            // bytes written into it
  uint8_t *ovf = nullptr;  // pending area
  size_t ovfCap = 0;
  size_t ovfN = 0;
  bool inOvf = false;  // the target buffer is full; output goes to the pending area
  bool lost = false;   // the pending area ran out (cannot happen with a driver-sized area)
  bool lsb = false;    // coded bytes least significant bit first
  uint64_t acc = 0;    // pending bits, most significant first
  uint32_t nbits = 0;  // valid bits in acc (below 32 between calls)
  uint64_t words = 0;  // whole words written for this image (for minimum line lengths)

  __attribute__((always_inline)) inline void PutWord(uint32_t w) {
    ++words;
    if (lsb) {
      // Bits of each byte reversed: the first coded bit in the least significant position.
      w = ((w >> 1) & 0x55555555u) | ((w & 0x55555555u) << 1);
      w = ((w >> 2) & 0x33333333u) | ((w & 0x33333333u) << 2);
      w = ((w >> 4) & 0x0F0F0F0Fu) | ((w & 0x0F0F0F0Fu) << 4);
    }
    const uint32_t be = __builtin_bswap32(w);
    if (__builtin_expect(!inOvf && n + 4 <= cap, 1)) {
      std::memcpy(buf + n, &be, 4);
      n += 4;
      return;
    }
    Bytes(reinterpret_cast<const uint8_t *>(&be), 4);
  }
  __attribute__((always_inline)) inline void Put(uint32_t code, uint32_t len) {
    acc |= uint64_t(code) << (64 - nbits - len);
    nbits += len;
    if (nbits >= 32) {
      PutWord(static_cast<uint32_t>(acc >> 32));
      acc <<= 32;
      nbits -= 32;
    }
  }
  // Raw bytes (row targets, whole coded words).
  inline void Bytes(const uint8_t *p, size_t len) {
    if (!inOvf) {
      const size_t room = cap - n;
      if (len <= room) {
        std::memcpy(buf + n, p, len);
        n += len;
        return;
      }
      std::memcpy(buf + n, p, room);
      n = cap;
      p += room;
      len -= room;
      inOvf = true;
    }
    if (ovfN + len > ovfCap) {
      lost = true;
      len = ovfCap - ovfN;
    }
    std::memcpy(ovf + ovfN, p, len);
    ovfN += len;
  }
  uint64_t BitPos() const { return words * 32 + nbits; }
};

// Puts the codes of one run of `run` pixels of the colour (false white, true black).
void FaxEncodeRun(BitWriter &w, uint32_t run, bool black);

// Encodes one line (EOL, tag bit, K cycle, minimum line length as the target wants).
// Returns CNV_OK, CNV_OVERFLOW (the line went partly into the pending area) or
// CNV_BAD_ENCODING.
int32_t FaxEncodeLine(BitWriter &w, const Changes &line, const Changes &ref,
                      const ImageDesc &trg, uint32_t lineNumber);

// Encodes one MH line straight from a bit row (first pixel in the most significant bit,
// readable for ((width + 63) / 64) * 8 bytes); same result as FaxEncodeLine on its changes.
int32_t FaxEncodeRowMH(BitWriter &w, const uint8_t *row, const ImageDesc &trg);

// Puts RTC (MH, MR) or EOFB (MMR) and zero bits up to the next 32-bit boundary.
int32_t FaxEndOfPage(BitWriter &w, uint8_t encoding);

}  // namespace hcv
