// TIFF decoder for the picture import filter, over libtiff: the first image of the file, one
// sample per pixel of 1, 2, 4 or 8 bits, bilevel or grey (either photometric sense) or with a
// colour map; any compression libtiff decodes (fax coding included). libtiff's messages are
// kept quiet for this file only, so the host process's own handlers stay as they are.
#include <tiffio.h>

#include <cstdarg>
#include <memory>

#include "picture.h"
#include "qelfilter.h"

namespace qelfilter {
namespace {

// Reads a TIFF image through libtiff and expands it to one index byte per pixel plus a palette.
// The open options, which carry the silent message handlers and a memory cap, are set before the
// file is opened. Tags are then checked, the palette is built, and the scan lines are unpacked in
// order. Owning pointers release the libtiff objects on every return path.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFreer {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

}  // namespace

// A failure can leave *out partly filled, for example with a palette but no valid pixels, so use
// it only after QEL_IMPORT_OK.
uint16_t DecodeTiff(const std::string& path, Picture* out) {
  std::unique_ptr<TIFFOpenOptions, OptionsFreer> opts(TIFFOpenOptionsAlloc());
  if (!opts) return QEL_IMPORT_NO_MEMORY;
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), Quiet, nullptr);
  // Limits each single allocation inside libtiff to 256 MiB, so a damaged file claiming huge sizes
  // fails instead.
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), 256 * 1024 * 1024);
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpenExt(path.c_str(), "r", opts.get()));
  if (!tif) return QEL_IMPORT_BAD_INPUT;
  TIFF* t = tif.get();

  uint32_t w = 0, h = 0;
  uint16_t bits = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h))
    return QEL_IMPORT_BAD_INPUT;
  // Absent tags take the TIFF defaults, so a file without a bit depth is read as 1 bit.
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISWHITE;
  // Tiled images are refused because the scan line calls below work only on strips.
  if (spp != 1 || (bits != 1 && bits != 2 && bits != 4 && bits != 8) || TIFFIsTiled(t))
    return QEL_IMPORT_BAD_INPUT;
  if (const uint16_t rc = CheckSize(w, h); rc != QEL_IMPORT_OK) return rc;

  switch (photometric) {
    // With 2 bits, white first gives the levels 255, 170, 85, 0.
    case PHOTOMETRIC_MINISWHITE: out->palette = GreyPalette(bits, true); break;
    case PHOTOMETRIC_MINISBLACK: out->palette = GreyPalette(bits, false); break;
    case PHOTOMETRIC_PALETTE: {
      uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
      if (!TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b)) return QEL_IMPORT_BAD_INPUT;
      const unsigned n = 1u << bits;
      out->palette.resize(n);
      // Colour map values are 16 bits wide; the high byte is kept, so 0xFFFF becomes 255.
      for (unsigned i = 0; i < n; ++i)
        out->palette[i] = Rgb{static_cast<uint8_t>(r[i] >> 8), static_cast<uint8_t>(g[i] >> 8),
                              static_cast<uint8_t>(b[i] >> 8)};
      break;
    }
    default: return QEL_IMPORT_BAD_INPUT;
  }

  const tmsize_t lineSize = TIFFScanlineSize(t);
  // The unpacking loop relies on this to stay inside the line buffer: 10 pixels of 4 bits need at
  // least 5 bytes.
  if (lineSize <= 0 || uint64_t(lineSize) * 8 < uint64_t{w} * bits) return QEL_IMPORT_BAD_INPUT;
  std::vector<uint8_t> line(static_cast<size_t>(lineSize));
  out->width = w;
  out->height = h;
  out->pixels.resize(uint64_t{w} * h);
  for (uint32_t y = 0; y < h; ++y) {
    // Rows are requested in ascending order, as compressed strips decode sequentially.
    if (TIFFReadScanline(t, line.data(), y, 0) < 0) return QEL_IMPORT_BAD_INPUT;
    uint8_t* dst = out->pixels.data() + uint64_t{y} * w;
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t v = 0;
      // Below 8 bits the leftmost pixel sits in the highest bits: at 2 bits, byte 0x1B yields 0,
      // 1, 2, 3.
      if (bits == 8) v = line[x];
      else if (bits == 4) v = (x % 2 == 0) ? line[x / 2] >> 4 : line[x / 2] & 0x0F;
      else if (bits == 2) v = (line[x / 4] >> (6 - 2 * (x % 4))) & 3;
      else v = (line[x / 8] >> (7 - x % 8)) & 1;
      dst[x] = v;
    }
  }
  return QEL_IMPORT_OK;
}

}  // namespace qelfilter
