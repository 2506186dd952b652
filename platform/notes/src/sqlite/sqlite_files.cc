// sqlite_files.cc - database files on the local disk.
#include "sqlite/sqlite_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "qel_file_times.h"
#include "search_notes_sql.h"
#include "sqlite/sqlite_connection.h"
#include "sqlite/sqlite_schema.h"
#include "storage/transaction.h"

namespace notes {
namespace {

void deleteFileSet(const std::string& path) {
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    ::unlink((path + "-journal").c_str());
    ::unlink(path.c_str());
}

// A staging name: "<name>.new-<pid>-<n>", or one of its side files ("-wal", "-shm",
// "-journal" after it). Gives the pid and whether it is the staging file itself.
bool ParseStagingName(const std::string& name, pid_t* pid, bool* main) {
    const size_t at = name.rfind(".new-");
    if (at == std::string::npos || at == 0) return false;
    size_t i = at + 5;
    auto digits = [&name, &i] {
        const size_t from = i;
        while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
        return i > from && i - from <= 10;
    };
    const size_t pidStart = i;
    if (!digits()) return false;
    const long long value = std::atoll(name.substr(pidStart, i - pidStart).c_str());
    if (i >= name.size() || name[i] != '-') return false;
    ++i;
    if (!digits()) return false;
    const std::string rest = name.substr(i);
    if (rest.empty()) {
        *main = true;
    } else if (rest == "-wal" || rest == "-shm" || rest == "-journal") {
        *main = false;
    } else {
        return false;
    }
    if (value <= 0 || value > INT_MAX) return false;
    *pid = static_cast<pid_t>(value);
    return true;
}

bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

// Removes what builders that died left in a directory: a staging database whose builder is
// gone, with its side files. A builder holds an exclusive flock on its staging file from the
// moment it makes it until the file is gone, so a staging file is taken only when that lock
// is free and its process has ended (or is this one, whose own builds hold their locks); a
// side file without its staging file only when its process has ended. A live builder's
// files are never touched, even when its lock is not taken yet.
void RemoveDeadStagingFiles(const std::string& directory) {
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return;
    std::vector<std::pair<std::string, bool>> found;
    std::vector<pid_t> pids;
    while (struct dirent* e = ::readdir(dir)) {
        pid_t pid = 0;
        bool main = false;
        if (ParseStagingName(e->d_name, &pid, &main)) {
            found.emplace_back(directory + "/" + e->d_name, main);
            pids.push_back(pid);
        }
    }
    ::closedir(dir);
    for (size_t k = 0; k < found.size(); ++k) {
        const auto& [path, main] = found[k];
        const pid_t pid = pids[k];
        const bool gone = pid == ::getpid() || ProcessGone(pid);
        if (!gone) continue;
        if (!main) {
            struct stat st{};
            const std::string staging = path.substr(0, path.rfind('-'));
            if (::lstat(staging.c_str(), &st) != 0 && errno == ENOENT) ::unlink(path.c_str());
            continue;
        }
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st{};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Still the file that was locked: the name may have been reused meanwhile.
            struct stat now{};
            if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev &&
                now.st_ino == st.st_ino) {
                deleteFileSet(path);
            }
        }
        ::close(fd);
    }
}

