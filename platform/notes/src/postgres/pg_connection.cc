// pg_connection.cc - connections to a PostgreSQL server, their statements and the mapping
// of the server's errors.
#include "postgres/pg_connection.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "postgres/pg_text.h"
#include "storage/transaction.h"

namespace notes {
namespace {

// Type OIDs of the values read (fixed in every server's catalogue).
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kNumericOid = 1700;

int64_t bigEndian(const char* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    }
    // Sign-extends values shorter than 8 bytes.
    const int shift = 64 - 8 * n;
    return shift > 0 ? static_cast<int64_t>(v << shift) >> shift : static_cast<int64_t>(v);
}

// The whole part of a numeric in binary form (what sum() of integers gives): digit count,
// weight of the first digit, sign, scale, then base-10000 digits.
int64_t numericValue(const char* p, int n) {
    if (n < 8) return 0;
    const int digits = static_cast<int>(bigEndian(p, 2));
    const int weight = static_cast<int>(bigEndian(p + 2, 2));
    const bool negative = (bigEndian(p + 4, 2) & 0xFFFF) == 0x4000;
    if (n < 8 + 2 * digits) return 0;
    int64_t v = 0;
    for (int i = 0; i <= weight; ++i) {
        v = v * 10000 + (i < digits ? bigEndian(p + 8 + 2 * i, 2) : 0);
    }
    return negative ? -v : v;
}

// Whether a statement only reads (a search's read transaction may stay open around it).
bool readsOnly(std::string_view sql) {
    size_t i = 0;
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    std::string word;
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i]))) {
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
    }
    return word == "SELECT" || word == "WITH" || word == "VALUES" || word == "SHOW";
}

void ignoreNotice(void*, const char*) {}

class PgStmt final : public Stmt {
public:
    PgStmt(PgConnection& conn, const char* sql, bool persistent)
        : conn_(conn), sql_(PgParameters(sql)), persistent_(persistent), readsOnly_(readsOnly(sql)) {}
    ~PgStmt() override { PQclear(result_); }

    bool ok() const override { return true; }  // the server parses at the first use
    int prepareRc() const override { return NOTES_OK; }

    Stmt& bind(int i, int64_t v) override {
        Param& p = param(i);
        p.bytes = std::to_string(v);
        p.binary = false;
        return *this;
    }
    Stmt& bind(int i, std::string_view text) override {
        Param& p = param(i);
        p.bytes = PgTextOut(text);
        p.binary = false;
        return *this;
    }
    Stmt& bindBlob(int i, const void* data, size_t size) override {
        Param& p = param(i);
        p.bytes.assign(static_cast<const char*>(data), size);
        p.binary = true;
        return *this;
    }
    Stmt& bindNull(int i) override {
        param(i).null = true;
        return *this;
    }

    int step() override {
        if (result_ == nullptr && !failed_) {
            return execute();
        }
        if (failed_ || ++row_ >= PQntuples(result_)) {
            return kDone;
        }
        return kRow;
    }
    void reset() override {
        PQclear(result_);
        result_ = nullptr;
        failed_ = false;
        row_ = 0;
        params_.clear();
    }

    int64_t int64(int col) const override {
        if (!has(col)) return 0;
        const char* v = PQgetvalue(result_, row_, col);
        const int n = PQgetlength(result_, row_, col);
        switch (PQftype(result_, col)) {
            case kInt8Oid:
            case kInt4Oid:
            case kInt2Oid:
            case kBoolOid:
                return bigEndian(v, n);
            case kNumericOid:
                return numericValue(v, n);
            case kFloat8Oid: {
                const int64_t bits = bigEndian(v, 8);
                double d;
                std::memcpy(&d, &bits, sizeof d);
                return static_cast<int64_t>(d);
            }
            case kByteaOid:
                return 0;
            default:
                return std::strtoll(std::string(v, static_cast<size_t>(n)).c_str(), nullptr, 10);
        }
    }
    std::string text(int col) const override {
        if (!has(col)) return std::string();
        switch (PQftype(result_, col)) {
            case kInt8Oid:
            case kInt4Oid:
            case kInt2Oid:
            case kBoolOid:
                return std::to_string(int64(col));
            case kByteaOid:
                return std::string(PQgetvalue(result_, row_, col),
                                   static_cast<size_t>(PQgetlength(result_, row_, col)));
            default:
                return PgTextIn(PQgetvalue(result_, row_, col),
                                static_cast<size_t>(PQgetlength(result_, row_, col)));
        }
    }
    // As on SQLite, an empty value reads as a null pointer of size 0. A text's bytes are the
    // ones the stand-in gave it (pg_text.h).
    const void* blob(int col) const override {
        if (const std::string* bytes = textBytes(col)) return bytes->empty() ? nullptr : bytes->data();
        return has(col) && PQgetlength(result_, row_, col) > 0 ? PQgetvalue(result_, row_, col) : nullptr;
    }
    size_t blobSize(int col) const override {
        if (const std::string* bytes = textBytes(col)) return bytes->size();
        return has(col) ? static_cast<size_t>(PQgetlength(result_, row_, col)) : 0;
    }
    bool isNull(int col) const override { return !has(col); }

private:
    struct Param {
        std::string bytes;
        bool null = false;
        bool binary = false;
    };

