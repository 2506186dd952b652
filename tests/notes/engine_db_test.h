// engine_db_test.h - a test fixture with a new database of its own on a server that is kept
// in a directory (SQLite files, "sqlite"), mapped to the PostgreSQL server of QEL_TEST_PG
// ("postgres"), or mapped to a server database of its own there with access set up, where
// the database is made and written by a role that is not the administrator ("access"); the
// parameter names the engine.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "inotes.h"
#include "notes_env.h"
#include "qeltest_pg_access.h"

namespace notes_test {

class EngineDbTest : public ::testing::TestWithParam<std::string> {
protected:
    static constexpr char kServer[] = "CN=Archive/O=Acme";
    static constexpr char kSetting[] = "PostgresServer_CN%3DArchive%2FO%3DAcme";
    void SetUp() override {
        const bool server = GetParam() != "sqlite";
        if (server && std::getenv("QEL_TEST_PG") == nullptr) {
            GTEST_SKIP() << "QEL_TEST_PG is not set (scripts/test.sh starts a server and sets it)";
        }
        std::map<std::string, std::string> settings;
        if (GetParam() == "access") {
            access_ = std::make_unique<qeltest::PgAccessServer>(std::vector<std::string>{"writer"});
            if (!access_->ok()) GTEST_SKIP() << access_->why();
            settings["PostgresServer_Admin"] = access_->adminConninfo();
            settings[kSetting] = access_->conninfo("writer");
        } else if (server) {
            settings[kSetting] = std::getenv("QEL_TEST_PG");
        }
        env_ = std::make_unique<NotesEnv>(settings);
        if (access_) {
            ASSERT_EQ(NSFServerAccessSetup("Admin"), NOTES_OK);
            ASSERT_EQ(NSFServerUserSet("Admin", access_->roleName("writer").c_str(), "Writer/O=Acme"), NOTES_OK);
        }
        static int made = 0;
        name_ = std::string(kServer) + "!!db" + std::to_string(::getpid()) + "-" +
                std::to_string(++made) + ".nsf";
        ASSERT_EQ(NSFDbCreate(name_.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    }
    void TearDown() override {
        if (env_) NSFDbDelete(name_.c_str());
        env_.reset();
        access_.reset();
    }
    // The database's file (SQLite).
    std::string file() const {
        return env_->serversDir() + "/CN%3DArchive%2FO%3DAcme/" + name_.substr(name_.find("!!") + 2);
    }
    // The libpq connection string of the server database that holds the database, as its
    // administrator ("" on files).
    std::string adminConninfo() const {
        if (access_) return access_->adminConninfo();
        const char* pg = std::getenv("QEL_TEST_PG");
        return GetParam() == "postgres" && pg ? pg : "";
    }
    std::unique_ptr<qeltest::PgAccessServer> access_;
    std::unique_ptr<NotesEnv> env_;
    std::string name_;
};

}  // namespace notes_test
