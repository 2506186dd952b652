// qeldnhsc.h - line placement (shift and clip onto a line of another width) and scaling by
// integer ratios in both directions, black taking precedence when pixels merge.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hcv_internal.h"

namespace hcv {

// Places a line on a line of targetWidth pixels: target pixel x is source pixel x - xOffset
// where that exists, white elsewhere.
void PlaceLine(const Changes &src, Changes &out, int32_t xOffset, uint32_t targetWidth);

// Scaling state of one image. The tables and the accumulator are owned by the driver.
struct Scaler {
  uint32_t uw = 0, uh = 0;  // unscaled width and height
  uint32_t sw = 0, sh = 0;  // scaled width and height
  uint32_t rowBytes = 0;    // scaled row bytes
  uint32_t *map = nullptr;  // uw + 1 entries (see ScaleSetup)
  uint8_t *acc = nullptr;   // accumulator: the target line being built
  uint32_t lineNo = 0;      // source lines entered so far
  uint32_t produced = 0;    // target lines produced so far
};

// Largest number of target lines one source line can produce.
inline uint32_t ScaleLinesPerSource(uint32_t uh, uint32_t sh) { return (sh + uh - 1) / uh; }

// Builds the horizontal map and clears the accumulator; the scaler starts at line 0.
void ScaleSetup(Scaler &s);

// Enters the next source line (uw pixels). Target lines that become due are written one after
// another into out, stride bytes apart; returns how many.
uint32_t ScaleLine(Scaler &s, const Changes &src, uint8_t *out, size_t stride);

}  // namespace hcv
