// TIFF container access through libtiff: the pages of a bilevel TIFF file as raw strips
// with the tags that say how they are coded, and writing pages whose strips are already
// coded. libtiff handles only the container here; coding and decoding is the converter's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hoecnv {

enum class TiffCoding : uint16_t { kNone = 1, kGroup3 = 3, kGroup4 = 4 };

struct TiffPage {
  uint32_t width = 0, height = 0;
  TiffCoding coding = TiffCoding::kNone;
  bool twoDimensional = false;  // group 3: T4Options bit 0
  bool lsbFirst = false;        // FillOrder 2
  bool minIsBlack = false;      // Photometric 1 (0 = black)
  uint16_t xres = 0, yres = 0;  // dots per inch, 0 when the file has none
  uint32_t rowsPerStrip = 0;
  std::vector<std::vector<uint8_t>> strips;  // raw strip bytes, as stored
};

// Reads every page (directory). False with `error` set when the file cannot be read or a
// page is not 1-bit bilevel data in a coding this tool knows.
bool ReadTiffPages(const std::string& path, std::vector<TiffPage>& pages, std::string& error);

// Writes the pages in order, each as one strip (strips[0]) holding `height` rows, with
// Photometric min-is-white. False with `error` set on failure.
bool WriteTiffPages(const std::string& path, const std::vector<TiffPage>& pages, std::string& error);

}  // namespace hoecnv
