// layout_test.cc - databases made with the earlier table layout of attachment pieces (a table
// without row IDs) are read and written like new ones.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "inotes.h"
#include "notes_env.h"

using namespace notes_test;

namespace {

void Exec(const std::string& file, const char* sql) {
    sqlite3* conn = nullptr;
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
        EXPECT_EQ(Query(file, "SELECT count(*) FROM sqlite_schema WHERE name = 'object_chunks'"
                              " AND sql LIKE '%WITHOUT ROWID%'"),
                  "0")
            << "new databases get the table with row IDs";
        if (c.earlierLayout) {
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

        ASSERT_EQ(NSFDbOpen(file.c_str(), &db), NOTES_OK);
        ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOTES_OK);
        const std::string out = env.path(std::string(c.name) + ".out");
        ASSERT_EQ(NSFNoteExtractFileByName(note, "a.bin", out.c_str()), NOTES_OK);
        EXPECT_TRUE(ReadFile(out) == ReadFile(source));
        EXPECT_EQ(Query(file, "SELECT count(*) FROM object_chunks"), "3");
        ASSERT_EQ(NSFNoteClose(note), NOTES_OK);
        ASSERT_EQ(NSFDbClose(db), NOTES_OK);
    }
}
