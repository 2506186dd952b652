// qeldnt4c_dec.h - MH, MR and MMR line decoding from a contiguous piece of coded bytes.
//
// The decoder reads through a bit position over a byte range; bits past the range read as 0.
// It records the furthest bit it looked at, so the driver can tell a line that was complete
// in the data from one that was cut off by the end of a source piece (and then carry the
// line's bytes to the next call and decode it again).
#pragma once

#include <cstddef>
#include <cstdint>

#include "hcv_internal.h"

namespace hcv {

struct BitReader {
  const uint8_t *p = nullptr;
  size_t nbytes = 0;
  bool lsb = false;     // bytes hold their first bit in the least significant position
  uint64_t pos = 0;     // next bit to read
  uint64_t hi = 0;      // one past the furthest bit examined
  uint64_t EndBits() const { return uint64_t(nbytes) * 8; }
};

// What the two-dimensional lines of an image have shown: how often a code's next b1 is not
// the element after its own (a "far" step), averaged over the last lines. It chooses between
// two forms of the mode loop, made for frequent and for rare far steps; both decode alike.
struct LoopForm {
  uint32_t farAvg = 0;      // far steps, weighed
  uint32_t changesAvg = 0;  // changing elements decoded, weighed alike
  bool commonFar = true;    // the form for the next line
};

// What the driver tells the decoder about a line and learns from it.
struct DecodeCtl {
  bool mayPause = false;  // in: more data will follow the data at hand
  bool resume = false;    // in: go on with the paused one-dimensional line held in `out`
  uint32_t a0 = 0;        // in/out: where the runs of a paused line end
  // out: where decoding has to start again when the line turns out to be cut off (the start
  // of the line's EOL once it was found; fill bits before it are dropped).
  uint64_t restart = 0;
  bool stuck = false;  // out: an MMR line consumed no bits at all (no way to resynchronise)
  // in/out: the image's two-dimensional lines so far (kept by the driver); null: the first
  // form of the mode loop for this line.
  LoopForm *form = nullptr;
};

// Decodes one line into `out` (changing elements), `ref` being the previous line.
// Returns CNV_OK, CNV_BAD_LINE (line kept as decoded, rest white), CNV_END_OF_PAGE,
// CNV_BAD_END_OF_PAGE, CNV_CODE_EMPTY (no EOL before the end of the data) or, with
// ctl.mayPause, CNV_PAUSED: a one-dimensional line ran off the data; it stopped between two
// runs at r.pos, its runs so far in `out` (not closed) and ctl.a0, to be resumed there.
int32_t FaxDecodeLine(BitReader &r, const Changes &ref, Changes &out, const ImageDesc &src,
                      DecodeCtl &ctl);

}  // namespace hcv
