// attach_test.cc - attachments: streamed round trips (compressed and not), the $FILE value
// layout, unsaved data removed, data copied with notes between databases.
#include <gtest/gtest.h>

#include <cstdint>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "inotes.h"
#include "engine_env.h"

using namespace notes_test;

class AttachTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skip or a fatal failure in the base SetUp leaves only that function, so it has to be
        // asked about here; otherwise the lines below would go on without a usable environment.
        if (IsSkipped() || HasFatalFailure()) return;
        db = CreateOpen(dbName("att.nsf"));
        ASSERT_NE(db, 0);
    }
    // Closes whatever handle db holds at the end, which need not be the one from SetUp: the orphan
    // test closes and reopens the database into the same member.
    void TearDown() override { NSFDbClose(db); }
    // Results come back as text, so counts are compared with strings such as "1". The file
    // argument is the plain name, without dbName.
    std::string q(const std::string& query, const char* file = "att.nsf") {
        return sql(file, query);
    }
    // Uses EXPECT because the fatal ASSERT macros need a function returning void. A failed step
    // therefore doesn't stop the helper; id starts as 0, and callers that depend on the note test
    // the result against 0.
    NotesNoteId attachAndSave(const std::string& src, const char* name, uint16_t encoding) {
        NotesNoteHandle note;
        NotesNoteId id = 0;
        EXPECT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
        // The 5 is the length of "$FILE" without its terminating NUL; item names are passed with a
        // length throughout these tests.
        EXPECT_EQ(NSFNoteAttachFile(note, "$FILE", 5, src.c_str(), name, encoding), NOTES_OK);
        EXPECT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
        NSFNoteGetId(note, &id);
        NSFNoteClose(note);
        return id;
    }
    NotesDbHandle db = 0;
};

TEST_P(AttachTest, RoundTripCompressedAndPlain) {
    struct Case {
        const char* name;
        size_t size;
        bool text;
        uint16_t encoding;
        const char* compression;
    };
    // The last field is the compression column as text. Asking for compression records "2" even
    // for random bytes and for an empty file, so the column tells what was asked for, not whether
    // it saved space. The first size is 17 bytes more than 3 MB, which leaves a short last piece.
    const Case cases[] = {
        {"compressible, 3841", 3 * 1024 * 1024 + 17, true, NOTES_ATTACH_ENCODING_COMPRESS, "2"},
        {"random, 3841", 1024 * 1024 + 3, false, NOTES_ATTACH_ENCODING_COMPRESS, "2"},
        {"random, 3840", 700 * 1024, false, NOTES_ATTACH_ENCODING_AS_GIVEN, "0"},
        {"text, 0", 300 * 1024, true, NOTES_ATTACH_ENCODING_PLAIN, "0"},
        {"empty file, 3841", 0, true, NOTES_ATTACH_ENCODING_COMPRESS, "2"},
        {"empty file, 0", 0, true, NOTES_ATTACH_ENCODING_PLAIN, "0"},
    };
    unsigned seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string src = env.path("src.bin");
        std::string out = env.path("out.bin");
        // Each case writes over the same src.bin with another seed, so bytes left from an earlier
        // case would not pass for this one's.
        WriteFile(src, c.size, c.text, seed++);
        NotesNoteId id = attachAndSave(src, "QELD001.TIF", c.encoding);
        ASSERT_NE(id, 0u);
        std::string objectRow = "SELECT compression FROM objects WHERE note_id = " + std::to_string(id);
        EXPECT_EQ(q(objectRow), c.compression);
        // Random bytes do not shrink, and for an empty file the limit would be 0, which no
        // unsigned size is below. That leaves the first case: 3145745 bytes must be stored in
        // fewer than 314574.
        if (c.text && c.size > 0 && c.encoding == NOTES_ATTACH_ENCODING_COMPRESS) {
            std::string stored = q("SELECT stored_size FROM objects WHERE note_id = " + std::to_string(id));
            EXPECT_LT(std::stoull(stored), c.size / 10) << "compressed";
        }
        NotesNoteHandle note;
        ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOTES_OK);
        NotesBlockRef item;
        ASSERT_EQ(NSFItemInfo(note, "$FILE", 5, &item, nullptr, nullptr, nullptr), NOTES_OK);
        ASSERT_EQ(NSFNoteExtractFile(note, item, out.c_str(), nullptr), NOTES_OK);
        // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not
        // megabytes of file contents.
        EXPECT_TRUE(ReadFile(out) == ReadFile(src)) << "bytes differ";
        ::unlink(out.c_str());
        // The output was removed just before, so this call has to make the file itself. The size
        // is enough here, as the bytes were compared after the extraction by item.
        ASSERT_EQ(NSFNoteExtractFileByName(note, "QELD001.TIF", out.c_str()), NOTES_OK);
        EXPECT_EQ(ReadFile(out).size(), c.size);
        EXPECT_EQ(Code(NSFNoteExtractFileByName(note, "qeld001.tif", out.c_str())),
                  Code(NOTES_ERR_ATTACHMENT_NOT_FOUND)) << "names compare with case";
        NSFNoteClose(note);
    }
}

