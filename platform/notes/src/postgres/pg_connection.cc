// pg_connection.cc - connections to a PostgreSQL server, their statements and the mapping
// of the server's errors.
#include "postgres/pg_connection.h"

#include <atomic>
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

// Whether a statement that writes gives rows back (its answer is then always waited for).
bool returnsRows(std::string_view sql) {
    for (size_t at = sql.find_first_of("Rr"); at != std::string_view::npos; at = sql.find_first_of("Rr", at + 1)) {
        if (sql.size() - at >= 9) {
            std::string word(sql.substr(at, 9));
            for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (word == "RETURNING") return true;
        }
    }
    return false;
}

// The values of a statement's parameters as libpq takes them.
struct Values {
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    size_t bytes = 0;
};

class PgStmt final : public Stmt {
public:
    PgStmt(PgConnection& conn, const char* sql, bool persistent)
        : conn_(conn), sql_(PgParameters(sql)), persistent_(persistent), readsOnly_(readsOnly(sql)),
          waited_(readsOnly_ || returnsRows(sql)) {}
    ~PgStmt() override = default;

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
        if (!started_) {
            started_ = true;
            return execute(-1, NOTES_OK);
        }
        if (result() == nullptr || ++row_ >= PQntuples(result())) {
            return kDone;
        }
        return kRow;
    }
    int runChanging(int64_t rows, int otherwise) override {
        if (started_ || waited_ || !conn_.inTransaction()) {
            const int rc = run();
            if (rc != kDone) return rc;
            return conn_.changes() == rows ? kDone : otherwise;
        }
        started_ = true;
        return execute(rows, otherwise);
    }
    void reset() override {
        answer_.reset();
        started_ = false;
        row_ = 0;
        params_.clear();
    }

    int64_t int64(int col) const override {
        if (!has(col)) return 0;
        const char* v = PQgetvalue(result(), row_, col);
        const int n = PQgetlength(result(), row_, col);
        switch (PQftype(result(), col)) {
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
        switch (PQftype(result(), col)) {
            case kInt8Oid:
            case kInt4Oid:
            case kInt2Oid:
            case kBoolOid:
                return std::to_string(int64(col));
            case kByteaOid:
                return std::string(PQgetvalue(result(), row_, col),
                                   static_cast<size_t>(PQgetlength(result(), row_, col)));
            default:
                return PgTextIn(PQgetvalue(result(), row_, col),
                                static_cast<size_t>(PQgetlength(result(), row_, col)));
        }
    }
    // As on SQLite, an empty value reads as a null pointer of size 0. A text's bytes are the
    // ones the stand-in gave it (pg_text.h).
    const void* blob(int col) const override {
        if (const std::string* bytes = textBytes(col)) return bytes->empty() ? nullptr : bytes->data();
        return has(col) && PQgetlength(result(), row_, col) > 0 ? PQgetvalue(result(), row_, col) : nullptr;
    }
    size_t blobSize(int col) const override {
        if (const std::string* bytes = textBytes(col)) return bytes->size();
        return has(col) ? static_cast<size_t>(PQgetlength(result(), row_, col)) : 0;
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
    PGresult* result() const { return answer_ ? answer_->result : nullptr; }
    bool has(int col) const {
        const PGresult* r = result();
        return r != nullptr && row_ < PQntuples(r) && col < PQnfields(r) && !PQgetisnull(r, row_, col);
    }
    // The stand-in's bytes of a text value that holds characters standing for bytes (kept
    // until the next such value is read); null for every other value, read where it lies.
    const std::string* textBytes(int col) const {
        if (!has(col) || PQftype(result(), col) == kByteaOid) return nullptr;
        const char* v = PQgetvalue(result(), row_, col);
        const size_t n = static_cast<size_t>(PQgetlength(result(), row_, col));
        if (!PgTextHasBytes(v, n)) return nullptr;
        decoded_ = PgTextIn(v, n);
        return &decoded_;
    }

    // Sends the statement; rows >= 0: in its check form (it must change that many rows, else
    // the server fails it and the failure reads as otherwise).
    int execute(int64_t rows, int otherwise) {
        if (!readsOnly_) EndSearchRead(conn_);
        Values v;
        v.values.resize(params_.size());
        v.lengths.resize(params_.size());
        v.formats.resize(params_.size());
        for (size_t i = 0; i < params_.size(); ++i) {
            v.values[i] = params_[i].null ? nullptr : params_[i].bytes.data();
            v.lengths[i] = static_cast<int>(params_[i].bytes.size());
            v.formats[i] = params_[i].binary ? 1 : 0;
            v.bytes += params_[i].bytes.size();
        }
        PgConnection::Request r;
        const bool check = rows >= 0;
        if (check && checkSql_.empty()) {
            // The rows the statement changed, counted where it runs: a division by zero
            // unless they are as many as they must be.
            checkSql_ = "WITH changed AS (" + sql_ + " RETURNING 1) SELECT 1 / (count(*) = " +
                        std::to_string(rows) + ")::int FROM changed";
        }
        r.sql = check ? &checkSql_ : &sql_;
        if (persistent_) {
            std::shared_ptr<PgConnection::Prepared>& p = check ? checkPrepared_ : prepared_;
            if (!p) p = conn_.newPrepared();
            r.prepared = p;
        }
        r.count = static_cast<int>(params_.size());
        r.values = v.values.data();
        r.lengths = v.lengths.data();
        r.formats = v.formats.data();
        r.bytes = v.bytes;
        r.writes = !readsOnly_;
        r.rows = rows;
        r.otherwise = otherwise;
        // Inside a transaction, a statement that only writes is not waited for.
        const bool wait = waited_ || !conn_.inTransaction();
        std::shared_ptr<PgConnection::Answer> answer = conn_.send(r, wait);
        if (!wait) {
            return kDone;
        }
        conn_.await(*answer);
        if (answer->status != NOTES_OK) {
            return answer->status;
        }
        answer_ = std::move(answer);
        row_ = 0;
        return PQresultStatus(answer_->result) == PGRES_TUPLES_OK && PQntuples(answer_->result) > 0 ? kRow : kDone;
    }

    PgConnection& conn_;
    const std::string sql_;
    const bool persistent_;
    const bool readsOnly_;
    const bool waited_;  // its answer is always waited for (it reads or gives rows back)
    std::string checkSql_;
    std::shared_ptr<PgConnection::Prepared> prepared_, checkPrepared_;
    std::vector<Param> params_;
    mutable std::string decoded_;  // textBytes
    std::shared_ptr<PgConnection::Answer> answer_;
    bool started_ = false;
    int row_ = 0;
};

std::atomic<uint64_t> gRoundTrips{0};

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
    if (cls == "28") return NOTES_ERR_DB_ACCESS;
    if (code == "42501") return NOTES_ERR_NOT_AUTHORIZED;  // refused by privileges or policies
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

uint64_t PgRoundTrips() { return gRoundTrips.load(std::memory_order_relaxed); }

NotesStatus PgConnection::Open(const std::string& conninfo, const std::string& schema,
                               std::unique_ptr<PgConnection>* out) {
    std::unique_ptr<PgConnection> c(new PgConnection);
    if (std::string why; !LoadLibpq(&why)) {
        return NOTES_ERR_DB_IO;  // no libpq on this machine: no server can be reached
    }
    gRoundTrips.fetch_add(1, std::memory_order_relaxed);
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
    if (PQenterPipelineMode(c->conn_) != 1) {
        return NOTES_ERR_DB_IO;
    }
    // A statement kept for many uses is planned for its values each time: a plan made once
    // for a table of a few rows (a new database's) would scan the table ever after.
    std::vector<std::string> settings = {"SET plan_cache_mode TO force_custom_plan"};
    if (!schema.empty()) {
        char* quoted = PQescapeIdentifier(c->conn_, schema.c_str(), schema.size());
        if (quoted == nullptr) {
            return NOTES_ERR_MEMORY;
        }
        settings.push_back(std::string("SET search_path TO ") + quoted);
        PQfreemem(quoted);
    }
    std::vector<std::shared_ptr<Answer>> answers;
    for (const std::string& set : settings) {
        answers.push_back(c->sendText(set, false, true));
    }
    for (auto& a : answers) {
        c->await(*a);
        if (a->status != NOTES_OK) {
            return static_cast<NotesStatus>(a->status);
        }
    }
    *out = std::move(c);
    return NOTES_OK;
}

PgConnection::~PgConnection() {
    for (auto* stmt : {&pieceInsert_, &pieceDelete_, &alive_}) {
        stmt->reset();
    }
    // The answers still due (a read's commit, say) are read, so that the server does not
    // find the connection gone while it answers.
    if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK) {
        wait();
    }
    PQfinish(conn_);
}

