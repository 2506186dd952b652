// server_db_test.cc - the calls of the stand-in on a server's databases, written once and run
// with the server's databases in its local directory (SQLite files) and on a PostgreSQL
// server (NOTES.INI maps the server to the connection string of QEL_TEST_PG, the private
// cluster the test script starts). Both must give the same results and statuses.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "inotes.h"
#include "notes_env.h"

using namespace notes_test;

namespace {

// The part before "!!" in the database names of these tests. Its escaped form, with "=" as %3D and
// "/" as %2F, is written out by hand in settingsFor and in the file path of the first test, so a
// change here must be made in those two places too.
constexpr char kServer[] = "CN=Archive/O=Acme";

std::map<std::string, std::string> settingsFor(const std::string& engine) {
    // Without a mapping the server's databases stay in its local directory. The postgres branch
    // builds a std::string from getenv, which must not be null; SetUp skips the test before
    // calling this when the variable is unset.
    if (engine != "postgres") return {};
    // The server's directory name: CN%3DArchive%2FO%3DAcme.
    return {{"PostgresServer_CN%3DArchive%2FO%3DAcme", std::getenv("QEL_TEST_PG")}};
}

// Search callback: the context is the caller's vector, and the IDs are appended as they come. A
// vector rather than a set, so a note reported twice makes the size too large.
NotesStatus countNote(void* context, NotesDbHandle, NotesNoteId id, uint16_t) {
    static_cast<std::vector<NotesNoteId>*>(context)->push_back(id);
    return NOTES_OK;
}

// A byte from fd within ms milliseconds, 0 when none came (or the writer closed its end).
char ReadWithin(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    char c = 0;
    // poll also returns 1 when the writing end was closed; the read then gives 0 bytes, which ends
    // in the same 0 as a timeout. The bytes sent in these tests are letters, so 0 cannot be
    // mistaken for one.
    if (::poll(&p, 1, ms) != 1 || ::read(fd, &c, 1) != 1) return 0;
    return c;
}

// A process that opens the database, takes its lock of that name and writes 't' to report
// once it holds it; then, on an 'r' from go, lets it go (on an 'e', ends its use of Notes) and
// writes that byte, and ends on the next byte.
pid_t LockHolder(const std::string& db, const char* lock, int report, int go) {
    // The parent returns at once with the child's pid and learns of the lock only through the
    // report pipe. The child never returns into the test: each path ends in _exit, which skips the
    // exit handlers and stdio buffers inherited from the test process.
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    NotesDbHandle h;
    // The last argument takes the lock with 1 and lets it go with 0. The take waits while another
    // process holds the lock, so the 't' below is delayed until it is this child's turn.
    if (NSFDbOpen(db.c_str(), &h) != NOTES_OK || NSFDbNamedLock(h, lock, 1) != NOTES_OK) ::_exit(2);
    char c = 't';
    if (::write(report, &c, 1) != 1) ::_exit(3);
    // The child inherits the writing end of go as well, so the parent closing its own end does not
    // wake this read. A holder that gets no byte stays here, still holding the lock, until
    // EndChild kills it.
    if (::read(go, &c, 1) == 1 && (c == 'r' || c == 'e')) {
        if (c == 'r' && NSFDbNamedLock(h, lock, 0) != NOTES_OK) ::_exit(4);
        if (c == 'e') NotesTerm();
        // The report is followed by another read so that the process lives on after letting go. A
        // waiter that gets the lock now got it by the release and not by this process ending.
        if (::write(report, &c, 1) != 1) ::_exit(3);
        (void)!::read(go, &c, 1);
    }
    ::_exit(0);
}

// Owns both ends and closes them when the scope ends. It is meant to stay in place: a copy would
// close the same descriptors a second time, so LockHolder is handed plain descriptor numbers.
struct Pipe {
    int fd[2] = {-1, -1};
    // EXPECT and not ASSERT, because the ASSERT macros return from the function and cannot be used
    // in a constructor.
    Pipe() { EXPECT_EQ(::pipe(fd), 0); }
    ~Pipe() {
        for (int f : fd) if (f >= 0) ::close(f);
    }
    int in() const { return fd[0]; }
    int out() const { return fd[1]; }
};

// SIGKILL leaves the child no chance to release anything itself, which is what the test of a dying
// holder needs. waitpid then makes sure the process is gone before the test goes on, and reaps it;
// a child that has already exited is handled the same way.
void EndChild(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

// The parameter is the engine's name, "sqlite" or "postgres". Test bodies run unchanged on both
// and ask GetParam() only where files on disk are concerned.
class ServerDb : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "postgres" && std::getenv("QEL_TEST_PG") == nullptr) {
            // The skip returns from SetUp and the test body is not run, but TearDown still is. It
            // then finds no names and a null env_, and both are harmless there.
            GTEST_SKIP() << "QEL_TEST_PG is not set (scripts/test.sh starts a server and sets it)";
        }
        env_ = std::make_unique<NotesEnv>(settingsFor(GetParam()));
    }
    void TearDown() override {
        // Deleting comes before the environment is dropped, since the names are resolved through
        // it. The status is ignored: a test may have deleted its database already or have failed
        // before creating it.
        for (const std::string& n : made_) NSFDbDelete(n.c_str());
        env_.reset();
    }
    // A database name of this test's own (the server's databases outlive the test process).
    std::string name(const std::string& file) {
        // Gives for example "CN=Archive/O=Acme!!t1234-a.nsf" in process 1234. All tests of one run
        // share the pid, so each test has to use file names that no other test uses. The name is
        // noted before the database exists, so a test that fails halfway is still cleaned up.
        made_.push_back(std::string(kServer) + "!!t" + std::to_string(::getpid()) + "-" + file);
        return made_.back();
    }
    std::unique_ptr<NotesEnv> env_;
    std::vector<std::string> made_;
};

