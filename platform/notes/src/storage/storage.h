// storage.h - the storage interface under the Notes model: a connection to the store of one
// Notes database, its prepared statements with bound parameters (no caller text ever becomes
// SQL), its transactions and its change counter. The model speaks only through it; each
// engine (sqlite/, postgres/) implements it.
//
// Results: a step or a run gives kRow or kDone, every other call NOTES_OK; a failure gives
// the status the engine's error maps to (busy, full, damaged, I/O, ...), never 0. Inside a
// transaction an engine may send a statement that only writes without waiting for it (a
// server's): its failure is then reported by the next call that waits for the store and
// gives a status (a read, lastInsertId) or by the commit, and the transaction changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "inotes.h"

namespace notes {

// Outside the range of statuses, so that a result is one int whatever it says.
inline constexpr int kRow = 0x10000;
inline constexpr int kDone = 0x10001;

// The status of a result: NOTES_OK for a row, done or OK, else the failure.
inline NotesStatus StatusOf(int rc) {
    return rc == kRow || rc == kDone ? NOTES_OK : static_cast<NotesStatus>(rc);
}

// A prepared statement; reset after each use. Parameters count from 1, columns from 0.
class Stmt {
public:
    virtual ~Stmt() = default;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    // False when the statement could not be prepared; prepareRc() says why.
    virtual bool ok() const = 0;
    virtual int prepareRc() const = 0;

    virtual Stmt& bind(int i, int64_t v) = 0;
    virtual Stmt& bind(int i, std::string_view text) = 0;
    // A zero-length value is still a value, not NULL.
    virtual Stmt& bindBlob(int i, const void* data, size_t size) = 0;
    virtual Stmt& bindNull(int i) = 0;

    // kRow, kDone or a failure.
    virtual int step() = 0;
    // Runs to completion: kDone or a failure.
    int run() {
        int rc;
        while ((rc = step()) == kRow) {
        }
        return rc;
    }
    // Runs a statement that writes, which must change exactly rows rows, else fail with
    // otherwise: kDone or a failure. Inside a transaction an engine may check it where the
    // statement runs and report a failure with the commit instead (the transaction then
    // changes nothing), so that the statement need not be waited for.
    virtual int runChanging(int64_t rows, int otherwise) = 0;
    // Ends the statement's use and drops its bindings.
    virtual void reset() = 0;

