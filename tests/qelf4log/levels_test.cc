// levels_test.cc - which levels QELF4LOG_LEVELS enables, and that it is read once.
#include "qelf4log.h"

#include "levels.h"
#include "sink.h"
#include "trace_test_env.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using qelf4log_test::TraceTest;

// One row of the table test: a value for QELF4LOG_LEVELS and the complete answer expected for it,
// so a level missing from the set must be reported as off.
struct LevelCase {
    const char *name;
    const char *setting;  // nullptr: variable unset
    std::set<uint32_t> enabled;
};

// A bad item is dropped without spoiling its neighbours: "x,,9" still enables 9, and "0,31,32"
// keeps 0 and 31 but drops 32, the first level beyond the range.
const LevelCase kLevelCases[] = {
    {"unset", nullptr, {}},
    {"empty", "", {}},
    {"usual", "2,3,4", {2, 3, 4}},
    {"single", "3", {3}},
    {"garbage and empty items", "x,,9", {9}},
    {"blanks around items", " 2 , 4 ", {2, 4}},
    {"tabs around an item", "\t2\t", {2}},
    {"blank inside an item", "2 3", {}},
    {"semicolons are not separators", "2;3", {}},
    {"repeated", "4,4,4", {4}},
    {"range ends", "0,31,32", {0, 31}},
    {"signs and suffixes", "-1,+2,3x,0x3", {}},
    {"leading zeros", "03", {3}},
    {"only commas", ",,,", {}},
    {"overflowing number", "99999999999999999999,2", {2}},
    {"trailing comma", "4,", {4}},
};

TEST_F(TraceTest, LevelSettingTable) {
    for (const LevelCase &c : kLevelCases) {
        SCOPED_TRACE(c.name);
        levels_.Set(c.setting);
        // Needed in each round: the setting is kept after its first use, so without the reset
        // later rows would be judged by the first row's levels.
        qelf4log::ResetForTests();
        // Runs past 31 on purpose, so that levels outside the range are asked for too.
        for (uint32_t level = 0; level <= 40; ++level) {
            SCOPED_TRACE(level);
            const bool expect = c.enabled.count(level) != 0;
            EXPECT_EQ(qelf_isTraceEnabledFor(level), expect ? 1 : 0);
            // Checks the parser directly beside the exported function; the null of the unset row
            // becomes an empty string here.
            EXPECT_EQ(qelf4log::LevelInMask(qelf4log::ParseLevels(c.setting ? c.setting : ""),
                                            level),
                      expect);
        }
        // Taken modulo 32 this level would be 31, which the "range ends" row enables, so a missing
        // range check would show up there.
        EXPECT_EQ(qelf_isTraceEnabledFor(0xFFFFFFFFu), 0);
    }
}

TEST_F(TraceTest, SettingIsReadOncePerProcess) {
    levels_.Set("2");
    // This first question makes the library take the setting, which is why the change to "3" below
    // has no effect until the reset.
    EXPECT_EQ(qelf_isTraceEnabledFor(2), 1);
    levels_.Set("3");
    // Changed afterwards: not seen until the settings are read again.
    EXPECT_EQ(qelf_isTraceEnabledFor(2), 1);
    EXPECT_EQ(qelf_isTraceEnabledFor(3), 0);
    qelf4log::ResetForTests();
    EXPECT_EQ(qelf_isTraceEnabledFor(2), 0);
    EXPECT_EQ(qelf_isTraceEnabledFor(3), 1);
}

TEST_F(TraceTest, TraceOfDisabledLevelWritesNothing) {
    const auto log = dir_ / "trace.log";
    levels_.Set("2,4");
    file_.Set(log.c_str());
    // A result of 1 means the level is off and nothing was written, while 0 means the record was
    // written. Level 33 is outside the range and is treated like a disabled one.
    EXPECT_EQ(qelf_trace(3, "FIO", 0, "StoreDoc", "qeldnsd0.cc", 10, 256, "StoreDoc()"), 1);
    EXPECT_EQ(qelf_trace(33, "FIO", 0, "StoreDoc", "qeldnsd0.cc", 10, 256, "x"), 1);
    EXPECT_EQ(qelf_trace(4, "FIO", 0, "StoreDoc", "qeldnsd0.cc", 11, 256, "detail"), 0);
    const auto lines = qelf4log_test::Lines(qelf4log_test::ReadFile(log));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(qelf4log_test::Fields(lines[0]).at(7), "detail");
}

}  // namespace