namespace {

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

NotesStatus statusFromErrno(int e) {
    switch (e) {
        case EEXIST: return NOTES_ERR_DB_EXISTS;
        case ENOSPC:
        case EDQUOT: return NOTES_ERR_DB_FULL;
        case EROFS: return NOTES_ERR_DB_READONLY;
        // A folder of the path is missing (or is a file): not a matter of permissions.
        case ENOENT:
        case ENOTDIR: return NOTES_ERR_DB_NO_FOLDER;
        default: return NOTES_ERR_DB_ACCESS;
    }
}

// Builds an empty database of ours in a file that nobody else uses yet.
NotesStatus buildEmptyDatabase(const std::string& file, const std::function<int(Connection&)>& fill) {
    std::unique_ptr<SqliteConnection> conn;
    NotesStatus status = SqliteConnection::OpenNew(file, &conn);
    if (status == NOTES_OK) {
        Transaction tx(*conn, true);
        int rc = tx.beginRc();
        if (rc == NOTES_OK) {
            rc = Exec(*conn, kSchema);
        }
        for (const char* index : item_sql::kCreateIndexes) {
            if (rc == NOTES_OK) {
                rc = Exec(*conn, index);
            }
        }
        char pragma[64];
        if (rc == NOTES_OK) {
            std::snprintf(pragma, sizeof pragma, "PRAGMA application_id=%d", kApplicationId);
            rc = Exec(*conn, pragma);
        }
        if (rc == NOTES_OK) {
            std::snprintf(pragma, sizeof pragma, "PRAGMA user_version=%d", kSchemaVersion);
            rc = Exec(*conn, pragma);
        }
        if (rc == NOTES_OK) {
            rc = fill(*conn);
        }
        if (rc == NOTES_OK) {
            rc = tx.commit();
        }
        status = StatusOf(rc);
    }
    // Closing the only connection checkpoints the log into the file and removes the side files.
    if (conn && conn->close() != NOTES_OK && status == NOTES_OK) {
        status = NOTES_ERR_DB_IO;
    }
    return status;
}

}  // namespace

bool StampOf(const std::string& path, FileStamp* out) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    *out = FileStamp{st.st_dev, st.st_ino, st.st_size, qelfile::Nanos(st.st_mtim), qelfile::Nanos(st.st_ctim)};
    return true;
}

bool RecentlyChanged(const FileStamp& stamp) {
    return qelfile::ChangedTooRecentlyToTell(stamp.mtime, stamp.ctime);
}

LogStamp LogStampOf(const std::string& path) {
    struct stat st{};
    LogStamp stamp;
    if (::stat((path + "-wal").c_str(), &st) == 0) {
        stamp = LogStamp{true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                         static_cast<int64_t>(st.st_size), qelfile::Nanos(st.st_mtim)};
    }
    return stamp;
}

std::string FileKey(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

DeletionTurn::DeletionTurn(const std::string& file) {
    fd_ = ::open(DirectoryOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd_);
            fd_ = -1;
        }
    }
}

DeletionTurn::~DeletionTurn() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

NotesStatus CreateDatabaseFile(const std::string& fullPath, const std::function<int(Connection&)>& fill) {
    struct stat st{};
    if (::lstat(fullPath.c_str(), &st) == 0) {
        return NOTES_ERR_DB_EXISTS;
    }
    // The database is built under a private name and then linked into place in one step, so
    // nobody ever opens a half-made database and two processes creating one name cannot both
    // win (link fails when the name exists).
    // The staging name is locked from its first moment to its removal, so that the clean-up
    // of another creation can tell a live build from the leftovers of a killed one.
    RemoveDeadStagingFiles(DirectoryOf(fullPath));
    static unsigned counter = 0;
    std::string temp = fullPath + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return statusFromErrno(errno);
    }
    struct StagingLock {
        int fd;
        ~StagingLock() { ::close(fd); }
    } staging{fd};
    ::flock(fd, LOCK_EX);
    NotesStatus status = buildEmptyDatabase(temp, fill);
    // Side files left under the name by a database file that went without them (deleted by
    // hand, say) must not be taken for the new database's: a log holds pages of its own file.
    if (status == NOTES_OK && ::lstat(fullPath.c_str(), &st) != 0 && errno == ENOENT) {
        for (const char* side : {"-wal", "-shm", "-journal"}) {
            ::unlink((fullPath + side).c_str());
        }
    }
    if (status == NOTES_OK && ::link(temp.c_str(), fullPath.c_str()) != 0) {
        status = statusFromErrno(errno);
    }
    deleteFileSet(temp);
    return status;
}

}  // namespace notes
