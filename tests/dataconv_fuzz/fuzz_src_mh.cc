// Fuzz target: mh sources (ENC_MH) into every target coding, random parameters and streaming.
#include "fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return dataconv_fuzz::RunOne(ENC_MH, data, size);
}
