// pg_connection.h - the storage interface on a PostgreSQL server: one libpq connection to
// the server, working in the schema of one Notes database (see pg_catalogue.h).
//
// Statements are written as for SQLite, with ? or ?N parameters; they are sent with $N.
// Values go and come in binary form (bytea as its bytes, numbers as numbers). A statement
// kept for many uses is prepared on the server at its first use (the preparation goes with
// that use). A write transaction takes the database's transaction lock at once, so that
// writers of one Notes database follow each other as on SQLite.
//
// The connection works in libpq's pipeline mode: statements go out one after the other and
// their answers are read when someone needs one. A statement that reads waits for its
// answer; so does every statement outside a transaction. Inside a transaction a statement
// that only writes is sent and not waited for: its answer comes with the next one awaited
// (a read, the ID of a new row, the commit), and a failure among them is what that awaited
// call and the commit report, so that a transaction which failed anywhere never reports
// success. A transaction that only read ends without waiting for its commit's answer.
#pragma once

#include "postgres/pg_libpq.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "storage/storage.h"

namespace notes {

// Status for a failed libpq call: the SQLSTATE of the result if there is one, else the state
// of the connection.
NotesStatus StatusFromPg(PGconn* conn, const PGresult* result);

// The SQL text with ? and ?N parameters written as $N (outside quoted literals and names).
std::string PgParameters(const char* sql);

// How many times this process has waited for a server's answers (on any connection): once
// per exchange, in which every statement sent since the last one is answered, and once per
// connection made. For the benchmark and the tests of how few exchanges a call takes.
uint64_t PgRoundTrips();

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
    int64_t changes() const override;
    int lastInsertId(int64_t* id) override;
    uint64_t changeCounter() const override;
    // Drawn from the objects' sequence one ahead (the next drawn with the exchange that uses
    // this one).
    int64_t takeObjectId() override;
    int writePiece(int64_t object, int64_t seq, const void* data, size_t size) override;
    std::unique_ptr<PieceReader> readPieces(int64_t object) override;
    int deletePieces(int64_t object) override;
    // The server's session of this connection: its process on the server and its start, so
    // that writers on other machines are judged by what the server sees.
    Owner owner() override;
    bool ownerAlive(const Owner& owner) override;
    int deferSync(bool on) override;
    int spaceUsage(int64_t* allocated, int64_t* unused) override;
    // The role's Notes name and access where the server enforces the access list (pg_access.h).
    int storeUser(std::string* name, uint16_t* level, uint16_t* flags) override;
    // The searches read notes row by row: the item indexes are SQLite's.
    bool typedColumns() const override { return true; }
    int itemIndexes() override { return 0; }
    // Asked in the exchange of the open (useSchema).
    int keepsCounts() override;
    // Where the schema has the functions of ordered saves (pg_schema.h); databases made
    // before them take turns as on a file. Asked with keepsCounts.
    int drawsStamps() override;
    // Changes a row of the count in place where no other writer holds one (see the .cc).
    const char* countChangeSql() const override;
    const char* newIdLockSql() const override;
    const char* newNoteStampSql() const override;
    // The server keeps what it reads; nothing to drop or to keep from writing.
    void releaseCache() override {}
    void closeWithoutWriting() override {}

    PGconn* raw() const { return conn_; }
    // Works in the schema of a Notes database from now on: NOTES_OK or a failure. What its
    // first store needs (the session as the owner of unsaved data, an object ID) is asked
    // for in the same exchange.
    int useSchema(const std::string& schema);
    // The key of the transaction lock of the schema's database (its catalogue number).
    void setLockKey(int64_t key) { lockKey_ = key; }
    int64_t lockKey() const { return lockKey_; }

