// search_paths_test.cc - a search whose formula only reads items is answered from the notes'
// rows read many at a time; the same selection written with a function call makes the search
// open every note. Both must hand the callback the same notes, classes and statuses: over a
// table of notes (Form missing, of other values, text lists, other case, repeated items,
// numbers and times, deleted notes, design notes), across runs of notes, with values large
// enough to end a run early, with callbacks that stop the search or change notes ahead of it,
// and under the fault switch; in files of both layouts (with and without the item indexes)
// and on a PostgreSQL server.
#include <algorithm>
#include <string>
#include <vector>

#include "inotes_fault.h"
#include "search_util.h"

using namespace search_test;

namespace {

std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

std::string TextList(const std::vector<std::string>& texts) {
    std::string out;
    auto put16 = [&](size_t v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    };
    put16(texts.size());
    for (const auto& t : texts) put16(t.size());
    for (const auto& t : texts) out += t;
    return out;
}

class SearchPaths : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        db = createOpen("paths.nsf");
        ASSERT_NE(db, 0);
        double five = 5;
        NotesTime now{};
        TimeNow(&now);
        memo = SaveNote(db, {{"Form", "Memo"}});
        lower = SaveNote(db, {{"Form", "memo"}});
        spaced = SaveNote(db, {{"Form", "Memo "}});
        other = SaveNote(db, {{"Form", "Other"}});
        noForm = SaveNote(db, {{"Subject", "open"}});
        list = SaveNote(db, {}, {{"Form", NOTES_TYPE_TEXT_LIST, TextList({"Reply", "Memo"})}});
        number = SaveNote(db, {}, {{"Form", NOTES_TYPE_NUMBER, Bytes(&five, 8)}});
        deleted = SaveNote(db, {{"Form", "Memo"}});
        design = SaveNote(db, {{"Form", "Memo"}}, {}, NOTES_CLASS_FORM);
        repeated = SaveNote(db, {}, {{"Form", NOTES_TYPE_TEXT, "Other"},
                                     {"Form", NOTES_TYPE_TEXT, "Memo"}});
        empty = SaveNote(db, {{"Form", ""}});
        lowerName = SaveNote(db, {{"form", "Memo"}});
        both = SaveNote(db, {{"Subject", "open"}, {"Form", "Memo"}});
        time = SaveNote(db, {}, {{"Form", NOTES_TYPE_TIME, Bytes(&now, sizeof now)}});
        for (NotesNoteId id : {memo, lower, spaced, other, noForm, list, number, deleted, design,
                               repeated, empty, lowerName, both, time}) {
            ASSERT_NE(id, 0u);
        }
        ASSERT_EQ(Code(NSFNoteDelete(db, deleted, 0)), "0");
    }
    void TearDown() override {
        if (db) NSFDbClose(db);
    }

    NotesDbHandle db = 0;
    NotesNoteId memo = 0, lower = 0, spaced = 0, other = 0, noForm = 0, list = 0, number = 0,
                deleted = 0, design = 0, repeated = 0, empty = 0, lowerName = 0, both = 0, time = 0;
};

