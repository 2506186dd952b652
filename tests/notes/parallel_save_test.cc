// parallel_save_test.cc - saves into one database by several processes at once, beside a
// reader of the tables of modified notes and of searches since a time, on database files and
// on the PostgreSQL server of QEL_TEST_PG (where the saves go side by side), also in a
// database that a role other than the administrator made on a server with access set up:
// every save is handed out by the
// first table taken after it and by no table before it, a note saved by two processes from
// the same revision is saved once and the other gets the conflict, two new notes of one ID
// are both saved (the later as the note's next revision), no note is lost or doubled, and on
// a server a save in flight holds up a table but no other save.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "inotes.h"
#include "engine_db_test.h"
#include "notes_env.h"

using namespace notes_test;

namespace {

int64_t Micros(const NotesTime& t) {
    return static_cast<int64_t>((static_cast<uint64_t>(t.word[1]) << 32) | t.word[0]);
}

// Saves a new note or a new revision of note id (0: a new one); the saved note's ID and
// modification time, or false.
bool Save(NotesDbHandle db, NotesNoteId id, const std::string& subject, NotesNoteId* saved,
          int64_t* modified, NotesStatus* status) {
    NotesNoteHandle note;
    *status = id ? NSFNoteOpen(db, id, 0, &note) : NSFNoteCreate(db, &note);
    if (*status != NOTES_OK) return false;
    *status = NSFItemSetText(note, "Subject", subject.c_str(), NOTES_NUL_TERMINATED);
    if (*status == NOTES_OK) *status = NSFNoteUpdate(note, 0);
    NotesNoteInfo info{};
    if (*status == NOTES_OK) *status = NSFNoteGetInfo(note, &info);
    NSFNoteClose(note);
    if (*status != NOTES_OK) return false;
    *saved = info.noteId;
    *modified = Micros(info.modified);
    return true;
}

// One table of modified notes: the time it was taken since, the time it stands for, the IDs.
struct Table {
    int64_t since = 0;
    int64_t until = 0;
    std::vector<NotesNoteId> ids;
};

std::vector<Table> ReadTables(const std::string& path) {
    std::vector<Table> tables;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        Table t;
        words >> t.since >> t.until;
        for (NotesNoteId id; words >> id;) t.ids.push_back(id);
        tables.push_back(std::move(t));
    }
    return tables;
}

}  // namespace

class ParallelSave : public EngineDbTest {
protected:
    // Runs fn in a child process; its exit status.
    template <typename Fn>
    pid_t Child(Fn fn) {
        pid_t pid = ::fork();
        if (pid == 0) ::_exit(fn());
        return pid;
    }
    static bool Ended(pid_t pid) {
        int st = 0;
        return ::waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
    }
    static constexpr int kTwoRounds = 15;
    // Rounds of two processes, "a" and "b", that each make ready a note (prepare, given the
    // round and the text to save: the player's name and the round) and, once both are ready,
    // save it at once; then check(round, a's outcome, b's) in this process, where an outcome
    // is 'w' saved, 'c' the conflict, 'x' another failure.
    template <typename Prepare, typename Check>
    void TwoAtOnce(Prepare prepare, Check check) {
        int toA[2], toB[2], fromA[2], fromB[2];
        ASSERT_EQ(::pipe(toA) | ::pipe(toB) | ::pipe(fromA) | ::pipe(fromB), 0);
        auto player = [&](int in, int out, const char* who) {
            return Child([&, in, out, who] {
                NotesDbHandle h;
                if (NSFDbOpen(name_.c_str(), &h) != NOTES_OK) return 2;
                for (int r = 0; r < kTwoRounds; ++r) {
                    NotesNoteHandle note = 0;
                    char c = 0;
                    if (prepare(h, r, std::string(who) + std::to_string(r), &note) != NOTES_OK) return 3;
                    if (::write(out, "o", 1) != 1 || ::read(in, &c, 1) != 1) return 4;  // both ready
                    NotesStatus s = NSFNoteUpdate(note, 0);
                    NSFNoteClose(note);
                    c = s == NOTES_OK ? 'w' : s == NOTES_ERR_NOTE_CONFLICT ? 'c' : 'x';
                    if (::write(out, &c, 1) != 1 || ::read(in, &c, 1) != 1) return 4;  // round ends
                }
                return 0;
            });
        };
        pid_t a = player(toA[0], fromA[1], "a");
        pid_t b = player(toB[0], fromB[1], "b");
        for (int r = 0; r < kTwoRounds; ++r) {
            char ca = 0, cb = 0;
            ASSERT_EQ(::read(fromA[0], &ca, 1), 1);
            ASSERT_EQ(::read(fromB[0], &cb, 1), 1);
            ASSERT_EQ(::write(toA[1], "g", 1), 1);
            ASSERT_EQ(::write(toB[1], "g", 1), 1);
            ASSERT_EQ(::read(fromA[0], &ca, 1), 1);
            ASSERT_EQ(::read(fromB[0], &cb, 1), 1);
            check(r, ca, cb);
            ASSERT_EQ(::write(toA[1], "n", 1), 1);
            ASSERT_EQ(::write(toB[1], "n", 1), 1);
        }
        EXPECT_TRUE(Ended(a));
        EXPECT_TRUE(Ended(b));
        for (int* p : {toA, toB, fromA, fromB}) {
            ::close(p[0]);
            ::close(p[1]);
        }
    }
    // Whether fd has something to read within ms milliseconds.
    static bool Readable(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) == 1;
    }
};

