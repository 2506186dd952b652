// sync_test.cc - when the stand-in waits for the disk: attaching a file (and copying an
// attachment into another database) flushes nothing, the save that claims the data flushes
// it, and every save afterwards still flushes. The process's fdatasync and fsync are counted
// by definitions in this program, which the SQLite library calls instead of the C library's.
// SQLite only: database files, their side files and their layout.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "inotes.h"
#include "notes_env.h"

namespace {
std::atomic<int> g_flushes{0};
}  // namespace

extern "C" int fdatasync(int fd) {
    g_flushes.fetch_add(1);
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

extern "C" int fsync(int fd) {
    g_flushes.fetch_add(1);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

using namespace notes_test;

namespace {

class SyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = CreateOpen("sync.nsf");
        ASSERT_NE(db, 0);
        source = env.path("scan.bin");
        WriteFile(source, 700 * 1024, false, 7);  // three chunks, not compressible
        ASSERT_NE(SaveDoc(db, "first"), 0u);      // the log exists before the counting starts
    }
    void TearDown() override {
        if (db) NSFDbClose(db);
    }
    // Flushes made by a plain save of a small note.
    int plainSaveFlushes(NotesDbHandle where) {
        int before = g_flushes.load();
        EXPECT_NE(SaveDoc(where, "plain"), 0u);
        return g_flushes.load() - before;
    }
    NotesEnv env;
    NotesDbHandle db = 0;
    std::string source;
};

TEST_F(SyncTest, TheCounterSeesTheLibrarysFlushes) {
    int fd = ::open(source.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int before = g_flushes.load();
    EXPECT_EQ(fdatasync(fd), 0);
    ::close(fd);
    EXPECT_EQ(g_flushes.load() - before, 1);
    // A save through SQLite is seen too; otherwise the counts below would prove nothing.
    EXPECT_GE(plainSaveFlushes(db), 1);
}

TEST_F(SyncTest, AnAttachmentIsFlushedByTheSaveThatClaimsIt) {
    const int plain = plainSaveFlushes(db);
    ASSERT_GE(plain, 1);
    for (uint16_t encoding : {NOTES_ATTACH_ENCODING_PLAIN, NOTES_ATTACH_ENCODING_COMPRESS}) {
        SCOPED_TRACE(encoding);
        NotesNoteHandle note = 0;
        ASSERT_EQ(Code(NSFNoteCreate(db, &note)), "0");
        int before = g_flushes.load();
        ASSERT_EQ(Code(NSFNoteAttachFile(note, "$FILE", 5, source.c_str(), "SCAN.BIN", encoding)), "0");
        EXPECT_EQ(g_flushes.load() - before, 0) << "attaching waited for the disk";
        before = g_flushes.load();
        ASSERT_EQ(Code(NSFNoteUpdate(note, 0)), "0");
        EXPECT_EQ(g_flushes.load() - before, plain) << "the save flushes as a plain save does";
        NotesNoteId id = 0;
        NSFNoteGetId(note, &id);
        NSFNoteClose(note);
        // Later saves wait for the disk again.
        EXPECT_EQ(plainSaveFlushes(db), plain);
        // The data are whole.
        ASSERT_EQ(Code(NSFNoteOpen(db, id, 0, &note)), "0");
        const std::string out = env.path("out.bin");
        ASSERT_EQ(Code(NSFNoteExtractFileByName(note, "SCAN.BIN", out.c_str())), "0");
        NSFNoteClose(note);
        EXPECT_EQ(ReadFile(out), ReadFile(source));
    }
}

TEST_F(SyncTest, AnAttachmentCopiedIntoAnotherDatabaseIsFlushedByItsSave) {
    NotesDbHandle other = CreateOpen("other.nsf");
    ASSERT_NE(other, 0);
    ASSERT_NE(SaveDoc(other, "first"), 0u);
    const int plain = plainSaveFlushes(other);
    ASSERT_GE(plain, 1);
    NotesNoteHandle note = 0, copy = 0;
    ASSERT_EQ(Code(NSFNoteCreate(db, &note)), "0");
    ASSERT_EQ(Code(NSFNoteAttachFile(note, "$FILE", 5, source.c_str(), "SCAN.BIN",
                                     NOTES_ATTACH_ENCODING_PLAIN)),
              "0");
    ASSERT_EQ(Code(NSFNoteUpdate(note, 0)), "0");
    ASSERT_EQ(Code(NSFNoteCopy(note, &copy)), "0");
    NotesOriginatorId oid;
    ASSERT_EQ(Code(NSFDbGenerateOID(other, &oid)), "0");
    ASSERT_EQ(Code(NSFNoteSetDb(copy, other)), "0");
    ASSERT_EQ(Code(NSFNoteSetId(copy, 0)), "0");
    ASSERT_EQ(Code(NSFNoteSetOriginatorId(copy, &oid)), "0");
    int before = g_flushes.load();
    ASSERT_EQ(Code(NSFNoteUpdate(copy, 0)), "0");
    EXPECT_EQ(g_flushes.load() - before, plain) << "copying the data waited for the disk";
    NotesNoteId id = 0;
    NSFNoteGetId(copy, &id);
    NSFNoteClose(copy);
    NSFNoteClose(note);
    EXPECT_EQ(plainSaveFlushes(other), plain);
    ASSERT_EQ(Code(NSFNoteOpen(other, id, 0, &copy)), "0");
    const std::string out = env.path("copied.bin");
    ASSERT_EQ(Code(NSFNoteExtractFileByName(copy, "SCAN.BIN", out.c_str())), "0");
    NSFNoteClose(copy);
    EXPECT_EQ(ReadFile(out), ReadFile(source));
    NSFDbClose(other);
}

}  // namespace
