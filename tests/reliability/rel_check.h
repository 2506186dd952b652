// rel_check.h - what the reliability tests look at from outside the library: the SQLite files
// of every database (PRAGMA integrity_check), the temporary files in a directory, the worker
// processes they start, and the open file descriptors of the test process itself.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "qeltest_dbcheck.h"
#include "qeltest_env.h"

namespace rel {

// While it lives, TMPDIR names /dev/shm when that is a writable directory, so that the
// environments made meanwhile lie in memory: these tests run thousands of saves, and a killed
// process leaves its files in the page cache either way, so the disk's flushes would only
// cost time. Elsewhere nothing changes.
class MemoryBackedTemp {
public:
    MemoryBackedTemp();

private:
    std::unique_ptr<qeltest::ScopedVariable> tmpdir_;
};

// The integrity check of every database file below a folder (tests/support).
using qeltest::IntegrityProblems;

// Rows of a database that no saved note holds, read from the stand-in's tables around the
// library (the sqlite3 C API for a file, libpq for a database on the environment's PostgreSQL
// server): attachment data of no note (data a dead process streamed in and the next open
// should have collected), data pieces of no attachment, attachments and items of a note that
// does not exist. One text per kind found; empty when the database holds nothing loose.
std::vector<std::string> LooseRows(const qeltest::Environment& env, const std::string& path);

// The paths of the environment's folder databases (qel*.nsf): the files of the data directory,
// or the databases the server's catalogue lists.
std::vector<std::string> FolderDatabases(const qeltest::Environment& env);

// Names of the temporary files of the library ("QEL*.TMP") in a directory, sorted.
std::vector<std::string> TempFiles(const std::string& dir);

// A started worker process (tests/reliability/rel_child) with standard output and error
// sent to files beside its log, and standard input a pipe the test closes to let it start.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::string& outputBase);
    ~Child();  // kills the process if it still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    void release();             // closes the pipe on its standard input
    void kill();                // SIGKILL
    int wait();                 // waits for the end (once); the raw wait status
    bool running();             // false once it has ended (its status is kept for wait)

private:
    pid_t pid_ = -1;
    int input_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

// Lines of a file.
std::vector<std::string> Lines(const std::string& path);

// Open file descriptors of this process, and those among them that name a database (*.nsf,
// also its -wal/-shm side files).
int OpenDescriptors();
int OpenDatabaseDescriptors();

}  // namespace rel
