// file_lock.cc - named locks of database files (flock of a lock file beside the file).
#include "sqlite/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace notes {

NotesStatus TakeFileLock(const std::string& databaseFile, const std::string& name, int* fd) {
    const std::string lockPath = databaseFile + "." + name;
    const int f = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (f < 0) {
        return errno == EACCES || errno == EPERM || errno == EROFS ? NOTES_ERR_DB_ACCESS
                                                                    : NOTES_ERR_DB_IO;
    }
    while (::flock(f, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(f);
            return NOTES_ERR_DB_IO;
        }
    }
    *fd = f;
    return NOTES_OK;
}

}  // namespace notes
