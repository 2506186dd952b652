// qeldnsd0_tmp.cc - locked temporary files and the purge of unheld ones.
//
// Why flock on the file itself: the lock dies with the process that holds it (also on a
// crash), so "nobody holds it" is exactly "its process is gone or done with it". A purger
// takes the lock itself before it deletes, and deletes only if the name still refers to the
// file it locked, so it never removes a file another process has just made under that name.
#include "tempfiles/qeldnsd0_tmp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qeldf.h"
#include "frame/qeldntrc.h"
#include "qelhost_dos.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldnsd0.cc";
// Hidden names under which new files are made and locked before they get their real name.
constexpr const char* kStagePrefix = ".qelstage.";

QelHostStatus FromErrno(int error) {
    switch (error) {
    case EEXIST: return QEL_HOST_ERROR_FILE_EXISTS;
    case ENOENT:
    case ENOTDIR: return QEL_HOST_ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return QEL_HOST_ERROR_ACCESS_DENIED;
    case ENAMETOOLONG: return QEL_HOST_ERROR_NAME_TOO_LONG;
    case ENOSPC: return QEL_HOST_ERROR_DISK_FULL;
    default: return QEL_HOST_ERROR_IO;
    }
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Same file behind the descriptor and behind the name?
bool SameFile(int fd, const char* path) {
    struct stat byFd{}, byName{};
    if (fstat(fd, &byFd) != 0 || lstat(path, &byName) != 0) return false;
    return byFd.st_dev == byName.st_dev && byFd.st_ino == byName.st_ino;
}

bool Spared(int fd, const std::vector<FileIdentity>* spared) {
    if (!spared || spared->empty()) return false;
    struct stat info{};
    if (fstat(fd, &info) != 0) return true;  // unsure: keep it
    const FileIdentity id{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    for (const FileIdentity& s : *spared) {
        if (s == id) return true;
    }
    return false;
}

// Deletes the file at path if nobody holds it and it is not spared. Returns true when it was
// deleted.
bool DeleteIfUnheld(const char* path, const std::vector<FileIdentity>* spared) {
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool deleted = false;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && !Spared(fd, spared)) {
        if (SameFile(fd, path)) deleted = (unlink(path) == 0);
    }
    close(fd);
    return deleted;
}

// Deletes every unheld file that the search pattern finds (victim: a 260-byte name buffer).
void PurgeMatches(const char* searchPath, const std::string& dir, uint32_t attributes, char* victim,
                  const std::vector<FileIdentity>* spared) {
    QelHDir search = 0;
    QelFindInfo info{};
    if (DosFindFirst(searchPath, &search, attributes, &info) != QEL_HOST_OK) return;
    do {
        if (info.attributes & QEL_FILE_DIRECTORY) continue;
        std::string name = dir + info.name;
        if (name.size() < 260) {
            std::memcpy(victim, name.c_str(), name.size() + 1);
            DeleteIfUnheld(victim, spared);
        }
    } while (DosFindNext(search, &info) == QEL_HOST_OK);
    DosFindClose(search);
}

}  // namespace

TempFileLock::~TempFileLock() { release(); }

TempFileLock::TempFileLock(TempFileLock&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
}

TempFileLock& TempFileLock::operator=(TempFileLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

bool TempFileLock::remove() {
    if (fd_ < 0) return false;
    bool gone = !SameFile(fd_, path_.c_str()) || unlink(path_.c_str()) == 0 || errno == ENOENT;
    release();
    return gone;
}

void TempFileLock::release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

namespace {

bool g_unnamed = true;

// Temporary files hold document data: readable and writable by their owner alone, whatever
// the umask (the databases they come from and go to are private to the owner too).
constexpr mode_t kTempFileMode = 0600;

// The unnamed way: a file without a name in the target's directory, locked, then given its
// name in one step (linkat through /proc). 1: done (*fd holds it); 0: the system cannot do it
// here, use the hidden name; -1: failed with *error (the name exists, say).
int createUnnamed(const char* path, int* fd, int* error) {
    if (!g_unnamed) return 0;
    const std::string dir = DirectoryOf(path);
    int f = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kTempFileMode);
    if (f < 0) return 0;
    if (flock(f, LOCK_EX | LOCK_NB) != 0) {
        close(f);
        return 0;
    }
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", f);
    if (linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) != 0) {
        const int e = errno;
        close(f);
        if (e == EEXIST) {
            *error = e;
            return -1;
        }
        return 0;  // no /proc, no links here, ...: the hidden-name way says what is wrong
    }
    *fd = f;
    return 1;
}

}  // namespace

