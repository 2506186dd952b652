// multiprocess_test.cc - several processes on one database: writers side by side, a reader
// beside a writer, a writer killed at random moments during updates, creators racing; on both
// engines. A long transaction of another process and the staging files of a database file
// being made are SQLite's own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "engine_env.h"
#include "inotes.h"

using namespace notes_test;

namespace {

// A note is whole when its "Count" item says how many "Part" items it has and every part
// repeats "Key".
bool noteIsWhole(NotesNoteHandle note, std::string* why) {
    char key[64];
    if (NSFItemGetText(note, "Key", key, sizeof key) == 0) {
        *why = "no Key";
        return false;
    }
    // The default -1 can never equal the number of parts found, so a note without a Count is
    // reported as not whole.
    double count = NSFItemGetNumber(note, "Count", -1);
    int parts = 0;
    NotesBlockRef item, value;
    uint32_t length;
    NotesStatus s = NSFItemInfo(note, "Part", 4, &item, nullptr, &value, &length);
    while (s == NOTES_OK) {
        std::string expected(key);
        expected += expected;
        auto* p = static_cast<const char*>(NotesBlockLock(value));
        // For the key "a7" each part is "a7a7" and its length 4 + 2 = 6 with the type word. The
        // length is compared first, so memcmp stays inside the value.
        bool same = length == expected.size() + 2 && std::memcmp(p + 2, expected.data(), expected.size()) == 0;
        NotesBlockUnlock(value);
        if (!same) {
            *why = "part differs from key";
            return false;
        }
        ++parts;
        s = NSFItemInfoNext(note, item, "Part", 4, &item, nullptr, &value, &length);
    }
    if (parts != static_cast<int>(count)) {
        *why = "count " + std::to_string(count) + " parts " + std::to_string(parts);
        return false;
    }
    return true;
}

// Saves a whole note with `parts` parts keyed by key into note (already created or opened).
NotesStatus fillAndSave(NotesNoteHandle note, const std::string& key, int parts) {
    // A note being rewritten still has its old parts, which would break the count. The result is
    // ignored because a new note has none to delete.
    NSFItemDelete(note, "Part", 4);
    NotesStatus s = NSFItemSetText(note, "Key", key.c_str(), NOTES_NUL_TERMINATED);
    std::string part = key + key;
    for (int i = 0; s == NOTES_OK && i < parts; ++i) {
        s = NSFItemAppend(note, 0, "Part", 4, NOTES_TYPE_TEXT, part.data(), static_cast<uint32_t>(part.size()));
    }
    double c = parts;
    if (s == NOTES_OK) s = NSFItemSetNumber(note, "Count", &c);
    // Key, parts and Count reach the file in this one update, which is why a reader should never
    // meet a mixture. After an earlier error nothing is saved.
    if (s == NOTES_OK) s = NSFNoteUpdate(note, NOTES_UPDATE_FORCE);
    return s;
}

pid_t spawnWriter(const std::string& dbName, const std::string& prefix, int notes) {
    pid_t pid = ::fork();
    if (pid == 0) {
        NotesDbHandle db;
        if (NSFDbOpen(dbName.c_str(), &db) != NOTES_OK) ::_exit(2);
        for (int i = 0; i < notes; ++i) {
            NotesNoteHandle note;
            if (NSFNoteCreate(db, &note) != NOTES_OK) ::_exit(3);
            if (fillAndSave(note, prefix + std::to_string(i), 1 + i % 5) != NOTES_OK) ::_exit(4);
            NSFNoteClose(note);
        }
        NSFDbClose(db);
        ::_exit(0);
    }
    return pid;
}

int waitExit(pid_t pid) {
    int st = 0;
    ::waitpid(pid, &st, 0);
    // A normal exit gives its own code and a death by signal gives 100 plus the signal number, so
    // SIGKILL reads as 109. The codes used by the children stay well below 100.
    return WIFEXITED(st) ? WEXITSTATUS(st) : 100 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}

std::set<std::string> allKeys(NotesDbHandle db, bool* allWhole) {
    std::set<std::string> keys;
    *allWhole = true;
    NotesMemHandle table = 0;
    if (NSFDbGetModifiedNoteTable(db, NOTES_CLASS_DOCUMENT, nullptr, nullptr, &table) != NOTES_OK) {
        return keys;
    }
    NotesNoteId id;
    // The table lists the notes as of one moment. spawnWriter only adds notes, so every listed ID
    // can still be opened while it runs.
    for (int first = 1; IDScan(table, first, &id); first = 0) {
        NotesNoteHandle note;
        if (NSFNoteOpen(db, id, 0, &note) != NOTES_OK) {
            *allWhole = false;
            continue;
        }
        std::string why;
        if (!noteIsWhole(note, &why)) {
            // This failure does not stop the scan, so one run names every broken note.
            ADD_FAILURE() << "note " << id << " is not whole: " << why;
            *allWhole = false;
        }
        char key[64];
        NSFItemGetText(note, "Key", key, sizeof key);
        // Equal keys fall together in the set, so its size is the number of different keys, not of
        // notes.
        keys.insert(key);
        NSFNoteClose(note);
    }
    IDDestroyTable(table);
    return keys;
}

}  // namespace

class MultiProcessTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(NSFDbCreate(shared.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    }
    const std::string shared = dbName("shared.nsf");
};

// SQLite only: files beside a database file, a lock of SQLite's own.
class MultiProcessFileTest : public ::testing::Test {
protected:
    // The environment is a member and so already exists here. The children and the tests open the
    // database under this same name.
    void SetUp() override { ASSERT_EQ(NSFDbCreate("shared.nsf", NOTES_DBCLASS_NOTEFILE), NOTES_OK); }
    NotesEnv env;
};

TEST_P(MultiProcessTest, TwoWritersLoseNothing) {
    const int kNotes = 150;
    pid_t a = spawnWriter(shared, "a", kNotes);
    pid_t b = spawnWriter(shared, "b", kNotes);
    ASSERT_EQ(waitExit(a), 0);
    ASSERT_EQ(waitExit(b), 0);
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(shared.c_str(), &db), NOTES_OK);
    bool whole = false;
    std::set<std::string> keys = allKeys(db, &whole);
    EXPECT_TRUE(whole);
    EXPECT_EQ(keys.size(), 2u * kNotes);
    for (int i = 0; i < kNotes; ++i) {
        for (const char* prefix : {"a", "b"}) {
            std::string key(prefix);
            key += std::to_string(i);
            EXPECT_TRUE(keys.count(key)) << key;
        }
    }
    NSFDbClose(db);
    if (!onServer()) {  // a file's own check
        EXPECT_EQ(sql("shared.nsf", "PRAGMA integrity_check"), "ok");
    }
}

TEST_P(MultiProcessTest, ReaderSeesOnlyWholeNotesWhileAWriterWrites) {
    const int kNotes = 300;
    pid_t writer = spawnWriter(shared, "w", kNotes);
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(shared.c_str(), &db), NOTES_OK);
    size_t seen = 0;
    int rounds = 0;
    int st = 0;
    while (::waitpid(writer, &st, WNOHANG) == 0) {
        bool whole = false;
        std::set<std::string> keys = allKeys(db, &whole);
        ASSERT_TRUE(whole);
        EXPECT_GE(keys.size(), seen) << "notes never vanish";
        seen = keys.size();
        ++rounds;
    }
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    bool whole = false;
    EXPECT_EQ(allKeys(db, &whole).size(), static_cast<size_t>(kNotes));
    EXPECT_TRUE(whole);
    EXPECT_GT(rounds, 1) << "the reader ran beside the writer";
    NSFDbClose(db);
}

