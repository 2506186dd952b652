// damaged_test.cc - damaged input gets a status, never a crash: files that are not databases,
// truncated databases (SQLite only: files), $FILE values too short for their offsets, damaged
// attachment data and note IDs past 32 bits (on both engines).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "engine_env.h"
#include "inotes.h"

using namespace notes_test;

// Damages databases and values on purpose and checks which status the API gives back. The tests on
// this fixture work on database files: they write or cut the bytes directly and then open the
// result. Those on DamagedRowsTest run on each engine and do their damage through the API or with
// SQL, then read the notes again. In both groups the order is to make good data, close the
// database where its storage is changed from outside, damage it, and open it afresh.
class DamagedTest : public ::testing::Test {
protected:
    NotesEnv env;
};

TEST_F(DamagedTest, FilesThatAreNotDatabases) {
    struct Case {
        const char* name;
        std::string bytes;
        NotesStatus status;
    };
    // What the file starts with decides the status. "SQLite for" is the first 10 bytes of SQLite's
    // 16-byte header string, so it counts as a database cut short, while other text and an empty
    // file are no database.
    const Case cases[] = {
        {"text.nsf", "just some text, long enough to have a header of a hundred bytes........"
                     "..........................................", NOTES_ERR_NOT_A_DATABASE},
        {"empty.nsf", "", NOTES_ERR_NOT_A_DATABASE},
        {"cut-magic.nsf", "SQLite for", NOTES_ERR_DB_DAMAGED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(env.path(c.name), std::ios::binary) << c.bytes;
        // Starts as 1 so that the 0 found afterwards proves that the failed open cleared it.
        NotesDbHandle db = 1;
        EXPECT_EQ(Code(NSFDbOpen(c.name, &db)), Code(c.status));
        EXPECT_EQ(db, 0);
    }
    // An SQLite database that is not one of ours.
    std::string foreign = env.path("foreign.nsf");
    EXPECT_EQ(Query(foreign, "SELECT 1"), "<open failed>");  // read-only open does not create
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &raw), SQLITE_OK);
    // The table makes SQLite write a real first page; the file is then a valid SQLite database
    // that merely lacks the tables the notes engine needs.
    sqlite3_exec(raw, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    NotesDbHandle db;
    EXPECT_EQ(Code(NSFDbOpen("foreign.nsf", &db)), Code(NOTES_ERR_NOT_A_DATABASE));
}

TEST_F(DamagedTest, TruncatedDatabase) {
    NotesDbHandle db = CreateOpen("big.nsf");
    ASSERT_NE(db, 0);
    // 200 notes of 3000 characters come to about 600000 bytes, far above the size asserted below,
    // so even half of the file is many pages.
    for (int i = 0; i < 200; ++i) {
        ASSERT_NE(SaveDoc(db, std::string(3000, static_cast<char>('a' + i % 26))), 0u);
    }
    NSFDbClose(db);
    NotesCloseIdleDatabases();  // closed for good: the file complete, its log empty
    std::string file = env.path("big.nsf");
    std::string all = ReadFile(file);
    ASSERT_GT(all.size(), 100000u);
    // The same file is cut again each time, so the lengths have to go down: a longer one would
    // fill up with zeros. 4196 ends inside the second page if pages have 4096 bytes, and 150 lies
    // just past SQLite's 100-byte header.
    for (size_t keep : {all.size() / 2, size_t{4096 + 100}, size_t{150}}) {
        SCOPED_TRACE(keep);
        ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(keep)), 0);
        EXPECT_EQ(Code(NSFDbOpen("big.nsf", &db)), Code(NOTES_ERR_DB_DAMAGED));
    }
}