// Reads the item value byte by byte, low byte first, so the test pins the stored layout itself and
// does not depend on how a struct is laid out in memory.
TEST_P(AttachTest, FileValueLayoutAtTheDocumentedOffsets) {
    std::string src = env.path("data.bin");
    WriteFile(src, 12345, false);
    NotesNoteHandle note;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
    ASSERT_EQ(NSFNoteAttachFile(note, "$FILE", 5, src.c_str(), "DDD.001", NOTES_ATTACH_ENCODING_COMPRESS), NOTES_OK);
    NotesBlockRef item, value;
    uint16_t type;
    uint32_t length;
    ASSERT_EQ(NSFItemInfo(note, "$FILE", 5, &item, &type, &value, &length), NOTES_OK);
    EXPECT_EQ(type, NOTES_TYPE_OBJECT);
    // 38 bytes of fixed part and the 7 letters of "DDD.001"; the name has no terminating NUL in
    // the value.
    ASSERT_EQ(length, 38u + 7);
    // p points into the locked block, so the reads through it have to stay before the unlock.
    auto* p = static_cast<const unsigned char*>(NotesBlockLock(value));
    EXPECT_EQ(p[0] | (p[1] << 8), NOTES_TYPE_OBJECT);
    EXPECT_EQ(p[2] | (p[3] << 8), NOTES_OBJECT_FILE);
    EXPECT_EQ(p[8] | (p[9] << 8), 7) << "name length at offset 8";
    EXPECT_EQ(std::memcmp(p + 38, "DDD.001", 7), 0) << "name at offset 38";
    EXPECT_EQ(p[12] | (p[13] << 8), NOTES_COMPRESS_ZLIB);
    // The file size is four bytes from offset 18. 12345 is 0x3039, so they read 0x39, 0x30, 0, 0.
    // The top byte is widened to unsigned before the shift, since shifting it as an int could
    // reach the sign bit.
    uint32_t size = p[18] | (p[19] << 8) | (p[20] << 16) | (static_cast<uint32_t>(p[21]) << 24);
    EXPECT_EQ(size, 12345u);
    NotesBlockUnlock(value);
    uint16_t flags;
    // The flags are the one output wanted; null is passed for the others.
    NSFItemQuery(note, item, nullptr, 0, nullptr, &flags, nullptr, nullptr, nullptr);
    EXPECT_EQ(flags, NOTES_ITEM_SIGN | NOTES_ITEM_SEAL | NOTES_ITEM_SUMMARY);
    NSFNoteClose(note);
}

TEST_P(AttachTest, UnsavedAttachmentLeavesNothing) {
    std::string src = env.path("data.bin");
    WriteFile(src, 600 * 1024, false);
    NotesNoteHandle note;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
    ASSERT_EQ(NSFNoteAttachFile(note, "$FILE", 5, src.c_str(), "a.bin", 0), NOTES_OK);
    // The row is there before any NSFNoteUpdate, so an attachment takes room in the database from
    // the attach on, and something has to remove it if no save follows.
    EXPECT_EQ(q("SELECT count(*) FROM objects"), "1") << "streamed into the database";
    // Closing the unsaved note is what removes the data, from the object row and from its chunks.
    NSFNoteClose(note);
    EXPECT_EQ(q("SELECT count(*) FROM objects"), "0");
    EXPECT_EQ(q("SELECT count(*) FROM object_chunks"), "0");
    // Removing the $FILE item before the save drops the data at the save.
    ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
    ASSERT_EQ(NSFNoteAttachFile(note, "$FILE", 5, src.c_str(), "a.bin", 0), NOTES_OK);
    ASSERT_EQ(NSFItemDelete(note, "$FILE", 5), NOTES_OK);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
    // Counted while the note is still open, so it is the save that dropped the data and not the
    // close below.
    EXPECT_EQ(q("SELECT count(*) FROM objects"), "0");
    NSFNoteClose(note);
}

