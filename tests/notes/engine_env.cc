// engine_env.cc - the two engines of the engine-parameterised suites.
#include "engine_env.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace notes_test {

namespace {

// Gives the engine-parameterised suites their databases and a way to look underneath them. For the
// server engine, two scratch databases are made on the cluster of QEL_TEST_PG before the
// environment is built, and their connection strings become its settings. Queries and statements
// then go either straight to the SQLite file or over a new libpq connection whose search path is
// set to the schema the catalogue holds for that file. Helpers hand back a null connection or
// false, with the reason in an error string.
struct PgConnCloser {
    void operator()(PGconn* c) const { PQfinish(c); }
};
struct PgResultCloser {
    void operator()(PGresult* r) const { PQclear(r); }
};
using PgConn = std::unique_ptr<PGconn, PgConnCloser>;
using PgResult = std::unique_ptr<PGresult, PgResultCloser>;

// A connection, or null with the server's message in *error.
PgConn Connect(const std::string& conninfo, std::string* error) {
    // libpq returns a connection object even when connecting fails, and it must still be finished,
    // so it is owned before its status is looked at.
    PgConn conn(PQconnectdb(conninfo.c_str()));
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        *error = PQerrorMessage(conn.get());
        conn.reset();
    }
    return conn;
}

bool PgRun(PGconn* conn, const std::string& statements, std::string* error) {
    PgResult r(PQexec(conn, statements.c_str()));
    const ExecStatusType st = PQresultStatus(r.get());
    // PQexec stops at the first failing statement of a string and returns the last result, so this
    // one status covers them all.
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        *error = PQerrorMessage(conn);
        return false;
    }
    return true;
}

// The schema of the Notes database `file` on the server, "" when the catalogue has none.
std::string SchemaOf(PGconn* conn, const std::string& file) {
    const char* values[] = {file.c_str()};
    PgResult r(PQexecParams(conn, "SELECT schema_name FROM qel_catalogue WHERE path = $1", 1, nullptr,
                            values, nullptr, nullptr, 0));
    // A failed query, no row and more than one row all read as "" to the caller.
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1) return "";
    return PQgetvalue(r.get(), 0, 0);
}

// A connection to the scratch database with the schema of `file` first in its search path.
PgConn ConnectTo(const PgScratch& pg, const std::string& file, std::string* error) {
    PgConn conn = Connect(pg.conninfo(), error);
    if (!conn) return conn;
    const std::string schema = SchemaOf(conn.get(), file);
    if (schema.empty()) {
        *error = "no database " + file + " in the catalogue";
        return nullptr;
    }
    // The schema's name is the stand-in's own (nsf_<number>), safe to quote as it stands.
    if (!PgRun(conn.get(), "SET search_path TO \"" + schema + "\"", error)) return nullptr;
    return conn;
}

}  // namespace

// Leaves error_ empty when nothing was asked for or the variable is unset; a failed connection or
// CREATE fills it.
PgScratch::PgScratch(bool make) {
    const char* server = std::getenv("QEL_TEST_PG");
    if (!make || server == nullptr) return;
    server_ = server;
    static std::atomic<int> serial{0};
    // Process id and serial keep parallel runs and the two databases of one fixture apart: process
    // 4711 makes qel_t4711_0, then qel_t4711_1.
    const std::string name = "qel_t" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
    PgConn conn = Connect(server_, &error_);
    if (!conn) return;
    // A small database copied from the template's files: quicker than the logged copy.
    if (!PgRun(conn.get(), "CREATE DATABASE " + name + " STRATEGY FILE_COPY", &error_)) return;
    // Set last, so that made() and the DROP in the destructor hold only for a database that was
    // really created.
    name_ = name;
}

// Connects through server_ rather than conninfo(), since PostgreSQL refuses to drop the database a
// session is connected to.
PgScratch::~PgScratch() {
    if (name_.empty()) return;
    std::string error;
    if (PgConn conn = Connect(server_, &error)) {
        PgRun(conn.get(), "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)", &error);
    }
}

std::string PgScratch::conninfo() const {
    // A later keyword of a connection string overrides an earlier one.
    return server_ + " dbname=" + name_;
}

std::map<std::string, std::string> ServerSettings(const PgScratch& archive, const PgScratch& mail) {
    // The servers' directory names: their names with '=' and '/' encoded.
    return {{"PostgresServer_CN%3DArchive%2FO%3DAcme", archive.conninfo()},
            {"PostgresServer_CN%3DMail%2FO%3DAcme", mail.conninfo()}};
}

// The initialisers depend on the order of the members: onServer() reads engine_, and the settings
// need both scratch databases. If either is not made the environment gets no settings, and SetUp()
// stops the test.
EngineBase::EngineBase(const std::string& engine)
    : engine_(engine),
      pg_(onServer()),
      mailPg_(onServer()),
      env(pg_.made() && mailPg_.made() ? ServerSettings(pg_, mailPg_) : std::map<std::string, std::string>{}) {}

void EngineBase::SetUp() {
    if (!onServer()) return;
    if (std::getenv("QEL_TEST_PG") == nullptr) {
        GTEST_SKIP() << "QEL_TEST_PG is not set (scripts/test.sh starts a server and sets it)";
    }
    ASSERT_TRUE(pg_.made()) << "no scratch database on the server: " << pg_.error();
    ASSERT_TRUE(mailPg_.made()) << "no scratch database on the server: " << mailPg_.error();
}

std::string EngineBase::dbName(const std::string& file) const {
    return onServer() ? std::string(kArchiveServer) + "!!" + file : file;
}

// A NULL in the first column also reads as "", and only the archive server's database is searched,
// not the mail server's.
std::string EngineBase::sql(const std::string& file, const std::string& query) const {
    if (!onServer()) return Query(env.path(file), query);
    std::string error;
    PgConn conn = ConnectTo(pg_, file, &error);
    if (!conn) return "<open failed>";
    PgResult r(PQexec(conn.get(), query.c_str()));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        ADD_FAILURE() << query << ": " << PQerrorMessage(conn.get());
        return "";
    }
    if (PQntuples(r.get()) == 0 || PQnfields(r.get()) == 0) return "";
    return PQgetvalue(r.get(), 0, 0);
}

bool EngineBase::exec(const std::string& file, const std::string& statements) const {
    std::string error;
    if (onServer()) {
        PgConn conn = ConnectTo(pg_, file, &error);
        if (conn && PgRun(conn.get(), statements, &error)) return true;
    } else {
        sqlite3* conn = nullptr;
        // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new empty database.
        if (sqlite3_open_v2(env.path(file).c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(conn, 10000);
            char* message = nullptr;
            if (sqlite3_exec(conn, statements.c_str(), nullptr, nullptr, &message) == SQLITE_OK) {
                sqlite3_close(conn);
                return true;
            }
            error = message ? message : sqlite3_errmsg(conn);
            sqlite3_free(message);
        } else {
            // SQLite hands back a handle even when opening fails; it carries the message and still
            // has to be closed below.
            error = sqlite3_errmsg(conn);
        }
        sqlite3_close(conn);
    }
    ADD_FAILURE() << statements << ": " << error;
    return false;
}

}  // namespace notes_test