TEST_P(SearchPaths, BothWaysSelectTheSameNotes) {
    struct Case {
        const char* name;
        std::string items;
        std::string opened;
        uint16_t classMask;
        std::vector<NotesNoteId> expected;
    };
    const uint16_t kDocs = NOTES_CLASS_DOCUMENT;
    const std::vector<Case> cases = {
        {"equal (case aside, any list element, first item of the name)", "FORM = \"Memo\"",
         "FORM = \"Memo\" & @True", kDocs, {memo, lower, list, lowerName, both}},
        {"not equal (a missing item reads as empty text; numbers and times fail)",
         "FORM != \"Memo\"", "FORM != \"Memo\" & @True", kDocs,
         {spaced, other, noForm, list, repeated, empty}},
        {"empty text", "Form = \"\"", "Form = \"\" & @True", kDocs, {noForm, empty}},
        {"SELECT of one equality", "SELECT Form = \"memo\"", "SELECT Form = \"memo\" & @True",
         kDocs, {memo, lower, list, lowerName, both}},
        {"the text first", "\"Memo\" = Form", "\"Memo\" = Form & @True", kDocs,
         {memo, lower, list, lowerName, both}},
        {"two items", "SELECT FORM = \"Memo\" & Subject = \"open\"",
         "SELECT FORM = \"Memo\" & Subject = \"open\" & @True", kDocs, {both}},
        {"every element against every element", "Form *= \"reply\" : \"other\"",
         "Form *= \"reply\" : \"other\" & @True", kDocs, {other, list, repeated}},
        {"a temporary variable", "f := Form; f = \"memo\"", "f := Form; f = \"memo\" & @True",
         kDocs, {memo, lower, list, lowerName, both}},
        {"no item at all", "1", "@True", kDocs,
         {memo, lower, spaced, other, noForm, list, number, repeated, empty, lowerName, both,
          time}},
        {"design notes too", "FORM = \"Memo\"", "FORM = \"Memo\" & @True",
         NOTES_CLASS_DOCUMENT | NOTES_CLASS_FORM, {memo, lower, list, design, lowerName, both}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(OnlyReadsItems(c.items));
        ASSERT_FALSE(OnlyReadsItems(c.opened));
        Outcome fast = Search(db, c.items, c.classMask);
        Outcome opened = Search(db, c.opened, c.classMask);
        EXPECT_EQ(Code(fast.status), "0");
        EXPECT_EQ(Ids(fast), c.expected);
        EXPECT_EQ(fast.matches, opened.matches);
        EXPECT_EQ(fast.status, opened.status);
    }
    // Without a formula, over two classes, the notes are read for their classes.
    Outcome all = Search(db, "", NOTES_CLASS_DOCUMENT | NOTES_CLASS_FORM);
    Outcome opened = Search(db, "@True", NOTES_CLASS_DOCUMENT | NOTES_CLASS_FORM);
    EXPECT_EQ(all.matches, opened.matches);
    ASSERT_EQ(all.matches.size(), 13u);
    EXPECT_EQ(all.matches[7], (Match{design, NOTES_CLASS_FORM}));
    EXPECT_EQ(all.matches[0], (Match{memo, NOTES_CLASS_DOCUMENT}));
}

// Long text lists, beyond what is judged without the evaluator, are judged by it: the same
// notes either way.
TEST_P(SearchPaths, LongTextListsAreJudgedAlike) {
    std::vector<std::string> many(5000, "Reply");
    const NotesNoteId without = SaveNote(db, {}, {{"Form", NOTES_TYPE_TEXT_LIST, TextList(many)}});
    many.back() = "MEMO";
    const NotesNoteId with = SaveNote(db, {}, {{"Form", NOTES_TYPE_TEXT_LIST, TextList(many)}});
    ASSERT_NE(without, 0u);
    ASSERT_NE(with, 0u);
    Outcome fast = Search(db, "Form = \"memo\"", NOTES_CLASS_DOCUMENT);
    Outcome opened = Search(db, "Form = \"memo\" & @True", NOTES_CLASS_DOCUMENT);
    EXPECT_EQ(Code(fast.status), "0");
    EXPECT_EQ(Ids(fast), (std::vector<NotesNoteId>{memo, lower, list, lowerName, both, with}));
    EXPECT_EQ(fast.matches, opened.matches);
}

TEST_P(SearchPaths, ACallbackStopsBothTheSameWay) {
    int calls = 0;
    Action stopAtSecond = [&](NotesDbHandle, NotesNoteId) {
        return ++calls == 2 ? NotesStatus{0x0777} : NotesStatus{NOTES_OK};
    };
    Outcome fast = Search(db, "FORM = \"Memo\"", NOTES_CLASS_DOCUMENT, stopAtSecond);
    calls = 0;
    Outcome opened = Search(db, "FORM = \"Memo\" & @True", NOTES_CLASS_DOCUMENT, stopAtSecond);
    EXPECT_EQ(fast.status, 0x0777);
    EXPECT_EQ(Ids(fast), (std::vector<NotesNoteId>{memo, lower}));
    EXPECT_EQ(fast.matches, opened.matches);
    EXPECT_EQ(opened.status, 0x0777);
}

// Each failure the switch can inject into the calls a search makes for a note fails or
// changes the search at the same note both ways.
TEST_P(SearchPaths, TheFaultSwitchSeesTheSameCalls) {
    struct Case {
        const char* operation;
        uint32_t nth;
        uint16_t status;
    };
    const Case cases[] = {
        {"NSFNoteOpen", 3, NOTES_ERR_DB_IO},
        {"NSFNoteOpen", 2, NOTES_ERR_NOTE_NOT_FOUND},  // read as a vanished note
        {"NSFNoteGetInfo", 4, NOTES_ERR_DB_IO},
        {"NSFItemInfo", 1, NOTES_ERR_ITEM_NOT_FOUND},  // read as a missing item
        {"NSFItemInfo", 2, NOTES_ERR_DB_IO},           // the evaluation fails on that note
        {"NotesBlockLock", 1, NOTES_ERR_DB_IO},
        {"NotesBlockUnlock", 1, NOTES_ERR_DB_IO},
        {"NSFNoteClose", 2, NOTES_ERR_DB_IO},
        {"NSFDbGetModifiedNoteTable", 1, NOTES_ERR_DB_IO},
        {"*", 9, NOTES_ERR_DB_IO},
        {"*", 23, NOTES_ERR_DB_IO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " #" + std::to_string(c.nth));
        Outcome both[2];
        uint32_t fired[2] = {0, 0};
        const std::string formulas[2] = {"FORM = \"Memo\"", "FORM = \"Memo\" & @True"};
        // Compiled before the rule is set, so that only the search's own calls count.
        NotesMemHandle compiled[2] = {0, 0};
        for (int way = 0; way < 2; ++way) {
            uint16_t length = 0;
            ASSERT_EQ(Code(NSFFormulaCompile(formulas[way].c_str(),
                                             static_cast<uint16_t>(formulas[way].size()),
                                             &compiled[way], &length, nullptr, nullptr)),
                      "0");
        }
        for (int way = 0; way < 2; ++way) {
            NotesFaultReset();
            NotesFaultSet(c.operation, c.nth, c.status);
            Visit visit{&both[way], nullptr};
            both[way].status = NSFSearch(db, compiled[way], nullptr, 0, NOTES_CLASS_DOCUMENT,
                                         nullptr, Record, &visit, nullptr);
            fired[way] = NotesFaultFired();
            NotesFaultReset();
        }
        for (NotesMemHandle h : compiled) NotesMemFree(h);
        EXPECT_EQ(fired[0], 1u);
        EXPECT_EQ(fired[0], fired[1]);
        EXPECT_EQ(both[0].status, both[1].status);
        EXPECT_EQ(both[0].matches, both[1].matches);
    }
}

// Two databases with the same notes, one searched each way.
class SearchRuns : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (int way = 0; way < 2; ++way) {
            db[way] = createOpen(way == 0 ? "runs-a.nsf" : "runs-b.nsf");
            ASSERT_NE(db[way], 0);
        }
    }
    void TearDown() override {
        for (NotesDbHandle h : db) {
            if (h) NSFDbClose(h);
        }
    }
    // Saves the same note in both databases; its ID is the same in both.
    NotesNoteId saveBoth(const std::vector<std::pair<std::string, std::string>>& texts,
                         const std::vector<RawItem>& raw = {}) {
        NotesNoteId a = SaveNote(db[0], texts, raw);
        NotesNoteId b = SaveNote(db[1], texts, raw);
        EXPECT_EQ(a, b);
        return a;
    }

    NotesDbHandle db[2] = {0, 0};
};

