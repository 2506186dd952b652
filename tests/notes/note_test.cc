// note_test.cc - notes: create/update/open, nothing stored without update, information,
// copies, deletion, conflicts, size.
#include <gtest/gtest.h>

#include <cstring>

#include "inotes.h"
#include "notes_env.h"

using namespace notes_test;

class NoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = CreateOpen("notes.nsf");
        ASSERT_NE(db, 0);
    }
    void TearDown() override { NSFDbClose(db); }
    std::string count(const char* table) {
        return Query(env.path("notes.nsf"), std::string("SELECT count(*) FROM ") + table);
    }
    NotesEnv env;
    DBHANDLE db = 0;
};

TEST_F(NoteTest, NothingReachesTheDatabaseBeforeUpdate) {
    NOTEHANDLE note;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
    ASSERT_EQ(NSFItemSetText(note, "Subject", "draft", NOTES_NUL_TERMINATED), NOERROR);
    NOTEID id = 1;
    ASSERT_EQ(NSFNoteGetId(note, &id), NOERROR);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(count("notes"), "0");
    ASSERT_EQ(NSFNoteClose(note), NOERROR);
    EXPECT_EQ(count("notes"), "0");
    EXPECT_EQ(count("items"), "0");
}

TEST_F(NoteTest, UpdateThenOpenGivesTheSameNote) {
    NOTEHANDLE note;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
    ASSERT_EQ(NSFItemSetText(note, "Form", "Memo", NOTES_NUL_TERMINATED), NOERROR);
    double n = 42.5;
    ASSERT_EQ(NSFItemSetNumber(note, "FolderId", &n), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NOTEINFO info;
    ASSERT_EQ(NSFNoteGetInfo(note, &info), NOERROR);
    EXPECT_NE(info.noteId, 0u);
    EXPECT_EQ(info.db, db);
    EXPECT_EQ(info.noteClass, NOTE_CLASS_DOCUMENT);
    EXPECT_EQ(info.oid.sequence, 1u);
    EXPECT_EQ(info.saved, 1);
    NSFNoteClose(note);

    ASSERT_EQ(NSFNoteOpen(db, info.noteId, 0, &note), NOERROR);
    char form[16];
    EXPECT_EQ(NSFItemGetText(note, "form", form, sizeof form), 4);
    EXPECT_STREQ(form, "Memo");
    EXPECT_EQ(NSFItemGetNumber(note, "FolderId", -1), 42.5);
    EXPECT_EQ(NSFItemGetNumber(note, "Missing", -1), -1);
    NOTEINFO again;
    ASSERT_EQ(NSFNoteGetInfo(note, &again), NOERROR);
    EXPECT_EQ(std::memcmp(&again.oid, &info.oid, sizeof info.oid), 0);
    EXPECT_EQ(std::memcmp(&again.modified, &info.modified, sizeof info.modified), 0);
    // A second save is a new revision of the same note.
    ASSERT_EQ(NSFItemSetText(note, "Form", "Other", NOTES_NUL_TERMINATED), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    ASSERT_EQ(NSFNoteGetInfo(note, &again), NOERROR);
    EXPECT_EQ(again.noteId, info.noteId);
    EXPECT_EQ(again.oid.sequence, 2u);
    NSFNoteClose(note);
    EXPECT_EQ(count("notes"), "1");
    EXPECT_EQ(count("items"), "2");
}

TEST_F(NoteTest, OpenUnknownOrDeletedNote) {
    NOTEHANDLE note = 9;
    EXPECT_EQ(Code(NSFNoteOpen(db, 4711, 0, &note)), Code(ERR_NOTE_NOT_FOUND));
    EXPECT_EQ(note, 0);
    NOTEID id = SaveDoc(db, "x");
    ASSERT_EQ(NSFNoteDelete(db, id, 0), NOERROR);
    EXPECT_EQ(Code(NSFNoteOpen(db, id, 0, &note)), Code(ERR_NOTE_DELETED));
    EXPECT_EQ(Code(NSFNoteDelete(db, id, DELETE_FORCE)), Code(ERR_NOTE_DELETED));
    EXPECT_EQ(Code(NSFNoteDelete(db, 4711, DELETE_FORCE)), Code(ERR_NOTE_NOT_FOUND));
    EXPECT_EQ(count("items"), "0");
    NOTEID next = SaveDoc(db, "y");
    EXPECT_GT(next, id) << "IDs of deleted notes are not reused";
}

TEST_F(NoteTest, DeleteWithoutForceRefusesAnOpenNote) {
    NOTEID id = SaveDoc(db, "x");
    NOTEHANDLE note;
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
    EXPECT_EQ(Code(NSFNoteDelete(db, id, 0)), Code(ERR_NOTE_IN_USE));
    ASSERT_EQ(NSFNoteDelete(db, id, DELETE_FORCE), NOERROR);
    EXPECT_EQ(Code(NSFNoteUpdate(note, 0)), Code(ERR_NOTE_DELETED)) << "no resurrection";
    NSFNoteClose(note);
}

TEST_F(NoteTest, ConcurrentChangeIsAConflictUnlessForced) {
    NOTEID id = SaveDoc(db, "x");
    NOTEHANDLE a, b;
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &a), NOERROR);
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &b), NOERROR);
    ASSERT_EQ(NSFItemSetText(a, "Subject", "from a", NOTES_NUL_TERMINATED), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(a, 0), NOERROR);
    ASSERT_EQ(NSFItemSetText(b, "Subject", "from b", NOTES_NUL_TERMINATED), NOERROR);
    EXPECT_EQ(Code(NSFNoteUpdate(b, 0)), Code(ERR_NOTE_CONFLICT));
    EXPECT_EQ(NSFNoteUpdate(b, UPDATE_FORCE), NOERROR);
    NSFNoteClose(a);
    NSFNoteClose(b);
    NOTEHANDLE c;
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &c), NOERROR);
    char s[16];
    NSFItemGetText(c, "Subject", s, sizeof s);
    EXPECT_STREQ(s, "from b");
    NSFNoteClose(c);
}

