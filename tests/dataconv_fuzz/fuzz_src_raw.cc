// Fuzz target: raw sources (ENC_RAW) into every target coding, random parameters and streaming.
#include "fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return dataconv_fuzz::RunOne(ENC_RAW, data, size);
}
