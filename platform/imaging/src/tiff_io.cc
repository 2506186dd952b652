// tiff_io.cc - TIFF pages in and out through libtiff. Bilevel pages in strips are read row
// by row; every other kind of page (grey, colour, palette, tiles) is read through libtiff's
// RGBA interface and thresholded at half brightness.
#include "tiff_io.h"

#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace qelimg {
namespace {

// Reads TIFF pages into bitmaps and writes bitmaps as group 4 pages; both directions open files
// through OpenQuiet. ReadPage selects a directory, sizes the bitmap, takes the resolution and then
// hands over to ReadBilevelStrips or ReadThresholded. Writing needs Open, AddPage for each page,
// then Close, which also reports a failure from an earlier page. Each Impl owns its TIFF handle,
// so destruction closes one that is still open.
int SilentHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr OpenQuiet(const char* path, const char* mode) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (opts == nullptr) return nullptr;
  // The handler's result of 1 tells libtiff the message is dealt with, so its global handlers do
  // not print it.
  TIFFOpenOptionsSetErrorHandlerExtR(opts, SilentHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, SilentHandler, nullptr);
  // Caps a single libtiff allocation at 256 MiB, so a damaged file with huge counts fails instead
  // of claiming that memory.
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t{256} << 20);
  TiffPtr t(TIFFOpenExt(path, mode, opts));
  TIFFOpenOptionsFree(opts);
  return t;
}

void TakeResolution(TIFF* t, Bitmap& out) {
  float xr = 0, yr = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
  // Converts dots per centimetre to dots per inch: 78.74 becomes 200 after rounding in fit.
  const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
  auto fit = [scale](float r) -> uint16_t {
    const double d = r * scale + 0.5;
    return d >= 1 && d <= 65535 ? uint16_t(d) : 0;
  };
  // Without a unit the two values give only an aspect ratio, so the bitmap keeps its default
  // resolution.
  if (unit == RESUNIT_NONE) return;
  if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xr) && fit(xr)) out.xDpi = fit(xr);
  if (TIFFGetField(t, TIFFTAG_YRESOLUTION, &yr) && fit(yr)) out.yDpi = fit(yr);
  else out.yDpi = out.xDpi;
}

int32_t ReadBilevelStrips(TIFF* t, uint16_t photometric, Bitmap& out) {
  const tmsize_t lineSize = TIFFScanlineSize(t);
  // The row loop reads out.rowBytes bytes from line, so a shorter scanline would be read past its
  // end.
  if (lineSize < tmsize_t(out.rowBytes)) return QELIMG_DAMAGED;
  std::vector<uint8_t> line;
  try {
    line.resize(size_t(lineSize));
  } catch (const std::bad_alloc&) {
    return QELIMG_NO_MEMORY;
  }
  // A bitmap's 1 is black, which matches min-is-white data; min-is-black rows need inverting.
  bool invert = photometric == PHOTOMETRIC_MINISBLACK;
  if (photometric == PHOTOMETRIC_PALETTE) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b)) return QELIMG_DAMAGED;
    // Colour map entries are 16 bits wide; the shift brings them to the 0..255 range Luminance
    // works in, so 0xFFFF becomes 255.
    const uint32_t l0 = Luminance(r[0] >> 8, g[0] >> 8, b[0] >> 8);
    const uint32_t l1 = Luminance(r[1] >> 8, g[1] >> 8, b[1] >> 8);
    invert = l0 < l1;  // index 0 darker: a 0 bit is black
  }
  for (uint32_t y = 0; y < out.height; ++y) {
    if (TIFFReadScanline(t, line.data(), y, 0) < 0) return QELIMG_DAMAGED;
    uint8_t* dst = out.Row(y);
    for (uint32_t i = 0; i < out.rowBytes; ++i) dst[i] = invert ? uint8_t(~line[i]) : line[i];
  }
  ClearRowTails(out);
  return QELIMG_OK;
}

int32_t ReadThresholded(TIFF* t, Bitmap& out) {
  // The RGBA buffer takes 4 bytes a pixel, so this limit of 2^25 pixels holds it to 128 MiB, well
  // below what kMaxPixels would allow.
  if (uint64_t{out.width} * out.height > kMaxColourPixels) return QELIMG_TOO_LARGE;
  std::vector<uint32_t> rgba;
  try {
    rgba.resize(size_t{out.width} * out.height);
  } catch (const std::bad_alloc&) {
    return QELIMG_NO_MEMORY;
  }
  // Asks for row 0 at the top, matching Bitmap. The final 0 tells libtiff to carry on past
  // decoding errors where it can.
  if (!TIFFReadRGBAImageOriented(t, out.width, out.height, rgba.data(), ORIENTATION_TOPLEFT,
                                 0))
    return QELIMG_DAMAGED;
  for (uint32_t y = 0; y < out.height; ++y)
    for (uint32_t x = 0; x < out.width; ++x) {
      const uint32_t p = rgba[size_t{y} * out.width + x];
      // Only black pixels are set, which relies on MakeBitmap having made the page white.
      if (Luminance(TIFFGetR(p), TIFFGetG(p), TIFFGetB(p)) < 128) out.SetBlack(x, y);
    }
  return QELIMG_OK;
}

}  // namespace

