// file_bytes.cc - whole-file read and write over POSIX descriptors, with RAII closing.
#include "file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "bitmap.h"

namespace qelimg {
namespace {

// Moves whole files between disk and memory through POSIX calls, with each descriptor owned by an
// Fd that closes it on every return path. Reading and writing loop because one call may transfer
// fewer bytes than asked. SameFile and EmptyFile let callers refuse to overwrite their input and
// discard partial output.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

}  // namespace

int32_t ReadFileBytes(const char* path, std::vector<uint8_t>& out) {
  Fd f(::open(path, O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return QELIMG_READ_ERROR;
  struct stat st {};
  // The buffer is sized from st_size, which is a dependable content length only for regular files.
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return QELIMG_READ_ERROR;
  if (uint64_t(st.st_size) > kMaxFileBytes) return QELIMG_TOO_LARGE;
  try {
    out.resize(size_t(st.st_size));
  } catch (const std::bad_alloc&) {
    return QELIMG_NO_MEMORY;
  }
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(f.fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return QELIMG_READ_ERROR;
    if (n == 0) break;  // the file shrank under us: keep what is there
    done += size_t(n);
  }
  out.resize(done);
  return QELIMG_OK;
}

int32_t WriteFileBytes(const char* path, std::span<const uint8_t> bytes) {
  Fd f(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (f.fd < 0) return QELIMG_WRITE_ERROR;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, as retrying without progress could loop forever.
    if (n <= 0) {
      (void)::ftruncate(f.fd, 0);
      return QELIMG_WRITE_ERROR;
    }
    done += size_t(n);
  }
  return QELIMG_OK;
}

bool SameFile(const char* a, const char* b) {
  // Device and inode identify the file itself, so links and different spellings of a path match. A
  // destination that does not exist yet gives false.
  struct stat sa {}, sb {};
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

void EmptyFile(const char* path) {
  // Opening does the truncation; without O_CREAT a missing file is not created.
  Fd f(::open(path, O_WRONLY | O_TRUNC | O_CLOEXEC));
}

}  // namespace qelimg
