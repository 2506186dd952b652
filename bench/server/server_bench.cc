// server_bench.cc - the stand-in's databases as SQLite files and on a PostgreSQL server, side
// by side in one run, through the same calls (NSFNoteAttachFile + NSFNoteUpdate to store a
// document, NSFNoteOpen + NSFNoteExtractFileByName to retrieve it):
//
//   server_bench CONNINFO [--quick] [--part N] [--access] [--before LIBDIR]
//
//   1. store and retrieve of 1 KB, 100 KB and 10 MB documents, ms per document, and on the
//      server the round trips per document (targets: 3 per 100 KB store, 2 per retrieve);
//   2. the store cost at the 10th, 1,000th and 10,000th document of one database (a store
//      with the document count the archive makes before each), beside the count by search;
//      with --before LIBDIR, the same with another build's libinotes.so in turns;
//   3. 1, 2, 4 and 8 writer processes into one database and into a database each, and on
//      the server into one database made as before saves went side by side (in turns);
//   4. the peak memory of a process storing and retrieving a 200 MB attachment;
//   5. the cost of access on the server: the store and retrieve of part 1 on a server with
//      access set up, as a role the server holds to an author's level, beside the same
//      calls on the server without it.
//
// Each part runs in child processes started for it; every retrieved file is compared with its
// source. CONNINFO is a libpq connection string of a server this run may create Notes
// databases on (scripts/pg_cluster.sh start --durable makes a private one).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <libpq-fe.h>

#include "../common/same_files.h"
#include "inotes.h"
#include "inotes_stats.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Engine {
    const char* label;
    const char* server;  // the server name databases are made on
};
// "Files" stands for a server kept in its directory, "Server" for one mapped to PostgreSQL.
const Engine kEngines[] = {{"SQLite file", "Files"}, {"PostgreSQL", "Server"}};

std::string gRoot;
std::string gConninfo;  // the server's (CONNINFO)
// CPU time, ms, of the server's processes that have ended (each session's) and of the
// postmaster itself, when CONNINFO names a private cluster by its socket folder
// (scripts/pg_cluster.sh: DIR/data/postmaster.pid); -1 otherwise. Set by main.
std::string gPostmasterStat;

// The /proc stat file of the postmaster of a private cluster of scripts/pg_cluster.sh, which
// keeps its PID in DIR/data, when CONNINFO names one by its socket folder; "" otherwise.
std::string postmasterStat(const char* conninfo) {
    const char* host = std::strstr(conninfo, "host=/");
    if (!host) return "";
    std::string dir(host + 5);
    dir = dir.substr(0, dir.find(' '));
    std::ifstream pid(dir + "/data/postmaster.pid");
    long postmaster = 0;
    return pid >> postmaster && postmaster > 0 ? "/proc/" + std::to_string(postmaster) + "/stat" : "";
}

std::string dbName(const Engine& e, const std::string& file) { return std::string(e.server) + "!!" + file; }

void writeFile(const std::string& path, size_t size, unsigned seed) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937 rng(seed);
    std::vector<char> buf(1 << 16);
    for (size_t done = 0; done < size;) {
        for (char& c : buf) c = static_cast<char>(rng() % 64 + 32);  // compresses to about 3/4
        size_t n = std::min(buf.size(), size - done);
        out.write(buf.data(), static_cast<std::streamsize>(n));
        done += n;
    }
}

// Stores one document: a note with a subject and the file attached compressed.
NotesNoteId store(NotesDbHandle db, const std::string& file, const std::string& subject) {
    NotesNoteHandle note;
    NotesNoteId id = 0;
    if (NSFNoteCreate(db, &note) != NOTES_OK) return 0;
    if (NSFItemSetText(note, "Subject", subject.c_str(), NOTES_NUL_TERMINATED) == NOTES_OK &&
        NSFNoteAttachFile(note, "$FILE", 5, file.c_str(), "data.bin", NOTES_ATTACH_ENCODING_COMPRESS) == NOTES_OK &&
        NSFNoteUpdate(note, 0) == NOTES_OK) {
        NSFNoteGetId(note, &id);
    }
    NSFNoteClose(note);
    return id;
}

bool retrieve(NotesDbHandle db, NotesNoteId id, const std::string& out) {
    NotesNoteHandle note;
    if (NSFNoteOpen(db, id, 0, &note) != NOTES_OK) return false;
    bool ok = NSFNoteExtractFileByName(note, "data.bin", out.c_str()) == NOTES_OK;
    NSFNoteClose(note);
    return ok;
}

// Everything a child writes into the pipe fds until it ends; its exit status in *status.
std::string fromChild(pid_t pid, int fds[2], int* status = nullptr) {
    ::close(fds[1]);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    if (status) *status = st;
    return got;
}

