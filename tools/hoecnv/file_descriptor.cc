// Descriptor helpers of hoecnv (see file_descriptor.h).
#include "file_descriptor.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "tool_error.h"

namespace hoecnv {

// Wraps POSIX read and write so that callers need not handle EINTR or short writes themselves;
// CopyAll joins the two loops, and their failures come back with errno set for the caller's
// message.
bool WriteFully(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so EIO gives callers a reason to report.
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

ptrdiff_t ReadSome(int fd, void* data, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

FileDescriptor AnonymousTemporaryFile(const std::string& purpose) {
  const char* dir = std::getenv("TMPDIR");
  std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/hoecnv-XXXXXX";
  FileDescriptor fd(::mkstemp(tmpl.data()));
  if (!fd) throw ToolError(kExitFile, WithReason("cannot make a temporary file for " + purpose, errno));
  ::unlink(tmpl.c_str());
  // The name is already gone from the directory; the data lasts until the returned descriptor is
  // closed.
  return fd;
}

bool CopyAll(int from, int to) {
  std::vector<uint8_t> chunk(1 << 16);
  for (;;) {
    const ptrdiff_t n = ReadSome(from, chunk.data(), chunk.size());
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteFully(to, chunk.data(), static_cast<size_t>(n))) return false;
  }
}

}  // namespace hoecnv
