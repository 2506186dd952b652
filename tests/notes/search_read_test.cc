// search_read_test.cc - a search reads its notes inside one read transaction: callbacks that
// write (save, delete, search again) still work and the search sees what they wrote, and no
// search leaves a transaction behind, however it ends.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "inotes.h"
#include "inotes_fault.h"
#include "engine_env.h"

using namespace notes_test;

namespace {

// What a callback does with each match; the matches are collected in order.
struct Visit {
    // A match is recorded before its action runs, so it counts even if the action fails or changes
    // the note.
    std::vector<NotesNoteId> matches;
    // May be left empty; Visitor then answers NOTES_OK and the search goes on.
    std::function<NotesStatus(NotesDbHandle, NotesNoteId)> action;
};

// Plain function handed to NSFSearch; the context pointer leads back to the test's Visit. The
// action's status is returned to the search, so an action can end it with an error.
NotesStatus Visitor(void* context, NotesDbHandle db, NotesNoteId id, uint16_t) {
    auto* visit = static_cast<Visit*>(context);
    visit->matches.push_back(id);
    return visit->action ? visit->action(db, id) : NOTES_OK;
}

// Sets the text item Subject of a saved note and saves it again.
NotesStatus SetSubject(NotesDbHandle db, NotesNoteId id, const char* subject) {
    NotesNoteHandle note = 0;
    NotesStatus st = NSFNoteOpen(db, id, 0, &note);
    if (st != NOTES_OK) return st;
    st = NSFItemSetText(note, "Subject", subject, NOTES_NUL_TERMINATED);
    // Saved only if the item was set; the note is closed either way, and the first failure is the
    // one returned.
    if (st == NOTES_OK) st = NSFNoteUpdate(note, 0);
    NSFNoteClose(note);
    return st;
}

std::string Subject(NotesDbHandle db, NotesNoteId id) {
    NotesNoteHandle note = 0;
    // The marker makes a note that cannot be opened differ from every subject the tests expect.
    if (NSFNoteOpen(db, id, 0, &note) != NOTES_OK) return "<unreadable>";
    char text[64] = "";
    NSFItemGetText(note, "Subject", text, sizeof text);
    NSFNoteClose(note);
    return text;
}

class SearchReadTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        db = CreateOpen(dbName("search.nsf"));
        ASSERT_NE(db, 0);
        for (int i = 0; i < 6; ++i) {
            ids.push_back(SaveDoc(db, "open"));
            ASSERT_NE(ids.back(), 0u);
        }
        uint16_t length = 0;
        ASSERT_EQ(Code(NSFFormulaCompile(kSelection, static_cast<uint16_t>(std::strlen(kSelection)),
                                         &formula, &length, nullptr, nullptr)),
                  "0");
    }
    void TearDown() override {
        if (formula) NotesMemFree(formula);
        if (db) NSFDbClose(db);
    }
    NotesStatus search(Visit* visit) {
        return NSFSearch(db, formula, nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr, Visitor, visit,
                         nullptr);
    }

    static constexpr const char* kSelection = "Subject=\"open\"";
    NotesDbHandle db = 0;
    NotesMemHandle formula = 0;
    std::vector<NotesNoteId> ids;
};

TEST_P(SearchReadTest, CallbacksSaveNotesAndTheSearchSeesTheirChanges) {
    Visit visit;
    std::vector<NotesStatus> saves;
    visit.action = [&](NotesDbHandle d, NotesNoteId id) {
        saves.push_back(SetSubject(d, id, "done"));
        // The first callback also takes the fourth note out of the selection.
        if (id == ids[0]) saves.push_back(SetSubject(d, ids[3], "closed"));
        return NOTES_OK;
    };
    ASSERT_EQ(Code(search(&visit)), "0");
    EXPECT_EQ(visit.matches, (std::vector<NotesNoteId>{ids[0], ids[1], ids[2], ids[4], ids[5]}));
    for (size_t i = 0; i < saves.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Code(saves[i]), "0");
    }
    EXPECT_EQ(Subject(db, ids[3]), "closed");
    for (size_t i : {0, 1, 2, 4, 5}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Subject(db, ids[i]), "done");
    }
}

TEST_P(SearchReadTest, ANoteDeletedByACallbackIsPassedOver) {
    Visit visit;
    NotesStatus deleted = 1;
    visit.action = [&](NotesDbHandle d, NotesNoteId id) {
        if (id == ids[1]) deleted = NSFNoteDelete(d, ids[4], 0);
        return NOTES_OK;
    };
    ASSERT_EQ(Code(search(&visit)), "0");
    EXPECT_EQ(Code(deleted), "0");
    EXPECT_EQ(visit.matches, (std::vector<NotesNoteId>{ids[0], ids[1], ids[2], ids[3], ids[5]}));
}

