// doc_count_test.cc - the counts of documents a database keeps (NSFDbDocumentCount), on
// database files and on the PostgreSQL server of QEL_TEST_PG: after every kind of change, and
// with several writers at once, some of them killed, each count is what the search FORM="name"
// counts. On the server, a save changes the count's rows in place (no dead rows for later
// counts to step over) without ever waiting for another writer's.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine_env.h"
#include "inotes.h"
#include "engine_db_test.h"
#include "notes_env.h"

using namespace notes_test;

namespace {

NotesStatus countOne(void* context, NotesDbHandle, NotesNoteId, uint16_t) {
    ++*static_cast<uint32_t*>(context);
    return NOTES_OK;
}

// What the search for documents of the form counts (every document for an empty name).
uint32_t SearchCount(NotesDbHandle db, const std::string& form) {
    NotesMemHandle formula = NOTES_NULL_HANDLE;
    if (!form.empty()) {
        const std::string text = "FORM=\"" + form + "\"";
        uint16_t length = 0;
        EXPECT_EQ(NSFFormulaCompile(text.c_str(), static_cast<uint16_t>(text.size()), &formula,
                                    &length, nullptr, nullptr),
                  NOTES_OK);
    }
    uint32_t n = 0;
    EXPECT_EQ(NSFSearch(db, formula, nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr, &countOne, &n, nullptr),
              NOTES_OK);
    if (formula != NOTES_NULL_HANDLE) NotesMemFree(formula);
    return n;
}

uint32_t KeptCount(NotesDbHandle db, const char* form) {
    uint32_t n = 0xFFFFFFFF;
    EXPECT_EQ(NSFDbDocumentCount(db, form, &n), NOTES_OK);
    return n;
}

// A note of the class whose "Form" is set as the case says.
enum class Form { kNone, kText, kList, kNumber };

NotesNoteId SaveNote(NotesDbHandle db, uint16_t noteClass, Form form, const char* a, const char* b) {
    NotesNoteHandle note;
    if (NSFNoteCreate(db, &note) != NOTES_OK) return 0;
    NotesNoteId id = 0;
    NotesStatus s = NSFNoteSetClass(note, noteClass);
    if (s == NOTES_OK && form == Form::kText) s = NSFItemSetText(note, "Form", a, NOTES_NUL_TERMINATED);
    if (s == NOTES_OK && form == Form::kList) {
        const char* entries[] = {a, b};
        s = NSFItemSetTextList(note, "FORM", entries, 2);
    }
    const double seven = 7.0;
    if (s == NOTES_OK && form == Form::kNumber) s = NSFItemSetNumber(note, "Form", &seven);
    if (s == NOTES_OK) s = NSFNoteUpdate(note, 0);
    if (s == NOTES_OK) NSFNoteGetId(note, &id);
    NSFNoteClose(note);
    return id;
}

// Sets the Form text of a saved note (or removes it for a null form) and saves it again.
NotesStatus Reform(NotesDbHandle db, NotesNoteId id, const char* form) {
    NotesNoteHandle note;
    if (NotesStatus s = NSFNoteOpen(db, id, 0, &note)) return s;
    NotesStatus s = form ? NSFItemSetText(note, "Form", form, NOTES_NUL_TERMINATED)
                         : NSFItemDelete(note, "Form", NOTES_NAME_NUL_TERMINATED);
    if (s == NOTES_OK || s == NOTES_ERR_ITEM_NOT_FOUND) s = NSFNoteUpdate(note, 0);
    NSFNoteClose(note);
    return s;
}

// A form name too long to be counted on its own (counted by reading the notes).
const std::string kLongForm(300, 'L');
const std::string kLongFormLower(300, 'l');

void ExpectCountsAsSearched(NotesDbHandle db, const std::string& when) {
    for (const std::string& name : {std::string(), std::string("Memo"), std::string("mEMO"),
                                    std::string("Fax"), std::string("Other"), std::string("Mem"),
                                    kLongFormLower}) {
        EXPECT_EQ(KeptCount(db, name.c_str()), SearchCount(db, name))
            << "form \"" << name.substr(0, 8) << "\" " << when;
    }
}

}  // namespace

class DocCount : public EngineDbTest {};