void PgConnection::push(Sent sent) {
    if (sent.writes) ++writesAhead_;
    if (sent.big) ++bigAhead_;
    sent_.push_back(std::move(sent));
}

void PgConnection::sync() {
    if (PQpipelineSync(conn_) != 1) {
        lost();
        return;
    }
    Sent s;
    s.sync = true;
    push(std::move(s));
    unsynced_ = 0;
}

std::shared_ptr<PgConnection::Answer> PgConnection::send(const Request& r, bool answer) {
    // The server answers while it reads: before more is sent, a large answer due is read
    // (both sides would otherwise wait to write), and so are very many small ones.
    if ((bigAhead_ > 0 && r.bytes > 64 * 1024) || sent_.size() > 1000) {
        wait();
    }
    auto a = answer ? std::make_shared<Answer>() : nullptr;
    const uint64_t tx = inTx_ ? tx_ : 0;
    // A statement that cannot be sent fails its answer, or else the transaction it belongs to.
    auto unsent = [&] {
        if (a) {
            a->status = NOTES_ERR_DB_IO;
            a->ready = true;
        } else if (inTx_ && txFailure_ == NOTES_OK) {
            txFailure_ = NOTES_ERR_DB_IO;
        }
        return a;
    };
    if (PQstatus(conn_) != CONNECTION_OK) {
        return unsent();
    }
    if (r.writes && inTx_) txWrote_ = true;
    int sent = 1;
    if (r.prepared && !r.prepared->sent) {
        sent = PQsendPrepare(conn_, r.prepared->name.c_str(), r.sql->c_str(), 0, nullptr);
        if (sent == 1) {
            r.prepared->sent = true;
            Sent p;
            p.prepare = true;
            p.prepared = r.prepared;
            p.tx = tx;
            push(std::move(p));
            ++unsynced_;
        }
    }
    if (sent == 1) {
        sent = r.prepared ? PQsendQueryPrepared(conn_, r.prepared->name.c_str(), r.count, r.values, r.lengths,
                                                r.formats, 1)
                          : PQsendQueryParams(conn_, r.sql->c_str(), r.count, nullptr, r.values, r.lengths,
                                              r.formats, 1);
    }
    if (sent != 1) {
        lost();
        return unsent();
    }
    Sent s;
    s.answer = a;
    s.tx = tx;
    s.writes = r.writes;
    s.big = r.big;
    s.rows = r.rows;
    s.otherwise = r.otherwise;
    push(std::move(s));
    ++unsynced_;
    // Outside a transaction each statement is a transaction of its own. Whatever is sent
    // goes out at once (nothing is waited for): the server works on it meanwhile, and a lock
    // asked for is taken as soon as the server can.
    if (!inTx_) {
        sync();
    } else if (PQflush(conn_) != 0) {
        lost();
    }
    return a;
}

