// What hoecnv does with one source page: turn the container's data into a library source,
// run the conversions the target needs, and report lines and bad lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "options.h"
#include "pbm_file.h"
#include "tiff_file.h"
#include "tool_error.h"

namespace hoecnv {

struct PageStats {
  uint64_t badLines = 0;       // undecodable source lines
  uint64_t producedLines = 0;  // target lines made from source lines
};

// Sources from the three kinds of input. Each throws ToolError on bad input.
SourceImage SourceFromBare(std::vector<uint8_t> bytes, const Options& o);
SourceImage SourceFromPbm(PbmImage image, const Options& o);
SourceImage SourceFromTiff(TiffPage page, const Options& o, PageStats& stats);

// The whole user conversion (coding, placement, scaling, flags) into a bare stream.
std::vector<uint8_t> ConvertToStream(const SourceImage& src, Format to, const Options& o,
                                     PageStats& stats);

// Decodes with the user's placement, scaling and inversion into rows of the library's
// convention (1 = white, 32-bit aligned).
Bitmap ConvertToBitmap(const SourceImage& src, const Options& o, PageStats& stats);

// Target pages for the containers.
PbmImage BitmapToPbm(const Bitmap& bitmap);
TiffPage BitmapToTiff(const Bitmap& bitmap, const Options& o);

}  // namespace hoecnv
