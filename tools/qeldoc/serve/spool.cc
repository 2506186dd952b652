// Upload files in unnamed temporary files (see spool.h).
#include "spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace qeldoc::serve {
namespace {

// Reads errno, so it must run before another library call can change it.
std::runtime_error Failure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

SpoolFile::SpoolFile() {
  const char* dir = std::getenv("TMPDIR");
  const std::string where = dir && *dir ? dir : "/tmp";
  fd_ = open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // A kernel that doesn't know O_TMPFILE sees a directory opened for writing and answers EISDIR.
  // Other errors, such as a missing folder, go straight to the throw below.
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = where + "/qeldoc-upload-XXXXXX";
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) unlink(name.c_str());
  }
  if (fd_ < 0) throw Failure("cannot make a temporary file for the upload in " + where);
}

SpoolFile::~SpoolFile() { close(fd_); }

void SpoolFile::Append(const char* data, size_t length) {
  // The header may arrive in pieces: after a first one of 10 bytes, the next adds at most 6.
  if (head_.size() < 16) head_.append(data, std::min(length, 16 - head_.size()));
  for (size_t done = 0; done < length;) {
    // size_ grows only once the whole piece is written, so a piece that fails halfway isn't
    // counted.
    const ssize_t n = pwrite(fd_, data + done, length - done, static_cast<off_t>(size_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Failure("cannot keep the upload in a temporary file");
    done += static_cast<size_t>(n);
  }
  size_ += length;
}

// Gives fewer bytes than asked only at the end of the file, and 0 from there on.
size_t SpoolFile::Read(uint64_t at, char* into, size_t length) const {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = pread(fd_, into + done, length - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Failure("cannot read the upload back from its temporary file");
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace qeldoc::serve