std::shared_ptr<PgConnection::Answer> PgConnection::sendText(const std::string& sql, bool writes, bool answer) {
    Request r;
    r.sql = &sql;
    r.writes = writes;
    return send(r, answer);
}

void PgConnection::await(const Answer& answer) {
    if (!answer.ready) wait();
}

void PgConnection::lost() {
    for (Sent& s : sent_) {
        if (s.answer) {
            s.answer->status = NOTES_ERR_DB_IO;
            s.answer->ready = true;
        } else if (s.tx != 0 && s.tx == tx_ && inTx_ && txFailure_ == NOTES_OK) {
            txFailure_ = NOTES_ERR_DB_IO;
        }
    }
    sent_.clear();
    unsynced_ = writesAhead_ = bigAhead_ = 0;
}

void PgConnection::arrived(Sent& s, PGresult* r, int* segmentFailure) {
    const ExecStatusType st = PQresultStatus(r);
    int status = NOTES_OK;
    if (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK) {
        if (s.writes) {
            const char* n = PQcmdTuples(r);
            changes_ = s.rows >= 0 ? s.rows : (n && *n) ? std::strtoll(n, nullptr, 10) : 0;
            changeCounter_ += static_cast<uint64_t>(changes_);
        }
    } else if (st == PGRES_PIPELINE_ABORTED) {
        status = *segmentFailure != NOTES_OK ? *segmentFailure : NOTES_ERR_DB_IO;
    } else {
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        status = s.rows >= 0 && state && std::strcmp(state, "22012") == 0 ? s.otherwise : StatusFromPg(conn_, r);
        if (*segmentFailure == NOTES_OK) *segmentFailure = status;
    }
    if (status != NOTES_OK) {
        if (s.prepared) s.prepared->sent = false;
        // A statement of the transaction after one that failed fails for that one.
        if (s.tx != 0 && s.tx == tx_ && inTx_) {
            if (txFailure_ != NOTES_OK) {
                status = txFailure_;
            } else if (!s.answer) {
                txFailure_ = status;
            }
        }
    }
    if (s.answer) {
        s.answer->status = status;
        s.answer->ready = true;
        if (status == NOTES_OK && !s.prepare) {
            s.answer->result = r;
            return;
        }
    }
    PQclear(r);
}

