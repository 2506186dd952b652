// Helpers of the export filter tests: the IXTIFF module loaded as the archive library loads
// it, picture record files built by hand, and TIFF files read back with libtiff.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filter_support.h"
#include "qelexport.h"

namespace qelixtiff_test {

using qelfilter_test::Bytes;
using qelfilter_test::Rgb;

// IXTIFF loaded through LIBPATH, freed at the end of the scope.
class ExportFilter {
 public:
  ExportFilter();
  ~ExportFilter();
  ExportFilter(const ExportFilter&) = delete;
  ExportFilter& operator=(const ExportFilter&) = delete;

  bool ok() const { return proc_ != nullptr; }
  // Runs the filter with the archive library's arguments: block with the source, 2, 0, 0.
  uint16_t Run(const std::string& source, const std::string& output, int32_t mode = 2) const;
  QelExportProc proc() const { return proc_; }

 private:
  QelHModule module_{};
  bool loaded_ = false;
  QelExportProc proc_ = nullptr;
};

// Builders of record images (without pad byte) in the stored little-endian layouts.
Bytes GraphicRecord();
Bytes BitmapHeader(uint16_t width, uint16_t height, uint16_t segments, uint16_t colours,
                   uint16_t bits = 8);
Bytes Segment(uint16_t lines, const Bytes& packed);
Bytes ColourTable(const std::vector<Rgb>& colours);
// A composite-data file: the data-type word, then the records, each padded to even length.
Bytes CompositeFile(const std::vector<Bytes>& records, uint16_t dataType = 1);

// What a TIFF file holds, as libtiff reads it.
struct TiffInfo {
  bool ok = false;
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, samples = 0, photometric = 0, compression = 0;
  std::vector<Rgb> pixels;  // top row first
};
TiffInfo ReadTiff(const std::string& path);

}  // namespace qelixtiff_test
