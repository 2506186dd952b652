// reopen_test.cc - a database opened again and again keeps its write-ahead log file and its
// index between opens (no files made anew for every open); a closed database's connection is
// kept for the next open while the file stays the same; once the connection is closed for
// good the database file is complete on its own: the log is empty then, and a copy of the
// file alone holds every saved note.
// SQLite only: database files, their side files and their layout.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>
#include <string>

#include "inotes.h"
#include "inotes_fault.h"
#include "notes_env.h"

using namespace notes_test;

namespace {

off_t SizeOf(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

ino_t InodeOf(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(ReopenTest, ReopenedDatabaseKeepsItsSideFilesAndStaysSelfContained) {
    NotesEnv env;
    const std::string file = env.path("reopen.nsf");
    NotesDbHandle db = CreateOpen("reopen.nsf");
    ASSERT_NE(db, 0);
    ASSERT_NE(SaveDoc(db, "first"), 0u);
    ASSERT_EQ(NSFDbClose(db), NOTES_OK);
    NotesCloseIdleDatabases();
    const ino_t log = InodeOf(file + "-wal"), index = InodeOf(file + "-shm");
    ASSERT_NE(log, 0u);
    ASSERT_NE(index, 0u);

    const char* subjects[] = {"second", "third"};
    for (const char* subject : subjects) {
        SCOPED_TRACE(subject);
        // Closed for good: the log is empty, and the file alone holds everything saved so far.
        EXPECT_EQ(SizeOf(file + "-wal"), 0) << "log kept, emptied at the last close";
        ASSERT_EQ(NSFDbOpen(file.c_str(), &db), NOTES_OK);
        EXPECT_NE(SaveDoc(db, subject), 0u);
        EXPECT_GT(SizeOf(file + "-wal"), 0) << "the save went through the log";
        ASSERT_EQ(NSFDbClose(db), NOTES_OK);
        EXPECT_GT(SizeOf(file + "-wal"), 0) << "a kept connection leaves the log alone";
        NotesCloseIdleDatabases();
        EXPECT_EQ(SizeOf(file + "-wal"), 0);
        EXPECT_EQ(InodeOf(file + "-wal"), log) << "the same log file, not a new one";
        EXPECT_EQ(InodeOf(file + "-shm"), index);
    }
    const std::string copy = env.path("copy.nsf");
    std::filesystem::copy_file(file, copy);
    EXPECT_EQ(Query(copy, "SELECT count(*) FROM items WHERE name = 'Subject'"), "3");
    EXPECT_EQ(Query(copy, "PRAGMA integrity_check"), "ok");
    ASSERT_EQ(NSFDbOpen(copy.c_str(), &db), NOTES_OK);
    EXPECT_EQ(NSFDbClose(db), NOTES_OK);
}

// The last NotesTerm of the process closes the kept connections for good, too.
TEST(ReopenTest, LastTermLeavesTheFileComplete) {
    NotesEnv env;
    const std::string file = env.path("term.nsf");
    NotesDbHandle db = CreateOpen("term.nsf");
    ASSERT_NE(db, 0);
    ASSERT_NE(SaveDoc(db, "kept"), 0u);
    ASSERT_EQ(NSFDbClose(db), NOTES_OK);
    EXPECT_GT(SizeOf(file + "-wal"), 0);
    ASSERT_EQ(NotesInit(), NOTES_OK);  // nested: the inner NotesTerm keeps them
    NotesTerm();
    EXPECT_GT(SizeOf(file + "-wal"), 0);
    NotesTerm();  // the environment's NotesInit ends here
    EXPECT_EQ(SizeOf(file + "-wal"), 0);
    NotesInit();  // for the environment's own NotesTerm
    const std::string copy = env.path("copy.nsf");
    std::filesystem::copy_file(file, copy);
    EXPECT_EQ(Query(copy, "SELECT count(*) FROM items WHERE name = 'Subject'"), "1");
}

// A database deleted after it was opened leaves none of its side files behind.
TEST(ReopenTest, DeletedDatabaseLeavesNoSideFiles) {
    NotesEnv env;
    const std::string file = env.path("gone.nsf");
    NotesDbHandle db = CreateOpen("gone.nsf");
    ASSERT_NE(db, 0);
    ASSERT_NE(SaveDoc(db, "only"), 0u);
    ASSERT_EQ(NSFDbClose(db), NOTES_OK);
    ASSERT_EQ(NSFDbDelete(file.c_str()), NOTES_OK);
    for (const char* side : {"", "-wal", "-shm", "-journal"}) {
        SCOPED_TRACE(side);
        EXPECT_FALSE(FileExists(file + side));
    }
}

}  // namespace

namespace {

// Descriptors of this process open on the file (any of its side files included).
int DescriptorsOn(const std::string& file) {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (!ec && target.rfind(file, 0) == 0) ++n;
    }
    return n;
}

// Runs SQL that changes the file, through a connection of its own.
void Change(const std::string& file, const std::string& sql) {
    sqlite3* conn = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(conn, 10000);
    EXPECT_EQ(sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(conn);
}

// Opens a note and says with which status; a note that opens is closed again.
NotesStatus TryOpenNote(NotesDbHandle db, NotesNoteId id) {
    NotesNoteHandle note = 0;
    NotesStatus s = NSFNoteOpen(db, id, 0, &note);
    if (s == NOTES_OK) NSFNoteClose(note);
    return s;
}

}  // namespace

// A closed database's connection is kept for the next open, but only while the name still
// names the same file: a file replaced under the name, or changed by another connection,
// is what the next open sees.
TEST(ReopenTest, KeptConnectionSeesTheFileAsItIsNow) {
    NotesEnv env;
    const std::string file = env.path("kept.nsf");
    NotesDbHandle db = CreateOpen("kept.nsf");
    ASSERT_NE(db, 0);
    const NotesNoteId first = SaveDoc(db, "first");
    ASSERT_NE(first, 0u);
    ASSERT_EQ(NSFDbClose(db), NOTES_OK);
    EXPECT_GT(DescriptorsOn(file), 0) << "kept for the next open";

    // Changed by another connection while kept: the note is gone for the next open.
    Change(file, "DELETE FROM items WHERE note_id = " + std::to_string(first) +
                     "; DELETE FROM notes WHERE id = " + std::to_string(first));
    ASSERT_EQ(NSFDbOpen(file.c_str(), &db), NOTES_OK);
    EXPECT_EQ(Code(TryOpenNote(db, first)), Code(NOTES_ERR_NOTE_NOT_FOUND));
    const NotesNoteId second = SaveDoc(db, "second");
    ASSERT_NE(second, 0u);
    ASSERT_EQ(NSFDbClose(db), NOTES_OK);

    // Replaced under the same name by a new, empty database (the old file deleted by hand,
    // its side files left behind, the log still holding the last save): the new file is
    // opened, and nothing of the old log is taken for it.
    std::filesystem::remove(file);
    ASSERT_GT(SizeOf(file + "-wal"), 0);
    ASSERT_EQ(NSFDbCreate(file.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    ASSERT_EQ(NSFDbOpen(file.c_str(), &db), NOTES_OK);
    EXPECT_EQ(Code(TryOpenNote(db, second)), Code(NOTES_ERR_NOTE_NOT_FOUND));
    ASSERT_EQ(NSFDbClose(db), NOTES_OK);

    // Replaced by something that is not a database at all.
    std::filesystem::remove(file);
    WriteFile(file, 8192, true);
    EXPECT_EQ(Code(NSFDbOpen(file.c_str(), &db)), Code(NOTES_ERR_NOT_A_DATABASE));
}

// Kept connections hold their files open until they are closed for good; files in use stay.
TEST(ReopenTest, IdleConnectionsAreClosedOnRequest) {
    NotesEnv env;
    const std::string idle = env.path("idle.nsf"), busy = env.path("busy.nsf");
    NotesDbHandle a = CreateOpen("idle.nsf");
    NotesDbHandle b = CreateOpen("busy.nsf");
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    ASSERT_NE(SaveDoc(a, "x"), 0u);
    ASSERT_EQ(NSFDbClose(a), NOTES_OK);
    EXPECT_GT(DescriptorsOn(idle), 0);
    NotesCloseIdleDatabases();
    EXPECT_EQ(DescriptorsOn(idle), 0);
    EXPECT_GT(DescriptorsOn(busy), 0) << "in use, not idle";
    EXPECT_NE(SaveDoc(b, "still usable"), 0u);
    ASSERT_EQ(NSFDbClose(b), NOTES_OK);
    // The file closed for good is whole on its own: its log was emptied into it.
    EXPECT_EQ(SizeOf(idle + "-wal"), 0);
    const std::string copy = env.path("copy.nsf");
    std::filesystem::copy_file(idle, copy);
    EXPECT_EQ(Query(copy, "SELECT count(*) FROM items WHERE name = 'Subject'"), "1");
}

// A kept connection keeps the pages it read, and SQLite drops them when another connection
// commits; a file rewritten behind SQLite's back gives no such sign, so the next open must not
// trust the kept pages but see the file as it is now (here: damaged in the middle, at the same
// size).
TEST(ReopenTest, KeptPagesAreNotUsedForAFileRewrittenBehindSqlite) {
    NotesEnv env;
    const std::string file = env.path("rewritten.nsf");
    NotesDbHandle db = CreateOpen("rewritten.nsf");
    ASSERT_NE(db, 0);
    std::vector<NotesNoteId> ids;
    for (int i = 0; i < 60; ++i) ids.push_back(SaveDoc(db, std::string(3000, 'k')));
    ASSERT_EQ(NSFDbClose(db), NOTES_OK);
    NotesCloseIdleDatabases();  // everything in the file itself, the log empty
    ASSERT_EQ(SizeOf(file + "-wal"), 0);

    // Every note read once (its pages now in the connection's memory), then the database
    // closed long enough after the file last changed for its times to be trusted.
    ASSERT_EQ(NSFDbOpen(file.c_str(), &db), NOTES_OK);
    for (NotesNoteId id : ids) ASSERT_EQ(Code(TryOpenNote(db, id)), Code(NOTES_OK));
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    ASSERT_EQ(NSFDbClose(db), NOTES_OK);
    ASSERT_GT(DescriptorsOn(file), 0) << "kept for the next open";

    std::string all = ReadFile(file);
    ASSERT_GT(all.size(), 3u * 8192);
    for (size_t i = 8192; i < all.size() - 8192; ++i) all[i] = static_cast<char>(0x5A ^ (i * 31));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << all;
    ASSERT_EQ(SizeOf(file), static_cast<off_t>(all.size()));

    NotesStatus s = NSFDbOpen(file.c_str(), &db);
    if (s != NOTES_OK) {
        EXPECT_TRUE(Code(s) == Code(NOTES_ERR_DB_DAMAGED) || Code(s) == Code(NOTES_ERR_NOT_A_DATABASE)) << s;
        return;
    }
    int failures = 0;
    for (NotesNoteId id : ids) failures += TryOpenNote(db, id) != NOTES_OK;
    EXPECT_GT(failures, 0) << "the damaged pages were read, not the kept ones";
    NSFDbClose(db);
}

namespace {

NotesDbStamp StampOf(NotesDbHandle db) {
    NotesDbStamp s{};
    EXPECT_EQ(NSFDbChangeStamp(db, &s), NOTES_OK);
    return s;
}

bool Same(const NotesDbStamp& a, const NotesDbStamp& b) {
    return a.connection == b.connection && a.changes == b.changes;
}

}  // namespace

// A database's change stamp stands still while nothing changes, also across a close that
// keeps the connection; it moves with a save of this process or of another one, and a
// connection opened afresh gives stamps of its own. While a fault rule is set there are none.
TEST(ReopenTest, ChangeStampMovesWithEveryChangeOfAnyProcess) {
    NotesEnv env;
    const std::string file = env.path("stamp.nsf");
    NotesDbHandle db = CreateOpen("stamp.nsf");
    ASSERT_NE(db, 0);
    ASSERT_NE(SaveDoc(db, "first"), 0u);
    const NotesDbStamp start = StampOf(db);
    EXPECT_NE(start.connection, 0u);
    EXPECT_TRUE(Same(StampOf(db), start));
    ASSERT_EQ(NSFDbClose(db), NOTES_OK);
    ASSERT_EQ(NSFDbOpen(file.c_str(), &db), NOTES_OK);
    EXPECT_TRUE(Same(StampOf(db), start)) << "the kept connection, nothing changed";

    ASSERT_NE(SaveDoc(db, "second"), 0u);
    const NotesDbStamp own = StampOf(db);
    EXPECT_FALSE(Same(own, start)) << "a save of this process";

    pid_t pid = fork();
    if (pid == 0) {
        NotesDbHandle other = 0;
        const bool saved = NSFDbOpen(file.c_str(), &other) == NOTES_OK && SaveDoc(other, "third") != 0;
        _exit(saved ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const NotesDbStamp other = StampOf(db);
    EXPECT_FALSE(Same(other, own)) << "a save of another process";
    EXPECT_TRUE(Same(StampOf(db), other));

    ASSERT_EQ(NSFDbClose(db), NOTES_OK);
    NotesCloseIdleDatabases();
    ASSERT_EQ(NSFDbOpen(file.c_str(), &db), NOTES_OK);
    const NotesDbStamp fresh = StampOf(db);
    EXPECT_NE(fresh.connection, other.connection) << "a connection opened afresh";

    NotesFaultSet("NSFNoteDelete", 1000, NOTES_ERR_DB_IO);
    const NotesDbStamp none = StampOf(db);
    NotesFaultReset();
    EXPECT_EQ(none.connection, 0u);
    EXPECT_EQ(none.changes, 0u);
    EXPECT_EQ(NSFDbChangeStamp(db, nullptr), NOTES_ERR_INVALID_ARGUMENT);
    NotesDbStamp unused{};
    EXPECT_EQ(NSFDbChangeStamp(0, &unused), NOTES_ERR_INVALID_HANDLE);
    ASSERT_EQ(NSFDbClose(db), NOTES_OK);
}