TEST_P(ParallelSave, EverySaveIsHandedOutByTheFirstTableAfterItAndNoneBefore) {
    // Writers save new notes and new revisions of their own notes, each logging the ID and
    // time of every save; a reader takes a table of the notes modified since its last one, on
    // and on, and logs each. Afterwards the logs must fit together.
    constexpr int kWriters = 4;
    constexpr int kSaves = 60;
    const std::string root = env_->root();
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(Child([&, w] {
            NotesDbHandle db;
            if (NSFDbOpen(name_.c_str(), &db) != NOTES_OK) return 2;
            std::ofstream log(root + "/saves" + std::to_string(w));
            std::vector<NotesNoteId> mine;
            for (int i = 0; i < kSaves; ++i) {
                NotesNoteId id = 0;
                int64_t modified = 0;
                NotesStatus s;
                NotesNoteId again = i % 3 == 2 ? mine[static_cast<size_t>(i) / 2] : 0;
                if (!Save(db, again, "s" + std::to_string(i), &id, &modified, &s)) return 3;
                if (again == 0) mine.push_back(id);
                log << id << ' ' << modified << '\n' << std::flush;
            }
            return 0;
        }));
    }
    const std::string tablesLog = root + "/tables";
    pid_t reader = Child([&] {
        NotesDbHandle db;
        if (NSFDbOpen(name_.c_str(), &db) != NOTES_OK) return 2;
        std::ofstream log(tablesLog);
        NotesTime since{};
        // Tables as fast as they come while the writers write, then one after they ended;
        // every other one by a search of the notes modified since.
        for (int k = 0, last = 0; !last; ++k) {
            last = ::access((root + "/done").c_str(), F_OK) == 0;
            NotesTime until{};
            std::vector<NotesNoteId> ids;
            if (k % 2 == 0) {
                NotesMemHandle table = NOTES_NULL_HANDLE;
                NotesStatus s = NSFDbGetModifiedNoteTable(db, NOTES_CLASS_DOCUMENT, &since, &until, &table);
                if (s != NOTES_OK && s != NOTES_ERR_NO_MODIFIED_NOTES) return 3;
                NotesNoteId id = 0;
                if (table != NOTES_NULL_HANDLE) {
                    for (int more = IDScan(table, 1, &id); more; more = IDScan(table, 0, &id)) ids.push_back(id);
                    IDDestroyTable(table);
                }
            } else {
                auto found = [](void* context, NotesDbHandle, NotesNoteId id, uint16_t) -> NotesStatus {
                    static_cast<std::vector<NotesNoteId>*>(context)->push_back(id);
                    return NOTES_OK;
                };
                if (NSFSearch(db, NOTES_NULL_HANDLE, nullptr, 0, NOTES_CLASS_DOCUMENT, &since, found, &ids, &until) !=
                    NOTES_OK) {
                    return 3;
                }
            }
            log << Micros(since) << ' ' << Micros(until);
            for (NotesNoteId id : ids) log << ' ' << id;
            log << '\n' << std::flush;
            since = until;
        }
        return 0;
    });
    for (pid_t w : writers) EXPECT_TRUE(Ended(w));
    { std::ofstream(root + "/done") << 1; }
    ASSERT_TRUE(Ended(reader));

    std::map<NotesNoteId, std::vector<int64_t>> saves;  // every save's time, by note
    for (int w = 0; w < kWriters; ++w) {
        std::ifstream in(root + "/saves" + std::to_string(w));
        NotesNoteId id;
        int64_t modified;
        while (in >> id >> modified) saves[id].push_back(modified);
    }
    ASSERT_EQ(saves.size(), static_cast<size_t>(kWriters * (kSaves - kSaves / 3)));
    std::vector<Table> tables = ReadTables(tablesLog);
    ASSERT_GE(tables.size(), 2u);
    for (size_t k = 0; k < tables.size(); ++k) {
        if (k > 0) {
            EXPECT_EQ(tables[k].since, tables[k - 1].until) << "table " << k;
        }
        EXPECT_LT(tables[k].since, tables[k].until) << "table " << k;
    }
    EXPECT_GE(tables.back().until, saves.begin()->second.back());
    for (const auto& [id, times] : saves) {
        // A note is handed out by the tables whose span holds one of its times, and for its
        // last time by that table: never by another, never missed.
        std::set<size_t> listed, spans;
        for (size_t k = 0; k < tables.size(); ++k) {
            const Table& t = tables[k];
            if (std::find(t.ids.begin(), t.ids.end(), id) != t.ids.end()) listed.insert(k);
            for (int64_t m : times) {
                if (m > t.since && m <= t.until) spans.insert(k);
            }
        }
        int64_t lastTime = *std::max_element(times.begin(), times.end());
        size_t lastSpan = tables.size();
        for (size_t k = 0; k < tables.size(); ++k) {
            if (lastTime > tables[k].since && lastTime <= tables[k].until) lastSpan = k;
        }
        ASSERT_LT(lastSpan, tables.size()) << "note " << id << " saved at " << lastTime << " after the last table";
        EXPECT_TRUE(listed.count(lastSpan)) << "note " << id << " saved at " << lastTime
                                            << " missed by table " << lastSpan;
        for (size_t k : listed) {
            EXPECT_TRUE(spans.count(k)) << "note " << id << " handed out by table " << k
                                        << " though saved in none of its span";
        }
    }
}

