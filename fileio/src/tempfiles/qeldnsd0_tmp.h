// qeldnsd0_tmp.h - temporary files that are safe to share a directory with other processes:
// each file is created together with an advisory lock (flock) that its process holds for as
// long as it uses the file, and the start-up purge deletes only files that nobody holds, so a
// running store or retrieve in another process keeps its files while files left by processes
// that died are cleared.
//
//     TempFileLock lock;
//     if (CreateLockedTempFile("/srv/qel/store/QELT0000.TMP", &lock) == QEL_HOST_OK) {
//         ... DosOpen / DosWrite the file by its name ...
//         lock.remove();            // delete it (or let the destructor just release it)
//     }
//     qelDeleteTempFiles("/srv/qel/store", "QEL", "TMP");   // start-up purge
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qelhost_types.h"

namespace qeldf {

// Ownership of one temporary file's lock. Moving passes the lock on; destruction releases it
// (the file stays; remove() deletes it first). The lock is per open file description, so the
// file may be opened, written and read by name (DosOpen) while it is held.
class TempFileLock {
public:
    TempFileLock() = default;
    ~TempFileLock();
    TempFileLock(TempFileLock&& other) noexcept;
    TempFileLock& operator=(TempFileLock&& other) noexcept;
    TempFileLock(const TempFileLock&) = delete;
    TempFileLock& operator=(const TempFileLock&) = delete;

    bool held() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // The descriptor that holds the lock (open for reading and writing), -1 when none; it
    // stays owned by the lock.
    int descriptor() const { return fd_; }
    // Deletes the file while the lock is still held, then releases the lock. True when the
    // file is gone afterwards.
    bool remove();
    // Releases the lock and keeps the file.
    void release();

private:
    friend QelHostStatus CreateLockedTempFile(const char* path, TempFileLock* lock);
    int fd_ = -1;
    std::string path_;
};

// Creates the file at path only if no file of that name exists (mode 0666 before the umask,
// empty), locked from its first moment: it is made without a name (or, where the system has
// no unnamed files, under a hidden name), locked, then linked to its real name, so a purge
// never sees it unlocked. Returns QEL_HOST_OK (*lock holds it), QEL_HOST_ERROR_FILE_EXISTS,
// PATH_NOT_FOUND, ACCESS_DENIED, INVALID_PARAMETER or IO.
QelHostStatus CreateLockedTempFile(const char* path, TempFileLock* lock);

// Tests only: false makes CreateLockedTempFile take the hidden-name way even where unnamed
// files work (the default is true).
void UseUnnamedTempFiles(bool use);

// Directory kinds of qelCreateTempFile.
inline constexpr int32_t kTempDirStore = 1;     // the DirForStoreDoc setting
inline constexpr int32_t kTempDirRetrieve = 2;  // the DirForRetrieveDoc setting
inline constexpr int32_t kTempDirExport = 3;    // the directory of the exported-handle profile
// Room of a temporary file's name, terminating zero included.
inline constexpr size_t kTempNameSize = 260;

// Creates a new empty file "<directory><prefix>NNNN.TMP" (NNNN from 0000 upward, the first
// free name) in the directory of the kind, locked by *lock from its first moment; its full
// name goes into name (kTempNameSize bytes). Returns 1 when a file was created, 0 when not
// (unknown kind, no free name among the 10,000, the directory unusable); nothing is left
// behind then and name is empty.
int32_t qelCreateTempFile(const char* prefix, char* name, int32_t kind, TempFileLock* lock);

// The same for a directory given by name (empty: the root directory). Returns 1 or 0.
int32_t CreateTempFile(const char* directory, const char* prefix, char* name, TempFileLock* lock);

// True when some process holds the lock of the file at path (false also when it is missing).
bool TempFileIsHeld(const char* path);

// Identity of a file (device and inode), however its path is spelt.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The start-up purge: in directory, deletes every ordinary file (not hidden, read-only or a
// directory) matching "<prefix>*.<extension>" that no process holds and that is not one of
// the spared files (null: none). Without a directory, or with a prefix over 8 or an extension
// over 3 characters, nothing is done. An empty directory stands for the root directory.
// Failed searches or deletions are ignored. Returns 0.
int32_t qelDeleteTempFiles(const char* directory, const char* prefix, const char* extension,
                           const std::vector<FileIdentity>* spared = nullptr);

}  // namespace qeldf
