// Entry point of the export filter module IXTIFF: checks the call, reads the composite-data
// file, and writes its picture as a TIFF file. The TIFF is written under a temporary name
// beside the output and renamed into place only when complete, so a failure never leaves a
// partial file under the output name.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "picture_reader.h"
#include "qelexport.h"
#include "tiff_writer.h"

static_assert(sizeof(QelExportBlock) == 1024, "export block is 1024 bytes");
static_assert(offsetof(QelExportBlock, sourceFile) == 0, "source name at offset 0");

namespace qelixtiff {
namespace {

// Largest composite-data file taken: well above what kMaxPixels of packed rows need.
constexpr std::streamoff kMaxSourceSize = 256ll * 1024 * 1024;

uint16_t CheckCall(const QelExportBlock* block, int32_t mode, const char* outputFile,
                   std::string* source) {
  if (block == nullptr || outputFile == nullptr || outputFile[0] == '\0' ||
      mode != QEL_EXPORT_MODE)
    return QEL_EXPORT_BAD_ARGUMENT;
  size_t n = 0;
  while (n < QEL_EXPORT_NAME_SIZE && block->sourceFile[n] != '\0') ++n;
  if (n == 0 || n == QEL_EXPORT_NAME_SIZE) return QEL_EXPORT_BAD_ARGUMENT;
  source->assign(block->sourceFile, n);
  if (*source == outputFile) return QEL_EXPORT_BAD_ARGUMENT;  // would overwrite its own input
  return QEL_EXPORT_OK;
}

uint16_t ReadSource(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return QEL_EXPORT_READ_ERROR;
  const std::streamoff size = in.tellg();
  if (size < 0) return QEL_EXPORT_READ_ERROR;
  if (size > kMaxSourceSize) return QEL_EXPORT_TOO_LARGE;
  out->resize(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(out->data()), size)) return QEL_EXPORT_READ_ERROR;
  return QEL_EXPORT_OK;
}

// A temporary file beside the output, removed at the end unless renamed into place.
class TempOutput {
 public:
  explicit TempOutput(const std::string& output) : output_(output), path_(output + ".XXXXXX") {
    const int fd = ::mkstemp(path_.data());
    if (fd < 0) {
      path_.clear();
      return;
    }
    ::close(fd);
  }
  ~TempOutput() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  TempOutput(const TempOutput&) = delete;
  TempOutput& operator=(const TempOutput&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  bool Commit() {
    if (std::rename(path_.c_str(), output_.c_str()) != 0) return false;
    path_.clear();
    return true;
  }

 private:
  std::string output_;
  std::string path_;
};

uint16_t Export(const QelExportBlock* block, int32_t mode, const char* outputFile) {
  std::string source;
  uint16_t status = CheckCall(block, mode, outputFile, &source);
  if (status != QEL_EXPORT_OK) return status;
  std::vector<uint8_t> file;
  if ((status = ReadSource(source, &file)) != QEL_EXPORT_OK) return status;
  Picture picture;
  if ((status = ReadPicture(file, &picture)) != QEL_EXPORT_OK) return status;
  file = {};
  TempOutput temp(outputFile);
  if (!temp.ok()) return QEL_EXPORT_WRITE_ERROR;
  if ((status = WriteTiff(picture, temp.path())) != QEL_EXPORT_OK) return status;
  return temp.Commit() ? QEL_EXPORT_OK : QEL_EXPORT_WRITE_ERROR;
}

}  // namespace
}  // namespace qelixtiff

extern "C" __attribute__((visibility("default"))) uint16_t ordinal_1(
    QelExportBlock* block, int32_t mode, int32_t /*reserved*/, int32_t /*option*/,
    const char* outputFile) {
  uint16_t status = QEL_EXPORT_NO_MEMORY;
  try {
    status = qelixtiff::Export(block, mode, outputFile);
  } catch (const std::bad_alloc&) {
    status = QEL_EXPORT_NO_MEMORY;
  } catch (...) {
    status = QEL_EXPORT_WRITE_ERROR;
  }
  // Whatever stood under the output name is gone after a failure: no stale or partial file.
  if (status != QEL_EXPORT_OK && status != QEL_EXPORT_BAD_ARGUMENT && outputFile != nullptr &&
      outputFile[0] != '\0')
    std::remove(outputFile);
  return status;
}