// Runs fn in a child process; its result line (up to 4 KB) comes back through a pipe.
template <typename Fn>
std::string inChild(Fn fn) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string line = fn();
        ssize_t w = ::write(fds[1], line.data(), line.size());
        (void)w;
        ::_exit(0);
    }
    return fromChild(pid, fds);
}

long peakKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

std::string fmt(const char* f, double a, double b = 0, double c = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, a, b, c);
    return buf;
}

// A document size of a table and how many documents are timed at it.
struct Size {
    const char* label;
    size_t bytes;
    int docs;
};

void sizes(bool quick) {
    std::printf("\n1. Store and retrieve, ms per document (one process each way); round trips per document\n");
    std::printf("  %-8s %5s | %-24s | %-24s | %s\n", "size", "docs", "SQLite file store/retrieve",
                "PostgreSQL store/retrieve", "round trips store/retrieve");
    const Size set[] = {{"1 KB", 1024, quick ? 50 : 200}, {"100 KB", 100 * 1024, quick ? 20 : 100},
                        {"10 MB", 10 * 1024 * 1024, quick ? 2 : 5}};
    for (const Size& s : set) {
        const std::string src = gRoot + "/src.bin";
        writeFile(src, s.bytes, 11);
        std::string cells[2], trips[2];
        for (int e = 0; e < 2; ++e) {
            const Engine& eng = kEngines[e];
            const std::string name = dbName(eng, std::string("sizes-") + std::to_string(s.bytes) + ".nsf");
            NSFDbCreate(name.c_str(), NOTES_DBCLASS_NOTEFILE);
            std::string stored = inChild([&] {
                NotesDbHandle db;
                if (NSFDbOpen(name.c_str(), &db) != NOTES_OK) return std::string("open failed");
                const uint64_t trips = NotesServerRoundTrips();
                auto t = Clock::now();
                std::string ids;
                for (int i = 0; i < s.docs; ++i) {
                    NotesNoteId id = store(db, src, "doc");
                    if (id == 0) return std::string("store failed");
                    ids += std::to_string(id) + " ";
                }
                double ms = msSince(t) / s.docs;
                const double perStore = static_cast<double>(NotesServerRoundTrips() - trips) / s.docs;
                NSFDbClose(db);
                return fmt("%.3f %.2f ", ms, perStore) + ids;
            });
            double storeMs = std::atof(stored.c_str());
            std::string retrieved = inChild([&] {
                NotesDbHandle db;
                if (NSFDbOpen(name.c_str(), &db) != NOTES_OK) return std::string("open failed");
                const char* p = std::strchr(std::strchr(stored.c_str(), ' ') + 1, ' ');
                std::vector<NotesNoteId> ids;
                while (p && *++p) {
                    ids.push_back(static_cast<NotesNoteId>(std::strtoul(p, nullptr, 10)));
                    p = std::strchr(p, ' ');
                }
                const std::string out = gRoot + "/out-" + std::to_string(::getpid());
                const double n = static_cast<double>(std::max<size_t>(ids.size(), 1));
                const uint64_t trips = NotesServerRoundTrips();
                auto t = Clock::now();
                bool whole = true;
                for (NotesNoteId id : ids) whole = retrieve(db, id, out) && whole;
                double ms = msSince(t) / n;
                const double perRetrieve = static_cast<double>(NotesServerRoundTrips() - trips) / n;
                whole = whole && ids.size() == static_cast<size_t>(s.docs) && bench::SameFiles(out, src);
                NSFDbClose(db);
                return fmt("%.3f %.2f", ms, perRetrieve) + (whole ? "" : " DIFFERS");
            });
            NSFDbDelete(name.c_str());
            // "ms trips" each way; a failure's text stands in the cell instead.
            const char* storeTrips = std::strchr(stored.c_str(), ' ');
            const char* retrieveTrips = std::strchr(retrieved.c_str(), ' ');
            if (!storeTrips || !retrieveTrips) {
                cells[e] = stored + " / " + retrieved;
                continue;
            }
            trips[e] = fmt("%.2f / %.2f", std::atof(storeTrips), std::atof(retrieveTrips));
            cells[e] = fmt("%9.3f / %.3f", storeMs, std::atof(retrieved.c_str()));
            if (retrieved.find("DIFFERS") != std::string::npos) cells[e] += " DIFFERS";
        }
        std::printf("  %-8s %5d | %-24s | %-24s | %s\n", s.label, s.docs, cells[0].c_str(), cells[1].c_str(),
                    trips[1].c_str());
    }
}

