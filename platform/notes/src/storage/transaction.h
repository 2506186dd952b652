// transaction.h - transactions over the storage interface, fixed SQL text, and the read
// transaction a search keeps open across the notes it reads.
#pragma once

#include <cstdint>

#include "storage/storage.h"

namespace notes {

// Runs fixed SQL text (no parameters): NOTES_OK or a failure. Ends a search's read
// transaction on the connection first (see SearchRead).
int Exec(Connection& conn, const char* sql);

// A transaction that rolls back unless committed.
class Transaction {
public:
    // immediate: take the write lock at once (waiting through the busy timeout).
    Transaction(Connection& conn, bool immediate)
        : Transaction(conn, immediate ? Begin::kWrite : Begin::kRead) {}
    Transaction(Connection& conn, Begin mode);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    int beginRc() const { return beginRc_; }
    int commit();

private:
    Connection& conn_;
    int beginRc_;
    bool open_;
};

// The read transaction a search keeps open on a connection across the notes it reads, so
// that the database's read locks are taken once per search rather than once per note.
// Whatever else runs on the connection and may write or open a transaction of its own (a
// search callback that saves or deletes a note, say) ends it first through EndSearchRead;
// the search then begins a new one at its next read and so sees what was written. Searches
// nested on one connection share the outermost one's transaction.
class SearchRead {
public:
    explicit SearchRead(Connection& conn);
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
    Connection& conn_;
    // The connection's entry among the searches running: it stays in place (and is only
    // touched by whoever uses the connection) until the last search of the connection ends.
    State* state_;
};

// Commits (ends) a search's read transaction on the connection, if one is open. Statements
// that write, every Exec and every transaction of ours call it; it costs one atomic load
// while no search runs.
void EndSearchRead(Connection& conn);

// Ends a search's read transaction on the connection, if one is open, and begins the next at
// once: what the search reads from then on is what stands then (a statement that waited for
// others to commit read a snapshot from before its wait).
void RenewSearchRead(Connection& conn);

}  // namespace notes