// Follows one database through its life: opening does not create, creating does not overwrite,
// deleting is refused while a handle is open, and a second delete finds nothing.
TEST_P(ServerDb, DatabasesAreMadeOpenedDescribedAndRemoved) {
    const std::string n = name("a.nsf");
    NotesDbHandle db;
    EXPECT_EQ(NSFDbOpen(n.c_str(), &db), NOTES_ERR_DB_NOT_FOUND);
    ASSERT_EQ(NSFDbCreate(n.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    EXPECT_EQ(NSFDbCreate(n.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_ERR_DB_EXISTS);
    // Skipping the two characters of "!!" leaves the bare file name, such as t1234-a.nsf, which is
    // looked for in the server's escaped directory.
    const std::string file = env_->serversDir() + "/CN%3DArchive%2FO%3DAcme/" + n.substr(n.find("!!") + 2);
    EXPECT_EQ(FileExists(file), GetParam() == "sqlite") << "a mapped server keeps no files";
    ASSERT_EQ(NSFDbOpen(n.c_str(), &db), NOTES_OK);
    char path[NOTES_MAXPATH];
    ASSERT_EQ(NSFDbPathGet(db, path, sizeof path), NOTES_OK);
    // With local files the call gives the path on disk; a mapped server has none, so the full name
    // with its server part comes back.
    EXPECT_EQ(std::string(path), GetParam() == "sqlite" ? file : n);

    char info[NOTES_DBINFO_SIZE];
    ASSERT_EQ(NSFDbInfoGet(db, info), NOTES_OK);
    ASSERT_EQ(NSFDbInfoTitleSet(info, "Invoices 2026"), NOTES_OK);
    ASSERT_EQ(NSFDbInfoSet(db, info), NOTES_OK);
    // id1 is read before the database is closed and id2 after it is opened again, to be compared
    // below.
    NotesDbId id1, id2;
    ASSERT_EQ(NSFDbIDGet(db, &id1), NOTES_OK);
    uint32_t allocated = 0, unused = 0;
    ASSERT_EQ(NSFDbSpaceUsage(db, &allocated, &unused), NOTES_OK);
    EXPECT_GT(allocated, 0u);
    EXPECT_LE(unused, allocated);
    EXPECT_EQ(NSFDbDelete(n.c_str()), NOTES_ERR_DB_IN_USE);
    ASSERT_EQ(NSFDbClose(db), NOTES_OK);
    // Closing the handle can leave the database open but idle. Dropping idle ones makes the next
    // open fetch the title and the ID from storage.
    NotesCloseIdleDatabases();

    ASSERT_EQ(NSFDbOpen(n.c_str(), &db), NOTES_OK);
    char again[NOTES_DBINFO_SIZE], title[64];
    ASSERT_EQ(NSFDbInfoGet(db, again), NOTES_OK);
    ASSERT_EQ(NSFDbInfoTitleGet(again, title, sizeof title), NOTES_OK);
    EXPECT_STREQ(title, "Invoices 2026");
    ASSERT_EQ(NSFDbIDGet(db, &id2), NOTES_OK);
    EXPECT_EQ(std::memcmp(&id1, &id2, sizeof id1), 0) << "the database ID stays";
    uint16_t level = 0, flags = 0;
    ASSERT_EQ(NSFDbAccessGet(db, &level, &flags), NOTES_OK);
    EXPECT_EQ(level, NOTES_ACCESS_MANAGER) << "the creator manages the new database";
    NSFDbClose(db);
    NotesCloseIdleDatabases();

    ASSERT_EQ(NSFDbDelete(n.c_str()), NOTES_OK);
    EXPECT_EQ(NSFDbOpen(n.c_str(), &db), NOTES_ERR_DB_NOT_FOUND);
    EXPECT_EQ(NSFDbDelete(n.c_str()), NOTES_ERR_DB_NOT_FOUND);
}

TEST_P(ServerDb, NotesAndItemsRoundTripAndConflictsAreRefused) {
    const std::string n = name("notes.nsf");
    ASSERT_EQ(NSFDbCreate(n.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(n.c_str(), &db), NOTES_OK);
    NotesNoteHandle note;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
    // The UTF-8 bytes of "grüß", four characters in six bytes, so a conversion or a cut on the way
    // to either engine would show.
    ASSERT_EQ(NSFItemSetText(note, "Subject", "gr\xc3\xbc\xc3\x9f", NOTES_NUL_TERMINATED), NOTES_OK);
    // 1234.5 has an exact binary form, so the test may compare it with plain equality after the
    // round trip.
    double amount = 1234.5;
    ASSERT_EQ(NSFItemSetNumber(note, "Amount", &amount), NOTES_OK);
    // Appending does not replace: the note now has two items named Part. The 4 is the length of
    // the name and the 3 that of the value.
    ASSERT_EQ(NSFItemAppend(note, 0, "Part", 4, NOTES_TYPE_TEXT, "one", 3), NOTES_OK);
    ASSERT_EQ(NSFItemAppend(note, 0, "Part", 4, NOTES_TYPE_TEXT, "two", 3), NOTES_OK);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
    NotesNoteId id = 0;
    ASSERT_EQ(NSFNoteGetId(note, &id), NOTES_OK);
    EXPECT_NE(id, 0u);
    NSFNoteClose(note);
    NotesNoteId second = SaveDoc(db, "second");
    EXPECT_GT(second, id);

    // Both handles are opened on the same stored state before either is saved; the conflict
    // further down depends on this order.
    NotesNoteHandle a, b;
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &a), NOTES_OK);
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &b), NOTES_OK);
    char text[64];
    ASSERT_GT(NSFItemGetText(a, "Subject", text, sizeof text), 0u);
    EXPECT_STREQ(text, "gr\xc3\xbc\xc3\x9f");
    EXPECT_EQ(NSFItemGetNumber(a, "Amount", -1), 1234.5);
    NotesBlockRef item, value;
    uint32_t length = 0;
    ASSERT_EQ(NSFItemInfo(a, "Part", 4, &item, nullptr, &value, &length), NOTES_OK);
    // The item found last is passed in and overwritten with the next one. After "one" and "two"
    // the third lookup must end with not found instead of starting over.
    ASSERT_EQ(NSFItemInfoNext(a, item, "Part", 4, &item, nullptr, &value, &length), NOTES_OK);
    EXPECT_EQ(NSFItemInfoNext(a, item, "Part", 4, &item, nullptr, &value, &length), NOTES_ERR_ITEM_NOT_FOUND);

    ASSERT_EQ(NSFItemSetText(a, "Subject", "by a", NOTES_NUL_TERMINATED), NOTES_OK);
    ASSERT_EQ(NSFNoteUpdate(a, 0), NOTES_OK);
    ASSERT_EQ(NSFItemSetText(b, "Subject", "by b", NOTES_NUL_TERMINATED), NOTES_OK);
    EXPECT_EQ(NSFNoteUpdate(b, 0), NOTES_ERR_NOTE_CONFLICT) << "b was opened before a saved";
    // The same handle that was just refused can still be saved with the force flag, which
    // overrides the conflict check and replaces what a saved.
    EXPECT_EQ(NSFNoteUpdate(b, NOTES_UPDATE_FORCE), NOTES_OK);
    NSFNoteClose(a);
    NSFNoteClose(b);

    ASSERT_EQ(NSFNoteDelete(db, second, 0), NOTES_OK);
    // A deleted note has a status of its own, apart from that of a note that never existed.
    EXPECT_EQ(NSFNoteOpen(db, second, 0, &a), NOTES_ERR_NOTE_DELETED);
    NotesMemHandle table;
    ASSERT_EQ(NSFDbGetModifiedNoteTable(db, NOTES_CLASS_DOCUMENT, nullptr, nullptr, &table), NOTES_OK);
    // Two notes were made and one was deleted, so one entry is left; the repeated saves of the
    // first note must not count more than once.
    EXPECT_EQ(IDEntries(table), 1u);
    IDDestroyTable(table);
    NSFDbClose(db);
}

