// The picture import filter: a PCX, BMP or TIFF picture becomes the picture records of one
// picture. The kind is taken from the file's first bytes, not from its name, since the
// pictures come in under temporary names.
#include <new>
#include <string>
#include <vector>

#include "cd_writer.h"
#include "filter_call.h"
#include "picture.h"
#include "picture_records.h"

namespace qelfilter {
namespace {

// BMP and PCX files are read whole; none of a size the limits allow comes near this.
constexpr uint64_t kMaxFileSize = 512ull * 1024 * 1024;

uint16_t Decode(const std::string& path, Picture* picture) {
  std::vector<uint8_t> file;
  if (const uint16_t rc = ReadWholeFile(path, kMaxFileSize, &file); rc != QEL_IMPORT_OK) {
    // A TIFF larger than the limit can still be read a strip at a time.
    if (rc != QEL_IMPORT_TOO_LARGE) return rc;
    return DecodeTiff(path, picture);
  }
  if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') return DecodeBmp(file, picture);
  if (file.size() >= 4 && ((file[0] == 'I' && file[1] == 'I' && file[2] == 42 && file[3] == 0) ||
                           (file[0] == 'M' && file[1] == 'M' && file[2] == 0 && file[3] == 42)))
    return DecodeTiff(path, picture);
  if (!file.empty() && file[0] == 0x0A) return DecodePcx(file, picture);
  return QEL_IMPORT_BAD_INPUT;
}

uint16_t ImportPicture(const QelImportBlock* block, const char* inputFile) {
  std::string outName;
  if (const uint16_t rc = CheckCall(block, inputFile, &outName); rc != QEL_IMPORT_OK) return rc;
  CdFile out(outName);
  Picture picture;
  if (const uint16_t rc = Decode(inputFile, &picture); rc != QEL_IMPORT_OK) return rc;
  if (!out.Open()) return QEL_IMPORT_WRITE_ERROR;
  if (const uint16_t rc = WritePicture(picture, &out); rc != QEL_IMPORT_OK) return rc;
  return out.Commit() ? QEL_IMPORT_OK : QEL_IMPORT_WRITE_ERROR;
}

}  // namespace
}  // namespace qelfilter

extern "C" __attribute__((visibility("default"))) uint16_t ordinal_1(
    QelImportBlock* block, int32_t /*mode*/, int32_t /*reserved*/, int32_t /*option*/,
    const char* inputFile) {
  try {
    return qelfilter::ImportPicture(block, inputFile);
  } catch (const std::bad_alloc&) {
    return QEL_IMPORT_NO_MEMORY;
  } catch (...) {
    return QEL_IMPORT_BAD_INPUT;
  }
}