TEST_P(ParallelSave, SavesOfOneRevisionFromSeveralProcessesKeepTheConflictRule) {
    // Rounds: two processes open the same note, wait for each other, then both save it. One
    // save wins and the other gets the conflict, every round; the note's text is the winner's.
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(name_.c_str(), &db), NOTES_OK);
    NotesNoteId id = SaveDoc(db, "start");
    ASSERT_NE(id, 0u);
    TwoAtOnce(
        [&](NotesDbHandle h, int, const std::string& text, NotesNoteHandle* note) {
            NotesStatus s = NSFNoteOpen(h, id, 0, note);
            if (s == NOTES_OK) s = NSFItemSetText(*note, "Subject", text.c_str(), NOTES_NUL_TERMINATED);
            return s;
        },
        [&](int r, char ca, char cb) {
            EXPECT_TRUE((ca == 'w' && cb == 'c') || (ca == 'c' && cb == 'w')) << "round " << r << ": " << ca << " " << cb;
            NotesNoteHandle note;
            ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOTES_OK);
            char text[32] = "";
            NSFItemGetText(note, "Subject", text, sizeof text);
            NSFNoteClose(note);
            EXPECT_EQ(std::string(text), std::string(ca == 'w' ? "a" : "b") + std::to_string(r));
        });
    NSFDbClose(db);
}

