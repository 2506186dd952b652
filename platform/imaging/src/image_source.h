// image_source.h - a data file opened as the descriptor's format names: how many images it
// holds and each of them as a bitmap. TIFF pages are read from the file one at a time; the
// single-image formats are decoded once, when opened.
#pragma once

#include <array>
#include <cstdint>

#include "bitmap.h"
#include "tiff_io.h"

namespace qelimg {

class ImageSource {
 public:
  // descriptor: the 32 descriptor bytes. Result QELIMG_OK or the reason it cannot be read.
  int32_t Open(const char* path, const std::array<uint8_t, 32>& descriptor);
  uint32_t Count();
  // index from 0. The single image of a one-image format is moved out on the first read.
  int32_t Read(uint32_t index, Bitmap& out);

 private:
  bool isTiff_ = false;
  TiffReader tiff_;
  Bitmap single_;
};

}  // namespace qelimg
