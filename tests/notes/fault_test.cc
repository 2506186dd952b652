// fault_test.cc - the fault-injection switch: N-th call of a name, any name, rule text.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "inotes.h"
#include "inotes_fault.h"
#include "engine_env.h"

using namespace notes_test;

// Checks that planted faults hit exactly the call they are meant for and leave the database as it
// was. A rule holds a call's name or "*", the number of the call to fail and the status to return;
// tests set it directly, as rule text or through the environment of a child process. Two sweeps
// move the fault one call further on each run until a run finishes without it. Rules outlive a
// single call, so they are reset between runs and after each test of the fixture.
class FaultTest : public EngineTest {
protected:
    void TearDown() override { NotesFaultReset(); }
};

TEST_P(FaultTest, NthCallOfANamedOperationFailsOnce) {
    NotesDbHandle db = CreateOpen(dbName("f.nsf"));
    ASSERT_NE(db, 0);
    NotesFaultReset();
    // With the number 2 the first update passes, the second returns the error and the third passes
    // again: a rule fires on that one call and not on later ones.
    NotesFaultSet("NSFNoteUpdate", 2, NOTES_ERR_DB_IO);
    NotesNoteHandle note;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
    EXPECT_EQ(Code(NSFNoteUpdate(note, 0)), Code(NOTES_ERR_DB_IO));
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
    EXPECT_EQ(NotesFaultFired(), 1u);
    NSFNoteClose(note);
    NSFDbClose(db);
}

TEST_P(FaultTest, InjectedFailureLeavesNothingHalfDone) {
    NotesDbHandle db = CreateOpen(dbName("f.nsf"));
    ASSERT_NE(db, 0);
    // Set after CreateOpen, so that the very next open is call 1 of the rule.
    NotesFaultSet("NSFDbOpen", 1, NOTES_ERR_DB_BUSY);
    NotesDbHandle other = 0;
    EXPECT_EQ(Code(NSFDbOpen(dbName("f.nsf").c_str(), &other)), Code(NOTES_ERR_DB_BUSY));
    EXPECT_EQ(other, 0);
    EXPECT_EQ(NSFDbOpen(dbName("f.nsf").c_str(), &other), NOTES_OK);
    NSFDbClose(other);
    NSFDbClose(db);
}

TEST_P(FaultTest, StarCountsEveryOperationAndASweepEnds) {
    // Fail call 1, 2, ... of a small sequence until no fault fires: each run either succeeds
    // or returns the injected status, and the database stays usable.
    NotesDbHandle db = CreateOpen(dbName("sweep.nsf"));
    ASSERT_NE(db, 0);
    NSFDbClose(db);
    int runs = 0;
    // The loop has no condition of its own: it ends at the first run without a fault, and runs
    // counts just the failed ones.
    for (uint32_t n = 1;; ++n, ++runs) {
        NotesFaultReset();
        NotesFaultSet("*", n, 0x3001);
        NotesDbHandle d = 0;
        NotesNoteHandle note = 0;
        NotesStatus s = NSFDbOpen(dbName("sweep.nsf").c_str(), &d);
        // Each step runs only if the one before succeeded, so with n = 3 the open and the create
        // pass and the item call gets the fault.
        if (s == NOTES_OK) s = NSFNoteCreate(d, &note);
        if (s == NOTES_OK) s = NSFItemSetText(note, "Subject", "x", NOTES_NUL_TERMINATED);
        if (s == NOTES_OK) s = NSFNoteUpdate(note, 0);
        // Read before the reset, and the reset comes before the closes, so that no rule is in
        // force while the handles are given back.
        uint32_t fired = NotesFaultFired();
        NotesFaultReset();
        if (note) NSFNoteClose(note);
        if (d) NSFDbClose(d);
        if (fired == 0) {
            EXPECT_EQ(s, NOTES_OK);
            break;
        }
        EXPECT_EQ(s, 0x3001) << "run " << n;
        // Stops the sweep if a fault should fire on every run.
        ASSERT_LT(n, 50u);
    }
    // Open, create, set text and update fail in turn for n = 1 to 4; n = 5 is the clean run.
    EXPECT_EQ(runs, 4);
    if (!onServer()) {  // a file's own check
        EXPECT_EQ(sql("sweep.nsf", "PRAGMA integrity_check"), "ok");
    }
    // The one note is that of the clean run; the run whose update failed must not have stored
    // another.
    EXPECT_EQ(sql("sweep.nsf", "SELECT count(*) FROM notes"), "1");
}

