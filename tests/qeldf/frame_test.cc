// frame_test.cc - the calling protocol every exported operation runs in: handles made, kept
// and released around an operation, the finished marker 4 turned into 0, listing variables,
// the refusal before start-up and the thread check.
#include <gtest/gtest.h>

#include "inotes.h"
#include "internal_fixture.h"
#include "frame/qeldndhb_frame.h"
#include "frame/qeldnscb.h"

namespace {

using namespace qeldf;

// Runs small lambdas in place of real operations through the frame functions and checks three
// things: the result code, the caller's handle variable and whether the handle is still in the
// table. OpenSequence makes a handle, ContinueSequence and StepSequence look one up by number and
// type, RunListing does both through one variable, and RunSingleCall works without a handle. Each
// test starts with a reset handle table and a started library, so its first handle is 1025 and
// later numbers depend on the order of calls.
class QeldfFrame : public qeldf_test::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(Init(), DF_SUCCESS);
    }
    // Tries all four types because SearchSCB succeeds only when number and type both match.
    bool Live(int32_t h) {
        ScbState* s = nullptr;
        return SearchSCB(1, h, &s) == DF_SUCCESS || SearchSCB(2, h, &s) == DF_SUCCESS ||
               SearchSCB(3, h, &s) == DF_SUCCESS || SearchSCB(4, h, &s) == DF_SUCCESS;
    }
};

TEST_F(QeldfFrame, OpeningHandsOutTheNumberOnlyOnSuccess) {
    int32_t h = -5;
    int32_t seen = 0;
    EXPECT_EQ(OpenSequence(1, &h, [&](ScbState& s) { seen = s.handle; return 0; }), DF_SUCCESS);
    EXPECT_EQ(h, 1025);
    EXPECT_EQ(seen, 1025);
    EXPECT_TRUE(Live(h));
    // Starts at neither 0 nor a valid handle, so the 0 checked below must have been written by the
    // failed open.
    int32_t failed = -5;
    EXPECT_EQ(OpenSequence(3, &failed, [](ScbState&) { return DF_FOLDER_NOT_FOUND; }),
              DF_FOLDER_NOT_FOUND);
    EXPECT_EQ(failed, 0);
    // 1026 is the number the failed open used, since 1025 went to the first one; its entry has to
    // be gone again.
    EXPECT_FALSE(Live(1026));
    EXPECT_EQ(ScbLiveCount(), 1);
    EXPECT_EQ(OpenSequence(1, nullptr, [](ScbState&) { return 0; }), DF_INVALID_HANDLE);
}

