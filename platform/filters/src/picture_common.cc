// Helpers shared by the picture decoders: telling the kind of a file, whole-file reading,
// size limits, grey ramps.
#include <cstdio>

#include "picture.h"
#include "qelfilter.h"

namespace qelfilter {

uint16_t ReadWholeFile(const std::string& path, uint64_t maxSize, std::vector<uint8_t>* out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return QEL_IMPORT_READ_ERROR;
  out->clear();
  uint8_t buf[65536];
  uint16_t rc = QEL_IMPORT_OK;
  for (;;) {
    const size_t got = std::fread(buf, 1, sizeof buf, f);
    if (out->size() + got > maxSize) {
      rc = QEL_IMPORT_TOO_LARGE;
      break;
    }
    out->insert(out->end(), buf, buf + got);
    if (got < sizeof buf) {
      if (std::ferror(f)) rc = QEL_IMPORT_READ_ERROR;
      break;
    }
  }
  std::fclose(f);
  return rc;
}

// BMP and PCX files are read whole; none of a size the limits allow comes near this.
constexpr uint64_t kMaxFileSize = 512ull * 1024 * 1024;

uint16_t DecodePictureFile(const std::string& path, Picture* picture) {
  std::vector<uint8_t> file;
  if (const uint16_t rc = ReadWholeFile(path, kMaxFileSize, &file); rc != QEL_IMPORT_OK) {
    // A TIFF larger than that can still be read a strip at a time.
    if (rc != QEL_IMPORT_TOO_LARGE) return rc;
    return DecodeTiff(path, picture);
  }
  if (file.size() >= 2 && file[0] == 'B' && (file[1] == 'M' || file[1] == 'A'))
    return DecodeBmp(file, picture);
  if (file.size() >= 4 && ((file[0] == 'I' && file[1] == 'I' && file[2] == 42 && file[3] == 0) ||
                           (file[0] == 'M' && file[1] == 'M' && file[2] == 0 && file[3] == 42)))
    return DecodeTiff(path, picture);
  if (!file.empty() && file[0] == 0x0A) return DecodePcx(file, picture);
  return QEL_IMPORT_BAD_INPUT;
}

uint16_t CheckSize(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) return QEL_IMPORT_BAD_INPUT;
  if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
    return QEL_IMPORT_TOO_LARGE;
  return QEL_IMPORT_OK;
}

std::vector<Rgb> GreyPalette(unsigned bits, bool whiteFirst) {
  const unsigned n = 1u << bits;
  std::vector<Rgb> p(n);
  for (unsigned i = 0; i < n; ++i) {
    const unsigned level = whiteFirst ? n - 1 - i : i;
    const auto v = static_cast<uint8_t>(level * 255 / (n - 1));
    p[i] = {v, v, v};
  }
  return p;
}

}  // namespace qelfilter