TEST_P(MultiProcessTest, KillDuringUpdateLeavesEveryNoteWholeOrAbsent) {
    std::string attachment = env.path("payload.bin");
    WriteFile(attachment, 256 * 1024, false);
    std::mt19937 rng(12345);
    const int kKills = 40;
    for (int round = 0; round < kKills; ++round) {
        SCOPED_TRACE(round);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The writer never ends by itself: should this test be killed before it kills the
            // writer (a timeout), the writer goes too rather than filling the disk.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            NotesDbHandle db;
            if (NSFDbOpen(shared.c_str(), &db) != NOTES_OK) ::_exit(2);
            std::mt19937 r(static_cast<unsigned>(::getpid()));
            for (int i = 0;; ++i) {
                NotesNoteHandle note = 0;
                NotesMemHandle table = 0;
                NotesNoteId id = 0;
                // Rewrite an existing note half of the time, else create one.
                if (r() % 2 && NSFDbGetModifiedNoteTable(db, NOTES_CLASS_DOCUMENT, nullptr, nullptr, &table) == NOTES_OK) {
                    uint32_t pick = r() % IDEntries(table);
                    for (int first = 1; IDScan(table, first, &id) && pick > 0; first = 0) --pick;
                    IDDestroyTable(table);
                    if (NSFNoteOpen(db, id, 0, &note) != NOTES_OK) note = 0;
                }
                if (!note && NSFNoteCreate(db, &note) != NOTES_OK) ::_exit(3);
                if (r() % 4 == 0) {
                    NSFNoteAttachFile(note, "$FILE", 5, attachment.c_str(), "p.bin", NOTES_ATTACH_ENCODING_COMPRESS);
                }
                std::string key = std::to_string(::getpid()) + "-" + std::to_string(i);
                fillAndSave(note, key, 1 + static_cast<int>(r() % 20));
                NSFNoteClose(note);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 120));
        ::kill(child, SIGKILL);
        ASSERT_EQ(waitExit(child), 100 + SIGKILL);

        NotesDbHandle db;
        ASSERT_EQ(NSFDbOpen(shared.c_str(), &db), NOTES_OK);  // fresh: collects the child's orphans
        bool whole = false;
        allKeys(db, &whole);
        EXPECT_TRUE(whole);
        const char* orphans = "SELECT count(*) FROM objects WHERE note_id IS NULL";
        // A server sees the killed writer's session end a moment after the writer (when its
        // backend has noticed and exited), and only then may its data be taken: until then
        // the database is opened again, each open collecting afresh.
        for (int wait = 0; onServer() && wait < 200 && sql("shared.nsf", orphans) != "0"; ++wait) {
            NSFDbClose(db);
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            ASSERT_EQ(NSFDbOpen(shared.c_str(), &db), NOTES_OK);
        }
        EXPECT_EQ(sql("shared.nsf", orphans), "0");
        NSFDbClose(db);
        if (!onServer()) {  // a file's own check
            ASSERT_EQ(sql("shared.nsf", "PRAGMA integrity_check"), "ok");
        }
    }
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(shared.c_str(), &db), NOTES_OK);
    NotesMemHandle table;
    ASSERT_EQ(NSFDbGetModifiedNoteTable(db, NOTES_CLASS_DOCUMENT, nullptr, nullptr, &table), NOTES_OK);
    EXPECT_GT(IDEntries(table), 0u) << "the children got some work done";
    // Every attachment that survived extracts whole.
    NotesNoteId id;
    std::string out = env.path("out.bin");
    std::string expected = ReadFile(attachment);
    for (int first = 1; IDScan(table, first, &id); first = 0) {
        NotesNoteHandle note;
        ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOTES_OK);
        NotesBlockRef item;
        NotesStatus s = NSFItemInfo(note, "$FILE", 5, &item, nullptr, nullptr, nullptr);
        while (s == NOTES_OK) {
            ASSERT_EQ(NSFNoteExtractFile(note, item, out.c_str(), nullptr), NOTES_OK);
            EXPECT_TRUE(ReadFile(out) == expected);
            s = NSFItemInfoNext(note, item, "$FILE", 5, &item, nullptr, nullptr, nullptr);
        }
        NSFNoteClose(note);
    }
    IDDestroyTable(table);
    NSFDbClose(db);
}

class MultiProcessCreate : public EngineTest {};

// Waits for processes that exit with 0 when they won and 1 when they lost: exactly one won.
void ExpectOneWinner(const std::vector<pid_t>& kids) {
    int winners = 0, losers = 0;
    for (pid_t pid : kids) {
        int rc = waitExit(pid);
        winners += rc == 0;
        losers += rc == 1;
    }
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(losers, static_cast<int>(kids.size()) - 1);
}

