// engine_env.h - suites written once and run on each storage engine of the stand-in.
//
// A test of an EngineTest fixture runs twice: with "sqlite" its databases are files in the
// environment's data directory, as an ordinary workstation keeps them; with "postgres" they
// live on the server "CN=Archive/O=Acme", which NOTES.INI maps to a PostgreSQL database made
// for this one test on the private cluster of QEL_TEST_PG (and dropped after it). The mail
// server is mapped to a second such database (each server a database of its own, as each
// has a directory of its own on files), so its address book is a server database as well.
// Without QEL_TEST_PG the "postgres" runs are skipped.
//
// Where a test must look underneath the calls of the stand-in (rows that must not exist,
// counts of stored pieces), sql() reads the tables of a database on either engine; the query
// text must then be plain SQL that both engines take.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "notes_env.h"

namespace notes_test {

inline constexpr char kArchiveServer[] = "CN=Archive/O=Acme";

// A PostgreSQL database of the cluster of QEL_TEST_PG, made on construction (when asked for
// and the variable is set) and dropped, with whatever is still connected to it, on
// destruction.
class PgScratch {
public:
    explicit PgScratch(bool make);
    ~PgScratch();
    PgScratch(const PgScratch&) = delete;
    PgScratch& operator=(const PgScratch&) = delete;

    bool made() const { return !name_.empty(); }
    const std::string& error() const { return error_; }
    // The connection string of the scratch database.
    std::string conninfo() const;

private:
    std::string server_;  // QEL_TEST_PG
    std::string name_;
    std::string error_;
};

// The environment of a test on one engine ("sqlite" or "postgres").
class EngineBase : public ::testing::Test {
protected:
    explicit EngineBase(const std::string& engine);
    void SetUp() override;

    bool onServer() const { return engine_ == "postgres"; }
    // The name to open the test's database `file` by: the file in the data directory, or that
    // file on the archive server.
    std::string dbName(const std::string& file) const;
    // The first column of the first row of a query on the database `file`, as text ("" when
    // no row, "<open failed>" when the database cannot be read).
    std::string sql(const std::string& file, const std::string& query) const;
    // Runs statements on the database `file`; false (with the error added to the test's
    // failures) when one fails.
    bool exec(const std::string& file, const std::string& statements) const;

    std::string engine_;
    PgScratch pg_;      // the archive server's; made before the environment, dropped after it
    PgScratch mailPg_;  // the mail server's
    NotesEnv env;
};

// A suite parameterised by the engine alone.
class EngineTest : public ::testing::WithParamInterface<std::string>, public EngineBase {
protected:
    EngineTest() : EngineBase(GetParam()) {}
};

// The NOTES.INI settings that put the archive and the mail server on their scratch databases.
std::map<std::string, std::string> ServerSettings(const PgScratch& archive, const PgScratch& mail);

// The names of the engines, for INSTANTIATE_TEST_SUITE_P(Engines, Fixture, kEngines, EngineName).
inline const auto kEngines = ::testing::Values(std::string("sqlite"), std::string("postgres"));
inline std::string EngineName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

}  // namespace notes_test
