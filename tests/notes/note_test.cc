// note_test.cc - notes: create/update/open, nothing stored without update, information,
// copies, deletion, conflicts, size.
#include <gtest/gtest.h>

#include <cstring>

#include "inotes.h"
#include "engine_env.h"

using namespace notes_test;

// Follows notes through their life in the C API: made or opened on a database handle, changed in
// memory, written by NSFNoteUpdate and read back through a new handle. SetUp creates notes.nsf and
// keeps its handle in db, which the tests share and TearDown closes; the test that closes db
// itself opens it again for that reason. Where it matters what was really stored, count() and
// sql() read the tables directly, past the note API.
class NoteTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        db = CreateOpen(dbName("notes.nsf"));
        ASSERT_NE(db, 0);
    }
    void TearDown() override { NSFDbClose(db); }
    // Returns the number as text, hence the comparisons with "0" and "1". The table name is pasted
    // into the statement as it is.
    std::string count(const char* table) {
        return sql("notes.nsf", std::string("SELECT count(*) FROM ") + table);
    }
    // Stays 0 when SetUp returns early; gtest runs TearDown even then.
    NotesDbHandle db = 0;
};

TEST_P(NoteTest, NothingReachesTheDatabaseBeforeUpdate) {
    NotesNoteHandle note;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
    ASSERT_EQ(NSFItemSetText(note, "Subject", "draft", NOTES_NUL_TERMINATED), NOTES_OK);
    // Starts at 1 so that the 0 expected below must have been written by the call: a note that was
    // never saved has no ID yet.
    NotesNoteId id = 1;
    ASSERT_EQ(NSFNoteGetId(note, &id), NOTES_OK);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(count("notes"), "0");
    ASSERT_EQ(NSFNoteClose(note), NOTES_OK);
    EXPECT_EQ(count("notes"), "0");
    EXPECT_EQ(count("items"), "0");
}

TEST_P(NoteTest, UpdateThenOpenGivesTheSameNote) {
    NotesNoteHandle note;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
    ASSERT_EQ(NSFItemSetText(note, "Form", "Memo", NOTES_NUL_TERMINATED), NOTES_OK);
    double n = 42.5;
    ASSERT_EQ(NSFItemSetNumber(note, "FolderId", &n), NOTES_OK);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
    NotesNoteInfo info;
    ASSERT_EQ(NSFNoteGetInfo(note, &info), NOTES_OK);
    EXPECT_NE(info.noteId, 0u);
    EXPECT_EQ(info.db, db);
    EXPECT_EQ(info.noteClass, NOTES_CLASS_DOCUMENT);
    EXPECT_EQ(info.oid.sequence, 1u);
    EXPECT_EQ(info.saved, 1);
    NSFNoteClose(note);

    // Opening again after the close makes the checks below read what was stored, not what the
    // first handle held in memory.
    ASSERT_EQ(NSFNoteOpen(db, info.noteId, 0, &note), NOTES_OK);
    char form[16];
    // The item was set as "Form" and is asked for as "form", so item names ignore case. The result
    // is the text length without the terminator, 4 for "Memo".
    EXPECT_EQ(NSFItemGetText(note, "form", form, sizeof form), 4);
    EXPECT_STREQ(form, "Memo");
    EXPECT_EQ(NSFItemGetNumber(note, "FolderId", -1), 42.5);
    // A missing item gives the caller's default.
    EXPECT_EQ(NSFItemGetNumber(note, "Missing", -1), -1);
    NotesNoteInfo again;
    ASSERT_EQ(NSFNoteGetInfo(note, &again), NOTES_OK);
    // The identity and modification time reported right after the save must be byte for byte those
    // found on opening.
    EXPECT_EQ(std::memcmp(&again.oid, &info.oid, sizeof info.oid), 0);
    EXPECT_EQ(std::memcmp(&again.modified, &info.modified, sizeof info.modified), 0);
    // A second save is a new revision of the same note.
    ASSERT_EQ(NSFItemSetText(note, "Form", "Other", NOTES_NUL_TERMINATED), NOTES_OK);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
    ASSERT_EQ(NSFNoteGetInfo(note, &again), NOTES_OK);
    EXPECT_EQ(again.noteId, info.noteId);
    EXPECT_EQ(again.oid.sequence, 2u);
    NSFNoteClose(note);
    EXPECT_EQ(count("notes"), "1");
    // Form and FolderId: the second save replaced the value of Form and left no row of the first
    // revision behind.
    EXPECT_EQ(count("items"), "2");
}

