// handle_table_test.cc - numbering, lookups by number and type, release and clearing of the
// handle table; the exported-number skipping; the one-time Notes thread check; abort.
#include <gtest/gtest.h>

#include <vector>

#include "internal_fixture.h"
#include "frame/qeldndhb.h"
#include "frame/qeldnscb.h"

namespace {

using namespace qeldf;
using qeldf_test::LibraryTest;

// Exercises the handle table directly: registration hands out a number and a state, lookups find
// them by number with or without the type, and release or clean-up removes them. The tests share a
// counter, a live count and a list of exported numbers inside the library, which the base fixture
// resets around each test. Exact numbers are therefore expected, and adding or moving a
// registration shifts the ones after it.
class QeldfHandleTable : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(Init(), DF_SUCCESS);
    }
    // Returns 0 when registration fails. It uses EXPECT because the ASSERT macros return without a
    // value and so cannot be used in a function that returns a number.
    int32_t Register(int32_t type) {
        ScbState* state = nullptr;
        EXPECT_EQ(RegisterSCB(type, &state), DF_SUCCESS);
        return state ? state->handle : 0;
    }
};

TEST_F(QeldfHandleTable, NumbersStartAt1025AndRiseWhateverTheType) {
    EXPECT_EQ(Register(3), 1025);
    EXPECT_EQ(Register(1), 1026);
    EXPECT_EQ(Register(4), 1027);
    EXPECT_EQ(Register(2), 1028);
    EXPECT_EQ(ScbLiveCount(), 4);
    EXPECT_EQ(ScbNumbers(), (std::vector<int32_t>{1025, 1026, 1027, 1028}));
}

TEST_F(QeldfHandleTable, NewStateIsZeroWithItsNumberAndTheStatedSizes) {
    ScbState* state = nullptr;
    ASSERT_EQ(RegisterSCB(1, &state), DF_SUCCESS);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->exported, 0);
    EXPECT_EQ(state->handle, 1025);
    EXPECT_EQ(ScbStateSize(1), 997);
    EXPECT_EQ(ScbStateSize(2), 17);
    EXPECT_EQ(ScbStateSize(3), 703);
    EXPECT_EQ(ScbStateSize(4), 19);
    // Types outside 1 to 4 have size 0, which goes with their refusal at registration in the next
    // test.
    EXPECT_EQ(ScbStateSize(0), 0);
    EXPECT_EQ(ScbStateSize(5), 0);
}

TEST_F(QeldfHandleTable, TypesWithoutSizeAreRefusedAndNothingIsRegistered) {
    for (int32_t type : {0, 5, -1}) {
        SCOPED_TRACE(type);
        // A non-null dummy that is never dereferenced, so the null check below proves that the
        // refusal cleared the pointer.
        ScbState* state = reinterpret_cast<ScbState*>(1);
        EXPECT_EQ(RegisterSCB(type, &state), DF_INVALID_STATUS);
        EXPECT_EQ(state, nullptr);
    }
    EXPECT_EQ(ScbLiveCount(), 0);
    EXPECT_EQ(Register(1), 1025);  // no number was used up
}

TEST_F(QeldfHandleTable, LookupsGoByNumberAndType) {
    int32_t retrieve = Register(3);
    int32_t store = Register(1);
    ScbState* state = nullptr;
    EXPECT_EQ(SearchSCB(3, retrieve, &state), DF_SUCCESS);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->handle, retrieve);
    // The same number under the wrong type fails and also clears the pointer that the lookup
    // before it had filled.
    EXPECT_EQ(SearchSCB(1, retrieve, &state), DF_INVALID_HANDLE);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(SearchSCB(1, store, &state), DF_SUCCESS);
    EXPECT_EQ(SearchSCB(1, 4242, &state), DF_INVALID_HANDLE);
    // This lookup goes by number alone and gives the table entry, which holds the type, instead of
    // the state.
    Scb* entry = nullptr;
    EXPECT_EQ(SearchSCBIndex(retrieve, &entry), DF_SUCCESS);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->type, 3);
    EXPECT_EQ(SearchSCBIndex(0, &entry), DF_INVALID_HANDLE);
    EXPECT_EQ(entry, nullptr);
}

