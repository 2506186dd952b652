// layout_test.cc - databases made with the earlier table layout of attachment pieces (a table
// without row IDs) are read and written like new ones; new files hold the item indexes of
// searches, word for word, and older files without them are used without ever being given
// them.
// SQLite only: database files, their side files and their layout.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "inotes.h"
#include "notes_env.h"

using namespace notes_test;

namespace {

// Makes database files, turns some of them into the earlier form with plain SQL, and then works on
// both kinds through the same API calls. The alteration comes after creation and before the first
// NSFDbOpen, so the API meets the earlier layout as it would in an existing file. Afterwards the
// tests look at the file from two sides: what the API reads back, and what SQL queries find in the
// tables and the stored schema.
void Exec(const std::string& file, const char* sql) {
    sqlite3* conn = nullptr;
    // Without SQLITE_OPEN_CREATE a wrong path fails here instead of leaving a new, empty database
    // behind.
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(conn, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(conn);
}

}  // namespace

TEST(LayoutTest, AttachmentsOfBothChunkLayoutsRoundTrip) {
    NotesEnv env;
    struct Case {
        const char* name;
        bool earlierLayout;
        uint16_t encoding;
    };
    const Case cases[] = {
        {"new-plain.nsf", false, 0},
        {"new-zlib.nsf", false, NOTES_ATTACH_ENCODING_COMPRESS},
        {"old-plain.nsf", true, 0},
        {"old-zlib.nsf", true, NOTES_ATTACH_ENCODING_COMPRESS},
    };
    const std::string source = env.path("source.bin");
    WriteFile(source, 700 * 1024, false);  // three pieces
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = env.path(c.name);
        ASSERT_EQ(NSFDbCreate(file.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
        // sqlite_schema keeps the text of each CREATE statement, so the layout can be told from
        // the statement itself.
        EXPECT_EQ(Query(file, "SELECT count(*) FROM sqlite_schema WHERE name = 'object_chunks'"
                              " AND sql LIKE '%WITHOUT ROWID%'"),
                  "0")
            << "new databases get the table with row IDs";
        if (c.earlierLayout) {
            // The table can be dropped because nothing has been attached yet. With WITHOUT ROWID
            // the rows are stored in the primary key's own tree, ordered by object_id and seq.
            Exec(file,
                 "DROP TABLE object_chunks; CREATE TABLE object_chunks(object_id INTEGER NOT NULL,"
                 " seq INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY (object_id, seq))"
                 " WITHOUT ROWID;");
        }
        NotesDbHandle db = 0;
        ASSERT_EQ(NSFDbOpen(file.c_str(), &db), NOTES_OK);
        NotesNoteHandle note = 0;
        ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
        ASSERT_EQ(NSFNoteAttachFile(note, "$FILE", 5, source.c_str(), "a.bin", c.encoding), NOTES_OK);
        ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
        NotesNoteId id = 0;
        ASSERT_EQ(NSFNoteGetId(note, &id), NOTES_OK);
        ASSERT_EQ(NSFNoteClose(note), NOTES_OK);
        ASSERT_EQ(NSFDbClose(db), NOTES_OK);
        NotesCloseIdleDatabases();

        // The note is read through a fresh database and note handle, so the bytes compared come
        // from what was saved and not from the handle that attached them.
        ASSERT_EQ(NSFDbOpen(file.c_str(), &db), NOTES_OK);
        ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOTES_OK);
        const std::string out = env.path(std::string(c.name) + ".out");
        ASSERT_EQ(NSFNoteExtractFileByName(note, "a.bin", out.c_str()), NOTES_OK);
        // Comparing inside EXPECT_TRUE keeps two 700 KiB binary strings out of the failure
        // message.
        EXPECT_TRUE(ReadFile(out) == ReadFile(source));
        // Three pieces are expected in all four cases, so the source data must not compress into
        // fewer.
        EXPECT_EQ(Query(file, "SELECT count(*) FROM object_chunks"), "3");
        ASSERT_EQ(NSFNoteClose(note), NOTES_OK);
        ASSERT_EQ(NSFDbClose(db), NOTES_OK);
    }
}

namespace {

// The indexes of the items table as stored in the file: "name: statement" lines by name.
std::string ItemIndexes(const std::string& file) {
    // Indexes that SQLite makes by itself for keys have no SQL text and are left out. Without rows
    // group_concat gives NULL, which coalesce turns into an empty text.
    return Query(file,
                 "SELECT coalesce(group_concat(name || ': ' || sql, char(10)), '') FROM"
                 " (SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'items'"
                 " AND sql IS NOT NULL ORDER BY name)");
}

std::string WholeSchema(const std::string& file) {
    // Here automatic indexes are kept: without the coalesce their NULL text would make the whole
    // line NULL, and group_concat would skip it.
    return Query(file, "SELECT group_concat(type || ' ' || name || ': ' || coalesce(sql, ''), char(10))"
                       " FROM (SELECT * FROM sqlite_schema ORDER BY name)");
}

// Saves notes, changes and deletes one, and counts the documents of Form "Memo" by a search.
void UseDatabase(const std::string& file, size_t* memos) {
    // The count goes out through a pointer because ASSERT macros need a function returning void. A
    // failed one ends only this function, and the caller runs on.
    NotesDbHandle db = 0;
    ASSERT_EQ(NSFDbOpen(file.c_str(), &db), NOTES_OK);
    std::vector<NotesNoteId> ids;
    // Well over 256, so each body belongs in items_large, while the short forms belong in
    // items_small.
    const std::string body(1300, 'b');
    for (int i = 0; i < 6; ++i) {
        NotesNoteHandle note = 0;
        ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
        const char* form = i % 2 == 0 ? "Memo" : "Other";
        ASSERT_EQ(NSFItemSetText(note, "Form", form, NOTES_NUL_TERMINATED), NOTES_OK);
        ASSERT_EQ(NSFItemSetText(note, "Body", body.c_str(), NOTES_NUL_TERMINATED), NOTES_OK);
        ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
        NotesNoteId id = 0;
        ASSERT_EQ(NSFNoteGetId(note, &id), NOTES_OK);
        ids.push_back(id);
        ASSERT_EQ(NSFNoteClose(note), NOTES_OK);
    }
    NotesNoteHandle note = 0;
    // Besides the inserts above, an update and a delete make entries of existing rows change in
    // the indexes.
    ASSERT_EQ(NSFNoteOpen(db, ids[1], 0, &note), NOTES_OK);
    ASSERT_EQ(NSFItemSetText(note, "Form", "Memo", NOTES_NUL_TERMINATED), NOTES_OK);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
    ASSERT_EQ(NSFNoteClose(note), NOTES_OK);
    ASSERT_EQ(NSFNoteDelete(db, ids[2], 0), NOTES_OK);
    // The formula writes FORM where the items are named Form, so the search must match names
    // regardless of case.
    const char* text = "FORM = \"Memo\"";
    NotesMemHandle formula = 0;
    uint16_t length = 0;
    ASSERT_EQ(NSFFormulaCompile(text, static_cast<uint16_t>(std::strlen(text)), &formula, &length,
                                nullptr, nullptr),
              NOTES_OK);
    *memos = 0;
    auto count = [](void* context, NotesDbHandle, NotesNoteId, uint16_t) -> NotesStatus {
        ++*static_cast<size_t*>(context);
        return NOTES_OK;
    };
    // EXPECT rather than ASSERT, so that the formula is still freed and the database closed if the
    // search fails.
    EXPECT_EQ(NSFSearch(db, formula, nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr, count, memos, nullptr),
              NOTES_OK);
    NotesMemFree(formula);
    ASSERT_EQ(NSFDbClose(db), NOTES_OK);
    NotesCloseIdleDatabases();
}

}  // namespace

TEST(LayoutTest, NewFilesHoldTheItemIndexesAndOlderFilesStayWithout) {
    NotesEnv env;
    const std::string made = env.path("made.nsf");
    ASSERT_EQ(NSFDbCreate(made.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    // The two main indexes split at 256: a value of length 256 goes to items_small, one of 257 to
    // items_large. The CAST in items_odd makes length count bytes, not characters.
    EXPECT_EQ(ItemIndexes(made),
              "items_large: CREATE INDEX items_large ON items(name COLLATE NOCASE, note_id)"
              " WHERE length(value) > 256\n"
              "items_odd: CREATE INDEX items_odd ON items(note_id) WHERE name IS NULL OR"
              " name < '' OR name >= x'' OR length(value) < 2 OR length(CAST(name AS BLOB))"
              " NOT BETWEEN 1 AND 255\n"
              "items_small: CREATE INDEX items_small ON items(name COLLATE NOCASE, note_id,"
              " position, value) WHERE length(value) <= 256");
    struct Case {
        const char* name;
        bool earlierLayout;
    };
    for (const Case& c : {Case{"new.nsf", false}, Case{"old.nsf", true}}) {
        SCOPED_TRACE(c.name);
        const std::string file = env.path(c.name);
        ASSERT_EQ(NSFDbCreate(file.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
        if (c.earlierLayout) {
            Exec(file, "DROP INDEX items_odd; DROP INDEX items_small; DROP INDEX items_large");
            EXPECT_EQ(ItemIndexes(file), "");
        } else {
            EXPECT_EQ(ItemIndexes(file), ItemIndexes(made));
        }
        // Taken after the indexes are dropped, so for the older file the later comparison shows
        // that opening, saving and searching did not put them back.
        const std::string before = WholeSchema(file);
        size_t memos = 0;
        UseDatabase(file, &memos);
        EXPECT_EQ(memos, 3u);  // 0 and 4, and 1 made a Memo; 2 deleted
        EXPECT_EQ(WholeSchema(file), before);
        // This check also compares index entries with their table rows, so an entry left over from
        // the update or the delete would show.
        EXPECT_EQ(Query(file, "PRAGMA integrity_check"), "ok");
        // The forms of the five notes left are in the index of small values, their bodies in
        // the other (a new file; an older file has neither, so the queries do not prepare).
        const std::string expected = c.earlierLayout ? "" : "5";
        // INDEXED BY makes the statement fail rather than fall back on another plan. SQLite uses a
        // partial index only if the query implies its condition, hence the repeated length test.
        EXPECT_EQ(Query(file, "SELECT count(*) FROM items INDEXED BY items_small"
                              " WHERE name = 'FORM' COLLATE NOCASE AND length(value) <= 256"),
                  expected);
        EXPECT_EQ(Query(file, "SELECT count(*) FROM items INDEXED BY items_large"
                              " WHERE name = 'body' COLLATE NOCASE AND length(value) > 256"),
                  expected);
        // The index's whole condition is repeated for the same reason. Zero is expected because
        // ordinary saves produce no such names or values.
        EXPECT_EQ(Query(file, "SELECT count(*) FROM items INDEXED BY items_odd WHERE "
                              "note_id > 0 AND (name IS NULL OR name < '' OR name >= x'' OR"
                              " length(value) < 2 OR length(CAST(name AS BLOB)) NOT BETWEEN 1"
                              " AND 255)"),
                  c.earlierLayout ? "" : "0");
    }
}
