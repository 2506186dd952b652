// rel_check.cc - integrity checks of the databases, temporary-file listings, worker processes
// and descriptor counts for the reliability tests.
#include "rel_check.h"

#include "inotes.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>

namespace rel {

namespace fs = std::filesystem;

// Creating files in a directory takes both write and search permission, hence the two access
// flags. Where /dev/shm fails the test, tmpdir_ stays unset and TMPDIR keeps its current value.
MemoryBackedTemp::MemoryBackedTemp() {
    if (access("/dev/shm", W_OK | X_OK) == 0 && fs::is_directory("/dev/shm")) {
        tmpdir_ = std::make_unique<qeltest::ScopedVariable>("TMPDIR", "/dev/shm");
    }
}

namespace {

struct LooseCheck {
    const char* what;
    const char* sql;  // one count, the same on both engines
};

// The IS NOT NULL test in the third check matters when notes is empty: NULL NOT IN an empty set is
// true, so one row without a note would otherwise be counted by both the first and the third
// check.
constexpr LooseCheck kLooseChecks[] = {
    {"attachment data of no note", "SELECT count(*) FROM objects WHERE note_id IS NULL"},
    {"data pieces of no attachment",
     "SELECT count(*) FROM object_chunks WHERE object_id NOT IN (SELECT id FROM objects)"},
    {"attachments of a missing note",
     "SELECT count(*) FROM objects WHERE note_id IS NOT NULL AND note_id NOT IN "
     "(SELECT id FROM notes)"},
    {"items of a missing note",
     "SELECT count(*) FROM items WHERE note_id NOT IN (SELECT id FROM notes)"},
};

// A connection to the environment's server database, closed at the end.
struct ServerSession {
    // PQconnectdb hands back an object even when the connection fails, so callers test ok() before
    // querying, and the destructor calls PQfinish in either case.
    explicit ServerSession(const std::string& conninfo) : conn(PQconnectdb(conninfo.c_str())) {}
    ~ServerSession() { PQfinish(conn); }
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;
    bool ok() const { return PQstatus(conn) == CONNECTION_OK; }
    // The first column of every row, or nullopt when the statement fails.
    std::optional<std::vector<std::string>> column(const std::string& sql,
                                                   const std::vector<std::string>& params = {}) {
        // These pointers refer to the strings in params, which outlive the synchronous call below.
        std::vector<const char*> values;
        for (const std::string& p : params) values.push_back(p.c_str());
        // With no types, lengths or formats given, the server infers the parameter types and takes
        // them as text; the final 0 asks for text results, so a count arrives as a string such as
        // "0".
        PGresult* r = PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                   values.data(), nullptr, nullptr, 0);
        std::optional<std::vector<std::string>> rows;
        if (PQresultStatus(r) == PGRES_TUPLES_OK) {
            rows.emplace();
            // PQgetvalue points into the result, so each value is copied into a string before
            // PQclear. An SQL NULL reads as an empty string.
            for (int i = 0; i < PQntuples(r); ++i) rows->push_back(PQgetvalue(r, i, 0));
        }
        PQclear(r);
        return rows;
    }
    PGconn* conn;
};

// Needs a path containing "!!", which LooseRows checks before calling: "srv!!qel00001.nsf" is
// looked up in the catalogue as "qel00001.nsf".
std::vector<std::string> ServerLooseRows(const std::string& conninfo, const std::string& path) {
    std::vector<std::string> found;
    const std::string file = path.substr(path.find("!!") + 2);
    ServerSession session(conninfo);
    if (!session.ok()) return {path + ": cannot connect: " + PQerrorMessage(session.conn)};
    auto schema = session.column("SELECT schema_name FROM qel_catalogue WHERE path = $1", {file});
    if (!schema || schema->size() != 1) return {path + ": not in the catalogue"};
    // The false makes the setting last for the whole session rather than one transaction, so the
    // unqualified table names in the checks below resolve to this database's schema. A SELECT is
    // used because column() accepts only statements that return rows.
    if (!session.column("SELECT set_config('search_path', $1, false)", {schema->front()})) {
        return {path + ": cannot enter its schema"};
    }
    for (const LooseCheck& check : kLooseChecks) {
        auto count = session.column(check.sql);
        // A check that cannot run is reported like a finding, so an empty list means that all the
        // counts were read and were zero.
        if (!count || count->size() != 1) {
            found.push_back(path + ": " + check.what + ": " + PQerrorMessage(session.conn));
        } else if (count->front() != "0") {
            found.push_back(path + ": " + count->front() + " " + check.what);
        }
    }
    return found;
}

}  // namespace