TEST_P(NoteTest, OpenUnknownOrDeletedNote) {
    // A nonzero start shows that a failed open sets the handle to 0.
    NotesNoteHandle note = 9;
    EXPECT_EQ(Code(NSFNoteOpen(db, 4711, 0, &note)), Code(NOTES_ERR_NOTE_NOT_FOUND));
    EXPECT_EQ(note, 0);
    NotesNoteId id = SaveDoc(db, "x");
    ASSERT_EQ(NSFNoteDelete(db, id, 0), NOTES_OK);
    // A deleted ID stays known and gives a different status from 4711, which never existed. Force
    // changes neither answer.
    EXPECT_EQ(Code(NSFNoteOpen(db, id, 0, &note)), Code(NOTES_ERR_NOTE_DELETED));
    EXPECT_EQ(Code(NSFNoteDelete(db, id, NOTES_DELETE_FORCE)), Code(NOTES_ERR_NOTE_DELETED));
    EXPECT_EQ(Code(NSFNoteDelete(db, 4711, NOTES_DELETE_FORCE)), Code(NOTES_ERR_NOTE_NOT_FOUND));
    EXPECT_EQ(count("items"), "0");
    NotesNoteId next = SaveDoc(db, "y");
    EXPECT_GT(next, id) << "IDs of deleted notes are not reused";
}

TEST_P(NoteTest, DeleteWithoutForceRefusesAnOpenNote) {
    NotesNoteId id = SaveDoc(db, "x");
    NotesNoteHandle note;
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOTES_OK);
    EXPECT_EQ(Code(NSFNoteDelete(db, id, 0)), Code(NOTES_ERR_NOTE_IN_USE));
    // Force deletes the note beneath the open handle. The handle can still be used and closed, but
    // a save through it must fail, or the deleted note would come back.
    ASSERT_EQ(NSFNoteDelete(db, id, NOTES_DELETE_FORCE), NOTES_OK);
    EXPECT_EQ(Code(NSFNoteUpdate(note, 0)), Code(NOTES_ERR_NOTE_DELETED)) << "no resurrection";
    NSFNoteClose(note);
}

TEST_P(NoteTest, ConcurrentChangeIsAConflictUnlessForced) {
    NotesNoteId id = SaveDoc(db, "x");
    NotesNoteHandle a, b;
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &a), NOTES_OK);
    // Both handles start from revision 1. The save of a makes revision 2, so b then rests on an
    // outdated revision and is refused.
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &b), NOTES_OK);
    ASSERT_EQ(NSFItemSetText(a, "Subject", "from a", NOTES_NUL_TERMINATED), NOTES_OK);
    ASSERT_EQ(NSFNoteUpdate(a, 0), NOTES_OK);
    ASSERT_EQ(NSFItemSetText(b, "Subject", "from b", NOTES_NUL_TERMINATED), NOTES_OK);
    EXPECT_EQ(Code(NSFNoteUpdate(b, 0)), Code(NOTES_ERR_NOTE_CONFLICT));
    // The refused save left the change of b in memory, so the same handle can be saved again with
    // force, replacing "from a".
    EXPECT_EQ(NSFNoteUpdate(b, NOTES_UPDATE_FORCE), NOTES_OK);
    NSFNoteClose(a);
    NSFNoteClose(b);
    NotesNoteHandle c;
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &c), NOTES_OK);
    char s[16];
    NSFItemGetText(c, "Subject", s, sizeof s);
    EXPECT_STREQ(s, "from b");
    NSFNoteClose(c);
}

TEST_P(NoteTest, CopyIntoAnotherDatabaseAsANewNote) {
    // The mail-delivery path: copy the note, point the copy at another database, clear its ID,
    // give it a new originator ID and save it there; the original stays unsaved.
    NotesDbHandle box = CreateOpen(dbName("mail.box"));
    ASSERT_NE(box, 0);
    NotesNoteHandle note, copy;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
    ASSERT_EQ(NSFItemSetText(note, "Subject", "deliver", NOTES_NUL_TERMINATED), NOTES_OK);
    ASSERT_EQ(NSFNoteCopy(note, &copy), NOTES_OK);
    NotesOriginatorId oid;
    ASSERT_EQ(NSFDbGenerateOID(box, &oid), NOTES_OK);
    ASSERT_EQ(NSFNoteSetDb(copy, box), NOTES_OK);
    ASSERT_EQ(NSFNoteSetId(copy, 0), NOTES_OK);
    ASSERT_EQ(NSFNoteSetOriginatorId(copy, &oid), NOTES_OK);
    ASSERT_EQ(NSFNoteUpdate(copy, 0), NOTES_OK);
    NotesNoteInfo info;
    ASSERT_EQ(NSFNoteGetInfo(copy, &info), NOTES_OK);
    EXPECT_EQ(info.db, box);
    // Only the unique part is compared: the copy must keep the identity generated for it through
    // the save.
    EXPECT_EQ(std::memcmp(&info.oid.unique, &oid.unique, sizeof oid.unique), 0);
    NSFNoteClose(copy);
    NSFNoteClose(note);
    EXPECT_EQ(count("notes"), "0");
    EXPECT_EQ(sql("mail.box", "SELECT count(*) FROM notes"), "1");
    NotesNoteHandle back;
    // The ID comes from the info read after the save, since the copy's own was cleared to 0 and a
    // new one given in box.
    ASSERT_EQ(NSFNoteOpen(box, info.noteId, 0, &back), NOTES_OK);
    char s[16];
    EXPECT_EQ(NSFItemGetText(back, "Subject", s, sizeof s), 7);
    NSFNoteClose(back);
    NSFDbClose(box);
}

