// libtiff-based reading of raw strips and writing of pre-coded strips (see tiff_file.h).
#include "tiff_file.h"

#include <tiffio.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>

namespace hoecnv {
namespace {

// libtiff reports through a process-wide handler; keep the last message for our own error.
std::string g_lastTiffError;

// Receives libtiff's printf-style message. Text beyond 511 characters is cut by vsnprintf, and the
// module prefix is left out when libtiff passes none.
void CaptureError(const char* module, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  g_lastTiffError = module ? std::string(module) + ": " + text : std::string(text);
}
// Replaces libtiff's default warning output, so warnings are dropped and do not overwrite the
// stored error.
void IgnoreWarning(const char*, const char*, va_list) {}

// Lets unique_ptr close the file on every return path; for a null pointer the deleter is not
// called.
struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// The handlers are installed before TIFFOpen so that a failure to open is captured too. Clearing
// the old text keeps a message from an earlier file out of this one's errors. The result is null
// when the open fails.
TiffPtr OpenTiff(const std::string& path, const char* mode) {
  TIFFSetErrorHandler(CaptureError);
  TIFFSetWarningHandler(IgnoreWarning);
  g_lastTiffError.clear();
  return TiffPtr(TIFFOpen(path.c_str(), mode));
}

uint16_t ToDpi(float value, uint16_t unit) {
  // Written as a negated comparison so that NaN, like zero and negative values, gives 0, the mark
  // for no resolution.
  if (!(value > 0)) return 0;
  // Dots per centimetre become dots per inch: 78.74 gives 199.9996, which rounds to 200.
  double dpi = unit == RESUNIT_CENTIMETER ? value * 2.54 : value;
  // Checked before the cast, since a larger value does not fit 16 bits.
  if (dpi > 65535) return 0;
  return static_cast<uint16_t>(std::lround(dpi));
}

// Fills the page from the directory that is current in tif. The tags are checked before any strip
// is read, so an unsupported page is refused without loading its data.
bool ReadOnePage(TIFF* tif, TiffPage& page, std::string& error) {
  uint16_t bits = 1, samples = 1, compression = COMPRESSION_NONE, fill = FILLORDER_MSB2LSB;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  // libtiff has no default for this tag, so a page without it is taken as min-is-white.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISWHITE;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width) ||
      !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.height)) {
    error = "page has no width or height";
    return false;
  }
  if (bits != 1 || samples != 1) {
    error = "page is not bilevel (" + std::to_string(bits) + " bits, " + std::to_string(samples) +
            " samples per pixel)";
    return false;
  }
  if (TIFFIsTiled(tif)) {
    error = "tiled pages are not supported";
    return false;
  }
  if (photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_MINISBLACK) {
    error = "photometric interpretation " + std::to_string(photometric) + " is not supported";
    return false;
  }
  switch (compression) {
    case COMPRESSION_NONE: page.coding = TiffCoding::kNone; break;
    case COMPRESSION_CCITTFAX3: {
      page.coding = TiffCoding::kGroup3;
      uint32_t t4 = 0;
      TIFFGetFieldDefaulted(tif, TIFFTAG_GROUP3OPTIONS, &t4);
      // This bit only says that two-dimensional lines may occur; it is stored for the later
      // decoding, and nothing is decoded here.
      page.twoDimensional = (t4 & GROUP3OPT_2DENCODING) != 0;
      if (t4 & GROUP3OPT_UNCOMPRESSED) {
        error = "group 3 pages with uncompressed mode are not supported";
        return false;
      }
      break;
    }
    case COMPRESSION_CCITTFAX4: page.coding = TiffCoding::kGroup4; break;
    default:
      error = "compression " + std::to_string(compression) +
              " is not supported (only none, group 3 and group 4)";
      return false;
  }
  // The bit order is only recorded. TIFFReadRawStrip hands the bytes over as stored, so whoever
  // decodes them has to apply this flag.
  page.lsbFirst = fill == FILLORDER_LSB2MSB;
  page.minIsBlack = photometric == PHOTOMETRIC_MINISBLACK;
  float xres = 0, yres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres)) page.xres = ToDpi(xres, unit);
  if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres)) page.yres = ToDpi(yres, unit);
  page.rowsPerStrip = page.height;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &page.rowsPerStrip);
  // libtiff's default for a missing tag is the largest 32-bit value, which is cut to the page
  // height here: a page of 2200 rows then counts as one strip of 2200 rows.
  if (page.rowsPerStrip == 0 || page.rowsPerStrip > page.height) page.rowsPerStrip = page.height;

  const uint32_t count = TIFFNumberOfStrips(tif);
  // The array belongs to libtiff and must not be freed; it is used only while this directory is
  // current.
  const uint64_t* sizes = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &sizes) || sizes == nullptr) {
    error = "page has no strip byte counts";
    return false;
  }
  for (uint32_t s = 0; s < count; ++s) {
    // The size comes from the file, so it is limited to 1 GiB before memory is allocated for it.
    if (sizes[s] > (uint64_t{1} << 30)) {
      error = "strip " + std::to_string(s) + " is implausibly large";
      return false;
    }
    std::vector<uint8_t> strip(static_cast<size_t>(sizes[s]));
    // A strip of length 0 is not read but still gets an entry, which keeps the indices in
    // page.strips equal to the strip numbers.
    tmsize_t got = strip.empty() ? 0 : TIFFReadRawStrip(tif, s, strip.data(), static_cast<tmsize_t>(strip.size()));
    if (got < 0) {
      error = "cannot read strip " + std::to_string(s) + ": " + g_lastTiffError;
      return false;
    }
    // Fewer bytes than announced are accepted, and the strip shrinks to what was read.
    strip.resize(static_cast<size_t>(got));
    page.strips.push_back(std::move(strip));
  }
  return true;
}

}  // namespace

