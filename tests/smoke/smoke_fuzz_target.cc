// Trivial fuzz target that exercises the replay driver: it fails loudly on an input that
// announces itself as bad, so a broken driver (one that feeds nothing) is noticed.
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 3 && std::memcmp(data, "BAD", 3) == 0) std::abort();
  return 0;
}
