// qeldnscd_image.h - the two image modules the rich-text rendering calls: qelDnMMR (module
// QELDNMMR) compresses image data into a TIFF file, qelDnX2P (module qelDnX2P) counts the
// images of a file and writes one of them as a PCX picture. They are found on first use: a
// function already in the process (linked), else the module loaded by name, which then stays
// loaded until ReleaseImageModules (termination); when neither is there the call fails, which
// the callers treat like a failed compression or count.
#pragma once

#include <cstdint>

namespace qeldf {

// qelDnMMR(source, destination, a 16-bit value it may fill, the 32-byte data descriptor).
using QelDnMMRFunction = int32_t (*)(const char* source, const char* destination,
                                     uint16_t* value, const void* ddd);
// qelDnX2P(data file, destination or null, image count / image number, four zeros, ddd).
using QelDnX2PFunction = int32_t (*)(const char* source, const char* destination,
                                     uint16_t* image, int32_t, int32_t, int32_t, int32_t,
                                     const void* ddd);

// Return value of both calls when the module is not available.
inline constexpr int32_t kImageModuleMissing = -1;

int32_t CallDnMMR(const char* source, const char* destination, uint16_t* value,
                  const void* ddd);
int32_t CallDnX2P(const char* source, const char* destination, uint16_t* image,
                  const void* ddd);

// Frees the modules loaded so far; the next call finds them again (LIBPATH as it is then).
void ReleaseImageModules();
// How many of the two modules are loaded now (0 to 2); functions linked into the process
// are not counted.
int32_t LoadedImageModules();

}  // namespace qeldf
