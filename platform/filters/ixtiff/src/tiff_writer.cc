// TIFF output of the export filter, through libtiff. Messages of libtiff go to handlers of
// this file's own (per file opened), so the host's global handlers are left as they are.
#include "tiff_writer.h"

#include <tiffio.h>

#include <cstdarg>
#include <memory>
#include <new>
#include <vector>

#include "qelexport.h"

namespace qelixtiff {
namespace {

// Writes a decoded picture as a TIFF file with one image, in one of two forms chosen by its
// palette. WriteTiff opens the file, lets IsBilevel pick the form and passes the handle to
// WriteBilevel or WritePalette. Each of these sets its tags through CommonTags before the first
// scanline, then sends the rows top first. WriteTiff then writes the directory, flushes and
// closes.
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

// The nonzero return tells libtiff that the message is dealt with, so it does not go on to the
// global handlers.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// Returns an empty pointer when the options cannot be allocated or the file cannot be opened. The
// options are needed only during the open call and are freed on return.
TiffPtr Open(const std::string& path) {
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Quiet, nullptr);
  return TiffPtr(TIFFOpenExt(path.c_str(), "w", options.get()));
}

bool CommonTags(TIFF* tif, const Picture& p, uint16_t bits, uint16_t photometric,
                uint16_t compression) {
  // The strip size comes last because libtiff works it out from the width and sample tags already
  // set.
  return TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width) &&
         TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height) &&
         TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
         TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits) &&
         TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) &&
         TIFFSetField(tif, TIFFTAG_COMPRESSION, compression) &&
         TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
         TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
         TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
}

// Black pixels as 1 bits (white is zero), eight pixels a byte, leftmost in the high bit.
uint16_t WriteBilevel(TIFF* tif, const Picture& p) {
  if (!CommonTags(tif, p, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4))
    return QEL_EXPORT_WRITE_ERROR;
  // With black at index 0 this is false, and the test below picks zero pixels: index 0 at x = 10
  // sets 0x20 in row[1].
  const bool blackIndex = p.palette[1] == kBlack;  // the index that stands for black
  std::vector<uint8_t> row((p.width + 7) / 8);
  for (uint32_t y = 0; y < p.height; ++y) {
    // Bits are only ORed in below, so black pixels of the previous row would otherwise stay set.
    std::fill(row.begin(), row.end(), 0);
    const uint8_t* src = p.pixels.data() + size_t{y} * p.width;
    for (uint32_t x = 0; x < p.width; ++x)
      if ((src[x] != 0) == blackIndex) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) return QEL_EXPORT_WRITE_ERROR;
  }
  return QEL_EXPORT_OK;
}

uint16_t WritePalette(TIFF* tif, const Picture& p) {
  if (!CommonTags(tif, p, 8, PHOTOMETRIC_PALETTE, COMPRESSION_LZW)) return QEL_EXPORT_WRITE_ERROR;
  // The colour map has 2^8 entries of 16 bits per channel; entries past the table are black.
  std::vector<uint16_t> red(256), green(256), blue(256);
  for (size_t i = 0; i < p.palette.size(); ++i) {
    // Multiplying by 257 spreads 0..255 over the full 16-bit range: 255 becomes 65535, 128 becomes
    // 32896.
    red[i] = static_cast<uint16_t>(p.palette[i].r * 257);
    green[i] = static_cast<uint16_t>(p.palette[i].g * 257);
    blue[i] = static_cast<uint16_t>(p.palette[i].b * 257);
  }
  if (!TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data()))
    return QEL_EXPORT_WRITE_ERROR;
  std::vector<uint8_t> row(p.width);
  for (uint32_t y = 0; y < p.height; ++y) {
    const uint8_t* src = p.pixels.data() + size_t{y} * p.width;
    row.assign(src, src + p.width);  // libtiff may code in place
    if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) return QEL_EXPORT_WRITE_ERROR;
  }
  return QEL_EXPORT_OK;
}

}  // namespace

// WriteBilevel relies on this check: it reads palette[1] and takes the other index as white.
bool IsBilevel(const Picture& p) {
  return p.palette.size() == 2 && ((p.palette[0] == kBlack && p.palette[1] == kWhite) ||
                                   (p.palette[0] == kWhite && p.palette[1] == kBlack));
}

uint16_t WriteTiff(const Picture& picture, const std::string& path) {
  try {
    TiffPtr tif = Open(path);
    if (!tif) return QEL_EXPORT_WRITE_ERROR;
    const uint16_t status =
        IsBilevel(picture) ? WriteBilevel(tif.get(), picture) : WritePalette(tif.get(), picture);
    if (status != QEL_EXPORT_OK) return status;
    if (!TIFFWriteDirectory(tif.get())) return QEL_EXPORT_WRITE_ERROR;
    // TIFFClose returns no status, so the flush is checked first; after the release both paths
    // must close the handle themselves.
    TIFF* raw = tif.release();
    if (TIFFFlush(raw) != 1) {
      TIFFClose(raw);
      return QEL_EXPORT_WRITE_ERROR;
    }
    TIFFClose(raw);
    return QEL_EXPORT_OK;
  } catch (const std::bad_alloc&) {
    return QEL_EXPORT_NO_MEMORY;
  }
}

}  // namespace qelixtiff
