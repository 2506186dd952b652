// qeltest_pg_access.cc - a throw-away server database and roles for access tests.
#include "qeltest_pg_access.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace qeltest {
namespace {

// Sets up a database and login roles for one test and takes them down again, with RunSql running
// the statements. The constructor reports a refused step through why_ instead of throwing, and ok_
// turns true only after the last role. The destructor also clears up after a partial setup, since
// it goes by base_ and the roles recorded so far.
std::atomic<int> g_databases{0};

void ignoreNotice(void*, const char*) {}

}  // namespace

SqlOutcome RunSql(PGconn* conn, const std::string& sql) {
    SqlOutcome out;
    PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
    std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(conn, sql.c_str()), &PQclear);
    const ExecStatusType st = PQresultStatus(r.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        out.failed = true;
        // A null result or a lost connection brings no SQLSTATE, so failed can be true while state
        // is empty.
        const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        out.state = state ? state : "";
        return out;
    }
    if (st == PGRES_TUPLES_OK) {
        out.rows = PQntuples(r.get());
        if (out.rows > 0 && PQnfields(r.get()) > 0) out.first = PQgetvalue(r.get(), 0, 0);
    } else {
        // PQcmdTuples gives text: "3" after an INSERT of three rows, an empty string after CREATE
        // ROLE, which counts as 0.
        const char* n = PQcmdTuples(r.get());
        out.rows = n && *n ? std::strtol(n, nullptr, 10) : 0;
    }
    return out;
}

PgAccessServer::PgAccessServer(const std::vector<std::string>& roles) {
    const char* server = std::getenv("QEL_TEST_PG");
    if (server == nullptr) {
        why_ = "QEL_TEST_PG is not set (scripts/test.sh starts a server and sets it)";
        return;
    }
    base_ = server;
    const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(g_databases++);
    database_ = "qel_access_" + tag;
    // In process 4242 the first object gets qel_access_4242_0, and its role "reader" becomes
    // qa4242_0_reader. Role names go into SQL unquoted, so they need to be lower case: the server
    // folds them there, but not in the user= value of conninfo().
    prefix_ = "qa" + tag + "_";
    std::unique_ptr<PGconn, decltype(&PQfinish)> c(PQconnectdb(base_.c_str()), &PQfinish);
    if (PQstatus(c.get()) != CONNECTION_OK) {
        why_ = std::string("cannot reach QEL_TEST_PG: ") + PQerrorMessage(c.get());
        return;
    }
    if (RunSql(c.get(), "CREATE DATABASE " + database_).failed) {
        why_ = "cannot create a database";
        return;
    }
    for (const std::string& role : roles) {
        if (RunSql(c.get(), "CREATE ROLE " + roleName(role) + " LOGIN").failed) {
            why_ = "cannot create role " + role;
            return;
        }
        roles_.push_back(role);
    }
    ok_ = true;
}

PgAccessServer::~PgAccessServer() {
    if (base_.empty()) return;
    std::unique_ptr<PGconn, decltype(&PQfinish)> c(PQconnectdb(base_.c_str()), &PQfinish);
    if (PQstatus(c.get()) != CONNECTION_OK) return;
    // The database goes first because PostgreSQL refuses to drop a role that still owns objects or
    // holds privileges in it.
    RunSql(c.get(), "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
    for (const std::string& role : roles_) {
        RunSql(c.get(), "DROP ROLE IF EXISTS " + roleName(role));
    }
}

std::string PgAccessServer::admin(const std::string& sql, bool* failed) const {
    // Each call has its own session on the test database, so a SET made in one is gone by the
    // next.
    std::unique_ptr<PGconn, decltype(&PQfinish)> c(PQconnectdb(adminConninfo().c_str()), &PQfinish);
    SqlOutcome out;
    if (PQstatus(c.get()) != CONNECTION_OK) {
        out.failed = true;
    } else {
        out = RunSql(c.get(), sql);
    }
    if (failed) *failed = out.failed;
    return out.first;
}

}  // namespace qeltest
