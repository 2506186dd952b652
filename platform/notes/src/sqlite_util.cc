// sqlite_util.cc - statements, transactions and result-code mapping.
#include "sqlite_util.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace notes {

// A connection with a search running: how many searches (nesting) and whether the read
// transaction is open at the moment. The callers serialise their calls on a connection, so
// its entry is only ever touched by one caller at a time; the mutex guards the table.
struct SearchRead::State {
    int depth = 0;
    bool open = false;
    uint64_t reads = 0;  // read transactions begun
    // The connection's prepared statements, when a search gave them (null: the text).
    Stmt* begin = nullptr;
    Stmt* commit = nullptr;
};

namespace {

using SearchState = SearchRead::State;

// Runs a transaction statement, prepared where there is one; an SQLite result code (SQLITE_OK
// when it ran). BEGIN and COMMIT count as read-only to SQLite, so running them never ends a
// search's read (which would take the mutex the caller holds).
int runControl(sqlite3* db, Stmt* prepared, const char* sql) {
    if (prepared == nullptr || !prepared->ok()) return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    int rc = prepared->run();
    prepared->reset();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::mutex& searchMutex() {
    static std::mutex m;
    return m;
}

std::unordered_map<sqlite3*, SearchState>& searches() {
    static std::unordered_map<sqlite3*, SearchState> map;
    return map;
}

std::atomic<int> activeSearches{0};

// Ends the read transaction of a state; the caller holds the mutex.
void endRead(sqlite3* db, SearchState& state) {
    if (!state.open) return;
    state.open = false;
    if (sqlite3_get_autocommit(db)) return;  // already ended by SQLite itself
    // A read-only transaction: committing it changes nothing; if it cannot be committed,
    // rolling it back loses nothing either.
    if (runControl(db, state.commit, kSearchCommit) != SQLITE_OK) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

}  // namespace

SearchRead::SearchRead(sqlite3* db, Stmt* begin, Stmt* commit) : db_(db) {
    std::lock_guard<std::mutex> lock(searchMutex());
    SearchState& state = searches()[db_];
    state_ = &state;
    state.depth += 1;
    // Statements of the same connection whichever search of it gave them; they live as long
    // as its owner, which every search of the connection keeps alive.
    if (state.begin == nullptr) state.begin = begin;
    if (state.commit == nullptr) state.commit = commit;
    activeSearches.fetch_add(1, std::memory_order_relaxed);
}

SearchRead::~SearchRead() {
    std::lock_guard<std::mutex> lock(searchMutex());
    auto it = searches().find(db_);
    if (it != searches().end() && --it->second.depth <= 0) {
        endRead(db_, it->second);
        searches().erase(it);
    }
    activeSearches.fetch_sub(1, std::memory_order_relaxed);
}

void SearchRead::ensure() {
    // Open already (the usual case at every note but the first): nothing to look up. The
    // entry's fields belong to the connection's user; the mutex guards the table of entries.
    if (state_->open) return;
    std::lock_guard<std::mutex> lock(searchMutex());
    SearchState& state = *state_;
    if (state.open || !sqlite3_get_autocommit(db_)) return;
    // A failed BEGIN leaves the reads in autocommit mode, each its own transaction.
    state.open = runControl(db_, state.begin, kSearchBegin) == SQLITE_OK;
    if (state.open) state.reads += 1;
}

uint64_t SearchRead::readsBegun() const { return state_->reads; }

void EndSearchRead(sqlite3* db) {
    if (activeSearches.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard<std::mutex> lock(searchMutex());
    auto it = searches().find(db);
    if (it != searches().end()) endRead(db, it->second);
}

NotesStatus StatusFromSqlite(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return NOTES_OK;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return NOTES_ERR_DB_BUSY;
        case SQLITE_NOMEM:
            return NOTES_ERR_MEMORY;
        case SQLITE_FULL:
            return NOTES_ERR_DB_FULL;
        case SQLITE_CORRUPT:
            return NOTES_ERR_DB_DAMAGED;
        case SQLITE_NOTADB:
            return NOTES_ERR_NOT_A_DATABASE;
        case SQLITE_PERM:
        case SQLITE_READONLY:
        case SQLITE_AUTH:
            return NOTES_ERR_DB_ACCESS;
        case SQLITE_CANTOPEN:
            return NOTES_ERR_DB_ACCESS;
        case SQLITE_TOOBIG:
            return NOTES_ERR_ITEM_TOO_LARGE;
        case SQLITE_IOERR:
            if (rc == SQLITE_IOERR_SHORT_READ) {
                return NOTES_ERR_DB_DAMAGED;
            }
            return NOTES_ERR_DB_IO;
        default:
            return NOTES_ERR_DB_IO;
    }
}

Stmt::Stmt(sqlite3* db, const char* sql, bool persistent) {
    rc_ = sqlite3_prepare_v3(db, sql, -1, persistent ? SQLITE_PREPARE_PERSISTENT : 0, &stmt_,
                             nullptr);
    if (rc_ != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

Stmt::~Stmt() { sqlite3_finalize(stmt_); }

Stmt& Stmt::bind(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
}

Stmt& Stmt::bind(int i, std::string_view text) {
    sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Stmt& Stmt::bindBlob(int i, const void* data, size_t size) {
    // Zero-length blobs are still blobs, not NULL.
    static const char empty = 0;
    sqlite3_bind_blob64(stmt_, i, size ? data : &empty, size, SQLITE_TRANSIENT);
    return *this;
}

Stmt& Stmt::bindNull(int i) {
    sqlite3_bind_null(stmt_, i);
    return *this;
}

int Stmt::step() {
    if (!stmt_) return rc_;
    // A write must not become part of a search's read transaction.
    if (!sqlite3_stmt_readonly(stmt_)) EndSearchRead(sqlite3_db_handle(stmt_));
    return sqlite3_step(stmt_);
}

int Stmt::run() {
    int rc;
    while ((rc = step()) == SQLITE_ROW) {
    }
    return rc;
}

void Stmt::reset() {
    if (stmt_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

std::string Stmt::text(int col) const {
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    int n = sqlite3_column_bytes(stmt_, col);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(n)) : std::string();
}

int Exec(sqlite3* db, const char* sql) {
    EndSearchRead(db);
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

Transaction::Transaction(sqlite3* db, bool immediate) : db_(db) {
    beginRc_ = Exec(db, immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    open_ = beginRc_ == SQLITE_OK;
}

Transaction::~Transaction() {
    if (open_) {
        Exec(db_, "ROLLBACK");
    }
}

int Transaction::commit() {
    if (!open_) {
        return beginRc_ != SQLITE_OK ? beginRc_ : SQLITE_MISUSE;
    }
    int rc = Exec(db_, "COMMIT");
    if (rc == SQLITE_OK) {
        open_ = false;
    }
    return rc;
}

}  // namespace notes
