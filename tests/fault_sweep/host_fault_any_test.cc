// host_fault_any_test.cc - the "*" rule of the host fault switch: it counts the calls of every
// host operation, so a sweep can fail the 1st, 2nd, 3rd, ... host call whatever its name, and
// it counts independently of a rule for one name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qelhost_dos.h"
#include "qelhost_fault.h"

namespace {

constexpr uint32_t kStatus = QEL_HOST_ERROR_IO;

// One host call by name; its status.
uint32_t Call(const std::string& op) {
    if (op == "DosAllocMem") {
        void* block = nullptr;
        const uint32_t rc = DosAllocMem(&block, 64, 0);
        if (rc == 0) DosFreeMem(block);  // a free that is not counted as a step of the case
        return rc;
    }
    const char* value = nullptr;
    return DosScanEnv("PATH", &value);
}

struct Rule {
    const char* operation;
    uint32_t n;
};

struct Case {
    const char* name;
    std::vector<Rule> rules;
    std::vector<std::string> calls;
    std::vector<bool> fails;  // per call
    uint32_t fired;
};

TEST(QelHostFaultAny, StarCountsEveryOperationBesideNamedRules) {
    // DosAllocMem succeeds with a DosFreeMem after it, which "*" counts as well.
    const std::vector<Case> cases = {
        {"the second call of any name", {{"*", 2}}, {"DosScanEnv", "DosScanEnv", "DosScanEnv"},
         {false, true, false}, 1},
        {"frees count too", {{"*", 3}}, {"DosAllocMem", "DosScanEnv", "DosScanEnv"},
         {false, true, false}, 1},  // alloc 1, free 2, scan 3
        {"the first call", {{"*", 1}}, {"DosAllocMem", "DosScanEnv"}, {true, false}, 1},
        {"named and any rules each fire", {{"DosScanEnv", 2}, {"*", 1}},
         {"DosAllocMem", "DosScanEnv", "DosScanEnv", "DosScanEnv"}, {true, false, true, false},
         2},
        {"both due on one call fail it once", {{"DosScanEnv", 1}, {"*", 1}},
         {"DosScanEnv", "DosScanEnv", "DosScanEnv"}, {true, false, false}, 1},
        {"a rule beyond the calls never fires", {{"*", 50}}, {"DosScanEnv", "DosAllocMem"},
         {false, false}, 0},
        {"a removed any rule", {{"*", 1}, {"*", 0}}, {"DosScanEnv"}, {false}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QelHostFaultClear();
        for (const auto& r : c.rules) QelHostFaultSet(r.operation, r.n, kStatus);
        for (size_t i = 0; i < c.calls.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(Call(c.calls[i]), c.fails[i] ? kStatus : 0u);
        }
        EXPECT_EQ(QelHostFaultFired(), c.fired);
    }
    QelHostFaultClear();
}

}  // namespace
