// image_source.cc - picks the reader for the descriptor's format code.
#include "image_source.h"

#include <utility>
#include <vector>

#include "file_bytes.h"
#include "qeldf.h"
#include "readers.h"

namespace qelimg {

// Routes a data file to its reader by the format code in descriptor bytes 0..3. A TIFF stays open
// and yields pages on demand, while other formats are decoded into single_ during Open, so Read
// depends on an Open that succeeded.
int32_t ImageSource::Open(const char* path, const std::array<uint8_t, 32>& d) {
  const int32_t format = int32_t(Le32(d.data()));
  if (format == QELDF_FORMAT_TIF) {
    isTiff_ = true;
    if (int32_t r = tiff_.Open(path); r != 0) return r;
    return tiff_.PageCount() == 0 ? QELIMG_DAMAGED : QELIMG_OK;
  }
  const bool raw = format >= QELDF_FORMAT_IMG && format <= QELDF_FORMAT_BLP;
  if (!raw && format != QELDF_FORMAT_BMP && format != QELDF_FORMAT_PCX)
    return QELIMG_UNSUPPORTED;
  std::vector<uint8_t> bytes;
  if (int32_t r = ReadFileBytes(path, bytes); r != 0) return r;
  if (format == QELDF_FORMAT_BMP) return ReadBmp(bytes, single_);
  if (format == QELDF_FORMAT_PCX) return ReadPcx(bytes, single_);
  return ReadRaw(bytes, std::span<const uint8_t, 32>(d), single_);
}

uint32_t ImageSource::Count() { return isTiff_ ? tiff_.PageCount() : 1; }

int32_t ImageSource::Read(uint32_t index, Bitmap& out) {
  if (index >= Count()) return QELIMG_NO_SUCH_IMAGE;
  if (isTiff_) return tiff_.ReadPage(index, out);
  out = std::move(single_);
  // Moving the vector out leaves the old width and height behind, so the whole object is reset. A
  // second Read(0) then finds no bits and returns QELIMG_NO_SUCH_IMAGE.
  single_ = Bitmap{};
  return out.bits.empty() ? QELIMG_NO_SUCH_IMAGE : QELIMG_OK;
}

}  // namespace qelimg
