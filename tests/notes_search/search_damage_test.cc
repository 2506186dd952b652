// search_damage_test.cc - notes whose stored rows a load refuses or reads unusually (written
// into the database file behind the library's back) are judged exactly as opening them does:
// a damaged note stops the search with NOTES_ERR_NOTE_DAMAGED after the notes before it; a name
// or value stored as another kind of value reads as the load reads it; odd rows of notes the
// search does not look at (deleted, of another class) change nothing. In files of both
// layouts (the item indexes of new files follow whatever writes the rows) and on a server,
// where the damage that its typed columns can hold is done with the server's SQL.
#include <string>
#include <vector>

#include "search_util.h"

using namespace search_test;

namespace {

class SearchDamage : public StoreTest {};

TEST_P(SearchDamage, StoredRowsAreJudgedAsALoadReadsThem) {
    struct Case {
        const char* name;
        std::string sql;  // applied to note 3 of 5 (all of them Form "Memo")
        NotesStatus status;
        std::vector<NotesNoteId> matches;
        // The same on a server ("" where its columns cannot hold such a value; "=" when the
        // statement is the same).
        std::string serverSql = "=";
    };
    // A text item of note 3 added at a position (and name): its value's bytes from SQL.
    auto addToNote3 = [](const std::string& positionAndName, const std::string& value) {
        return "INSERT INTO items(note_id, position, name, flags, type, value) VALUES (3, " +
               positionAndName + ", 4, 1280, CAST(" + value + " AS BLOB))";
    };
    auto addToNote3OnServer = [](const std::string& positionAndName, const std::string& value) {
        return "INSERT INTO items(note_id, position, name, flags, type, value) VALUES (3, " +
               positionAndName + ", 4, 1280, " + value + ")";
    };
    const std::vector<Case> cases = {
        {"value of one byte",
         "UPDATE items SET value = x'05' WHERE note_id = 3 AND name = 'Subject'",
         NOTES_ERR_NOTE_DAMAGED, {1, 2},
         "UPDATE items SET value = '\\x05' WHERE note_id = 3 AND name = 'Subject'"},
        {"empty name", "UPDATE items SET name = '' WHERE note_id = 3 AND name = 'Subject'",
         NOTES_ERR_NOTE_DAMAGED, {1, 2}},
        {"name of 300 bytes",
         "UPDATE items SET name = hex(zeroblob(150)) WHERE note_id = 3 AND name = 'Subject'",
         NOTES_ERR_NOTE_DAMAGED, {1, 2},
         "UPDATE items SET name = repeat('0', 300) WHERE note_id = 3 AND name = 'Subject'"},
        {"name of 100 characters of 3 bytes",
         "UPDATE items SET name = replace(hex(zeroblob(50)), '0', char(8364))"
         " WHERE note_id = 3 AND name = 'Subject'",
         NOTES_ERR_NOTE_DAMAGED, {1, 2},
         "UPDATE items SET name = repeat(chr(8364), 100) WHERE note_id = 3 AND name = 'Subject'"},
        {"name of 300 bytes with a NUL after its first character",
         "UPDATE items SET name = CAST('a' || char(0) || substr(hex(zeroblob(150)), 1, 298) AS TEXT)"
         " WHERE note_id = 3 AND name = 'Subject'",
         NOTES_ERR_NOTE_DAMAGED, {1, 2}, ""},
        {"OID of 3 bytes", "UPDATE notes SET oid = x'010203' WHERE id = 3",
         NOTES_ERR_NOTE_DAMAGED, {1, 2}, "UPDATE notes SET oid = '\\x010203' WHERE id = 3"},
        {"OID of 28 bytes stored as text",
         "UPDATE notes SET oid = CAST(oid AS TEXT) WHERE id = 3", NOTES_OK, {1, 2, 3, 4, 5}, ""},
        {"OID stored as a number", "UPDATE notes SET oid = 12345 WHERE id = 3",
         NOTES_ERR_NOTE_DAMAGED, {1, 2}, ""},
        {"a note ID past 32 bits (its items left under ID 3)",
         "UPDATE notes SET id = 4294967299 WHERE id = 3", NOTES_OK, {1, 2, 4, 5}},
        {"name stored as a blob",
         "UPDATE items SET name = CAST(name AS BLOB) WHERE note_id = 3 AND name = 'Form'",
         NOTES_OK, {1, 2, 3, 4, 5}, ""},
        {"value stored as text (an unknown type word)",
         "UPDATE items SET value = 'xyz' WHERE note_id = 3 AND name = 'Form'", NOTES_OK,
         {1, 2, 4, 5}, "UPDATE items SET value = 'xyz'::bytea WHERE note_id = 3 AND name = 'Form'"},
        {"an item of another note's ID and no note", "UPDATE items SET note_id = 99 WHERE note_id = 3",
         NOTES_OK, {1, 2, 4, 5}},
        {"a deleted note with a value of one byte",
         "UPDATE notes SET deleted = 1 WHERE id = 3;"
         " UPDATE items SET value = x'05' WHERE note_id = 3 AND name = 'Subject'",
         NOTES_OK, {1, 2, 4, 5},
         "UPDATE notes SET deleted = 1 WHERE id = 3;"
         " UPDATE items SET value = '\\x05' WHERE note_id = 3 AND name = 'Subject'"},
        {"a note of another class with an empty name",
         "UPDATE notes SET class = 8 WHERE id = 3;"
         " UPDATE items SET name = '' WHERE note_id = 3 AND name = 'Subject'",
         NOTES_OK, {1, 2, 4, 5}},
        {"the last note damaged", "UPDATE items SET value = x'05' WHERE note_id = 5 AND name = 'Form'",
         NOTES_ERR_NOTE_DAMAGED, {1, 2, 3, 4},
         "UPDATE items SET value = '\\x05' WHERE note_id = 5 AND name = 'Form'"},
        {"a value of one byte mended again",
         "UPDATE items SET value = x'05' WHERE note_id = 3 AND name = 'Subject';"
         " UPDATE items SET value = x'000573' WHERE note_id = 3 AND name = 'Subject'",
         NOTES_OK, {1, 2, 3, 4, 5},
         "UPDATE items SET value = '\\x05' WHERE note_id = 3 AND name = 'Subject';"
         " UPDATE items SET value = '\\x000573' WHERE note_id = 3 AND name = 'Subject'"},
        {"the wanted item with a value of 300 bytes (a text list: Memo and 290 x)",
         "UPDATE items SET type = 1281, value = CAST(x'0105020004002201' || 'Memo'"
         " || replace(hex(zeroblob(145)), '0', 'x') AS BLOB) WHERE note_id = 3 AND name = 'Form'",
         NOTES_OK, {1, 2, 3, 4, 5},
         "UPDATE items SET type = 1281, value = '\\x0105020004002201'::bytea || 'Memo'::bytea"
         " || convert_to(repeat('x', 290), 'UTF8') WHERE note_id = 3 AND name = 'Form'"},
        {"an item of the wanted name with a value of 300 bytes ahead of the one read before",
         addToNote3("-1, 'FORM'", "x'0005' || replace(hex(zeroblob(150)), '0', 'O')"),
         NOTES_OK, {1, 2, 4, 5},
         addToNote3OnServer("-1, 'FORM'", "'\\x0005'::bytea || convert_to(repeat('O', 300), 'UTF8')")},
        {"an item of the wanted name with a small value ahead of the one read before",
         addToNote3("-1, 'form'", "x'0005' || 'Other'"), NOTES_OK, {1, 2, 4, 5},
         addToNote3OnServer("-1, 'form'", "'\\x0005'::bytea || 'Other'::bytea")},
        {"a second item of the wanted name after the one read before",
         addToNote3("9, 'Form'", "x'0005' || 'Other'"), NOTES_OK, {1, 2, 3, 4, 5},
         addToNote3OnServer("9, 'Form'", "'\\x0005'::bytea || 'Other'::bytea")},
        {"the wanted item removed", "DELETE FROM items WHERE note_id = 3 AND name = 'Form'",
         NOTES_OK, {1, 2, 4, 5}},
        {"the wanted name and a NUL byte",
         "UPDATE items SET name = CAST(x'466F726D00' AS TEXT) WHERE note_id = 3 AND name = 'Form'",
         NOTES_OK, {1, 2, 4, 5}, ""},
        {"the wanted name with a NUL byte in place of a letter",
         "UPDATE items SET name = CAST(x'466F006D' AS TEXT) WHERE note_id = 3 AND name = 'Form'",
         NOTES_OK, {1, 2, 4, 5}, ""},
        {"the wanted item in other case",
         "UPDATE items SET name = 'fORM' WHERE note_id = 3 AND name = 'Form'",
         NOTES_OK, {1, 2, 3, 4, 5}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = "damage" + std::to_string(n++) + ".nsf";
        const std::string sql = !onServer() ? c.sql : c.serverSql == "=" ? c.sql : c.serverSql;
        if (sql.empty()) continue;
        NotesDbHandle db = createOpen(name);
        ASSERT_NE(db, 0);
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(SaveNote(db, {{"Form", "Memo"}, {"Subject", "s"}}),
                      static_cast<NotesNoteId>(i + 1));
        }
        ASSERT_EQ(Code(NSFDbClose(db)), "0");
        ASSERT_TRUE(exec(name, sql));
        ASSERT_EQ(Code(NSFDbOpen(dbName(name).c_str(), &db)), "0");
        Outcome fast = Search(db, "FORM = \"Memo\"", NOTES_CLASS_DOCUMENT);
        Outcome opened = Search(db, "FORM = \"Memo\" & @True", NOTES_CLASS_DOCUMENT);
        EXPECT_EQ(Code(fast.status), Code(c.status));
        EXPECT_EQ(Ids(fast), c.matches);
        EXPECT_EQ(fast.status, opened.status);
        EXPECT_EQ(fast.matches, opened.matches);
        NSFDbClose(db);
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, SearchDamage, kStores, StoreName);

}  // namespace
