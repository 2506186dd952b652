// db_test.cc - databases: create/open/delete, IDs, information block, space, access lists,
// modified-note tables (572), copying notes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>

#include "inotes.h"
#include "notes_env.h"

using namespace notes_test;

class DbTest : public ::testing::Test {
protected:
    NotesEnv env;
};

TEST_F(DbTest, CreateFailsWhenTheFileExistsAndKeepsIt) {
    ASSERT_EQ(NSFDbCreate("a.nsf", DBCLASS_NOTEFILE), NOERROR);
    DBHANDLE db;
    ASSERT_EQ(NSFDbOpen("a.nsf", &db), NOERROR);
    NOTEID id = SaveDoc(db, "keep me");
    NSFDbClose(db);
    EXPECT_EQ(Code(NSFDbCreate("a.nsf", DBCLASS_NOTEFILE)), Code(ERR_DB_EXISTS));
    WriteFile(env.path("plain.txt"), 10, true);
    EXPECT_EQ(Code(NSFDbCreate("plain.txt", DBCLASS_NOTEFILE)), Code(ERR_DB_EXISTS));
    EXPECT_EQ(ReadFile(env.path("plain.txt")).size(), 10u);
    ASSERT_EQ(NSFDbOpen("a.nsf", &db), NOERROR);
    NOTEHANDLE note;
    EXPECT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
    NSFNoteClose(note);
    NSFDbClose(db);
}

