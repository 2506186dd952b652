// sqlite_files.cc - database files on the local disk.
#include "sqlite/sqlite_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "file_times.h"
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

NotesStatus statusFromErrno(int e) {
    return e == EEXIST ? NOTES_ERR_DB_EXISTS : e == ENOSPC ? NOTES_ERR_DB_FULL : NOTES_ERR_DB_ACCESS;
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
    *out = FileStamp{st.st_dev, st.st_ino, st.st_size, Nanos(st.st_mtim), Nanos(st.st_ctim)};
    return true;
}

bool RecentlyChanged(const FileStamp& stamp) {
    return ChangedTooRecentlyToTell(stamp.mtime, stamp.ctime);
}

LogStamp LogStampOf(const std::string& path) {
    struct stat st{};
    LogStamp stamp;
    if (::stat((path + "-wal").c_str(), &st) == 0) {
        stamp = LogStamp{true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                         static_cast<int64_t>(st.st_size), Nanos(st.st_mtim)};
    }
    return stamp;
}

std::string FileKey(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

NotesStatus CreateDatabaseFile(const std::string& fullPath, const std::function<int(Connection&)>& fill) {
    struct stat st{};
    if (::lstat(fullPath.c_str(), &st) == 0) {
        return NOTES_ERR_DB_EXISTS;
    }
    // The database is built under a private name and then linked into place in one step, so
    // nobody ever opens a half-made database and two processes creating one name cannot both
    // win (link fails when the name exists).
    static unsigned counter = 0;
    std::string temp = fullPath + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return statusFromErrno(errno);
    }
    ::close(fd);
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