TEST_P(ParallelSave, NewNotesOfOneIdFromSeveralProcessesAreBothSaved) {
    // Rounds: two processes each make a note of the same ID, not yet in the database (a copy
    // that keeps its ID), and save it at once. Both saves succeed, the later one a new
    // revision of the earlier one's note, as when they come one after the other.
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(name_.c_str(), &db), NOTES_OK);
    const NotesNoteId base = 1000;
    TwoAtOnce(
        [&](NotesDbHandle h, int r, const std::string& text, NotesNoteHandle* note) {
            NotesStatus s = NSFNoteCreate(h, note);
            if (s == NOTES_OK) s = NSFNoteSetId(*note, base + 4 * static_cast<NotesNoteId>(r));
            if (s == NOTES_OK) s = NSFItemSetText(*note, "Subject", text.c_str(), NOTES_NUL_TERMINATED);
            return s;
        },
        [&](int r, char ca, char cb) {
            EXPECT_TRUE(ca == 'w' && cb == 'w') << "round " << r << ": " << ca << " " << cb;
            NotesNoteHandle note;
            ASSERT_EQ(NSFNoteOpen(db, base + 4 * static_cast<NotesNoteId>(r), 0, &note), NOTES_OK);
            char text[32] = "";
            NSFItemGetText(note, "Subject", text, sizeof text);
            NSFNoteClose(note);
            EXPECT_TRUE(std::string(text) == "a" + std::to_string(r) || std::string(text) == "b" + std::to_string(r)) << text;
        });
    uint32_t counted = 0;
    ASSERT_EQ(NSFDbDocumentCount(db, nullptr, &counted), NOTES_OK);
    EXPECT_EQ(counted, static_cast<uint32_t>(kTwoRounds)) << "one note per ID";
    NSFDbClose(db);
}

TEST_P(ParallelSave, ManyWritersLoseAndDoubleNothing) {
    constexpr int kWriters = 8;
    constexpr int kSaves = 40;
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(Child([&, w] {
            NotesDbHandle db;
            if (NSFDbOpen(name_.c_str(), &db) != NOTES_OK) return 2;
            for (int i = 0; i < kSaves; ++i) {
                if (SaveDoc(db, "w" + std::to_string(w) + "-" + std::to_string(i)) == 0) return 3;
            }
            return 0;
        }));
    }
    for (pid_t w : writers) EXPECT_TRUE(Ended(w));
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(name_.c_str(), &db), NOTES_OK);
    NotesMemHandle table = NOTES_NULL_HANDLE;
    NotesTime any{};
    ASSERT_EQ(NSFDbGetModifiedNoteTable(db, NOTES_CLASS_DOCUMENT, &any, nullptr, &table), NOTES_OK);
    std::set<std::string> subjects;
    size_t notes = 0;
    NotesNoteId id = 0;
    for (int more = IDScan(table, 1, &id); more; more = IDScan(table, 0, &id)) {
        NotesNoteHandle note;
        ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOTES_OK);
        char text[32] = "";
        NSFItemGetText(note, "Subject", text, sizeof text);
        NSFNoteClose(note);
        subjects.insert(text);
        ++notes;
    }
    IDDestroyTable(table);
    EXPECT_EQ(notes, static_cast<size_t>(kWriters * kSaves));
    EXPECT_EQ(subjects.size(), static_cast<size_t>(kWriters * kSaves));
    uint32_t counted = 0;
    ASSERT_EQ(NSFDbDocumentCount(db, nullptr, &counted), NOTES_OK);
    EXPECT_EQ(counted, static_cast<uint32_t>(kWriters * kSaves));
    NSFDbClose(db);
}

