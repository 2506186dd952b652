// reopen_test.cc - a database opened again and again keeps its write-ahead log file and its
// index between opens (no files made anew for every open), while the database file stays
// complete on its own after every close: the log is empty then, and a copy of the file
// alone holds every saved note.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "inotes.h"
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
    const ino_t log = InodeOf(file + "-wal"), index = InodeOf(file + "-shm");
    ASSERT_NE(log, 0u);
    ASSERT_NE(index, 0u);

    const char* subjects[] = {"second", "third"};
    for (const char* subject : subjects) {
        SCOPED_TRACE(subject);
        // Closed: the log is empty, and the file alone holds everything saved so far.
        EXPECT_EQ(SizeOf(file + "-wal"), 0) << "log kept, emptied at close";
        ASSERT_EQ(NSFDbOpen(file.c_str(), &db), NOTES_OK);
        EXPECT_NE(SaveDoc(db, subject), 0u);
        EXPECT_GT(SizeOf(file + "-wal"), 0) << "the save went through the log";
        ASSERT_EQ(NSFDbClose(db), NOTES_OK);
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