TEST_P(NoteTest, CreationTimeCanBeCopiedToAnotherNote) {
    NotesNoteId first = SaveDoc(db, "old");
    NotesNoteHandle src, dst;
    ASSERT_EQ(NSFNoteOpen(db, first, 0, &src), NOTES_OK);
    ASSERT_EQ(NSFNoteCreate(db, &dst), NOTES_OK);
    NotesNoteInfo s, d;
    NSFNoteGetInfo(src, &s);
    NSFNoteGetInfo(dst, &d);
    // Starts from the new note's own originator ID and replaces only the creation time. Taking
    // over the whole ID of src would give both notes the same unique part, which the last check
    // rules out.
    NotesOriginatorId oid = d.oid;
    oid.created = s.oid.created;
    ASSERT_EQ(NSFNoteSetOriginatorId(dst, &oid), NOTES_OK);
    ASSERT_EQ(NSFNoteUpdate(dst, 0), NOTES_OK);
    NotesNoteId id;
    NSFNoteGetId(dst, &id);
    NSFNoteClose(dst);
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &dst), NOTES_OK);
    NSFNoteGetInfo(dst, &d);
    EXPECT_EQ(std::memcmp(&d.oid.created, &s.oid.created, sizeof(NotesTime)), 0);
    EXPECT_NE(std::memcmp(&d.oid.unique, &s.oid.unique, sizeof(NotesTime)), 0);
    NSFNoteClose(dst);
    NSFNoteClose(src);
}

TEST_P(NoteTest, MemorySizeGrowsWithItems) {
    NotesNoteHandle note;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
    uint32_t empty = 0, full = 0;
    ASSERT_EQ(OSMemGetSize(note, &empty), NOTES_OK);
    ASSERT_EQ(NSFItemSetText(note, "Body", std::string(1000, 'b').c_str(), NOTES_NUL_TERMINATED), NOTES_OK);
    ASSERT_EQ(OSMemGetSize(note, &full), NOTES_OK);
    // A lower bound only: the 1000 characters must be counted, while the overhead per item is left
    // open.
    EXPECT_GE(full, empty + 1000);
    EXPECT_EQ(Code(OSMemGetSize(db, &full)), Code(NOTES_ERR_INVALID_HANDLE)) << "a database has no size";
    NSFNoteClose(note);
    // A closed handle is no longer valid, so a second close gives a status.
    EXPECT_EQ(Code(NSFNoteClose(note)), Code(NOTES_ERR_INVALID_HANDLE));
}

TEST_P(NoteTest, WrongKindOfHandleIsRefused) {
    NotesNoteHandle note;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
    NotesNoteHandle bad;
    // Note and database handles are told apart in both directions: a note is refused where a
    // database is needed, and the reverse.
    EXPECT_EQ(Code(NSFNoteCreate(note, &bad)), Code(NOTES_ERR_INVALID_HANDLE));
    EXPECT_EQ(Code(NSFNoteUpdate(db, 0)), Code(NOTES_ERR_INVALID_HANDLE));
    // The handle is right here, but two classes are combined, so the error is about the argument.
    EXPECT_EQ(Code(NSFNoteSetClass(note, NOTES_CLASS_DOCUMENT | NOTES_CLASS_AGENT)), Code(NOTES_ERR_INVALID_ARGUMENT));
    NSFNoteClose(note);
}

TEST_P(NoteTest, NoteOutlivesItsDatabaseHandle) {
    NotesNoteHandle note;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
    // The open note must keep its database usable by itself, as the save that follows still has to
    // reach the file.
    ASSERT_EQ(NSFDbClose(db), NOTES_OK);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
    NotesNoteInfo info;
    ASSERT_EQ(NSFNoteGetInfo(note, &info), NOTES_OK);
    EXPECT_EQ(info.db, 0) << "the handle is gone";
    NSFNoteClose(note);
    EXPECT_EQ(count("notes"), "1");
    // Gives db a live handle again for TearDown to close.
    ASSERT_EQ(NSFDbOpen(dbName("notes.nsf").c_str(), &db), NOTES_OK);
}

INSTANTIATE_TEST_SUITE_P(Engines, NoteTest, kEngines, EngineName);