// Covers two ways for saved data to go: the $FILE item is deleted and the note saved again, or the
// whole note is deleted. The counts without a note_id span the database, so rows left behind under
// no note would show too.
TEST_P(AttachTest, DeletingANoteOrItsAttachmentFreesTheData) {
    std::string src = env.path("data.bin");
    WriteFile(src, 300 * 1024, false);
    NotesNoteId id = attachAndSave(src, "x.bin", 0);
    EXPECT_EQ(q("SELECT count(*) FROM objects WHERE note_id = " + std::to_string(id)), "1");
    NotesNoteHandle note;
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOTES_OK);
    ASSERT_EQ(NSFItemDelete(note, "$FILE", 5), NOTES_OK);
    // Deleting the item changes the open note; this save carries the removal into the database.
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
    NSFNoteClose(note);
    EXPECT_EQ(q("SELECT count(*) FROM objects"), "0");
    NotesNoteId second = attachAndSave(src, "y.bin", 0);
    ASSERT_EQ(NSFNoteDelete(db, second, NOTES_DELETE_FORCE), NOTES_OK);
    EXPECT_EQ(q("SELECT count(*) FROM objects"), "0");
    EXPECT_EQ(q("SELECT count(*) FROM object_chunks"), "0");
}

TEST_P(AttachTest, CopiedNoteCarriesItsOwnCopyOfTheData) {
    std::string src = env.path("data.bin");
    WriteFile(src, 400 * 1024, true);
    NotesDbHandle box = CreateOpen(dbName("mail.box"));
    ASSERT_NE(box, 0);
    NotesNoteHandle note, copy;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
    ASSERT_EQ(NSFNoteAttachFile(note, "$FILE", 5, src.c_str(), "f.txt", NOTES_ATTACH_ENCODING_COMPRESS), NOTES_OK);
    ASSERT_EQ(NSFNoteCopy(note, &copy), NOTES_OK);
    ASSERT_EQ(NSFNoteSetDb(copy, box), NOTES_OK);
    // With the database switched and the ID set to 0, the save below makes a new note in mail.box
    // with an ID of its own, which is read back into boxId.
    ASSERT_EQ(NSFNoteSetId(copy, 0), NOTES_OK);
    // The original has to be open still at this point: its data were not saved with a note, and
    // closing it would take them away before they could be copied.
    ASSERT_EQ(NSFNoteUpdate(copy, 0), NOTES_OK);
    NotesNoteId boxId;
    NSFNoteGetId(copy, &boxId);
    NSFNoteClose(copy);
    NSFNoteClose(note);  // the original was never saved: its data go
    EXPECT_EQ(q("SELECT count(*) FROM objects"), "0");
    // A note_id that is set shows that the copied object belongs to the saved note and is not
    // pending data.
    EXPECT_EQ(q("SELECT count(*) FROM objects WHERE note_id IS NOT NULL", "mail.box"), "1");
    ASSERT_EQ(NSFNoteOpen(box, boxId, 0, &note), NOTES_OK);
    std::string out = env.path("out.txt");
    ASSERT_EQ(NSFNoteExtractFileByName(note, "f.txt", out.c_str()), NOTES_OK);
    EXPECT_TRUE(ReadFile(out) == ReadFile(src));
    NSFNoteClose(note);

    // A saved note copied within one database: deleting the original keeps the copy's data.
    NotesNoteId orig = attachAndSave(src, "g.txt", 0);
    ASSERT_EQ(NSFNoteOpen(db, orig, 0, &note), NOTES_OK);
    ASSERT_EQ(NSFNoteCopy(note, &copy), NOTES_OK);
    // The copy stays in the same database, so the ID has to be cleared: the save must make a
    // second note, not write to the original one that is deleted below.
    ASSERT_EQ(NSFNoteSetId(copy, 0), NOTES_OK);
    ASSERT_EQ(NSFNoteUpdate(copy, 0), NOTES_OK);
    NSFNoteClose(note);
    ASSERT_EQ(NSFNoteDelete(db, orig, NOTES_DELETE_FORCE), NOTES_OK);
    ::unlink(out.c_str());
    // Reads through the copy's handle, open since before its save, after the original note is
    // gone. The output was removed first, so old bytes can't stand in for the result.
    ASSERT_EQ(NSFNoteExtractFileByName(copy, "g.txt", out.c_str()), NOTES_OK);
    EXPECT_TRUE(ReadFile(out) == ReadFile(src));
    NSFNoteClose(copy);
    NSFDbClose(box);
}

