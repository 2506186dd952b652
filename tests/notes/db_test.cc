// db_test.cc - databases: create/open/delete, IDs, information block, space, access lists,
// modified-note tables (572), copying notes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <random>

#include "engine_env.h"
#include "inotes.h"

using namespace notes_test;

// On both engines; the checks of files beside a database file are SQLite's only.
class DbTest : public EngineTest {};

TEST_P(DbTest, CreateFailsWhenTheFileExistsAndKeepsIt) {
    ASSERT_EQ(NSFDbCreate(dbName("a.nsf").c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(dbName("a.nsf").c_str(), &db), NOTES_OK);
    NotesNoteId id = SaveDoc(db, "keep me");
    NSFDbClose(db);
    // The refused create must not touch the database, which the reopen below proves by finding the
    // note saved before.
    EXPECT_EQ(Code(NSFDbCreate(dbName("a.nsf").c_str(), NOTES_DBCLASS_NOTEFILE)), Code(NOTES_ERR_DB_EXISTS));
    if (!onServer()) {  // a file that is no database is kept too (SQLite only: files)
        WriteFile(env.path("plain.txt"), 10, true);
        EXPECT_EQ(Code(NSFDbCreate("plain.txt", NOTES_DBCLASS_NOTEFILE)), Code(NOTES_ERR_DB_EXISTS));
        EXPECT_EQ(ReadFile(env.path("plain.txt")).size(), 10u);
    }
    ASSERT_EQ(NSFDbOpen(dbName("a.nsf").c_str(), &db), NOTES_OK);
    NotesNoteHandle note;
    EXPECT_EQ(NSFNoteOpen(db, id, 0, &note), NOTES_OK);
    NSFNoteClose(note);
    NSFDbClose(db);
}

// SQLite only: the permissions of a database file.
TEST(DbFileTest, FilesAreOwnerOnly) {
    NotesEnv env;
    // The file is made by the API and its mode read with stat. The mask 0777 drops the file type
    // bits, leaving 0600: read and write for the owner, nothing for others.
    ASSERT_EQ(NSFDbCreate("perm.nsf", NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    struct stat st{};
    ASSERT_EQ(::stat(env.path("perm.nsf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A missing folder is said as such, not as a matter of permissions: for a new database the
// folder that is to hold it, for an existing one the file.
TEST(DbFileTest, AMissingFolderIsNotPermissionDenied) {
    NotesEnv env;
    ASSERT_EQ(NSFDbCreate("plain.nsf", NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    // The second path goes through plain.nsf, which is a file and not a folder; the system reports
    // that differently from a missing folder, but both must give the same two statuses.
    const struct {
        const char* path;
        NotesStatus create;
        NotesStatus open;
    } cases[] = {
        {"missing/new.nsf", NOTES_ERR_DB_NO_FOLDER, NOTES_ERR_DB_NOT_FOUND},
        {"plain.nsf/new.nsf", NOTES_ERR_DB_NO_FOLDER, NOTES_ERR_DB_NOT_FOUND},  // through a file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Code(NSFDbCreate(c.path, NOTES_DBCLASS_NOTEFILE)), Code(c.create));
        // Starts as 5 so that the 0 below shows the handle was cleared by the failed open.
        NotesDbHandle db = 5;
        EXPECT_EQ(Code(NSFDbOpen(c.path, &db)), Code(c.open));
        EXPECT_EQ(db, 0);
    }
    char text[256] = "";
    OSLoadString(NOTES_ERR_DB_NO_FOLDER, text, sizeof text);
    EXPECT_STREQ(text, "The folder that is to hold the database does not exist");
    // Neither the create nor the open may make the missing folder on the way.
    EXPECT_FALSE(FileExists(env.path("missing")));
}

TEST_P(DbTest, OpenMissingGivesNotFound) {
    NotesDbHandle db = 77;
    EXPECT_EQ(Code(NSFDbOpen(dbName("nothing.nsf").c_str(), &db)), Code(NOTES_ERR_DB_NOT_FOUND));
    EXPECT_EQ(db, 0);
    // 1234 was not handed out by any open here, so the close must answer with a status and not act
    // on it.
    EXPECT_EQ(Code(NSFDbClose(1234)), Code(NOTES_ERR_INVALID_HANDLE));
}

TEST_P(DbTest, DeleteTakesSideFilesAndIsRefusedWhileOpen) {
    NotesDbHandle db = CreateOpen(dbName("d.nsf"));
    ASSERT_NE(db, 0);
    ASSERT_NE(SaveDoc(db, "x"), 0u);
    if (!onServer()) {
        // The log has to exist now, or its absence after the delete would prove nothing.
        EXPECT_TRUE(FileExists(env.path("d.nsf-wal")));
    }
    EXPECT_EQ(Code(NSFDbDelete(dbName("d.nsf").c_str())), Code(NOTES_ERR_DB_IN_USE));
    if (!onServer()) {
        // The full path with "/./" in it is a different string for the same file, so the check for
        // open databases can't be a plain comparison of the names as given.
        EXPECT_EQ(Code(NSFDbDelete((env.dataDir() + "/./d.nsf").c_str())), Code(NOTES_ERR_DB_IN_USE))
            << "another spelling of the same file";
    }
    NSFDbClose(db);
    ASSERT_EQ(NSFDbDelete(dbName("d.nsf").c_str()), NOTES_OK);
    if (!onServer()) {  // the side files go with the file (SQLite only)
        EXPECT_FALSE(FileExists(env.path("d.nsf")));
        EXPECT_FALSE(FileExists(env.path("d.nsf-wal")));
        EXPECT_FALSE(FileExists(env.path("d.nsf-shm")));
    }
    // The open must report the database as missing and not quietly make a new one.
    EXPECT_EQ(Code(NSFDbOpen(dbName("d.nsf").c_str(), &db)), Code(NOTES_ERR_DB_NOT_FOUND));
    EXPECT_EQ(Code(NSFDbDelete(dbName("d.nsf").c_str())), Code(NOTES_ERR_DB_NOT_FOUND));
    if (!onServer()) {  // a file that is no database is not taken (SQLite only: files)
        WriteFile(env.path("other.txt"), 100, true);
        EXPECT_EQ(Code(NSFDbDelete("other.txt")), Code(NOTES_ERR_NOT_A_DATABASE));
        EXPECT_TRUE(FileExists(env.path("other.txt")));
    }
}

TEST_P(DbTest, IdIsTheCreationTime) {
    // Whole seconds taken before and after the create enclose the creation time, so the test
    // doesn't depend on how long the create takes.
    time_t before = std::time(nullptr);
    NotesDbHandle db = CreateOpen(dbName("id.nsf"));
    time_t after = std::time(nullptr);
    ASSERT_NE(db, 0);
    NotesDbId id;
    ASSERT_EQ(NSFDbIDGet(db, &id), NOTES_OK);
    // The ID is one 64-bit count of microseconds since 1970, held as two 32-bit words with the
    // high half in word[1]. Divided by 1000000 it can be compared with the two times.
    int64_t us = static_cast<int64_t>((static_cast<uint64_t>(id.word[1]) << 32) | id.word[0]);
    EXPECT_GE(us / 1000000, before);
    EXPECT_LE(us / 1000000, after);
    NSFDbClose(db);
    ASSERT_EQ(NSFDbOpen(dbName("id.nsf").c_str(), &db), NOTES_OK);
    NotesDbId again;
    ASSERT_EQ(NSFDbIDGet(db, &again), NOTES_OK);
    // The ID has to come out of the stored database unchanged after a reopen, not be worked out
    // again from the current time.
    EXPECT_EQ(std::memcmp(&id, &again, sizeof id), 0);
    NotesTimeFields tf;
    ASSERT_EQ(TimeGMToLocal(&id, &tf), NOTES_OK);
    struct tm lt{};
    localtime_r(&before, &lt);
    // tm_year counts from 1900 while the API's field holds the full year.
    EXPECT_EQ(tf.year, lt.tm_year + 1900);
    NSFDbClose(db);
}

// A database file gives change stamps that move with a save; a database on a server gives
// none (both fields 0), so that nobody keeps what it read on the strength of a stamp there.
TEST_P(DbTest, ChangeStampsOfFilesMoveWithASaveAndServersGiveNone) {
    NotesDbHandle db = CreateOpen(dbName("stamp.nsf"));
    ASSERT_NE(db, 0);
    NotesDbStamp before{}, again{}, after{};
    ASSERT_EQ(NSFDbChangeStamp(db, &before), NOTES_OK);
    // Taken a second time with nothing saved in between, so the comparison below shows that
    // reading alone does not move a stamp.
    ASSERT_EQ(NSFDbChangeStamp(db, &again), NOTES_OK);
    ASSERT_NE(SaveDoc(db, "changed"), 0u);
    ASSERT_EQ(NSFDbChangeStamp(db, &after), NOTES_OK);
    if (onServer()) {
        EXPECT_EQ(before.connection, 0u);
        EXPECT_EQ(before.changes, 0u);
        EXPECT_EQ(after.connection, 0u);
        EXPECT_EQ(after.changes, 0u);
    } else {
        // A file's stamp must have a connection other than 0, because 0 is what a server's
        // database gives for having no stamp.
        EXPECT_NE(before.connection, 0u);
        EXPECT_EQ(again.connection, before.connection);
        EXPECT_EQ(again.changes, before.changes);
        // The connection stays the same across the save and the change count goes up; a reader has
        // to compare both fields.
        EXPECT_EQ(after.connection, before.connection);
        EXPECT_GT(after.changes, before.changes);
    }
    NSFDbClose(db);
}

TEST_P(DbTest, InformationBlockTitleRoundTrip) {
    NotesDbHandle db = CreateOpen(dbName("info.nsf"));
    ASSERT_NE(db, 0);
    char info[NOTES_DBINFO_SIZE];
    ASSERT_EQ(NSFDbInfoGet(db, info), NOTES_OK);
    char title[NOTES_DBINFO_SIZE];
    ASSERT_EQ(NSFDbInfoTitleGet(info, title, sizeof title), NOTES_OK);
    EXPECT_STREQ(title, "");
    // The block is text in lines with the title first. Setting the title must replace "old" and
    // leave the two lines after it in place, though the new title is longer.
    std::strcpy(info, "old\nCategory\n#1StdR4");
    ASSERT_EQ(NSFDbInfoTitleSet(info, "Folder f\xC3\xBCr Bilder"), NOTES_OK);
    EXPECT_STREQ(info, "Folder f\xC3\xBCr Bilder\nCategory\n#1StdR4");
    // NSFDbInfoTitleSet changes the caller's buffer only; this call writes the block to the
    // database, and the reopen below reads it from there.
    ASSERT_EQ(NSFDbInfoSet(db, info), NOTES_OK);
    NSFDbClose(db);
    ASSERT_EQ(NSFDbOpen(dbName("info.nsf").c_str(), &db), NOTES_OK);
    char back[NOTES_DBINFO_SIZE];
    ASSERT_EQ(NSFDbInfoGet(db, back), NOTES_OK);
    ASSERT_EQ(NSFDbInfoTitleGet(back, title, sizeof title), NOTES_OK);
    EXPECT_STREQ(title, "Folder f\xC3\xBCr Bilder");
    NSFDbClose(db);
}

TEST(DbInfoTest, LongTitleIsCutToFitTheBlock) {
    NotesEnv env;
    char info[NOTES_DBINFO_SIZE] = {0};
    std::string longTitle(200, 'T');
    // The block has room for 128 bytes, so a plain cut would keep byte 127 and lose byte 128,
    // splitting the character. The whole character is dropped instead, which leaves 127 bytes.
    longTitle[127] = '\xC3';  // a two-byte character across the limit
    longTitle[128] = '\xA9';
    ASSERT_EQ(NSFDbInfoTitleSet(info, longTitle.c_str()), NOTES_OK);
    EXPECT_EQ(strnlen(info, sizeof info), 127u);
    char title[8];
    // A buffer that is too small still gets what fits: 7 letters and the terminating NUL in 8
    // bytes, along with the error status.
    EXPECT_EQ(Code(NSFDbInfoTitleGet(info, title, sizeof title)), Code(NOTES_ERR_BUFFER_TOO_SMALL));
    EXPECT_STREQ(title, "TTTTTTT");
}

// A title may fill the whole block: all 128 bytes are written, read back and handed out.
TEST_P(DbTest, TitleOfAll128BytesRoundTrips) {
    NotesDbHandle db = CreateOpen(dbName("full.nsf"));
    ASSERT_NE(db, 0);
    char info[NOTES_DBINFO_SIZE] = {0};
    const std::string full(NOTES_DBINFO_SIZE, 'F');
    ASSERT_EQ(NSFDbInfoTitleSet(info, full.c_str()), NOTES_OK);
    // A full block has no terminating NUL, so the string is built with an explicit length;
    // treating info as a C string would read past its end.
    EXPECT_EQ(std::string(info, sizeof info), full);
    ASSERT_EQ(NSFDbInfoSet(db, info), NOTES_OK);
    NSFDbClose(db);
    ASSERT_EQ(NSFDbOpen(dbName("full.nsf").c_str(), &db), NOTES_OK);
    char back[NOTES_DBINFO_SIZE];
    ASSERT_EQ(NSFDbInfoGet(db, back), NOTES_OK);
    EXPECT_EQ(std::string(back, sizeof back), full);
    // One byte more than the block, for the NUL that the title gets when it is handed out. The
    // buffer of 128 bytes further down is refused for lack of that byte.
    char title[NOTES_DBINFO_SIZE + 1];
    ASSERT_EQ(NSFDbInfoTitleGet(back, title, sizeof title), NOTES_OK);
    EXPECT_EQ(std::string(title), full);
    char shorter[NOTES_DBINFO_SIZE];
    EXPECT_EQ(Code(NSFDbInfoTitleGet(back, shorter, sizeof shorter)),
              Code(NOTES_ERR_BUFFER_TOO_SMALL));
    NSFDbClose(db);
}

TEST_P(DbTest, SpaceUsageGrowsWithData) {
    NotesDbHandle db = CreateOpen(dbName("space.nsf"));
    ASSERT_NE(db, 0);
    uint32_t alloc1 = 0, free1 = 0;
    ASSERT_EQ(NSFDbSpaceUsage(db, &alloc1, &free1), NOTES_OK);
    EXPECT_GT(alloc1, 0u);
    // Text that does not compress: the server compresses long values on its own.
    std::mt19937 rng(5);
    for (int i = 0; i < 50; ++i) {
        std::string subject(2000, ' ');
        for (char& c : subject) c = static_cast<char>('a' + rng() % 26);
        ASSERT_NE(SaveDoc(db, subject), 0u);
    }
    uint32_t alloc2 = 0, free2 = 0;
    ASSERT_EQ(NSFDbSpaceUsage(db, &alloc2, &free2), NOTES_OK);
    // The 50 subjects hold 100000 bytes; growth of more than half of that is asked for, which
    // leaves room for free space already there and for how an engine packs its rows.
    EXPECT_GT(alloc2, alloc1 + 50 * 2000 / 2);
    EXPECT_LE(free2, alloc2);
    NSFDbClose(db);
}

TEST_P(DbTest, AccessLevelFromOwnEntryElseDefault) {
    NotesDbHandle db = CreateOpen(dbName("acl.nsf"));
    ASSERT_NE(db, 0);
    // Both start as 99, so values that the call failed to set would be noticed.
    uint16_t level = 99, flags = 99;
    ASSERT_EQ(NSFDbAccessGet(db, &level, &flags), NOTES_OK);
    EXPECT_EQ(level, NOTES_ACCESS_MANAGER) << "the creator is manager";
    // With the user's own entry gone, the level comes from the default entry set next. Adding an
    // own entry again further down overrides it, flags included.
    ASSERT_EQ(NSFDbACLDelete(db, "cn=test user/o=acme"), NOTES_OK) << "names are case-blind";
    ASSERT_EQ(NSFDbACLSet(db, NOTES_ACL_DEFAULT_ENTRY, NOTES_ACCESS_AUTHOR,
                          NOTES_ACCESS_FLAG_NO_CREATE_DOCUMENTS | NOTES_ACCESS_FLAG_NO_DELETE_DOCUMENTS), NOTES_OK);
    ASSERT_EQ(NSFDbAccessGet(db, &level, &flags), NOTES_OK);
    EXPECT_EQ(level, NOTES_ACCESS_AUTHOR);
    EXPECT_EQ(flags, NOTES_ACCESS_FLAG_NO_CREATE_DOCUMENTS | NOTES_ACCESS_FLAG_NO_DELETE_DOCUMENTS);
    ASSERT_EQ(NSFDbACLSet(db, "CN=Test User/O=Acme", NOTES_ACCESS_READER, 0), NOTES_OK);
    ASSERT_EQ(NSFDbAccessGet(db, &level, &flags), NOTES_OK);
    EXPECT_EQ(level, NOTES_ACCESS_READER);
    EXPECT_EQ(flags, 0);
    ASSERT_EQ(NSFDbACLDelete(db, "CN=Test User/O=Acme"), NOTES_OK);
    ASSERT_EQ(NSFDbACLDelete(db, NOTES_ACL_DEFAULT_ENTRY), NOTES_OK);
    ASSERT_EQ(NSFDbAccessGet(db, &level, &flags), NOTES_OK);
    // With neither an own entry nor a default one, the call still succeeds and reports no access.
    EXPECT_EQ(level, NOTES_ACCESS_NONE);
    EXPECT_EQ(Code(NSFDbACLDelete(db, NOTES_ACL_DEFAULT_ENTRY)), Code(NOTES_ERR_ACL_NO_ENTRY));
    // 7 is not an access level, and the set must refuse it instead of storing it.
    EXPECT_EQ(Code(NSFDbACLSet(db, "x", 7, 0)), Code(NOTES_ERR_INVALID_ARGUMENT));
    NSFDbClose(db);
}

TEST_P(DbTest, CopyAclReplacesTheDestinationList) {
    NotesDbHandle src = CreateOpen(dbName("src.nsf"));
    NotesDbHandle dst = CreateOpen(dbName("dst.nsf"));
    ASSERT_NE(src, 0);
    ASSERT_NE(dst, 0);
    // The name holds a quote and the text of an SQL statement. It must be stored, copied and found
    // as plain characters, and the calls below would fail if the acl table had gone.
    ASSERT_EQ(NSFDbACLSet(src, "Reader'); DROP TABLE acl; --", NOTES_ACCESS_READER, 0), NOTES_OK);
    ASSERT_EQ(NSFDbACLSet(dst, "OnlyInDest", NOTES_ACCESS_EDITOR, 0), NOTES_OK);
    ASSERT_EQ(NSFDbCopyACL(src, dst), NOTES_OK);
    uint16_t level, flags;
    ASSERT_EQ(NSFDbACLGet(dst, "Reader'); DROP TABLE acl; --", &level, &flags), NOTES_OK);
    EXPECT_EQ(level, NOTES_ACCESS_READER);
    EXPECT_EQ(Code(NSFDbACLGet(dst, "OnlyInDest", &level, &flags)), Code(NOTES_ERR_ACL_NO_ENTRY));
    std::vector<std::string> names;
    // The lambda captures nothing, so it can be passed as a C function pointer; the vector travels
    // through ctx. Returning NOTES_OK lets the enumeration go on.
    auto collect = [](void* ctx, const char* name, uint16_t, uint16_t) -> NotesStatus {
        static_cast<std::vector<std::string>*>(ctx)->push_back(name);
        return NOTES_OK;
    };
    ASSERT_EQ(NSFDbACLEnum(dst, collect, &names), NOTES_OK);
    EXPECT_EQ(names.size(), 3u);  // -Default-, the creator, the reader
    NSFDbClose(src);
    NSFDbClose(dst);
}

TEST_P(DbTest, ModifiedNoteTableAnd572) {
    NotesDbHandle db = CreateOpen(dbName("mod.nsf"));
    ASSERT_NE(db, 0);
    NotesMemHandle table = 5;
    // An empty result is a status of its own, 572, and not an empty table. The handle, set to 5
    // before, comes back as 0, so there is nothing to free.
    EXPECT_EQ(Code(NSFDbGetModifiedNoteTable(db, NOTES_CLASS_ALL, nullptr, nullptr, &table)), "572");
    EXPECT_EQ(table, 0);
    NotesNoteId a = SaveDoc(db, "a");
    NotesNoteHandle agent;
    ASSERT_EQ(NSFNoteCreate(db, &agent), NOTES_OK);
    ASSERT_EQ(NSFNoteSetClass(agent, NOTES_CLASS_AGENT), NOTES_OK);
    ASSERT_EQ(NSFNoteUpdate(agent, 0), NOTES_OK);
    NotesNoteId agentId;
    NSFNoteGetId(agent, &agentId);
    NSFNoteClose(agent);
    NotesTime until;
    // until receives the time up to which this table is complete. Passing it as the start of a
    // later call lists just what was changed after it.
    ASSERT_EQ(NSFDbGetModifiedNoteTable(db, NOTES_CLASS_ALL, nullptr, &until, &table), NOTES_OK);
    EXPECT_EQ(IDEntries(table), 2u);
    EXPECT_TRUE(IDIsPresent(table, a));
    EXPECT_TRUE(IDIsPresent(table, agentId));
    IDDestroyTable(table);
    ASSERT_EQ(NSFDbGetModifiedNoteTable(db, NOTES_CLASS_DOCUMENT, nullptr, nullptr, &table), NOTES_OK);
    EXPECT_EQ(IDEntries(table), 1u);
    // The table is an ordinary memory handle, so NotesMemFree releases it as well as
    // IDDestroyTable does.
    NotesMemFree(table);
    // Nothing was saved after until, so neither the document nor the agent is listed a second
    // time.
    EXPECT_EQ(Code(NSFDbGetModifiedNoteTable(db, NOTES_CLASS_ALL, &until, nullptr, &table)), "572");
    NotesNoteId b = SaveDoc(db, "b");
    ASSERT_EQ(NSFDbGetModifiedNoteTable(db, NOTES_CLASS_ALL, &until, nullptr, &table), NOTES_OK);
    NotesNoteId first = 0;
    ASSERT_TRUE(IDScan(table, 1, &first));
    // Ascending order would put a's smaller ID first, so finding b at the start shows that a was
    // left out.
    EXPECT_EQ(first, b);
    IDDestroyTable(table);
    ASSERT_EQ(NSFNoteDelete(db, a, NOTES_DELETE_FORCE), NOTES_OK);
    ASSERT_EQ(NSFDbGetModifiedNoteTable(db, NOTES_CLASS_DOCUMENT, nullptr, nullptr, &table), NOTES_OK);
    EXPECT_FALSE(IDIsPresent(table, a)) << "deleted notes are not listed";
    IDDestroyTable(table);
    NSFDbClose(db);
}

TEST_P(DbTest, CopyNoteCarriesItemsAndChecksDatabaseIds) {
    NotesDbHandle src = CreateOpen(dbName("tmpl.nsf"));
    NotesDbHandle dst = CreateOpen(dbName("new.nsf"));
    ASSERT_NE(src, 0);
    ASSERT_NE(dst, 0);
    NotesNoteHandle note;
    ASSERT_EQ(NSFNoteCreate(src, &note), NOTES_OK);
    ASSERT_EQ(NSFNoteSetClass(note, NOTES_CLASS_AGENT), NOTES_OK);
    ASSERT_EQ(NSFItemSetText(note, "$TITLE", "PostAgent", NOTES_NUL_TERMINATED), NOTES_OK);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
    NotesNoteInfo info;
    ASSERT_EQ(NSFNoteGetInfo(note, &info), NOTES_OK);
    NSFNoteClose(note);
    NotesDbId srcId, dstId;
    NSFDbIDGet(src, &srcId);
    NSFDbIDGet(dst, &dstId);
    NotesNoteId newId = 0;
    // The destination's ID is passed for the source as well, and the copy has to be refused before
    // a note is made. With the right pair it goes through.
    EXPECT_EQ(Code(NSFDbCopyNote(src, &dstId, dst, &dstId, info.noteId, &newId)), Code(NOTES_ERR_DBID_MISMATCH));
    ASSERT_EQ(NSFDbCopyNote(src, &srcId, dst, &dstId, info.noteId, &newId), NOTES_OK);
    ASSERT_NE(newId, 0u);
    ASSERT_EQ(NSFNoteOpen(dst, newId, 0, &note), NOTES_OK);
    NotesNoteInfo copied;
    ASSERT_EQ(NSFNoteGetInfo(note, &copied), NOTES_OK);
    EXPECT_EQ(copied.noteClass, NOTES_CLASS_AGENT);
    // The copy keeps the unique ID and the creation time of the original; the note ID is what the
    // destination gives anew. The two notes can thus be recognised as the same document.
    EXPECT_EQ(std::memcmp(&copied.oid.unique, &info.oid.unique, sizeof(NotesTime)), 0);
    EXPECT_EQ(std::memcmp(&copied.oid.created, &info.oid.created, sizeof(NotesTime)), 0);
    char title[32];
    // The returned length of "PostAgent" is 9, without the NUL.
    EXPECT_EQ(NSFItemGetText(note, "$TITLE", title, sizeof title), 9);
    NSFNoteClose(note);
    EXPECT_EQ(Code(NSFDbCopyNote(src, nullptr, dst, nullptr, 9999, &newId)), Code(NOTES_ERR_NOTE_NOT_FOUND));
    NSFDbClose(src);
    NSFDbClose(dst);
}

TEST_P(DbTest, GenerateOidIsUnique) {
    NotesDbHandle db = CreateOpen(dbName("oid.nsf"));
    ASSERT_NE(db, 0);
    NotesOriginatorId a, b;
    ASSERT_EQ(NSFDbGenerateOID(db, &a), NOTES_OK);
    ASSERT_EQ(NSFDbGenerateOID(db, &b), NOTES_OK);
    EXPECT_NE(std::memcmp(&a.unique, &b.unique, sizeof a.unique), 0);
    // A new originator ID starts at sequence 0, as it has not been saved with a note.
    EXPECT_EQ(a.sequence, 0u);
    NSFDbClose(db);
}

// Also covers the TEST_P bodies further down: gtest pairs tests with their parameters when it
// starts up, so the place of this line in the source doesn't matter.
INSTANTIATE_TEST_SUITE_P(Engines, DbTest, kEngines, EngineName);

TEST_P(DbTest, AccessListNamesThatAreNotUtf8AreKept) {
    NotesDbHandle db = CreateOpen(dbName("latin.nsf"));
    ASSERT_NE(db, 0);
    // The byte FC alone is not valid UTF-8. The lookup below changes the case of the ASCII letters
    // and keeps that byte, so folding has to work on bytes and pass over the others.
    ASSERT_EQ(NSFDbACLSet(db, "CN=J\xFCrgen/O=Acme", NOTES_ACCESS_EDITOR, 0), NOTES_OK);
    uint16_t level = 0, flags = 0;
    ASSERT_EQ(NSFDbACLGet(db, "cn=j\xFCrgen/o=acme", &level, &flags), NOTES_OK);
    EXPECT_EQ(level, NOTES_ACCESS_EDITOR);
    std::vector<std::string> names;
    auto collect = [](void* ctx, const char* name, uint16_t, uint16_t) -> NotesStatus {
        static_cast<std::vector<std::string>*>(ctx)->push_back(name);
        return NOTES_OK;
    };
    ASSERT_EQ(NSFDbACLEnum(db, collect, &names), NOTES_OK);
    // Enumeration gives the name back with its capitals, so the folded form serves for comparing
    // and is not what callers see.
    EXPECT_EQ(std::count(names.begin(), names.end(), "CN=J\xFCrgen/O=Acme"), 1) << "as given";
    NSFDbClose(db);
    // A database whose name is not UTF-8.
    NotesDbHandle other = CreateOpen(dbName("K\xE4se.nsf"));
    ASSERT_NE(other, 0);
    ASSERT_NE(SaveDoc(other, "x"), 0u);
    NSFDbClose(other);
    ASSERT_EQ(NSFDbOpen(dbName("K\xE4se.nsf").c_str(), &other), NOTES_OK);
    NSFDbClose(other);
    // Only the ASCII letter K differs here. Database names compare with case, in contrast to
    // access list names.
    EXPECT_EQ(Code(NSFDbOpen(dbName("k\xE4se.nsf").c_str(), &other)), Code(NOTES_ERR_DB_NOT_FOUND))
        << "another name";
    EXPECT_EQ(NSFDbDelete(dbName("K\xE4se.nsf").c_str()), NOTES_OK);
}

// Names of databases differ by case as file names do.
TEST_P(DbTest, NamesDifferingInCaseAreTwoDatabases) {
    NotesDbHandle upper = CreateOpen(dbName("Case.nsf"));
    ASSERT_NE(upper, 0);
    // The first database is still open, so a create that took both names for one would fail with a
    // status instead of giving NOTES_OK.
    ASSERT_EQ(NSFDbCreate(dbName("case.nsf").c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    NotesDbHandle lower;
    ASSERT_EQ(NSFDbOpen(dbName("case.nsf").c_str(), &lower), NOTES_OK);
    ASSERT_NE(SaveDoc(upper, "upper"), 0u);
    NotesMemHandle table;
    EXPECT_EQ(Code(NSFDbGetModifiedNoteTable(lower, NOTES_CLASS_DOCUMENT, nullptr, nullptr, &table)), "572")
        << "nothing in the other";
    NSFDbClose(lower);
    NSFDbClose(upper);
}

// A database that another process removed and made again under its name is the new one for
// a process that had it open before (its kept connection is not used for the new database).
TEST_P(DbTest, ADatabaseMadeAgainByAnotherProcessIsOpenedAfresh) {
    const std::string name = dbName("again.nsf");
    NotesDbHandle db = CreateOpen(name);
    ASSERT_NE(db, 0);
    ASSERT_NE(SaveDoc(db, "old"), 0u);
    // The ID is kept to tell the two databases apart, since both have the same name and the ID is
    // the creation time.
    NotesDbId before;
    ASSERT_EQ(NSFDbIDGet(db, &before), NOTES_OK);
    NSFDbClose(db);  // kept idle by this process
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::usleep(10000);  // a database ID of another microsecond
        // The child does both steps and reports them through its exit code, as its own assertions
        // would not count in the parent.
        const bool ok = NSFDbDelete(name.c_str()) == NOTES_OK &&
                        NSFDbCreate(name.c_str(), NOTES_DBCLASS_NOTEFILE) == NOTES_OK;
        ::_exit(ok ? 0 : 1);
    }
    int st = 0;
    // The parent must not open the name before the child has finished, or it could meet the old
    // database or none.
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    ASSERT_EQ(NSFDbOpen(name.c_str(), &db), NOTES_OK);
    NotesDbId after;
    ASSERT_EQ(NSFDbIDGet(db, &after), NOTES_OK);
    EXPECT_NE(std::memcmp(&before, &after, sizeof before), 0) << "the new database";
    NotesMemHandle table;
    EXPECT_EQ(Code(NSFDbGetModifiedNoteTable(db, NOTES_CLASS_DOCUMENT, nullptr, nullptr, &table)), "572")
        << "none of the old notes";
    NotesNoteId id = SaveDoc(db, "new");
    EXPECT_NE(id, 0u);
    NSFDbClose(db);
}

// The access list is handed out in the order of its names compared without case (ASCII
// letters taken as small ones), byte by byte otherwise, on either engine.
TEST_P(DbTest, AccessListIsEnumeratedInNameOrder) {
    NotesDbHandle db = CreateOpen(dbName("order.nsf"));
    ASSERT_NE(db, 0);
    // Added out of order, with characters chosen from both sides of the letters in ASCII. The
    // brackets and the underscore sort after capitals but before small letters, so folding to
    // capitals would give another order.
    const std::vector<std::string> added = {"CN=a_b", "CN=a-b", "CN=A.c", "cn=AB", "CN=b", "CN=a b",
                                            "CN=a1", "CN=a~", "CN=a[", "Zed", "[Group]", "_x", "\xC3\x84rger"};
    for (const std::string& name : added) {
        ASSERT_EQ(NSFDbACLSet(db, name.c_str(), NOTES_ACCESS_READER, 0), NOTES_OK) << name;
    }
    std::vector<std::string> names;
    auto collect = [](void* ctx, const char* name, uint16_t, uint16_t) -> NotesStatus {
        static_cast<std::vector<std::string>*>(ctx)->push_back(name);
        return NOTES_OK;
    };
    ASSERT_EQ(NSFDbACLEnum(db, collect, &names), NOTES_OK);
    // The 13 names added and the two present from the creation, the default entry and the creator.
    // After "cn=a" the next bytes rise from 20 for the space through 2D, 2E, 31, 5B, 5F and 62 to
    // 7E for the tilde, all in hex. "cn=AB" therefore falls between "CN=a_b" and "CN=a~", and the
    // name starting with byte C3 comes last.
    const std::vector<std::string> expected = {
        "-Default-", "[Group]", "_x", "CN=a b", "CN=a-b", "CN=A.c", "CN=a1", "CN=a[", "CN=a_b",
        "cn=AB", "CN=a~", "CN=b", "CN=Test User/O=Acme", "Zed", "\xC3\x84rger"};
    EXPECT_EQ(names, expected);
    NSFDbClose(db);
}
