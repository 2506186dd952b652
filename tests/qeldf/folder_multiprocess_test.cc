// folder_multiprocess_test.cc - processes that create folders at the same moment each get
// folder IDs (and folder databases) of their own.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "folder_test_util.h"
#include "internal_fixture.h"
#include "folders/qeldnfth.h"

namespace {

using namespace qeldf;

class QeldfFolderCreation : public qeldf_test::LibraryTest {
protected:
    // Runs kProcesses children that each create kEach entries (mode "entries") or folders
    // (mode "folders") at the same moment; returns the folder IDs they reported.
    std::multiset<int32_t> RunChildren(int kProcesses, int kEach, const char* mode) {
        std::multiset<int32_t> reported;
        int go[2];
        if (pipe(go) != 0) {
            ADD_FAILURE() << "pipe";
            return reported;
        }
        std::vector<pid_t> children;
        std::vector<std::string> outputs;
        for (int p = 0; p < kProcesses; ++p) {
            std::string out = env().root() + "/child" + std::to_string(p) + ".txt";
            outputs.push_back(out);
            pid_t pid = fork();
            if (pid == 0) {
                dup2(go[0], 0);
                close(go[0]);
                close(go[1]);
                if (!freopen(out.c_str(), "w", stderr)) _exit(120);
                if (!freopen("/dev/null", "w", stdout)) _exit(120);
                execl(QELDF_FOLDER_CHILD, QELDF_FOLDER_CHILD, std::to_string(kEach).c_str(),
                      mode, static_cast<char*>(nullptr));
                _exit(121);
            }
            children.push_back(pid);
        }
        close(go[0]);
        usleep(300 * 1000);  // let every child finish its start-up
        close(go[1]);        // all start creating at once
        for (pid_t pid : children) {
            int status = 0;
            EXPECT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        for (const auto& out : outputs) {
            std::istringstream in(qeltest::ReadFile(out));
            std::string word;
            int32_t id;
            while (in >> word >> id) reported.insert(id);
        }
        return reported;
    }
};

TEST_F(QeldfFolderCreation, ConcurrentCreationsChooseDistinctIds) {
    constexpr int kProcesses = 4;
    constexpr int kEach = 6;
    std::multiset<int32_t> reported = RunChildren(kProcesses, kEach, "entries");
    ASSERT_EQ(Init(), DF_SUCCESS);
    std::vector<int32_t> ids;
    int32_t count = 0;
    ASSERT_EQ(qelDnftGetAllTables(&ids, nullptr, nullptr, &count), DF_SUCCESS);
    std::multiset<int32_t> stored(ids.begin(), ids.end());
    std::multiset<int32_t> expected;
    for (int32_t i = 0; i < kProcesses * kEach; ++i) expected.insert(i);
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(stored, expected);
}

TEST_F(QeldfFolderCreation, ConcurrentFolderCreationsGetDatabasesOfTheirOwn) {
    constexpr int kProcesses = 3;
    constexpr int kEach = 4;
    std::multiset<int32_t> reported = RunChildren(kProcesses, kEach, "folders");
    std::multiset<int32_t> expected;
    std::set<std::string> names;
    for (int32_t i = 0; i < kProcesses * kEach; ++i) {
        expected.insert(i);
        names.insert(qeldf_test::EntryText(env(), i, "DbFileName"));
    }
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(names.size(), static_cast<size_t>(kProcesses * kEach));  // no name shared
    for (int i = 0; i < kProcesses * kEach; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "qel%05x.nsf", i);
        EXPECT_EQ(names.count(name), 1u) << name;
    }
}

}  // namespace