// A child process attaches a file and ends without closing anything, leaving rows that no live
// process owns. The parent then checks that they outlast the child and go at a later fresh open.
TEST_P(AttachTest, OrphansOfADeadProcessAreCollectedOnOpen) {
    std::string src = env.path("data.bin");
    WriteFile(src, 500 * 1024, false);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child opens a handle of its own and does not use the inherited db. It leaves through
        // _exit, which skips destructors and exit handlers, so nothing tidies up its pending data.
        NotesDbHandle d;
        NotesNoteHandle note;
        if (NSFDbOpen(dbName("att.nsf").c_str(), &d) != NOTES_OK || NSFNoteCreate(d, &note) != NOTES_OK ||
            NSFNoteAttachFile(note, "$FILE", 5, src.c_str(), "o.bin", 0) != NOTES_OK) {
            ::_exit(1);
        }
        ::_exit(0);  // dies with the note unsaved and unclosed
    }
    int st = 0;
    ASSERT_EQ(::waitpid(child, &st, 0), child);
    // The exit code is how the child reports a failed step, because gtest assertions made there
    // would not reach the parent's results.
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(q("SELECT count(*) FROM objects"), "1");
    // Our own pending data must survive the collection.
    NotesNoteHandle mine;
    ASSERT_EQ(NSFNoteCreate(db, &mine), NOTES_OK);
    ASSERT_EQ(NSFNoteAttachFile(mine, "$FILE", 5, src.c_str(), "m.bin", 0), NOTES_OK);
    // The note keeps this process's connection alive, so this open shares it and collects
    // nothing; the data of a live owner must never be collected anyway.
    NSFDbClose(db);
    NotesDbHandle other;
    ASSERT_EQ(NSFDbOpen(dbName("att.nsf").c_str(), &other), NOTES_OK);
    // Closing the unsaved note drops its own data, and closing the handle after it leaves nothing
    // open here, so the next open is a fresh one. The counts at the end can then be 0 for both
    // attachments.
    NSFNoteClose(mine);
    NSFDbClose(other);
    // A truly fresh open (no connection left in this process) collects the dead child's data.
    ASSERT_EQ(NSFDbOpen(dbName("att.nsf").c_str(), &db), NOTES_OK);
    // On a server, once the server has seen the child's session end (its backend exits a
    // moment after the child): until then each open looks again.
    for (int wait = 0; onServer() && wait < 200 && q("SELECT count(*) FROM objects") != "0"; ++wait) {
        // Another close and open is what makes the engine look again. 200 rounds of 25 ms wait
        // about five seconds in all, after which the expectation below decides. For a database
        // file the loop doesn't run, so the one open above must have been enough.
        NSFDbClose(db);
        ::usleep(25000);
        ASSERT_EQ(NSFDbOpen(dbName("att.nsf").c_str(), &db), NOTES_OK);
    }
    EXPECT_EQ(q("SELECT count(*) FROM objects"), "0");
    EXPECT_EQ(q("SELECT count(*) FROM object_chunks"), "0");
}

// The output file of an extraction holds exactly the attachment, whatever it held before.
TEST_P(AttachTest, ExtractionReplacesWhatTheOutputHeld) {
    const std::string src = env.path("r.bin");
    WriteFile(src, 100 * 1024, false);
    const NotesNoteId id = attachAndSave(src, "r.bin", NOTES_ATTACH_ENCODING_COMPRESS);
    NotesNoteHandle note;
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOTES_OK);
    // The attachment has 102400 bytes. Over the longer file of 307200 bytes, an extraction that
    // did not cut the output would leave 204800 old bytes at the end.
    const struct {
        const char* what;
        size_t before;  // bytes in the output beforehand; SIZE_MAX: no file
    } cases[] = {{"no file", SIZE_MAX}, {"empty", 0}, {"shorter", 1000}, {"longer", 300 * 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = env.path("r.out");
        ::unlink(out.c_str());
        // The old contents are text while the attachment is random bytes, so leftovers can't match
        // it by chance.
        if (c.before != SIZE_MAX) WriteFile(out, c.before, true, 7);
        ASSERT_EQ(NSFNoteExtractFileByName(note, "r.bin", out.c_str()), NOTES_OK);
        EXPECT_TRUE(ReadFile(out) == ReadFile(src));
    }
    NSFNoteClose(note);
}