TEST_F(QeldfHandleTable, ReleasedNumbersAreNotReusedUntilTheCounterGoesRound) {
    int32_t a = Register(1);
    Register(1);
    EXPECT_EQ(UnRegisterSCB(a), DF_SUCCESS);
    EXPECT_EQ(ScbLiveCount(), 1);
    // 1025 is free again, but the counter stands at 1026 and moves on to 1027.
    EXPECT_EQ(Register(1), 1027);
    EXPECT_EQ(UnRegisterSCB(99999), DF_SUCCESS);  // unknown: nothing changes
    EXPECT_EQ(ScbLiveCount(), 2);
}

TEST_F(QeldfHandleTable, CounterWrapsToTheLowestFreeNumber) {
    Register(1);  // 1025 stays live
    // The counter holds the last number issued, so the next one is 2147483646.
    SetScbCounterForTest(2147483645);
    EXPECT_EQ(Register(2), 2147483646);
    EXPECT_EQ(Register(2), 1024);  // 2147483647 is never issued: numbering starts over
    EXPECT_EQ(Register(2), 1026);  // 1025 is still live
    EXPECT_EQ(ScbCounter(), 1026);
}

TEST_F(QeldfHandleTable, NoNumberLeftGives801AndRegistersNothing) {
    // Only the count is forced up; the table itself stays empty, which is why no numbers are
    // listed below.
    SetScbLiveCountForTest(kScbMaxLive + 1);
    ScbState* state = nullptr;
    EXPECT_EQ(RegisterSCB(1, &state), DF_NOT_SUPPORTED);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(ScbLiveCount(), kScbMaxLive + 1);
    EXPECT_TRUE(ScbNumbers().empty());
    // The forced count matches no entries, so it is put back before the fixture terminates the
    // library.
    SetScbLiveCountForTest(0);
}

TEST_F(QeldfHandleTable, CleanUpEmptiesTheTableAndTheCounterGoesOn) {
    int32_t a = Register(1);
    Register(3);
    CleanUpSCB();
    ScbState* state = nullptr;
    EXPECT_EQ(SearchSCB(1, a, &state), DF_INVALID_HANDLE);
    EXPECT_EQ(ScbLiveCount(), 0);
    // 1025 and 1026 were used before the clean-up, and emptying the table does not set the counter
    // back.
    EXPECT_EQ(Register(1), 1027);
}

TEST_F(QeldfHandleTable, CounterSurvivesTermAndInitButNotALoad) {
    Register(1);
    Register(1);
    qelDfTermFIO();
    ASSERT_EQ(Init(), DF_SUCCESS);
    EXPECT_EQ(Register(1), 1027);
    qelDfTermFIO();
    // Puts the library back to its state after loading, so the counter starts over, whereas
    // termination and start-up alone went on from 1026 to 1027.
    qeldndll(0);
    ASSERT_EQ(Init(), DF_SUCCESS);
    EXPECT_EQ(Register(1), 1025);
}

TEST_F(QeldfHandleTable, ExportedNumbersAreSkipped) {
    // 1025 and 1027 are listed as exported, so the counter steps over them and gives 1026, then
    // 1028.
    SetExportedHandleList({4, 1025, 1027, 0});
    EXPECT_EQ(Register(1), 1026);
    EXPECT_EQ(Register(1), 1028);
}

TEST_F(QeldfHandleTable, ExportedEntryIsHiddenFromIndexLookupAndNotReleased) {
    ScbState* state = nullptr;
    ASSERT_EQ(RegisterSCB(3, &state), DF_SUCCESS);
    int32_t h = state->handle;
    Scb* entry = nullptr;
    ASSERT_EQ(SearchSCBIndex(h, &entry), DF_SUCCESS);
    entry->exported = 1;
    // Zeroed so that the number found here later can only have been written by the lookup.
    state->handle = 0;
    EXPECT_EQ(SearchSCBIndex(h, &entry), DF_INVALID_HANDLE);
    EXPECT_EQ(entry, nullptr);
    // The lookup still refreshed the first fields of the state.
    EXPECT_EQ(state->exported, 1);
    EXPECT_EQ(state->handle, h);
    // Reports success although the exported entry stays, as the live count of 1 shows.
    EXPECT_EQ(UnRegisterSCB(h), DF_SUCCESS);
    EXPECT_EQ(ScbLiveCount(), 1);
    ScbState* found = nullptr;
    EXPECT_EQ(SearchSCB(3, h, &found), DF_SUCCESS);  // by type it is still found
    EXPECT_EQ(found, state);
    CleanUpSCB();  // frees exported entries too
    EXPECT_EQ(ScbLiveCount(), 0);
}