void PgConnection::wait() {
    if (sent_.empty()) return;
    if (unsynced_ > 0) sync();
    gRoundTrips.fetch_add(1, std::memory_order_relaxed);
    int segmentFailure = NOTES_OK;
    while (!sent_.empty()) {
        Sent s = std::move(sent_.front());
        sent_.pop_front();
        if (s.writes) --writesAhead_;
        if (s.big) --bigAhead_;
        PGresult* r = PQgetResult(conn_);
        if (r == nullptr) {
            sent_.push_front(std::move(s));
            lost();
            return;
        }
        if (s.sync) {
            const bool ok = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
            PQclear(r);
            if (!ok) {
                // Not the answer due here: the connection broke off in the middle.
                lost();
                return;
            }
            segmentFailure = NOTES_OK;
            continue;
        }
        // A statement's answer ends with a null result.
        PGresult* end = PQgetResult(conn_);
        if (end != nullptr) {
            PQclear(end);
            arrived(s, r, &segmentFailure);
            lost();
            return;
        }
        arrived(s, r, &segmentFailure);
        if (PQstatus(conn_) != CONNECTION_OK) {
            lost();
            return;
        }
    }
}

int64_t PgConnection::changes() const {
    auto* self = const_cast<PgConnection*>(this);
    if (writesAhead_ > 0) self->wait();
    return changes_;
}

