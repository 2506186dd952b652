// qeltest_pg.h - a PostgreSQL database of a test's own on the private cluster of QEL_TEST_PG.
//
// One PostgreSQL database holds every Notes database of the servers mapped to it, listed by
// file name, so two tests that each made "mail.box" or "qel00000.nsf" there at once would
// share them. A ServerDatabase is a fresh, empty database "qeltest_<pid>_<n>" made on the
// cluster, with the connection string that leads to it; it is dropped again on destruction
// (sessions still connected to it, such as those of killed children, are ended first).
//
//     qeltest::ServerDatabase db;              // throws when QEL_TEST_PG is not set
//     ini.push_back("PostgresServer_CN%3DMail%2FO%3DQel=" + db.conninfo());
#pragma once

#include <string>

namespace qeltest {

// The connection string of the test cluster (QEL_TEST_PG), or "" when it is not set.
std::string TestServerConninfo();

class ServerDatabase {
public:
    ServerDatabase();   // throws std::runtime_error when there is no cluster or it fails
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    const std::string& name() const { return name_; }
    // QEL_TEST_PG with dbname set to this database (a later keyword wins in libpq).
    const std::string& conninfo() const { return conninfo_; }

private:
    std::string name_;
    std::string conninfo_;
};

// The NOTES.INI key that maps a server to a PostgreSQL server: "PostgresServer_" and the
// server's name with every byte outside A-Z a-z 0-9 . _ - written as %XX.
std::string PostgresServerKey(const std::string& server);

// NOTES.INI lines (each ending in a line break) that put the server's databases in db:
// ServersDirectory (made here when missing) and the server's PostgresServer_ key.
std::string ServerNotesIniLines(const std::string& server, const std::string& serversDir,
                                const ServerDatabase& db);

}  // namespace qeltest
