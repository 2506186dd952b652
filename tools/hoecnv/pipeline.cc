// Page conversion steps of hoecnv (see pipeline.h). All coding and decoding goes through
// the converter library's four calls (stream_convert); this file only arranges sources,
// parameters and the container's conventions (PBM and TIFF use 1 = black).
#include "pipeline.h"

#include <algorithm>

#include <qeldnhcv.h>

#include "result_names.h"
#include "stream_convert.h"

namespace hoecnv {
namespace {

// Carries one page from its container to its target. The SourceFrom functions turn bare, PBM or
// TIFF data into a SourceImage, with polarity either settled in the bytes or recorded in its
// flags. ConvertToStream and ConvertToBitmap then pass it to Run, which fills the library
// parameters, calls RunStream and turns every failure into a ToolError. A Bitmap already carries
// the user's placement, scaling and inversion, so BitmapToPbm and BitmapToTiff only repack or code
// it. PageStats adds up across the runs of a page.
uint8_t EncodingOf(Format f) {
  switch (f) {
    case Format::kRaw: return ENC_RAW;
    case Format::kMh: return ENC_MH;
    case Format::kMr: return ENC_MR;
    case Format::kMmr: return ENC_MMR;
    case Format::kRle: return ENC_RLE;
    default: throw ToolError(kExitUsage, std::string("no stream coding for format ") + FormatName(f));
  }
}

// Refuses a value over 16 bits instead of letting the cast cut it: 65536 would otherwise reach the
// library as 0.
uint16_t CheckedU16(uint32_t v, const char* what) {
  if (v > 0xFFFF) throw ToolError(kExitFile, std::string(what) + " " + std::to_string(v) +
                                                 " is too large for the converter (at most 65535)");
  return static_cast<uint16_t>(v);
}

// Target coding and flags of one library run.
struct TargetSpec {
  // The defaults describe plain decoding into uncompressed rows, which strip decoding and
  // ConvertToBitmap rely on.
  uint8_t encoding = ENC_RAW;
  uint8_t flags = 0;
  uint16_t kFactor = 0;
  uint16_t minLineBits = 0;
  // Also decides whether Run adds to producedLines, so intermediate decoding and final coding do
  // not count lines a second time.
  bool geometry = false;  // apply the user's placement and scaling
};

StreamResult Run(const SourceImage& src, const TargetSpec& t, const Options& o, PageStats& stats,
                 const std::string& what) {
  StreamRequest rq;
  HoeCnvParam& p = rq.param;
  p.srcWidth = CheckedU16(src.width, "width");
  p.srcHeight = CheckedU16(src.height, "height");
  p.srcEncoding = src.encoding;
  p.srcFlags = src.flags;
  p.trgEncoding = t.encoding;
  p.trgFlags = t.flags;
  p.minLineBits = t.minLineBits;
  p.kFactor = t.kFactor;
  p.stopOnBadLine = o.stopOnBadLine ? 1 : 0;
  if (t.geometry) {
    if (o.xscale) {
      p.xTargetUnits = o.xscale->target;
      p.xSourceUnits = o.xscale->source;
    }
    if (o.yscale) {
      p.yTargetUnits = o.yscale->target;
      p.ySourceUnits = o.yscale->source;
    }
    if (o.place) {
      p.trgWidth = o.place->width;
      p.trgHeight = o.place->height;
      // An offset counts only together with a size in the same direction; a placement with width 0
      // and x = 100 sends offset 0.
      p.xOffset = o.place->width ? o.place->x : 0;
      p.yOffset = o.place->height ? o.place->y : 0;
    }
  }
  rq.srcXRes = src.xres;
  rq.srcYRes = src.yres;
  rq.pieceSize = o.pieceSize;
  rq.bufferSize = o.bufferSize;
  StreamResult r = RunStream(rq, src.data);
  // The counters are updated before the checks below, so the caller's statistics include a run
  // that ends in an exception.
  stats.badLines += r.badLines;
  if (t.geometry) stats.producedLines += r.targetLines;
  if (!r.problem.empty()) throw ToolError(kExitConversion, what + ": " + r.problem);
  if (r.code != HOECNV_OK) {
    std::string msg = what + ": " + r.failedCall + " returned " + DescribeResult(r.code);
    const bool linesAreSourceLines = !t.geometry || (!o.place && !o.xscale && !o.yscale);
    if (r.code == HOECNV_BAD_DATA && o.stopOnBadLine && linesAreSourceLines)
      msg += ": source line " + std::to_string(r.targetLines + 1) + " did not decode";
    else if (r.code == HOECNV_BAD_DATA)
      msg += " (" + std::to_string(r.badLines) + " bad lines, " + std::to_string(r.targetLines) +
             " lines produced)";
    throw ToolError(kExitConversion, msg);
  }
  return r;
}

// Width of the converted image, computed as the library computes it, since a raw target
// does not carry its width.
uint32_t TargetWidth(uint32_t srcWidth, const Options& o) {
  const bool placed = o.place && o.place->width;
  if (!o.xscale) return placed ? o.place->width : srcWidth;
  const uint64_t t = o.xscale->target, s = o.xscale->source;
  // The placed width is in target pixels, so it goes back to source pixels rounding down, and then
  // forward rounding to nearest. The result can differ from the request: width 1000 at scale 3:2
  // gives 666, then (1998 + 1) / 2 = 999.
  const uint64_t unscaled = placed ? o.place->width * s / t : srcWidth;
  return static_cast<uint32_t>((unscaled * t + s / 2) / s);
}

}  // namespace

// A bare stream says nothing about its width, so the user must give it; the height is passed on
// unchecked, even when it is 0.
SourceImage SourceFromBare(std::vector<uint8_t> bytes, const Options& o) {
  if (o.width == 0)
    throw ToolError(kExitUsage, std::string("--width is required for a bare ") + FormatName(o.from) +
                                    " source");
  SourceImage s;
  s.data = std::move(bytes);
  s.encoding = EncodingOf(o.from);
  s.width = o.width;
  s.height = o.height;
  s.xres = o.xres;
  s.yres = o.yres;
  if (o.srcLsbFirst) s.flags |= HOECNV_FLAG_LSB_FIRST;
  if (o.srcByteAligned) s.flags |= HOECNV_FLAG_BYTE_ALIGNED;
  if (o.srcInverted) {
    // The library reads raw rows as they are, so an inverted raw source is turned here.
    if (s.encoding == ENC_RAW) InvertBytes(s.data);
    else s.flags |= HOECNV_FLAG_INVERTED;
  }
  return s;
}

namespace {

// Byte-aligned rows with 1 = black (PBM's convention, and libtiff's decoded pages').
SourceImage SourceFromBlackRows(std::vector<uint8_t> rows, uint32_t width, uint32_t height,
                                uint16_t xres, uint16_t yres) {
  SourceImage s;
  s.data = std::move(rows);
  // Turning whole bytes also turns zero padding bits at the row ends into 1, which is white to the
  // library.
  InvertBytes(s.data);
  s.encoding = ENC_RAW;
  s.flags = HOECNV_FLAG_BYTE_ALIGNED;
  s.width = width;
  s.height = height;
  s.xres = xres;
  s.yres = yres;
  return s;
}

}  // namespace

// PbmImage has no resolution, so the user's values are used.
SourceImage SourceFromPbm(PbmImage image, const Options& o) {
  return SourceFromBlackRows(std::move(image.rows), image.width, image.height, o.xres, o.yres);
}

// Resolution comes from the page here, not from the options. The options matter only when strips
// have to be decoded through Run, which may also add bad lines to stats.
SourceImage SourceFromTiff(TiffPage page, const Options& o, PageStats& stats) {
  if (page.coding == TiffCoding::kDecoded)
    return SourceFromBlackRows(std::move(page.strips.at(0)), page.width, page.height, page.xres, page.yres);
  SourceImage s;
  s.width = page.width;
  s.height = page.height;
  s.xres = page.xres;
  s.yres = page.yres;
  if (page.coding == TiffCoding::kNone) {
    // Uncompressed rows are byte-aligned and strips hold whole rows, so joining the strips in
    // order gives the page.
    for (const auto& strip : page.strips) s.data.insert(s.data.end(), strip.begin(), strip.end());
    const size_t need = PackedStride(page.width) * page.height;
    if (s.data.size() < need)
      throw ToolError(kExitFile, "uncompressed page holds " + std::to_string(s.data.size()) +
                                     " bytes, " + std::to_string(need) + " needed");
    // Shorter data was refused above, so this can only drop surplus bytes after the last row.
    s.data.resize(need);
    if (page.lsbFirst) ReverseBitsInBytes(s.data);
    if (!page.minIsBlack) InvertBytes(s.data);  // min-is-white: 0 = white
    s.encoding = ENC_RAW;
    s.flags = HOECNV_FLAG_BYTE_ALIGNED;
    return s;
  }
  const uint8_t coding = page.coding == TiffCoding::kGroup4 ? ENC_MMR
                         : page.twoDimensional              ? ENC_MR
                                                            : ENC_MH;
  const uint8_t flags = page.lsbFirst ? HOECNV_FLAG_LSB_FIRST : 0;
  // A single min-is-white strip goes on still coded, so the later conversion decodes it just once.
  // A min-is-black strip takes the longer way below, because its polarity is corrected on decoded
  // rows.
  if (page.strips.size() == 1 && !page.minIsBlack) {
    s.data = std::move(page.strips[0]);
    s.encoding = coding;
    s.flags = flags;
    return s;
  }
  // Each strip is coded on its own (its first line refers to a white line), so strips are
  // decoded one by one into rows and the page goes on as uncompressed rows.
  const size_t stride = Bitmap::StrideFor(page.width);
  uint32_t rowsLeft = page.height;
  for (size_t i = 0; i < page.strips.size() && rowsLeft > 0; ++i) {
    SourceImage strip;
    strip.data = std::move(page.strips[i]);
    strip.encoding = coding;
    strip.flags = flags;
    strip.width = page.width;
    // The last strip may be shorter: 1100 rows in strips of 500 are decoded as 500, 500 and 100.
    strip.height = std::min(rowsLeft, page.rowsPerStrip);
    TargetSpec t;
    StreamResult r = Run(strip, t, o, stats, "strip " + std::to_string(i + 1));
    std::vector<uint8_t> rows = std::move(r.output);
    // Forcing the exact size keeps the next strip at its right row even if this one delivered too
    // few or too many bytes.
    rows.resize(stride * strip.height, 0xFF);  // a strip that ends early is white below
    s.data.insert(s.data.end(), rows.begin(), rows.end());
    rowsLeft -= strip.height;
  }
  // Brings the page to its full height when the strips ran out while rowsLeft was still above 0.
  s.data.resize(stride * page.height, 0xFF);
  if (page.minIsBlack) InvertBytes(s.data);  // codes' white shows as black
  s.encoding = ENC_RAW;
  s.flags = 0;
  return s;
}

// Coding and geometry happen in one library run. A target format without a stream coding is
// refused by EncodingOf before anything is converted.
std::vector<uint8_t> ConvertToStream(const SourceImage& src, Format to, const Options& o,
                                     PageStats& stats) {
  TargetSpec t;
  t.encoding = EncodingOf(to);
  t.kFactor = t.encoding == ENC_MR ? o.kFactor : 0;
  t.minLineBits = o.minLineBits;
  t.geometry = true;
  if (o.lsbFirst) t.flags |= HOECNV_FLAG_LSB_FIRST;
  if (o.invert) t.flags |= HOECNV_FLAG_INVERTED;
  return Run(src, t, o, stats, "conversion").output;
}

// The library's output is bare rows, so the width is computed separately and the height follows
// from the byte count: at width 1728 a row takes 216 bytes, and 237600 bytes make 1100 rows.
Bitmap ConvertToBitmap(const SourceImage& src, const Options& o, PageStats& stats) {
  TargetSpec t;
  t.geometry = true;
  if (o.invert) t.flags |= HOECNV_FLAG_INVERTED;
  StreamResult r = Run(src, t, o, stats, "conversion");
  Bitmap b;
  b.width = TargetWidth(src.width, o);
  // Must precede the division by the stride. Strong reduction can get here: width 1 at scale 1:4
  // gives (1 + 2) / 4 = 0.
  if (b.width == 0) throw ToolError(kExitConversion, "the conversion gives a target of width 0");
  if (r.output.size() % b.stride() != 0)
    throw ToolError(kExitConversion, "the library delivered " + std::to_string(r.output.size()) +
                                         " bytes, not a whole number of rows of " +
                                         std::to_string(b.stride()) + " bytes");
  b.height = static_cast<uint32_t>(r.output.size() / b.stride());
  b.rows = std::move(r.output);
  // Resolution follows the scale so that the page keeps its physical size: 200 dpi at 3:2 becomes
  // 300. An unknown resolution, 0, stays 0, and large results stop at 65535.
  auto scaled = [](uint16_t res, const std::optional<Ratio>& ratio) -> uint16_t {
    if (!ratio || res == 0) return res;
    return static_cast<uint16_t>(std::min<uint32_t>(65535, res * ratio->target / ratio->source));
  };
  b.xres = scaled(src.xres, o.xscale);
  b.yres = scaled(src.yres, o.yscale);
  return b;
}

PbmImage BitmapToPbm(const Bitmap& bitmap) {
  PbmImage p;
  p.width = bitmap.width;
  p.height = bitmap.height;
  // The bitmap is const and stays in the library's polarity, so the inversion works on a copy.
  std::vector<uint8_t> rows = bitmap.rows;
  InvertBytes(rows);
  p.rows = Restride(rows.data(), bitmap.width, bitmap.height, bitmap.stride(),
                    PackedStride(bitmap.width), false);
  return p;
}

// Produces a page with exactly one strip, which is what TiffWriter::WritePage writes.
TiffPage BitmapToTiff(const Bitmap& bitmap, const Options& o) {
  TiffPage page;
  page.width = bitmap.width;
  page.height = bitmap.height;
  page.xres = bitmap.xres;
  page.yres = bitmap.yres;
  page.rowsPerStrip = bitmap.height;
  // Uncompressed pages return before the options for bit order, K factor and minimum line length
  // are looked at.
  if (o.tiffCoding == Format::kRaw) {
    page.coding = TiffCoding::kNone;
    page.strips.push_back(BitmapToPbm(bitmap).rows);  // min-is-white rows are PBM's rows
    return page;
  }
  SourceImage rows;
  rows.data = bitmap.rows;
  rows.encoding = ENC_RAW;
  rows.width = bitmap.width;
  rows.height = bitmap.height;
  rows.xres = bitmap.xres;
  rows.yres = bitmap.yres;
  // Geometry and the inversion flag stay off: the bitmap already has both applied, and setting
  // them again would scale or invert twice.
  TargetSpec t;
  t.encoding = EncodingOf(o.tiffCoding);
  t.kFactor = t.encoding == ENC_MR ? o.kFactor : 0;
  t.minLineBits = o.minLineBits;
  if (o.lsbFirst) t.flags |= HOECNV_FLAG_LSB_FIRST;
  PageStats ignored;  // lines were counted when the page was decoded
  page.strips.push_back(Run(rows, t, o, ignored, "coding").output);
  page.coding = t.encoding == ENC_MMR ? TiffCoding::kGroup4 : TiffCoding::kGroup3;
  // WritePage turns this into the Group 3 options tag, so it must agree with the coding just used.
  page.twoDimensional = t.encoding == ENC_MR;
  page.lsbFirst = o.lsbFirst;
  return page;
}

}  // namespace hoecnv