TEST_P(DocCount, EveryKindOfChangeKeepsEachCountAsTheSearchCounts) {
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(name_.c_str(), &db), NOTES_OK);
    EXPECT_EQ(KeptCount(db, nullptr), 0u);
    ExpectCountsAsSearched(db, "when empty");
    std::mt19937 rng(19);
    std::vector<NotesNoteId> ids;
    const char* const forms[] = {"Memo", "MEMO", "Fax", kLongForm.c_str(), "memo ", nullptr};
    for (int step = 0; step < 120; ++step) {
        int op = static_cast<int>(rng() % 6);
        const char* a = forms[rng() % 5];
        const char* b = forms[rng() % 5];
        std::string what;
        if (op <= 1 || ids.empty()) {
            // A document, a design note or a document whose form is a list, a number or none.
            uint16_t noteClass = rng() % 5 == 0 ? NOTES_CLASS_FORM : NOTES_CLASS_DOCUMENT;
            Form form = static_cast<Form>(rng() % 4);
            NotesNoteId id = SaveNote(db, noteClass, form, a, b);
            ASSERT_NE(id, 0u);
            ids.push_back(id);
            what = "after a new note of class " + std::to_string(noteClass) + " form case " +
                   std::to_string(static_cast<int>(form));
        } else if (op <= 3) {
            NotesNoteId id = ids[rng() % ids.size()];
            const char* form = forms[rng() % 6];
            NotesStatus s = Reform(db, id, form);
            ASSERT_TRUE(s == NOTES_OK || s == NOTES_ERR_NOTE_DELETED) << Code(s);
            what = "after note " + std::to_string(id) + " took form " + (form ? form : "(none)");
        } else if (op == 4) {
            NotesNoteId id = ids[rng() % ids.size()];
            NotesStatus s = NSFNoteDelete(db, id, 0);
            ASSERT_TRUE(s == NOTES_OK || s == NOTES_ERR_NOTE_DELETED) << Code(s);
            what = "after deleting note " + std::to_string(id);
        } else {
            // A save that fails (a conflict) changes no count.
            NotesNoteId id = ids[rng() % ids.size()];
            NotesNoteHandle stale;
            if (NSFNoteOpen(db, id, 0, &stale) != NOTES_OK) continue;
            ASSERT_EQ(Reform(db, id, "Fax"), NOTES_OK);
            ASSERT_EQ(NSFItemSetText(stale, "Form", "Memo", NOTES_NUL_TERMINATED), NOTES_OK);
            EXPECT_EQ(NSFNoteUpdate(stale, 0), NOTES_ERR_NOTE_CONFLICT);
            NSFNoteClose(stale);
            what = "after a conflict on note " + std::to_string(id);
        }
        ExpectCountsAsSearched(db, what);
        if (HasFailure()) break;
    }
    EXPECT_GT(KeptCount(db, "memo"), 0u);
    EXPECT_EQ(NSFDbDocumentCount(db, "Memo", nullptr), NOTES_ERR_INVALID_ARGUMENT);
    NSFDbClose(db);
    uint32_t n = 0;
    EXPECT_EQ(NSFDbDocumentCount(db, "Memo", &n), NOTES_ERR_INVALID_HANDLE);
    // Another process (another connection) reads the same counts.
    ASSERT_EQ(NSFDbOpen(name_.c_str(), &db), NOTES_OK);
    ExpectCountsAsSearched(db, "from a new opening");
    NSFDbClose(db);
}

TEST_P(DocCount, WritersAtOnceSomeKilledLeaveCountsAsTheSearchCounts) {
    // Four processes save and delete documents at once; two more are killed at random moments
    // in the middle of theirs. What they committed is counted, nothing else.
    std::vector<pid_t> writers;
    for (int w = 0; w < 6; ++w) {
        pid_t pid = ::fork();
        if (pid == 0) {
            NotesDbHandle db;
            if (NSFDbOpen(name_.c_str(), &db) != NOTES_OK) ::_exit(2);
            std::vector<NotesNoteId> mine;
            for (int i = 0; i < (w < 4 ? 40 : 100000); ++i) {
                NotesNoteId id = SaveNote(db, NOTES_CLASS_DOCUMENT, Form::kText, i % 3 ? "Memo" : "Fax", "");
                if (id == 0) ::_exit(3);
                mine.push_back(id);
                if (i % 4 == 3 && NSFNoteDelete(db, mine[mine.size() / 2], 0) != NOTES_OK) ::_exit(4);
                NotesStatus s = i % 5 == 4 ? Reform(db, mine[i / 2], "Memo") : NOTES_OK;
                if (s != NOTES_OK && s != NOTES_ERR_NOTE_DELETED) ::_exit(5);
            }
            ::_exit(0);
        }
        ASSERT_GT(pid, 0);
        writers.push_back(pid);
    }
    std::mt19937 rng(7);
    for (size_t w = 4; w < writers.size(); ++w) {
        ::usleep(200000 + rng() % 400000);
        ::kill(writers[w], SIGKILL);
    }
    for (size_t w = 0; w < writers.size(); ++w) {
        int st = 0;
        ::waitpid(writers[w], &st, 0);
        if (w < 4) {
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "writer " << w << " status " << st;
        }
    }
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(name_.c_str(), &db), NOTES_OK);
    EXPECT_GE(SearchCount(db, ""), 4u * 30);
    ExpectCountsAsSearched(db, "after the writers");
    NSFDbClose(db);
}