    Param& param(int i) {
        if (static_cast<size_t>(i) > params_.size()) params_.resize(static_cast<size_t>(i));
        Param& p = params_[static_cast<size_t>(i) - 1];
        p.null = false;
        return p;
    }
    bool has(int col) const {
        return result_ != nullptr && row_ < PQntuples(result_) && col < PQnfields(result_) &&
               !PQgetisnull(result_, row_, col);
    }
    // The stand-in's bytes of a text value that holds characters standing for bytes (kept
    // until the next such value is read); null for every other value, read where it lies.
    const std::string* textBytes(int col) const {
        if (!has(col) || PQftype(result_, col) == kByteaOid) return nullptr;
        const char* v = PQgetvalue(result_, row_, col);
        const size_t n = static_cast<size_t>(PQgetlength(result_, row_, col));
        if (!PgTextHasBytes(v, n)) return nullptr;
        decoded_ = PgTextIn(v, n);
        return &decoded_;
    }

    int execute() {
        if (!readsOnly_) EndSearchRead(conn_);
        std::vector<const char*> values(params_.size());
        std::vector<int> lengths(params_.size()), formats(params_.size());
        for (size_t i = 0; i < params_.size(); ++i) {
            values[i] = params_[i].null ? nullptr : params_[i].bytes.data();
            lengths[i] = static_cast<int>(params_[i].bytes.size());
            formats[i] = params_[i].binary ? 1 : 0;
        }
        const int n = static_cast<int>(params_.size());
        PGconn* pg = conn_.raw();
        if (persistent_) {
            if (name_.empty()) {
                std::string name = conn_.nextStatementName();
                PGresult* prepared = PQprepare(pg, name.c_str(), sql_.c_str(), 0, nullptr);
                const bool ok = PQresultStatus(prepared) == PGRES_COMMAND_OK;
                NotesStatus s = ok ? NOTES_OK : StatusFromPg(pg, prepared);
                PQclear(prepared);
                if (!ok) {
                    failed_ = true;
                    return s;
                }
                name_ = std::move(name);
            }
            result_ = PQexecPrepared(pg, name_.c_str(), n, values.data(), lengths.data(), formats.data(), 1);
        } else {
            result_ = PQexecParams(pg, sql_.c_str(), n, nullptr, values.data(), lengths.data(),
                                   formats.data(), 1);
        }
        switch (PQresultStatus(result_)) {
            case PGRES_TUPLES_OK:
                row_ = 0;
                if (!readsOnly_) conn_.noteWritten(result_);
                return PQntuples(result_) > 0 ? kRow : kDone;
            case PGRES_COMMAND_OK:
                conn_.noteWritten(result_);
                return kDone;
            default: {
                NotesStatus s = StatusFromPg(pg, result_);
                PQclear(result_);
                result_ = nullptr;
                failed_ = true;
                return s;
            }
        }
    }

    PgConnection& conn_;
    const std::string sql_;
    const bool persistent_;
    const bool readsOnly_;
    std::string name_;  // prepared on the server under this name
    std::vector<Param> params_;
    mutable std::string decoded_;  // textBytes
    PGresult* result_ = nullptr;
    bool failed_ = false;
    int row_ = 0;
};

}  // namespace

NotesStatus StatusFromPg(PGconn* conn, const PGresult* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (state == nullptr || std::strlen(state) != 5) {
        return NOTES_ERR_DB_IO;  // the connection failed (server gone, network)
    }
    (void)conn;
    const std::string_view code(state, 5);
    const std::string_view cls = code.substr(0, 2);
    if (code == "40001" || code == "40P01" || code == "55P03" || code == "57014" || code == "53300") {
        return NOTES_ERR_DB_BUSY;  // serialisation, deadlock, lock or statement timeout, no slot
    }
    if (code == "53100") return NOTES_ERR_DB_FULL;
    if (code == "53200") return NOTES_ERR_MEMORY;
    if (code == "54000") return NOTES_ERR_ITEM_TOO_LARGE;
    if (cls == "28" || code == "42501") return NOTES_ERR_DB_ACCESS;
    if (code == "XX001" || code == "XX002") return NOTES_ERR_DB_DAMAGED;
    if (code == "3F000" || code == "42P01") return NOTES_ERR_DB_NOT_FOUND;  // schema or table gone
    return NOTES_ERR_DB_IO;
}

