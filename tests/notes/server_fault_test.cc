// server_fault_test.cc - faults of a PostgreSQL server under the stand-in: a server that
// cannot be reached, one that refuses the role, a lock held past the lock timeout, and a
// server restarted in the middle of stores. Each gives a status of its own, nothing is half
// stored, and the next open connects again. The restart runs on a private cluster of the
// test's own (scripts/pg_cluster.sh), so that the suite's server stays up.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "inotes.h"
#include "notes_env.h"

using namespace notes_test;

namespace {

constexpr char kSetting[] = "PostgresServer_Srv";
constexpr char kDb[] = "Srv!!faults.nsf";

std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

const std::string kCluster = std::string(QEL_SOURCE_DIR) + "/scripts/pg_cluster.sh";

// A private cluster, stopped and removed when the test ends.
class Cluster {
public:
    Cluster() : dir_(run(kCluster + " start")) {}
    ~Cluster() {
        if (!dir_.empty()) run(kCluster + " stop " + dir_);
    }
    bool ok() const { return !dir_.empty(); }
    std::string conninfo() const { return run(kCluster + " conninfo " + dir_); }
    bool restart() const {
        // The owner of the cluster restarts it (as root: the unprivileged user it runs as).
        const std::string ctl = "$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)/pg_ctl -D " + dir_ +
                                "/data -m fast -w restart -o \"-c listen_addresses='' -k " + dir_ +
                                " -p 5432 -c fsync=off\" >/dev/null 2>&1";
        const std::string as = ::getuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups -- sh -c '" : "sh -c '";
        std::string quoted;
        for (char c : ctl) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return std::system((as + quoted + "'").c_str()) == 0;
    }

private:
    std::string dir_;
};

}  // namespace

TEST(ServerFaults, AnUnreachableServerAndARefusedRoleHaveStatusesOfTheirOwn) {
    {
        NotesEnv env(std::map<std::string, std::string>{{kSetting, "host=/nonexistent-qel-dir port=5432 connect_timeout=2"}});
        NotesDbHandle db;
        EXPECT_EQ(NSFDbOpen(kDb, &db), NOTES_ERR_DB_IO);
        EXPECT_EQ(NSFDbCreate(kDb, NOTES_DBCLASS_NOTEFILE), NOTES_ERR_DB_IO);
        EXPECT_EQ(NSFDbDelete(kDb), NOTES_ERR_DB_IO);
    }
    const char* server = std::getenv("QEL_TEST_PG");
    if (server == nullptr) GTEST_SKIP() << "QEL_TEST_PG is not set (scripts/test.sh starts a server and sets it)";
    NotesEnv env(std::map<std::string, std::string>{{kSetting, std::string(server) + " user=no_such_role_qel"}});
    NotesDbHandle db;
    EXPECT_EQ(NSFDbOpen(kDb, &db), NOTES_ERR_DB_ACCESS);
    EXPECT_EQ(NSFDbCreate(kDb, NOTES_DBCLASS_NOTEFILE), NOTES_ERR_DB_ACCESS);
}

TEST(ServerFaults, ALockHeldPastTheLockTimeoutIsBusy) {
    const char* server = std::getenv("QEL_TEST_PG");
    if (server == nullptr) GTEST_SKIP() << "QEL_TEST_PG is not set (scripts/test.sh starts a server and sets it)";
    const std::string name = "Srv!!busy" + std::to_string(::getpid()) + ".nsf";
    NotesEnv env(std::map<std::string, std::string>{{kSetting, std::string(server) + " options='-c lock_timeout=300'"}});
    ASSERT_EQ(NSFDbCreate(name.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(name.c_str(), &db), NOTES_OK);
    // Another session holds the database's write lock (its catalogue number) in a transaction.
    PGconn* other = PQconnectdb(server);
    ASSERT_EQ(PQstatus(other), CONNECTION_OK);
    const std::string path = name.substr(name.find("!!") + 2);
    const char* values[] = {path.c_str()};
    PGresult* r = PQexecParams(other, "SELECT id FROM qel_catalogue WHERE path = $1", 1, nullptr, values,
                               nullptr, nullptr, 0);
    ASSERT_EQ(PQntuples(r), 1);
    const std::string lock = std::string("BEGIN; SELECT pg_advisory_xact_lock(") + PQgetvalue(r, 0, 0) + ")";
    PQclear(r);
    r = PQexec(other, lock.c_str());
    ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK);
    PQclear(r);
    NotesNoteHandle note;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
    ASSERT_EQ(NSFItemSetText(note, "Subject", "waits", NOTES_NUL_TERMINATED), NOTES_OK);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOTES_ERR_DB_BUSY);
    PQclear(PQexec(other, "COMMIT"));
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOTES_OK) << "saved once the lock is free";
    NSFNoteClose(note);
    NSFDbClose(db);
    PQfinish(other);
    EXPECT_EQ(NSFDbDelete(name.c_str()), NOTES_OK);
}

