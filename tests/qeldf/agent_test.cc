// agent_test.cc - folder agents: preparing an agent as compute handles (with and without a
// usable "$Formula2"), applying it to a note, releasing it; the refusals (no name, unknown
// agent, wrong "$Type", unusable "$Formula") and the Notes failures on the way.
#include <gtest/gtest.h>

#include <string>

#include "folder_test_util.h"
#include "inotes.h"
#include "inotes_fault.h"
#include "internal_fixture.h"
#include "folders/qeldnagt.h"
#include "qeltest_env.h"

namespace {

using namespace qeldf;
using qeldf_test::OpenDb;

// Exercises folder agents from preparation to release against a scratch database. The fixture
// starts the library, creates agents.nsf and keeps one open note in it; tests add agents to the
// file by path, turn them into one or two compute handles with GetComputeHandle, run those on the
// note with ApplyComputeHandle and read the outcome through Item. Handles must be released by the
// test that obtained them, since TearDown closes just the note and the database. A second handle
// of 0 means there is no second formula, and both later calls accept it.
class QeldfAgents : public qeldf_test::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(Init(), DF_SUCCESS);
        path_ = env().dataDir() + "/agents.nsf";
        ASSERT_EQ(NSFDbCreate(path_.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
        ASSERT_EQ(NSFDbOpen(path_.c_str(), &db_), NOTES_OK);
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOTES_OK);
    }
    // A failed ASSERT in SetUp can leave either handle at 0, hence the checks. The note is closed
    // before its database, and both before the base class takes the environment down.
    void TearDown() override {
        if (note_) NSFNoteClose(note_);
        if (db_) NSFDbClose(db_);
        LibraryTest::TearDown();
    }
    // The buffer starts as an empty string and the call's status is ignored, so a missing item
    // reads as "".
    std::string Item(const char* name) {
        char text[256] = "";
        NSFItemGetText(note_, name, text, sizeof text);
        return text;
    }
    std::string path_;
    NotesDbHandle db_ = 0;
    NotesNoteHandle note_ = 0;
};