std::string PgParameters(const char* sql) {
    std::string out;
    int next = 0;
    char quote = 0;
    for (const char* p = sql; *p; ++p) {
        const char c = *p;
        if (quote) {
            out += c;
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out += c;
            continue;
        }
        if (c != '?') {
            out += c;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(p[1]))) {
            char* end = nullptr;
            long n = std::strtol(p + 1, &end, 10);
            out += '$';
            out += std::to_string(n);
            next = std::max(next, static_cast<int>(n));
            p = end - 1;
        } else {
            out += '$';
            out += std::to_string(++next);
        }
    }
    return out;
}

NotesStatus PgConnection::Open(const std::string& conninfo, const std::string& schema,
                               std::unique_ptr<PgConnection>* out) {
    std::unique_ptr<PgConnection> c(new PgConnection);
    c->conn_ = PQconnectdb(conninfo.c_str());
    if (c->conn_ == nullptr) {
        return NOTES_ERR_MEMORY;
    }
    if (PQstatus(c->conn_) != CONNECTION_OK) {
        // The server said no to who we are (authentication), or could not be reached.
        const std::string why = PQerrorMessage(c->conn_);
        for (const char* refused : {"authentication failed", "no password supplied",
                                    "password is required", "role \"", "no pg_hba.conf entry",
                                    "permission denied"}) {
            if (why.find(refused) != std::string::npos) {
                return NOTES_ERR_DB_ACCESS;
            }
        }
        return NOTES_ERR_DB_IO;
    }
    PQsetNoticeProcessor(c->conn_, ignoreNotice, nullptr);
    // A statement kept for many uses is planned for its values each time: a plan made once
    // for a table of a few rows (a new database's) would scan the table ever after.
    if (int s = c->execRaw("SET plan_cache_mode TO force_custom_plan")) {
        return static_cast<NotesStatus>(s);
    }
    if (!schema.empty()) {
        char* quoted = PQescapeIdentifier(c->conn_, schema.c_str(), schema.size());
        if (quoted == nullptr) {
            return NOTES_ERR_MEMORY;
        }
        std::string set = std::string("SET search_path TO ") + quoted;
        PQfreemem(quoted);
        if (int s = c->execRaw(set.c_str())) {
            return static_cast<NotesStatus>(s);
        }
    }
    *out = std::move(c);
    return NOTES_OK;
}

PgConnection::~PgConnection() {
    for (auto* stmt : {&pieceInsert_, &pieceDelete_, &lastId_, &lock_, &alive_}) {
        stmt->reset();
    }
    PQfinish(conn_);
}

void PgConnection::noteWritten(const PGresult* result) {
    const char* n = PQcmdTuples(const_cast<PGresult*>(result));
    changes_ = (n && *n) ? std::strtoll(n, nullptr, 10) : 0;
    changeCounter_ += static_cast<uint64_t>(changes_);
}

std::unique_ptr<Stmt> PgConnection::prepare(const char* sql, bool persistent) {
    return std::make_unique<PgStmt>(*this, sql, persistent);
}

Stmt& PgConnection::own(std::unique_ptr<Stmt>& stmt, const char* sql) {
    if (!stmt) {
        stmt = prepare(sql, true);
    }
    return *stmt;
}

int PgConnection::execRaw(const char* sql) {
    PGresult* r = PQexec(conn_, sql);
    const ExecStatusType st = PQresultStatus(r);
    int rc = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK ? NOTES_OK : StatusFromPg(conn_, r);
    PQclear(r);
    return rc;
}

bool PgConnection::inTransaction() const {
    const PGTransactionStatusType st = PQtransactionStatus(conn_);
    return st == PQTRANS_INTRANS || st == PQTRANS_INERROR || st == PQTRANS_ACTIVE;
}

int PgConnection::beginRaw(Begin mode) {
    if (int s = execRaw("BEGIN")) {
        return s;
    }
    if (mode == Begin::kWrite) {
        // The writers of one Notes database take turns, as on an SQLite file: what a write
        // transaction read stays true until it commits.
        Stmt& lock = own(lock_, "SELECT pg_advisory_xact_lock(?)");
        int rc = lock.bind(1, lockKey_).run();
        lock.reset();
        if (rc != kDone) {
            rollbackRaw();
            return rc;
        }
    }
    return NOTES_OK;
}

