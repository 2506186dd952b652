// prf_store.cc - profile files on disk: lock-free reads (the parsed form kept while the file
// stays the same), locked read-modify-write with an atomic replace that never follows a link.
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
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "qel_file_times.h"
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

// A profile already read, with what identifies the file it was read from. Every profile
// write replaces the file by rename (a new inode), and an edit in place changes its size or
// its modification and change times, so a file whose identity is unchanged holds the same
// text, once its times are old enough to tell (qel_file_times.h). Keeping the parsed form spares a caller that walks all keys of a profile (one query
// each) from reading and parsing the whole file at every query.
struct CachedProfile {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime = {}, ctime = {};
  std::shared_ptr<const Profile> profile;
};

bool SameFile(const CachedProfile& c, const struct stat& st) {
  return c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size &&
         c.mtime.tv_sec == st.st_mtim.tv_sec && c.mtime.tv_nsec == st.st_mtim.tv_nsec &&
         c.ctime.tv_sec == st.st_ctim.tv_sec && c.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

class ProfileCache {
 public:
  std::shared_ptr<const Profile> Get(const std::string& path, const struct stat& st) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = entries_.find(path);
    if (it == entries_.end() || !SameFile(it->second, st)) return nullptr;
    return it->second.profile;
  }
  void Put(const std::string& path, const struct stat& st,
           std::shared_ptr<const Profile> profile) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (entries_.size() >= kMaxProfiles && entries_.find(path) == entries_.end())
      entries_.clear();  // a process uses a handful of profiles; this only bounds the memory
    entries_[path] = CachedProfile{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim,
                                   std::move(profile)};
  }

 private:
  static constexpr size_t kMaxProfiles = 32;
  std::mutex mutex_;
  std::unordered_map<std::string, CachedProfile> entries_;
};

ProfileCache& Cache() {
  static ProfileCache* cache = new ProfileCache;
  return *cache;
}

// How LoadFrom opens the file: a read follows a symbolic link to the profile; a write does
// not (the link would make the write change another file).
enum class Links { kFollow, kRefuse };

// Reads the profile at path. The open never blocks (a FIFO or device named as a profile is
// refused at once, not waited on), and anything but a regular file is refused.
QelHostStatus LoadFrom(const std::string& path, Links links,
                       std::shared_ptr<const Profile>* out, mode_t* mode, std::string* problem = nullptr) {
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (links == Links::kRefuse) flags |= O_NOFOLLOW;
  Fd fd(::open(path.c_str(), flags));
  if (fd.get() < 0) {
    if (errno == ENOENT) {
      *out = std::make_shared<const Profile>();
      return QEL_HOST_OK;
    }
    if (errno == ELOOP) return QEL_HOST_ERROR_ACCESS_DENIED;
    return StatusFromErrno(errno, QEL_HOST_ERROR_IO);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return QEL_HOST_ERROR_IO;
  if (!S_ISREG(st.st_mode)) return QEL_HOST_ERROR_ACCESS_DENIED;
  if (mode != nullptr) *mode = st.st_mode & 07777;
  if ((*out = Cache().Get(path, st))) return QEL_HOST_OK;
  std::string text;
  if (QelHostStatus s = ReadAll(fd.get(), &text)) return s;
  auto parsed = std::make_shared<Profile>();
  if (!ParseProfile(text, parsed.get(), problem)) return QEL_HOST_ERROR_PROFILE_DAMAGED;
  // A file changed within a clock tick may change again without its times moving, so only a
  // file whose times can vouch for it is kept.
  if (!qelfile::ChangedTooRecentlyToTell(qelfile::Nanos(st.st_mtim), qelfile::Nanos(st.st_ctim)))
    Cache().Put(path, st, parsed);
  *out = std::move(parsed);
  return QEL_HOST_OK;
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

// Writes the new content next to the profile and renames it into place. The new file is
// made afresh: a name left by a writer that died (or planted there) is removed, never opened.
QelHostStatus Replace(const std::string& path, const std::string& text, mode_t mode) {
  const std::string temp = path + ".new";
  ::unlink(temp.c_str());
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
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

QelHostStatus LoadProfile(const std::string& path, std::shared_ptr<const Profile>* out,
                          std::string* problem) {
  return LoadFrom(path, Links::kFollow, out, nullptr, problem);
}

QelHostStatus UpdateProfile(const std::string& path, mode_t newFileMode,
                            const std::function<bool(Profile&)>& change) {
  // The profile itself, the lock and the new file are never reached through a link.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return QEL_HOST_ERROR_ACCESS_DENIED;
  const std::string lockPath = path + ".lock";
  Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                 newFileMode | 0600));
  if (lock.get() < 0) {
    if (errno == ELOOP) return QEL_HOST_ERROR_ACCESS_DENIED;
    return StatusFromErrno(errno, QEL_HOST_ERROR_PROFILE_LOCK);
  }
  if (::fstat(lock.get(), &st) != 0 || !S_ISREG(st.st_mode)) return QEL_HOST_ERROR_PROFILE_LOCK;
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return QEL_HOST_ERROR_PROFILE_LOCK;
  }
  // Everything below runs under the lock; closing the descriptor releases it.
  std::shared_ptr<const Profile> current;
  mode_t mode = newFileMode;
  if (QelHostStatus s = LoadFrom(path, Links::kRefuse, &current, &mode)) return s;
  Profile profile = *current;
  if (!change(profile)) return QEL_HOST_OK;
  return Replace(path, SerializeProfile(profile), mode);
}

}  // namespace qelhost

