// prf_store.cc - profile files on disk: lock-free reads, locked read-modify-write with an
// atomic replace.
//
// Why a side lock file: the profile itself is replaced by rename on every write, so a lock on
// the profile's own inode would guard a file that is no longer the profile. "<path>.lock"
// stays in place and is left behind on purpose (removing it would race with other writers).
#include "prf_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "status.h"

namespace qelhost {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// The file the profile really is: a symbolic link is followed, so that a linked profile is
// updated where it lies instead of the link being replaced by a file.
std::string RealTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

QelHostStatus ReadAll(int fd, std::string* out) {
  out->clear();
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return QEL_HOST_ERROR_READ_FAULT;
    }
    if (n == 0) return QEL_HOST_OK;
    out->append(chunk, static_cast<size_t>(n));
  }
}

QelHostStatus LoadFrom(const std::string& path, Profile* out, mode_t* mode, bool* exists) {
  *exists = false;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) {
      out->apps.clear();
      return QEL_HOST_OK;
    }
    return StatusFromErrno(errno, QEL_HOST_ERROR_IO);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return QEL_HOST_ERROR_IO;
  if (!S_ISREG(st.st_mode)) return QEL_HOST_ERROR_ACCESS_DENIED;
  *exists = true;
  if (mode != nullptr) *mode = st.st_mode & 07777;
  std::string text;
  if (QelHostStatus s = ReadAll(fd.get(), &text)) return s;
  return ParseProfile(text, out) ? QEL_HOST_OK : QEL_HOST_ERROR_PROFILE_DAMAGED;
}

QelHostStatus WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return StatusFromErrno(errno, QEL_HOST_ERROR_WRITE_FAULT);
    }
    done += static_cast<size_t>(n);
  }
  return QEL_HOST_OK;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Writes the new content next to the profile and renames it into place.
QelHostStatus Replace(const std::string& path, const std::string& text, mode_t mode) {
  const std::string temp = path + ".new";
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) return StatusFromErrno(errno, QEL_HOST_ERROR_IO);
  QelHostStatus s = WriteAll(fd.get(), text);
  if (s == QEL_HOST_OK && ::fchmod(fd.get(), mode) != 0) s = QEL_HOST_ERROR_IO;
  if (s == QEL_HOST_OK && ::fsync(fd.get()) != 0) s = StatusFromErrno(errno, QEL_HOST_ERROR_IO);
  int raw = fd.release();
  if (::close(raw) != 0 && s == QEL_HOST_OK) s = QEL_HOST_ERROR_IO;
  if (s == QEL_HOST_OK && ::rename(temp.c_str(), path.c_str()) != 0)
    s = StatusFromErrno(errno, QEL_HOST_ERROR_IO);
  if (s != QEL_HOST_OK) {
    ::unlink(temp.c_str());
    return s;
  }
  // The rename is durable only once the directory entry is on disk.
  Fd dir(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return QEL_HOST_OK;
}

}  // namespace

QelHostStatus LoadProfile(const std::string& path, Profile* out) {
  bool exists = false;
  return LoadFrom(RealTarget(path), out, nullptr, &exists);
}

QelHostStatus UpdateProfile(const std::string& path, mode_t newFileMode,
                            const std::function<bool(Profile&)>& change) {
  const std::string target = RealTarget(path);
  const std::string lockPath = target + ".lock";
  Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, newFileMode | 0600));
  if (lock.get() < 0) return StatusFromErrno(errno, QEL_HOST_ERROR_PROFILE_LOCK);
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return QEL_HOST_ERROR_PROFILE_LOCK;
  }
  // Everything below runs under the lock; closing the descriptor releases it.
  Profile profile;
  mode_t mode = newFileMode;
  bool exists = false;
  if (QelHostStatus s = LoadFrom(target, &profile, &mode, &exists)) return s;
  if (!change(profile)) return QEL_HOST_OK;
  return Replace(target, SerializeProfile(profile), mode);
}

}  // namespace qelhost

