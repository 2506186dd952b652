// A POSIX file descriptor closed on every path, and the full-length read and write loops the
// input and output files share.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace hoecnv {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and tells whether the close reported an error (errno set).
  bool Close() {
    const int fd = release();
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_ = -1;
};

// Writes all `size` bytes, retrying short writes and interrupts; false with errno set.
bool WriteFully(int fd, const void* data, size_t size);
// Reads up to `size` bytes, retrying interrupts; the count read (0 at the end), -1 on error.
ptrdiff_t ReadSome(int fd, void* data, size_t size);

// An unlinked temporary file in $TMPDIR (or /tmp) for data that must be written seekably
// before it can go where it belongs. Throws ToolError when none can be made.
FileDescriptor AnonymousTemporaryFile(const std::string& purpose);

// Copies everything from `from` (from its current offset) to `to`. False with errno set.
bool CopyAll(int from, int to);

}  // namespace hoecnv