// The documents of a form counted as the archive counted them before every store: a search
// for FORM="name" that visits each document.
NotesStatus countOne(void* context, NotesDbHandle, NotesNoteId, uint16_t) {
    ++*static_cast<uint32_t*>(context);
    return NOTES_OK;
}

uint32_t searchCount(NotesDbHandle db, const char* form) {
    const std::string text = std::string("FORM=\"") + form + "\"";
    NotesMemHandle formula = NOTES_NULL_HANDLE;
    uint16_t length = 0;
    uint32_t n = 0;
    if (NSFFormulaCompile(text.c_str(), static_cast<uint16_t>(text.size()), &formula, &length, nullptr, nullptr) ==
        NOTES_OK) {
        NSFSearch(db, formula, nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr, &countOne, &n, nullptr);
        NotesMemFree(formula);
    }
    return n;
}

// An archive store: the count of the folder's documents (against MaxDocInFolder), then the
// document, a note of form "Doc" with its file attached.
NotesNoteId archiveStore(NotesDbHandle db, const std::string& file, uint32_t* counted, double* countMs) {
    auto t = Clock::now();
    if (NSFDbDocumentCount(db, "Doc", counted) != NOTES_OK) return 0;
    *countMs = msSince(t);
    NotesNoteHandle note;
    NotesNoteId id = 0;
    if (NSFNoteCreate(db, &note) != NOTES_OK) return 0;
    if (NSFItemSetText(note, "Form", "Doc", NOTES_NUL_TERMINATED) == NOTES_OK &&
        NSFNoteAttachFile(note, "$FILE", 5, file.c_str(), "data.bin", NOTES_ATTACH_ENCODING_COMPRESS) == NOTES_OK &&
        NSFNoteUpdate(note, 0) == NOTES_OK) {
        NSFNoteGetId(note, &id);
    }
    NSFNoteClose(note);
    return id;
}

// The server's process of the session the caller opened last on a private cluster (the
// newest session of CONNINFO's database but the asking one's: this run is the cluster's only
// client); 0 when CONNINFO is no private cluster.
long newestSession() {
    if (gPostmasterStat.empty()) return 0;
    PGconn* c = PQconnectdb(gConninfo.c_str());
    long pid = 0;
    if (PQstatus(c) == CONNECTION_OK) {
        PGresult* r = PQexec(c, "SELECT pid FROM pg_stat_activity WHERE datname = current_database()"
                                " AND backend_type = 'client backend' AND pid <> pg_backend_pid()"
                                " ORDER BY backend_start DESC LIMIT 1");
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) pid = std::atol(PQgetvalue(r, 0, 0));
        PQclear(r);
    }
    PQfinish(c);
    return pid;
}

// CPU time so far, ms, of this process and of the server's process session (0: none; its
// running time in /proc/PID/schedstat, in ns).
double cpuMsWith(long session) {
    timespec own{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own);
    double ms = own.tv_sec * 1e3 + own.tv_nsec / 1e6;
    if (session > 0) {
        std::ifstream in("/proc/" + std::to_string(session) + "/schedstat");
        double ns = 0;
        if (in >> ns) ms += ns / 1e6;
    }
    return ms;
}