TEST_P(DocCount, ChangesAreFoldedAsTheyAreRead) {
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(name_.c_str(), &db), NOTES_OK);
    for (int i = 0; i < 60; ++i) {
        ASSERT_NE(SaveNote(db, NOTES_CLASS_DOCUMENT, Form::kText, "Memo", ""), 0u);
        EXPECT_EQ(KeptCount(db, "Memo"), static_cast<uint32_t>(i + 1));
    }
    EXPECT_EQ(KeptCount(db, nullptr), 60u);
    NSFDbClose(db);
    if (GetParam() == "sqlite") {
        // Read often, the changes of each count stay few rows, also those of the count of
        // every document, read far less often.
        EXPECT_LE(std::stoi(Query(file(), "SELECT count(*) FROM doc_counts WHERE form = '=memo'")), 17);
        EXPECT_LE(std::stoi(Query(file(), "SELECT count(*) FROM doc_counts")), 34);
    }
}

TEST_P(DocCount, ADatabaseMadeBeforeCountsIsCountedByReadingIt) {
    if (GetParam() != "sqlite") GTEST_SKIP() << "server databases all keep counts";
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, "DROP TABLE doc_counts", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(name_.c_str(), &db), NOTES_OK);
    NotesNoteId first = SaveNote(db, NOTES_CLASS_DOCUMENT, Form::kText, "Memo", "");
    ASSERT_NE(first, 0u);
    ASSERT_NE(SaveNote(db, NOTES_CLASS_DOCUMENT, Form::kList, "Fax", "memo"), 0u);
    ASSERT_NE(SaveNote(db, NOTES_CLASS_FORM, Form::kText, "Memo", ""), 0u);
    ASSERT_EQ(NSFNoteDelete(db, first, 0), NOTES_OK);
    EXPECT_EQ(KeptCount(db, "MEMO"), 1u);
    ExpectCountsAsSearched(db, "without kept counts");
    NSFDbClose(db);
}

