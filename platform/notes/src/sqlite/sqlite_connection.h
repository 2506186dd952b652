// sqlite_connection.h - the storage interface on SQLite: a connection to one database file of
// ours and its prepared statements, and the mapping of SQLite's result codes to statuses.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

#include "storage/storage.h"

namespace notes {

// Status for a failed SQLite call (busy, full, corrupt, not a database, I/O, ...).
NotesStatus StatusFromSqlite(int rc);

class SqliteConnection final : public Connection {
public:
    // Opens an existing file of ours: checked cheaply first (an SQLite file that holds every
    // page its header announces), configured (write-ahead log kept between opens, full
    // synchronous commits, busy timeout) and its application ID checked.
    static NotesStatus Open(const std::string& path, std::unique_ptr<SqliteConnection>* out);
    // Opens a file that nobody else uses yet (being built).
    static NotesStatus OpenNew(const std::string& path, std::unique_ptr<SqliteConnection>* out);
    ~SqliteConnection() override;

    std::unique_ptr<Stmt> prepare(const char* sql, bool persistent) override;
    int execRaw(const char* sql) override;
    int beginRaw(Begin mode) override;
    int commitRaw() override;
    void rollbackRaw() override;
    bool inTransaction() const override { return !sqlite3_get_autocommit(conn_); }
    int64_t changes() const override { return sqlite3_changes64(conn_); }
    int lastInsertId(int64_t* id) override {
        *id = sqlite3_last_insert_rowid(conn_);
        return NOTES_OK;
    }
    // The insert gives the ID: nothing is waited for.
    int64_t takeObjectId() override { return 0; }
    uint64_t changeCounter() const override {
        return static_cast<uint64_t>(sqlite3_total_changes64(conn_));
    }
    // SQLite's count of the commits of other connections it noticed (PRAGMA data_version)
    // plus the rows this connection changed.
    int changeStamp(uint64_t* stamp) override;
    int writePiece(int64_t object, int64_t seq, const void* data, size_t size) override;
    std::unique_ptr<PieceReader> readPieces(int64_t object) override;
    int deletePieces(int64_t object) override;
    Owner owner() override;
    bool ownerAlive(const Owner& owner) override;
    int deferSync(bool on) override;
    int spaceUsage(int64_t* allocated, int64_t* unused) override;
    int checkStore(const std::function<void(const std::string&)>& report) override;
    int compactStore() override;
    bool typedColumns() const override { return false; }
    int itemIndexes() override;
    int keepsCounts() override;
    // A file takes one writer at a time: saves take turns, the caller's clock gives the times.
    int drawsStamps() override { return 0; }
    void releaseCache() override { sqlite3_db_release_memory(conn_); }
    void closeWithoutWriting() override {
        sqlite3_db_config(conn_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }

    // Closes the connection: NOTES_OK, or the status of a close that could not write the
    // file up to date.
    NotesStatus close();

private:
    SqliteConnection() = default;
    static NotesStatus openFile(const std::string& path, bool newFile,
                                std::unique_ptr<SqliteConnection>* out);
    class Pieces;
    // Runs one of the connection's transaction statements, prepared at first use.
    int control(std::unique_ptr<Stmt>& stmt, const char* sql);
    // One of the connection's own statements, prepared at first use.
    Stmt& own(std::unique_ptr<Stmt>& stmt, const char* sql);
    sqlite3* conn_ = nullptr;
    std::unique_ptr<Stmt> begin_, beginWrite_, commit_, rollback_;
    std::unique_ptr<Stmt> pieceInsert_, pieceSelect_, pieceDelete_, dataVersion_;
    bool pieceSelectInUse_ = false;
};

}  // namespace notes