TEST_P(ServerDb, AttachmentsComeBackWhole) {
    const std::string n = name("files.nsf");
    ASSERT_EQ(NSFDbCreate(n.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(n.c_str(), &db), NOTES_OK);
    struct Case {
        const char* name;
        size_t size;
        bool text;
        uint16_t encoding;
    };
    // The sizes cover an empty file, a small one and two of several megabytes. The 17 extra bytes
    // (3145745 in all) keep random.bin from ending on a round block size, and both encodings are
    // used.
    const Case cases[] = {
        {"empty.bin", 0, false, NOTES_ATTACH_ENCODING_PLAIN},
        {"small.txt", 5000, true, NOTES_ATTACH_ENCODING_COMPRESS},
        {"random.bin", 3 * 1024 * 1024 + 17, false, NOTES_ATTACH_ENCODING_PLAIN},
        {"big.txt", 2 * 1024 * 1024, true, NOTES_ATTACH_ENCODING_COMPRESS},
    };
    NotesNoteHandle note;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
    for (const Case& c : cases) {
        const std::string in = env_->path(c.name);
        WriteFile(in, c.size, c.text, 7);
        // All four attachments go into items of the same name, $FILE, so only the attachment name
        // given here tells them apart when they are extracted.
        ASSERT_EQ(NSFNoteAttachFile(note, "$FILE", 5, in.c_str(), c.name, c.encoding), NOTES_OK) << c.name;
    }
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
    NotesNoteId id;
    NSFNoteGetId(note, &id);
    NSFNoteClose(note);
    NSFDbClose(db);
    // The write side is closed completely, so the extraction below works on what was stored and
    // not on what the open note still held.
    NotesCloseIdleDatabases();

    ASSERT_EQ(NSFDbOpen(n.c_str(), &db), NOTES_OK);
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOTES_OK);
    // One output file serves all cases. big.txt (2097152 bytes) is written over the longer
    // random.bin, so extraction must also cut off what is left of an earlier file.
    const std::string out = env_->path("out.bin");
    for (const Case& c : cases) {
        ASSERT_EQ(NSFNoteExtractFileByName(note, c.name, out.c_str()), NOTES_OK) << c.name;
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of content.
        EXPECT_TRUE(ReadFile(out) == ReadFile(env_->path(c.name))) << c.name;
    }
    NSFNoteClose(note);
    NSFDbClose(db);
}

