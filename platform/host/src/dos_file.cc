// dos_file.cc - files: open/create, read, write, seek, close, delete, absolute paths.
//
// A file handle stands for a POSIX file descriptor opened close-on-exec. Handles are numbers
// of our own (not the descriptors), so that a stale or made-up handle is refused instead of
// reaching a descriptor some other part of the process owns.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "fault.h"
#include "handle_table.h"
#include "paths.h"
#include "qelhost_dos.h"
#include "status.h"

namespace qelhost {
namespace {

// Serves file handles on top of POSIX descriptors, and turns names into absolute paths. An open
// call checks its flags, obtains a descriptor, wraps it at once in an OpenFile that closes it on
// destruction, makes sure it is a regular file, and only then puts it into the shared table that
// gives out the handle. Reads, writes and seeks look the handle up there and work on the
// descriptor, whose kernel offset is the file position. Closing a handle takes its entry out of
// the table. Path clean-up works on text alone, apart from asking for the current directory.
struct OpenFile {
  int fd = -1;
  uint32_t access = 0;  // QEL_OPEN_ACCESS_*
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// The table is created on first use and never deleted, so file calls made late in process exit
// still find it. Initialization of a local static is thread-safe in C++.
HandleTable<OpenFile>& Files() {
  static HandleTable<OpenFile>* table = new HandleTable<OpenFile>;
  return *table;
}

// An open descriptor owned from now on (closed with the object, also on every failure path).
std::unique_ptr<OpenFile> AdoptDescriptor(int fd, uint32_t access) {
  auto open = std::make_unique<OpenFile>();
  open->fd = fd;
  open->access = access;
  return open;
}

// Only regular files are files to this service: directories open read-only on POSIX and are
// refused as such; devices and pipes are not what its callers expect either.
QelHostStatus RegularFileStatus(int fd) {
  // Asks about the open descriptor, not the name, so the file tested is the file opened even if
  // the name is given to another file meanwhile.
  struct stat info;
  if (::fstat(fd, &info) != 0) return QEL_HOST_ERROR_OPEN_FAILED;
  if (S_ISDIR(info.st_mode)) return QEL_HOST_ERROR_ACCESS_DENIED;
  if (!S_ISREG(info.st_mode)) return QEL_HOST_ERROR_OPEN_FAILED;
  return QEL_HOST_OK;
}

// Puts an adopted file into the table and hands out its handle.
QelHostStatus AddFile(std::unique_ptr<OpenFile> open, QelHFile* file) {
  uint32_t h = Files().Add(std::move(open));
  if (h == 0) return QEL_HOST_ERROR_TOO_MANY_OPEN;
  *file = h;
  return QEL_HOST_OK;
}

// ENOENT does not say whether the file or a folder on its way is missing; callers are told
// which, as a missing folder usually means a wrong setting rather than a missing file.
uint32_t MissingStatus(const char* name) {
  // For "/a/b/c.txt" this tests "/a/b". A name without a slash lies in the current directory and
  // one like "/c.txt" in the root, so neither has a folder to test. The stat call may change
  // errno, so callers must take what they need from errno first.
  std::string path(name);
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return QEL_HOST_ERROR_FILE_NOT_FOUND;
  struct stat st;
  if (::stat(path.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return QEL_HOST_ERROR_PATH_NOT_FOUND;
  return QEL_HOST_ERROR_FILE_NOT_FOUND;
}

// The sum of the defined QEL_OPEN_ACTION_* bits: 0x01, 0x02 and 0x10. A new action bit must be
// added here or DosOpen refuses it.
constexpr uint32_t kKnownActionBits = 0x0013u;
// Made up of 0x0003 for access, 0x0070 for the sharing hints, and the flags 0x0080, 0x0100 and
// 0x2000.
constexpr uint32_t kKnownModeBits = 0x21F3u;

}  // namespace
}  // namespace qelhost

using qelhost::AddFile;
using qelhost::AdoptDescriptor;
using qelhost::FaultCheck;
using qelhost::Files;
using qelhost::OpenFile;
using qelhost::RegularFileStatus;
using qelhost::StatusFromErrno;

static QelHostStatus DosOpenBody(const char* name, QelHFile* file, uint32_t* action,
                                 uint32_t attributes, uint32_t openFlags, uint32_t openMode) {
  if (uint32_t st = FaultCheck("DosOpen")) return st;
  if (name == nullptr || file == nullptr) return QEL_HOST_ERROR_INVALID_PARAMETER;
  if (name[0] == '\0') return QEL_HOST_ERROR_INVALID_NAME;
  if ((openFlags & ~qelhost::kKnownActionBits) != 0 || (openMode & ~qelhost::kKnownModeBits) != 0)
    return QEL_HOST_ERROR_INVALID_PARAMETER;
  const uint32_t ifExists = openFlags & 0x0Fu;
  const bool createIfNew = (openFlags & QEL_OPEN_ACTION_CREATE_IF_NEW) != 0;
  const uint32_t access = openMode & 0x03u;
  // The masks above let the value 3 through, because its bits 1 and 2 are each valid alone; this
  // refuses it for both fields.
  if (ifExists > QEL_OPEN_ACTION_REPLACE_IF_EXISTS || access > QEL_OPEN_ACCESS_READWRITE)
    return QEL_HOST_ERROR_INVALID_PARAMETER;
  if (ifExists == QEL_OPEN_ACTION_FAIL_IF_EXISTS && !createIfNew)
    return QEL_HOST_ERROR_INVALID_PARAMETER;

  // O_NONBLOCK keeps a FIFO from blocking the open; it is cleared again below.
  int flags = O_CLOEXEC | O_NONBLOCK;
  flags |= access == QEL_OPEN_ACCESS_READONLY    ? O_RDONLY
           : access == QEL_OPEN_ACCESS_WRITEONLY ? O_WRONLY
                                                 : O_RDWR;
  // The mode governs later opens, not the one that creates the file, so a file made with 0444 can
  // still be written through this handle. The process umask may remove further bits.
  const mode_t createMode = (attributes & QEL_FILE_READONLY) ? 0444 : 0666;

  int fd = -1;
  uint32_t done = 0;
  if (ifExists == QEL_OPEN_ACTION_FAIL_IF_EXISTS) {
    // Create-only: O_EXCL makes "does it exist" and "create it" one step, so two processes
    // racing for the same temporary name cannot both win.
    fd = ::open(name, flags | O_CREAT | O_EXCL, createMode);
    done = QEL_FILE_CREATED;
  } else {
    // O_CREAT is left out on purpose: a missing file then fails with ENOENT, which is how the code
    // tells an existing file from one it must create.
    int existing = flags | (ifExists == QEL_OPEN_ACTION_REPLACE_IF_EXISTS ? O_TRUNC : 0);
    fd = ::open(name, existing);
    done = ifExists == QEL_OPEN_ACTION_REPLACE_IF_EXISTS ? QEL_FILE_TRUNCATED : QEL_FILE_EXISTED;
    if (fd < 0 && errno == ENOENT && createIfNew) {
      fd = ::open(name, flags | O_CREAT | O_EXCL, createMode);
      done = QEL_FILE_CREATED;
      if (fd < 0 && errno == EEXIST) {  // created by someone else in between: open theirs
        // Tried once only. If that file is gone again by now, ENOENT falls through and is reported
        // as a missing file.
        fd = ::open(name, existing);
        done = ifExists == QEL_OPEN_ACTION_REPLACE_IF_EXISTS ? QEL_FILE_TRUNCATED
                                                             : QEL_FILE_EXISTED;
      }
    }
  }
  if (fd < 0) {
    // Copied at once, before the calls below can overwrite errno.
    int err = errno;
    if (err == ENOENT) return qelhost::MissingStatus(name);
    return StatusFromErrno(err, QEL_HOST_ERROR_OPEN_FAILED);
  }
  auto open = AdoptDescriptor(fd, access);
  if (QelHostStatus st = RegularFileStatus(fd)) return st;
  int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) return QEL_HOST_ERROR_OPEN_FAILED;
  if (QelHostStatus st = AddFile(std::move(open), file)) return st;
  // Written last, so a failed open leaves the caller's action untouched.
  if (action != nullptr) *action = done;
  return QEL_HOST_OK;
}

static QelHostStatus DosOpenDescriptorBody(int fd, uint32_t openMode, QelHFile* file) {
  if (uint32_t st = FaultCheck("DosOpen")) return st;
  if (file == nullptr || (openMode & ~qelhost::kKnownModeBits) != 0)
    return QEL_HOST_ERROR_INVALID_PARAMETER;
  const uint32_t access = openMode & 0x03u;
  if (access > QEL_OPEN_ACCESS_READWRITE) return QEL_HOST_ERROR_INVALID_PARAMETER;
  if (fd < 0) return QEL_HOST_ERROR_INVALID_HANDLE;
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    if (errno == EBADF) return QEL_HOST_ERROR_INVALID_HANDLE;
    return StatusFromErrno(errno, QEL_HOST_ERROR_OPEN_FAILED);
  }
  auto open = AdoptDescriptor(copy, access);
  if (QelHostStatus st = RegularFileStatus(copy)) return st;
  // The duplicate shares its offset with the caller's descriptor, so this moves the caller's
  // position as well. It comes after the file type check so that a refused descriptor is not
  // moved.
  if (::lseek(copy, 0, SEEK_SET) != 0) return QEL_HOST_ERROR_OPEN_FAILED;
  return AddFile(std::move(open), file);
}

extern "C" QelHostStatus DosRead(QelHFile file, void* buffer, uint32_t length,
                                 uint32_t* actual) {
  if (uint32_t st = FaultCheck("DosRead")) return st;
  if (actual == nullptr || (buffer == nullptr && length != 0))
    return QEL_HOST_ERROR_INVALID_PARAMETER;
  // The shared_ptr keeps the descriptor open until this call returns, even if another thread
  // closes the handle meanwhile. Without it the descriptor number could be reused under the
  // running read.
  std::shared_ptr<OpenFile> f = Files().Get(file);
  if (!f) return QEL_HOST_ERROR_INVALID_HANDLE;
  if (f->access == QEL_OPEN_ACCESS_WRITEONLY) return QEL_HOST_ERROR_ACCESS_DENIED;
  uint32_t total = 0;
  auto* out = static_cast<char*>(buffer);
  // A single read may return less than asked, so only a result of 0 counts as the end. With 100
  // bytes asked and 60 left, the first read gives 60, the next 0, and the call returns OK with 60.
  while (total < length) {
    ssize_t n = ::read(f->fd, out + total, length - total);
    if (n < 0) {
      // A signal came before any byte was moved, so the same request is repeated.
      if (errno == EINTR) continue;
      *actual = total;
      return QEL_HOST_ERROR_READ_FAULT;
    }
    if (n == 0) break;
    total += static_cast<uint32_t>(n);
  }
  *actual = total;
  return QEL_HOST_OK;
}

extern "C" QelHostStatus DosWrite(QelHFile file, const void* buffer, uint32_t length,
                                  uint32_t* written) {
  if (uint32_t st = FaultCheck("DosWrite")) return st;
  if (written == nullptr || (buffer == nullptr && length != 0))
    return QEL_HOST_ERROR_INVALID_PARAMETER;
  std::shared_ptr<OpenFile> f = Files().Get(file);
  if (!f) return QEL_HOST_ERROR_INVALID_HANDLE;
  if (f->access == QEL_OPEN_ACCESS_READONLY) return QEL_HOST_ERROR_ACCESS_DENIED;
  uint32_t total = 0;
  const auto* in = static_cast<const char*>(buffer);
  // With 10 bytes to write and room for 4, the first write returns 4 and the next fails with
  // ENOSPC; the caller gets OK and a count of 4.
  while (total < length) {
    ssize_t n = ::write(f->fd, in + total, length - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      *written = total;
      // A full device is reported through the short count, as callers expect.
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return QEL_HOST_OK;
      return QEL_HOST_ERROR_WRITE_FAULT;
    }
    // Stops a write that makes no progress from looping forever; the short count tells the caller.
    if (n == 0) break;
    total += static_cast<uint32_t>(n);
  }
  *written = total;
  return QEL_HOST_OK;
}

extern "C" QelHostStatus DosSetFilePtr(QelHFile file, int64_t distance, uint32_t origin,
                                       uint64_t* newPosition) {
  if (uint32_t st = FaultCheck("DosSetFilePtr")) return st;
  if (origin > QEL_FILE_END) return QEL_HOST_ERROR_INVALID_PARAMETER;
  std::shared_ptr<OpenFile> f = Files().Get(file);
  if (!f) return QEL_HOST_ERROR_INVALID_HANDLE;
  int whence = origin == QEL_FILE_BEGIN ? SEEK_SET : origin == QEL_FILE_CURRENT ? SEEK_CUR
                                                                                : SEEK_END;
  // In a 20-byte file, -5 from the end gives position 15, while -25 makes lseek fail with EINVAL,
  // reported as NEGATIVE_SEEK.
  off_t pos = ::lseek(f->fd, static_cast<off_t>(distance), whence);
  if (pos < 0) {
    return errno == EINVAL ? QEL_HOST_ERROR_NEGATIVE_SEEK
                           : StatusFromErrno(errno, QEL_HOST_ERROR_IO);
  }
  if (newPosition != nullptr) *newPosition = static_cast<uint64_t>(pos);
  return QEL_HOST_OK;
}

extern "C" QelHostStatus DosClose(QelHFile file) {
  if (uint32_t st = FaultCheck("DosClose")) return st;
  // The descriptor is closed by the OpenFile destructor once the last reference goes, so a read or
  // write still running on another thread ends first.
  return Files().Remove(file) ? QEL_HOST_OK : QEL_HOST_ERROR_INVALID_HANDLE;
}

extern "C" QelHostStatus DosDelete(const char* name) {
  if (uint32_t st = FaultCheck("DosDelete")) return st;
  if (name == nullptr) return QEL_HOST_ERROR_INVALID_PARAMETER;
  if (name[0] == '\0') return QEL_HOST_ERROR_INVALID_NAME;
  // Removes the name only: handles already open on the file keep working, and its space is freed
  // when the last one closes.
  if (::unlink(name) == 0) return QEL_HOST_OK;
  if (errno == ENOENT) return qelhost::MissingStatus(name);
  return StatusFromErrno(errno, QEL_HOST_ERROR_IO);
}

namespace qelhost {

// The name must not be null. In directory "/srv", "a/../b/./c/" becomes "/srv/a/../b/./c/", the
// parts srv, b and c remain, and the result is "/srv/b/c/". On failure *out is left as it was.
QelHostStatus AbsolutePath(const char* name, std::string* out) {
  if (name[0] == '\0') return QEL_HOST_ERROR_INVALID_NAME;
  std::string input(name);
  if (input[0] != '/') {
    std::vector<char> cwd(PATH_MAX + 1);
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return QEL_HOST_ERROR_IO;
    input = std::string(cwd.data()) + "/" + input;
  }
  const bool trailingSlash = input.back() == '/';
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos < input.size()) {
    size_t next = input.find('/', pos);
    if (next == std::string::npos) next = input.size();
    std::string part = input.substr(pos, next - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();  // ".." of the root is the root
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = next + 1;
  }
  out->clear();
  for (const auto& part : parts) *out += "/" + part;
  // With no parts left, as for "/..", the result is "/" and not an empty string; the single test
  // also keeps "/" from getting a second slash.
  if (out->empty() || trailingSlash) *out += "/";
  return QEL_HOST_OK;
}

}  // namespace qelhost

extern "C" QelHostStatus DosQueryFullPath(const char* name, char* buffer, uint32_t size) {
  if (uint32_t st = FaultCheck("DosQueryFullPath")) return st;
  if (name == nullptr || buffer == nullptr || size == 0) return QEL_HOST_ERROR_INVALID_PARAMETER;
  buffer[0] = '\0';
  std::string out;
  // Building the path allocates memory, and an exception must not leave a function with C linkage.
  try {
    if (QelHostStatus s = qelhost::AbsolutePath(name, &out)) return s;
  } catch (...) {
    return QEL_HOST_ERROR_NOT_ENOUGH_MEMORY;
  }
  if (out.size() + 1 > size) return QEL_HOST_ERROR_BUFFER_OVERFLOW;
  out.copy(buffer, out.size());
  buffer[out.size()] = '\0';
  return QEL_HOST_OK;
}

extern "C" QelHostStatus DosOpen(const char* name, QelHFile* file, uint32_t* action,
                                 uint32_t attributes, uint32_t openFlags, uint32_t openMode) {
  // The body allocates strings and the OpenFile, which can throw, so it is run through Guarded and
  // not called directly.
  return qelhost::Guarded([&] { return DosOpenBody(name, file, action, attributes, openFlags, openMode); });
}

extern "C" QelHostStatus DosOpenDescriptor(int fd, uint32_t openMode, QelHFile* file) {
  return qelhost::Guarded([&] { return DosOpenDescriptorBody(fd, openMode, file); });
}
