// append_multiprocess_test.cc - several processes appending to one trace file lose no
// record and never mix two records in one line.
#include "qelf4log.h"

#include "trace_test_env.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using qelf4log_test::Fields;
using qelf4log_test::Lines;
using qelf4log_test::ReadFile;
using qelf4log_test::TraceTest;

constexpr int kProcesses = 8;
constexpr int kRecords = 400;
const std::string kPadding(300, '=');  // long records make interleaving likely if it can happen

TEST_F(TraceTest, ConcurrentProcessesAppendWholeRecords) {
    const auto log = dir_ / "shared.log";
    levels_.Set("2,3,4");
    file_.Set(log.c_str());
    // Each child reads the settings and opens the file itself, as separate programs would.
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int bad = 0;
            for (int r = 0; r < kRecords; ++r) {
                const std::string text = std::to_string(p) + ":" + std::to_string(r) + ":" + kPadding;
                if (qelf_trace(3, "FIO", 0, "Writer", "append.cc", r, 4096, text.c_str()) != 0) ++bad;
            }
            ::_exit(bad == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    const auto lines = Lines(ReadFile(log));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kProcesses * kRecords));
    std::set<std::string> seen;
    for (const std::string &line : lines) {
        const auto f = Fields(line);
        ASSERT_EQ(f.size(), 8u) << line;
        const std::string &text = f[7];
        const auto colon2 = text.find(':', text.find(':') + 1);
        ASSERT_NE(colon2, std::string::npos) << line;
        EXPECT_EQ(text.substr(colon2 + 1), kPadding) << line;
        EXPECT_TRUE(seen.insert(text.substr(0, colon2)).second) << "twice: " << line;
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kProcesses * kRecords));
}

}  // namespace