// Runs the refusals one after another on a single unsaved note, then attaches to it successfully,
// so the failed calls must also leave the note usable.
TEST_P(AttachTest, AttachErrors) {
    NotesNoteHandle note;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
    EXPECT_EQ(Code(NSFNoteAttachFile(note, "$FILE", 5, env.path("missing").c_str(), "m", 0)), Code(NOTES_ERR_FILE_OPEN));
    // A directory is refused with the same status as a missing file, although opening one for
    // reading can succeed on Linux.
    EXPECT_EQ(Code(NSFNoteAttachFile(note, "$FILE", 5, env.dataDir().c_str(), "d", 0)), Code(NOTES_ERR_FILE_OPEN));
    std::string src = env.path("s.bin");
    WriteFile(src, 10, true);
    EXPECT_EQ(Code(NSFNoteAttachFile(note, "$FILE", 5, src.c_str(), "s", 0x0F02)), Code(NOTES_ERR_BAD_ENCODING));
    // One long name of 256 characters, refused for its length even though the source path is a
    // good one.
    std::string longName(256, 'n');
    EXPECT_EQ(Code(NSFNoteAttachFile(note, "$FILE", 5, src.c_str(), longName.c_str(), 0)), Code(NOTES_ERR_PATH_TOO_LONG));
    // Without a name the last part of the source path is used, here "s.bin", and the extraction
    // below finds it under that name before the note has been saved.
    ASSERT_EQ(NSFNoteAttachFile(note, "$FILE", 5, src.c_str(), nullptr, 0), NOTES_OK);
    ASSERT_EQ(NSFNoteExtractFileByName(note, "s.bin", env.path("o").c_str()), NOTES_OK) << "default name";
    EXPECT_EQ(Code(NSFNoteExtractFileByName(note, "s.bin", "/nonexistent-dir/o")), Code(NOTES_ERR_FILE_WRITE));
    NSFNoteClose(note);
}

TEST_P(AttachTest, DatabaseCopyOfANoteCopiesItsAttachmentData) {
    std::string src = env.path("data.bin");
    WriteFile(src, 700 * 1024, false, 9);
    NotesNoteId id = attachAndSave(src, "t.bin", NOTES_ATTACH_ENCODING_COMPRESS);
    NotesDbHandle dst = CreateOpen(dbName("copy.nsf"));
    ASSERT_NE(dst, 0);
    NotesNoteId copied = 0;
    // Null in place of the two database IDs leaves out the check that the handles belong to the
    // expected databases.
    ASSERT_EQ(NSFDbCopyNote(db, nullptr, dst, nullptr, id, &copied), NOTES_OK);
    ASSERT_EQ(NSFNoteDelete(db, id, NOTES_DELETE_FORCE), NOTES_OK);  // the source data go away
    EXPECT_EQ(q("SELECT count(*) FROM objects"), "0");
    NotesNoteHandle note;
    ASSERT_EQ(NSFNoteOpen(dst, copied, 0, &note), NOTES_OK);
    std::string out = env.path("out.bin");
    ASSERT_EQ(NSFNoteExtractFileByName(note, "t.bin", out.c_str()), NOTES_OK);
    EXPECT_TRUE(ReadFile(out) == ReadFile(src));
    NSFNoteClose(note);
    NSFDbClose(dst);
    // No row without a note may remain in the destination: the copied data must have been tied to
    // the new note.
    EXPECT_EQ(q("SELECT count(*) FROM objects WHERE note_id IS NULL", "copy.nsf"), "0");
}

