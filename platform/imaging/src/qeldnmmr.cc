// qeldnmmr.cc - qelDnMMR, the exported entry of libQELDNMMR.so: every image of the data file
// into a CCITT group 4 TIFF, page by page.
#include "qeldnmmr.h"

#include <array>
#include <cstring>
#include <exception>

#include "file_bytes.h"
#include "image_source.h"
#include "qeldf.h"

static_assert(sizeof(QelDfDdd) == 32, "the data descriptor is 32 bytes");

namespace {

int32_t Compress(const char* source, const char* destination, uint16_t* pageCount,
                 const QelDfDdd* ddd) {
  std::array<uint8_t, 32> d{};
  std::memcpy(d.data(), ddd, d.size());
  qelimg::ImageSource src;
  if (int32_t r = src.Open(source, d); r != 0) return r;
  const uint32_t pages = src.Count();
  // More pages than the page count can say: refuse rather than drop the rest.
  if (pages > qelimg::kMaxSide) return QELIMG_TOO_LARGE;
  qelimg::TiffG4Writer out;
  if (int32_t r = out.Open(destination); r != 0) return r;
  for (uint32_t i = 0; i < pages; ++i) {
    qelimg::Bitmap bm;
    if (int32_t r = src.Read(i, bm); r != 0) return r;
    if (int32_t r = out.AddPage(bm, i, pages); r != 0) return r;
  }
  if (int32_t r = out.Close(); r != 0) return r;
  if (pageCount != nullptr) *pageCount = uint16_t(pages);
  return QELIMG_OK;
}

}  // namespace

extern "C" QELIMG_API int32_t qelDnMMR(const char* sourceFile, const char* destinationFile,
                                       uint16_t* pageCount, const struct QelDfDdd* ddd) {
  if (pageCount != nullptr) *pageCount = 0;
  if (sourceFile == nullptr || destinationFile == nullptr || ddd == nullptr ||
      *sourceFile == '\0' || *destinationFile == '\0')
    return QELIMG_BAD_ARGUMENT;
  // Writing over the file being read would destroy the data it is meant to keep.
  if (qelimg::SameFile(sourceFile, destinationFile)) return QELIMG_BAD_ARGUMENT;
  int32_t r;
  try {
    r = Compress(sourceFile, destinationFile, pageCount, ddd);
  } catch (const std::bad_alloc&) {
    r = QELIMG_NO_MEMORY;
  } catch (const std::exception&) {
    r = QELIMG_DAMAGED;
  }
  if (r != QELIMG_OK) qelimg::EmptyFile(destinationFile);
  return r;
}