// A save in flight, standing for one that has drawn its time and not yet committed, holds the
// database's transaction lock shared. Another save goes on beside it; a table of modified
// notes that gives its time waits for it, and then holds the other save. (A save that begins
// while a table waits waits behind the table: the server grants no lock past one waiting.)
TEST_P(ParallelSave, ASaveInFlightHoldsUpATableButNoOtherSave) {
    const std::string conninfo = adminConninfo();
    if (conninfo.empty()) GTEST_SKIP() << "a database file takes one writer at a time";
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(conninfo.c_str()), &PQfinish);
    ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
    auto sql = [&](const std::string& text) {
        PGresult* r = PQexec(conn.get(), text.c_str());
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK;
        std::string first = ok && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
        PQclear(r);
        EXPECT_TRUE(ok) << text << ": " << PQerrorMessage(conn.get());
        return first;
    };
    const std::string file = name_.substr(name_.find("!!") + 2);
    const std::string key = sql("SELECT id FROM qel_catalogue WHERE path = '" + file + "'");
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(sql("SELECT count(*) FROM pg_proc p JOIN qel_catalogue c ON c.schema_name::regnamespace ="
                  " p.pronamespace WHERE c.id = " + key + " AND p.proname IN ('notes_stamp', 'notes_taken')"),
              "2")
        << "the database draws its saves' times";
    sql("BEGIN");
    sql("SELECT pg_advisory_xact_lock_shared(" + key + ")");

    int saved[2], taken[2];
    ASSERT_EQ(::pipe(saved) | ::pipe(taken), 0);
    pid_t saver = Child([&] {
        NotesDbHandle db;
        if (NSFDbOpen(name_.c_str(), &db) != NOTES_OK) return 2;
        NotesNoteId id = 0;
        int64_t modified = 0;
        NotesStatus s;
        if (!Save(db, 0, "beside", &id, &modified, &s)) return 3;
        return ::write(saved[1], &id, sizeof id) == sizeof id ? 0 : 4;
    });
    NotesNoteId savedId = 0, listedId = 0;
    const bool beside = Readable(saved[0], 30000);
    EXPECT_TRUE(beside) << "the save waited for the save in flight";
    if (beside) {
        ASSERT_EQ(::read(saved[0], &savedId, sizeof savedId), static_cast<ssize_t>(sizeof savedId));
    }
    pid_t reader = Child([&] {
        NotesDbHandle db;
        if (NSFDbOpen(name_.c_str(), &db) != NOTES_OK || ::write(taken[1], "o", 1) != 1) return 2;
        NotesTime since{}, until{};
        NotesMemHandle table = NOTES_NULL_HANDLE;
        NotesStatus s = NSFDbGetModifiedNoteTable(db, NOTES_CLASS_DOCUMENT, &since, &until, &table);
        // The table's only note, else 0.
        NotesNoteId only = 0;
        if (s == NOTES_OK) {
            NotesNoteId id = 0;
            for (int more = IDScan(table, 1, &id), n = 0; more; more = IDScan(table, 0, &id)) {
                only = ++n == 1 ? id : 0;
            }
            IDDestroyTable(table);
        }
        return ::write(taken[1], &only, sizeof only) == sizeof only ? 0 : 4;
    });
    char opened = 0;
    ASSERT_TRUE(Readable(taken[0], 30000) && ::read(taken[0], &opened, 1) == 1);
    EXPECT_FALSE(Readable(taken[0], 500)) << "the table did not wait for the save in flight";
    sql("COMMIT");
    const bool listed = Readable(taken[0], 30000);
    EXPECT_TRUE(listed) << "the table still waits";
    if (listed) {
        ASSERT_EQ(::read(taken[0], &listedId, sizeof listedId), static_cast<ssize_t>(sizeof listedId));
    }
    for (pid_t p : {saver, reader}) {
        if (!beside || !listed) ::kill(p, SIGKILL);
        EXPECT_TRUE(Ended(p));
    }
    EXPECT_NE(savedId, 0u);
    EXPECT_EQ(listedId, savedId);
    for (int* p : {saved, taken}) {
        ::close(p[0]);
        ::close(p[1]);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, ParallelSave, ::testing::Values("sqlite", "postgres", "access"),
                         [](const auto& info) { return info.param; });