// The growth run: total stores into one database, each timed, and the medians of the 11
// around the 10th, the 1,000th and the last. After each of those windows the old count by
// search is timed 11 times on its own, so that no timed store comes right after a search: one
// that reads 10,000 documents (120 ms) leaves the caches of the client and of the server cold
// for the store after it, which then took about twice as long. The result is one line.
std::string growthRun(const std::string& name, int total, const std::string& src) {
    NotesDbHandle db;
    if (NSFDbOpen(name.c_str(), &db) != NOTES_OK) return std::string("open failed");
    const long session = name.rfind("Server!!", 0) == 0 ? newestSession() : 0;
    const int at[] = {10, 1000, total};
    // The first store of the window that ends at store i, or -1.
    auto windowOf = [&](int i) {
        for (int a : at) {
            const int from = std::max(0, a - 6);
            if (i == std::min(from + 10, total - 1)) return from;
        }
        return -1;
    };
    std::vector<double> ms(static_cast<size_t>(total)), searched(static_cast<size_t>(total)),
        countMs(static_cast<size_t>(total)), cpu(static_cast<size_t>(total));
    for (int i = 0; i < total; ++i) {
        const double cpuBefore = cpuMsWith(session);
        auto t = Clock::now();
        uint32_t counted = 0;
        if (archiveStore(db, src, &counted, &countMs[static_cast<size_t>(i)]) == 0) {
            return std::string("store failed");
        }
        ms[static_cast<size_t>(i)] = msSince(t);
        cpu[static_cast<size_t>(i)] = cpuMsWith(session) - cpuBefore;
        if (counted != static_cast<uint32_t>(i)) return std::string("kept count wrong");
        if (const int from = windowOf(i); from >= 0) {
            // The old count, timed alone (its value must be the kept one).
            for (int w = from; w <= i; ++w) {
                auto s = Clock::now();
                uint32_t bySearch = searchCount(db, "Doc");
                searched[static_cast<size_t>(w)] = msSince(s);
                if (bySearch != static_cast<uint32_t>(i + 1)) return std::string("counts differ");
            }
        }
    }
    // The load of the machine drifts in the seconds between the 10th store and the last: 11
    // more stores into this database, in turns with the 5th to 15th into a new one, compare
    // the two positions at the same time.
    const std::string fresh = name.substr(0, name.rfind(".nsf")) + "-fresh.nsf";
    NotesDbHandle small;
    if (NSFDbCreate(fresh.c_str(), NOTES_DBCLASS_NOTEFILE) != NOTES_OK || NSFDbOpen(fresh.c_str(), &small) != NOTES_OK) {
        return std::string("open failed");
    }
    std::vector<double> early, late;  // the 5th to 15th store of the new one; the big one's
    for (int i = 0; i < 4 + 11; ++i) {
        for (int turn = 0; turn < (i < 4 ? 1 : 2); ++turn) {
            const bool big = i >= 4 && (turn == 0) == (i % 2 == 0);
            double countMs = 0;
            uint32_t counted = 0;
            auto t = Clock::now();
            if (archiveStore(big ? db : small, src, &counted, &countMs) == 0) return std::string("store failed");
            if (i >= 4) (big ? late : early).push_back(msSince(t));
        }
    }
    NSFDbClose(small);
    NSFDbDelete(fresh.c_str());
    NSFDbClose(db);
    auto middle = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    auto median = [&](const std::vector<double>& v, int at) {
        const int from = std::max(0, at - 6);
        return middle(std::vector<double>(v.begin() + from, v.begin() + std::min(total, from + 11)));
    };
    const double turnEarly = middle(early), turnLate = middle(late);
    double m10 = median(ms, 10), m1000 = median(ms, 1000), mLast = median(ms, total);
    double s10 = median(searched, 10), s1000 = median(searched, 1000), sLast = median(searched, total);
    double c10 = median(countMs, 10), c1000 = median(countMs, 1000), cLast = median(countMs, total);
    double p10 = median(cpu, 10), p1000 = median(cpu, 1000), pLast = median(cpu, total);
    return fmt("store 10th %.3f   1,000th %.3f   ", m10, m1000) +
           fmt("last (%.0fth) %.3f   ratio last/10th %.2fx", total, mLast, mLast / m10) +
           (mLast / m10 <= 1.5 ? " (target <= 1.5x: met)" : " (target <= 1.5x: MISSED)") +
           fmt("\n               of which the count: 10th %.3f   1,000th %.3f   ", c10, c1000) +
           fmt("last %.3f", cLast) +
           "\n               CPU (" + std::string(session > 0 ? "this process + its server session" : "this process") +
           fmt("): 10th %.3f   1,000th %.3f   ", p10, p1000) +
           fmt("last %.3f   ratio %.2fx", pLast, pLast / p10) +
           fmt("\n               old count by search: 10th %.3f   1,000th %.3f   ", s10, s1000) +
           fmt("last %.3f (a store with both counts: %.2fx)", sLast, (mLast + sLast) / (m10 + s10)) +
           fmt("\n               in turns at the end: 10th %.3f   %.0fth %.3f   ", turnEarly, total + 6, turnLate) +
           fmt("ratio %.2fx", turnLate / turnEarly) +
           (turnLate / turnEarly <= 1.5 ? " (target <= 1.5x: met)" : " (target <= 1.5x: MISSED)");
}

// --before LIBDIR: the stand-in library of another build (its libinotes.so), whose growth runs
// beside this build's, in turns against the same server, in a child that loads it instead.
std::string gBeforeLib;

// Runs the growth in a process of this program started afresh with the library of LIBDIR
// (the library found first along LD_LIBRARY_PATH); its line comes back on its output.
std::string growthBefore(const std::string& name, int total, const std::string& src) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], STDOUT_FILENO);
        ::setenv("LD_LIBRARY_PATH", gBeforeLib.c_str(), 1);
        const std::string count = std::to_string(total);
        const char* args[] = {"server_bench", "--growth-child", gRoot.c_str(), name.c_str(), count.c_str(),
                              src.c_str(), gConninfo.c_str(), nullptr};
        ::execv("/proc/self/exe", const_cast<char* const*>(args));
        ::_exit(127);
    }
    int st = 0;
    const std::string got = fromChild(pid, fds, &st);
    return got.empty() ? "the build before did not run (status " + std::to_string(st) + ")" : got;
}

