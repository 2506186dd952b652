// qeldnx2p.cc - qelDnX2P, the exported entry of libqelDnX2P.so: counts the images of a data
// file, or writes one of them as a 1-bit PCX picture.
#include "qeldnx2p.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <vector>

#include "file_bytes.h"
#include "image_source.h"
#include "pcx_io.h"
#include "qeldf.h"

static_assert(sizeof(QelDfDdd) == 32, "the data descriptor is 32 bytes");

namespace {

int32_t CountOrConvert(const char* dataFile, const char* destination, uint16_t* image,
                       const QelDfDdd* ddd) {
  std::array<uint8_t, 32> d{};
  std::memcpy(d.data(), ddd, d.size());
  const bool counting = destination == nullptr || *destination == '\0';
  const uint16_t wanted = counting ? 0 : *image;
  if (counting) *image = 0;
  if (!counting && wanted == 0) return QELIMG_NO_SUCH_IMAGE;
  qelimg::ImageSource src;
  if (int32_t r = src.Open(dataFile, d); r != 0) return r;
  if (counting) {
    // Beyond 65535 the first 65535 images are the ones that can be asked for.
    *image = uint16_t(std::min<uint32_t>(src.Count(), 65535));
    return QELIMG_OK;
  }
  if (wanted > src.Count()) return QELIMG_NO_SUCH_IMAGE;
  qelimg::Bitmap bm;
  if (int32_t r = src.Read(wanted - 1u, bm); r != 0) return r;
  std::vector<uint8_t> pcx;
  if (int32_t r = qelimg::EncodePcx(bm, pcx); r != 0) return r;
  return qelimg::WriteFileBytes(destination, pcx);
}

}  // namespace

extern "C" QELIMG_API int32_t qelDnX2P(const char* dataFile, const char* destinationFile,
                                       uint16_t* image, int32_t, int32_t, int32_t, int32_t,
                                       const struct QelDfDdd* ddd) {
  if (dataFile == nullptr || *dataFile == '\0' || image == nullptr || ddd == nullptr) {
    if (image != nullptr && (destinationFile == nullptr || *destinationFile == '\0'))
      *image = 0;
    return QELIMG_BAD_ARGUMENT;
  }
  const bool converting = destinationFile != nullptr && *destinationFile != '\0';
  // Writing over the file being read would destroy it.
  if (converting && qelimg::SameFile(dataFile, destinationFile)) return QELIMG_BAD_ARGUMENT;
  int32_t r;
  try {
    r = CountOrConvert(dataFile, destinationFile, image, ddd);
  } catch (const std::bad_alloc&) {
    r = QELIMG_NO_MEMORY;
  } catch (const std::exception&) {
    r = QELIMG_DAMAGED;
  }
  if (r != QELIMG_OK && converting) qelimg::EmptyFile(destinationFile);
  return r;
}
