// search_damage_test.cc - notes whose stored rows a load refuses or reads unusually (written
// into the database file behind the library's back) are judged exactly as opening them does:
// a damaged note stops the search with NOTES_ERR_NOTE_DAMAGED after the notes before it; a name
// or value stored as another kind of value reads as the load reads it.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "search_util.h"

using namespace search_test;
using notes_test::NotesEnv;

namespace {

bool Exec(const std::string& file, const std::string& sql) {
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

TEST(SearchDamage, StoredRowsAreJudgedAsALoadReadsThem) {
    NotesEnv env;
    struct Case {
        const char* name;
        std::string sql;  // applied to note 3 of 5 (all of them Form "Memo")
        NotesStatus status;
        std::vector<NotesNoteId> matches;
    };
    const std::vector<Case> cases = {
        {"value of one byte",
         "UPDATE items SET value = x'05' WHERE note_id = 3 AND name = 'Subject'",
         NOTES_ERR_NOTE_DAMAGED, {1, 2}},
        {"empty name", "UPDATE items SET name = '' WHERE note_id = 3 AND name = 'Subject'",
         NOTES_ERR_NOTE_DAMAGED, {1, 2}},
        {"name of 300 bytes",
         "UPDATE items SET name = hex(zeroblob(150)) WHERE note_id = 3 AND name = 'Subject'",
         NOTES_ERR_NOTE_DAMAGED, {1, 2}},
        {"name of 100 characters of 3 bytes",
         "UPDATE items SET name = replace(hex(zeroblob(50)), '0', char(8364))"
         " WHERE note_id = 3 AND name = 'Subject'",
         NOTES_ERR_NOTE_DAMAGED, {1, 2}},
        {"name of 300 bytes with a NUL after its first character",
         "UPDATE items SET name = CAST('a' || char(0) || substr(hex(zeroblob(150)), 1, 298) AS TEXT)"
         " WHERE note_id = 3 AND name = 'Subject'",
         NOTES_ERR_NOTE_DAMAGED, {1, 2}},
        {"OID of 3 bytes", "UPDATE notes SET oid = x'010203' WHERE id = 3",
         NOTES_ERR_NOTE_DAMAGED, {1, 2}},
        {"name stored as a blob",
         "UPDATE items SET name = CAST(name AS BLOB) WHERE note_id = 3 AND name = 'Form'",
         NOTES_OK, {1, 2, 3, 4, 5}},
        {"value stored as text (an unknown type word)",
         "UPDATE items SET value = 'xyz' WHERE note_id = 3 AND name = 'Form'", NOTES_OK,
         {1, 2, 4, 5}},
        {"an item of another note's ID and no note", "UPDATE items SET note_id = 99 WHERE note_id = 3",
         NOTES_OK, {1, 2, 4, 5}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = "damage" + std::to_string(n++) + ".nsf";
        NotesDbHandle db = notes_test::CreateOpen(name);
        ASSERT_NE(db, 0);
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(SaveNote(db, {{"Form", "Memo"}, {"Subject", "s"}}),
                      static_cast<NotesNoteId>(i + 1));
        }
        ASSERT_EQ(Code(NSFDbClose(db)), "0");
        ASSERT_TRUE(Exec(env.path(name), c.sql));
        ASSERT_EQ(Code(NSFDbOpen(name.c_str(), &db)), "0");
        Outcome fast = Search(db, "FORM = \"Memo\"", NOTES_CLASS_DOCUMENT);
        Outcome opened = Search(db, "FORM = \"Memo\" & @True", NOTES_CLASS_DOCUMENT);
        EXPECT_EQ(Code(fast.status), Code(c.status));
        EXPECT_EQ(Ids(fast), c.matches);
        EXPECT_EQ(fast.status, opened.status);
        EXPECT_EQ(fast.matches, opened.matches);
        NSFDbClose(db);
    }
}

}  // namespace