TEST_F(DbTest, FilesAreOwnerOnly) {
    ASSERT_EQ(NSFDbCreate("perm.nsf", DBCLASS_NOTEFILE), NOERROR);
    struct stat st{};
    ASSERT_EQ(::stat(env.path("perm.nsf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DbTest, OpenMissingGivesNotFound) {
    DBHANDLE db = 77;
    EXPECT_EQ(Code(NSFDbOpen("nothing.nsf", &db)), Code(ERR_DB_NOT_FOUND));
    EXPECT_EQ(db, 0);
    EXPECT_EQ(Code(NSFDbClose(1234)), Code(ERR_INVALID_HANDLE));
}

TEST_F(DbTest, DeleteTakesSideFilesAndIsRefusedWhileOpen) {
    DBHANDLE db = CreateOpen("d.nsf");
    ASSERT_NE(db, 0);
    ASSERT_NE(SaveDoc(db, "x"), 0u);
    EXPECT_TRUE(FileExists(env.path("d.nsf-wal")));
    EXPECT_EQ(Code(NSFDbDelete("d.nsf")), Code(ERR_DB_IN_USE));
    EXPECT_EQ(Code(NSFDbDelete((env.dataDir() + "/./d.nsf").c_str())), Code(ERR_DB_IN_USE))
        << "another spelling of the same file";
    NSFDbClose(db);
    ASSERT_EQ(NSFDbDelete("d.nsf"), NOERROR);
    EXPECT_FALSE(FileExists(env.path("d.nsf")));
    EXPECT_FALSE(FileExists(env.path("d.nsf-wal")));
    EXPECT_FALSE(FileExists(env.path("d.nsf-shm")));
    EXPECT_EQ(Code(NSFDbDelete("d.nsf")), Code(ERR_DB_NOT_FOUND));
    WriteFile(env.path("other.txt"), 100, true);
    EXPECT_EQ(Code(NSFDbDelete("other.txt")), Code(ERR_NOT_A_DATABASE));
    EXPECT_TRUE(FileExists(env.path("other.txt")));
}

TEST_F(DbTest, IdIsTheCreationTime) {
    time_t before = std::time(nullptr);
    DBHANDLE db = CreateOpen("id.nsf");
    time_t after = std::time(nullptr);
    ASSERT_NE(db, 0);
    DBID id;
    ASSERT_EQ(NSFDbIDGet(db, &id), NOERROR);
    int64_t us = static_cast<int64_t>((static_cast<uint64_t>(id.innards[1]) << 32) | id.innards[0]);
    EXPECT_GE(us / 1000000, before);
    EXPECT_LE(us / 1000000, after);
    NSFDbClose(db);
    ASSERT_EQ(NSFDbOpen("id.nsf", &db), NOERROR);
    DBID again;
    ASSERT_EQ(NSFDbIDGet(db, &again), NOERROR);
    EXPECT_EQ(std::memcmp(&id, &again, sizeof id), 0);
    TIMEFIELDS tf;
    ASSERT_EQ(TimeGMToLocal(&id, &tf), NOERROR);
    struct tm lt{};
    localtime_r(&before, &lt);
    EXPECT_EQ(tf.year, lt.tm_year + 1900);
    NSFDbClose(db);
}

TEST_F(DbTest, InformationBlockTitleRoundTrip) {
    DBHANDLE db = CreateOpen("info.nsf");
    ASSERT_NE(db, 0);
    char info[NSF_INFO_SIZE];
    ASSERT_EQ(NSFDbInfoGet(db, info), NOERROR);
    char title[NSF_INFO_SIZE];
    ASSERT_EQ(NSFDbInfoTitleGet(info, title, sizeof title), NOERROR);
    EXPECT_STREQ(title, "");
    std::strcpy(info, "old\nCategory\n#1StdR4");
    ASSERT_EQ(NSFDbInfoTitleSet(info, "Folder f\xC3\xBCr Bilder"), NOERROR);
    EXPECT_STREQ(info, "Folder f\xC3\xBCr Bilder\nCategory\n#1StdR4");
    ASSERT_EQ(NSFDbInfoSet(db, info), NOERROR);
    NSFDbClose(db);
    ASSERT_EQ(NSFDbOpen("info.nsf", &db), NOERROR);
    char back[NSF_INFO_SIZE];
    ASSERT_EQ(NSFDbInfoGet(db, back), NOERROR);
    ASSERT_EQ(NSFDbInfoTitleGet(back, title, sizeof title), NOERROR);
    EXPECT_STREQ(title, "Folder f\xC3\xBCr Bilder");
    NSFDbClose(db);
}

TEST_F(DbTest, LongTitleIsCutToFitTheBlock) {
    char info[NSF_INFO_SIZE] = {0};
    std::string longTitle(200, 'T');
    longTitle[126] = '\xC3';  // a two-byte character across the limit
    longTitle[127] = '\xA9';
    ASSERT_EQ(NSFDbInfoTitleSet(info, longTitle.c_str()), NOERROR);
    EXPECT_EQ(std::strlen(info), 126u);
    char title[8];
    EXPECT_EQ(Code(NSFDbInfoTitleGet(info, title, sizeof title)), Code(ERR_BUFFER_TOO_SMALL));
    EXPECT_STREQ(title, "TTTTTTT");
}

TEST_F(DbTest, SpaceUsageGrowsWithData) {
    DBHANDLE db = CreateOpen("space.nsf");
    ASSERT_NE(db, 0);
    uint32_t alloc1 = 0, free1 = 0;
    ASSERT_EQ(NSFDbSpaceUsage(db, &alloc1, &free1), NOERROR);
    EXPECT_GT(alloc1, 0u);
    for (int i = 0; i < 50; ++i) {
        ASSERT_NE(SaveDoc(db, std::string(2000, 'x')), 0u);
    }
    uint32_t alloc2 = 0, free2 = 0;
    ASSERT_EQ(NSFDbSpaceUsage(db, &alloc2, &free2), NOERROR);
    EXPECT_GT(alloc2, alloc1 + 50 * 2000 / 2);
    EXPECT_LE(free2, alloc2);
    NSFDbClose(db);
}

TEST_F(DbTest, AccessLevelFromOwnEntryElseDefault) {
    DBHANDLE db = CreateOpen("acl.nsf");
    ASSERT_NE(db, 0);
    uint16_t level = 99, flags = 99;
    ASSERT_EQ(NSFDbAccessGet(db, &level, &flags), NOERROR);
    EXPECT_EQ(level, ACCESS_MANAGER) << "the creator is manager";
    ASSERT_EQ(NSFDbACLDelete(db, "cn=test user/o=acme"), NOERROR) << "names are case-blind";
    ASSERT_EQ(NSFDbACLSet(db, ACL_DEFAULT_ENTRY, ACCESS_AUTHOR,
                          ACCESS_FLAG_NO_CREATE_DOCUMENTS | ACCESS_FLAG_NO_DELETE_DOCUMENTS), NOERROR);
    ASSERT_EQ(NSFDbAccessGet(db, &level, &flags), NOERROR);
    EXPECT_EQ(level, ACCESS_AUTHOR);
    EXPECT_EQ(flags, ACCESS_FLAG_NO_CREATE_DOCUMENTS | ACCESS_FLAG_NO_DELETE_DOCUMENTS);
    ASSERT_EQ(NSFDbACLSet(db, "CN=Test User/O=Acme", ACCESS_READER, 0), NOERROR);
    ASSERT_EQ(NSFDbAccessGet(db, &level, &flags), NOERROR);
    EXPECT_EQ(level, ACCESS_READER);
    EXPECT_EQ(flags, 0);
    ASSERT_EQ(NSFDbACLDelete(db, "CN=Test User/O=Acme"), NOERROR);
    ASSERT_EQ(NSFDbACLDelete(db, ACL_DEFAULT_ENTRY), NOERROR);
    ASSERT_EQ(NSFDbAccessGet(db, &level, &flags), NOERROR);
    EXPECT_EQ(level, ACCESS_NONE);
    EXPECT_EQ(Code(NSFDbACLDelete(db, ACL_DEFAULT_ENTRY)), Code(ERR_ACL_NO_ENTRY));
    EXPECT_EQ(Code(NSFDbACLSet(db, "x", 7, 0)), Code(ERR_INVALID_ARGUMENT));
    NSFDbClose(db);
}

TEST_F(DbTest, CopyAclReplacesTheDestinationList) {
    DBHANDLE src = CreateOpen("src.nsf");
    DBHANDLE dst = CreateOpen("dst.nsf");
    ASSERT_NE(src, 0);
    ASSERT_NE(dst, 0);
    ASSERT_EQ(NSFDbACLSet(src, "Reader'); DROP TABLE acl; --", ACCESS_READER, 0), NOERROR);
    ASSERT_EQ(NSFDbACLSet(dst, "OnlyInDest", ACCESS_EDITOR, 0), NOERROR);
    ASSERT_EQ(NSFDbCopyACL(src, dst), NOERROR);
    uint16_t level, flags;
    ASSERT_EQ(NSFDbACLGet(dst, "Reader'); DROP TABLE acl; --", &level, &flags), NOERROR);
    EXPECT_EQ(level, ACCESS_READER);
    EXPECT_EQ(Code(NSFDbACLGet(dst, "OnlyInDest", &level, &flags)), Code(ERR_ACL_NO_ENTRY));
    std::vector<std::string> names;
    auto collect = [](void* ctx, const char* name, uint16_t, uint16_t) -> STATUS {
        static_cast<std::vector<std::string>*>(ctx)->push_back(name);
        return NOERROR;
    };
    ASSERT_EQ(NSFDbACLEnum(dst, collect, &names), NOERROR);
    EXPECT_EQ(names.size(), 3u);  // -Default-, the creator, the reader
    NSFDbClose(src);
    NSFDbClose(dst);
}

TEST_F(DbTest, ModifiedNoteTableAnd572) {
    DBHANDLE db = CreateOpen("mod.nsf");
    ASSERT_NE(db, 0);
    MEMHANDLE table = 5;
    EXPECT_EQ(Code(NSFDbGetModifiedNoteTable(db, NOTE_CLASS_ALL, nullptr, nullptr, &table)), "572");
    EXPECT_EQ(table, 0);
    NOTEID a = SaveDoc(db, "a");
    NOTEHANDLE agent;
    ASSERT_EQ(NSFNoteCreate(db, &agent), NOERROR);
    ASSERT_EQ(NSFNoteSetClass(agent, NOTE_CLASS_AGENT), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(agent, 0), NOERROR);
    NOTEID agentId;
    NSFNoteGetId(agent, &agentId);
    NSFNoteClose(agent);
    TIMEDATE until;
    ASSERT_EQ(NSFDbGetModifiedNoteTable(db, NOTE_CLASS_ALL, nullptr, &until, &table), NOERROR);
    EXPECT_EQ(IDEntries(table), 2u);
    EXPECT_TRUE(IDIsPresent(table, a));
    EXPECT_TRUE(IDIsPresent(table, agentId));
    IDDestroyTable(table);
    ASSERT_EQ(NSFDbGetModifiedNoteTable(db, NOTE_CLASS_DOCUMENT, nullptr, nullptr, &table), NOERROR);
    EXPECT_EQ(IDEntries(table), 1u);
    NotesMemFree(table);
    EXPECT_EQ(Code(NSFDbGetModifiedNoteTable(db, NOTE_CLASS_ALL, &until, nullptr, &table)), "572");
    NOTEID b = SaveDoc(db, "b");
    ASSERT_EQ(NSFDbGetModifiedNoteTable(db, NOTE_CLASS_ALL, &until, nullptr, &table), NOERROR);
    NOTEID first = 0;
    ASSERT_TRUE(IDScan(table, 1, &first));
    EXPECT_EQ(first, b);
    IDDestroyTable(table);
    ASSERT_EQ(NSFNoteDelete(db, a, DELETE_FORCE), NOERROR);
    ASSERT_EQ(NSFDbGetModifiedNoteTable(db, NOTE_CLASS_DOCUMENT, nullptr, nullptr, &table), NOERROR);
    EXPECT_FALSE(IDIsPresent(table, a)) << "deleted notes are not listed";
    IDDestroyTable(table);
    NSFDbClose(db);
}

TEST_F(DbTest, CopyNoteCarriesItemsAndChecksDatabaseIds) {
    DBHANDLE src = CreateOpen("tmpl.nsf");
    DBHANDLE dst = CreateOpen("new.nsf");
    ASSERT_NE(src, 0);
    ASSERT_NE(dst, 0);
    NOTEHANDLE note;
    ASSERT_EQ(NSFNoteCreate(src, &note), NOERROR);
    ASSERT_EQ(NSFNoteSetClass(note, NOTE_CLASS_AGENT), NOERROR);
    ASSERT_EQ(NSFItemSetText(note, "$TITLE", "PostAgent", NOTES_NUL_TERMINATED), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NOTEINFO info;
    ASSERT_EQ(NSFNoteGetInfo(note, &info), NOERROR);
    NSFNoteClose(note);
    DBID srcId, dstId;
    NSFDbIDGet(src, &srcId);
    NSFDbIDGet(dst, &dstId);
    NOTEID newId = 0;
    EXPECT_EQ(Code(NSFDbCopyNote(src, &dstId, dst, &dstId, info.noteId, &newId)), Code(ERR_DBID_MISMATCH));
    ASSERT_EQ(NSFDbCopyNote(src, &srcId, dst, &dstId, info.noteId, &newId), NOERROR);
    ASSERT_NE(newId, 0u);
    ASSERT_EQ(NSFNoteOpen(dst, newId, 0, &note), NOERROR);
    NOTEINFO copied;
    ASSERT_EQ(NSFNoteGetInfo(note, &copied), NOERROR);
    EXPECT_EQ(copied.noteClass, NOTE_CLASS_AGENT);
    EXPECT_EQ(std::memcmp(&copied.oid.unique, &info.oid.unique, sizeof(TIMEDATE)), 0);
    EXPECT_EQ(std::memcmp(&copied.oid.created, &info.oid.created, sizeof(TIMEDATE)), 0);
    char title[32];
    EXPECT_EQ(NSFItemGetText(note, "$TITLE", title, sizeof title), 9);
    NSFNoteClose(note);
    EXPECT_EQ(Code(NSFDbCopyNote(src, nullptr, dst, nullptr, 9999, &newId)), Code(ERR_NOTE_NOT_FOUND));
    NSFDbClose(src);
    NSFDbClose(dst);
}

TEST_F(DbTest, GenerateOidIsUnique) {
    DBHANDLE db = CreateOpen("oid.nsf");
    ASSERT_NE(db, 0);
    ORIGINATORID a, b;
    ASSERT_EQ(NSFDbGenerateOID(db, &a), NOERROR);
    ASSERT_EQ(NSFDbGenerateOID(db, &b), NOERROR);
    EXPECT_NE(std::memcmp(&a.unique, &b.unique, sizeof a.unique), 0);
    EXPECT_EQ(a.sequence, 0u);
    NSFDbClose(db);
}