void UseUnnamedTempFiles(bool use) { g_unnamed = use; }

QelHostStatus CreateLockedTempFile(const char* path, TempFileLock* lock) {
    if (!path || !*path || !lock) return QEL_HOST_ERROR_INVALID_PARAMETER;
    int unnamedFd = -1, unnamedError = 0;
    switch (createUnnamed(path, &unnamedFd, &unnamedError)) {
        case 1:
            lock->release();
            lock->fd_ = unnamedFd;
            lock->path_ = path;
            return QEL_HOST_OK;
        case -1:
            return FromErrno(unnamedError);
        default:
            break;
    }
    static unsigned serial = 0;
    std::string stage = DirectoryOf(path) + "/" + kStagePrefix + std::to_string(getpid()) + "." +
                        std::to_string(++serial);
    int fd = open(stage.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kTempFileMode);
    if (fd < 0) return FromErrno(errno);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        close(fd);
        unlink(stage.c_str());
        return FromErrno(error);
    }
    int linked = link(stage.c_str(), path);
    int error = errno;
    unlink(stage.c_str());
    if (linked != 0) {
        close(fd);
        if (error != EPERM && error != ENOTSUP && error != EXDEV) return FromErrno(error);
        // A file system without hard links: create under the real name and lock at once.
        fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kTempFileMode);
        if (fd < 0) return FromErrno(errno);
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = errno;
            close(fd);
            return FromErrno(error);
        }
    }
    lock->release();
    lock->fd_ = fd;
    lock->path_ = path;
    return QEL_HOST_OK;
}

bool TempFileIsHeld(const char* path) {
    if (!path) return false;
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

int32_t qelDeleteTempFiles(const char* directory, const char* prefix, const char* extension,
                           const std::vector<FileIdentity>* spared) {
    FIO_TRACE(kTraceEntry, "qelDeleteTempFiles", "qelDeleteTempFiles()");
    if (!directory) return DF_SUCCESS;
    if (prefix && std::strlen(prefix) > 8) return DF_SUCCESS;
    if (extension && std::strlen(extension) > 3) return DF_SUCCESS;

    std::unique_ptr<char[]> searchPath(new (std::nothrow) char[260]);
    std::unique_ptr<char[]> victim(new (std::nothrow) char[260]);
    if (!searchPath || !victim) {
        FIO_TRACE(kTraceError, "qelDeleteTempFiles",
                  "qelDeleteTempFiles() : memory allocation error");
        return DF_SUCCESS;
    }
    std::string dir = directory;
    if (dir.empty() || dir.back() != '/') dir += '/';
    std::string pattern = std::string(prefix ? prefix : "") + "*";
    if (extension && *extension) pattern += std::string(".") + extension;
    std::string full = dir + pattern;
    if (full.size() >= 260) return DF_SUCCESS;
    std::memcpy(searchPath.get(), full.c_str(), full.size() + 1);

    PurgeMatches(searchPath.get(), dir, QEL_FILE_NORMAL, victim.get(), spared);
    // Staging files of a process that died between making and naming a file.
    std::string stages = dir + kStagePrefix + "*";
    if (stages.size() < 260) {
        std::memcpy(searchPath.get(), stages.c_str(), stages.size() + 1);
        PurgeMatches(searchPath.get(), dir, QEL_FILE_HIDDEN, victim.get(), nullptr);
    }
    return DF_SUCCESS;
}

}  // namespace qeldf
