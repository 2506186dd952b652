// folder_multiprocess_test.cc - processes that create folders at the same moment each get
// folder IDs (and folder databases) of their own; what creations killed midway leave is
// cleared by the next creation, and a creation that is still running is left alone.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <random>
#include <regex>
#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "folder_test_util.h"
#include "internal_fixture.h"
#include "qeltest_child.h"
#include "folders/qeldnfth.h"

namespace {

using namespace qeldf;

class QeldfFolderCreation : public qeldf_test::LibraryTest {
protected:
    // Runs kProcesses children that each create kEach entries (mode "entries") or folders
    // (mode "folders") at the same moment; returns the folder IDs they reported.
    std::multiset<int32_t> RunChildren(int kProcesses, int kEach, const char* mode) {
        std::multiset<int32_t> reported;
        int go[2];
        if (pipe(go) != 0) {
            ADD_FAILURE() << "pipe";
            return reported;
        }
        std::vector<pid_t> children;
        std::vector<std::string> outputs;
        for (int p = 0; p < kProcesses; ++p) {
            std::string out = env().root() + "/child" + std::to_string(p) + ".txt";
            outputs.push_back(out);
            pid_t pid = fork();
            if (pid == 0) {
                dup2(go[0], 0);
                close(go[0]);
                close(go[1]);
                if (!freopen(out.c_str(), "w", stderr)) _exit(120);
                if (!freopen("/dev/null", "w", stdout)) _exit(120);
                execl(QELDF_FOLDER_CHILD, QELDF_FOLDER_CHILD, std::to_string(kEach).c_str(),
                      mode, static_cast<char*>(nullptr));
                _exit(121);
            }
            children.push_back(pid);
        }
        close(go[0]);
        usleep(300 * 1000);  // let every child finish its start-up
        close(go[1]);        // all start creating at once
        for (pid_t pid : children) {
            int status = 0;
            EXPECT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        for (const auto& out : outputs) {
            std::istringstream in(qeltest::ReadFile(out));
            std::string word;
            int32_t id;
            while (in >> word >> id) reported.insert(id);
        }
        return reported;
    }
    // The children reported, and the table holds, the IDs 0 to n-1 each once (the library is
    // started for the look at the table).
    void ExpectIdsFromZero(const std::multiset<int32_t>& reported, int32_t n) {
        ASSERT_EQ(Init(), DF_SUCCESS);
        std::vector<int32_t> ids;
        int32_t count = 0;
        ASSERT_EQ(qelDnftGetAllTables(&ids, nullptr, nullptr, &count), DF_SUCCESS);
        std::multiset<int32_t> stored(ids.begin(), ids.end());
        std::multiset<int32_t> expected;
        for (int32_t i = 0; i < n; ++i) expected.insert(i);
        EXPECT_EQ(reported, expected);
        EXPECT_EQ(stored, expected);
    }
    // What killed creations leave in the data directory: staging databases with their side
    // files, and folder databases that no entry names. The library must be started.
    std::vector<std::string> Leftovers() {
        std::set<std::string> named;
        std::vector<int32_t> ids;
        std::vector<FolderRecord> records;
        int32_t count = 0;
        EXPECT_EQ(qelDnftGetAllTables(&ids, nullptr, &records, &count), DF_SUCCESS);
        for (const FolderRecord& r : records) named.insert(r.dbPath);
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(env().dataDir())) {
            const std::string name = e.path().filename().string();
            const bool generated = name.size() == 12 && name.rfind("qel", 0) == 0 &&
                                   name.substr(8) == ".nsf";
            if (std::regex_search(name, std::regex("\\.new-[0-9]+-[0-9]+(-wal|-shm|-journal)?$")) ||
                (generated && named.count(name) == 0)) {
                left.push_back(name);
            }
        }
        std::sort(left.begin(), left.end());
        return left;
    }
};

// A number of a process that has ended.
pid_t EndedProcess() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

TEST_F(QeldfFolderCreation, KilledCreationsLeaveNothingThatTheNextCreationKeeps) {
    ASSERT_EQ(Init(), DF_SUCCESS);
    std::mt19937 random(18);
    std::uniform_int_distribution<int> delay(20, 160);
    std::vector<std::string> left;
    int kills = 0;
    for (; kills < 150 && left.empty(); ++kills) {
        qeltest::Child child({QELDF_FOLDER_CHILD, "1000", "folders"}, true);
        child.closeInput();  // start creating at once
        usleep(static_cast<useconds_t>(delay(random)) * 1000);
        child.signal(SIGKILL);
        child.wait();
        left = Leftovers();
    }
    ASSERT_FALSE(left.empty()) << "no kill of " << kills << " landed inside a creation";
    int32_t id = -1;
    {
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfCreateFolder(0, 0, "Ann", 3, "After", 5, &id, 0), DF_SUCCESS);
    }
    EXPECT_TRUE(Leftovers().empty()) << "left after " << kills << " kills: " << left.front();
}

