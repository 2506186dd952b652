// transaction.cc - transactions, fixed SQL text and the searches' read transactions.
#include "storage/transaction.h"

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
};

namespace {

using SearchState = SearchRead::State;

std::mutex& searchMutex() {
    static std::mutex m;
    return m;
}

std::unordered_map<const Connection*, SearchState>& searches() {
    static std::unordered_map<const Connection*, SearchState> map;
    return map;
}

std::atomic<int> activeSearches{0};

// Ends the read transaction of a state; the caller holds the mutex.
void endRead(Connection& conn, SearchState& state) {
    if (!state.open) return;
    state.open = false;
    if (!conn.inTransaction()) return;  // already ended by the engine itself
    // A read-only transaction: committing it changes nothing; if it cannot be committed,
    // rolling it back loses nothing either.
    if (conn.commitRaw() != NOTES_OK) {
        conn.rollbackRaw();
    }
}

}  // namespace

SearchRead::SearchRead(Connection& conn) : conn_(conn) {
    std::lock_guard<std::mutex> lock(searchMutex());
    SearchState& state = searches()[&conn_];
    state_ = &state;
    state.depth += 1;
    activeSearches.fetch_add(1, std::memory_order_relaxed);
}

SearchRead::~SearchRead() {
    std::lock_guard<std::mutex> lock(searchMutex());
    auto it = searches().find(&conn_);
    if (it != searches().end() && --it->second.depth <= 0) {
        endRead(conn_, it->second);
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
    if (state.open || conn_.inTransaction()) return;
    // A failed BEGIN leaves the reads in autocommit mode, each its own transaction.
    state.open = conn_.beginRaw(Begin::kRead) == NOTES_OK;
    if (state.open) state.reads += 1;
}

uint64_t SearchRead::readsBegun() const { return state_->reads; }

void EndSearchRead(Connection& conn) {
    if (activeSearches.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard<std::mutex> lock(searchMutex());
    auto it = searches().find(&conn);
    if (it != searches().end()) endRead(conn, it->second);
}

void RenewSearchRead(Connection& conn) {
    if (activeSearches.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard<std::mutex> lock(searchMutex());
    auto it = searches().find(&conn);
    if (it == searches().end() || !it->second.open) return;
    SearchState& state = it->second;
    endRead(conn, state);
    if (conn.inTransaction()) return;
    state.open = conn.beginRaw(Begin::kRead) == NOTES_OK;
    if (state.open) state.reads += 1;
}

int Exec(Connection& conn, const char* sql) {
    EndSearchRead(conn);
    return conn.execRaw(sql);
}

Transaction::Transaction(Connection& conn, Begin mode) : conn_(conn) {
    EndSearchRead(conn_);
    beginRc_ = conn_.beginRaw(mode);
    open_ = beginRc_ == NOTES_OK;
}

Transaction::~Transaction() {
    if (open_) {
        EndSearchRead(conn_);
        conn_.rollbackRaw();
    }
}

int Transaction::commit() {
    if (!open_) {
        return beginRc_ != NOTES_OK ? beginRc_ : NOTES_ERR_DB_IO;
    }
    EndSearchRead(conn_);
    int rc = conn_.commitRaw();
    if (rc == NOTES_OK) {
        open_ = false;
    }
    return rc;
}

}  // namespace notes