void growth(bool quick) {
    const int total = quick ? 1000 : 10000;
    std::printf("\n2. Store cost by position in one database (1 KB documents; medians of 11, ms)\n"
                "   a store = the document count (NSFDbDocumentCount, as the archive checks MaxDocInFolder)\n"
                "   + the document; beside it the count the archive made before, a FORM=\"Doc\" search\n");
    const std::string src = gRoot + "/small.bin";
    writeFile(src, 1024, 5);
    for (const Engine& eng : kEngines) {
        const std::string name = dbName(eng, "growth.nsf");
        // With --before: the build before and this one in turns, twice each.
        for (int round = 0; round < (gBeforeLib.empty() ? 1 : 4); ++round) {
            const bool before = round % 2 == 0 && !gBeforeLib.empty();
            NSFDbCreate(name.c_str(), NOTES_DBCLASS_NOTEFILE);
            const std::string line =
                before ? growthBefore(name, total, src) : inChild([&] { return growthRun(name, total, src); });
            const char* label = gBeforeLib.empty() ? "" : before ? " before" : " now";
            std::printf("  %-12s %s\n", (eng.label + std::string(label)).c_str(), line.c_str());
            NSFDbDelete(name.c_str());
        }
    }
}

bool adminSql(const std::string& conninfo, const std::string& sql) {
    PGconn* c = PQconnectdb(conninfo.c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
        PGresult* r = PQexec(c, sql.c_str());
        ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        if (!ok) std::fprintf(stderr, "server_bench: %s", PQerrorMessage(c));
        PQclear(r);
    }
    PQfinish(c);
    return ok;
}

// k processes storing n documents each into one database (shared) or one database each; the
// databases made as before saves went side by side (turns: their functions dropped, so that
// saves take turns under the database's lock).
double writers(const Engine& eng, int k, int n, bool shared, bool turns, const std::string& src) {
    std::vector<std::string> names;
    for (int w = 0; w < (shared ? 1 : k); ++w) {
        const std::string file = "writers-" + std::to_string(w) + ".nsf";
        names.push_back(dbName(eng, file));
        NSFDbCreate(names.back().c_str(), NOTES_DBCLASS_NOTEFILE);
        if (turns && !adminSql(gConninfo, "DO $$DECLARE s text; BEGIN SELECT schema_name INTO STRICT s"
                                          " FROM qel_catalogue WHERE path = '" + file + "'; EXECUTE"
                                          " format('DROP FUNCTION %1$I.notes_stamp(), %1$I.notes_taken()', s);"
                                          " END $$")) {
            return -1;
        }
    }
    auto t = Clock::now();
    std::vector<pid_t> kids;
    for (int w = 0; w < k; ++w) {
        const std::string name = names[shared ? 0 : static_cast<size_t>(w)];
        pid_t pid = ::fork();
        if (pid == 0) {
            NotesDbHandle db;
            if (NSFDbOpen(name.c_str(), &db) != NOTES_OK) ::_exit(2);
            for (int i = 0; i < n; ++i) {
                if (store(db, src, "w") == 0) ::_exit(3);
            }
            NSFDbClose(db);
            ::_exit(0);
        }
        kids.push_back(pid);
    }
    bool ok = true;
    for (pid_t pid : kids) {
        int st = 0;
        ::waitpid(pid, &st, 0);
        ok = ok && WIFEXITED(st) && WEXITSTATUS(st) == 0;
    }
    double seconds = msSince(t) / 1000;
    // Every document stored once: as many as were stored, no more.
    for (const std::string& name : names) {
        NotesDbHandle db;
        uint32_t count = 0;
        ok = ok && NSFDbOpen(name.c_str(), &db) == NOTES_OK;
        if (ok) {
            ok = NSFDbDocumentCount(db, nullptr, &count) == NOTES_OK &&
                 count == static_cast<uint32_t>(shared ? k * n : n);
            NSFDbClose(db);
        }
        NSFDbDelete(name.c_str());
    }
    return ok ? k * n / seconds : -1;
}

