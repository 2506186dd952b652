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

uint16_t ImportPicture(const QelImportBlock* block, const char* inputFile) {
  std::string outName;
  if (const uint16_t rc = CheckCall(block, inputFile, &outName); rc != QEL_IMPORT_OK) return rc;
  CdFile out(outName);
  Picture picture;
  if (const uint16_t rc = DecodePictureFile(inputFile, &picture); rc != QEL_IMPORT_OK) return rc;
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