TEST_F(QeldfFolderCreation, TheNextCreationClearsWhatDeadCreationsLeft) {
    ASSERT_EQ(Init(), DF_SUCCESS);
    const std::string data = env().dataDir() + "/";
    // A database a killed creation made but never entered, and the staging files of a
    // build that died: the database under its name, its log beside it.
    ASSERT_EQ(NSFDbCreate("qel00000.nsf", NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    const std::string staging = "qel00001.nsf.new-" + std::to_string(EndedProcess()) + "-1";
    qeltest::WriteFile(data + staging, "half a database");
    qeltest::WriteFile(data + staging + "-wal", "log");
    const std::string lonely = "qel00002.nsf.new-" + std::to_string(EndedProcess()) + "-4-shm";
    qeltest::WriteFile(data + lonely, "shared memory of a staging file already gone");
    // Someone else's file that only looks alike is not ours to remove.
    qeltest::WriteFile(data + "notes.nsf.new-build", "kept");
    EXPECT_EQ(Leftovers(), (std::vector<std::string>{"qel00000.nsf", staging, staging + "-wal",
                                                     lonely}));
    int32_t id = -1;
    {
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfCreateFolder(0, 0, "Ann", 3, "New", 3, &id, 0), DF_SUCCESS);
    }
    EXPECT_EQ(id, 0);
    EXPECT_EQ(qeldf_test::EntryText(env(), id, "DbFileName"), "qel00000.nsf");
    EXPECT_EQ(qeldf_test::DbTitle(data + "qel00000.nsf"), "New");
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_TRUE(qeltest::FileExists(data + "notes.nsf.new-build"));
}

// The next start clears them too, without a creation; a live builder's staging files and a
// file that only looks alike stay.
TEST_F(QeldfFolderCreation, TheNextStartClearsWhatDeadCreationsLeft) {
    const std::string data = env().dataDir() + "/";
    const std::string staging = "qel00001.nsf.new-" + std::to_string(EndedProcess()) + "-1";
    qeltest::WriteFile(data + staging, "half a database");
    qeltest::WriteFile(data + staging + "-wal", "log");
    const std::string lonely = "qel00002.nsf.new-" + std::to_string(EndedProcess()) + "-4-shm";
    qeltest::WriteFile(data + lonely, "shared memory of a staging file already gone");
    const std::string live = "qel00003.nsf.new-" + std::to_string(getppid()) + "-2";
    qeltest::WriteFile(data + live, "a build of a live process");
    qeltest::WriteFile(data + live + "-wal", "its log");
    qeltest::WriteFile(data + "notes.nsf.new-build", "kept");
    ASSERT_EQ(Init(), DF_SUCCESS);
    EXPECT_EQ(Leftovers(), (std::vector<std::string>{live, live + "-wal"}));
    EXPECT_TRUE(qeltest::FileExists(data + "notes.nsf.new-build"));
}

TEST_F(QeldfFolderCreation, ACreationStillRunningElsewhereIsLeftAlone) {
    ASSERT_EQ(Init(), DF_SUCCESS);
    qeltest::Child builder({QELDF_FOLDER_CHILD, "1", "build"}, true);
    // The library's console lines may come first.
    ASSERT_TRUE(builder.readLineWith("BUILDING"));
    // The builder's database is not entered yet; a creation here waits for it.
    std::atomic<int32_t> result{-99};
    int32_t id = -1;
    std::thread creation([&] {
        qeltest::StdoutCapture quiet;
        result = qelDfCreateFolder(0, 0, "Ann", 3, "Here", 4, &id, 0);
    });
    usleep(300 * 1000);
    EXPECT_EQ(result.load(), -99) << "the creation did not wait";
    EXPECT_TRUE(qeltest::FileExists(env().dataDir() + "/qel00000.nsf"));
    builder.closeInput();  // the builder enters its folder
    creation.join();
    EXPECT_EQ(builder.wait(), 0);
    EXPECT_EQ(result.load(), DF_SUCCESS);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(qeldf_test::EntryText(env(), 0, "FolderOwnerName"), "Builder");
    EXPECT_EQ(qeldf_test::EntryText(env(), 1, "DbFileName"), "qel00001.nsf");
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(QeldfFolderCreation, ConcurrentCreationsChooseDistinctIds) {
    constexpr int kProcesses = 4;
    constexpr int kEach = 6;
    std::multiset<int32_t> reported = RunChildren(kProcesses, kEach, "entries");
    ExpectIdsFromZero(reported, kProcesses * kEach);
}

// The same with the folder ID table on a PostgreSQL server (the private cluster of
// QEL_TEST_PG): the processes take turns through the server's lock, as processes on several
// machines sharing the table would.
TEST_F(QeldfFolderCreation, ConcurrentCreationsIntoAServerTableChooseDistinctIds) {
    const char* conninfo = std::getenv("QEL_TEST_PG");
    if (conninfo == nullptr) {
        GTEST_SKIP() << "QEL_TEST_PG is not set (scripts/test.sh starts a server and sets it)";
    }
    std::vector<std::string> ini;
    {
        std::istringstream in(qeltest::ReadFile(env().notesIni()));
        for (std::string line; std::getline(in, line);) ini.push_back(line);
    }
    ini.push_back(std::string("PostgresServer_CN%3DFolders%2FO%3DQel=") + conninfo);
    env().writeNotesIni(ini);
    const std::string table = "CN=Folders/O=Qel!!ids-" + std::to_string(getpid()) + ".nsf";
    ASSERT_EQ(NotesInit(), NOTES_OK);
    ASSERT_EQ(NSFDbCreate(table.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    env().setSetting("QELDNOTES", "FolderIDTable", table.c_str());
    constexpr int kProcesses = 4;
    constexpr int kEach = 6;
    std::multiset<int32_t> reported = RunChildren(kProcesses, kEach, "entries");
    ExpectIdsFromZero(reported, kProcesses * kEach);
    qelDfTermFIO();
    EXPECT_EQ(NSFDbDelete(table.c_str()), NOTES_OK);
    NotesTerm();
}

TEST_F(QeldfFolderCreation, ConcurrentFolderCreationsGetDatabasesOfTheirOwn) {
    constexpr int kProcesses = 3;
    constexpr int kEach = 4;
    std::multiset<int32_t> reported = RunChildren(kProcesses, kEach, "folders");
    std::multiset<int32_t> expected;
    std::set<std::string> names;
    for (int32_t i = 0; i < kProcesses * kEach; ++i) {
        expected.insert(i);
        names.insert(qeldf_test::EntryText(env(), i, "DbFileName"));
    }
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(names.size(), static_cast<size_t>(kProcesses * kEach));  // no name shared
    for (int i = 0; i < kProcesses * kEach; ++i) {
        char name[16];
        // The ID is written as five hexadecimal digits, so folder 11 must have qel0000b.nsf.
        std::snprintf(name, sizeof name, "qel%05x.nsf", i);
        EXPECT_EQ(names.count(name), 1u) << name;
    }
}

}  // namespace
