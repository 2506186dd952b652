// search_util.h - running one selection both ways for the search tests: a formula that only
// reads items (judged from rows read many notes at a time) and its twin with a function call
// (which makes the search open every note), with what each search handed its callback; and
// databases of either layout (new files hold the item indexes searches use, older ones none).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine_env.h"
#include "inotes.h"
#include "notes_env.h"
#include "qelformula/formula.h"

namespace search_test {

using notes_test::Code;

// Runs SQL on a database file behind the library's back; false (and a failure) when it fails.
inline bool ExecSql(const std::string& file, const std::string& sql) {
    sqlite3* conn = nullptr;
    bool ok = sqlite3_open(file.c_str(), &conn) == SQLITE_OK;
    if (ok) {
        sqlite3_busy_timeout(conn, 10000);
        char* error = nullptr;
        ok = sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
        if (!ok) ADD_FAILURE() << sql << ": " << (error ? error : "?");
        sqlite3_free(error);
    }
    sqlite3_close(conn);
    return ok;
}

// The layout a database file is made in: as made now, or as files made before the item
// indexes were (the same file without them).
enum class Layout { kNew, kOld };

inline std::string LayoutName(const ::testing::TestParamInfo<Layout>& info) {
    return info.param == Layout::kNew ? "NewLayout" : "OldLayout";
}

// Creates and opens a database (name relative to the data directory) of a layout; 0 when
// that fails.
inline NotesDbHandle CreateOpenIn(const notes_test::NotesEnv& env, const std::string& name,
                                  Layout layout) {
    NotesDbHandle db = notes_test::CreateOpen(name);
    if (db == 0 || layout == Layout::kNew) return db;
    NSFDbClose(db);
    NotesCloseIdleDatabases();  // the file is opened afresh, as an older file would be
    if (!ExecSql(env.path(name),
                 "DROP INDEX items_odd; DROP INDEX items_small; DROP INDEX items_large")) {
        return 0;
    }
    db = 0;
    return NSFDbOpen(name.c_str(), &db) == NOTES_OK ? db : 0;
}

// Where a test's databases are: on an engine, and for files, made in a layout. Databases on
// a server are made without the item indexes, so their searches read the notes' rows as in
// files of the old layout.
struct Store {
    std::string engine;
    Layout layout;
};

inline std::string StoreName(const ::testing::TestParamInfo<Store>& info) {
    if (info.param.engine != "sqlite") return info.param.engine;
    return info.param.layout == Layout::kNew ? "NewLayout" : "OldLayout";
}

inline const auto kStores = ::testing::Values(Store{"sqlite", Layout::kNew}, Store{"sqlite", Layout::kOld},
                                              Store{"postgres", Layout::kNew});

class StoreTest : public ::testing::WithParamInterface<Store>, public notes_test::EngineBase {
protected:
    StoreTest() : EngineBase(GetParam().engine) {}
    // Creates and opens the test's database `file`; 0 when that fails.
    NotesDbHandle createOpen(const std::string& file) {
        if (onServer()) return notes_test::CreateOpen(dbName(file));
        return CreateOpenIn(env, file, GetParam().layout);
    }
};

struct Match {
    NotesNoteId id;
    uint16_t noteClass;
    bool operator==(const Match& o) const { return id == o.id && noteClass == o.noteClass; }
};

inline std::ostream& operator<<(std::ostream& os, const Match& m) {
    return os << "{" << m.id << ", class " << m.noteClass << "}";
}

struct Outcome {
    NotesStatus status = 0;
    std::vector<Match> matches;
};

// What the callback does at each match (after recording it); null: nothing.
using Action = std::function<NotesStatus(NotesDbHandle, NotesNoteId)>;

struct Visit {
    Outcome* outcome;
    Action action;
};

inline NotesStatus Record(void* context, NotesDbHandle db, NotesNoteId id, uint16_t noteClass) {
    auto* visit = static_cast<Visit*>(context);
    visit->outcome->matches.push_back({id, noteClass});
    return visit->action ? visit->action(db, id) : NOTES_OK;
}

// Whether a formula is one the search judges without opening notes (it only reads items).
inline bool OnlyReadsItems(const std::string& text) {
    qel::formula::CompileResult compiled = qel::formula::compile(text);
    if (!compiled.ok) return false;
    std::string why;
    auto program = qel::formula::Program::decode(compiled.bytes, &why);
    return program && qel::formula::itemsRead(*program).has_value();
}

// Searches with formula text ("" for no formula).
inline Outcome Search(NotesDbHandle db, const std::string& text, uint16_t classMask,
                      const Action& action = nullptr) {
    Outcome outcome;
    NotesMemHandle formula = 0;
    if (!text.empty()) {
        uint16_t length = 0;
        NotesStatus st = NSFFormulaCompile(text.c_str(), static_cast<uint16_t>(text.size()),
                                           &formula, &length, nullptr, nullptr);
        EXPECT_EQ(Code(st), "0") << text;
        if (st != NOTES_OK) return outcome;
    }
    Visit visit{&outcome, action};
    outcome.status = NSFSearch(db, formula, nullptr, 0, classMask, nullptr, Record, &visit, nullptr);
    if (formula) NotesMemFree(formula);
    return outcome;
}

inline std::vector<NotesNoteId> Ids(const Outcome& o) {
    std::vector<NotesNoteId> ids;
    for (const Match& m : o.matches) ids.push_back(m.id);
    return ids;
}

// Saves a note: texts, then raw items appended (name, type, bytes after the type word).
struct RawItem {
    std::string name;
    uint16_t type;
    std::string bytes;
};

inline NotesNoteId SaveNote(NotesDbHandle db, const std::vector<std::pair<std::string, std::string>>& texts,
                            const std::vector<RawItem>& raw = {},
                            uint16_t noteClass = NOTES_CLASS_DOCUMENT) {
    NotesNoteHandle note = 0;
    if (NSFNoteCreate(db, &note) != NOTES_OK) return 0;
    bool ok = noteClass == NOTES_CLASS_DOCUMENT || NSFNoteSetClass(note, noteClass) == NOTES_OK;
    for (const auto& [name, text] : texts) {
        ok = ok && NSFItemSetText(note, name.c_str(), text.data(),
                                  static_cast<uint32_t>(text.size())) == NOTES_OK;
    }
    for (const RawItem& r : raw) {
        ok = ok && NSFItemAppend(note, NOTES_ITEM_SUMMARY, r.name.data(),
                                 static_cast<uint16_t>(r.name.size()), r.type, r.bytes.data(),
                                 static_cast<uint32_t>(r.bytes.size())) == NOTES_OK;
    }
    ok = ok && NSFNoteUpdate(note, 0) == NOTES_OK;
    NotesNoteId id = 0;
    if (ok) NSFNoteGetId(note, &id);
    NSFNoteClose(note);
    return id;
}

// Sets (replaces) one text item of a saved note and saves it.
inline NotesStatus SetText(NotesDbHandle db, NotesNoteId id, const char* name, const char* text) {
    NotesNoteHandle note = 0;
    NotesStatus st = NSFNoteOpen(db, id, 0, &note);
    if (st != NOTES_OK) return st;
    st = NSFItemSetText(note, name, text, NOTES_NUL_TERMINATED);
    if (st == NOTES_OK) st = NSFNoteUpdate(note, 0);
    NSFNoteClose(note);
    return st;
}

}  // namespace search_test
