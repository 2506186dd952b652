// pg_connection.h - the storage interface on a PostgreSQL server: one libpq connection to
// the server, working in the schema of one Notes database (see pg_catalogue.h).
//
// Statements are written as for SQLite, with ? or ?N parameters; they are sent with $N.
// Values go and come in binary form (bytea as its bytes, numbers as numbers). A statement
// kept for many uses is prepared on the server at its first use; any other one is sent with
// its parameters in one round trip. A write transaction takes the database's transaction
// lock at once, so that writers of one Notes database follow each other as on SQLite.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <string>

#include "storage/storage.h"

namespace notes {

// Status for a failed libpq call: the SQLSTATE of the result if there is one, else the state
// of the connection.
NotesStatus StatusFromPg(PGconn* conn, const PGresult* result);

// The SQL text with ? and ?N parameters written as $N (outside quoted literals and names).
std::string PgParameters(const char* sql);

class PgConnection final : public Connection {
public:
    // Connects with a libpq connection string (a service name, host, ...; never a password
    // written in a setting: libpq's password file, service file, peer or certificates give
    // it). schema: the Notes database's schema to work in ("" for none).
    static NotesStatus Open(const std::string& conninfo, const std::string& schema,
                            std::unique_ptr<PgConnection>* out);
    ~PgConnection() override;

    std::unique_ptr<Stmt> prepare(const char* sql, bool persistent) override;
    int execRaw(const char* sql) override;
    int beginRaw(Begin mode) override;
    int commitRaw() override;
    void rollbackRaw() override;
    bool inTransaction() const override;
    int64_t changes() const override { return changes_; }
    int64_t lastInsertId() const override;
    uint64_t changeCounter() const override { return changeCounter_; }
    int writePiece(int64_t object, int64_t seq, const void* data, size_t size) override;
    std::unique_ptr<PieceReader> readPieces(int64_t object) override;
    int deletePieces(int64_t object) override;
    // The server's session of this connection: its process on the server and its start, so
    // that writers on other machines are judged by what the server sees.
    Owner owner() override;
    bool ownerAlive(const Owner& owner) override;
    int deferSync(bool on) override;
    int spaceUsage(int64_t* allocated, int64_t* unused) override;
    // The searches read notes row by row: the item indexes are SQLite's.
    bool typedColumns() const override { return true; }
    int itemIndexes() override { return 0; }
    // The server keeps what it reads; nothing to drop or to keep from writing.
    void releaseCache() override {}
    void closeWithoutWriting() override {}

    PGconn* raw() const { return conn_; }
    // The key of the transaction lock of the schema's database (its catalogue number).
    void setLockKey(int64_t key) { lockKey_ = key; }
    int64_t lockKey() const { return lockKey_; }
    // What a statement that wrote reports (its rows changed), for changes() and the counter.
    void noteWritten(const PGresult* result);
    // A name for a statement prepared on the server.
    std::string nextStatementName() {
        std::string name(1, 'q');
        name += std::to_string(++statements_);
        return name;
    }

private:
    PgConnection() = default;
    Stmt& own(std::unique_ptr<Stmt>& stmt, const char* sql);
    class Pieces;
    PGconn* conn_ = nullptr;
    int64_t changes_ = 0;
    uint64_t changeCounter_ = 0;
    int64_t lockKey_ = 0;
    Owner owner_;  // pid 0 until asked
    uint64_t statements_ = 0;
    std::unique_ptr<Stmt> pieceInsert_, pieceDelete_, lastId_, lock_, alive_;
};

}  // namespace notes