TEST_P(MultiProcessCreate, OneOfSeveralCreatorsWinsAndNoHalfDatabaseIsSeen) {
    const std::string race = dbName("race.nsf");
    const int kCreators = 6;
    std::vector<pid_t> kids;
    for (int i = 0; i < kCreators; ++i) {
        pid_t pid = ::fork();
        if (pid == 0) {
            NotesStatus s = NSFDbCreate(race.c_str(), NOTES_DBCLASS_NOTEFILE);
            if (s == NOTES_ERR_DB_EXISTS) ::_exit(1);
            if (s != NOTES_OK) ::_exit(2);
            ::_exit(0);
        }
        kids.push_back(pid);
    }
    // Meanwhile: whenever the name exists, it is a whole database.
    for (int i = 0; i < 200; ++i) {
        NotesDbHandle db;
        NotesStatus s = NSFDbOpen(race.c_str(), &db);
        ASSERT_TRUE(s == NOTES_OK || s == NOTES_ERR_DB_NOT_FOUND) << s;
        if (s == NOTES_OK) {
            NSFDbClose(db);
        }
    }
    ExpectOneWinner(kids);
    size_t leftovers = 0;
    for (const auto& e : std::filesystem::directory_iterator(env.dataDir())) {
        leftovers += e.path().filename().string().find(".new-") != std::string::npos;
    }
    EXPECT_EQ(leftovers, 0u);
    // Deleters racing: one removes it, the others find nothing.
    kids.clear();
    for (int i = 0; i < kCreators; ++i) {
        pid_t pid = ::fork();
        if (pid == 0) {
            NotesStatus s = NSFDbDelete(race.c_str());
            ::_exit(s == NOTES_OK ? 0 : s == NOTES_ERR_DB_NOT_FOUND ? 1 : 2);
        }
        kids.push_back(pid);
    }
    ExpectOneWinner(kids);
    NotesDbHandle db;
    EXPECT_EQ(Code(NSFDbOpen(race.c_str(), &db)), Code(NOTES_ERR_DB_NOT_FOUND));
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(env.dataDir())) {
        left.push_back(e.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{}) << "nothing of the database is left";
}