struct TiffReader::Impl {
  TiffPtr tif;
};

TiffReader::TiffReader() : impl_(std::make_unique<Impl>()) {}
// Defaulted after Impl is defined, so its deletion sees the full type and closes the TIFF.
TiffReader::~TiffReader() = default;

int32_t TiffReader::Open(const char* path) {
  // libtiff reads through the descriptor; check that the file is there first, so a missing
  // file and a damaged one are told apart.
  if (FILE* f = std::fopen(path, "rb")) {
    std::fclose(f);
  } else {
    return QELIMG_READ_ERROR;
  }
  impl_->tif = OpenQuiet(path, "r");
  return impl_->tif ? QELIMG_OK : QELIMG_DAMAGED;
}

uint32_t TiffReader::PageCount() {
  if (!impl_->tif) return 0;
  // libtiff finds this number by following the chain of directories in the file, not by reading a
  // stored count.
  return uint32_t(TIFFNumberOfDirectories(impl_->tif.get()));
}

int32_t TiffReader::ReadPage(uint32_t index, Bitmap& out) {
  TIFF* t = impl_->tif.get();
  if (t == nullptr) return QELIMG_DAMAGED;
  if (!TIFFSetDirectory(t, tdir_t(index))) return QELIMG_NO_SUCH_IMAGE;
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height))
    return QELIMG_DAMAGED;
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  // This tag has no default in libtiff, so its absence is remembered; a 1-bit page without it is
  // read as min-is-white.
  const bool hasPhotometric = TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
  // Must come before the steps below: they write into out and take its width, height and rowBytes
  // as already set.
  if (int32_t r = MakeBitmap(width, height, kMaxPixels, out); r != 0) return r;
  TakeResolution(t, out);
  // Tiled pages are excluded because libtiff's scanline calls work only on strips.
  const bool bilevel = bits == 1 && samples == 1 && !TIFFIsTiled(t) &&
                       (!hasPhotometric || photometric == PHOTOMETRIC_MINISWHITE ||
                        photometric == PHOTOMETRIC_MINISBLACK ||
                        photometric == PHOTOMETRIC_PALETTE);
  if (bilevel)
    return ReadBilevelStrips(t, hasPhotometric ? photometric : PHOTOMETRIC_MINISWHITE, out);
  return ReadThresholded(t, out);
}

struct TiffG4Writer::Impl {
  TiffPtr tif;
  // Stays set after one bad page, so Close cannot report success for an incomplete file.
  bool failed = false;
};

TiffG4Writer::TiffG4Writer() : impl_(std::make_unique<Impl>()) {}
TiffG4Writer::~TiffG4Writer() = default;

int32_t TiffG4Writer::Open(const char* path) {
  impl_->tif = OpenQuiet(path, "w");
  return impl_->tif ? QELIMG_OK : QELIMG_WRITE_ERROR;
}

int32_t TiffG4Writer::AddPage(const Bitmap& bm, uint32_t page, uint32_t pages) {
  TIFF* t = impl_->tif.get();
  if (t == nullptr) return QELIMG_WRITE_ERROR;
  // Min-is-white matches the bitmap's 1-is-black bits, so rows are written without inverting. Rows
  // per strip equal to the height puts the whole page in one strip.
  bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, bm.width) &&
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, bm.height) &&
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1) &&
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1) &&
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) &&
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) &&
            TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) &&
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, bm.height) &&
            TIFFSetField(t, TIFFTAG_XRESOLUTION, float(bm.xDpi)) &&
            TIFFSetField(t, TIFFTAG_YRESOLUTION, float(bm.yDpi)) &&
            TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // Page numbers count from 0, so the last of 3 pages is stored as 2 of 3; a single image gets
  // neither tag.
  if (ok && pages > 1)
    ok = TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) &&
         TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(pages));
  std::vector<uint8_t> row(bm.rowBytes);
  for (uint32_t y = 0; ok && y < bm.height; ++y) {
    std::memcpy(row.data(), bm.Row(y), bm.rowBytes);  // libtiff may scribble on its input
    ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
  }
  // Finishes this page's directory and leaves a fresh one for the next AddPage.
  ok = ok && TIFFWriteDirectory(t);
  if (!ok) impl_->failed = true;
  return ok ? QELIMG_OK : QELIMG_WRITE_ERROR;
}

int32_t TiffG4Writer::Close() {
  if (!impl_->tif) return QELIMG_WRITE_ERROR;
  // Releasing ownership keeps the destructor from closing the handle again. TIFFClose returns
  // nothing, so the separate flush is what reveals a late write error.
  TIFF* t = impl_->tif.release();
  const bool flushed = TIFFFlush(t) != 0;
  TIFFClose(t);
  return flushed && !impl_->failed ? QELIMG_OK : QELIMG_WRITE_ERROR;
}

}  // namespace qelimg
