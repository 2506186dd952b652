// purge_test.cc - the start-up purge of temporary files and the locked temporary files it
// must leave alone: files a live process holds stay, files of processes that died go.
#include <gtest/gtest.h>

#include <string>
#include <filesystem>
#include <sys/stat.h>

#include "internal_fixture.h"
#include "tempfiles/qeldnsd0_tmp.h"

namespace {

using namespace qeldf;
using qeldf_test::LibraryTest;
using qeltest::FileExists;
using qeltest::WriteFile;

// Plants files in the store and retrieve directories, runs the purge and checks which of them are
// left. The purge runs either as part of Init or through a direct call of qelDeleteTempFiles. This
// fixture does not start the library itself, because files must be in place before Init to be seen
// by the start-up purge. A name that matches is not enough for deletion: a file whose lock is held
// stays until the lock is given up.
class QeldfPurge : public LibraryTest {
protected:
    std::string store(const std::string& name) { return env().storeDir() + "/" + name; }
    std::string retrieve(const std::string& name) { return env().retrieveDir() + "/" + name; }
};

TEST_F(QeldfPurge, StartUpDeletesOnlyQelTmpFiles) {
    struct File {
        const char* name;
        bool survives;
    };
    // A file goes only if its name begins with QEL and ends in .TMP, both in capitals. The
    // survivors each break one part of this: the beginning, the extension, the case, or a dot in
    // front.
    const File files[] = {{"QEL0001.TMP", false}, {"QELT0000.TMP", false},
                          {"QELD0003.TMP", false}, {"OTHER.TMP", true},
                          {"QEL1.DAT", true},      {"qelt0000.tmp", true},
                          {".QEL2.TMP", true}};
    // The same names go into both directories, since one start has to purge both.
    for (const auto& f : files) {
        WriteFile(store(f.name), "x");
        WriteFile(retrieve(f.name), "x");
    }
    ASSERT_EQ(Init(), DF_SUCCESS);
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(FileExists(store(f.name)), f.survives);
        EXPECT_EQ(FileExists(retrieve(f.name)), f.survives);
    }
}

TEST_F(QeldfPurge, DirectoriesAndReadOnlyFilesAreNotTouched) {
    ASSERT_EQ(mkdir(store("QELDIR.TMP").c_str(), 0700), 0);
    WriteFile(store("QELRO.TMP"), "x");
    // On POSIX systems deleting a file needs write permission on its directory, not on the file,
    // so the read-only mode alone would not protect it from a plain delete.
    ASSERT_EQ(chmod(store("QELRO.TMP").c_str(), 0444), 0);
    ASSERT_EQ(Init(), DF_SUCCESS);
    EXPECT_TRUE(FileExists(store("QELDIR.TMP")));
    EXPECT_TRUE(FileExists(store("QELRO.TMP")));
}

TEST_F(QeldfPurge, SameDirectoryForBothKindsAndDirectoryWithClosingSlash) {
    // Must be set before Init. Both kinds of files now share one directory, and this setting names
    // it with a closing slash.
    env().setSetting("QELDNOTES", "DirForRetrieveDoc", (env().storeDir() + "/").c_str());
    WriteFile(store("QELT0001.TMP"), "x");
    ASSERT_EQ(Init(), DF_SUCCESS);
    EXPECT_FALSE(FileExists(store("QELT0001.TMP")));
}

TEST_F(QeldfPurge, FilesHeldByThisProcessStay) {
    TempFileLock lock;
    ASSERT_EQ(CreateLockedTempFile(store("QELT0000.TMP").c_str(), &lock), QEL_HOST_OK);
    // The lock must also be noticed by the process that holds it, or the purge would delete the
    // library's own open files.
    EXPECT_TRUE(TempFileIsHeld(store("QELT0000.TMP").c_str()));
    EXPECT_EQ(qelDeleteTempFiles(env().storeDir().c_str(), "QEL", "TMP"), DF_SUCCESS);
    EXPECT_TRUE(FileExists(store("QELT0000.TMP")));
    // Gives up the lock but leaves the file, which the next purge then treats as a leftover.
    lock.release();
    EXPECT_FALSE(TempFileIsHeld(store("QELT0000.TMP").c_str()));
    EXPECT_EQ(qelDeleteTempFiles(env().storeDir().c_str(), "QEL", "TMP"), DF_SUCCESS);
    EXPECT_FALSE(FileExists(store("QELT0000.TMP")));
}

