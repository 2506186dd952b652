// qeldnhcv_drv.h - the per-handle conversion state and the conversion driver that every
// converting call (HoeCnvPrepTrg, and HoeCnvPutSrc after the first) runs.
//
// What survives between calls lives here: the caller's windows, the carry area (source bytes
// handed over but not yet used), the pending output (the part of a target line that did not
// fit into the last target buffer), the reference lines of two-dimensional coding, the
// scaler's partly built target line and the image's progress. The carry area is obtained at
// open; the remaining work memory once per image, at the first converting call, sized for the
// image's widths, and released at close.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hcv_internal.h"
#include "qeldnhsc.h"
#include "qeldnt4c_dec.h"
#include "qeldnt4c_enc.h"

namespace hcv {

constexpr size_t kCarryAreaBytes = 2048;

struct Conv {
  HoeCnvStatus *status = nullptr;
  uint32_t userValue = 0;
  ImageDesc src, trg;
  PlaceScale ps;

  // Source window: the caller's current piece.
  const uint8_t *winData = nullptr;
  size_t winLen = 0;
  size_t winPos = 0;      // bytes of the piece already used
  uint8_t winBit = 0;     // bits of byte winPos already used (coded sources)
  bool endOfSource = false;  // the caller handed over length 0

  // Target window: the caller's current buffer.
  uint8_t *trgBuf = nullptr;
  size_t trgSize = 0;

  // Carry area: unused source bytes kept between calls.
  MallocPtr<uint8_t> carry;
  size_t carryCap = 0;
  size_t carryLen = 0;
  uint8_t carryBit = 0;

  // Both checks of the descriptors passed (they are fixed at open, so a later call need not
  // check them again).
  bool checked = false;

  // Work memory of the image (set up at the first converting call).
  bool ready = false;
  MallocPtr<uint8_t> work;
  uint8_t *stage = nullptr;
  size_t stageCap = 0;
  size_t lineMax = 0;  // bytes the longest source line may take
  Changes srcLine[2];
  int srcCur = 0;  // srcLine[srcCur] is the last source line (the reference line)
  Changes placed, tgtRef, tmp, blank;
  const Changes *refLine = nullptr;  // reference of the next 2-D target line (tgtRef or a source line)
  bool resumeLine = false;   // the next source line is the rest of a paused one (in srcLine)
  uint32_t resumeA0 = 0;     // where that line's runs so far end
  uint32_t rleRowDone = 0;   // bytes of a run-length row already in rowA
  LoopForm loopForm;         // the decoder's choice of its 2-D loop form, line to line
  uint8_t *rowA = nullptr;  // source row as bits
  uint8_t *rowB = nullptr;  // target row as bits
  uint8_t *rleOut = nullptr;
  uint8_t *block = nullptr;  // scaled target lines waiting to be encoded
  size_t blockStride = 0;
  uint32_t readyIdx = 0, readyCount = 0;
  Scaler scaler;
  BitWriter wr;

  // Progress of the image.
  bool offsetApplied = false;
  uint32_t blanksPending = 0;
  uint32_t dropPending = 0;
  uint32_t srcLinesRead = 0;
  uint32_t placedLines = 0;
  bool hasLimit = false;
  uint32_t limit = 0;
  bool eopWritten = false;

  // Counters of the current call.
  uint32_t badThisCall = 0;
  uint32_t fromSourceThisCall = 0;
  uint32_t encodedThisCall = 0;

  void Reset();
};

// Fills the descriptors and the placement/scaling record from the caller's records.
void FillDescriptors(Conv &c, const HoeCnvParam &p, const HoeCnvStatus &st);

// Validation of every converting call: encodings and parameters; sizes (when source data
// are at hand). Return CNV_OK or CNV_BAD_ENCODING / CNV_BAD_PARAMETER / CNV_BAD_GEOMETRY.
int32_t HoeCnvCheckTypes(ImageDesc &src, ImageDesc &trg, PlaceScale &ps);
int32_t HoeCnvCheckSizes(ImageDesc &src, ImageDesc &trg, PlaceScale &ps);

// Runs one converting call; returns the internal result (also kept as ps.lastResult when
// the call got past validation).
int32_t HoeCnvConvert(Conv &c);

}  // namespace hcv