// When a page fails, the pages read before it stay in the vector, so callers must go by the return
// value.
bool ReadTiffPages(const std::string& path, std::vector<TiffPage>& pages, std::string& error) {
  pages.clear();
  TiffPtr tif = OpenTiff(path, "r");
  if (!tif) {
    error = "cannot open TIFF file " + path + (g_lastTiffError.empty() ? "" : ": " + g_lastTiffError);
    return false;
  }
  // TIFFOpen has already loaded the first directory, so the page is read before moving on to the
  // next one.
  do {
    TiffPage page;
    if (!ReadOnePage(tif.get(), page, error)) {
      // pages.size() counts the finished pages, so adding 1 gives the number of the failing page,
      // starting at 1.
      error = "page " + std::to_string(pages.size() + 1) + ": " + error;
      return false;
    }
    pages.push_back(std::move(page));
  } while (TIFFReadDirectory(tif.get()));
  return true;
}

bool WriteTiffPages(const std::string& path, const std::vector<TiffPage>& pages, std::string& error) {
  TiffPtr tif = OpenTiff(path, "w");
  if (!tif) {
    error = "cannot create TIFF file " + path + (g_lastTiffError.empty() ? "" : ": " + g_lastTiffError);
    return false;
  }
  const uint16_t total = static_cast<uint16_t>(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    const TiffPage& p = pages[i];
    TIFF* t = tif.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    // The values of TiffCoding equal the TIFF compression numbers 1, 3 and 4, so a cast is enough.
    // Compression must be set before the group 3 options and the fax mode below, because libtiff
    // knows those tags only once the fax codec is chosen.
    TIFFSetField(t, TIFFTAG_COMPRESSION, static_cast<uint16_t>(p.coding));
    if (p.coding == TiffCoding::kGroup3)
      TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, p.twoDimensional ? GROUP3OPT_2DENCODING : 0u);
    if (p.coding != TiffCoding::kNone) {
      // The strips are complete; libtiff must not append an end-of-page code of its own.
      TIFFSetField(t, TIFFTAG_FAXMODE, FAXMODE_NORTC);
    }
    TIFFSetField(t, TIFFTAG_FILLORDER, p.lsbFirst ? FILLORDER_LSB2MSB : FILLORDER_MSB2LSB);
    // One strip spans the whole page, which is why only strip 0 is written below.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.height);
    // Resolution is written only when both directions are known; with one of them 0, all three
    // tags are left out.
    if (p.xres && p.yres) {
      TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(p.xres));
      TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(p.yres));
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    if (pages.size() > 1) {
      TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      // The page index in this tag starts at 0, unlike the numbers in the error messages.
      TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(i), total);
    }
    // A page must bring at least one strip, even an empty one; at() throws std::out_of_range
    // otherwise.
    const std::vector<uint8_t>& data = p.strips.at(0);
    static uint8_t empty = 0;
    // The cast is needed because libtiff's parameter is not const. TIFFWriteDirectory then
    // completes this page and starts a fresh directory, so each round sets all its tags anew.
    if (TIFFWriteRawStrip(t, 0, data.empty() ? &empty : const_cast<uint8_t*>(data.data()),
                          static_cast<tmsize_t>(data.size())) < 0 ||
        !TIFFWriteDirectory(t)) {
      error = "cannot write page " + std::to_string(i + 1) + " of " + path + ": " + g_lastTiffError;
      return false;
    }
  }
  return true;
}

}  // namespace hoecnv
