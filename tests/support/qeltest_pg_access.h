// qeltest_pg_access.h - a server database of its own for a test of access on PostgreSQL: a
// fresh database on the cluster of QEL_TEST_PG (whose role, a superuser, administers it) and
// login roles for the test, all removed again when the object goes. Roles are the cluster's,
// so their names carry the process ID; the cluster trusts its socket, so a role connects by
// naming itself.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <vector>

namespace qeltest {

class PgAccessServer {
public:
    // Makes the database and one login role per name (none when QEL_TEST_PG is unset).
    explicit PgAccessServer(const std::vector<std::string>& roles);
    ~PgAccessServer();
    PgAccessServer(const PgAccessServer&) = delete;
    PgAccessServer& operator=(const PgAccessServer&) = delete;

    // False when QEL_TEST_PG is unset or the cluster refused; why() says which.
    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }

    // The connection strings of the administrator and of a test role.
    std::string adminConninfo() const { return base_ + " dbname=" + database_; }
    std::string conninfo(const std::string& role) const { return adminConninfo() + " user=" + roleName(role); }
    // The cluster's name of a test role.
    std::string roleName(const std::string& role) const { return prefix_ + role; }

    // Runs SQL as the administrator: the first column of the first row ("" for none);
    // *failed set when the server refused it.
    std::string admin(const std::string& sql, bool* failed = nullptr) const;

private:
    bool ok_ = false;
    std::string why_;
    std::string base_;
    std::string database_;
    std::string prefix_;
    std::vector<std::string> roles_;
};

// The outcome of one statement run on a connection.
struct SqlOutcome {
    bool failed = false;   // refused with an error
    std::string state;     // its SQLSTATE
    long rows = 0;         // rows changed, or rows read
    std::string first;     // the first value read
};
SqlOutcome RunSql(PGconn* conn, const std::string& sql);

}  // namespace qeltest