std::vector<std::string> LooseRows(const qeltest::Environment& env, const std::string& path) {
    if (env.foldersOnServer() && path.find("!!") != std::string::npos) {
        return ServerLooseRows(env.serverConninfo(), path);
    }
    std::vector<std::string> found;
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database. Write
    // access lets SQLite roll back a journal left by a killed process before the counts are read.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        found.push_back(path + ": cannot be opened");
        // A failed open usually still allocates a handle, which has to be closed; closing a null
        // one does nothing.
        sqlite3_close(db);
        return found;
    }
    sqlite3_busy_timeout(db, 30000);
    for (const LooseCheck& check : kLooseChecks) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, check.sql, -1, &st, nullptr) != SQLITE_OK) {
            found.push_back(path + ": " + check.what + ": " + sqlite3_errmsg(db));
        } else if (sqlite3_step(st) != SQLITE_ROW) {
            found.push_back(path + ": " + check.what + ": no answer");
        } else if (sqlite3_column_int64(st, 0) != 0) {
            found.push_back(path + ": " + std::to_string(sqlite3_column_int64(st, 0)) + " " +
                            check.what);
        }
        // Also reached when the prepare failed; st is then null and finalizing it has no effect.
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return found;
}

std::vector<std::string> FolderDatabases(const qeltest::Environment& env) {
    std::vector<std::string> paths;
    if (env.foldersOnServer()) {
        ServerSession session(env.serverConninfo());
        auto files = session.ok() ? session.column("SELECT path FROM qel_catalogue WHERE path "
                                                   "LIKE 'qel%.nsf' ORDER BY path")
                                  : std::nullopt;
        for (const std::string& f : files.value_or(std::vector<std::string>{})) {
            paths.push_back(env.folderDb(f));
        }
        return paths;
    }
    std::error_code ec;
    // With the error code passed in, a directory that cannot be opened gives an empty list instead
    // of an exception.
    for (const auto& e : fs::directory_iterator(env.dataDir(), ec)) {
        const std::string n = e.path().filename().string();
        if (n.rfind("qel", 0) == 0 && e.path().extension() == ".nsf") {
            paths.push_back(e.path().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> TempFiles(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string n = e.path().filename().string();
        // "QEL" and ".TMP" make seven characters, so the length test demands at least one between
        // them: "QELa.TMP" counts, "QEL.TMP" does not.
        if (n.size() > 7 && n.rfind("QEL", 0) == 0 && n.substr(n.size() - 4) == ".TMP") {
            names.push_back(n);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

Child::Child(const std::vector<std::string>& args, const std::string& outputBase) {
    // Close-on-exec, so that a worker started later does not hold this worker's pipe open
    // (the worker would then never see its standard input close).
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        // The copy made by dup2 does not inherit close-on-exec, so descriptor 0 survives execv
        // while both original pipe ends go.
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
        int out = open((outputBase + ".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open((outputBase + ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit skips the exit handlers and stream buffers inherited from the parent, which would
        // otherwise run or be flushed twice. Status 120 means the output files could not be
        // opened, 121 that execv failed.
        if (out < 0 || err < 0) _exit(120);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(121);
    }
    close(in[0]);
    input_ = in[1];
    if (pid_ < 0) {
        close(input_);
        input_ = -1;
    }
}

Child::~Child() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    release();
}

void Child::release() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

void Child::kill() {
    // Once reaped, the process ID may belong to another process, so no signal is sent after that.
    if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
}

// Returns the raw waitpid status, so a worker ended by SIGKILL gives a signal status, not an exit
// code. The status is kept, so later calls return it again; -1 means no process was started.
int Child::wait() {
    if (pid_ <= 0) return -1;
    if (reaped_) return status_;
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return status_;
}

bool Child::running() {
    if (pid_ <= 0 || reaped_) return false;
    // Finding the worker ended also reaps it here, so the status is stored and reaped_ set for a
    // later wait() to return.
    if (waitpid(pid_, &status_, WNOHANG) == 0) return true;
    reaped_ = true;
    return false;
}

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

namespace {

template <class Fn>
int CountDescriptors(Fn wanted) {
    // Connections the stand-in keeps idle for reuse are not left open by anyone: closed first,
    // so that the count shows only what is still in use.
    NotesCloseIdleDatabases();
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code lec;
        const fs::path target = fs::read_symlink(e.path(), lec);
        // A link that cannot be read is passed on as an empty string: it counts as an open
        // descriptor but not as a database.
        if (wanted(lec ? std::string() : target.string())) ++n;
    }
    return n;
}

}  // namespace

int OpenDescriptors() {
    return CountDescriptors([](const std::string&) { return true; }) - 1;  // the listing's own
}

int OpenDatabaseDescriptors() {
    // Matching anywhere in the lowercased target also counts side files such as "x.nsf-journal".
    // The listing's own descriptor points to a /proc directory, so nothing is subtracted here.
    return CountDescriptors([](const std::string& t) {
               std::string l = t;
               std::transform(l.begin(), l.end(), l.begin(), ::tolower);
               return l.find(".nsf") != std::string::npos;
           });
}

}  // namespace rel