INSTANTIATE_TEST_SUITE_P(Engines, DocCount, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

// Counts of a database on the server, looked at in its tables.
class ServerCounts : public EngineBase {
protected:
    ServerCounts() : EngineBase("postgres") {}
};

TEST_F(ServerCounts, SavesChangeOneRowPerCount) {
    // A store as the archive makes it: the count, then a new document. Rows added per save
    // and folded away by the counts left a dead row and index entry each, which every later
    // count read (74 pages of table and 20 of index after 10,000 stores, until a vacuum; 20
    // rows of change here).
    ASSERT_EQ(NSFDbCreate(dbName("inplace.nsf").c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(dbName("inplace.nsf").c_str(), &db), NOTES_OK);
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(KeptCount(db, "Memo"), static_cast<uint32_t>(i));
        ASSERT_NE(SaveNote(db, NOTES_CLASS_DOCUMENT, Form::kText, "Memo", ""), 0u);
    }
    ASSERT_EQ(NSFNoteDelete(db, SaveNote(db, NOTES_CLASS_DOCUMENT, Form::kText, "Fax", ""), 0), NOTES_OK);
    EXPECT_EQ(KeptCount(db, nullptr), 500u);
    EXPECT_EQ(KeptCount(db, "fax"), 0u);
    ExpectCountsAsSearched(db, "after 500 stores");
    NSFDbClose(db);
    // One row for every document, one for the form "Memo", one for "Fax" (at 0): changed in
    // place, each leaves old versions that the server prunes from the page as it fills (one
    // page after 10,000 stores on a quiet server; how soon depends on the server's other work).
    EXPECT_EQ(sql("inplace.nsf", "SELECT count(*) FROM doc_counts"), "3");
    EXPECT_EQ(sql("inplace.nsf", "SELECT n FROM doc_counts WHERE form = '=memo'"), "500");
}

TEST_F(ServerCounts, RowsOfChangeThatEarlierSavesAddedAreCountedChangedAndFolded) {
    // A database whose saves added a row of change each, as they did before: twenty documents
    // of form "Memo", in forty rows (and one row of form "Fax" that a deletion took back).
    const std::string name = dbName("earlier.nsf");
    ASSERT_EQ(NSFDbCreate(name.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(name.c_str(), &db), NOTES_OK);
    for (int i = 0; i < 20; ++i) ASSERT_NE(SaveNote(db, NOTES_CLASS_DOCUMENT, Form::kText, "Memo", ""), 0u);
    NSFDbClose(db);
    ASSERT_TRUE(exec("earlier.nsf", "DELETE FROM doc_counts;"
                                     " INSERT INTO doc_counts SELECT '*', 1 FROM generate_series(1, 20);"
                                     " INSERT INTO doc_counts SELECT '=memo', 1 FROM generate_series(1, 20);"
                                     " INSERT INTO doc_counts VALUES ('=fax', 1), ('=fax', -1)"));
    ASSERT_EQ(NSFDbOpen(name.c_str(), &db), NOTES_OK);
    EXPECT_EQ(KeptCount(db, "Fax"), 0u);
    ASSERT_NE(SaveNote(db, NOTES_CLASS_DOCUMENT, Form::kText, "Memo", ""), 0u);
    EXPECT_EQ(sql("earlier.nsf", "SELECT count(*) FROM doc_counts WHERE form = '=memo'"), "20")
        << "the save changed one of the rows";
    EXPECT_EQ(KeptCount(db, "Memo"), 21u);  // twenty rows: folded as it is read
    EXPECT_EQ(KeptCount(db, nullptr), 21u);
    ExpectCountsAsSearched(db, "after rows of before");
    NSFDbClose(db);
    EXPECT_EQ(sql("earlier.nsf", "SELECT count(*) FROM doc_counts"), "2");
}

TEST_F(ServerCounts, ASaveDoesNotWaitForTheCountRowsAnotherTransactionHolds) {
    const std::string name = dbName("held.nsf");
    ASSERT_EQ(NSFDbCreate(name.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(name.c_str(), &db), NOTES_OK);
    ASSERT_NE(SaveNote(db, NOTES_CLASS_DOCUMENT, Form::kText, "Memo", ""), 0u);
    NSFDbClose(db);
    // Another session holds every row of the counts, as a writer does until it commits.
    PGconn* other = PQconnectdb(pg_.conninfo().c_str());
    ASSERT_EQ(PQstatus(other), CONNECTION_OK) << PQerrorMessage(other);
    const char* values[] = {"held.nsf"};
    PQclear(PQexecParams(other, "SELECT set_config('search_path', schema_name, false) FROM qel_catalogue WHERE path = $1",
                         1, nullptr, values, nullptr, nullptr, 0));
    PGresult* r = PQexec(other, "BEGIN; SELECT n FROM doc_counts FOR UPDATE");
    ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(other);
    EXPECT_EQ(PQntuples(r), 2);
    PQclear(r);
    // A save in another process finishes meanwhile (given 30 s).
    pid_t pid = ::fork();
    if (pid == 0) {
        NotesDbHandle mine;
        if (NSFDbOpen(name.c_str(), &mine) != NOTES_OK) ::_exit(2);
        ::_exit(SaveNote(mine, NOTES_CLASS_DOCUMENT, Form::kText, "Memo", "") != 0 ? 0 : 3);
    }
    ASSERT_GT(pid, 0);
    int st = -1;
    for (int waited = 0; waited < 300 && ::waitpid(pid, &st, WNOHANG) == 0; ++waited) ::usleep(100000);
    const bool ended = st != -1;
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &st, 0);
    }
    EXPECT_TRUE(ended) << "the save waited for the other session's rows of the counts";
    EXPECT_TRUE(ended && WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
    PQclear(PQexec(other, "COMMIT"));
    PQfinish(other);
    ASSERT_EQ(NSFDbOpen(name.c_str(), &db), NOTES_OK);
    EXPECT_EQ(KeptCount(db, "Memo"), 2u);
    ExpectCountsAsSearched(db, "after a save beside held rows");
    NSFDbClose(db);
}
