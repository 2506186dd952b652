// sqlite_util.cc - statements, transactions and result-code mapping.
#include "sqlite_util.h"

namespace notes {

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

int Stmt::step() { return stmt_ ? sqlite3_step(stmt_) : rc_; }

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

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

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