TEST_F(NoteTest, CopyIntoAnotherDatabaseAsANewNote) {
    // The mail-delivery path: copy the note, point the copy at another database, clear its ID,
    // give it a new originator ID and save it there; the original stays unsaved.
    DBHANDLE box = CreateOpen("mail.box");
    ASSERT_NE(box, 0);
    NOTEHANDLE note, copy;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
    ASSERT_EQ(NSFItemSetText(note, "Subject", "deliver", NOTES_NUL_TERMINATED), NOERROR);
    ASSERT_EQ(NSFNoteCopy(note, &copy), NOERROR);
    ORIGINATORID oid;
    ASSERT_EQ(NSFDbGenerateOID(box, &oid), NOERROR);
    ASSERT_EQ(NSFNoteSetDb(copy, box), NOERROR);
    ASSERT_EQ(NSFNoteSetId(copy, 0), NOERROR);
    ASSERT_EQ(NSFNoteSetOriginatorId(copy, &oid), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(copy, 0), NOERROR);
    NOTEINFO info;
    ASSERT_EQ(NSFNoteGetInfo(copy, &info), NOERROR);
    EXPECT_EQ(info.db, box);
    EXPECT_EQ(std::memcmp(&info.oid.unique, &oid.unique, sizeof oid.unique), 0);
    NSFNoteClose(copy);
    NSFNoteClose(note);
    EXPECT_EQ(count("notes"), "0");
    EXPECT_EQ(Query(env.path("mail.box"), "SELECT count(*) FROM notes"), "1");
    NOTEHANDLE back;
    ASSERT_EQ(NSFNoteOpen(box, info.noteId, 0, &back), NOERROR);
    char s[16];
    EXPECT_EQ(NSFItemGetText(back, "Subject", s, sizeof s), 7);
    NSFNoteClose(back);
    NSFDbClose(box);
}

TEST_F(NoteTest, CreationTimeCanBeCopiedToAnotherNote) {
    NOTEID first = SaveDoc(db, "old");
    NOTEHANDLE src, dst;
    ASSERT_EQ(NSFNoteOpen(db, first, 0, &src), NOERROR);
    ASSERT_EQ(NSFNoteCreate(db, &dst), NOERROR);
    NOTEINFO s, d;
    NSFNoteGetInfo(src, &s);
    NSFNoteGetInfo(dst, &d);
    ORIGINATORID oid = d.oid;
    oid.created = s.oid.created;
    ASSERT_EQ(NSFNoteSetOriginatorId(dst, &oid), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(dst, 0), NOERROR);
    NOTEID id;
    NSFNoteGetId(dst, &id);
    NSFNoteClose(dst);
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &dst), NOERROR);
    NSFNoteGetInfo(dst, &d);
    EXPECT_EQ(std::memcmp(&d.oid.created, &s.oid.created, sizeof(TIMEDATE)), 0);
    EXPECT_NE(std::memcmp(&d.oid.unique, &s.oid.unique, sizeof(TIMEDATE)), 0);
    NSFNoteClose(dst);
    NSFNoteClose(src);
}

TEST_F(NoteTest, MemorySizeGrowsWithItems) {
    NOTEHANDLE note;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
    uint32_t empty = 0, full = 0;
    ASSERT_EQ(OSMemGetSize(note, &empty), NOERROR);
    ASSERT_EQ(NSFItemSetText(note, "Body", std::string(1000, 'b').c_str(), NOTES_NUL_TERMINATED), NOERROR);
    ASSERT_EQ(OSMemGetSize(note, &full), NOERROR);
    EXPECT_GE(full, empty + 1000);
    EXPECT_EQ(Code(OSMemGetSize(db, &full)), Code(ERR_INVALID_HANDLE)) << "a database has no size";
    NSFNoteClose(note);
    EXPECT_EQ(Code(NSFNoteClose(note)), Code(ERR_INVALID_HANDLE));
}

TEST_F(NoteTest, WrongKindOfHandleIsRefused) {
    NOTEHANDLE note;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
    NOTEHANDLE bad;
    EXPECT_EQ(Code(NSFNoteCreate(note, &bad)), Code(ERR_INVALID_HANDLE));
    EXPECT_EQ(Code(NSFNoteUpdate(db, 0)), Code(ERR_INVALID_HANDLE));
    EXPECT_EQ(Code(NSFNoteSetClass(note, NOTE_CLASS_DOCUMENT | NOTE_CLASS_AGENT)), Code(ERR_INVALID_ARGUMENT));
    NSFNoteClose(note);
}

TEST_F(NoteTest, NoteOutlivesItsDatabaseHandle) {
    NOTEHANDLE note;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
    ASSERT_EQ(NSFDbClose(db), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NOTEINFO info;
    ASSERT_EQ(NSFNoteGetInfo(note, &info), NOERROR);
    EXPECT_EQ(info.db, 0) << "the handle is gone";
    NSFNoteClose(note);
    EXPECT_EQ(count("notes"), "1");
    ASSERT_EQ(NSFDbOpen("notes.nsf", &db), NOERROR);
}
