// Helpers of the export filter tests.
#include "ixtiff_support.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace qelixtiff_test {

// Gives the export tests both ends of a conversion: it builds picture record files as bytes, runs
// the IXTIFF module on them and reads the resulting TIFF back as RGB pixels. The record builders
// each return one record without padding, and CompositeFile joins them behind the data-type word.
// Sizes and counts passed in are stored unchecked, so tests can also build files that contradict
// themselves. ExportFilter holds the loaded module for its lifetime, and ok() must be true before
// Run, which calls the entry point without a check.
ExportFilter::ExportFilter() {
  ::setenv("LIBPATH", QEL_FILTER_DIR, 1);
  char failName[80] = {};
  if (DosLoadModule(failName, sizeof failName, "IXTIFF", &module_) != QEL_HOST_OK) return;
  // Set before the entry point is looked up, so the destructor frees the module even when ordinal
  // 1 is not found.
  loaded_ = true;
  QelProc proc = nullptr;
  if (DosQueryProcAddr(module_, 1, nullptr, &proc) == QEL_HOST_OK)
    proc_ = reinterpret_cast<QelExportProc>(proc);
}

ExportFilter::~ExportFilter() {
  if (loaded_) DosFreeModule(module_);
}

uint16_t ExportFilter::Run(const std::string& source, const std::string& output,
                           int32_t mode) const {
  QelExportBlock block{};
  // Cuts a name too long for the field and still terminates it.
  std::snprintf(block.sourceFile, sizeof block.sourceFile, "%s", source.c_str());
  return proc_(&block, mode, 0, 0, output.c_str());
}

namespace {
// Stores the low byte first whatever the host's byte order, so 0x0099 becomes 99 00. The buffer
// must already reach at + 2, since nothing here grows it.
void Put16(Bytes* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes* b, size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v));
  Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
}  // namespace

Bytes GraphicRecord() {
  Bytes r(28, 0);
  Put16(&r, 0, 0x0099);
  Put32(&r, 2, 28);
  r[24] = 1;
  return r;
}

// The record is always 38 bytes; segments and colours are only stated here and need not match the
// records that follow.
Bytes BitmapHeader(uint16_t width, uint16_t height, uint16_t segments, uint16_t colours,
                   uint16_t bits) {
  Bytes r(38, 0);
  Put16(&r, 0, 0x0095);
  Put32(&r, 2, 38);
  Put16(&r, 14, 1);
  Put16(&r, 22, width);
  Put16(&r, 24, height);
  Put16(&r, 26, bits);
  Put16(&r, 28, 1);
  Put16(&r, 30, bits);
  Put16(&r, 32, segments);
  Put16(&r, 34, colours);
  return r;
}

Bytes Segment(uint16_t lines, const Bytes& packed) {
  Bytes r(18, 0);
  Put16(&r, 0, 0x0096);
  // Counts the 18 header bytes as well, while the field at 16 counts the packed data alone: 195
  // packed bytes give 213 here and 195 there.
  Put32(&r, 2, static_cast<uint32_t>(18 + packed.size()));
  Put16(&r, 14, lines);
  Put16(&r, 16, static_cast<uint16_t>(packed.size()));
  r.insert(r.end(), packed.begin(), packed.end());
  return r;
}

Bytes ColourTable(const std::vector<Rgb>& colours) {
  Bytes r(6, 0);
  Put16(&r, 0, 0x0097);
  Put32(&r, 2, static_cast<uint32_t>(6 + 3 * colours.size()));
  for (const Rgb& c : colours) r.insert(r.end(), {c.r, c.g, c.b});
  return r;
}

Bytes CompositeFile(const std::vector<Bytes>& records, uint16_t dataType) {
  Bytes f{static_cast<uint8_t>(dataType), static_cast<uint8_t>(dataType >> 8)};
  for (const Bytes& r : records) {
    f.insert(f.end(), r.begin(), r.end());
    // The pad follows the record without being part of its stored length, so a reader has to skip
    // it to find the next record.
    if (r.size() % 2 != 0) f.push_back(0);
  }
  return f;
}

namespace {
// A nonzero return tells libtiff the error is dealt with, so files that are meant to be unreadable
// print nothing.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }
}  // namespace

TiffInfo ReadTiff(const std::string& path) {
  TiffInfo info;
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                       TIFFOpenOptionsFree);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Quiet, nullptr);
  std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpenExt(path.c_str(), "r", options.get()),
                                             TIFFClose);
  if (!tif) return info;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &info.width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &info.height);
  // The defaulted form fills in the TIFF default when the tag is absent; with the plain calls the
  // field would keep its 0.
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &info.bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &info.samples);
  TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &info.photometric);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &info.compression);
  // Widened first so the product is not computed in 32 bits. A zero width or height leaves the
  // raster empty, and ok stays false.
  std::vector<uint32_t> raster(size_t{info.width} * info.height);
  if (raster.empty() ||
      !TIFFReadRGBAImageOriented(tif.get(), info.width, info.height, raster.data(),
                                 ORIENTATION_TOPLEFT, 0))
    return info;
  for (uint32_t p : raster)
    info.pixels.push_back(Rgb{static_cast<uint8_t>(TIFFGetR(p)), static_cast<uint8_t>(TIFFGetG(p)),
                              static_cast<uint8_t>(TIFFGetB(p))});
  // Set last: after a failed read the header fields may be filled, but ok is still false.
  info.ok = true;
  return info;
}

}  // namespace qelixtiff_test