    // The answer to one statement sent: ready once read; its result when it succeeded (rows
    // or a command's), else the failure's status.
    struct Answer {
        ~Answer() { PQclear(result); }
        PGresult* result = nullptr;
        int status = NOTES_OK;
        bool ready = false;
    };
    // A statement prepared on the server under a name (sent: its preparation went out and
    // has not failed).
    struct Prepared {
        std::string name;
        bool sent = false;
    };
    // One statement to send: its text ($N parameters) or prepared form, its values.
    struct Request {
        const std::string* sql = nullptr;
        std::shared_ptr<Prepared> prepared;  // null: sent with its text
        int count = 0;
        const char* const* values = nullptr;
        const int* lengths = nullptr;
        const int* formats = nullptr;
        size_t bytes = 0;       // of all values
        bool writes = false;    // changes rows: counted in changes() and the change counter
        bool big = false;       // its answer may be large (pieces)
        int64_t rows = -1;      // a check form: the rows it must change, else fails with...
        int otherwise = NOTES_OK;  // ...this status
    };
    // Sends a statement. With answer, its result is kept for the caller (wait() reads it);
    // without, nobody waits for it and a failure of it counts against the transaction.
    std::shared_ptr<Answer> send(const Request& request, bool answer);
    // Waits for the answer (reading every answer due before it).
    void await(const Answer& answer);
    std::shared_ptr<Prepared> newPrepared() {
        auto p = std::make_shared<Prepared>();
        p->name = "q" + std::to_string(++statements_);
        return p;
    }

private:
    PgConnection() = default;
    Stmt& own(std::unique_ptr<Stmt>& stmt, const char* sql);
    class Pieces;
    // A statement or a synchronisation point sent and not yet answered.
    struct Sent {
        bool sync = false;
        bool prepare = false;
        std::shared_ptr<Answer> answer;
        std::shared_ptr<Prepared> prepared;  // of a preparation
        uint64_t tx = 0;                     // the transaction it belongs to (0: none)
        bool writes = false;
        bool big = false;
        int64_t rows = -1;
        int otherwise = NOTES_OK;
    };
    // Sends a statement of fixed text, without parameters.
    std::shared_ptr<Answer> sendText(const std::string& sql, bool writes, bool answer);
    void push(Sent sent);
    void sync();
    // One exchange: a synchronisation point after what was sent, then every answer read.
    void wait();
    // The answers to what was sent are lost with the connection.
    void lost();
    void arrived(Sent& sent, PGresult* result, int* segmentFailure);
    // Asks for the next object ID unless one is here or on its way.
    void drawObjectId();
    // Asks what the schema holds unless known or on its way.
    void askFeatures();
    // Reads the answer of askFeatures once: NOTES_OK, else a failure (asked again next time).
    int features();
    int awaitedStatus(const std::string& sql, bool writes);
    PGconn* conn_ = nullptr;
    std::deque<Sent> sent_;
    size_t unsynced_ = 0;      // statements sent since the last synchronisation point
    size_t writesAhead_ = 0;   // statements that write, sent and not yet answered
    size_t bigAhead_ = 0;      // large answers due
    bool inTx_ = false;
    bool txWrote_ = false;     // the transaction sent a statement that writes
    uint64_t tx_ = 0;          // the current (or last) transaction's number
    int txFailure_ = NOTES_OK; // the first failure of a statement of it nobody waited for
    bool deferSync_ = false;
    int64_t changes_ = 0;
    uint64_t changeCounter_ = 0;
    int64_t lockKey_ = 0;
    int64_t spareObjectId_ = 0;
    std::shared_ptr<Answer> drawing_;  // the next object ID, on its way
    std::shared_ptr<Answer> session_;  // the owner's query, on its way
    std::shared_ptr<Answer> features_;  // what the schema holds (keepsCounts), on its way
    int keepsCounts_ = -1;  // -1 until known
    int drawsStamps_ = -1;  // known with keepsCounts_
    Owner owner_;  // pid 0 until asked
    uint64_t statements_ = 0;
    int underAccess_ = -1;  // whether the schema's database is under access: -1 not asked yet
    std::unique_ptr<Stmt> pieceInsert_, pieceDelete_, alive_;
    std::shared_ptr<Prepared> lock_, lastId_, nextObject_, pieces_;
};

}  // namespace notes