// Attachments whose sizes fall on and beside the boundaries of the stored pieces (256 KB rows,
// read eight at a time from a server) and of the compressed pieces (32 KB) come back whole.
TEST_P(AttachTest, SizesAtPieceBoundariesRoundTrip) {
    // In bytes: a row is 262144, a batch of eight rows 2097152 and a compressed piece 32768. The
    // sizes below take each of these with one byte less and one more, then a single byte and two
    // whole batches.
    const size_t kRow = 256 * 1024, kBatch = 8 * kRow, kPiece = 32 * 1024;
    const size_t sizes[] = {1, kPiece - 1, kPiece, kPiece + 1, kRow - 1, kRow, kRow + 1,
                            kBatch - 1, kBatch, kBatch + 1, 2 * kBatch};
    std::string src = env.path("edge.bin"), out = env.path("edge.out");
    unsigned seed = 20;
    for (size_t size : sizes) {
        for (uint16_t encoding : {NOTES_ATTACH_ENCODING_PLAIN, NOTES_ATTACH_ENCODING_COMPRESS}) {
            SCOPED_TRACE(std::to_string(size) + (encoding ? " compressed" : " plain"));
            // The seed starts at 20 and moves on once per round trip, so the plain ones get even
            // seeds and text, the compressed ones odd seeds and random bytes.
            WriteFile(src, size, seed % 2 == 0, seed);
            ++seed;
            NotesNoteId id = attachAndSave(src, "edge.bin", encoding);
            ASSERT_NE(id, 0u);
            NotesNoteHandle note;
            ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOTES_OK);
            ASSERT_EQ(NSFNoteExtractFileByName(note, "edge.bin", out.c_str()), NOTES_OK);
            EXPECT_TRUE(ReadFile(out) == ReadFile(src));
            NSFNoteClose(note);
        }
    }
}

// Notes (with their attachment data and access lists) copied from a database file, as a
// folder is made from a local template, into the test's database and back again: on a server,
// from one engine to the other.
TEST_P(AttachTest, CopiesBetweenAFileAndTheEnginesDatabaseCarryEverything) {
    // Named without dbName, so this is a database file on both engines; db is the one that changes
    // with the engine.
    NotesDbHandle file = CreateOpen("template.ntf");
    ASSERT_NE(file, 0);
    std::string src = env.path("data.bin");
    WriteFile(src, 900 * 1024, true, 4);
    NotesNoteHandle note;
    ASSERT_EQ(NSFNoteCreate(file, &note), NOTES_OK);
    ASSERT_EQ(NSFItemSetText(note, "Form", "Template", NOTES_NUL_TERMINATED), NOTES_OK);
    ASSERT_EQ(NSFNoteAttachFile(note, "$FILE", 5, src.c_str(), "t.txt", NOTES_ATTACH_ENCODING_COMPRESS), NOTES_OK);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
    NotesNoteId id;
    NSFNoteGetId(note, &id);
    NSFNoteClose(note);
    ASSERT_EQ(NSFDbACLSet(file, "CN=Clerk/O=Acme", NOTES_ACCESS_AUTHOR, 0), NOTES_OK);

    NotesNoteId there = 0, back = 0;
    ASSERT_EQ(NSFDbCopyNote(file, nullptr, db, nullptr, id, &there), NOTES_OK);
    ASSERT_EQ(NSFDbCopyACL(file, db), NOTES_OK);
    NotesDbHandle again = CreateOpen("again.ntf");
    ASSERT_NE(again, 0);
    // The second copy is made from the first, not from the template, so whatever the first copy
    // lost would be missing here as well.
    ASSERT_EQ(NSFDbCopyNote(db, nullptr, again, nullptr, there, &back), NOTES_OK);
    std::string out = env.path("out.txt");
    for (auto [h, nid] : {std::pair{db, there}, std::pair{again, back}}) {
        ASSERT_EQ(NSFNoteOpen(h, nid, 0, &note), NOTES_OK);
        char form[16];
        // NSFItemGetText returns the length of the text: 8 for "Template".
        EXPECT_EQ(NSFItemGetText(note, "Form", form, sizeof form), 8);
        ASSERT_EQ(NSFNoteExtractFileByName(note, "t.txt", out.c_str()), NOTES_OK);
        EXPECT_TRUE(ReadFile(out) == ReadFile(src));
        NSFNoteClose(note);
    }
    uint16_t level = 0, flags = 0;
    // Looked up in small letters although it was set in mixed case, as access list names compare
    // without case.
    ASSERT_EQ(NSFDbACLGet(db, "cn=clerk/o=acme", &level, &flags), NOTES_OK);
    EXPECT_EQ(level, NOTES_ACCESS_AUTHOR);
    EXPECT_EQ(q("SELECT count(*) FROM objects WHERE note_id IS NOT NULL"), "1");
    NSFDbClose(again);
    NSFDbClose(file);
}

// The TEST_P bodies run through this line, once for each entry of kEngines, with EngineName giving
// the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, AttachTest, kEngines, EngineName);
