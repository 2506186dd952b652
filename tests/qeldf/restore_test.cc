// restore_test.cc - the start-up restore of the numbers other processes exported, and how new
// handles avoid them.
#include <gtest/gtest.h>

#include <vector>

#include "internal_fixture.h"
#include "frame/qeldnscb.h"
#include "qelhost_prf.h"

namespace {

using namespace qeldf;

// Writes number keys into the profile in the export directory, starts the library and reads back
// the list it built. The keys must be written before Init, since start-up is when they are read.
// Registration then consults that list, and termination drops it.
class QeldfRestore : public qeldf_test::LibraryTest {
protected:
    void WriteKeys(const std::vector<const char*>& keys) {
        QelHIni ini = PrfOpenProfile(1, (env().exportDir() + "/QELDSCB.INI").c_str());
        ASSERT_NE(ini, 0u);
        for (const char* key : keys) {
            // The list is built from the key names; the two data bytes only give each key a value.
            ASSERT_EQ(PrfWriteProfileData(ini, "DOVRA", key, "\x01\x02", 2), QEL_HOST_OK);
        }
        PrfCloseProfile(ini);
    }
};

TEST_F(QeldfRestore, KeysBecomeTheListAndAreSkipped) {
    WriteKeys({"1025", "abc", "1030"});
    ASSERT_EQ(Init(), DF_SUCCESS);
    const std::vector<int32_t>* list = ExportedHandleList();
    ASSERT_NE(list, nullptr);
    // The key abc is no number and is dropped. The leading 4 is the length of the list with itself
    // and the closing 0, so two numbers count as exported.
    EXPECT_EQ(*list, (std::vector<int32_t>{4, 1025, 1030, 0}));
    EXPECT_EQ(ExportedCount(), 2);
    std::vector<int32_t> issued;
    for (int i = 0; i < 5; ++i) {
        ScbState* state = nullptr;
        ASSERT_EQ(RegisterSCB(1, &state), DF_SUCCESS);
        issued.push_back(state->handle);
    }
    // Five registrations step over 1025 and 1030, so the fifth gives 1031 instead of 1029 plus
    // one.
    EXPECT_EQ(issued, (std::vector<int32_t>{1026, 1027, 1028, 1029, 1031}));
}

TEST_F(QeldfRestore, NoProfileOrNoApplicationGivesNoList) {
    ASSERT_EQ(Init(), DF_SUCCESS);
    EXPECT_EQ(ExportedHandleList(), nullptr);
    EXPECT_EQ(ExportedCount(), 0);
    qelDfTermFIO();
    QelHIni ini = PrfOpenProfile(1, (env().exportDir() + "/QELDSCB.INI").c_str());
    // The profile now exists but has no DOVRA section, which gives the same result as no profile:
    // a null list, not an empty one.
    ASSERT_EQ(PrfWriteProfileString(ini, "OTHER", "k", "v"), QEL_HOST_OK);
    PrfCloseProfile(ini);
    ASSERT_EQ(Init(), DF_SUCCESS);
    EXPECT_EQ(ExportedHandleList(), nullptr);
}

TEST_F(QeldfRestore, TermForgetsTheList) {
    WriteKeys({"1025"});
    ASSERT_EQ(Init(), DF_SUCCESS);
    ASSERT_NE(ExportedHandleList(), nullptr);
    qelDfTermFIO();
    EXPECT_EQ(ExportedHandleList(), nullptr);
}

TEST_F(QeldfRestore, EmptyExportDirectoryStandsForTheRoot) {
    env().setSetting("QELDOC", "ExportHandleDir", "");
    // "/QELDSCB.INI": opening only needs the directory to exist.
    EXPECT_EQ(Init(), DF_SUCCESS);
    // After start-up this setting holds the full profile path, not just the directory.
    EXPECT_STREQ(Fio().settings.exportHandleDir, "/QELDSCB.INI");
}

}  // namespace