TEST_F(QeldfHandleTable, ExportedNumberIsClaimedOnFirstLookup) {
    SetExportedHandleList({2, 1030});
    ScbState* state = nullptr;
    // No importer yet: the number is claimed and the lookup answers 805, also the second time.
    EXPECT_EQ(SearchSCB(3, 1030, &state), DF_INVALID_HANDLE);
    ASSERT_NE(ExportedHandleList(), nullptr);
    // The place that held 1030 is now 0, which marks the number as claimed.
    EXPECT_EQ((*ExportedHandleList())[1], 0);
    EXPECT_EQ(SearchSCB(3, 1030, &state), DF_INVALID_HANDLE);
}

// Operations of a test type that record their aborts.
int g_aborts = 0;
// Turns the number in the state negative, for example 1025 into -1025. The lookup by number in the
// test still finds the entry afterwards.
int32_t CountAbort(ScbState& state) {
    ++g_aborts;
    state.handle = -state.handle;
    return DF_SUCCESS;
}

TEST_F(QeldfHandleTable, AbortCallsTheOperationAndKeepsTheEntry) {
    g_aborts = 0;
    // Replaces the operations of type 1 for the whole library, so they have to be put back at the
    // end of the test.
    SetScbTypeOps(1, ScbTypeOps{nullptr, &CountAbort});
    int32_t h = Register(1);
    EXPECT_EQ(qelDfAbortHandle(h), DF_SUCCESS);
    EXPECT_EQ(g_aborts, 1);
    EXPECT_EQ(ScbLiveCount(), 1);
    // Zero, negative, unknown and not yet issued numbers all give success without calling the
    // abort operation.
    for (int32_t unknown : {0, -1, 77, h + 1}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(qelDfAbortHandle(unknown), DF_SUCCESS);
    }
    EXPECT_EQ(g_aborts, 1);
    Scb* entry = nullptr;
    ASSERT_EQ(SearchSCBIndex(h, &entry), DF_SUCCESS);
    entry->exported = 1;
    EXPECT_EQ(qelDfAbortHandle(h), DF_SUCCESS);  // exported: left alone
    EXPECT_EQ(g_aborts, 1);
    entry->exported = 0;
    SetScbTypeOps(1, ScbTypeOps{});
}

TEST_F(QeldfHandleTable, ThreadCheckFailsWith391AndIsRetriedUntilItSucceeds) {
    // Init has not yet passed the thread check, so this one-time fault meets the first
    // registration.
    NotesFaultSet("NotesInitThread", 1, 0x0124);
    ScbState* state = nullptr;
    qeltest::StdoutCapture out;
    EXPECT_EQ(RegisterSCB(1, &state), DF_NOTES_THREAD_INIT_ERROR);
    std::string console = out.finish();
    // The text must match the library's console message letter for letter.
    EXPECT_NE(console.find("Erorr in NotesInitThread(). : "), std::string::npos) << console;
    EXPECT_EQ(ScbLiveCount(), 0);
    // The fault is used up and the failure was not remembered, so the check runs again and passes.
    EXPECT_EQ(RegisterSCB(1, &state), DF_SUCCESS);
    // After one success the check never calls Notes again.
    NotesFaultSet("NotesInitThread", 1, 0x0124);
    EXPECT_EQ(RegisterSCB(1, &state), DF_SUCCESS);
    EXPECT_EQ(CheckNotesThread(), DF_SUCCESS);
    // The one firing belongs to the first registration; the fault set again above was never
    // reached.
    EXPECT_EQ(NotesFaultFired(), 1u);
}

// Leaves out the Init call of the other fixture, so the tests meet a library that is loaded but
// not started.
class QeldfHandleTableBeforeInit : public LibraryTest {};

TEST_F(QeldfHandleTableBeforeInit, RegistrationIsRefusedWith100) {
    ScbState* state = nullptr;
    EXPECT_EQ(RegisterSCB(1, &state), DF_INVALID_STATUS);
    EXPECT_EQ(CheckNotesThread(), DF_INVALID_STATUS);
    ASSERT_EQ(Init(), DF_SUCCESS);
    qelDfTermFIO();
    EXPECT_EQ(RegisterSCB(1, &state), DF_INVALID_STATUS);  // after termination again
    EXPECT_EQ(ScbLiveCount(), 0);
}

}  // namespace
