// engine_db_test.h - a test fixture with a new database of its own on a server that is kept
// in a directory (SQLite files, "sqlite") or mapped to the PostgreSQL server of QEL_TEST_PG
// ("postgres"); the parameter names the engine.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "inotes.h"
#include "notes_env.h"

namespace notes_test {

class EngineDbTest : public ::testing::TestWithParam<std::string> {
protected:
    static constexpr char kServer[] = "CN=Archive/O=Acme";
    void SetUp() override {
        const bool server = GetParam() == "postgres";
        if (server && std::getenv("QEL_TEST_PG") == nullptr) {
            GTEST_SKIP() << "QEL_TEST_PG is not set (scripts/test.sh starts a server and sets it)";
        }
        std::map<std::string, std::string> settings;
        if (server) settings["PostgresServer_CN%3DArchive%2FO%3DAcme"] = std::getenv("QEL_TEST_PG");
        env_ = std::make_unique<NotesEnv>(settings);
        static int made = 0;
        name_ = std::string(kServer) + "!!db" + std::to_string(::getpid()) + "-" +
                std::to_string(++made) + ".nsf";
        ASSERT_EQ(NSFDbCreate(name_.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    }
    void TearDown() override {
        if (env_) NSFDbDelete(name_.c_str());
        env_.reset();
    }
    // The database's file (SQLite).
    std::string file() const {
        return env_->serversDir() + "/CN%3DArchive%2FO%3DAcme/" + name_.substr(name_.find("!!") + 2);
    }
    std::unique_ptr<NotesEnv> env_;
    std::string name_;
};

}  // namespace notes_test