TEST_P(SearchReadTest, ANestedSearchOnTheSameDatabaseMayWrite) {
    Visit outer;
    NotesStatus innerResult = 1;
    size_t innerMatches = 0;
    outer.action = [&](NotesDbHandle d, NotesNoteId id) {
        if (id != ids[0]) return NOTES_OK;
        Visit inner;
        inner.action = [&](NotesDbHandle d2, NotesNoteId id2) {
            return id2 == ids[5] ? SetSubject(d2, id2, "closed") : NOTES_OK;
        };
        innerResult = NSFSearch(d, formula, nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr, Visitor,
                                &inner, nullptr);
        innerMatches = inner.matches.size();
        return NOTES_OK;
    };
    ASSERT_EQ(Code(search(&outer)), "0");
    EXPECT_EQ(Code(innerResult), "0");
    EXPECT_EQ(innerMatches, 6u);
    // The outer search reads the last note after the inner one changed it.
    EXPECT_EQ(outer.matches, (std::vector<NotesNoteId>{ids[0], ids[1], ids[2], ids[3], ids[4]}));
    EXPECT_EQ(Subject(db, ids[5]), "closed");
}

// However a search ends, the database takes a save afterwards (a transaction left open would
// refuse it) and a later search sees notes saved since.
TEST_P(SearchReadTest, NoSearchLeavesATransactionBehind) {
    struct Case {
        const char* name;
        std::function<NotesStatus(NotesDbHandle, NotesNoteId)> action;
        bool succeeds;
    };
    const std::vector<Case> cases = {
        {"completed", nullptr, true},
        {"stopped by the callback", [](NotesDbHandle, NotesNoteId) { return NotesStatus{0x0777}; },
         false},
        {"note unreadable midway",
         [this](NotesDbHandle, NotesNoteId id) {
             if (id == ids[1]) NotesFaultSet("NSFNoteOpen", 1, NOTES_ERR_DB_IO);
             return NOTES_OK;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Visit visit;
        visit.action = c.action;
        NotesStatus st = search(&visit);
        NotesFaultReset();
        EXPECT_EQ(st == NOTES_OK, c.succeeds) << Code(st);
        EXPECT_EQ(Code(SetSubject(db, ids[2], "open")), "0");
        NotesNoteId added = SaveDoc(db, "open");
        ASSERT_NE(added, 0u);
        Visit after;
        ASSERT_EQ(Code(search(&after)), "0");
        ASSERT_FALSE(after.matches.empty());
        EXPECT_EQ(after.matches.back(), added);
    }
}

TEST_P(SearchReadTest, ACallbackClosingTheDatabaseEndsTheSearchSafely) {
    Visit visit;
    visit.action = [&](NotesDbHandle d, NotesNoteId) {
        NSFDbClose(d);
        return NOTES_OK;
    };
    EXPECT_NE(Code(search(&visit)), "0");
    EXPECT_EQ(visit.matches.size(), 1u);
    db = 0;
    ASSERT_EQ(Code(NSFDbOpen(dbName("search.nsf").c_str(), &db)), "0");
    EXPECT_EQ(Code(SetSubject(db, ids[0], "done")), "0");
    EXPECT_EQ(Subject(db, ids[0]), "done");
}

// A search since a time hands out the notes modified after it; the time it reports, passed
// as the next since, hands out only what was saved after the search.
TEST_P(SearchReadTest, SearchesSinceATimeSeeOnlyLaterChanges) {
    NotesTime until{};
    Visit all;
    ASSERT_EQ(Code(NSFSearch(db, formula, nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr, Visitor, &all, &until)), "0");
    EXPECT_EQ(all.matches, ids);
    Visit none;
    ASSERT_EQ(Code(NSFSearch(db, formula, nullptr, 0, NOTES_CLASS_DOCUMENT, &until, Visitor, &none, nullptr)), "0");
    EXPECT_TRUE(none.matches.empty()) << "nothing saved since";
    ASSERT_EQ(Code(SetSubject(db, ids[4], "open")), "0");
    const NotesNoteId added = SaveDoc(db, "open");
    ASSERT_NE(added, 0u);
    ASSERT_EQ(NSFNoteDelete(db, ids[1], 0), NOTES_OK);
    Visit later;
    NotesTime next{};
    ASSERT_EQ(Code(NSFSearch(db, formula, nullptr, 0, NOTES_CLASS_DOCUMENT, &until, Visitor, &later, &next)), "0");
    EXPECT_EQ(later.matches, (std::vector<NotesNoteId>{ids[4], added})) << "changed and new, not the deleted";
    Visit unformulated;
    ASSERT_EQ(Code(NSFSearch(db, 0, nullptr, 0, NOTES_CLASS_DOCUMENT, &next, Visitor, &unformulated, nullptr)), "0");
    EXPECT_TRUE(unformulated.matches.empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, SearchReadTest, kEngines, EngineName);

}  // namespace