int PgConnection::commitRaw() { return execRaw("COMMIT"); }

void PgConnection::rollbackRaw() { (void)execRaw("ROLLBACK"); }

int64_t PgConnection::lastInsertId() const {
    // The sequences of the schema's tables give the IDs; lastval() is the one this session
    // drew last.
    auto* self = const_cast<PgConnection*>(this);
    Stmt& q = self->own(self->lastId_, "SELECT lastval()");
    int64_t id = q.step() == kRow ? q.int64(0) : 0;
    q.reset();
    return id;
}

// Reads one piece per round trip, so that memory holds one piece whatever the object's size.
class PgConnection::Pieces final : public PieceReader {
public:
    Pieces(PgConnection& conn, int64_t object)
        : stmt_(conn.prepare("SELECT seq, data FROM object_chunks WHERE object_id = ? AND seq > ?"
                             " ORDER BY seq LIMIT 1",
                             false)),
          object_(object) {}
    int next() override {
        stmt_->reset();
        int rc = stmt_->bind(1, object_).bind(2, seq_).step();
        if (rc == kRow) seq_ = stmt_->int64(0);
        return rc;
    }
    const unsigned char* data() const override { return static_cast<const unsigned char*>(stmt_->blob(1)); }
    size_t size() const override { return stmt_->blobSize(1); }

private:
    std::unique_ptr<Stmt> stmt_;
    int64_t object_;
    int64_t seq_ = -1;
};

int PgConnection::writePiece(int64_t object, int64_t seq, const void* data, size_t size) {
    Stmt& ins = own(pieceInsert_, "INSERT INTO object_chunks(object_id, seq, data) VALUES (?, ?, ?)");
    int rc = ins.bind(1, object).bind(2, seq).bindBlob(3, data, size).run();
    ins.reset();
    return rc == kDone ? NOTES_OK : rc;
}

std::unique_ptr<PieceReader> PgConnection::readPieces(int64_t object) {
    return std::make_unique<Pieces>(*this, object);
}

int PgConnection::deletePieces(int64_t object) {
    Stmt& del = own(pieceDelete_, "DELETE FROM object_chunks WHERE object_id = ?");
    int rc = del.bind(1, object).run();
    del.reset();
    return rc == kDone ? NOTES_OK : rc;
}

// Marks holders of this kind (a process ID of one machine never names a server session).
constexpr char kServerSession[] = "server session";
#define QEL_SESSION_START "(extract(epoch FROM backend_start) * 1000000)::bigint"

Owner PgConnection::owner() {
    if (owner_.pid == 0) {
        auto q = prepare("SELECT pid, " QEL_SESSION_START " FROM pg_stat_activity WHERE pid = pg_backend_pid()", false);
        if (q->step() == kRow) {
            owner_ = Owner{kServerSession, q->int64(0), q->int64(1)};
        }
    }
    return owner_;
}

bool PgConnection::ownerAlive(const Owner& owner) {
    if (owner.boot != kServerSession || owner.pid <= 0) {
        return false;
    }
    // The server shows other roles' sessions without their start: a session of that process
    // ID that cannot be told apart counts as the holder.
    Stmt& q = own(alive_, "SELECT backend_start IS NULL OR " QEL_SESSION_START " = ?"
                          " FROM pg_stat_activity WHERE pid = ?");
    const int rc = q.bind(1, owner.start).bind(2, owner.pid).step();
    // When the server cannot tell (a failed query), the holder counts as alive: its data stay.
    const bool alive = rc == kRow ? q.int64(0) != 0 : rc != kDone;
    q.reset();
    return alive;
}

#undef QEL_SESSION_START

int PgConnection::deferSync(bool on) {
    return execRaw(on ? "SET synchronous_commit TO off" : "SET synchronous_commit TO on");
}

int PgConnection::spaceUsage(int64_t* allocated, int64_t* unused) {
    auto q = prepare("SELECT coalesce(sum(pg_total_relation_size(c.oid)), 0)::bigint FROM pg_class c"
                     " JOIN pg_namespace n ON n.oid = c.relnamespace"
                     " WHERE n.nspname = current_schema() AND c.relkind = 'r'",
                     false);
    int rc = q->step();
    if (rc != kRow) {
        return rc == kDone ? NOTES_ERR_DB_IO : rc;
    }
    *allocated = q->int64(0);
    *unused = 0;  // the server reuses free space inside its files on its own
    return NOTES_OK;
}

}  // namespace notes