// A creation clears the staging files that builders which died left in its directory, and
// never those of a build that is still running in another process.
TEST_F(MultiProcessFileTest, CreationClearsStagingFilesOfDeadBuildersOnly) {
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t builder = ::fork();
    ASSERT_GE(builder, 0);
    if (builder == 0) {
        // A build in progress: its staging file, locked as a builder locks it, and its log.
        const std::string staging = env.path("live.nsf.new-" + std::to_string(::getpid()) + "-1");
        int fd = ::open(staging.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
        std::FILE* wal = std::fopen((staging + "-wal").c_str(), "w");
        if (!wal) ::_exit(3);
        std::fclose(wal);
        char c = 'x';
        if (::write(ready[1], &c, 1) != 1) ::_exit(4);
        if (::read(release[0], &c, 1) != 1) ::_exit(5);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // What a builder that died left: its staging file (unlocked now) and side files, and a
    // side file whose staging file is already gone.
    pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ASSERT_EQ(waitExit(dead), 0);
    const std::string gone = "dead.nsf.new-" + std::to_string(dead) + "-7";
    for (const std::string& name : {gone, gone + "-wal", gone + "-shm",
                                    "other.nsf.new-" + std::to_string(dead) + "-2-journal"}) {
        std::FILE* f = std::fopen(env.path(name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    ASSERT_EQ(NSFDbCreate("fresh.nsf", NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    std::set<std::string> staging;
    for (const auto& e : std::filesystem::directory_iterator(env.dataDir())) {
        const std::string name = e.path().filename().string();
        if (name.find(".new-") != std::string::npos) staging.insert(name);
    }
    const std::string live = "live.nsf.new-" + std::to_string(builder) + "-1";
    EXPECT_EQ(staging, (std::set<std::string>{live, live + "-wal"}));
    ASSERT_EQ(::write(release[1], &c, 1), 1);
    EXPECT_EQ(waitExit(builder), 0);
}

TEST_F(MultiProcessFileTest, ABusyDatabaseIsWaitedFor) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Holds the write lock for a second, as a long transaction of another process would.
        sqlite3* raw = nullptr;
        if (sqlite3_open(env.path("shared.nsf").c_str(), &raw) != SQLITE_OK ||
            sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            ::_exit(2);
        }
        char c = 'x';
        if (::write(ready[1], &c, 1) != 1) ::_exit(3);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen("shared.nsf", &db), NOTES_OK);
    auto start = std::chrono::steady_clock::now();
    NotesNoteId id = SaveDoc(db, "waited");
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_NE(id, 0u) << "the save waits for the lock instead of failing";
    EXPECT_GE(waited, std::chrono::milliseconds(500)) << "the lock was really held";
    EXPECT_EQ(waitExit(holder), 0);
    NSFDbClose(db);
    ::close(ready[0]);
    ::close(ready[1]);
}

// Short-lived processes each store one note with an attachment and exit at once, while others
// keep opening the database (each open collects the attachment data of dead processes). An
// object whose owner saved its note and exited between another process's look at the pending
// objects and its deletion must not be taken: every stored note's attachment comes back whole.
TEST_P(MultiProcessTest, CollectingOrphansNeverTakesASavedNotesAttachment) {
    const int kStores = 1200;
    const int kAtOnce = 10;
    const int kOpeners = 3;
    for (int i = 0; i < kStores; ++i) {
        WriteFile(env.path("in" + std::to_string(i)), 3000, false, 100 + i);
    }
    // The openers run until the parent stops them, on every path out of the test.
    struct Openers {
        std::vector<pid_t> pids;
        void stop() {
            for (pid_t pid : pids) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
            pids.clear();
        }
        ~Openers() { stop(); }
    } openers;
    for (int o = 0; o < kOpeners; ++o) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (;;) {
                NotesDbHandle db;
                if (NSFDbOpen(shared.c_str(), &db) == NOTES_OK) NSFDbClose(db);
            }
        }
        openers.pids.push_back(pid);
    }
    std::vector<bool> stored(kStores, false);
    std::map<pid_t, int> running;
    auto reap = [&] {
        int st = 0;
        pid_t done = ::wait(&st);
        auto it = running.find(done);
        if (it != running.end()) {
            stored[it->second] = WIFEXITED(st) && WEXITSTATUS(st) == 0;
            running.erase(it);
        }
    };
    for (int i = 0; i < kStores; ++i) {
        while (running.size() >= kAtOnce) reap();
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            NotesDbHandle db;
            NotesNoteHandle note;
            std::string in = env.path("in" + std::to_string(i));
            if (NSFDbOpen(shared.c_str(), &db) != NOTES_OK || NSFNoteCreate(db, &note) != NOTES_OK ||
                NSFItemSetText(note, "Subject", std::to_string(i).c_str(), NOTES_NUL_TERMINATED) != NOTES_OK ||
                NSFNoteAttachFile(note, "$FILE", 5, in.c_str(), "in.bin", NOTES_ATTACH_ENCODING_PLAIN) != NOTES_OK ||
                NSFNoteUpdate(note, 0) != NOTES_OK) {
                ::_exit(2);
            }
            ::_exit(0);  // at once, as a tool's process ends after its store
        }
        running[pid] = i;
    }
    while (!running.empty()) reap();
    openers.stop();

    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(shared.c_str(), &db), NOTES_OK);
    NotesMemHandle table;
    ASSERT_EQ(NSFDbGetModifiedNoteTable(db, NOTES_CLASS_DOCUMENT, nullptr, nullptr, &table), NOTES_OK);
    std::vector<bool> found(kStores, false);
    int lost = 0;
    std::string out = env.path("out.bin");
    NotesNoteId id;
    for (int first = 1; IDScan(table, first, &id); first = 0) {
        NotesNoteHandle note;
        ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOTES_OK);
        char subject[32];
        ASSERT_GT(NSFItemGetText(note, "Subject", subject, sizeof subject), 0u);
        int i = std::atoi(subject);
        ASSERT_TRUE(i >= 0 && i < kStores);
        found[i] = true;
        NotesStatus s = NSFNoteExtractFileByName(note, "in.bin", out.c_str());
        if (s != NOTES_OK || ReadFile(out) != ReadFile(env.path("in" + std::to_string(i)))) {
            ++lost;
            ADD_FAILURE() << "the attachment of note " << i << " is lost (" << Code(s) << ")";
        }
        NSFNoteClose(note);
    }
    IDDestroyTable(table);
    NSFDbClose(db);
    int storedCount = 0;
    for (int i = 0; i < kStores; ++i) {
        storedCount += stored[i];
        EXPECT_TRUE(!stored[i] || found[i]) << "stored note " << i << " is missing";
    }
    EXPECT_EQ(storedCount, kStores) << "every store succeeded";
    EXPECT_EQ(lost, 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, MultiProcessTest, kEngines, EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, MultiProcessCreate, kEngines, EngineName);
