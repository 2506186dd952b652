// database.h - one open Notes database: its SQLite connection, schema and cached statements.
//
// A Database is shared by every handle of the same file in a process (and by the notes loaded
// from it, which keep it alive after its handles are closed). When its last user lets go, the
// connection is not closed at once but kept idle for a while (a few per process), so that the
// next open of the same file skips opening SQLite, reading the schema and preparing the
// statements again. What was saved is safe in the write-ahead log (flushed at every commit);
// the database file itself is brought up to date when the connection is closed for good (and
// by SQLite whenever the log grows long). A forked child never reuses its parent's
// connections.
//
// Schema (one SQLite file per Notes database; application_id marks it as ours):
//   dbinfo(id=1, created, db_class, info)         creation time = database ID; 128-byte info
//   notes(id, class, oid, modified, revision, deleted)
//   items(note_id, position, name, flags, type, value)  value includes its 16-bit type word
//   objects(id, note_id, compression, size, stored_size, owner_boot, owner_pid, owner_start)
//       note_id NULL = attached to a note not yet saved; the owner fields name the process
//   object_chunks(object_id, seq, data)           the object's bytes in pieces (files made
//       before: the same columns in a table without row IDs, read and written the same way)
//   acl(name COLLATE NOCASE, level, flags)
// Databases made now also hold three partial indexes of the items for searches
// (items_odd, items_small, items_large: see search_notes_sql.h); files made before have none.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "inotes.h"
#include "notes_handles.h"
#include "sqlite_util.h"

namespace notes {

inline constexpr int32_t kApplicationId = 0x514E5344;  // "QNSD"
inline constexpr int32_t kSchemaVersion = 1;

// What a database's write-ahead log looked like at some moment: any commit changes it.
struct LogStamp {
    bool present = false;
    uint64_t dev = 0, ino = 0;
    int64_t size = 0, mtime = 0;
    bool operator==(const LogStamp&) const = default;
};

class Database {
public:
    // Opens (or shares) the database at a resolved absolute path.
    static NotesStatus Open(const std::string& fullPath, std::shared_ptr<Database>* out);
    // Creates a new database file; fails when a file of that name exists.
    static NotesStatus Create(const std::string& fullPath, uint16_t dbClass);
    // True when this process has the file open (an idle connection does not count).
    static bool IsOpen(const std::string& fullPath);
    // Closes the idle connection of the file, if one is kept (before the file is deleted).
    static void CloseIdle(const std::string& fullPath);
    // Closes every idle connection (at the end of the process's use of the stand-in).
    static void CloseAllIdle();

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* conn() const { return conn_; }
    const std::string& path() const { return path_; }
    const NotesDbId& id() const { return id_; }

    // A cached prepared statement, reset and unbound, ready for binding.
    Stmt& stmt(const char* sql);

    // Whether the file holds the item indexes of new databases exactly as they are made and
    // SQLite plans the searches' queries through them (asked once per connection; files made
    // before have none).
    bool hasItemIndexes();

private:
    Database() = default;
    // Called when the last user lets go: keeps the connection idle or closes it.
    static void Release(Database* db);
    // A connection of this process made ready to be kept idle; false when it must be closed.
    bool prepareIdle(bool keepPages);
    // Collects unsaved attachments of dead processes unless nothing was committed since.
    NotesStatus collectOrphans();
    sqlite3* conn_ = nullptr;
    bool ready_ = false;  // opened and checked completely: may be kept idle
    bool collectedOnce_ = false;
    int itemIndexes_ = -1;  // hasItemIndexes: -1 not asked yet, else 0 or 1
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

// A transaction on a database through cached statements (for the hot paths); rolls back
// unless committed.
class DbTransaction {
public:
    DbTransaction(Database& db, bool immediate) : db_(db) {
        EndSearchRead(db.conn());  // BEGIN counts as read-only to SQLite; end a search's first
        ScopedStmt begin(db, immediate ? "BEGIN IMMEDIATE" : "BEGIN");
        beginRc_ = begin->run();
        beginRc_ = beginRc_ == SQLITE_DONE ? SQLITE_OK : beginRc_;
        open_ = beginRc_ == SQLITE_OK;
    }
    ~DbTransaction() {
        if (open_) {
            ScopedStmt rollback(db_, "ROLLBACK");
            rollback->run();
        }
    }
    DbTransaction(const DbTransaction&) = delete;
    DbTransaction& operator=(const DbTransaction&) = delete;
    int beginRc() const { return beginRc_; }
    int commit() {
        if (!open_) {
            return beginRc_ != SQLITE_OK ? beginRc_ : SQLITE_MISUSE;
        }
        ScopedStmt c(db_, "COMMIT");
        int rc = c->run();
        if (rc == SQLITE_DONE) {
            open_ = false;
            return SQLITE_OK;
        }
        return rc;
    }

private:
    Database& db_;
    int beginRc_;
    bool open_;
};

// Microseconds since 1970 UTC <-> NotesTime.
int64_t MicrosFromTime(const NotesTime& t);
NotesTime TimeFromMicros(int64_t us);
// Current time in microseconds, strictly increasing within the process.
int64_t NowMicros();

}  // namespace notes