TEST_F(QeldfFrame, ContinuingKeepsReleasesOrFinishes) {
    struct Case {
        const char* name;
        int32_t opResult;
        int32_t expected;
        bool stillLive;
    };
    // The end marker reaches the caller as 0, just like "more to come", so only the lookup
    // afterwards tells the two apart. An error passes through unchanged.
    const Case cases[] = {{"more to come", 0, 0, true},
                          {"finished", DF_SEQUENCE_END, 0, false},
                          {"failed", DF_WRITE_ERROR, DF_WRITE_ERROR, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t h = 0;
        ASSERT_EQ(OpenSequence(1, &h, [](ScbState&) { return 0; }), DF_SUCCESS);
        EXPECT_EQ(ContinueSequence(1, h, [&](ScbState&) { return c.opResult; }), c.expected);
        EXPECT_EQ(Live(h), c.stillLive);
        // Matters for the first case, whose handle is still live; for the others the number is
        // already unknown and the call changes nothing.
        UnRegisterSCB(h);
    }
}

TEST_F(QeldfFrame, HandlesAreLookedUpWithTheirType) {
    int32_t retrieve = 0;
    ASSERT_EQ(OpenSequence(3, &retrieve, [](ScbState&) { return 0; }), DF_SUCCESS);
    bool ran = false;
    // The number is live but belongs to type 3, so asking for type 1 must fail before the
    // operation runs.
    EXPECT_EQ(ContinueSequence(1, retrieve, [&](ScbState&) { ran = true; return 0; }),
              DF_INVALID_HANDLE);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(Live(retrieve));  // the retrieve is untouched
    EXPECT_EQ(ContinueSequence(3, 4711, [&](ScbState&) { ran = true; return 0; }),
              DF_INVALID_HANDLE);
    EXPECT_FALSE(ran);
}

TEST_F(QeldfFrame, StepKeepsOnSuccessAndReleasesOnAnyOtherResult) {
    int32_t h = 0;
    ASSERT_EQ(OpenSequence(1, &h, [](ScbState&) { return 0; }), DF_SUCCESS);
    EXPECT_EQ(StepSequence(1, h, [](ScbState&) { return 0; }), DF_SUCCESS);
    EXPECT_TRUE(Live(h));
    EXPECT_EQ(StepSequence(1, h, [](ScbState&) { return DF_DOCUMENT_NOT_FOUND; }),
              DF_DOCUMENT_NOT_FOUND);
    EXPECT_FALSE(Live(h));
}

TEST_F(QeldfFrame, ListingVariableFollowsTheProtocol) {
    int32_t h = 0;
    int calls = 0;
    // Calls 1 and 2 report success and call 3 the end marker; the flag must be true only on the
    // call that creates the handle.
    auto portions = [&](ScbState&, bool first) {
        EXPECT_EQ(first, calls == 0);
        return ++calls < 3 ? DF_SUCCESS : DF_SEQUENCE_END;
    };
    EXPECT_EQ(RunListing(2, &h, portions), DF_SUCCESS);
    EXPECT_EQ(h, 1025);
    EXPECT_EQ(RunListing(2, &h, portions), DF_SUCCESS);
    EXPECT_EQ(h, 1025);
    // Third portion: the end marker becomes success, the variable changes from 1025 to the done
    // value and the handle is released.
    EXPECT_EQ(RunListing(2, &h, portions), DF_SUCCESS);
    EXPECT_EQ(h, QELDF_LIST_DONE);
    EXPECT_FALSE(Live(1025));
    // After completion the variable holds -1: a further call is an unknown handle.
    EXPECT_EQ(RunListing(2, &h, portions), DF_INVALID_HANDLE);
    EXPECT_EQ(h, QELDF_LIST_DONE);
    // Still 3, so the refused fourth call never reached the lambda.
    EXPECT_EQ(calls, 3);
}

TEST_F(QeldfFrame, ListingOverNothingAndFailedListing) {
    int32_t h = 0;
    EXPECT_EQ(RunListing(4, &h, [](ScbState&, bool) { return DF_SEQUENCE_END; }), DF_SUCCESS);
    EXPECT_EQ(h, QELDF_LIST_DONE);
    // Only 0 starts a new listing; the done value left by the previous call would be refused as an
    // unknown handle.
    h = 0;
    ASSERT_EQ(RunListing(4, &h, [](ScbState&, bool) { return 0; }), DF_SUCCESS);
    int32_t number = h;
    EXPECT_EQ(RunListing(4, &h, [](ScbState&, bool) { return DF_INVALID_STATUS; }),
              DF_INVALID_STATUS);
    // A failure leaves 0, not the done value, so the variable could start a fresh listing.
    EXPECT_EQ(h, 0);
    EXPECT_FALSE(Live(number));
    int32_t wrongType = number + 1;  // a live store handle is no document listing
    ASSERT_EQ(OpenSequence(1, &wrongType, [](ScbState&) { return 0; }), DF_SUCCESS);
    int32_t variable = wrongType;
    EXPECT_EQ(RunListing(4, &variable, [](ScbState&, bool) { return 0; }), DF_INVALID_HANDLE);
    EXPECT_EQ(variable, wrongType);  // left as it was
    EXPECT_EQ(RunListing(4, nullptr, [](ScbState&, bool) { return 0; }), DF_INVALID_HANDLE);
}

TEST_F(QeldfFrame, SingleCallRunsTheThreadCheckFirst) {
    NotesFaultSet("NotesInitThread", 1, NOTES_ERR_DB_IO);
    bool ran = false;
    {
        // Swallows the message the thread check prints when it fails.
        qeltest::StdoutCapture quiet;
        EXPECT_EQ(RunSingleCall([&] { ran = true; return 0; }), DF_NOTES_THREAD_INIT_ERROR);
    }
    EXPECT_FALSE(ran);
    // The fault was set for one call only, so the check now passes and the operation's own result
    // comes back unchanged.
    EXPECT_EQ(RunSingleCall([&] { ran = true; return DF_FOLDER_NOT_EMPTY; }), DF_FOLDER_NOT_EMPTY);
    EXPECT_TRUE(ran);
}

TEST_F(QeldfFrame, EveryFrameRefusesBeforeStartUpAndAfterTermination) {
    int32_t h = 0;
    ASSERT_EQ(OpenSequence(1, &h, [](ScbState&) { return 0; }), DF_SUCCESS);
    qelDfTermFIO();
    bool ran = false;
    auto op = [&](ScbState&) { ran = true; return 0; };
    int32_t variable = 7;
    EXPECT_EQ(OpenSequence(1, &variable, op), DF_INVALID_STATUS);
    // Refusal before the frame starts leaves the variable alone, unlike a failed operation, which
    // sets it to 0.
    EXPECT_EQ(variable, 7);
    EXPECT_EQ(ContinueSequence(1, h, op), DF_INVALID_STATUS);
    EXPECT_EQ(StepSequence(1, h, op), DF_INVALID_STATUS);
    EXPECT_EQ(RunListing(2, &variable, [&](ScbState&, bool) { ran = true; return 0; }),
              DF_INVALID_STATUS);
    EXPECT_EQ(variable, 7);
    EXPECT_EQ(RunSingleCall([&] { ran = true; return 0; }), DF_INVALID_STATUS);
    EXPECT_FALSE(ran);
}

}  // namespace
