// Reading and writing binary PBM (P4) files, one or more images per file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace hoecnv {

// One PBM image: byte-aligned rows, 1 = black (the PBM convention).
struct PbmImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rows;
};

// Parses every P4 image in `bytes`. Returns false with `error` set on malformed data.
bool ParsePbm(const std::vector<uint8_t>& bytes, std::vector<PbmImage>& images, std::string& error);

// Serialises one image as P4 (rows of PackedStride(width) bytes).
std::vector<uint8_t> FormatPbm(const PbmImage& image);

}  // namespace hoecnv