uint64_t PgConnection::changeCounter() const {
    auto* self = const_cast<PgConnection*>(this);
    if (writesAhead_ > 0) self->wait();
    return changeCounter_;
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

// Fixed text may hold several statements, which pipeline mode does not take: everything sent
// is answered first, and the text goes on its own.
int PgConnection::execRaw(const char* sql) {
    wait();
    if (PQstatus(conn_) != CONNECTION_OK) {
        return NOTES_ERR_DB_IO;
    }
    if (inTx_) {
        if (txFailure_ != NOTES_OK) return txFailure_;
        txWrote_ = true;
    }
    if (PQexitPipelineMode(conn_) != 1) {
        return NOTES_ERR_DB_IO;
    }
    gRoundTrips.fetch_add(1, std::memory_order_relaxed);
    PGresult* r = PQexec(conn_, sql);
    const ExecStatusType st = PQresultStatus(r);
    int rc = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK ? NOTES_OK : StatusFromPg(conn_, r);
    PQclear(r);
    if (PQenterPipelineMode(conn_) != 1 && rc == NOTES_OK) {
        rc = NOTES_ERR_DB_IO;
    }
    if (rc != NOTES_OK && inTx_ && txFailure_ == NOTES_OK) {
        txFailure_ = rc;
    }
    return rc;
}

bool PgConnection::inTransaction() const { return inTx_ && PQstatus(conn_) == CONNECTION_OK; }

int PgConnection::beginRaw(Begin mode) {
    if (PQstatus(conn_) != CONNECTION_OK) {
        return NOTES_ERR_DB_IO;
    }
    inTx_ = true;
    txWrote_ = false;
    txFailure_ = NOTES_OK;
    ++tx_;
    // A read sees one snapshot from its first statement to its end, as a read transaction of
    // an SQLite file does (the server's default gives each statement a snapshot of its own, so
    // an object could be found by one statement and its pieces gone in the next).
    static const std::string kBegin = "BEGIN";
    static const std::string kBeginRead = "BEGIN ISOLATION LEVEL REPEATABLE READ";
    sendText(mode == Begin::kRead ? kBeginRead : kBegin, false, false);
    if (deferSync_) {
        static const std::string kRelaxed = "SET LOCAL synchronous_commit TO off";
        sendText(kRelaxed, false, false);
    }
    if (mode == Begin::kWrite) {
        // The writers of one Notes database take turns, as on an SQLite file: what a write
        // transaction read stays true until it commits. The lock is taken before anything
        // sent after it runs; a wait past the lock timeout fails the transaction.
        static const std::string kLock = "SELECT pg_advisory_xact_lock($1)";
        if (!lock_) lock_ = newPrepared();
        const std::string key = std::to_string(lockKey_);
        const char* values[] = {key.c_str()};
        Request r;
        r.sql = &kLock;
        r.prepared = lock_;
        r.count = 1;
        r.values = values;
        send(r, false);
    }
    return NOTES_OK;
}


int PgConnection::commitRaw() {
    static const std::string kCommit = "COMMIT";
    if (!inTx_) {
        return NOTES_OK;  // nothing to commit (the server would only warn)
    }
    if (!txWrote_ && txFailure_ == NOTES_OK) {
        // Only read: every read was answered, and the commit's answer can wait for the next
        // exchange (it changes nothing whichever way it goes).
        inTx_ = false;
        sendText(kCommit, false, false);
        return NOTES_OK;
    }
    std::shared_ptr<Answer> a = sendText(kCommit, false, true);
    await(*a);
    int rc = txFailure_ != NOTES_OK ? txFailure_ : a->status;
    if (rc == NOTES_OK && std::strcmp(PQcmdStatus(a->result), "COMMIT") != 0) {
        rc = NOTES_ERR_DB_IO;  // the server rolled it back
    }
    if (rc == NOTES_OK) {
        inTx_ = false;
    }
    return rc;
}

void PgConnection::rollbackRaw() {
    // Nobody waits for the answer: what comes next is sent after it and runs after it.
    static const std::string kRollback = "ROLLBACK";
    inTx_ = false;
    txFailure_ = NOTES_OK;
    sendText(kRollback, false, false);
}

int PgConnection::lastInsertId(int64_t* id) {
    // The sequences of the schema's tables give the IDs; lastval() is the one this session
    // drew last.
    *id = 0;
    static const std::string kLast = "SELECT lastval()";
    if (!lastId_) lastId_ = newPrepared();
    Request r;
    r.sql = &kLast;
    r.prepared = lastId_;
    std::shared_ptr<Answer> a = send(r, true);
    await(*a);
    if (a->status != NOTES_OK) {
        return a->status;
    }
    if (PQntuples(a->result) != 1 || PQgetlength(a->result, 0, 0) != 8) {
        return NOTES_ERR_DB_IO;
    }
    *id = bigEndian(PQgetvalue(a->result, 0, 0), 8);
    return NOTES_OK;
}

int64_t PgConnection::takeObjectId() {
    if (drawing_ && drawing_->ready) {
        if (drawing_->status == NOTES_OK && PQntuples(drawing_->result) == 1 &&
            PQgetlength(drawing_->result, 0, 0) == 8) {
            spareObjectId_ = bigEndian(PQgetvalue(drawing_->result, 0, 0), 8);
        }
        drawing_.reset();
    }
    const int64_t id = spareObjectId_;
    spareObjectId_ = 0;
    drawObjectId();
    return id;
}

void PgConnection::drawObjectId() {
    if (drawing_ || spareObjectId_ != 0) {
        return;
    }
    // It comes with the next exchange. A sequence's numbers are drawn for good (a rollback
    // keeps them drawn): nobody else ever gets this one.
    static const std::string kNext = "SELECT nextval('objects_id_seq')";
    if (!nextObject_) nextObject_ = newPrepared();
    Request r;
    r.sql = &kNext;
    r.prepared = nextObject_;
    drawing_ = send(r, true);
}

// Reads the pieces a few at a time, so that memory holds a few pieces whatever the object's
// size; the first ones are asked for at once, so that they come with whatever is awaited next.
class PgConnection::Pieces final : public PieceReader {
public:
    static constexpr int kAtOnce = 8;
    Pieces(PgConnection& conn, int64_t object) : conn_(conn), object_(std::to_string(object)) { ask(); }
    int next() override {
        if (!answer_) return kDone;
        conn_.await(*answer_);
        if (answer_->status != NOTES_OK) return answer_->status;
        PGresult* r = answer_->result;
        if (++row_ < PQntuples(r)) {
            return kRow;
        }
        if (PQntuples(r) < kAtOnce) {
            return kDone;  // the last ones came
        }
        seq_ = std::to_string(bigEndian(PQgetvalue(r, PQntuples(r) - 1, 0), 8));
        ask();
        return next();
    }
    const unsigned char* data() const override {
        return reinterpret_cast<const unsigned char*>(PQgetvalue(answer_->result, row_, 1));
    }
    size_t size() const override { return static_cast<size_t>(PQgetlength(answer_->result, row_, 1)); }

private:
    void ask() {
        static const std::string kSql =
            "SELECT seq, data FROM object_chunks WHERE object_id = $1 AND seq > $2 ORDER BY seq LIMIT " +
            std::to_string(kAtOnce);
        if (!conn_.pieces_) conn_.pieces_ = conn_.newPrepared();
        const char* values[] = {object_.c_str(), seq_.c_str()};
        Request r;
        r.sql = &kSql;
        r.prepared = conn_.pieces_;
        r.count = 2;
        r.values = values;
        r.big = true;
        answer_ = conn_.send(r, true);
        row_ = -1;
    }
    PgConnection& conn_;
    std::string object_;
    std::string seq_ = "-1";
    std::shared_ptr<Answer> answer_;
    int row_ = -1;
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

// The server's process of this connection's session and its start.
const std::string kSession = "SELECT pid, " QEL_SESSION_START " FROM pg_stat_activity WHERE pid = pg_backend_pid()";

Owner PgConnection::owner() {
    if (owner_.pid == 0) {
        std::shared_ptr<Answer> a = std::move(session_);
        if (!a) a = sendText(kSession, false, true);
        await(*a);
        PGresult* r = a->result;
        if (a->status == NOTES_OK && PQntuples(r) == 1 && !PQgetisnull(r, 0, 0) && !PQgetisnull(r, 0, 1)) {
            owner_ = Owner{kServerSession, bigEndian(PQgetvalue(r, 0, 0), PQgetlength(r, 0, 0)),
                           bigEndian(PQgetvalue(r, 0, 1), PQgetlength(r, 0, 1))};
        }
    }
    return owner_;
}

void PgConnection::askFeatures() {
    static const std::string kFeatures = "SELECT (to_regclass('doc_counts') IS NOT NULL)::int,"
                                         " (to_regprocedure('notes_taken()') IS NOT NULL)::int";
    if (keepsCounts_ < 0 && !features_) {
        features_ = sendText(kFeatures, false, true);
    }
}

int PgConnection::features() {
    if (keepsCounts_ < 0) {
        askFeatures();
        std::shared_ptr<Answer> a = std::move(features_);
        await(*a);
        PGresult* r = a->result;
        if (a->status != NOTES_OK) {
            return a->status;
        }
        if (PQntuples(r) != 1 || PQnfields(r) != 2 || PQgetisnull(r, 0, 0) || PQgetisnull(r, 0, 1)) {
            return NOTES_ERR_DB_IO;
        }
        drawsStamps_ = bigEndian(PQgetvalue(r, 0, 1), PQgetlength(r, 0, 1)) != 0 ? 1 : 0;
        keepsCounts_ = bigEndian(PQgetvalue(r, 0, 0), PQgetlength(r, 0, 0)) != 0 ? 1 : 0;
    }
    return NOTES_OK;
}

int PgConnection::keepsCounts() {
    const int rc = features();
    return rc != NOTES_OK ? rc : keepsCounts_;
}

int PgConnection::drawsStamps() {
    const int rc = features();
    return rc != NOTES_OK ? rc : drawsStamps_;
}

// A count's change is added to a row of its key that no other writer's transaction holds
// (SKIP LOCKED: a writer never waits for another's count), and only where every row of the
// key is held is a row added. Rows that are added and later folded away each leave a dead
// row and index entry behind, which every count steps over until the server's vacuum comes
// round (a count took 0.02 ms at the 10th store of a database and 0.2 ms at the 10,000th); a
// row changed in place keeps its one index entry, and the server prunes its old versions
// from the page as the page fills, vacuum or not. Servers before 15 have no MERGE: rows are
// added there.
const char* PgConnection::countChangeSql() const {
    static const char kInPlace[] =
        "MERGE INTO doc_counts d USING (SELECT (SELECT ctid FROM doc_counts WHERE form = ?1"
        " LIMIT 1 FOR UPDATE SKIP LOCKED) AS at) s ON d.ctid = s.at"
        " WHEN MATCHED THEN UPDATE SET n = d.n + ?2"
        " WHEN NOT MATCHED THEN INSERT (form, n) VALUES (?1, ?2)";
    return PQserverVersion(conn_) >= 150000 ? kInPlace : Connection::countChangeSql();
}

// A note ID's own lock: the database's schema and the ID as the two keys of a transaction
// advisory lock (the ID shifted into the range of the second key).
const char* PgConnection::newIdLockSql() const {
    return "SELECT pg_advisory_xact_lock(hashtext(current_schema()), (?1 - 2147483648)::int)";
}

const char* PgConnection::newNoteStampSql() const {
    return "SELECT notes_stamp(), nextval('notes_id_seq')";
}

int PgConnection::useSchema(const std::string& schema) {
    char* quoted = PQescapeIdentifier(conn_, schema.c_str(), schema.size());
    if (quoted == nullptr) {
        return NOTES_ERR_MEMORY;
    }
    const std::string set = std::string("SET search_path TO ") + quoted;
    PQfreemem(quoted);
    std::shared_ptr<Answer> a = sendText(set, false, true);
    if (owner_.pid == 0 && !session_) {
        session_ = sendText(kSession, false, true);
    }
    drawObjectId();
    askFeatures();
    await(*a);
    return a->status;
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

// Each transaction begun while it is on commits without waiting for the disk (a setting of
// the transaction alone, so that it ends with it).
int PgConnection::deferSync(bool on) {
    deferSync_ = on;
    if (inTx_) {
        static const std::string kOff = "SET LOCAL synchronous_commit TO off";
        static const std::string kOn = "SET LOCAL synchronous_commit TO on";
        sendText(on ? kOff : kOn, false, false);
    }
    return NOTES_OK;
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