// More notes than one run holds, and callbacks that change or delete notes the search has
// not reached yet (in the run already read and in later runs): the search sees the changes.
TEST_P(SearchRuns, CallbacksChangingNotesAheadAreSeenAcrossRuns) {
    constexpr int kNotes = 300;
    std::vector<NotesNoteId> ids;
    for (int i = 0; i < kNotes; ++i) {
        ids.push_back(saveBoth({{"Form", i % 3 == 0 ? "Memo" : "Other"}}));
        ASSERT_NE(ids.back(), 0u);
    }
    Outcome outcome[2];
    for (int way = 0; way < 2; ++way) {
        Action action = [&](NotesDbHandle d, NotesNoteId id) -> NotesStatus {
            size_t at = id - ids[0];
            // Near the start: take the next Memo out, bring an Other in, delete one far ahead.
            if (at == 0) {
                if (NotesStatus st = SetText(d, ids[3], "Form", "Other")) return st;
                if (NotesStatus st = SetText(d, ids[4], "Form", "Memo")) return st;
                return NSFNoteDelete(d, ids[270], 0);
            }
            // From the middle on, every match changes the note two places ahead (but for the
            // deleted one).
            if (at >= 150 && at + 2 < ids.size() && at + 2 != 270) {
                return SetText(d, ids[at + 2], "Form", "Memo");
            }
            return NOTES_OK;
        };
        outcome[way] = Search(db[way], way == 0 ? "FORM = \"Memo\"" : "FORM = \"Memo\" & @True",
                              NOTES_CLASS_DOCUMENT, action);
        EXPECT_EQ(Code(outcome[way].status), "0");
    }
    std::vector<NotesNoteId> fast = Ids(outcome[0]);
    EXPECT_EQ(outcome[0].matches, outcome[1].matches);
    ASSERT_GT(fast.size(), 3u);
    EXPECT_EQ(fast[0], ids[0]);
    EXPECT_EQ(fast[1], ids[4]);  // ids[3] was taken out, ids[4] brought in
    EXPECT_EQ(fast[2], ids[6]);
    // From ids[150] on, each even one brought in the next; ids[270] was deleted.
    auto found = [&](size_t at) { return std::find(fast.begin(), fast.end(), ids[at]) != fast.end(); };
    for (size_t at = 150; at <= 268; at += 2) {
        SCOPED_TRACE(at);
        EXPECT_TRUE(found(at));
    }
    EXPECT_FALSE(found(270));
    EXPECT_TRUE(found(271));  // brought in along the odd chain that starts at ids[153]
}

