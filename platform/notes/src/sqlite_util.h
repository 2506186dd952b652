// sqlite_util.h - thin RAII layer over SQLite: a connection, prepared statements with bound
// parameters (no caller text ever becomes SQL), transactions, and the mapping of SQLite
// result codes to statuses.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "inotes.h"

namespace notes {

// Status for a failed SQLite call (busy, full, corrupt, not a database, I/O, ...).
NotesStatus StatusFromSqlite(int rc);

// A prepared statement owned by a connection's cache or by itself; reset after each use.
class Stmt {
public:
    Stmt() = default;
    Stmt(sqlite3* db, const char* sql, bool persistent = false);
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    Stmt(Stmt&& o) noexcept : stmt_(o.stmt_), rc_(o.rc_) { o.stmt_ = nullptr; }

    bool ok() const { return stmt_ != nullptr; }
    int prepareRc() const { return rc_; }

    Stmt& bind(int i, int64_t v);
    Stmt& bind(int i, std::string_view text);
    Stmt& bindBlob(int i, const void* data, size_t size);
    Stmt& bindNull(int i);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    // Runs to completion; returns SQLITE_DONE or an error code.
    int run();
    void reset();

    int64_t int64(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::string text(int col) const;
    const void* blob(int col) const { return sqlite3_column_blob(stmt_, col); }
    size_t blobSize(int col) const { return static_cast<size_t>(sqlite3_column_bytes(stmt_, col)); }
    bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

// Runs fixed SQL text (no parameters) on a connection; returns an SQLite result code.
// Ends a search's read transaction on the connection first (see SearchRead).
int Exec(sqlite3* db, const char* sql);

// The read transaction a search keeps open on a connection across the notes it reads, so
// that the database's read locks are taken once per search rather than once per note.
// Whatever else runs on the connection and may write or open a transaction of its own (a
// search callback that saves or deletes a note, say) ends it first through EndSearchRead;
// the search then begins a new one at its next read and so sees what was written. Searches
// nested on one connection share the outermost one's transaction.
class SearchRead {
public:
    // begin, commit: the connection's prepared "BEGIN" and "COMMIT" (kSearchBegin,
    // kSearchCommit), kept by the connection's owner for as long as the search runs, so that
    // the text is not parsed at every search; null (or not prepared): run as text.
    explicit SearchRead(sqlite3* db, Stmt* begin = nullptr, Stmt* commit = nullptr);
    ~SearchRead();
    SearchRead(const SearchRead&) = delete;
    SearchRead& operator=(const SearchRead&) = delete;
    // Called before each read: begins the read transaction unless it is open already, or
    // the connection is inside a transaction of another kind (which the reads then join).
    void ensure();
    // How many read transactions the searches of the connection have begun so far: what was
    // read in one of them holds while this is unchanged (and the connection wrote nothing).
    uint64_t readsBegun() const;

    struct State;

private:
    sqlite3* db_;
    // The connection's entry among the searches running: it stays in place (and is only
    // touched by whoever uses the connection) until the last search of the connection ends.
    State* state_;
};

// The texts of a search's read transaction, for a connection's cache of statements.
inline constexpr char kSearchBegin[] = "BEGIN";
inline constexpr char kSearchCommit[] = "COMMIT";

// Commits (ends) a search's read transaction on the connection, if one is open. Statements
// that write, every Exec and every transaction of ours call it; it costs one atomic load
// while no search runs.
void EndSearchRead(sqlite3* db);

// A transaction that rolls back unless committed.
class Transaction {
public:
    // immediate: take the write lock at once (waiting through the busy timeout).
    Transaction(sqlite3* db, bool immediate);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    int beginRc() const { return beginRc_; }
    int commit();

private:
    sqlite3* db_;
    int beginRc_;
    bool open_;
};

}  // namespace notes