TEST_F(DamagedTest, DamagedPagesGiveStatusesOnUse) {
    NotesDbHandle db = CreateOpen("pages.nsf");
    ASSERT_NE(db, 0);
    std::vector<NotesNoteId> ids;
    for (int i = 0; i < 100; ++i) {
        ids.push_back(SaveDoc(db, std::string(3000, 'z')));
    }
    NSFDbClose(db);
    // Overwrite a run of pages in the middle with garbage (keeping the size).
    std::string file = env.path("pages.nsf");
    std::string all = ReadFile(file);
    // The first and last 8192 bytes stay whole, so the file still begins as a database. With 100
    // notes of 3000 characters the file is well over 16384 bytes, and the unsigned bound cannot
    // wrap.
    for (size_t i = 8192; i < all.size() - 8192; ++i) {
        all[i] = static_cast<char>(0x5A ^ (i * 31));
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << all;
    // Either outcome is right: the open may notice the damage and refuse, or it succeeds and the
    // damage shows when the notes are read.
    NotesStatus s = NSFDbOpen("pages.nsf", &db);
    if (s != NOTES_OK) {
        EXPECT_TRUE(s == NOTES_ERR_DB_DAMAGED || s == NOTES_ERR_NOT_A_DATABASE) << s;
        return;
    }
    int failures = 0;
    for (NotesNoteId id : ids) {
        NotesNoteHandle note;
        NotesStatus st = NSFNoteOpen(db, id, 0, &note);
        if (st == NOTES_OK) {
            NSFNoteClose(note);
        } else {
            ++failures;
            EXPECT_TRUE(st == NOTES_ERR_DB_DAMAGED || st == NOTES_ERR_NOTE_NOT_FOUND || st == NOTES_ERR_NOTE_DAMAGED) << st;
        }
    }
    // At least one note has to fail, or the garbage would have missed the note data and the loop
    // would have proved nothing.
    EXPECT_GT(failures, 0);
    NSFDbClose(db);
}

// Values and rows damaged on either engine.
class DamagedRowsTest : public EngineTest {};

TEST_P(DamagedRowsTest, ShortFileValueIsAStatus) {
    NotesDbHandle db = CreateOpen(dbName("short.nsf"));
    ASSERT_NE(db, 0);
    NotesNoteHandle note;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
    struct Case {
        const char* name;
        std::vector<unsigned char> value;  // after the type word
    };
    std::vector<unsigned char> nameTooLong(36, 0);
    // The vectors leave out the two bytes of the type word, so index 6 here is offset 8 of the
    // whole value, and 36 bytes plus those two make the fixed part of 38.
    nameTooLong[6] = 200;  // name length 200 at offset 8 of the value
    const Case cases[] = {
        {"empty", {}},
        {"shorter than the fixed part", std::vector<unsigned char>(20, 0)},
        {"name longer than the value", nameTooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the value of the round before. The first round has none, which is why the
        // status is not looked at.
        NSFItemDelete(note, "$FILE", 5);
        ASSERT_EQ(NSFItemAppend(note, 0, "$FILE", 5, NOTES_TYPE_OBJECT, c.value.data(),
                                static_cast<uint32_t>(c.value.size())), NOTES_OK);
        NotesBlockRef item;
        ASSERT_EQ(NSFItemInfo(note, "$FILE", 5, &item, nullptr, nullptr, nullptr), NOTES_OK);
        EXPECT_EQ(Code(NSFNoteExtractFile(note, item, env.path("o").c_str(), nullptr)),
                  Code(NOTES_ERR_FILEOBJECT_SHORT));
        EXPECT_EQ(NSFNoteUpdate(note, 0), NOTES_OK) << "saved as it is";
    }
    // A well-formed value naming an object that does not exist.
    std::vector<unsigned char> ghost(36 + 1, 0);
    // Index 2 is offset 4 of the whole value. With a name length of 1 and the letter at index 36,
    // the value is 37 bytes long and passes the length checks, leaving the unknown object as the
    // fault to report.
    ghost[2] = 0x39;  // object ID 0x39
    ghost[6] = 1;
    ghost[36] = 'g';
    NSFItemDelete(note, "$FILE", 5);
    ASSERT_EQ(NSFItemAppend(note, 0, "$FILE", 5, NOTES_TYPE_OBJECT, ghost.data(), 37), NOTES_OK);
    NotesBlockRef item;
    NSFItemInfo(note, "$FILE", 5, &item, nullptr, nullptr, nullptr);
    EXPECT_EQ(Code(NSFNoteExtractFile(note, item, env.path("o").c_str(), nullptr)), Code(NOTES_ERR_OBJECT_NOT_FOUND));
    // Unlike the short values above, which are saved as they are, a value that names a missing
    // object makes the save fail too.
    EXPECT_EQ(Code(NSFNoteUpdate(note, 0)), Code(NOTES_ERR_OBJECT_NOT_FOUND));
    NSFItemDelete(note, "$FILE", 5);
    // An item called $FILE that holds text: the extraction goes by the item's type and not by its
    // name.
    ASSERT_EQ(NSFItemAppend(note, 0, "$FILE", 5, NOTES_TYPE_TEXT, "x", 1), NOTES_OK);
    NSFItemInfo(note, "$FILE", 5, &item, nullptr, nullptr, nullptr);
    EXPECT_EQ(Code(NSFNoteExtractFile(note, item, env.path("o").c_str(), nullptr)), Code(NOTES_ERR_ITEM_DATATYPE));
    NSFNoteClose(note);
    NSFDbClose(db);
}

TEST_P(DamagedRowsTest, CorruptCompressedObjectIsReported) {
    NotesDbHandle db = CreateOpen(dbName("obj.nsf"));
    ASSERT_NE(db, 0);
    std::string src = env.path("s.txt");
    WriteFile(src, 200000, true);
    NotesNoteHandle note;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
    ASSERT_EQ(NSFNoteAttachFile(note, "$FILE", 5, src.c_str(), "s.txt", NOTES_ATTACH_ENCODING_COMPRESS), NOTES_OK);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
    NSFNoteClose(note);
    NotesNoteId id = 0;
    NotesMemHandle table;
    ASSERT_EQ(NSFDbGetModifiedNoteTable(db, NOTES_CLASS_ALL, nullptr, nullptr, &table), NOTES_OK);
    // The database holds one note, so the first ID of the table is the one just saved.
    IDScan(table, 1, &id);
    IDDestroyTable(table);
    NSFDbClose(db);
    // Each chunk keeps its length and only the contents turn to zeros, so the rows still look
    // complete and the fault lies in the compressed bytes. The two engines need different SQL for
    // it.
    ASSERT_TRUE(exec("obj.nsf", onServer() ? "UPDATE object_chunks SET data = decode(repeat('00', length(data)), 'hex')"
                                           : "UPDATE object_chunks SET data = zeroblob(length(data))"));
    ASSERT_EQ(NSFDbOpen(dbName("obj.nsf").c_str(), &db), NOTES_OK);
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOTES_OK);
    std::string out = env.path("o.txt");
    EXPECT_EQ(Code(NSFNoteExtractFileByName(note, "s.txt", out.c_str())), Code(NOTES_ERR_OBJECT_DAMAGED));
    // Output written before the damage was noticed must not stay behind as if it were a whole
    // file.
    EXPECT_EQ(ReadFile(out).size(), 0u) << "no half file";
    NSFNoteClose(note);
    NSFDbClose(db);
}

// A note ID past 32 bits (a damaged file) wraps when the table of notes takes it; the table
// stays ascending with each ID once, so that its scan and lookups still hold.
TEST_P(DamagedRowsTest, NoteIdsPast32BitsLeaveTheNoteTableInOrder) {
    NotesDbHandle db = CreateOpen(dbName("ids.nsf"));
    ASSERT_NE(db, 0);
    for (int i = 0; i < 5; ++i) ASSERT_NE(SaveDoc(db, "n"), 0u);
    NSFDbClose(db);
    // Closes the connection that the process keeps after NSFDbClose, so the IDs are changed while
    // nothing here has the file open.
    NotesCloseIdleDatabases();
    // 4294967299 wraps to 3, 4294967297 to 1 (which is there already).
    ASSERT_TRUE(exec("ids.nsf", "UPDATE notes SET id = 4294967299 WHERE id = 3;"
                                "UPDATE notes SET id = 4294967297 WHERE id = 4"));
    ASSERT_EQ(NSFDbOpen(dbName("ids.nsf").c_str(), &db), NOTES_OK);
    NotesMemHandle table = 0;
    ASSERT_EQ(NSFDbGetModifiedNoteTable(db, NOTES_CLASS_ALL, nullptr, nullptr, &table), NOTES_OK);
    std::vector<NotesNoteId> scanned;
    NotesNoteId id = 0;
    // A first argument of 1 starts the scan and 0 goes on with it, until IDScan returns false.
    for (int first = 1; IDScan(table, first, &id); first = 0) scanned.push_back(id);
    // The stored IDs are now 1, 2, 5, 4294967297 and 4294967299, which wrap to 1, 2, 5, 1 and 3.
    // Taken as they come they would be out of order with 1 twice; sorted and without the repeat,
    // four remain.
    EXPECT_EQ(scanned, (std::vector<NotesNoteId>{1, 2, 3, 5}));
    EXPECT_EQ(IDEntries(table), 4u);
    for (NotesNoteId present : {1u, 2u, 3u, 5u}) EXPECT_TRUE(IDIsPresent(table, present)) << present;
    EXPECT_FALSE(IDIsPresent(table, 4));
    IDDestroyTable(table);
    NSFDbClose(db);
}

INSTANTIATE_TEST_SUITE_P(Engines, DamagedRowsTest, kEngines, EngineName);
