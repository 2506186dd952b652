// database.h - one open Notes database: its connection to the store, and its cached
// statements.
//
// A Database is shared by every handle of the same file in a process (and by the notes loaded
// from it, which keep it alive after its handles are closed). When its last user lets go, the
// connection is not closed at once but kept idle for a while (a few per process), so that the
// next open of the same file skips opening SQLite, reading the schema and preparing the
// statements again. What was saved is safe in the write-ahead log (flushed at every commit);
// the database file itself is brought up to date when the connection is closed for good (and
// by SQLite whenever the log grows long). A forked child never reuses its parent's
// connections. The tables are described in sqlite/sqlite_schema.h.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "inotes.h"
#include "notes_handles.h"
#include "sqlite/sqlite_files.h"
#include "storage/storage.h"
#include "storage/transaction.h"

namespace notes {

class Database {
public:
    // Opens (or shares) the database at a resolved absolute path.
    static NotesStatus Open(const std::string& fullPath, std::shared_ptr<Database>* out);
    // Creates a new database file (or a database on a server, for a server location); fails
    // when one of that name exists.
    static NotesStatus Create(const std::string& fullPath, uint16_t dbClass);
    // Removes the database at a server location with all it holds.
    static NotesStatus Delete(const std::string& location);
    // True when this process has the file open (an idle connection does not count).
    static bool IsOpen(const std::string& fullPath);
    // Closes the idle connection of the file, if one is kept (before the file is deleted).
    static void CloseIdle(const std::string& fullPath);
    // Closes every idle connection (at the end of the process's use of the stand-in).
    static void CloseAllIdle();

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Connection& conn() const { return *conn_; }
    const std::string& path() const { return path_; }
    const NotesDbId& id() const { return id_; }

    // A cached prepared statement, reset and unbound, ready for binding.
    Stmt& stmt(const char* sql);

    // Whether the file holds the item indexes of new databases exactly as they are made and
    // SQLite plans the searches' queries through them (asked once per connection; files made
    // before have none).
    bool hasItemIndexes();

    // Whether the database keeps counts of its documents (doc_counts.h): 1 yes, 0 no, else a
    // failure (asked again next time). Databases made before have none and are never given
    // them, so the answer holds for good once known.
    int keepsCounts();

    // Whether saves into the database go side by side, the database drawing their modification
    // times (Connection::drawsStamps): 1 yes, 0 no, else a failure (asked again next time).
    int drawsStamps();

    // The connection's number, never given twice in the process, and the stamp of what the
    // database holds (Connection::changeStamp): together they tell that nothing changed
    // between two reads, also when the file was opened afresh or replaced in between.
    uint64_t serial() const { return serial_; }
    int changeStamp(uint64_t* stamp) { return conn_->changeStamp(stamp); }

private:
    Database() = default;
    static uint64_t NextSerial();
    // Called when the last user lets go: keeps the connection idle or closes it.
    static void Release(Database* db);
    // A connection of this process made ready to be kept idle; false when it must be closed.
    bool prepareIdle(bool keepPages);
    static NotesStatus openOnServer(const std::string& location, std::shared_ptr<Database>* out);
    // Reads the database's ID, collects orphans and enters it among the open databases.
    static NotesStatus finishOpen(const std::shared_ptr<Database>& db);
    // Collects unsaved attachments of dead processes unless nothing was committed since.
    NotesStatus collectOrphans();
    std::unique_ptr<Connection> conn_;
    uint64_t serial_ = NextSerial();
    bool ready_ = false;  // opened and checked completely: may be kept idle
    bool collectedOnce_ = false;
    int itemIndexes_ = -1;  // hasItemIndexes: -1 not asked yet, else 0 or 1
    int keepsCounts_ = -1;  // keepsCounts: -1 not asked yet, else 0 or 1
    int drawsStamps_ = -1;  // drawsStamps: -1 not asked yet, else 0 or 1
    LogStamp collected_;  // the log when orphaned attachments were last collected
    std::string path_;
    NotesDbId id_{};
    std::unordered_map<const char*, std::unique_ptr<Stmt>> cache_;
};

// What a database handle holds.
struct DbHandleObject : HandleObject {
    static constexpr HandleKind kKind = HandleKind::kDatabase;
    HandleKind kind() const override { return kKind; }
    std::shared_ptr<Database> db;
};

// The connection string and the path within the server of a server location.
NotesStatus serverOf(const std::string& location, std::string* conninfo, std::string* file);

// The database behind a handle, or null.
Database* DbFromHandle(NotesDbHandle h);
std::shared_ptr<Database> SharedDbFromHandle(NotesDbHandle h);

// A statement fetched from the cache that resets itself when the scope ends.
class ScopedStmt {
public:
    ScopedStmt(Database& db, const char* sql) : s_(db.stmt(sql)) {}
    ~ScopedStmt() { s_.reset(); }
    Stmt* operator->() { return &s_; }
    Stmt& operator*() { return s_; }

private:
    Stmt& s_;
};

// Microseconds since 1970 UTC <-> NotesTime.
int64_t MicrosFromTime(const NotesTime& t);
NotesTime TimeFromMicros(int64_t us);
// Current time in microseconds, strictly increasing within the process.
int64_t NowMicros();

}  // namespace notes