// Notes the table leaves out (deleted, of another class) between and at the edges of the runs,
// the database unchanged during the search or changed by the callback halfway (after which
// the notes are read afresh): the same notes either way.
TEST_P(SearchRuns, NotesOutsideTheTableAcrossRunsChangeNothing) {
    constexpr int kNotes = 700;
    std::vector<NotesNoteId> ids;
    for (int i = 0; i < kNotes; ++i) {
        const char* form = i % 2 == 0 ? "Memo" : "Other";
        NotesNoteId a = SaveNote(db[0], {{"Form", form}}, {},
                                 i % 5 == 1 ? NOTES_CLASS_FORM : NOTES_CLASS_DOCUMENT);
        NotesNoteId b = SaveNote(db[1], {{"Form", form}}, {},
                                 i % 5 == 1 ? NOTES_CLASS_FORM : NOTES_CLASS_DOCUMENT);
        ASSERT_NE(a, 0u);
        ASSERT_EQ(a, b);
        ids.push_back(a);
    }
    for (int i = 0; i < kNotes; ++i) {
        if (i % 7 == 2 || i == 255 || i == 256 || i == kNotes - 1) {
            for (NotesDbHandle h : db) ASSERT_EQ(Code(NSFNoteDelete(h, ids[i], 0)), "0");
        }
    }
    struct Case {
        const char* name;
        uint16_t classMask;
        int changeAt;  // the callback changes a note ahead at this match (-1: never)
    };
    const Case cases[] = {
        {"documents", NOTES_CLASS_DOCUMENT, -1},
        {"documents and forms", NOTES_CLASS_DOCUMENT | NOTES_CLASS_FORM, -1},
        {"forms", NOTES_CLASS_FORM, -1},
        {"documents, changed halfway", NOTES_CLASS_DOCUMENT, 100},
        {"documents and forms, changed at the first match",
         NOTES_CLASS_DOCUMENT | NOTES_CLASS_FORM, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected notes, the change included: the callback turns note 603 (an Other
        // document) into a Memo before the search reaches it.
        std::vector<Match> expected;
        for (int i = 0; i < kNotes; ++i) {
            uint16_t noteClass = i % 5 == 1 ? NOTES_CLASS_FORM : NOTES_CLASS_DOCUMENT;
            bool memo = i % 2 == 0 || (c.changeAt >= 0 && i == 603);
            bool gone = i % 7 == 2 || i == 255 || i == 256 || i == kNotes - 1;
            if (memo && !gone && (noteClass & c.classMask) != 0) expected.push_back({ids[i], noteClass});
        }
        Outcome outcome[2];
        for (int way = 0; way < 2; ++way) {
            ASSERT_EQ(Code(SetText(db[way], ids[603], "Form", "Other")), "0");
            int matches = 0;
            Action action = [&](NotesDbHandle d, NotesNoteId) -> NotesStatus {
                return matches++ == c.changeAt ? SetText(d, ids[603], "Form", "Memo") : NOTES_OK;
            };
            outcome[way] = Search(db[way], way == 0 ? "FORM = \"Memo\"" : "FORM = \"Memo\" & @True",
                                  c.classMask, action);
            EXPECT_EQ(Code(outcome[way].status), "0");
        }
        EXPECT_EQ(outcome[0].matches, expected);
        EXPECT_EQ(outcome[0].matches, outcome[1].matches);
    }
}

// Another connection deletes a note the search has not reached (in a later run), and the
// callback then ends the search's read transaction without writing (a delete of no note): the
// search reads on in a new transaction and passes the deleted note over, both ways.
TEST_P(SearchRuns, WhatAnotherConnectionWroteIsSeenOnceTheReadIsRenewed) {
    constexpr int kNotes = 300;
    std::vector<NotesNoteId> ids;
    for (int i = 0; i < kNotes; ++i) {
        ids.push_back(saveBoth({{"Form", "Memo"}}));
        ASSERT_NE(ids.back(), 0u);
    }
    const NotesNoteId gone = ids[280];
    const char* files[2] = {"runs-a.nsf", "runs-b.nsf"};
    Outcome outcome[2];
    for (int way = 0; way < 2; ++way) {
        bool done = false;
        Action action = [&](NotesDbHandle d, NotesNoteId) -> NotesStatus {
            if (done) return NOTES_OK;
            done = true;
            if (!exec(files[way],
                         "UPDATE notes SET deleted = 1 WHERE id = " + std::to_string(gone))) {
                return NOTES_ERR_INTERNAL;
            }
            NotesStatus st = NSFNoteDelete(d, ids.back() + 1000, 0);
            return st == NOTES_ERR_NOTE_NOT_FOUND ? NOTES_OK : NOTES_ERR_INTERNAL;
        };
        outcome[way] = Search(db[way], way == 0 ? "FORM = \"Memo\"" : "FORM = \"Memo\" & @True",
                              NOTES_CLASS_DOCUMENT, action);
        EXPECT_EQ(Code(outcome[way].status), "0");
    }
    std::vector<NotesNoteId> expected = ids;
    expected.erase(expected.begin() + 280);
    EXPECT_EQ(Ids(outcome[0]), expected);
    EXPECT_EQ(outcome[0].matches, outcome[1].matches);
}

// Values so large that a run ends before its note count is reached.
TEST_P(SearchRuns, LargeValuesEndRunsEarly) {
    const std::string big(1500 * 1000, 'M');
    std::vector<NotesNoteId> expected;
    for (int i = 0; i < 14; ++i) {
        bool small = i % 3 == 1;
        NotesNoteId id = saveBoth({{"Form", small ? "Memo" : big}, {"Subject", "s"}});
        ASSERT_NE(id, 0u);
        if (small) expected.push_back(id);
    }
    Outcome fast = Search(db[0], "Form = \"Memo\"", NOTES_CLASS_DOCUMENT);
    Outcome opened = Search(db[1], "Form = \"Memo\" & @True", NOTES_CLASS_DOCUMENT);
    EXPECT_EQ(Code(fast.status), "0");
    EXPECT_EQ(Ids(fast), expected);
    EXPECT_EQ(fast.matches, opened.matches);
    // The large values are the ones selected here.
    Outcome large = Search(db[0], "Form != \"Memo\" & Subject = \"s\"", NOTES_CLASS_DOCUMENT);
    EXPECT_EQ(large.matches.size(), 14u - expected.size());
}

// Items of the wanted name with values too large for the index of small values, in some runs
// of notes and not in others; other items with large values (a body) in every note. The first
// item of the name counts, large or small, wherever it lies.
TEST_P(SearchRuns, LargeValuesOfTheWantedNameAreReadInTheirPlace) {
    const std::string body(1300, 'b');
    const std::string large(300, 'M');
    struct Shape {
        int at;  // 0-based note index
        std::vector<RawItem> raw;
        bool selected;
    };
    const std::vector<Shape> shapes = {
        {9, {{"Form", NOTES_TYPE_TEXT, large}, {"Form", NOTES_TYPE_TEXT, "Memo"}}, false},
        {10, {{"form", NOTES_TYPE_TEXT_LIST, TextList({large, "Memo"})}}, true},
        {550, {{"Form", NOTES_TYPE_TEXT, "Memo"}, {"Form", NOTES_TYPE_TEXT, large}}, true},
        {551, {{"FORM", NOTES_TYPE_TEXT, large}}, false},
    };
    constexpr int kNotes = 600;  // three runs: the middle one has no large Form
    std::vector<NotesNoteId> expected;
    for (int i = 0; i < kNotes; ++i) {
        auto shape = std::find_if(shapes.begin(), shapes.end(), [&](const Shape& s) { return s.at == i; });
        NotesNoteId id = 0;
        if (shape != shapes.end()) {
            id = saveBoth({{"Subject", "s"}}, shape->raw);
            if (shape->selected) expected.push_back(id);
        } else {
            id = saveBoth({{"Form", i % 4 == 0 ? "Memo" : "Other"}, {"Body", body}});
            if (i % 4 == 0) expected.push_back(id);
        }
        ASSERT_NE(id, 0u);
    }
    Outcome fast = Search(db[0], "Form = \"Memo\"", NOTES_CLASS_DOCUMENT);
    Outcome opened = Search(db[1], "Form = \"Memo\" & @True", NOTES_CLASS_DOCUMENT);
    EXPECT_EQ(Code(fast.status), "0");
    EXPECT_EQ(Ids(fast), expected);
    EXPECT_EQ(fast.matches, opened.matches);
    // A search for the body reads the large values from every run.
    Outcome bodies = Search(db[0], "Body = \"" + body + "\"", NOTES_CLASS_DOCUMENT);
    EXPECT_EQ(bodies.matches.size(), static_cast<size_t>(kNotes) - shapes.size());
}

INSTANTIATE_TEST_SUITE_P(Stores, SearchPaths, kStores, StoreName);
INSTANTIATE_TEST_SUITE_P(Stores, SearchRuns, kStores, StoreName);

}  // namespace
