// sqlite_files.h - database files on the local disk: what identifies a file between opens,
// what tells that someone committed to it, and making a new one in one step.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "inotes.h"
#include "storage/storage.h"

namespace notes {

// What identifies the file a kept connection was opened for. The connection holds the file
// open, so its inode cannot be reused by another file meanwhile; a changed size says that the
// file was cut or rewritten behind SQLite's back, and such a file is opened (and checked)
// afresh.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    int64_t mtime = 0;
    int64_t ctime = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of a regular file; false when there is none.
bool StampOf(const std::string& path, FileStamp* out);
// A file changed within a clock tick of now cannot be told unchanged by its stamp, so its
// stamp cannot vouch for pages kept in memory.
bool RecentlyChanged(const FileStamp& stamp);

// What a database's write-ahead log looked like at some moment: any commit changes it.
struct LogStamp {
    bool present = false;
    uint64_t dev = 0, ino = 0;
    int64_t size = 0, mtime = 0;
    bool operator==(const LogStamp&) const = default;
};
LogStamp LogStampOf(const std::string& path);

// One key per file however it was named (relative parts, symbolic links).
std::string FileKey(const std::string& path);

// Removes the staging databases (with their side files) that builders which have died left
// in directory; a live builder's files are never touched.
void RemoveDeadStagingFiles(const std::string& directory);

// The turn of one deleter of database files in the directory of file, held while the object
// lives: an exclusive flock of the directory, so that of several processes deleting one file
// one deletes it and the others find nothing (instead of opening it as it goes and failing on
// its vanished side files, or making its shared-memory file anew). Without a lock (the
// directory cannot be opened) the deletion goes ahead as before.
class DeletionTurn {
public:
    explicit DeletionTurn(const std::string& file);
    ~DeletionTurn();
    DeletionTurn(const DeletionTurn&) = delete;
    DeletionTurn& operator=(const DeletionTurn&) = delete;

private:
    int fd_ = -1;
};

// Creates a new database file of ours at path: the tables, and then whatever fill writes
// (within the same transaction; NOTES_OK or a failure). Nobody ever opens a half-made
// database, and of two processes creating one name only one wins: NOTES_ERR_DB_EXISTS for
// the other.
NotesStatus CreateDatabaseFile(const std::string& path, const std::function<int(Connection&)>& fill);

}  // namespace notes