TEST_F(QeldfAgents, PreparedAgentsChangeTheNote) {
    struct Case {
        const char* name;
        qeltest::AgentSpec agent;
        bool second;          // a second compute handle is expected
        const char* stepOne;  // value of item One after applying
        const char* stepTwo;  // value of item Two after applying
    };
    // A formula2 of nullopt and one of "" are separate cases: no second formula given at all, and
    // one given but empty. Both must end with a single handle.
    auto agent = [](const char* name, std::optional<std::string> formula2,
                   uint16_t type2 = NOTES_TYPE_FORMULA) {
        qeltest::AgentSpec a;
        a.name = name;
        a.formula = "FIELD One := \"first\"";
        a.formula2 = std::move(formula2);
        a.formula2Type = type2;
        return a;
    };
    const Case cases[] = {
        {"main formula only", agent("OnlyMain", std::nullopt), false, "first", ""},
        {"both formulas, the second sees the first's change",
         agent("Both", std::string("FIELD Two := One + \"+second\"")), true, "first",
         "first+second"},
        {"empty second formula", agent("EmptySecond", std::string("")), false, "first", ""},
        {"second formula of text type", agent("TextSecond", std::string("FIELD Two := \"x\""),
                                             NOTES_TYPE_TEXT),
         false, "first", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qeltest::AddAgent(path_, c.agent);
        // All cases share note_, so values from the previous case must go first; otherwise a stale
        // "first" could pass for a fresh result. On the first pass there is nothing to delete, and
        // the status is ignored.
        NSFItemDelete(note_, "One", NOTES_NAME_NUL_TERMINATED);
        NSFItemDelete(note_, "Two", NOTES_NAME_NUL_TERMINATED);
        // The 7 is a marker: where no second handle is expected, only a GetComputeHandle that
        // really writes 0 to it passes the check below.
        NotesComputeHandle first = 0, second = 7;
        qeltest::StdoutCapture out;
        ASSERT_EQ(GetComputeHandle(db_, c.agent.name.c_str(), &first, &second), DF_SUCCESS);
        EXPECT_NE(first, 0);
        EXPECT_EQ(second != 0, c.second);
        // Order matters here: in the case with both formulas, One becomes "first" and the second
        // formula then reads it, giving Two "first+second".
        EXPECT_EQ(ApplyComputeHandle(note_, first, second), DF_SUCCESS);
        EXPECT_EQ(ReleaseComputeHandle(first), DF_SUCCESS);
        // In three of the four cases this releases 0, which must count as success.
        EXPECT_EQ(ReleaseComputeHandle(second), DF_SUCCESS);
        EXPECT_EQ(out.finish(), "");  // no error trace on any of these paths
        EXPECT_EQ(Item("One"), c.stepOne);
        EXPECT_EQ(Item("Two"), c.stepTwo);
    }
}

TEST_F(QeldfAgents, UnusableAgentsAreRefused) {
    struct Case {
        const char* name;
        qeltest::AgentSpec agent;  // added unless its name is empty
        const char* lookFor;       // agent name asked for
        const char* trace;         // expected on the console ("" for none)
    };
    auto agent = [](const char* name, const char* type, std::string formula,
                   uint16_t formulaType = NOTES_TYPE_FORMULA) {
        qeltest::AgentSpec a;
        a.name = name;
        a.type = type;
        a.formula = std::move(formula);
        a.formulaType = formulaType;
        return a;
    };
    // The first two rows carry an empty AgentSpec, so nothing is added for them and the lookup
    // itself has to fail. The other rows add an agent that is found but cannot be used.
    const Case cases[] = {
        {"no name", {}, "", ""},
        {"unknown agent", {}, "Nobody", "This agent was not found:[Nobody]."},
        {"type 1", agent("TypeOne", "1", "FIELD One := 1"), "TypeOne",
         "GetComputeHandle(): macro type is not supported"},
        {"no type", agent("NoType", "", "FIELD One := 1"), "NoType",
         "GetComputeHandle(): macro type is not supported"},
        {"main formula of text type", agent("TextMain", "3", "FIELD One := 1", NOTES_TYPE_TEXT),
         "TextMain", "GetComputeHandle(): wrong type"},
        {"empty main formula", agent("EmptyMain", "3", ""), "EmptyMain",
         "GetComputeHandle(): zero length item"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.agent.name.empty()) qeltest::AddAgent(path_, c.agent);
        // Starting at 5 makes the zero checks below meaningful: a refusal must clear both outputs,
        // not merely leave them alone.
        NotesComputeHandle first = 5, second = 5;
        qeltest::StdoutCapture out;
        EXPECT_EQ(GetComputeHandle(db_, c.lookFor, &first, &second), DF_FAILURE);
        std::string console = out.finish();
        EXPECT_EQ(first, 0);
        EXPECT_EQ(second, 0);
        // An expected trace may be surrounded by other output, but "" demands a completely silent
        // refusal.
        if (*c.trace) {
            EXPECT_NE(console.find(c.trace), std::string::npos) << console;
        } else {
            EXPECT_EQ(console, "");
        }
    }
    qeltest::StdoutCapture quiet;
    NotesComputeHandle first = 0, second = 0;
    EXPECT_EQ(GetComputeHandle(db_, nullptr, &first, &second), DF_FAILURE);
    EXPECT_EQ(ReleaseComputeHandle(0), DF_SUCCESS);
}

TEST_F(QeldfAgents, NotesFailuresGiveMinusOne) {
    // With both formulas present, preparation goes through two item reads and two compute starts,
    // so the second of each can be made to fail as well.
    qeltest::AgentSpec both;
    both.name = "Both";
    both.formula = "FIELD One := \"first\"";
    both.formula2 = "FIELD Two := \"second\"";
    qeltest::AddAgent(path_, both);
    struct Case {
        const char* name;
        const char* operation;
        // Which call of the operation fails, counted from 1.
        uint32_t nth;
    };
    // A failed read of the second formula differs from a missing one: the missing one still gives
    // success with a single handle, while the read error fails the whole call. In the last row the
    // first compute start has already succeeded, yet first must still come back as 0.
    const Case prepare[] = {
        {"design note lookup", "NIFFindDesignNote", 1},
        {"note open", "NSFNoteOpen", 1},
        {"main formula", "NSFItemInfo", 1},
        {"second formula (not a missing item)", "NSFItemInfo", 2},
        {"first compute start", "NSFComputeStart", 1},
        {"second compute start", "NSFComputeStart", 2},
    };
    for (const auto& c : prepare) {
        SCOPED_TRACE(c.name);
        NotesFaultReset();
        NotesFaultSet(c.operation, c.nth, NOTES_ERR_DB_IO);
        NotesComputeHandle first = 0, second = 0;
        qeltest::StdoutCapture quiet;
        EXPECT_EQ(GetComputeHandle(db_, "Both", &first, &second), DF_FAILURE);
        EXPECT_EQ(NotesFaultFired(), 1u);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(second, 0);
    }
    NotesFaultReset();
    // The first round breaks the main formula's evaluation, the second round that of the second
    // formula; either failure must reach the caller.
    for (uint32_t nth : {1u, 2u}) {
        SCOPED_TRACE(nth);
        NotesComputeHandle first = 0, second = 0;
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(GetComputeHandle(db_, "Both", &first, &second), DF_SUCCESS);
        NotesFaultSet("NSFComputeEvaluate", nth, NOTES_ERR_FORMULA_EVALUATE);
        EXPECT_EQ(ApplyComputeHandle(note_, first, second), DF_FAILURE);
        NotesFaultReset();
        NotesFaultSet("NSFComputeStop", 1, NOTES_ERR_INVALID_HANDLE);
        // A release that fails must leave the handle valid, because the same handle is released
        // again below, once the fault is cleared, and has to succeed then.
        EXPECT_EQ(ReleaseComputeHandle(first), DF_FAILURE);
        NotesFaultReset();
        EXPECT_EQ(ReleaseComputeHandle(first), DF_SUCCESS);
        EXPECT_EQ(ReleaseComputeHandle(second), DF_SUCCESS);
    }
}

TEST_F(QeldfAgents, NewFoldersCarryTheTemplateAgent) {
    int32_t id = -1;
    {
        // The inner block ends the capture before the folder is examined.
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfCreateFolder(0, 0, "Ann", 3, "T", 1, &id, 0), DF_SUCCESS);
    }
    OpenDb folder(env().folderDb("qel00000.nsf"));
    ASSERT_TRUE(folder.ok());
    NotesComputeHandle first = 0, second = 0;
    ASSERT_EQ(GetComputeHandle(folder.get(), qeltest::kTemplateAgent, &first, &second),
              DF_SUCCESS);
    EXPECT_EQ(second, 0);
    // The handle comes from the folder's database while note_ lives in agents.nsf, so a prepared
    // agent is not tied to notes of its own database.
    EXPECT_EQ(ApplyComputeHandle(note_, first, second), DF_SUCCESS);
    EXPECT_EQ(Item(qeltest::kTemplateAgentItem), "1");
    EXPECT_EQ(ReleaseComputeHandle(first), DF_SUCCESS);
}

}  // namespace
