// Fuzz target of the picture import filter's decoders and record writer: any bytes, taken as
// a picture file, are either refused or written as picture records, without a fault.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "cd_writer.h"
#include "picture.h"
#include "picture_records.h"
#include "qelfilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string base = "/tmp/qelfilter_fuzz_" + std::to_string(::getpid());
  const std::string in = base + ".pic", out = base + ".cd";
  if (std::FILE* f = std::fopen(in.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  qelfilter::Picture picture;
  if (qelfilter::DecodePictureFile(in, &picture) == QEL_IMPORT_OK) {
    if (picture.pixels.size() != uint64_t{picture.width} * picture.height) __builtin_trap();
    for (uint8_t index : picture.pixels)
      if (index >= picture.palette.size()) __builtin_trap();
    qelfilter::CdFile file(out);
    if (file.Open() && qelfilter::WritePicture(picture, &file) == QEL_IMPORT_OK) file.Commit();
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
  return 0;
}
