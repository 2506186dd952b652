// qeldnhcv_chk.cc - the image descriptors and the placement/scaling record filled from the
// caller's records at open, and the validation every converting call runs before any work
// (encodings and parameters; sizes when source data are at hand).
#include <algorithm>

#include "qeldnhcv_drv.h"

namespace hcv {
namespace {

bool IsCoded(uint8_t enc) { return enc == ENC_MH || enc == ENC_MR || enc == ENC_MMR; }
bool IsKnown(uint8_t enc) { return enc == ENC_RAW || enc == ENC_RLE || IsCoded(enc); }
uint32_t RowBytes32(uint32_t width) { return ((width + 31) / 32) * 4; }

}  // namespace

void FillDescriptors(Conv &c, const HoeCnvParam &p, const HoeCnvStatus &st) {
  auto flagsOf = [](uint8_t f) {
    return static_cast<uint8_t>(((f & HOECNV_FLAG_LSB_FIRST) ? kLsbFirst : 0) |
                                ((f & HOECNV_FLAG_INVERTED) ? kInverted : 0));
  };
  c.src = ImageDesc{};
  c.src.encoding = p.srcEncoding == 3 ? uint8_t(ENC_RAW) : p.srcEncoding;
  c.src.width = p.srcWidth;
  c.src.height = p.srcHeight;
  c.src.xRes = st.srcXRes;
  c.src.yRes = st.srcYRes;
  c.src.rowBytes = (p.srcFlags & HOECNV_FLAG_BYTE_ALIGNED) ? (p.srcWidth + 7u) / 8u
                                                            : RowBytes32(p.srcWidth);
  c.src.flags = flagsOf(p.srcFlags);

  c.trg = ImageDesc{};
  c.trg.encoding = p.trgEncoding == 3 ? uint8_t(ENC_RAW) : p.trgEncoding;
  c.trg.k = c.trg.encoding == ENC_MR ? p.kFactor : 0;
  c.trg.minLineBits =
      (c.trg.encoding == ENC_MH || c.trg.encoding == ENC_MR) ? p.minLineBits : 0;
  c.trg.xRes = st.trgXRes;
  c.trg.yRes = st.trgYRes;
  c.trg.flags = flagsOf(p.trgFlags);

  PlaceScale &ps = c.ps;
  ps = PlaceScale{};
  ps.place = p.trgWidth != 0 || p.trgHeight != 0;
  ps.placedWidth = p.trgWidth ? p.trgWidth : p.srcWidth;
  ps.xOffset = p.trgWidth ? p.xOffset : 0;
  ps.placedHeight = p.trgHeight ? p.trgHeight : p.srcHeight;
  ps.yOffset = p.trgHeight ? p.yOffset : 0;
  if (p.trgWidth) c.trg.width = p.trgWidth;
  if (p.trgHeight) c.trg.height = p.trgHeight;
  const bool sx = p.xTargetUnits && p.xSourceUnits;
  const bool sy = p.yTargetUnits && p.ySourceUnits;
  ps.scale = sx || sy;
  if (sx) {
    ps.xTargetUnits = p.xTargetUnits;
    ps.xSourceUnits = p.xSourceUnits;
    // A placement given in target pixels becomes one in source pixels (the scaler maps
    // the placed line afterwards). Only a given width is converted: without one the placed
    // width is the source's own.
    if (p.trgWidth) {
      ps.placedWidth = static_cast<uint32_t>(uint64_t(p.trgWidth) * p.xSourceUnits / p.xTargetUnits);
      ps.xOffset = static_cast<int32_t>(int64_t(p.xOffset) * p.xSourceUnits / p.xTargetUnits);
    }
  }
  if (sy) {
    ps.yTargetUnits = p.yTargetUnits;
    ps.ySourceUnits = p.ySourceUnits;
    if (p.trgHeight) {
      ps.placedHeight =
          static_cast<uint32_t>(uint64_t(p.trgHeight) * p.ySourceUnits / p.yTargetUnits);
      ps.yOffset = static_cast<int32_t>(int64_t(p.yOffset) * p.ySourceUnits / p.yTargetUnits);
    }
  }
  ps.stopOnBadLine = p.stopOnBadLine != 0;
  ps.lastResult = CNV_FIRST;
}

int32_t HoeCnvCheckTypes(ImageDesc &src, ImageDesc &trg, PlaceScale &) {
  if (!IsKnown(src.encoding)) return CNV_BAD_ENCODING;
  if (src.width < 1) return CNV_BAD_GEOMETRY;
  // Bit order means nothing for run-length rows; inversion nothing for coded data.
  if (IsCoded(src.encoding)) src.flags &= static_cast<uint8_t>(~kInverted);
  if (src.encoding == ENC_RLE) src.flags &= static_cast<uint8_t>(~kLsbFirst);
  if (!IsKnown(trg.encoding)) return CNV_BAD_ENCODING;
  if (trg.encoding == ENC_MMR) trg.minLineBits = 0;
  if (trg.encoding == ENC_RLE) {
    trg.flags &= static_cast<uint8_t>(~kLsbFirst);
    trg.minLineBits = 0;
    if (trg.xRes == 0) trg.xRes = src.xRes;
    if (trg.yRes == 0) trg.yRes = src.yRes;
  }
  if (trg.encoding != ENC_MR) trg.k = 0;
  if (trg.encoding == ENC_MR && trg.k == 0) return CNV_BAD_PARAMETER;
  trg.minLineBits = (trg.minLineBits + 31u) & ~31u;
  return CNV_OK;
}

int32_t HoeCnvCheckSizes(ImageDesc &src, ImageDesc &trg, PlaceScale &ps) {
  if (src.rowBytes < (src.width + 7) / 8) return CNV_BAD_GEOMETRY;
  if (src.rowBytes > kMaxRowBytes) return CNV_BAD_GEOMETRY;  // wider than the line buffers
  if ((ps.place || ps.scale) && src.height == 0) return CNV_BAD_GEOMETRY;
  if (ps.place && ps.scale && (ps.placedWidth == 0 || ps.placedHeight == 0))
    return CNV_BAD_GEOMETRY;
  if (ps.place && !ps.scale) {
    if (ps.placedWidth) trg.width = ps.placedWidth;
    if (ps.placedHeight) trg.height = ps.placedHeight;
    ps.placedWidth = trg.width;
    ps.placedHeight = trg.height;
  }
  const uint32_t uw = ps.place ? ps.placedWidth : src.width;
  const uint32_t uh = ps.place ? ps.placedHeight : src.height;
  if (uw > kMaxWidth) return CNV_BAD_GEOMETRY;
  if (ps.scale) {
    const uint32_t sw = static_cast<uint32_t>(
        (uint64_t(uw) * ps.xTargetUnits + ps.xSourceUnits / 2) / ps.xSourceUnits);
    const uint32_t sh = static_cast<uint32_t>(
        (uint64_t(uh) * ps.yTargetUnits + ps.ySourceUnits / 2) / ps.ySourceUnits);
    if (sw == 0 || sh == 0 || sw > kMaxWidth) return CNV_BAD_GEOMETRY;
    // The scale run table holds byte entries: at most 255 pixels (or lines) per pixel.
    if ((uw + sw - 1) / sw > kMaxScaleRun || (sw + uw - 1) / uw > kMaxScaleRun)
      return CNV_BAD_GEOMETRY;
    if ((sh + uh - 1) / uh > kMaxScaleRun) return CNV_BAD_GEOMETRY;
    trg.width = sw;
  } else if (!ps.place) {
    trg.width = src.width;
  }
  if (trg.width == 0) return CNV_BAD_GEOMETRY;
  if (trg.rowBytes == 0) trg.rowBytes = RowBytes32(trg.width);
  if (trg.rowBytes < (trg.width + 7) / 8 || trg.rowBytes > kMaxRowBytes) return CNV_BAD_GEOMETRY;
  return CNV_OK;
}

}  // namespace hcv
