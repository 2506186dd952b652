// purge_multiprocess_test.cc - the start-up purge with other processes around: a file held
// by a live process stays, a file left by a process that died is deleted.
#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "internal_fixture.h"
#include "tempfiles/qeldnsd0_tmp.h"

namespace {

using namespace qeldf;
using qeltest::FileExists;
using qeltest::WriteFile;

class QeldfPurge : public qeldf_test::LibraryTest {
protected:
    std::string store(const std::string& name) { return env().storeDir() + "/" + name; }
    std::string retrieve(const std::string& name) { return env().retrieveDir() + "/" + name; }
};

// Runs in a child: creates and locks the file, reports on the pipe, then waits for the
// parent (live holder) or exits at once (a process that died with its file left behind).
pid_t HolderProcess(const std::string& path, bool stayAlive, int* readyFd, int* releaseFd) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        close(release[1]);
        TempFileLock lock;
        char ok = CreateLockedTempFile(path.c_str(), &lock) == QEL_HOST_OK ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1) _exit(3);
        if (stayAlive) {
            char c;
            (void)!read(release[0], &c, 1);
        }
        _exit(0);  // the lock goes with the process, the file stays
    }
    close(ready[1]);
    close(release[0]);
    *readyFd = ready[0];
    *releaseFd = release[1];
    return pid;
}

TEST_F(QeldfPurge, LiveProcessKeepsItsFilesDeadProcessLosesThem) {
    int liveReady, liveRelease, deadReady, deadRelease;
    pid_t live = HolderProcess(store("QELT0000.TMP"), true, &liveReady, &liveRelease);
    pid_t dead = HolderProcess(retrieve("QELD0000.TMP"), false, &deadReady, &deadRelease);
    ASSERT_GT(live, 0);
    ASSERT_GT(dead, 0);
    char c1 = 0, c2 = 0;
    ASSERT_EQ(read(liveReady, &c1, 1), 1);
    ASSERT_EQ(read(deadReady, &c2, 1), 1);
    EXPECT_EQ(c1, 'y');
    EXPECT_EQ(c2, 'y');
    int status = 0;
    ASSERT_EQ(waitpid(dead, &status, 0), dead);
    ASSERT_TRUE(FileExists(retrieve("QELD0000.TMP")));
    WriteFile(store("QELT0001.TMP"), "unlocked leftover");

    EXPECT_EQ(Init(), DF_SUCCESS);
    EXPECT_TRUE(FileExists(store("QELT0000.TMP")));
    EXPECT_FALSE(FileExists(retrieve("QELD0000.TMP")));
    EXPECT_FALSE(FileExists(store("QELT0001.TMP")));

    ASSERT_EQ(write(liveRelease, "x", 1), 1);
    ASSERT_EQ(waitpid(live, &status, 0), live);
    for (int fd : {liveReady, liveRelease, deadReady, deadRelease}) close(fd);
    qelDfTermFIO();
    EXPECT_EQ(Init(), DF_SUCCESS);  // the holder is gone now
    EXPECT_FALSE(FileExists(store("QELT0000.TMP")));
}

}  // namespace
