// Decoding of picture blocks (see render.h). TIFF pages go through hoecnv's container code and
// the converter's calls, exactly as `hoecnv page.tif page.pbm` decodes them.
#include "render.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "picture.h"
#include "pipeline.h"
#include "qeldf.h"
#include "tiff_file.h"
#include "tool_error.h"

namespace qeldoc::serve {
namespace {

// The converter keeps one process-wide table of handles and takes no locks; libtiff's error
// handler, which hoecnv's reader sets, is process-wide too.
std::mutex& ConverterLock() {
  static std::mutex lock;
  return lock;
}

// The block's bytes in an anonymous memory file: hoecnv's TIFF reader reads through a
// descriptor, and no file of the machine is made for it.
class MemoryFile {
 public:
  explicit MemoryFile(std::span<const uint8_t> bytes) : fd_(memfd_create("qeldoc-block", MFD_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error(std::string("cannot make a memory file: ") + std::strerror(errno));
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t n = write(fd_, bytes.data() + at, bytes.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error(std::string("cannot fill a memory file: ") + std::strerror(errno));
      at += static_cast<size_t>(n);
    }
    lseek(fd_, 0, SEEK_SET);
  }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

uint32_t TiffPageCount(std::span<const uint8_t> bytes) {
  MemoryFile file(bytes);
  try {
    hoecnv::TiffReader reader(file.fd(), "the block");
    return static_cast<uint32_t>(reader.PageCount());
  } catch (const hoecnv::ToolError& e) {
    throw NotAPicture(std::string("the TIFF block cannot be shown: ") + e.what());
  }
}

Raster DecodeTiffPage(std::span<const uint8_t> bytes, uint32_t page) {
  std::lock_guard<std::mutex> hold(ConverterLock());
  MemoryFile file(bytes);
  const hoecnv::Options options;  // decode as it stands: no placement, scaling or inversion
  hoecnv::PageStats stats;
  hoecnv::Bitmap bitmap;
  try {
    hoecnv::TiffReader reader(file.fd(), "the block");
    if (page < 1 || page > reader.PageCount())
      throw NotAPicture("the block has " + std::to_string(reader.PageCount()) + " page(s), not a page " +
                        std::to_string(page));
    hoecnv::SourceImage source = hoecnv::SourceFromTiff(reader.ReadPage(page - 1), options, stats);
    bitmap = hoecnv::ConvertToBitmap(source, options, stats);
  } catch (const hoecnv::ToolError& e) {
    throw NotAPicture(std::string("the page cannot be shown: ") + e.what());
  }
  Raster r;
  r.kind = Raster::Kind::kBilevel;
  r.width = bitmap.width;
  r.height = bitmap.height;
  r.stride = bitmap.stride();
  r.rows = std::move(bitmap.rows);
  return r;
}

}  // namespace

bool IsPictureFormat(int32_t format) {
  return format == QELDF_FORMAT_TIF || format == QELDF_FORMAT_BMP || format == QELDF_FORMAT_PCX;
}

uint32_t PageCount(int32_t format, std::span<const uint8_t> bytes) {
  if (!IsPictureFormat(format)) throw NotAPicture("the block is not a picture");
  if (format != QELDF_FORMAT_TIF) return 1;
  std::lock_guard<std::mutex> hold(ConverterLock());
  return TiffPageCount(bytes);
}

Raster DecodePage(int32_t format, std::span<const uint8_t> bytes, uint32_t page) {
  if (format == QELDF_FORMAT_TIF) return DecodeTiffPage(bytes, page);
  if (!IsPictureFormat(format)) throw NotAPicture("the block is not a picture");
  if (page != 1) throw NotAPicture("the picture has 1 page, not a page " + std::to_string(page));
  Raster r;
  std::string error;
  const bool ok = format == QELDF_FORMAT_BMP ? DecodeBmp(bytes, r, error) : DecodePcx(bytes, r, error);
  if (!ok) throw NotAPicture("the picture cannot be shown: " + error);
  return r;
}

}  // namespace qeldoc::serve
