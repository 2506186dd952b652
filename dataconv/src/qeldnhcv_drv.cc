// qeldnhcv_drv.cc - the conversion driver: the image's work memory, the input
// that spans the carry area and the caller's piece, the line loop (decode, drop or place,
// scale, encode) and what is kept for the next call.
//
// Streaming rule: a source line is used only when it was complete in the data at hand (the
// decoder reports the furthest bit it looked at); otherwise its bytes move to the carry area
// and the line is decoded again, whole, once the next piece arrives. So the output never
// depends on how the source was cut into pieces. A target line is always finished: what does
// not fit into the caller's buffer waits in the pending area and opens the next buffer.
#include "qeldnhcv_drv.h"

#include <algorithm>
#include <cstring>

#include "qeldnt4c_dec.h"
#include "qeldnt4c_row.h"

namespace hcv {
namespace {

bool IsCoded(uint8_t enc) { return enc == ENC_MH || enc == ENC_MR || enc == ENC_MMR; }
bool IsTwoDim(uint8_t enc) { return enc == ENC_MR || enc == ENC_MMR; }
uint32_t RowBytes32(uint32_t width) { return ((width + 31) / 32) * 4; }

// Geometry of the image derived from the validated descriptors.
struct Geometry {
  uint32_t uw, uh;  // unscaled (placed or source) size
  uint32_t sw, sh;  // scaled size (equal to the unscaled one without scaling)
};

Geometry GetGeometry(const Conv &c) {
  Geometry g{};
  g.uw = c.ps.place ? c.ps.placedWidth : c.src.width;
  g.uh = c.ps.place ? c.ps.placedHeight : c.src.height;
  if (c.ps.scale) {
    g.sw = static_cast<uint32_t>((uint64_t(g.uw) * c.ps.xTargetUnits + c.ps.xSourceUnits / 2) /
                                 c.ps.xSourceUnits);
    g.sh = static_cast<uint32_t>((uint64_t(g.uh) * c.ps.yTargetUnits + c.ps.ySourceUnits / 2) /
                                 c.ps.ySourceUnits);
  } else {
    g.sw = g.uw;
    g.sh = g.uh;
  }
  return g;
}

// Carves aligned pieces out of one allocation.
struct Carver {
  size_t off = 0;
  size_t Take(size_t bytes) {
    const size_t at = off;
    off += (bytes + 15) & ~size_t(15);
    return at;
  }
};

int32_t SetUpImage(Conv &c) {
  const Geometry g = GetGeometry(c);
  const uint32_t maxW = std::max<uint32_t>(
      std::max<uint32_t>(std::max<uint32_t>(c.src.width, c.trg.width), std::max(g.uw, g.sw)), 1);
  const uint32_t srcRow = std::max<uint32_t>(c.src.rowBytes, 4);
  const uint32_t trgRow = std::max<uint32_t>(c.trg.rowBytes, 4);
  const uint32_t anyRow = std::max<uint32_t>(RowBytes32(maxW), std::max(srcRow, trgRow));
  // Longest source line: 8 bytes per pixel covers every valid coded line (and run-length rows,
  // at most 2 bytes per row byte); longer lines are damaged data.
  c.lineMax = size_t(srcRow) * 64 + 1024;
  const size_t carryCap = c.lineMax + 64;
  c.stageCap = carryCap + c.lineMax;
  const size_t pendingCap = size_t(std::max<uint32_t>(c.trg.width, 1)) * 8 +
                            c.trg.minLineBits / 8 + 2 * size_t(trgRow) + 1024;
  const uint32_t perSource = c.ps.scale && g.uh ? ScaleLinesPerSource(g.uh, g.sh) : 1;
  c.blockStride = (trgRow + kRowSlack + 15) & ~size_t(15);
  const size_t chBytes = size_t(ChangesCapacity(maxW)) * sizeof(uint32_t);

  Carver cv;
  const size_t oStage = cv.Take(c.stageCap);
  const size_t oCh[7] = {cv.Take(chBytes), cv.Take(chBytes), cv.Take(chBytes), cv.Take(chBytes),
                         cv.Take(chBytes), cv.Take(chBytes), 0};
  const size_t oRowA = cv.Take(anyRow + kRowSlack);
  const size_t oRowB = cv.Take(anyRow + kRowSlack);
  const size_t oRle = cv.Take(RleMaxBytes(trgRow) + 16);
  const size_t oPend = cv.Take(pendingCap);
  const size_t oMap = cv.Take((size_t(g.uw) + 2) * sizeof(uint32_t));
  const size_t oAcc = cv.Take(RowBytes32(std::max<uint32_t>(g.sw, 1)) + kRowSlack);
  const size_t oBlock = cv.Take(c.blockStride * perSource);

  MallocPtr<uint8_t> work;
  if (!work.alloc(cv.off)) return CNV_NO_MEMORY;
  if (c.carryCap < carryCap) {
    MallocPtr<uint8_t> bigger;
    if (!bigger.alloc(carryCap)) return CNV_NO_MEMORY;
    if (c.carryLen) std::memcpy(bigger.p, c.carry.p, c.carryLen);
    std::free(c.carry.p);
    c.carry.p = bigger.p;
    bigger.p = nullptr;
    c.carryCap = carryCap;
  }
  uint8_t *base = work.p;
  c.work.reset();
  c.work.p = work.p;
  work.p = nullptr;

  c.stage = base + oStage;
  Changes *lists[6] = {&c.srcLine[0], &c.srcLine[1], &c.placed, &c.tgtRef, &c.tmp, &c.blank};
  for (int i = 0; i < 6; ++i) {
    lists[i]->c = reinterpret_cast<uint32_t *>(base + oCh[i]);
    lists[i]->n = 0;
  }
  CloseChanges(c.srcLine[0], c.src.width);
  CloseChanges(c.srcLine[1], c.src.width);
  CloseChanges(c.tgtRef, c.trg.width);
  c.refLine = &c.tgtRef;
  CloseChanges(c.blank, c.trg.width);
  c.srcCur = 0;
  c.rowA = base + oRowA;
  c.rowB = base + oRowB;
  c.rleOut = base + oRle;
  c.block = base + oBlock;
  c.readyIdx = c.readyCount = 0;
  c.wr.ovf = base + oPend;
  c.wr.ovfCap = pendingCap;
  c.wr.ovfN = 0;
  c.wr.lsb = IsCoded(c.trg.encoding) && (c.trg.flags & kLsbFirst);
  if (c.ps.scale) {
    c.scaler.uw = g.uw;
    c.scaler.uh = g.uh;
    c.scaler.sw = g.sw;
    c.scaler.sh = g.sh;
    c.scaler.rowBytes = RowBytes32(std::max<uint32_t>(g.sw, 1));
    c.scaler.map = reinterpret_cast<uint32_t *>(base + oMap);
    c.scaler.acc = base + oAcc;
    if (g.uw && g.sw) ScaleSetup(c.scaler);
  }
  c.ready = true;
  return CNV_OK;
}

// ---- Input spanning the carry area and the caller's piece --------------------------------

struct Input {
  const uint8_t *seg = nullptr;  // bytes being read: the staging copy or the caller's piece
  size_t segLen = 0;
  uint64_t pos = 0;     // bit position in seg
  bool inStage = false;
  size_t carryPart = 0;  // bytes of the staging copy that came from the carry area
  size_t staged = 0;     // bytes of the caller's piece copied behind them
  bool atEnd = false;    // the data at hand are all there will be
};

void SetUpInput(Conv &c, Input &in) {
  const size_t winRem = c.winLen - c.winPos;
  in.atEnd = c.endOfSource && winRem == 0;
  if (c.carryLen) {
    const size_t k = std::min(winRem, c.stageCap - c.carryLen);
    std::memcpy(c.stage, c.carry.p, c.carryLen);
    if (k) std::memcpy(c.stage + c.carryLen, c.winData + c.winPos, k);
    in.seg = c.stage;
    in.segLen = c.carryLen + k;
    in.pos = c.carryBit;
    in.inStage = true;
    in.carryPart = c.carryLen;
    in.staged = k;
  } else {
    in.seg = c.winData ? c.winData + c.winPos : nullptr;
    in.segLen = winRem;
    in.pos = c.winBit;
    in.inStage = false;
  }
}

// Once a line starts past the carried bytes, read the caller's piece in place.
void LeaveStageIfPast(Conv &c, Input &in) {
  if (in.inStage && in.pos >= uint64_t(in.carryPart) * 8) {
    in.pos -= uint64_t(in.carryPart) * 8;
    in.seg = c.winData + c.winPos;
    in.segLen = c.winLen - c.winPos;
    in.inStage = false;
    in.carryPart = 0;
    c.carryLen = 0;  // the carried bytes are used up
    c.carryBit = 0;
  }
}

// Keeps the bytes from bit `from` on (a cut-off line and everything after it) for the next
// call; the caller's piece is then used up.
int32_t CarryRest(Conv &c, const Input &in, uint64_t from) {
  const size_t fromByte = static_cast<size_t>(from / 8);
  size_t first = in.segLen > fromByte ? in.segLen - fromByte : 0;
  size_t second = 0;
  if (in.inStage) second = (c.winLen - c.winPos) - in.staged;
  if (first + second > c.carryCap) return CNV_CARRY_FULL;
  if (first) std::memmove(c.carry.p, in.seg + fromByte, first);
  if (second) std::memcpy(c.carry.p + first, c.winData + c.winPos + in.staged, second);
  c.carryLen = first + second;
  c.carryBit = static_cast<uint8_t>(from % 8);
  if (c.carryLen == 0) c.carryBit = 0;
  c.winPos = c.winLen;
  c.winBit = 0;
  return CNV_NEED_SOURCE;
}

// Records how far the input was used when a call stops between lines (target full).
void KeepPosition(Conv &c, const Input &in) {
  if (in.inStage) {
    const size_t byte = static_cast<size_t>(in.pos / 8);
    if (byte < in.carryPart) {
      std::memmove(c.carry.p, c.carry.p + byte, in.carryPart - byte);
      c.carryLen = in.carryPart - byte;
      c.carryBit = static_cast<uint8_t>(in.pos % 8);
      return;
    }
    const uint64_t rel = in.pos - uint64_t(in.carryPart) * 8;
    c.carryLen = 0;
    c.carryBit = 0;
    c.winPos += static_cast<size_t>(rel / 8);
    c.winBit = static_cast<uint8_t>(rel % 8);
    return;
  }
  c.winPos += static_cast<size_t>(in.pos / 8);
  c.winBit = static_cast<uint8_t>(in.pos % 8);
}

// ---- One source line ------------------------------------------------------------------

// What the line loop needs of a source line.
enum class LineForm {
  kRow,         // bits, a clean row (its pixels past the width white)
  kRowInWidth,  // bits of which only the pixels within the width are read (MH coding)
  kChanges,     // changing elements
};

// What a read produced: a line as changing elements, or (row sources) as bits: in rowA, or
// for LineForm::kRowInWidth possibly where the row lies in the data.
struct SourceLine {
  const Changes *ch = nullptr;
  const uint8_t *bits = nullptr;
};

// Reads the next source line. CNV_OK or CNV_BAD_LINE with the line; CNV_NEED_SOURCE (its
// bytes carried), CNV_COMPLETE (end of source or of page), or a failure.
//
// Only the unused rest of the data is ever carried: fill bits and the part of a paused line
// already decoded are consumed where they lie, in the staging copy or in the caller's piece.
// Once the staging copy is used up while the caller's piece holds more, reading moves on into
// the piece in place, so the carry area never has to hold more than one line's start.
int32_t ReadSourceLine(Conv &c, Input &in, SourceLine &line, LineForm form) {
  const uint8_t enc = c.src.encoding;
  for (;;) {
    LeaveStageIfPast(c, in);
    const uint64_t endBits = uint64_t(in.segLen) * 8;
    const bool moreInPiece = in.inStage && in.staged < c.winLen - c.winPos;
    if (IsCoded(enc)) {
      if (!c.resumeLine && in.atEnd && (in.pos + 7) / 8 >= in.segLen) return CNV_COMPLETE;
      Changes &out = c.srcLine[1 - c.srcCur];
      BitReader r;
      r.p = in.seg;
      r.nbytes = in.segLen;
      r.lsb = (c.src.flags & kLsbFirst) != 0;
      r.pos = in.pos;
      r.hi = in.pos;
      DecodeCtl ctl;
      ctl.mayPause = !in.atEnd;
      ctl.resume = c.resumeLine;
      ctl.a0 = c.resumeA0;
      ctl.form = &c.loopForm;
      int32_t res = FaxDecodeLine(r, c.srcLine[c.srcCur], out, c.src, ctl);
      if (res == CNV_PAUSED) {
        c.resumeLine = true;
        c.resumeA0 = ctl.a0;
        in.pos = r.pos;
        if (moreInPiece && in.pos >= uint64_t(in.carryPart) * 8) continue;
        return CarryRest(c, in, r.pos);
      }
      c.resumeLine = false;
      bool cut = res == CNV_CODE_EMPTY || r.hi > endBits;
      if (cut && in.atEnd && res != CNV_CODE_EMPTY && r.pos <= endBits) cut = false;
      if (cut) {
        if (in.atEnd) return CNV_COMPLETE;
        if (moreInPiece && in.inStage && ctl.restart >= uint64_t(in.carryPart) * 8) {
          in.pos = ctl.restart;  // e.g. long fill: look for the EOL in the piece itself
          continue;
        }
        if (moreInPiece) return CNV_CARRY_FULL;  // a "line" longer than any line can be
        return CarryRest(c, in, ctl.restart);
      }
      if (ctl.stuck) {
        if (in.atEnd) return CNV_COMPLETE;
        ++c.badThisCall;
        return CNV_TOO_MANY_BAD_LINES;  // undecodable two-dimensional data cannot resync
      }
      in.pos = r.pos;
      if (res == CNV_END_OF_PAGE) return CNV_COMPLETE;
      if (res != CNV_OK && res != CNV_BAD_LINE) return res;
      c.srcCur = 1 - c.srcCur;
      line.ch = &c.srcLine[c.srcCur];
      line.bits = nullptr;
      return res;
    }
    // Row sources: whole bytes.
    const size_t bytePos = static_cast<size_t>(in.pos / 8);
    const uint32_t rb = c.src.rowBytes;
    if (enc == ENC_RAW) {
      if (in.segLen - bytePos < rb) {
        if (in.atEnd) return CNV_COMPLETE;
        return CarryRest(c, in, in.pos);
      }
      in.pos += uint64_t(rb) * 8;
      // Where only the pixels within the width are read (making the changes, or coding MH),
      // the row is used in place; whole 64-bit words are read, which must lie in the data at
      // hand. Otherwise the row is copied with its padding made white.
      const uint8_t *at = in.seg + bytePos;
      const bool wordsInData = size_t((c.src.width + 63) / 64) * 8 <= in.segLen - bytePos;
      if (form == LineForm::kRowInWidth && wordsInData) {
        line.bits = at;
        line.ch = nullptr;
        return CNV_OK;
      }
      if (form == LineForm::kChanges && wordsInData) {
        Changes &out = c.srcLine[1 - c.srcCur];
        BitsToChanges(at, c.src.width, out);
        c.srcCur = 1 - c.srcCur;
        line.ch = &out;
        line.bits = nullptr;
        return CNV_OK;
      }
      CopyRowMasked(at, c.rowA, c.src.width, rb,
                    std::max(c.trg.rowBytes, RowBytes32(c.src.width)));
    } else {
      // A run-length row goes on where the data at hand ended (its bytes so far are kept in
      // rowA): rows of any length convert with any piece size.
      size_t p = bytePos;
      const int32_t res = RleDecodeRow(in.seg, in.segLen, p, c.rowA, rb,
                                       (c.src.flags & kInverted) != 0, c.rleRowDone);
      if (res != CNV_OK) {
        if (in.atEnd) {
          c.rleRowDone = 0;
          return CNV_COMPLETE;
        }
        in.pos = uint64_t(p) * 8;
        if (moreInPiece && p >= in.carryPart) continue;
        return CarryRest(c, in, in.pos);
      }
      c.rleRowDone = 0;
      // Clean the pixels past the width, as for raw rows.
      CopyRowMasked(c.rowA, c.rowA, c.src.width, rb,
                    std::max(c.trg.rowBytes, RowBytes32(c.src.width)));
      in.pos = uint64_t(p) * 8;
    }
    line.bits = c.rowA;
    line.ch = nullptr;
    if (form == LineForm::kChanges) {
      Changes &out = c.srcLine[1 - c.srcCur];
      BitsToChanges(c.rowA, c.src.width, out);
      c.srcCur = 1 - c.srcCur;
      line.ch = &out;
    }
    return CNV_OK;
  }
}

// ---- One target line ------------------------------------------------------------------

// A line for a raw target rendered straight into the caller's buffer, in exactly the row's
// bytes, where the whole row fits there; false otherwise.
inline bool RenderInPlace(Conv &c, const Changes &ch) {
  const uint32_t rb = c.trg.rowBytes;
  if (c.trg.encoding != ENC_RAW || (c.trg.flags & kInverted) || c.wr.inOvf ||
      c.wr.n + rb > c.wr.cap)
    return false;
  ChangesToBits(ch, c.trg.width, c.wr.buf + c.wr.n, rb);
  c.wr.n += rb;
  ++c.encodedThisCall;
  return true;
}

int32_t EncodeTargetLine(Conv &c, const Changes *ch, const uint8_t *bits) {
  const uint8_t enc = c.trg.encoding;
  if (IsCoded(enc)) {
    if (!ch && enc == ENC_MH) {
      ++c.encodedThisCall;
      return FaxEncodeRowMH(c.wr, bits, c.trg);
    }
    if (!ch) {
      BitsToChanges(bits, c.trg.width, c.tmp);
      ch = &c.tmp;
    }
    const int32_t res = FaxEncodeLine(c.wr, *ch, *c.refLine, c.trg, c.encodedThisCall);
    ++c.encodedThisCall;
    if (IsTwoDim(enc)) {
      // The line just coded is the next line's reference. A source line (every target line
      // is one, unplaced and unscaled) stays as it is until the source line after next is
      // read, so it is referred to where it lies; other lines are copied.
      if (ch == &c.srcLine[0] || ch == &c.srcLine[1]) {
        c.refLine = ch;
      } else if (ch != &c.tgtRef) {
        std::memcpy(c.tgtRef.c, ch->c, (size_t(ch->n) + 3) * sizeof(uint32_t));
        c.tgtRef.n = ch->n;
        c.refLine = &c.tgtRef;
      } else {
        c.refLine = &c.tgtRef;
      }
    }
    return res;
  }
  if (!bits && RenderInPlace(c, *ch)) return CNV_OK;
  const uint32_t rb = c.trg.rowBytes;
  const bool inv = (c.trg.flags & kInverted) != 0;
  if (!bits) {
    ChangesToBits(*ch, c.trg.width, c.rowB, rb);
    bits = c.rowB;
  }
  if (enc == ENC_RLE) {
    const size_t len = RleEncodeRow(bits, rb, inv, c.rleOut);
    c.wr.Bytes(c.rleOut, len);
  } else if (inv) {
    uint8_t *dst = c.rowB;
    for (uint32_t i = 0; i < rb; ++i) dst[i] = static_cast<uint8_t>(~bits[i]);
    c.wr.Bytes(dst, rb);
  } else {
    c.wr.Bytes(bits, rb);
  }
  ++c.encodedThisCall;
  return c.wr.inOvf ? CNV_OVERFLOW : CNV_OK;
}

void ApplyOffsetOnce(Conv &c) {
  if (c.offsetApplied) return;
  c.offsetApplied = true;
  c.hasLimit = c.ps.place;
  c.limit = c.ps.placedHeight;
  const int32_t off = c.ps.place ? c.ps.yOffset : 0;
  if (off > 0) {
    uint32_t lines = static_cast<uint32_t>(off);
    if (c.hasLimit && lines > c.limit) lines = c.limit;  // never more than the target height
    c.placedLines = lines;
    if (c.ps.scale) {
      const Geometry g = GetGeometry(c);
      c.blanksPending = g.uh ? static_cast<uint32_t>(uint64_t(g.sh) * lines / g.uh) : 0;
    } else {
      c.blanksPending = lines;
    }
  } else if (off < 0) {
    c.dropPending = static_cast<uint32_t>(-off);
  }
}

int32_t LineLoop(Conv &c, Input &in) {
  const uint32_t badLimit = c.ps.stopOnBadLine ? 0 : 32767;
  const bool coded = IsCoded(c.trg.encoding);
  const bool reshape = c.ps.place || c.ps.scale;
  // MH targets code rows straight from their bits; other coded targets need the changes.
  const LineForm form =
      (coded && c.trg.encoding != ENC_MH) || reshape || IsTwoDim(c.src.encoding)
          ? LineForm::kChanges
          : c.trg.encoding == ENC_MH ? LineForm::kRowInWidth : LineForm::kRow;
  for (;;) {
    while (c.blanksPending) {
      --c.blanksPending;
      if (EncodeTargetLine(c, &c.blank, nullptr) == CNV_OVERFLOW) return CNV_TARGET_FULL;
    }
    while (c.readyIdx < c.readyCount) {
      const uint8_t *bits = c.block + size_t(c.readyIdx++) * c.blockStride;
      ++c.fromSourceThisCall;
      if (EncodeTargetLine(c, nullptr, bits) == CNV_OVERFLOW) return CNV_TARGET_FULL;
    }
    if (c.src.height && c.srcLinesRead >= c.src.height) return CNV_COMPLETE;
    if (c.hasLimit && c.placedLines >= c.limit) return CNV_COMPLETE;

    SourceLine line;
    int32_t res = ReadSourceLine(c, in, line, form);
    if (res == CNV_BAD_LINE) {
      if (++c.badThisCall > badLimit) return CNV_TOO_MANY_BAD_LINES;
      res = CNV_OK;
    }
    if (res != CNV_OK) return res;
    ++c.srcLinesRead;
    if (c.dropPending) {
      --c.dropPending;
      continue;
    }
    ++c.placedLines;

    const Changes *ch = line.ch;
    if (c.ps.place) {
      PlaceLine(*ch, c.placed, c.ps.xOffset, c.ps.scale ? c.scaler.uw : c.trg.width);
      ch = &c.placed;
    }
    if (c.ps.scale) {
      c.readyCount = ScaleLine(c.scaler, *ch, c.block, c.blockStride);
      c.readyIdx = 0;
      continue;
    }
    ++c.fromSourceThisCall;
    const bool fromBits = line.bits && !c.ps.place && (!coded || !ch);
    if (!fromBits && RenderInPlace(c, *ch)) continue;  // the usual case of a raw target
    const int32_t enc = fromBits ? EncodeTargetLine(c, nullptr, line.bits)
                                 : EncodeTargetLine(c, ch, nullptr);
    if (enc == CNV_OVERFLOW) return CNV_TARGET_FULL;
    if (enc != CNV_OK) return enc;
  }
}

}  // namespace

void Conv::Reset() {
  work.reset();
  carry.reset();
  Conv fresh;
  status = fresh.status;
  userValue = 0;
  src = fresh.src;
  trg = fresh.trg;
  ps = fresh.ps;
  winData = nullptr;
  winLen = winPos = 0;
  winBit = 0;
  endOfSource = false;
  trgBuf = nullptr;
  trgSize = 0;
  carryCap = carryLen = 0;
  carryBit = 0;
  ready = false;
  checked = false;
  stage = nullptr;
  stageCap = lineMax = 0;
  srcLine[0] = srcLine[1] = Changes{};
  srcCur = 0;
  placed = tgtRef = tmp = blank = Changes{};
  refLine = nullptr;
  rowA = rowB = rleOut = block = nullptr;
  resumeLine = false;
  resumeA0 = 0;
  loopForm = LoopForm{};
  rleRowDone = 0;
  blockStride = 0;
  readyIdx = readyCount = 0;
  scaler = Scaler{};
  wr = BitWriter{};
  offsetApplied = false;
  blanksPending = dropPending = srcLinesRead = placedLines = 0;
  hasLimit = false;
  limit = 0;
  eopWritten = false;
  badThisCall = fromSourceThisCall = encodedThisCall = 0;
}

int32_t HoeCnvConvert(Conv &c) {
  int32_t res;
  if (!c.checked) {
    res = HoeCnvCheckTypes(c.src, c.trg, c.ps);
    if (res != CNV_OK) return res;
    const bool haveSource = (c.winLen - c.winPos) > 0 || c.carryLen > 0;
    if (haveSource) {
      res = HoeCnvCheckSizes(c.src, c.trg, c.ps);
      if (res != CNV_OK) return res;
      c.checked = true;  // the descriptors stay as they are until the handle is closed
    }
  }
  if (!c.ready) {
    if (c.trg.rowBytes == 0) c.trg.rowBytes = RowBytes32(std::max<uint32_t>(c.trg.width, 1));
    res = SetUpImage(c);
    if (res != CNV_OK) return res;
  }
  c.badThisCall = 0;
  c.fromSourceThisCall = 0;
  c.encodedThisCall = 0;

  const bool coded = IsCoded(c.trg.encoding);
  BitWriter &w = c.wr;
  const int32_t last = c.ps.lastResult;
  if (last != CNV_NEED_SOURCE) {
    // A new target buffer (first call, or after a full one): pending output opens it.
    w.buf = c.trgBuf;
    w.cap = coded ? (c.trgSize & ~size_t(3)) : c.trgSize;
    w.n = 0;
    w.inOvf = false;
    if (w.ovfN) {
      const size_t m = std::min(w.ovfN, w.cap);
      std::memcpy(w.buf, w.ovf, m);
      std::memmove(w.ovf, w.ovf + m, w.ovfN - m);
      w.ovfN -= m;
      w.n = m;
    }
  }
  Input in;
  if (w.ovfN) {
    w.inOvf = true;  // still more pending output than this buffer holds
    res = CNV_TARGET_FULL;
  } else if (c.eopWritten) {
    res = CNV_COMPLETE;
  } else {
    ApplyOffsetOnce(c);
    SetUpInput(c, in);
    res = LineLoop(c, in);
    if (res == CNV_TARGET_FULL) KeepPosition(c, in);
    if (res == CNV_COMPLETE && coded && !c.eopWritten) {
      c.eopWritten = true;
      if (FaxEndOfPage(w, c.trg.encoding) == CNV_OVERFLOW) res = CNV_TARGET_FULL;
    }
  }
  if (w.lost && res != CNV_NO_MEMORY) res = CNV_CARRY_FULL;
  if (res == CNV_COMPLETE) {
    c.carryLen = 0;
    c.winPos = c.winLen;
  }
  c.ps.lastResult = res;
  return res;
}

}  // namespace hcv