void concurrency(bool quick) {
    const int n = quick ? 20 : 100;
    std::printf("\n3. Writers at once, 100 KB documents (%d each), documents per second (best of 3)\n", n);
    const std::string src = gRoot + "/mid.bin";
    writeFile(src, 100 * 1024, 9);
    std::printf("  %-12s %-16s %9s %9s %9s %9s   8 vs 1\n", "", "", "1", "2", "4", "8");
    struct Row {
        const Engine* eng;
        const char* what;
        bool shared, turns;
        double rate[4];
    };
    std::vector<Row> rows;
    for (const Engine& eng : kEngines) {
        const bool server = &eng != &kEngines[0];
        rows.push_back({&eng, "one db", true, false, {}});
        // On the server, beside it, a database made before saves went side by side.
        if (server) rows.push_back({&eng, "one db, in turns", true, true, {}});
        rows.push_back({&eng, "db each", false, false, {}});
    }
    // Each count of writers in every row before the next, so that the rows see the same load;
    // the best of three rounds (a failed run counts -1 and stays visible unless others pass).
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        int i = 0;
        for (int k : {1, 2, 4, 8}) {
            for (Row& r : rows) {
                const double rate = writers(*r.eng, k, n, r.shared, r.turns, src);
                r.rate[i] = round == 0 ? rate : std::max(r.rate[i], rate);
            }
            ++i;
        }
    }
    for (const Row& r : rows) {
        const bool target = r.shared && !r.turns && r.eng != &kEngines[0];
        std::printf("  %-12s %-16s %9.0f %9.0f %9.0f %9.0f   %.2fx%s\n", r.eng->label, r.what, r.rate[0],
                    r.rate[1], r.rate[2], r.rate[3], r.rate[3] / r.rate[0],
                    target ? (r.rate[3] >= 3 * r.rate[0] ? " (target >= 3x: met)" : " (target >= 3x: MISSED)") : "");
    }
}

void memory(bool quick) {
    const size_t mb = quick ? 50 : 200;
    std::printf("\n4. Peak memory of a process storing and retrieving one %zu MB attachment\n", mb);
    const std::string src = gRoot + "/big.bin";
    writeFile(src, mb << 20, 3);
    for (const Engine& eng : kEngines) {
        const std::string name = dbName(eng, "memory.nsf");
        NSFDbCreate(name.c_str(), NOTES_DBCLASS_NOTEFILE);
        std::string line = inChild([&] {
            long before = peakKb();
            NotesDbHandle db;
            if (NSFDbOpen(name.c_str(), &db) != NOTES_OK) return std::string("open failed");
            auto t = Clock::now();
            NotesNoteId id = store(db, src, "big");
            double storeMs = msSince(t);
            t = Clock::now();
            const std::string out = gRoot + "/big.out";
            bool whole = id != 0 && retrieve(db, id, out);
            double retrieveMs = msSince(t);
            NSFDbClose(db);
            long peak = peakKb();
            whole = whole && bench::SameFiles(src, out);
            return fmt("store %.0f ms  retrieve %.0f ms  peak RSS %.1f MB", storeMs, retrieveMs, peak / 1024.0) +
                   fmt(" (%.1f MB before)", before / 1024.0) + (whole ? "  bytes equal" : "  DIFFERS") +
                   (peak < 64 * 1024 ? "  (target < 64 MB: met)" : "  (target < 64 MB: MISSED)");
        });
        std::printf("  %-12s %s\n", eng.label, line.c_str());
        NSFDbDelete(name.c_str());
    }
}

// Part 5 works in a server database of its own (made by CONNINFO's role, which must be able
// to create databases and roles) with access set up, as the role kAuthorRole.
constexpr char kAccessDb[] = "qel_bench_access";
constexpr char kAuthorRole[] = "qel_bench_author";
constexpr char kAuthorName[] = "CN=Author/O=Qel";

