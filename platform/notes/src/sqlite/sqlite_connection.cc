// sqlite_connection.cc - connections to database files of ours, their statements, and the
// mapping of SQLite's result codes.
#include "sqlite/sqlite_connection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "sqlite/sqlite_schema.h"
#include "search_notes_sql.h"
#include "sqlite/process_owner.h"
#include "storage/transaction.h"

namespace notes {
namespace {

constexpr int kBusyTimeoutMs = 30000;

// An SQLite result as a result of the storage interface.
int fromSqlite(int rc) {
    switch (rc) {
        case SQLITE_ROW:
            return kRow;
        case SQLITE_DONE:
            return kDone;
        default:
            return StatusFromSqlite(rc);
    }
}

class SqliteStmt final : public Stmt {
public:
    SqliteStmt(Connection& owner, sqlite3* db, const char* sql, bool persistent) : owner_(owner) {
        rc_ = sqlite3_prepare_v3(db, sql, -1, persistent ? SQLITE_PREPARE_PERSISTENT : 0, &stmt_,
                                 nullptr);
        if (rc_ != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
    }
    ~SqliteStmt() override { sqlite3_finalize(stmt_); }

    bool ok() const override { return stmt_ != nullptr; }
    int prepareRc() const override { return StatusFromSqlite(rc_); }

    Stmt& bind(int i, int64_t v) override {
        sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    Stmt& bind(int i, std::string_view text) override {
        sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& bindBlob(int i, const void* data, size_t size) override {
        static const char empty = 0;  // a zero-length blob is still a blob, not NULL
        sqlite3_bind_blob64(stmt_, i, size ? data : &empty, size, SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& bindNull(int i) override {
        sqlite3_bind_null(stmt_, i);
        return *this;
    }

    int step() override {
        if (!stmt_) return StatusFromSqlite(rc_ != SQLITE_OK ? rc_ : SQLITE_MISUSE);
        // A write must not become part of a search's read transaction.
        if (!sqlite3_stmt_readonly(stmt_)) EndSearchRead(owner_);
        return fromSqlite(sqlite3_step(stmt_));
    }
    int runChanging(int64_t rows, int otherwise) override {
        const int rc = run();
        if (rc != kDone) return rc;
        return owner_.changes() == rows ? kDone : otherwise;
    }
    void reset() override {
        if (stmt_) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }

    int64_t int64(int col) const override { return sqlite3_column_int64(stmt_, col); }
    std::string text(int col) const override {
        const unsigned char* t = sqlite3_column_text(stmt_, col);
        int n = sqlite3_column_bytes(stmt_, col);
        return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(n)) : std::string();
    }
    const void* blob(int col) const override { return sqlite3_column_blob(stmt_, col); }
    size_t blobSize(int col) const override {
        return static_cast<size_t>(sqlite3_column_bytes(stmt_, col));
    }
    bool isNull(int col) const override { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

private:
    Connection& owner_;
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

uint32_t readBigEndian(const unsigned char* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// Cheap checks before SQLite sees the file: is it an SQLite file at all, and does the file
// hold every page its header announces (a truncated copy does not)?
NotesStatus checkFile(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? NOTES_ERR_DB_NOT_FOUND : NOTES_ERR_DB_ACCESS;
    }
    if (!S_ISREG(st.st_mode)) {
        return NOTES_ERR_NOT_A_DATABASE;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return NOTES_ERR_DB_ACCESS;
    }
    unsigned char header[100];
    ssize_t n = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    static const char kMagic[] = "SQLite format 3";
    if (n < 16) {
        return (n > 0 && std::memcmp(header, kMagic, static_cast<size_t>(n)) == 0)
                   ? NOTES_ERR_DB_DAMAGED
                   : NOTES_ERR_NOT_A_DATABASE;
    }
    if (std::memcmp(header, kMagic, 16) != 0) {
        return NOTES_ERR_NOT_A_DATABASE;
    }
    if (n < 100) {
        return NOTES_ERR_DB_DAMAGED;
    }
    uint32_t pageSize = readBigEndian(header + 16, 2);
    if (pageSize == 1) {
        pageSize = 65536;
    }
    uint32_t pages = readBigEndian(header + 28, 4);
    bool countValid = readBigEndian(header + 24, 4) == readBigEndian(header + 92, 4);
    struct stat wal{};
    bool walHasData = ::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0;
    if (countValid && !walHasData &&
        static_cast<uint64_t>(st.st_size) < static_cast<uint64_t>(pages) * pageSize) {
        return NOTES_ERR_DB_DAMAGED;
    }
    return NOTES_OK;
}

// Settings of the SQLite library itself, made once before its first use in the process.
// Its memory statistics are turned off: nothing here asks for them, and keeping them took a
// process-wide lock at every allocation and release SQLite made (thousands per retrieve).
// When the library was set up before (by another user in the process), it stays as it is.
void configureSqliteOnce() {
    static const bool configured = [] {
        return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    }();
    (void)configured;
}

}  // namespace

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
        case SQLITE_READONLY:
            return NOTES_ERR_DB_READONLY;
        case SQLITE_PERM:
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

NotesStatus SqliteConnection::openFile(const std::string& path, bool newFile,
                                       std::unique_ptr<SqliteConnection>* out) {
    configureSqliteOnce();
    std::unique_ptr<SqliteConnection> c(new SqliteConnection);
    // Without the connection's own mutex: callers serialise their calls (the library takes no
    // locks anywhere), and locking it at every step and column reading cost a search of many
    // notes a sixth of its time. A connection may still move between threads.
    int rc = sqlite3_open_v2(path.c_str(), &c->conn_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        return StatusFromSqlite(rc);
    }
    sqlite3_busy_timeout(c->conn_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(c->conn_, 1);
    if (int s = c->execRaw("PRAGMA journal_mode=WAL")) {
        return static_cast<NotesStatus>(s);
    }
    if (int s = c->execRaw("PRAGMA synchronous=FULL")) {
        return static_cast<NotesStatus>(s);
    }
    if (!newFile) {
        // The log and its index stay on the disk between opens, the log emptied when the last
        // connection is closed for good (after its checkpoint), so that an open does not make
        // two new files (making files is what an open of a folder cost most).
        int persist = 1;
        sqlite3_file_control(c->conn_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        if (int s = c->execRaw("PRAGMA journal_size_limit=0")) {
            return static_cast<NotesStatus>(s);
        }
        auto app = c->prepare("PRAGMA application_id", false);
        rc = app->step();
        if (rc != kRow) {
            return StatusOf(rc);
        }
        if (app->int64(0) != kApplicationId) {
            return NOTES_ERR_NOT_A_DATABASE;
        }
    }
    *out = std::move(c);
    return NOTES_OK;
}

NotesStatus SqliteConnection::Open(const std::string& path, std::unique_ptr<SqliteConnection>* out) {
    if (NotesStatus s = checkFile(path)) {
        return s;
    }
    return openFile(path, false, out);
}

NotesStatus SqliteConnection::OpenNew(const std::string& path, std::unique_ptr<SqliteConnection>* out) {
    return openFile(path, true, out);
}

SqliteConnection::~SqliteConnection() { (void)close(); }

NotesStatus SqliteConnection::close() {
    for (auto* stmt : {&begin_, &beginWrite_, &commit_, &rollback_, &pieceInsert_, &pieceSelect_,
                       &pieceDelete_, &dataVersion_}) {
        stmt->reset();  // statements before the connection
    }
    if (!conn_) {
        return NOTES_OK;
    }
    int rc = sqlite3_close_v2(conn_);
    conn_ = nullptr;
    return rc == SQLITE_OK ? NOTES_OK : NOTES_ERR_DB_IO;
}

std::unique_ptr<Stmt> SqliteConnection::prepare(const char* sql, bool persistent) {
    return std::make_unique<SqliteStmt>(*this, conn_, sql, persistent);
}

int SqliteConnection::execRaw(const char* sql) {
    return StatusFromSqlite(sqlite3_exec(conn_, sql, nullptr, nullptr, nullptr));
}

// BEGIN and COMMIT count as read-only to SQLite, so running them never ends a search's read.
int SqliteConnection::control(std::unique_ptr<Stmt>& stmt, const char* sql) {
    if (!stmt) {
        stmt = prepare(sql, true);
    }
    if (!stmt->ok()) {
        return execRaw(sql);
    }
    int rc = stmt->run();
    stmt->reset();
    return rc == kDone ? NOTES_OK : rc;
}

Stmt& SqliteConnection::own(std::unique_ptr<Stmt>& stmt, const char* sql) {
    if (!stmt) {
        stmt = prepare(sql, true);
    }
    return *stmt;
}

int SqliteConnection::changeStamp(uint64_t* stamp) {
    // data_version changes when the connection sees that another connection committed since
    // it last looked (also from another process, through the log's index); it stands still
    // for the connection's own commits, which the count of rows it changed covers instead.
    // Both only grow, so their sum grows with either.
    Stmt& s = own(dataVersion_, "PRAGMA data_version");
    int rc = s.step();
    const uint64_t version = rc == kRow ? static_cast<uint64_t>(s.int64(0)) : 0;
    s.reset();
    if (rc != kRow) {
        return rc == kDone ? NOTES_ERR_DB_IO : rc;
    }
    *stamp = version + changeCounter();
    return NOTES_OK;
}

// Reads the pieces through the connection's own statement where no other reader has it, else
// through one of its own.
class SqliteConnection::Pieces final : public PieceReader {
public:
    Pieces(SqliteConnection& conn, int64_t object) : conn_(conn) {
        static constexpr char kSql[] = "SELECT data FROM object_chunks WHERE object_id = ? ORDER BY seq";
        if (!conn_.pieceSelectInUse_) {
            stmt_ = &conn_.own(conn_.pieceSelect_, kSql);
            conn_.pieceSelectInUse_ = shared_ = true;
        } else {
            mine_ = conn_.prepare(kSql, false);
            stmt_ = mine_.get();
        }
        stmt_->bind(1, object);
    }
    ~Pieces() override {
        stmt_->reset();
        if (shared_) conn_.pieceSelectInUse_ = false;
    }
    int next() override { return stmt_->step(); }
    const unsigned char* data() const override {
        return static_cast<const unsigned char*>(stmt_->blob(0));
    }
    size_t size() const override { return stmt_->blobSize(0); }

private:
    SqliteConnection& conn_;
    std::unique_ptr<Stmt> mine_;
    Stmt* stmt_ = nullptr;
    bool shared_ = false;
};

int SqliteConnection::writePiece(int64_t object, int64_t seq, const void* data, size_t size) {
    Stmt& ins = own(pieceInsert_, "INSERT INTO object_chunks(object_id, seq, data) VALUES (?, ?, ?)");
    int rc = ins.bind(1, object).bind(2, seq).bindBlob(3, data, size).run();
    ins.reset();
    return rc == kDone ? NOTES_OK : rc;
}

std::unique_ptr<PieceReader> SqliteConnection::readPieces(int64_t object) {
    return std::make_unique<Pieces>(*this, object);
}

int SqliteConnection::deletePieces(int64_t object) {
    Stmt& del = own(pieceDelete_, "DELETE FROM object_chunks WHERE object_id = ?");
    int rc = del.bind(1, object).run();
    del.reset();
    return rc == kDone ? NOTES_OK : rc;
}

// One file takes one writer at a time: every write takes the lock at once.
int SqliteConnection::beginRaw(Begin mode) {
    return mode != Begin::kRead ? control(beginWrite_, "BEGIN IMMEDIATE") : control(begin_, "BEGIN");
}

int SqliteConnection::commitRaw() { return control(commit_, "COMMIT"); }

void SqliteConnection::rollbackRaw() { (void)control(rollback_, "ROLLBACK"); }

// The transactions that write such data commit without waiting for the disk: the save that
// claims them commits with synchronous=FULL, which flushes the write-ahead log with every
// frame written before it (and a checkpoint always flushes the log first). A crash can lose
// such unflushed data but never damages the database.
int SqliteConnection::deferSync(bool on) {
    return execRaw(on ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL");
}

Owner SqliteConnection::owner() { return ProcessOwner(); }

bool SqliteConnection::ownerAlive(const Owner& owner) { return ProcessOwnerAlive(owner); }

int SqliteConnection::spaceUsage(int64_t* allocated, int64_t* unused) {
    int64_t values[3] = {0, 0, 0};
    const char* pragmas[3] = {"PRAGMA page_count", "PRAGMA freelist_count", "PRAGMA page_size"};
    for (int i = 0; i < 3; ++i) {
        auto q = prepare(pragmas[i], false);
        int rc = q->step();
        if (rc != kRow) {
            return rc == kDone ? NOTES_ERR_DB_IO : rc;
        }
        values[i] = q->int64(0);
    }
    *allocated = values[0] * values[2];
    *unused = values[1] * values[2];
    return NOTES_OK;
}

int SqliteConnection::checkStore(const std::function<void(const std::string&)>& report) {
    // SQLite's own check of the file: pages, free list, every index against its table.
    auto q = prepare("PRAGMA integrity_check(100)", false);
    int rc;
    while ((rc = q->step()) == kRow) {
        const std::string line = q->text(0);
        if (line != "ok") report("file: " + line);
    }
    return rc == kDone ? NOTES_OK : rc;
}

int SqliteConnection::compactStore() {
    // VACUUM rewrites the file in one write transaction (others' saves wait for it, their reads
    // go on from what they see); the checkpoint then moves the new pages into the file and
    // cuts it short, which only happens while nobody else is reading the file.
    if (int rc = execRaw("VACUUM")) return rc;
    auto q = prepare("PRAGMA wal_checkpoint(TRUNCATE)", false);
    const int rc = q->step();
    return rc == kRow || rc == kDone ? NOTES_OK : rc;
}

int SqliteConnection::keepsCounts() {
    auto q = prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'doc_counts'", false);
    int rc = q->step();
    return rc == kRow ? 1 : rc == kDone ? 0 : rc;
}

int SqliteConnection::itemIndexes() {
    // SQLite keeps each index's statement as it was written; an index of the same name made
    // some other way is not relied on.
    size_t found = 0;
    {
        auto q = prepare("SELECT sql FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'items'", false);
        int rc;
        while ((rc = q->step()) == kRow) {
            const std::string sql = q->text(0);
            for (const char* index : item_sql::kCreateIndexes) {
                found += sql == index ? 1 : 0;
            }
        }
        if (rc != kDone) {
            return -1;
        }
    }
    bool usable = found == std::size(item_sql::kCreateIndexes);
    for (const item_sql::PlannedQuery& query : item_sql::kPlannedQueries) {
        if (!usable) {
            break;
        }
        auto plan = prepare(("EXPLAIN QUERY PLAN " + std::string(query.sql)).c_str(), false);
        bool uses = false;
        int rc;
        while ((rc = plan->step()) == kRow) {
            const std::string detail = plan->text(3);
            uses = uses || detail.find(query.plan) != std::string::npos;
            usable = usable && detail.find("TEMP B-TREE") == std::string::npos;
        }
        if (rc != kDone) {
            return -1;
        }
        usable = usable && uses;
    }
    return usable ? 1 : 0;
}

}  // namespace notes