TEST_P(ServerDb, AccessListsCompareNamesWithoutCase) {
    const std::string n = name("acl.nsf");
    ASSERT_EQ(NSFDbCreate(n.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(n.c_str(), &db), NOTES_OK);
    ASSERT_EQ(NSFDbACLSet(db, "CN=Ann Lee/O=Acme", NOTES_ACCESS_EDITOR, 1), NOTES_OK);
    // The same name in other case must hit the existing entry. The read below expects flags 4 and
    // the reader level from this call, not flags 1 and editor from the one before.
    ASSERT_EQ(NSFDbACLSet(db, "cn=ann lee/o=acme", NOTES_ACCESS_READER, 4), NOTES_OK) << "replaces";
    uint16_t level = 0, flags = 0;
    ASSERT_EQ(NSFDbACLGet(db, "CN=ANN LEE/O=ACME", &level, &flags), NOTES_OK);
    EXPECT_EQ(level, NOTES_ACCESS_READER);
    EXPECT_EQ(flags, 4);
    ASSERT_EQ(NSFDbACLSet(db, "CN=Test User/O=Acme", NOTES_ACCESS_AUTHOR, 0), NOTES_OK);
    ASSERT_EQ(NSFDbAccessGet(db, &level, &flags), NOTES_OK);
    // The user who created the database had manager access without this entry; the entry now
    // decides the level.
    EXPECT_EQ(level, NOTES_ACCESS_AUTHOR) << "the current user's own entry";
    ASSERT_EQ(NSFDbACLDelete(db, "cn=ANN lee/o=ACME"), NOTES_OK);
    EXPECT_EQ(NSFDbACLGet(db, "CN=Ann Lee/O=Acme", &level, &flags), NOTES_ERR_ACL_NO_ENTRY);
    NSFDbClose(db);
}

TEST_P(ServerDb, SearchesSelectByFormula) {
    const std::string n = name("search.nsf");
    ASSERT_EQ(NSFDbCreate(n.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(n.c_str(), &db), NOTES_OK);
    std::set<NotesNoteId> memos;
    // Of the 30 notes, every third is a Memo (10) and every odd one has FolderId 1 (15). Memos
    // with FolderId 0 are those with i divisible by 6: 0, 6, 12, 18 and 24, so 5.
    for (int i = 0; i < 30; ++i) {
        NotesNoteHandle note;
        ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
        const char* form = i % 3 == 0 ? "Memo" : "Reply";
        ASSERT_EQ(NSFItemSetText(note, "Form", form, NOTES_NUL_TERMINATED), NOTES_OK);
        double folder = i % 2;
        ASSERT_EQ(NSFItemSetNumber(note, "FolderId", &folder), NOTES_OK);
        ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
        NotesNoteId id;
        NSFNoteGetId(note, &id);
        if (i % 3 == 0) memos.insert(id);
        NSFNoteClose(note);
    }
    struct Case {
        const char* formula;
        size_t expected;
    };
    // The first formula writes the field as FORM and the value as "memo", while the notes hold
    // Form and "Memo": neither field names nor text may be compared by case.
    for (const Case& c : {Case{"FORM = \"memo\"", memos.size()}, Case{"FolderId = 1", 15},
                          Case{"SELECT @ALL", 30}, Case{"FORM = \"Memo\" & FolderId = 0", 5}}) {
        NotesMemHandle formula = 0;
        uint16_t len = 0;
        ASSERT_EQ(NSFFormulaCompile(c.formula, NOTES_NAME_NUL_TERMINATED, &formula, &len, nullptr, nullptr), NOTES_OK);
        std::vector<NotesNoteId> found;
        ASSERT_EQ(NSFSearch(db, formula, nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr, countNote, &found, nullptr),
                  NOTES_OK) << c.formula;
        EXPECT_EQ(found.size(), c.expected) << c.formula;
        // The compiled formula is a memory handle that belongs to the caller, one for each case.
        NotesMemFree(formula);
    }
    NSFDbClose(db);
}

TEST_P(ServerDb, WritersInSeveralProcessesLoseNothing) {
    const std::string n = name("shared.nsf");
    ASSERT_EQ(NSFDbCreate(n.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    const int kWriters = 4, kNotes = 40;
    std::vector<pid_t> kids;
    for (int w = 0; w < kWriters; ++w) {
        // The parent has created the database but holds no handle on it at this point, so each
        // child opens its own instead of sharing an inherited one.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            NotesDbHandle db;
            if (NSFDbOpen(n.c_str(), &db) != NOTES_OK) ::_exit(2);
            for (int i = 0; i < kNotes; ++i) {
                // SaveDoc gives the note ID, and 0 counts as failure. The subjects run from "0-0"
                // to "3-39" and are all different, which the count of distinct subjects below
                // relies on.
                if (SaveDoc(db, std::to_string(w) + "-" + std::to_string(i)) == 0) ::_exit(3);
            }
            NSFDbClose(db);
            ::_exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int st = 0;
        ::waitpid(pid, &st, 0);
        // WIFEXITED is checked first because the exit status means nothing for a child that was
        // ended by a signal.
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(n.c_str(), &db), NOTES_OK);
    std::vector<NotesNoteId> all;
    // A formula handle of 0 selects without a formula, so all documents are returned.
    ASSERT_EQ(NSFSearch(db, 0, nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr, countNote, &all, nullptr), NOTES_OK);
    std::set<std::string> subjects;
    for (NotesNoteId id : all) {
        NotesNoteHandle note;
        ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOTES_OK);
        char s[32];
        NSFItemGetText(note, "Subject", s, sizeof s);
        subjects.insert(s);
        NSFNoteClose(note);
    }
    // The two counts work together: 160 IDs alone could hide one lost note and one stored twice,
    // but then there would be fewer than 160 distinct subjects.
    EXPECT_EQ(all.size(), static_cast<size_t>(kWriters * kNotes)) << "nothing lost, nothing twice";
    EXPECT_EQ(subjects.size(), static_cast<size_t>(kWriters * kNotes));
    NSFDbClose(db);
}

// The attachment data of a writer that is still at work are not taken by another process's
// open (which collects the unsaved data of writers that are gone).
TEST_P(ServerDb, ALiveWritersUnsavedDataAreNotCollected) {
    const std::string n = name("orphans.nsf");
    ASSERT_EQ(NSFDbCreate(n.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    const std::string in = env_->path("in.bin");
    WriteFile(in, 600 * 1024, false, 3);
    int attached[2], go[2];
    ASSERT_EQ(::pipe(attached), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        NotesDbHandle db;
        NotesNoteHandle note;
        if (NSFDbOpen(n.c_str(), &db) != NOTES_OK || NSFNoteCreate(db, &note) != NOTES_OK ||
            NSFNoteAttachFile(note, "$FILE", 5, in.c_str(), "in.bin", NOTES_ATTACH_ENCODING_PLAIN) != NOTES_OK) {
            ::_exit(2);
        }
        char c = 'a';
        // The child stops here with the file attached and the note not yet updated, so its data
        // are unsaved while the parent opens the database. Only the 's' lets it go on to save.
        if (::write(attached[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(3);
        if (c == 's' && NSFNoteUpdate(note, 0) != NOTES_OK) ::_exit(4);
        ::_exit(0);
    }
    char c = 0;
    // Waits for the child's report, so that the open below surely happens after the data were
    // attached.
    ASSERT_EQ(::read(attached[0], &c, 1), 1);
    {
        NotesDbHandle db;
        ASSERT_EQ(NSFDbOpen(n.c_str(), &db), NOTES_OK);  // collects nothing: the writer lives
        NSFDbClose(db);
        // Also ends the idle use of the database, so the check after the save starts from a fresh
        // open.
        NotesCloseIdleDatabases();
    }
    c = 's';
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    int st = 0;
    ::waitpid(pid, &st, 0);
    // Exit status 0 covers each step of the child: 2 means the open or attach failed, 3 the pipes,
    // 4 the save.
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the writer saved its note";
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(n.c_str(), &db), NOTES_OK);
    std::vector<NotesNoteId> all;
    ASSERT_EQ(NSFSearch(db, 0, nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr, countNote, &all, nullptr), NOTES_OK);
    ASSERT_EQ(all.size(), 1u);
    NotesNoteHandle note;
    ASSERT_EQ(NSFNoteOpen(db, all[0], 0, &note), NOTES_OK);
    const std::string out = env_->path("out.bin");
    ASSERT_EQ(NSFNoteExtractFileByName(note, "in.bin", out.c_str()), NOTES_OK);
    EXPECT_TRUE(ReadFile(out) == ReadFile(in));
    NSFNoteClose(note);
    NSFDbClose(db);
    for (int fd : {attached[0], attached[1], go[0], go[1]}) ::close(fd);
}

TEST_P(ServerDb, NamedLocksRefuseBadNamesAndUnbalancedUse) {
    const std::string n = name("locks.nsf");
    ASSERT_EQ(NSFDbCreate(n.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(n.c_str(), &db), NOTES_OK);
    // The limit is tested from both sides: 64 characters are accepted further down, 65 are
    // refused.
    const std::string longest(64, 'x');
    const std::string tooLong(65, 'x');
    for (const char* bad : {"", "a.b", "../x", "a-b", "a b", tooLong.c_str()}) {
        EXPECT_EQ(NSFDbNamedLock(db, bad, 1), NOTES_ERR_INVALID_ARGUMENT) << "'" << bad << "'";
    }
    EXPECT_EQ(NSFDbNamedLock(db, nullptr, 1), NOTES_ERR_INVALID_ARGUMENT);
    // Only 0 and 1 are valid as the last argument.
    EXPECT_EQ(NSFDbNamedLock(db, "lock", 2), NOTES_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(NSFDbNamedLock(0, "lock", 1), NOTES_ERR_INVALID_HANDLE);
    EXPECT_EQ(NSFDbNamedLock(db, "lock", 0), NOTES_ERR_LOCKED) << "not held";
    ASSERT_EQ(NSFDbNamedLock(db, "lock", 1), NOTES_OK);
    // A second take by the process that holds the lock is refused at once. Waiting, as another
    // process does, would never end here, because only this process could let it go.
    EXPECT_EQ(NSFDbNamedLock(db, "lock", 1), NOTES_ERR_LOCKED) << "held already";
    ASSERT_EQ(NSFDbNamedLock(db, longest.c_str(), 1), NOTES_OK) << "another name is another lock";
    if (GetParam() == "sqlite") {
        char path[NOTES_MAXPATH];
        ASSERT_EQ(NSFDbPathGet(db, path, sizeof path), NOTES_OK);
        struct stat st {};
        ASSERT_EQ(::stat((std::string(path) + ".lock").c_str(), &st), 0) << "the lock file beside the file";
        // Readable and writable by the owner alone, whatever else the file system allows.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // Let go through another handle of the database, the first one closed.
    NSFDbClose(db);
    NotesDbHandle other;
    ASSERT_EQ(NSFDbOpen(n.c_str(), &other), NOTES_OK);
    // The hold belongs to the process and the database, not to the handle it was taken with:
    // closing the first handle did not free it.
    EXPECT_EQ(NSFDbNamedLock(other, "lock", 0), NOTES_OK);
    EXPECT_EQ(NSFDbNamedLock(other, longest.c_str(), 0), NOTES_OK);
    // Releases are not counted: once the lock is free, another release is refused as it was before
    // the first take.
    EXPECT_EQ(NSFDbNamedLock(other, "lock", 0), NOTES_ERR_LOCKED);
    NSFDbClose(other);
}

// Processes take a lock in turn: the second waits until the first lets it go, a holder that
// is killed frees it, and a lock of another name or another database is not waited for.
TEST_P(ServerDb, NamedLocksAreTakenInTurnAndFreedWithTheirHolder) {
    const std::string n = name("turns.nsf");
    const std::string n2 = name("other.nsf");
    ASSERT_EQ(NSFDbCreate(n.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    ASSERT_EQ(NSFDbCreate(n2.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    Pipe firstReport, firstGo, secondReport, secondGo;
    pid_t first = LockHolder(n, "turn", firstReport.out(), firstGo.in());
    // The second holder is started only after the first has reported; otherwise either of them
    // could get the lock. The 20 seconds are an upper limit, since ReadWithin returns as soon as
    // the byte arrives.
    ASSERT_EQ(ReadWithin(firstReport.in(), 20000), 't');
    pid_t second = LockHolder(n, "turn", secondReport.out(), secondGo.in());
    // Here silence is the expected result, so a passing run always spends the full half second.
    EXPECT_EQ(ReadWithin(secondReport.in(), 500), 0) << "taken while another process holds it";
    {
        Pipe report, go;
        pid_t free = LockHolder(n, "other", report.out(), go.in());
        EXPECT_EQ(ReadWithin(report.in(), 20000), 't') << "another name";
        // The first child is killed and reaped before the next one gets the same pipes, and its
        // 't' has been read, so the next 't' can only come from the new child.
        EndChild(free);
        pid_t elsewhere = LockHolder(n2, "turn", report.out(), go.in());
        EXPECT_EQ(ReadWithin(report.in(), 20000), 't') << "another database";
        EndChild(elsewhere);
    }
    char c = 'r';
    ASSERT_EQ(::write(firstGo.out(), &c, 1), 1);
    // The first holder answers and then stays alive in its last read, so the second can only have
    // got the lock through the release.
    EXPECT_EQ(ReadWithin(firstReport.in(), 20000), 'r');
    EXPECT_EQ(ReadWithin(secondReport.in(), 20000), 't') << "taken once the first let go";
    EndChild(first);
    // The second holder dies holding it: the lock goes with it.
    EndChild(second);
    Pipe report, go;
    pid_t third = LockHolder(n, "turn", report.out(), go.in());
    EXPECT_EQ(ReadWithin(report.in(), 20000), 't') << "a killed holder's lock is free";
    // The holder's last NotesTerm lets it go while the process lives on.
    c = 'e';
    ASSERT_EQ(::write(go.out(), &c, 1), 1);
    EXPECT_EQ(ReadWithin(report.in(), 20000), 'e');
    Pipe afterReport, afterGo;
    // The third process is still blocked in its last read and is killed only at the end, so the
    // lock must have been freed by its NotesTerm and not by its exit.
    pid_t after = LockHolder(n, "turn", afterReport.out(), afterGo.in());
    EXPECT_EQ(ReadWithin(afterReport.in(), 20000), 't') << "free after the holder ended Notes";
    EndChild(after);
    EndChild(third);
}

// The parameter itself becomes the last part of the test name, as in
// Engines/ServerDb.AttachmentsComeBackWhole/sqlite, so engine names may hold only letters, digits
// and underscores and must differ.
INSTANTIATE_TEST_SUITE_P(Engines, ServerDb, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });
