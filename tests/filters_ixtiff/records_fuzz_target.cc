// Fuzz target of the export filter's record reader: any bytes, taken as a composite-data
// file, are either refused or give a picture whose indices all lie in its colour table.
#include <cstddef>
#include <cstdint>
#include <span>

#include "picture_reader.h"
#include "qelexport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qelixtiff::Picture picture;
  if (qelixtiff::ReadPicture(std::span<const uint8_t>(data, size), &picture) == QEL_EXPORT_OK) {
    if (picture.width == 0 || picture.height == 0 ||
        picture.pixels.size() != uint64_t{picture.width} * picture.height)
      __builtin_trap();
    for (uint8_t index : picture.pixels)
      if (index >= picture.palette.size()) __builtin_trap();
  }
  return 0;
}
