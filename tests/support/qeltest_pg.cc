// qeltest_pg.cc - databases of a test's own on the private PostgreSQL cluster.
#include "qeltest_pg.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace qeltest {
namespace {

// Gives a test a PostgreSQL database that lives as long as one ServerDatabase object. Construction
// drops any database of the same name, creates a fresh one and builds a connection string to it;
// destruction drops it again. Both go through RunOnCluster, which connects anew for each
// statement. The last two functions turn a server name and such a database into NOTES.INI text.
void Quiet(void*, const char*) {}  // notices such as "does not exist, skipping"

// Runs one statement on the cluster's maintenance database; "" or the server's message.
std::string RunOnCluster(const std::string& sql) {
    const std::string base = TestServerConninfo();
    PGconn* conn = PQconnectdb(base.c_str());
    std::string problem;
    if (PQstatus(conn) != CONNECTION_OK) {
        problem = PQerrorMessage(conn);
    } else {
        PQsetNoticeProcessor(conn, Quiet, nullptr);
        // Callers pass one statement at a time: PQexec runs a string of several as one
        // transaction, and CREATE DATABASE and DROP DATABASE refuse to run inside one.
        PGresult* r = PQexec(conn, sql.c_str());
        if (PQresultStatus(r) != PGRES_COMMAND_OK) problem = PQresultErrorMessage(r);
        PQclear(r);
    }
    PQfinish(conn);
    return problem;
}

}  // namespace

std::string TestServerConninfo() {
    const char* conninfo = std::getenv("QEL_TEST_PG");
    return conninfo ? conninfo : "";
}

ServerDatabase::ServerDatabase() {
    if (TestServerConninfo().empty()) {
        throw std::runtime_error("qeltest::ServerDatabase: QEL_TEST_PG is not set");
    }
    static std::atomic<unsigned> counter{0};
    // Process ID and counter together keep names apart between and within running processes:
    // process 4242 makes qeltest_4242_0, then qeltest_4242_1.
    name_ = "qeltest_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    // A database left by an earlier process of this ID (killed before its clean-up) goes first.
    RunOnCluster("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    if (std::string problem = RunOnCluster("CREATE DATABASE " + name_); !problem.empty()) {
        throw std::runtime_error("qeltest::ServerDatabase: " + problem);
    }
    conninfo_ = TestServerConninfo() + " dbname=" + name_;
}

ServerDatabase::~ServerDatabase() {
    std::string problem = RunOnCluster("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    // A destructor must not throw, so a failed drop is only reported.
    if (!problem.empty()) std::fprintf(stderr, "qeltest: dropping %s: %s", name_.c_str(), problem.c_str());
}

std::string PostgresServerKey(const std::string& server) {
    std::string key = "PostgresServer_";
    // The unsigned type keeps a byte such as 0xC3 at %C3 instead of sign-extending it. The percent
    // sign itself becomes %25, so two names cannot share a key.
    for (unsigned char c : server) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '_' || c == '-') {
            key += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            key += hex;
        }
    }
    return key;
}

std::string ServerNotesIniLines(const std::string& server, const std::string& serversDir,
                                const ServerDatabase& db) {
    std::error_code ignored;
    std::filesystem::create_directories(serversDir, ignored);
    return "ServersDirectory=" + serversDir + "\n" + PostgresServerKey(server) + "=" + db.conninfo() + "\n";
}

}  // namespace qeltest