double serverCpuMs() {
    if (gPostmasterStat.empty()) return -1;
    std::ifstream in(gPostmasterStat);
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> f((std::istream_iterator<std::string>(fields)), std::istream_iterator<std::string>());
    if (f.size() < 15) return -1;
    // Fields 14-17 of stat (utime, stime, cutime, cstime) are 11-14 after the name.
    double ticks = 0;
    for (int i = 11; i <= 14; ++i) ticks += std::atof(f[static_cast<size_t>(i)].c_str());
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double childrenCpuMs() {
    struct rusage ru{};
    ::getrusage(RUSAGE_CHILDREN, &ru);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(ru.ru_utime) + ms(ru.ru_stime);
}

struct Cost {
    double wallMs = -1;  // per document, in the working process
    double cpuMs = -1;   // per document, the working process and the server's session together
};

// Runs work (n documents) in a child process whose connections end with it, and what it cost.
template <typename Fn>
Cost measured(int n, Fn work) {
    const double server0 = serverCpuMs(), client0 = childrenCpuMs();
    const std::string line = inChild(work);
    ::usleep(300000);  // the session's process ends and the postmaster takes in its times
    const double server1 = serverCpuMs(), client1 = childrenCpuMs();
    Cost c;
    c.wallMs = std::atof(line.c_str());
    if (c.wallMs >= 0 && server0 >= 0) c.cpuMs = (server1 - server0 + client1 - client0) / n;
    return c;
}

// Stores n documents of a file in database name, then retrieves them, each in a process of
// its own: the cost of each way, or negative figures when anything failed.
std::pair<Cost, Cost> storeAndRetrieve(const std::string& name, const std::string& src, int n) {
    Cost stored = measured(n, [&] {
        NotesDbHandle db;
        if (NSFDbOpen(name.c_str(), &db) != NOTES_OK) return std::string("-1");
        std::string list;
        auto t = Clock::now();
        for (int i = 0; i < n; ++i) {
            NotesNoteId id = store(db, src, "doc");
            if (id == 0) return std::string("-1");
            list += ' ';
            list += std::to_string(id);
        }
        const double ms = msSince(t) / n;
        NSFDbClose(db);
        return fmt("%.4f", ms) + list;
    });
    if (stored.wallMs < 0) return {stored, stored};
    // The IDs are those of a fresh database: 1 up to n... as the server numbers them.
    Cost retrieved = measured(n, [&] {
        NotesDbHandle db;
        if (NSFDbOpen(name.c_str(), &db) != NOTES_OK) return std::string("-1");
        std::vector<NotesNoteId> found;
        NSFSearch(
            db, 0, nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr,
            [](void* context, NotesDbHandle, NotesNoteId id, uint16_t) -> NotesStatus {
                static_cast<std::vector<NotesNoteId>*>(context)->push_back(id);
                return NOTES_OK;
            },
            &found, nullptr);
        const std::string out = gRoot + "/enf-" + std::to_string(::getpid());
        auto t = Clock::now();
        bool whole = found.size() == static_cast<size_t>(n);
        for (NotesNoteId id : found) whole = retrieve(db, id, out) && whole;
        const double ms = msSince(t) / n;
        whole = whole && bench::SameFiles(out, src);
        NSFDbClose(db);
        return whole ? fmt("%.4f", ms) : std::string("-1");
    });
    return {stored, retrieved};
}

void enforcement(bool quick) {
    std::printf("\n5. Access on the server: store / retrieve as an author the server checks, beside the same\n"
                "   calls without access (per document, best of 7 rounds taken in turns; CPU: the\n"
                "   working process and its server session together)\n");
    std::printf("  %-7s %4s | %-26s | %-26s | %s\n", "size", "docs", "PostgreSQL ms wall (CPU)",
                "with access ms wall (CPU)", "ratio of CPU store / retrieve");
    const Size set[] = {{"1 KB", 1024, quick ? 50 : 200}, {"100 KB", 100 * 1024, quick ? 20 : 100}};
    for (const Size& s : set) {
        const std::string src = gRoot + "/enf.bin";
        writeFile(src, s.bytes, 13);
        Cost best[2][2];
        for (auto& row : best)
            for (Cost& c : row) c = Cost{1e30, 1e30};
        bool failed = false;
        for (int round = 0; round < 7 && !failed; ++round) {
            for (int guarded = 0; guarded < 2; ++guarded) {
                const std::string file = "enforce-" + std::to_string(round) + ".nsf";
                const std::string made = guarded ? std::string("GuardAdmin!!") + file : "Server!!" + file;
                const std::string used = guarded ? std::string("Guarded!!") + file : made;
                NSFDbCreate(made.c_str(), NOTES_DBCLASS_NOTEFILE);
                if (guarded) {
                    NotesDbHandle db;
                    if (NSFDbOpen(made.c_str(), &db) != NOTES_OK ||
                        NSFDbACLSet(db, kAuthorName, NOTES_ACCESS_AUTHOR, 0) != NOTES_OK ||
                        NSFDbACLSet(db, NOTES_ACL_DEFAULT_ENTRY, NOTES_ACCESS_NONE, 0) != NOTES_OK) {
                        failed = true;
                    }
                    NSFDbClose(db);
                }
                auto [stored, retrieved] = storeAndRetrieve(used, src, s.docs);
                NSFDbDelete(made.c_str());
                if (stored.wallMs < 0 || retrieved.wallMs < 0) failed = true;
                for (int way = 0; way < 2; ++way) {
                    const Cost& c = way == 0 ? stored : retrieved;
                    best[guarded][way].wallMs = std::min(best[guarded][way].wallMs, c.wallMs);
                    best[guarded][way].cpuMs = std::min(best[guarded][way].cpuMs, c.cpuMs);
                }
            }
        }
        if (failed) {
            std::printf("  %-7s %4d | FAILED\n", s.label, s.docs);
            continue;
        }
        auto cell = [&](int g) {
            return fmt("%.3f (%.3f)", best[g][0].wallMs, best[g][0].cpuMs) +
                   fmt(" / %.3f (%.3f)", best[g][1].wallMs, best[g][1].cpuMs);
        };
        const double rs = best[1][0].cpuMs / best[0][0].cpuMs, rr = best[1][1].cpuMs / best[0][1].cpuMs;
        std::printf("  %-7s %4d | %-26s | %-26s | %.2fx / %.2fx%s\n", s.label, s.docs, cell(0).c_str(),
                    cell(1).c_str(), rs, rr,
                    best[0][0].cpuMs < 0 ? " (no CPU figures: CONNINFO is not a private cluster)"
                    : rs <= 1.3 && rr <= 1.3 ? " (target <= 1.3x: met)" : " (target <= 1.3x: MISSED)");
    }
}

std::string loadAverages() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: server_bench CONNINFO [--quick] [--part N] [--access] [--before LIBDIR]\n");
        return 2;
    }
    if (argc == 7 && std::strcmp(argv[1], "--growth-child") == 0) {
        // The growth of --before, in the environment of the run that started this process.
        gRoot = argv[2];
        gConninfo = argv[6];
        gPostmasterStat = postmasterStat(argv[6]);
        if (NotesInit() != NOTES_OK) return 1;
        std::printf("%s", growthRun(argv[3], std::atoi(argv[4]), argv[5]).c_str());
        NotesTerm();
        return 0;
    }
    bool quick = false;
    int only = 0;  // --part N runs part N alone; --access: part 5 alone
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        if (std::strcmp(argv[i], "--access") == 0) only = 5;
        if (std::strcmp(argv[i], "--part") == 0 && i + 1 < argc) only = std::atoi(argv[++i]);
        if (std::strcmp(argv[i], "--before") == 0 && i + 1 < argc) gBeforeLib = argv[++i];
    }
    gConninfo = argv[1];
    char tmpl[] = "/tmp/qel-server-bench-XXXXXX";
    gRoot = ::mkdtemp(tmpl);
    std::filesystem::create_directories(gRoot + "/data");
    std::filesystem::create_directories(gRoot + "/servers/Files");
    {
        std::ofstream ini(gRoot + "/NOTES.INI");
        ini << "[Notes]\nDirectory=" << gRoot << "/data\nServersDirectory=" << gRoot
            << "/servers\nUserName=CN=Bench/O=Qel\nPostgresServer_Server=" << argv[1] << "\n"
            << "PostgresServer_GuardAdmin=" << argv[1] << " dbname=" << kAccessDb << "\n"
            << "PostgresServer_Guarded=" << argv[1] << " dbname=" << kAccessDb << " user=" << kAuthorRole << "\n";
    }
    gPostmasterStat = postmasterStat(argv[1]);
    const bool withAccess = adminSql(argv[1], std::string("DROP DATABASE IF EXISTS ") + kAccessDb + " WITH (FORCE)") &&
                            adminSql(argv[1], std::string("DROP ROLE IF EXISTS ") + kAuthorRole) &&
                            adminSql(argv[1], std::string("CREATE ROLE ") + kAuthorRole + " LOGIN") &&
                            adminSql(argv[1], std::string("CREATE DATABASE ") + kAccessDb);
    std::string path = gRoot + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    ::setenv("PATH", path.c_str(), 1);
    if (NotesInit() != NOTES_OK) {
        std::fprintf(stderr, "server_bench: NotesInit failed\n");
        return 1;
    }
    std::printf("server_bench: SQLite files beside PostgreSQL (%s)%s\nMachine at the start: load %s on %ld cores\n",
                argv[1], quick ? ", quick" : "", loadAverages().c_str(), ::sysconf(_SC_NPROCESSORS_ONLN));
    if (only == 0 || only == 1) sizes(quick);
    if (only == 0 || only == 2) growth(quick);
    if (only == 0 || only == 3) concurrency(quick);
    if (only == 0 || only == 4) memory(quick);
    if (only == 0 || only == 5) {
        if (withAccess && NSFServerAccessSetup("GuardAdmin") == NOTES_OK &&
            NSFServerUserSet("GuardAdmin", kAuthorRole, kAuthorName) == NOTES_OK) {
            enforcement(quick);
        } else {
            std::printf("\n5. Access on the server: not run (CONNINFO's role cannot make databases and roles)\n");
        }
    }
    adminSql(argv[1], std::string("DROP DATABASE IF EXISTS ") + kAccessDb + " WITH (FORCE)");
    adminSql(argv[1], std::string("DROP ROLE IF EXISTS ") + kAuthorRole);
    std::printf("\nMachine at the end: load %s\n", loadAverages().c_str());
    NotesTerm();
    std::filesystem::remove_all(gRoot);
    return 0;
}