TEST_P(FaultTest, RuleTextAsInTheEnvironmentVariable) {
    struct Case {
        const char* text;
        uint32_t rules;
    };
    // The status may be hexadecimal or decimal (0x0124 is 292), and empty parts between semicolons
    // are passed over. The five parts of the last text each break one thing: no fields, a call
    // number that is no number, no status, no name, and call number 0, as counting starts at 1.
    const Case cases[] = {
        {"NSFDbOpen:2:0x0124;NSFNoteUpdate:1:292", 2},
        {"NSFDbOpen:1:0x0124;;", 1},
        {"bad;NSFDbOpen:x:1;NSFDbOpen:1:;:1:2;NSFDbOpen:0:5", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        NotesFaultReset();
        EXPECT_EQ(NotesFaultLoad(c.text), c.rules);
    }
    NotesFaultReset();
    NotesFaultLoad("NSFDbOpen:2:0x0124");
    NotesDbHandle db = CreateOpen(dbName("e.nsf"));
    ASSERT_NE(db, 0) << "call 1 passes";
    NotesDbHandle again = 0;
    EXPECT_EQ(Code(NSFDbOpen(dbName("e.nsf").c_str(), &again)), Code(NOTES_ERR_DB_IO));
    NSFDbClose(db);
}

// Runs only as a child of the next test, with QEL_NOTES_FAULT set in its environment.
TEST(FaultEnvironmentChild, RulesComeFromTheEnvironment) {
    // In an ordinary run no rule is in the environment and the second open below would succeed, so
    // the test skips itself.
    if (!std::getenv("QEL_NOTES_FAULT_CHILD")) {
        GTEST_SKIP() << "runs as a child process only";
    }
    NotesEnv env;
    ASSERT_EQ(NSFDbCreate("child.nsf", NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    NotesDbHandle db = 0;
    ASSERT_EQ(NSFDbOpen("child.nsf", &db), NOTES_OK);
    NSFDbClose(db);
    EXPECT_EQ(Code(NSFDbOpen("child.nsf", &db)), "292");
    EXPECT_EQ(NSFDbOpen("child.nsf", &db), NOTES_OK);
    NSFDbClose(db);
}

TEST(FaultEnvironment, AChildProcessReadsQEL_NOTES_FAULT) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The exec starts this same binary afresh, so the rules are read from the new environment.
    // _exit is reached only if the exec fails, and leaves without running the parent's exit
    // handlers in the copy.
    if (pid == 0) {
        ::setenv("QEL_NOTES_FAULT", "NSFDbOpen:2:0x0124", 1);
        ::setenv("QEL_NOTES_FAULT_CHILD", "1", 1);
        ::execl("/proc/self/exe", "notes_core_test",
                "--gtest_filter=FaultEnvironmentChild.RulesComeFromTheEnvironment",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << "the child's checks failed (or it could not start)";
}

TEST_P(FaultTest, SweepOverAStoreWithAnAttachmentLeavesNothingHalfStored) {
    std::string src = env.path("scan.tif");
    WriteFile(src, 300 * 1024, false);
    NotesDbHandle setup = CreateOpen(dbName("store.nsf"));
    ASSERT_NE(setup, 0);
    NSFDbClose(setup);
    uint32_t n = 1;
    for (;; ++n) {
        SCOPED_TRACE(n);
        NotesFaultReset();
        NotesFaultSet("*", n, 0x3002);
        NotesDbHandle db = 0;
        NotesNoteHandle note = 0;
        NotesStatus s = NSFDbOpen(dbName("store.nsf").c_str(), &db);
        if (s == NOTES_OK) s = NSFNoteCreate(db, &note);
        if (s == NOTES_OK) s = NSFItemSetText(note, "Form", "Memo", NOTES_NUL_TERMINATED);
        if (s == NOTES_OK) s = NSFNoteAttachFile(note, "$FILE", 5, src.c_str(), "QELD001.TIF", NOTES_ATTACH_ENCODING_COMPRESS);
        if (s == NOTES_OK) s = NSFNoteUpdate(note, 0);
        bool fired = NotesFaultFired() > 0;
        NotesFaultReset();
        if (note) NSFNoteClose(note);
        if (db) NSFDbClose(db);
        if (!onServer()) {  // a file's own check
            ASSERT_EQ(sql("store.nsf", "PRAGMA integrity_check"), "ok");
        }
        // When the update fails (n = 5) the attachment call has already succeeded, so this shows
        // whether an object without a note was left behind.
        EXPECT_EQ(sql("store.nsf", "SELECT count(*) FROM objects WHERE note_id IS NULL"), "0");
        if (!fired) {
            EXPECT_EQ(s, NOTES_OK);
            break;
        }
        EXPECT_EQ(s, 0x3002);
        // Holds for each failed run in turn, because the only run that stores a note leaves the
        // loop above.
        EXPECT_EQ(sql("store.nsf", "SELECT count(*) FROM notes"), "0") << "a failed store stores nothing";
        ASSERT_LT(n, 50u);
    }
    EXPECT_EQ(n, 6u) << "five Notes calls, then a clean run";
    EXPECT_EQ(sql("store.nsf", "SELECT count(*) FROM objects"), "1");
}

INSTANTIATE_TEST_SUITE_P(Engines, FaultTest, kEngines, EngineName);