TEST_F(QeldfPurge, LockedCreationRefusesAnExistingNameAndLeavesNoStagingFile) {
    WriteFile(store("QELT0000.TMP"), "old");
    TempFileLock lock;
    // A taken name is refused without touching the old content or leaving a lock in the object,
    // which can then be used for further attempts.
    EXPECT_EQ(CreateLockedTempFile(store("QELT0000.TMP").c_str(), &lock),
              QEL_HOST_ERROR_FILE_EXISTS);
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(qeltest::ReadFile(store("QELT0000.TMP")), "old");
    EXPECT_EQ(CreateLockedTempFile((env().root() + "/nodir/QELT0000.TMP").c_str(), &lock),
              QEL_HOST_ERROR_PATH_NOT_FOUND);
    ASSERT_EQ(CreateLockedTempFile(store("QELT0001.TMP").c_str(), &lock), QEL_HOST_OK);
    EXPECT_EQ(qeltest::ReadFile(store("QELT0001.TMP")), "");
    // Unlike release(), this deletes the file as well.
    EXPECT_TRUE(lock.remove());
    EXPECT_FALSE(FileExists(store("QELT0001.TMP")));
    int entries = 0;
    // The iterator also returns names that begin with a dot, so a forgotten staging file would
    // raise the count.
    for (const auto& e : std::filesystem::directory_iterator(env().storeDir())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);  // only the old file
}

// Both ways of making a locked file (unnamed then linked, or under a hidden name then linked)
// give the same result: the name only if it was free, locked at once, nothing else left.
TEST_F(QeldfPurge, BothWaysOfLockedCreationBehaveAlike) {
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "hidden name");
        // Switches the way of creation for all later calls, so it is set back to true after the
        // loop.
        UseUnnamedTempFiles(unnamed);
        const std::string name = store(unnamed ? "QELT0010.TMP" : "QELT0011.TMP");
        TempFileLock lock;
        ASSERT_EQ(CreateLockedTempFile(name.c_str(), &lock), QEL_HOST_OK);
        EXPECT_TRUE(TempFileIsHeld(name.c_str()));
        EXPECT_EQ(qeltest::ReadFile(name), "");
        struct stat st{};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        // A link count of 2 would mean that the hidden name used for linking still exists beside
        // the real one.
        EXPECT_EQ(st.st_nlink, 1u);
        TempFileLock again;
        // The second attempt must fail on the name alone and leave the first lock in force.
        EXPECT_EQ(CreateLockedTempFile(name.c_str(), &again), QEL_HOST_ERROR_FILE_EXISTS);
        EXPECT_FALSE(again.held());
        EXPECT_EQ(CreateLockedTempFile((env().root() + "/nodir/QELT0000.TMP").c_str(), &again),
                  QEL_HOST_ERROR_PATH_NOT_FOUND);
        int entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(env().storeDir())) {
            EXPECT_EQ(e.path().string(), name) << "nothing but the file";
            ++entries;
        }
        EXPECT_EQ(entries, 1);
        EXPECT_TRUE(lock.remove());
        EXPECT_FALSE(FileExists(name));
    }
    UseUnnamedTempFiles(true);
}

TEST_F(QeldfPurge, StagingFilesOfDeadProcessesGoHeldOnesStay) {
    // Nobody holds this file, so the purge takes it although its name does not begin with the QEL
    // passed in.
    WriteFile(store(".qelstage.99999.1"), "");
    TempFileLock held;
    ASSERT_EQ(CreateLockedTempFile(store("QELT0005.TMP").c_str(), &held), QEL_HOST_OK);
    EXPECT_EQ(qelDeleteTempFiles(env().storeDir().c_str(), "QEL", "TMP"), DF_SUCCESS);
    EXPECT_FALSE(FileExists(store(".qelstage.99999.1")));
    EXPECT_TRUE(FileExists(store("QELT0005.TMP")));
}

TEST_F(QeldfPurge, ArgumentsOutsideTheLimitsDoNothing) {
    // The name fits the usual QEL and TMP pattern, so the file survives only because each call has
    // one argument out of range: no directory, a prefix of nine letters, an extension of four. The
    // calls still report success.
    WriteFile(store("QELT0000.TMP"), "x");
    EXPECT_EQ(qelDeleteTempFiles(nullptr, "QEL", "TMP"), DF_SUCCESS);
    EXPECT_EQ(qelDeleteTempFiles(env().storeDir().c_str(), "QELLONGER", "TMP"), DF_SUCCESS);
    EXPECT_EQ(qelDeleteTempFiles(env().storeDir().c_str(), "QEL", "TMPX"), DF_SUCCESS);
    EXPECT_TRUE(FileExists(store("QELT0000.TMP")));
}

}  // namespace