TEST(ServerFaults, ARestartInTheMiddleOfStoresLeavesEveryNoteWholeOrAbsent) {
    Cluster cluster;
    ASSERT_TRUE(cluster.ok());
    NotesEnv env(std::map<std::string, std::string>{{kSetting, cluster.conninfo()}});
    ASSERT_EQ(NSFDbCreate(kDb, NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    const std::string in = env.path("in.bin");
    WriteFile(in, 2 * 1024 * 1024, false, 5);
    int reports[2];
    ASSERT_EQ(::pipe(reports), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Stores until 40 notes are stored (or a minute has passed), opening the database
        // again after a failure; reports per store "S<n>" (stored as note n) or "F<status>".
        // The count of stores, not of attempts, ends the loop, so a restart that takes long on
        // a busy machine still leaves stores to make once the server is back.
        ::close(reports[0]);
        NotesDbHandle db = 0;
        const time_t giveUp = ::time(nullptr) + 60;
        int storedCount = 0;
        for (int i = 0; storedCount < 40 && ::time(nullptr) < giveUp; ++i) {
            std::string line;
            NotesStatus s = db ? NOTES_OK : NSFDbOpen(kDb, &db);
            NotesNoteHandle note = 0;
            if (s == NOTES_OK) s = NSFNoteCreate(db, &note);
            if (s == NOTES_OK) s = NSFItemSetText(note, "Subject", std::to_string(i).c_str(), NOTES_NUL_TERMINATED);
            if (s == NOTES_OK) s = NSFNoteAttachFile(note, "$FILE", 5, in.c_str(), "in.bin", NOTES_ATTACH_ENCODING_PLAIN);
            if (s == NOTES_OK) s = NSFNoteUpdate(note, 0);
            NotesNoteId id = 0;
            if (s == NOTES_OK) NSFNoteGetId(note, &id);
            if (note) NSFNoteClose(note);
            line = s == NOTES_OK ? "S" + std::to_string(id) + "\n" : "F" + std::to_string(s & NOTES_ERR_MASK) + "\n";
            if (s == NOTES_OK) ++storedCount;
            if (s != NOTES_OK && db) {
                NSFDbClose(db);
                db = 0;
                ::usleep(100 * 1000);
            }
            if (::write(reports[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(3);
        }
        if (db) NSFDbClose(db);
        ::_exit(0);
    }
    ::close(reports[1]);
    FILE* from = ::fdopen(reports[0], "r");
    char line[64];
    std::set<NotesNoteId> stored;
    std::map<std::string, int> failures;
    int seen = 0;
    bool restarted = false;
    while (std::fgets(line, sizeof line, from)) {
        if (line[0] == 'S') stored.insert(static_cast<NotesNoteId>(std::strtoul(line + 1, nullptr, 10)));
        if (line[0] == 'F') failures[std::string(line + 1, std::strlen(line + 1) - 1)]++;
        if (++seen == 10) restarted = cluster.restart();
    }
    std::fclose(from);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    ASSERT_TRUE(restarted);
    EXPECT_FALSE(failures.empty()) << "the restart cut some store off";
    for (const auto& [code, count] : failures) {
        EXPECT_EQ(code, "292") << count << " stores failed so: a lost server reads as an I/O failure";
    }
    EXPECT_GT(stored.size(), 10u) << "stores went on after the restart, on a new connection";

    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen(kDb, &db), NOTES_OK);
    NotesMemHandle table;
    ASSERT_EQ(NSFDbGetModifiedNoteTable(db, NOTES_CLASS_DOCUMENT, nullptr, nullptr, &table), NOTES_OK);
    EXPECT_EQ(IDEntries(table), stored.size()) << "every note reported stored is there, no other";
    NotesNoteId id;
    const std::string out = env.path("out.bin");
    for (int first = 1; IDScan(table, first, &id); first = 0) {
        EXPECT_TRUE(stored.count(id)) << id;
        NotesNoteHandle note;
        ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOTES_OK);
        ASSERT_EQ(NSFNoteExtractFileByName(note, "in.bin", out.c_str()), NOTES_OK) << id;
        EXPECT_TRUE(ReadFile(out) == ReadFile(in)) << id;
        NSFNoteClose(note);
    }
    IDDestroyTable(table);
    NSFDbClose(db);
}