    virtual int64_t int64(int col) const = 0;
    virtual std::string text(int col) const = 0;
    // Null for a NULL; valid until the next step or reset.
    virtual const void* blob(int col) const = 0;
    virtual size_t blobSize(int col) const = 0;
    virtual bool isNull(int col) const = 0;

protected:
    Stmt() = default;
};

// Who holds attachment data that no saved note claims yet, as the store can later tell whether
// that holder still lives (its data are collected once it does not).
struct Owner {
    std::string boot;
    int64_t pid = 0;
    int64_t start = 0;
};

// The stored bytes of one attachment object, read piece by piece in order.
class PieceReader {
public:
    virtual ~PieceReader() = default;
    PieceReader(const PieceReader&) = delete;
    PieceReader& operator=(const PieceReader&) = delete;
    // kRow with the next piece in data() and size() (valid until the next call), kDone after
    // the last piece, or a failure.
    virtual int next() = 0;
    virtual const unsigned char* data() const = 0;
    virtual size_t size() const = 0;

protected:
    PieceReader() = default;
};

// How a transaction begins: reading; writing, holding the database's write lock at once (so
// that what it reads stays true until it commits); writing only rows of its own that nobody
// else reads or changes meanwhile (attachment data not yet claimed), which needs the lock
// only where the engine has one lock for all writers; or saving notes beside other savers
// where the database orders the saves itself (each note's row locked as it is read, the
// modification time drawn by the database: see drawsStamps), else as kWrite.
enum class Begin { kRead, kWrite, kOwnRows, kNotes };

// A connection to the store of one Notes database. Callers serialise their calls on it.
class Connection {
public:
    virtual ~Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A statement of the SQL text; persistent: kept for many uses (the connection's cache).
    virtual std::unique_ptr<Stmt> prepare(const char* sql, bool persistent) = 0;
    // Runs fixed SQL text without parameters: NOTES_OK or a failure. Use Exec (transaction.h),
    // which ends a search's read first.
    virtual int execRaw(const char* sql) = 0;

    // The transaction primitives (use Transaction and SearchRead): begin (a lock is waited for
    // through the busy timeout); commit; roll back (best effort).
    virtual int beginRaw(Begin mode) = 0;
    virtual int commitRaw() = 0;
    virtual void rollbackRaw() = 0;
    virtual bool inTransaction() const = 0;

    // Rows changed by the last statement that wrote.
    virtual int64_t changes() const = 0;
    // The ID of the last row inserted: NOTES_OK, or the failure of what led up to it (an
    // engine that sends statements ahead learns here how they went).
    virtual int lastInsertId(int64_t* id) = 0;
    // The ID for the next new attachment object, known before its row is inserted, so that
    // the statements that write the object need not wait for the insert; 0 where the engine
    // gives none (the row is inserted without an ID and lastInsertId() tells it).
    virtual int64_t takeObjectId() = 0;
    // Grows with every row this connection changes: reads made while it stands still (and
    // within one transaction) still hold.
    virtual uint64_t changeCounter() const = 0;
    // A stamp of what the database holds, seen from this connection: it grows whenever a
    // change of the database was committed since the last call, by this connection or any
    // other, of any process. NOTES_OK with it; kDone where the engine gives no stamp (compare
    // none then); or a failure. Read before what it vouches for, outside a write transaction.
    virtual int changeStamp(uint64_t* stamp) {
        (void)stamp;
        return kDone;
    }

    // The pieces of objects' stored bytes, numbered from 0 within each object: one written,
    // all read in order (one reader of a connection at a time reads fastest), all deleted.
    virtual int writePiece(int64_t object, int64_t seq, const void* data, size_t size) = 0;
    virtual std::unique_ptr<PieceReader> readPieces(int64_t object) = 0;
    virtual int deletePieces(int64_t object) = 0;

    // The holder of what this connection writes pending; whether a holder still lives (a
    // holder of another kind is dead to this store).
    virtual Owner owner() = 0;
    virtual bool ownerAlive(const Owner& owner) = 0;

    // Commits of data nobody holds yet (attachment data of unsaved notes) need not wait for
    // the disk: the save that claims them does. On (true) and back off (false): NOTES_OK or a
    // failure.
    virtual int deferSync(bool on) = 0;

    // Whether every value stored has its column's declared type (a server's tables); in an
    // SQLite file a column holds whatever was written into it, so readers check.
    virtual bool typedColumns() const = 0;

    // Whether the database holds the item indexes of new databases as they are made and the
    // searches' queries are planned through them: 1 yes, 0 no, -1 could not tell (ask again).
    virtual int itemIndexes() = 0;

    // Who the current user is where the store itself knows: a server that maps the role it
    // authenticated to a Notes name and holds it to the access list. kRow with that name (""
    // for a role without one) and its level and flags in this database; kDone where the user
    // is the one NOTES.INI names; or a failure.
    virtual int storeUser(std::string* name, uint16_t* level, uint16_t* flags) {
        (void)name, (void)level, (void)flags;
        return kDone;
    }
    // Whether the database keeps counts of its documents (a table doc_counts; databases made
    // before have none): 1 yes, 0 no, else a failure. Safe inside a transaction of any kind.
    virtual int keepsCounts() = 0;
    // Whether the database draws the modification times of saves itself, so that saves need
    // not take turns: 1 yes, 0 no (saves take the write lock and the caller's clock gives the
    // times), else a failure. Where it does, the statements of a save call notes_stamp()
    // (which also marks the save as in flight until it ends) and lock the note's row
    // (FOR UPDATE), and a table of notes modified since a time first calls notes_taken(),
    // which waits for the saves in flight and gives the time the table stands for.
    virtual int drawsStamps() = 0;
    // The statement that adds ?2 to the count of the key ?1 (doc_counts.h) inside a write
    // transaction without waiting for any other writer: here a row of change of its own (rows
    // a file deletes leave nothing behind that a count reads).
    virtual const char* countChangeSql() const { return "INSERT INTO doc_counts(form, n) VALUES (?1, ?2)"; }
    // Where the database draws the times (drawsStamps 1), the two statements of a save beside
    // the note's own: one that waits for any other save making a new note of the ID ?1 (that
    // ID's own lock, held to the end of the transaction; one row), and one giving the drawn
    // time and a new note's ID (one row, in that order). nullptr where saves take turns.
    virtual const char* newIdLockSql() const { return nullptr; }
    virtual const char* newNoteStampSql() const { return nullptr; }

    // Bytes the database takes in its store, and of those the bytes free for reuse.
    virtual int spaceUsage(int64_t* allocated, int64_t* unused) = 0;

    // The engine's own check of its store: each fault it finds goes to report, one text each;
    // NOTES_OK when the check ran, whatever it found. A server keeps its storage sound itself:
    // an engine of a server checks nothing here.
    virtual int checkStore(const std::function<void(const std::string&)>& report) {
        (void)report;
        return NOTES_OK;
    }
    // Gives the space of deleted data back to the file system, under the store's write lock:
    // NOTES_OK or a failure. A server gives space back itself (its own vacuum): refused.
    virtual int compactStore() { return NOTES_ERR_DB_SERVER_KEPT; }

    // Memory kept for data read (pages) is dropped: the data may have changed unseen.
    virtual void releaseCache() = 0;
    // The database was changed behind the connection's back: when closed, it writes nothing
    // back into it.
    virtual void closeWithoutWriting() = 0;

protected:
    Connection() = default;
};

}  // namespace notes
