// qeltest_server_mode.cc - linked into test programs that run a second time with their
// environments' folders on a PostgreSQL server (QELTEST_FOLDERS=server, see qeltest_env.h):
// without a test cluster (QEL_TEST_PG) that run skips every test instead of failing them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class ServerFolderCheck : public ::testing::Environment {
public:
    void SetUp() override {
        const char* place = std::getenv("QELTEST_FOLDERS");
        if (place && std::string(place) == "server" && !std::getenv("QEL_TEST_PG")) {
            GTEST_SKIP() << "QEL_TEST_PG is not set (scripts/test.sh starts a server and sets it)";
        }
    }
};

[[maybe_unused]] ::testing::Environment* const kCheck =
    ::testing::AddGlobalTestEnvironment(new ServerFolderCheck);

}  // namespace
