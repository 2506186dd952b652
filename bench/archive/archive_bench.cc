// archive_bench.cc - the archive side by side with plain peers, measured in one run.
//
//   archive_bench [--quick] [--large-mb N] [--results DIR] [--qeldoc-before PATH] [--archive-before PATH]
//
// In a throw-away environment:
//   sizes     sets of documents of 1 KB, 100 KB and 10 MB, each stored by one process
//             through the store sequence (one single-file document per file, 64 KB
//             segments) and retrieved by another through the retrieve sequence into files;
//             beside them the same files stored as blobs and written back with the sqlite3
//             shell (readfile()/writefile(), one transaction per file, WAL journal and
//             synchronous=FULL as the archive's databases use) and copied with cp. Every
//             run is a whole process, timed from start to exit; the best of three rounds
//             counts. Every retrieved file is compared with its source. With
//             --archive-before, another build's archive_bench retrieves the same documents
//             right after this build's process in every round (its library beside this one's).
//   large     one document of N MB (500 unless told; 0: none) stored by one process and
//             retrieved by another: their times and peak resident sizes;
//   qeldoc    100 KB and 10 MB files stored and retrieved by one qeldoc process each, beside
//             one sqlite3 shell process per file (with --qeldoc-before, another build's
//             qeldoc too, its processes alternating with this build's in the same run);
//   growth    1 KB documents stored into one folder up to the 1024th, each store timed;
//   folders   folders created up to 1,000, each creation timed, then all listed through
//             qelDfGetFolderDescription; the 1,024 documents of the growth folder listed
//             through qelDfGetDocDescription.
// The table of figures, the ratios and the verdict on each target go to standard output and
// to DIR/archive-results.txt; the growth curves to DIR/growth-*.dat and, when gnuplot is
// installed, DIR/archive-growth.png. --quick runs smaller sets once (a smoke run; its
// figures are not the targets' figures). A benchmark, not a test: it never fails a build.
#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "archive_children.h"
#include "bench_io.h"
#include "qeltest_env.h"

#ifndef QEL_BENCH_RESULTS_DIR
// Stands in when the build passes no directory of its own. It is relative, so main resolves it
// against the working directory the benchmark is started from.
#define QEL_BENCH_RESULTS_DIR "bench-results"
#endif

namespace fs = std::filesystem;

namespace {

// Serves two kinds of target: the archive's time over the sqlite3 shell's in the size cases, and
// the late stores over the early ones in the growth run. The qeldoc cases carry their own limits.
constexpr double kTargetRatio = 3.0;
// The most a process may hold at its peak while it stores or retrieves one large document.
constexpr long kLargePeakTargetKb = 64 * 1024;

// The defaults are those of a full run. main overwrites them in the order the options come on the
// command line.
struct Options {
    int rounds = 3;
    int growthDocuments = 1024;
    int folders = 1000;
    // Divides the document counts of the size cases, with a floor of 2 per set: at 5 the sets of
    // 100, 50 and 5 become 20, 10 and 2. A value above 1 also makes run() mark the report as a
    // quick one.
    int countDivisor = 1;
    uint64_t largeBytes = 500ull << 20;  // the large document (0: not measured)
    std::string results = QEL_BENCH_RESULTS_DIR;
    std::string qeldocBefore;  // another build's qeldoc, measured beside this one's ("": none)
    // Another build's archive_bench, whose retrieve-set child runs beside this one's in every
    // round, on the same documents ("": none).
    std::string archiveBefore;
};

// One row of the size tables. hasTarget decides whether the row is judged in the closing "Targets"
// section; a row without it is still measured and printed.
struct SizeCase {
    const char* label;
    uint64_t bytes;
    int count;
    bool hasTarget;
};

// The report: printed and written to the results file.
class Report {
public:
    // The format attribute counts the implicit object as argument 1, hence 2 and 3; with it the
    // compiler checks each call's arguments against its format. Text beyond 511 bytes is cut off
    // by vsnprintf.
    void line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char buffer[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        std::fputs(buffer, stdout);
        std::fputc('\n', stdout);
        // Flushed line by line, so that a long run shows its progress and the lines printed so far
        // survive if it breaks off.
        std::fflush(stdout);
        text_ += buffer;
        text_ += '\n';
    }
    // Goes through "%s" because compilers warn about an empty format string.
    void blank() { line("%s", ""); }
    bool save(const std::string& path) const {
        std::ofstream out(path, std::ios::trunc);
        out << text_;
        return static_cast<bool>(out);
    }

private:
    std::string text_;
};

// One measured side of a size case: the best wall time over the rounds, and whether every
// round ran and gave back every file whole.
struct Side {
    // Negative stands for "no successful round yet", so the first valid time replaces it whatever
    // its size.
    double best = -1;
    double bestCpu = -1;  // the lowest processor time over the rounds
    bool whole = true;
    std::string error;
    // A failed round leaves the times alone but records an error, which makes ok() false for good.
    // Rounds of 2.0 s, 1.5 s and a failure leave best at 1.5, yet the side counts as not measured.
    // A round that ran but gave back wrong data still has its time counted and only clears whole.
    void add(double seconds, bool dataWhole, const std::string& why, double cpu = -1) {
        if (seconds < 0 || !why.empty()) {
            // Only the first failure is kept, so the report shows one line per side however many
            // rounds failed.
            if (error.empty()) error = why.empty() ? "failed" : why;
            whole = false;
            return;
        }
        if (!dataWhole) whole = false;
        if (best < 0 || seconds < best) best = seconds;
        // Kept apart from the wall time: the lowest processor time may come from another round
        // than the best wall time. Sides that pass no cpu value, such as cp, stay at -1.
        if (cpu >= 0 && (bestCpu < 0 || cpu < bestCpu)) bestCpu = cpu;
    }
    // Says nothing about the data. A side whose files differ is still ok() and gets a ratio, so
    // callers that judge a target look at whole as well.
    bool ok() const { return best >= 0 && error.empty(); }
};

// Medians over the documents of a round, inside the archive's processes (no process start,
// no library start): the lowest of the rounds is kept.
struct Inside {
    // In seconds as the children report them, -1 until a round delivers a value; the tables
    // multiply by 1000.
    double storeOpen = -1, storeData = -1, retrieveOpen = -1, retrieveAll = -1;
    // A negative value means that medianColumn found nothing, and must not pass for a very fast
    // round.
    static void keepLower(double* best, double value) {
        if (value >= 0 && (*best < 0 || value < *best)) *best = value;
    }
};

// One per size case, filled up over the rounds by runSizeRound and read by reportSizes and the
// targets section of run().
struct SizeResult {
    Side storeOurs, storeSqlite, storeCp, retrieveOurs, retrieveSqlite, retrieveCp;
    Side retrieveBefore;  // --archive-before
    Inside inside, insideBefore;
};

// The median of column `column` (counted from 0) of value lines, -1 when none.
double medianColumn(const std::vector<std::string>& lines, int column) {
    std::vector<double> values;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        double v = 0;
        // Reads the line number by number up to the wanted column. "17 0.004 0.020" gives 0.004
        // for column 1; a line that is too short or has a word in the way adds nothing.
        for (int c = 0; c <= column && (in >> v); ++c) {
            if (c == column) values.push_back(v);
        }
    }
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    // With an even count this is the upper of the two middle values: of four sorted values, the
    // third.
    return values[values.size() / 2];
}

// An SQL text literal of a path (quotes doubled).
std::string sqlText(const std::string& s) {
    // The paths go into the text of SQL scripts, where a single quote would end the literal: it's
    // becomes 'it''s'.
    std::string out = "'";
    for (char c : s) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// True when every file dir/<i>.bin has the digest of source i.
bool allWhole(const std::string& dir, const std::vector<qelbench::Digest>& digests) {
    // The names are positions in the set, so the i-th file retrieved must be the i-th one stored.
    // The retrieve child, the writefile() calls and cp all have to keep to this naming. Additional
    // files in the directory go unnoticed.
    for (size_t i = 0; i < digests.size(); ++i) {
        if (!(qelbench::digestOf(dir + "/" + std::to_string(i) + ".bin") == digests[i])) return false;
    }
    return true;
}

// Emptying the directory first keeps files of an earlier side or round from passing for the output
// of the one being measured. The filesystem calls throw on failure, and nothing here catches that.
void freshDir(const std::string& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
}

// The median of the values at positions [from, to) (clamped), -1 when none.
double medianOf(const std::vector<double>& values, size_t from, size_t to) {
    // The caller may name a range that runs past the end: positions 4 to 15 of only 8 values
    // shrink to the last four.
    to = std::min(to, values.size());
    if (from >= to) return -1;
    // Sorts a copy, since the callers' vectors are in order of time and are plotted in that order
    // later.
    std::vector<double> part(values.begin() + static_cast<long>(from), values.begin() + static_cast<long>(to));
    std::sort(part.begin(), part.end());
    return part[part.size() / 2];
}

// A missing measurement takes precedence, so a run that failed is not reported as a missed target.
const char* verdict(bool measured, bool met) { return !measured ? "not measured" : met ? "met" : "MISSED"; }

// Holds the state of one whole run. run() calls the steps in a fixed order because they feed each
// other: the sources come before everything that stores them, the folders before the archive's
// runs, and the growth run before the plot.
class Bench {
public:
    // The child program and, later, qeldoc are looked up beside the running executable through
    // /proc/self/exe, so the working directory does not matter. The work directory lies under the
    // environment's root, and env is held by reference, so it must outlive this object.
    Bench(Options options, qeltest::Environment& env)
        : options_(std::move(options)), env_(env), work_(env.root() + "/bench"),
          child_((fs::canonical("/proc/self/exe").parent_path() / "archive_child").string()) {
        fs::create_directories(work_);
    }

    int run();

private:
    // The path depends on the kind of run and not on the round, so a later child of the same kind
    // is given the same path. What is needed from a run is taken from its ChildReport.
    std::string result(const std::string& name) const { return work_ + "/result-" + name + ".txt"; }
    bool makeSources();
    std::vector<int32_t> createFolders(int count, std::vector<double>* seconds, std::string* error);
    void runSizeRound(size_t c, int round, int32_t folder, SizeResult* out);
    void reportSizes();
    void runGrowthAndListings(int32_t growthFolder, int existingFolders);
    void runLarge(int32_t folder);
    void runQeldoc();
    void plot();

    Options options_;
    qeltest::Environment& env_;
    std::string work_, child_;
    // cases_, sources_, digests_, listFiles_ and sizeResults_ are parallel: index c means the same
    // size case in each of them.
    std::vector<SizeCase> cases_;
    std::vector<std::vector<std::string>> sources_;
    std::vector<std::vector<qelbench::Digest>> digests_;
    // For each size case, a text file with one source path per line, in the order of sources_; it
    // is what the store-set child is given.
    std::vector<std::string> listFiles_;
    std::vector<SizeResult> sizeResults_;
    // The first three are filled together from the same growth lines and so have equal lengths;
    // position k - 1 holds the k-th document. The last holds only the folders created for the
    // curve, not those made at the start of the run.
    std::vector<double> documentSeconds_, openSeconds_, dataSeconds_, folderSeconds_;
    // The number of the folder that folderSeconds_[0] belongs to, since the folders made for the
    // other measurements come before the curve.
    int firstCurveFolder_ = 1;
    Report report_;
    bool targetsMissed_ = false;
};

// Appends to the parallel vectors, so it is meant to run once per Bench. It stops at the first
// file that cannot be written, and run() then gives up before anything is measured.
bool Bench::makeSources() {
    for (size_t c = 0; c < cases_.size(); ++c) {
        const std::string dir = work_ + "/source-" + std::to_string(c);
        freshDir(dir);
        std::vector<std::string> files;
        std::vector<qelbench::Digest> digests;
        std::string list;
        for (int i = 0; i < cases_[c].count; ++i) {
            std::string file = dir + "/" + std::to_string(i) + ".bin";
            // The last argument differs for every file as long as a case has at most 1000 of them:
            // case 1, file 4 gives 1005. The large document uses 4242, which lies outside the
            // ranges of the three cases.
            if (!qelbench::writePatternFile(file, cases_[c].bytes, c * 1000 + static_cast<uint64_t>(i) + 1))
                return false;
            // Taken once, before any timing; later checks compare with this value and need not
            // read the source again.
            digests.push_back(qelbench::digestOf(file));
            files.push_back(file);
            list += file + "\n";
        }
        listFiles_.push_back(work_ + "/list-" + std::to_string(c) + ".txt");
        if (!writeText(listFiles_.back(), list)) return false;
        sources_.push_back(files);
        digests_.push_back(digests);
    }
    return true;
}

// Runs one child that creates count folders and returns their IDs in the order reported. seconds
// may be null when the times are of no interest. If the child fails, the result is empty and error
// is set, even if some folders were created.
std::vector<int32_t> Bench::createFolders(int count, std::vector<double>* seconds, std::string* error) {
    std::vector<int32_t> ids;
    qelbench::ChildReport r =
        qelbench::runChild(child_, "folders", result("folders"), {std::to_string(count)});
    if (!r.ok) {
        *error = r.error;
        return ids;
    }
    for (const std::string& line : r.lines) {
        int id = 0;
        double s = 0;
        // A line that does not hold both an ID and a time is passed over without an error. A
        // caller that needs an exact number of folders therefore has to compare the size of the
        // result, as run() does.
        if (std::sscanf(line.c_str(), "%d %lf", &id, &s) == 2) {
            ids.push_back(id);
            if (seconds) seconds->push_back(s);
        }
    }
    return ids;
}

// Measures one round of one size case: the archive, the other build if given, the sqlite3 shell,
// then cp. They share one output directory, which is emptied before each retrieval, outside the
// timed process. folder must be one that no other round uses, so that each set is stored into an
// empty folder.
void Bench::runSizeRound(size_t c, int round, int32_t folder, SizeResult* out) {
    // Keeps the files of different cases and rounds apart: case 1 in round 2 works with
    // ids-1-2.txt, peer-1-2.db and cp-1-2.
    const std::string tag = std::to_string(c) + "-" + std::to_string(round);
    const std::vector<std::string>& files = sources_[c];
    const std::vector<qelbench::Digest>& digests = digests_[c];
    const std::string outDir = work_ + "/out";

    // The archive: one process stores the set, another retrieves it.
    qelbench::ChildReport stored = qelbench::runChild(
        child_, "store-set", result("store"), {std::to_string(folder), listFiles_[c]});
    // The data is passed as whole because a store gives nothing back to compare; damage would show
    // in the retrieval below.
    out->storeOurs.add(stored.ok ? stored.wallSeconds : -1, true, stored.error, stored.cpuSeconds);
    if (stored.ok) {
        // In the store child's lines column 0 is the note ID, column 1 the time to open the
        // document and column 2 the time for data and save.
        Inside::keepLower(&out->inside.storeOpen, medianColumn(stored.lines, 1));
        Inside::keepLower(&out->inside.storeData, medianColumn(stored.lines, 2));
        std::string ids;
        // Keeps the text before the first blank, so "42 0.001 0.020" yields 42. The order of the
        // lines is kept, because the position in the ID list decides which source a retrieved file
        // is compared with.
        for (const std::string& line : stored.lines) ids += line.substr(0, line.find(' ')) + "\n";
        const std::string idFile = work_ + "/ids-" + tag + ".txt";
        writeText(idFile, ids);
        freshDir(outDir);
        qelbench::ChildReport got = qelbench::runChild(
            child_, "retrieve-set", result("retrieve"), {std::to_string(folder), idFile, outDir});
        // The check of the data comes after the child has ended and is not part of its time;
        // got.ok in front saves the hashing after a failure.
        out->retrieveOurs.add(got.ok ? got.wallSeconds : -1, got.ok && allWhole(outDir, digests),
                              got.error, got.cpuSeconds);
        if (got.ok) {
            Inside::keepLower(&out->inside.retrieveOpen, medianColumn(got.lines, 1));
            Inside::keepLower(&out->inside.retrieveAll, medianColumn(got.lines, 2));
        }
        if (!options_.archiveBefore.empty()) {
            // The build before, right after this one, on the same documents.
            freshDir(outDir);
            qelbench::ChildReport old = qelbench::runChild(options_.archiveBefore, "retrieve-set",
                                                           result("retrieve-before"),
                                                           {std::to_string(folder), idFile, outDir});
            out->retrieveBefore.add(old.ok ? old.wallSeconds : -1, old.ok && allWhole(outDir, digests),
                                    old.error, old.cpuSeconds);
            if (old.ok) {
                Inside::keepLower(&out->insideBefore.retrieveOpen, medianColumn(old.lines, 1));
                Inside::keepLower(&out->insideBefore.retrieveAll, medianColumn(old.lines, 2));
            }
        }
    } else {
        // Without this entry a round whose store failed would leave no trace on the retrieve side,
        // which would then look as if every round had succeeded.
        out->retrieveOurs.add(-1, false, "no documents stored");
    }

    // The sqlite3 shell: one transaction per blob, as the archive saves one note per store.
    const std::string db = work_ + "/peer-" + tag + ".db";
    fs::remove(db);
    // Creating the database is not timed. WAL mode is stored in the database file, so the shell
    // processes that follow find it switched on without asking for it.
    double created = qelbench::runTimed(
        {"sqlite3", db, "PRAGMA journal_mode=WAL; CREATE TABLE blobs(name TEXT PRIMARY KEY, data BLOB);"});
    // Unlike the journal mode, synchronous belongs to the connection and is not kept in the file,
    // so the script that stores has to set it itself. With no BEGIN in the script, each INSERT
    // commits on its own.
    std::string storeSql = "PRAGMA synchronous=FULL;\n", fetchSql;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = sqlText(std::to_string(i));
        storeSql += "INSERT INTO blobs(name, data) VALUES(" + name + ", readfile(" + sqlText(files[i]) + "));\n";
        // Writes to the same <i>.bin names the archive's child uses, so that allWhole can check
        // both in the same way.
        fetchSql += "SELECT writefile(" + sqlText(outDir + "/" + std::to_string(i) + ".bin") +
                    ", data) FROM blobs WHERE name = " + name + ";\n";
    }
    writeText(work_ + "/store.sql", storeSql);
    writeText(work_ + "/fetch.sql", fetchSql);
    double cpu = -1;
    // If the database could not be created the store is not tried, and the round enters as failed
    // with cpu still at -1.
    double s = created < 0 ? -1 : qelbench::runTimed({"sqlite3", db}, work_ + "/store.sql", false, &cpu);
    out->storeSqlite.add(s, true, s < 0 ? "sqlite3 shell failed" : "", cpu);
    freshDir(outDir);
    // Fetching runs in a process of its own, like the archive's retrieval, so both sides carry one
    // process start per set.
    s = qelbench::runTimed({"sqlite3", db}, work_ + "/fetch.sql", false, &cpu);
    out->retrieveSqlite.add(s, s >= 0 && allWhole(outDir, digests), s < 0 ? "sqlite3 shell failed" : "",
                            cpu);
    fs::remove(db);
    // The WAL and its index are files beside the database and have to go with it. Removing a file
    // that is not there is no error.
    fs::remove(db + "-wal");
    fs::remove(db + "-shm");

    // cp: into a directory and back out of it (no flush to the disk).
    const std::string cpDir = work_ + "/cp-" + tag;
    freshDir(cpDir);
    std::vector<std::string> args = {"cp"};
    args.insert(args.end(), files.begin(), files.end());
    // Given several sources, cp takes the last argument as the target directory. One process
    // copies the whole set, as on the other sides.
    args.push_back(cpDir);
    s = qelbench::runTimed(args);
    out->storeCp.add(s, true, s < 0 ? "cp failed" : "");
    freshDir(outDir);
    args = {"cp"};
    // cp keeps the base names, so the copies are again called 0.bin, 1.bin and so on, as allWhole
    // expects.
    for (size_t i = 0; i < files.size(); ++i) args.push_back(cpDir + "/" + std::to_string(i) + ".bin");
    args.push_back(outDir);
    s = qelbench::runTimed(args);
    out->retrieveCp.add(s, s >= 0 && allWhole(outDir, digests), s < 0 ? "cp failed" : "");
    // Removed in every round, so that the copies of the larger sets do not pile up on the disk.
    fs::remove_all(cpDir);
    fs::remove_all(outDir);
}

// Only formats what the rounds left in sizeResults_. A value of -1 in a time or ratio column means
// it could not be determined.
void Bench::reportSizes() {
    report_.line("Documents by size (each set stored by one process and retrieved by another; "
                 "best of %d round%s; ms per document)",
                 options_.rounds, options_.rounds == 1 ? "" : "s");
    report_.line("  %-8s %5s | %10s %10s %10s %7s | %10s %10s %10s %7s | %s", "size", "docs",
                 "store", "sqlite3", "cp", "ratio", "retrieve", "sqlite3", "cp", "ratio", "data");
    // Spreads the time of the whole process, start and end included, over its documents: 0.5 s for
    // 100 documents gives 5 ms. For the small sizes the process start is therefore part of each
    // figure.
    auto ms = [](const Side& side, int count) { return side.ok() ? side.best * 1000.0 / count : -1.0; };
    for (size_t c = 0; c < cases_.size(); ++c) {
        const SizeResult& r = sizeResults_[c];
        const int n = cases_[c].count;
        // Both sides handled the same set, so the ratio of the process times equals the ratio per
        // document.
        double storeRatio = r.storeOurs.ok() && r.storeSqlite.ok() ? r.storeOurs.best / r.storeSqlite.best : -1;
        double fetchRatio = r.retrieveOurs.ok() && r.retrieveSqlite.ok()
                                ? r.retrieveOurs.best / r.retrieveSqlite.best
                                : -1;
        // Looks at the retrieve sides only, since only they compare data; a failed store appears
        // as a "failed" line below the row.
        bool whole = r.retrieveOurs.whole && r.retrieveSqlite.whole && r.retrieveCp.whole;
        report_.line("  %-8s %5d | %10.3f %10.3f %10.3f %6.2fx | %10.3f %10.3f %10.3f %6.2fx | %s",
                     cases_[c].label, n, ms(r.storeOurs, n), ms(r.storeSqlite, n), ms(r.storeCp, n),
                     storeRatio, ms(r.retrieveOurs, n), ms(r.retrieveSqlite, n), ms(r.retrieveCp, n),
                     fetchRatio, whole ? "whole" : "DIFFERS or missing");
        for (const Side* side : {&r.storeOurs, &r.storeSqlite, &r.storeCp, &r.retrieveOurs,
                                 &r.retrieveSqlite, &r.retrieveCp}) {
            if (!side->error.empty()) report_.line("    failed: %s", side->error.c_str());
        }
    }
    report_.line("  (ratio: the archive's time / the sqlite3 shell's; cp does not flush to the disk, "
                 "the archive and sqlite3 do)");
    report_.line("  Processor time (user + system), best round, ms per document:");
    // Asks for a processor time and not for ok(), unlike the wall time column. cp is left out of
    // this table because its processor time is not collected.
    auto cpuMs = [](const Side& side, int count) { return side.bestCpu >= 0 ? side.bestCpu * 1000.0 / count : -1.0; };
    for (size_t c = 0; c < cases_.size(); ++c) {
        const SizeResult& r = sizeResults_[c];
        const int n = cases_[c].count;
        report_.line("  %-8s store %.3f vs sqlite3 %.3f (%.2fx) | retrieve %.3f vs sqlite3 %.3f (%.2fx)",
                     cases_[c].label, cpuMs(r.storeOurs, n), cpuMs(r.storeSqlite, n),
                     r.storeSqlite.bestCpu > 0 ? r.storeOurs.bestCpu / r.storeSqlite.bestCpu : -1.0,
                     cpuMs(r.retrieveOurs, n), cpuMs(r.retrieveSqlite, n),
                     r.retrieveSqlite.bestCpu > 0 ? r.retrieveOurs.bestCpu / r.retrieveSqlite.bestCpu : -1.0);
    }
    report_.line("  Inside the archive's processes, median ms per document:");
    for (size_t c = 0; c < cases_.size(); ++c) {
        const Inside& in = sizeResults_[c].inside;
        report_.line("  %-8s store: qelDfStoreDoc %.3f + data and save %.3f | retrieve: "
                     "qelDfRetrieveDoc %.3f, whole retrieve %.3f",
                     cases_[c].label, in.storeOpen * 1000, in.storeData * 1000, in.retrieveOpen * 1000,
                     in.retrieveAll * 1000);
    }
    if (options_.archiveBefore.empty()) return;
    report_.line("  The build before (--archive-before), its retrieve process right after this one's on "
                 "the same documents, beside the same sqlite3 shell:");
    for (size_t c = 0; c < cases_.size(); ++c) {
        const SizeResult& r = sizeResults_[c];
        const int n = cases_[c].count;
        // The other build and this one are both divided by the same sqlite3 time, so the two
        // ratios on a line can be compared directly.
        const Side& b = r.retrieveBefore;
        report_.line("  %-8s retrieve before %.3f ms (%.2fx), now %.3f ms (%.2fx) | processor time before "
                     "%.3f (%.2fx), now %.3f (%.2fx) | inside before: qelDfRetrieveDoc %.3f, whole "
                     "retrieve %.3f%s",
                     cases_[c].label, ms(b, n),
                     b.ok() && r.retrieveSqlite.ok() ? b.best / r.retrieveSqlite.best : -1.0,
                     ms(r.retrieveOurs, n),
                     r.retrieveOurs.ok() && r.retrieveSqlite.ok() ? r.retrieveOurs.best / r.retrieveSqlite.best : -1.0,
                     cpuMs(b, n), r.retrieveSqlite.bestCpu > 0 ? b.bestCpu / r.retrieveSqlite.bestCpu : -1.0,
                     cpuMs(r.retrieveOurs, n),
                     r.retrieveSqlite.bestCpu > 0 ? r.retrieveOurs.bestCpu / r.retrieveSqlite.bestCpu : -1.0,
                     r.insideBefore.retrieveOpen * 1000, r.insideBefore.retrieveAll * 1000,
                     b.whole ? "" : " — DIFFERS or failed");
        if (!b.error.empty()) report_.line("    failed: %s", b.error.c_str());
    }
}

// growthFolder has to be empty at the start, as the k of the curve is taken from the position of a
// store in this run. The listings come last because they are meant to see all the folders and
// documents created just before.
void Bench::runGrowthAndListings(int32_t growthFolder, int existingFolders) {
    // Every document of the growth run is this same file, so a change in the store time comes from
    // the number of documents and not from their content.
    const std::string source = sources_[0][0];  // a 1 KB file
    qelbench::ChildReport g = qelbench::runChild(
        child_, "growth", result("growth"),
        {std::to_string(growthFolder), std::to_string(options_.growthDocuments), source});
    // The lines are read even if the child failed, so the stores made up to then still appear in
    // the report and on the curve.
    for (const std::string& line : g.lines) {
        int k = 0;
        double s = 0, open = 0, data = 0;
        if (std::sscanf(line.c_str(), "%d %lf %lf %lf", &k, &s, &open, &data) == 4) {
            documentSeconds_.push_back(s);
            openSeconds_.push_back(open);
            dataSeconds_.push_back(data);
        }
    }
    if (!g.ok) report_.line("growth run failed after %zu documents: %s", documentSeconds_.size(), g.error.c_str());

    std::string error;
    // Tops up to the wanted total. A full run has 11 folders by now, so 989 more are created and
    // the curve starts at folder 12; a quick run has 5 and creates 95.
    const int more = std::max(0, options_.folders - existingFolders);
    firstCurveFolder_ = existingFolders + 1;
    std::vector<int32_t> ids = createFolders(more, &folderSeconds_, &error);
    if (!error.empty()) report_.line("folder creation failed after %zu folders: %s", ids.size(), error.c_str());

    qelbench::ChildReport lf = qelbench::runChild(child_, "list-folders", result("list-folders"), {"100"});
    qelbench::ChildReport ld = qelbench::runChild(child_, "list-docs", result("list-docs"),
                                                  {std::to_string(growthFolder), "100"});

    // The k-th document: medians of 11 stores around the 10th and up to the last one.
    const size_t n = documentSeconds_.size();
    // Positions 4 to 14 are the 5th to the 15th document. A median of 11 keeps a single slow write
    // from deciding the result.
    const double early = medianOf(documentSeconds_, 4, 15);
    // The check on n also guards the subtraction, as size_t would wrap around below 11. With 1024
    // documents the range is the 1014th to the 1024th.
    const double late = n >= 11 ? medianOf(documentSeconds_, n - 11, n) : -1;
    // A run that broke off does not count: its last documents would be compared at a smaller k
    // than the target is meant for.
    const bool growthMeasured = early > 0 && late > 0 && static_cast<int>(n) == options_.growthDocuments;
    // With an early median of 2 ms, the late one may be up to 6 ms.
    const bool growthMet = growthMeasured && late <= kTargetRatio * early;
    report_.blank();
    report_.line("Growth (1 KB documents into one folder; folders into one folder ID table)");
    if (n > 0) {
        // These are single stores and may jump from run to run; the verdict rests on the medians
        // in the next line.
        report_.line("  store of document  k=1: %8.3f ms   k=10: %8.3f ms   k=%zu: %8.3f ms",
                     documentSeconds_[0] * 1000, n >= 10 ? documentSeconds_[9] * 1000 : -1.0, n,
                     documentSeconds_[n - 1] * 1000);
        report_.line("  median of 11 around k=10: %.3f ms; of the last 11: %.3f ms; ratio %.2fx "
                     "(target <= %.0fx) — %s",
                     early * 1000, late * 1000, early > 0 ? late / early : -1.0, kTargetRatio,
                     verdict(growthMeasured, growthMet));
        // Splits the same two windows into opening and writing, which shows which of the two grows
        // with the folder.
        report_.line("  of which qelDfStoreDoc (lookup, access, count, new note): %.3f -> %.3f ms; "
                     "data and save: %.3f -> %.3f ms",
                     medianOf(openSeconds_, 4, 15) * 1000,
                     n >= 11 ? medianOf(openSeconds_, n - 11, n) * 1000 : -1.0,
                     medianOf(dataSeconds_, 4, 15) * 1000,
                     n >= 11 ? medianOf(dataSeconds_, n - 11, n) * 1000 : -1.0);
    }
    if (!growthMet) targetsMissed_ = true;
    const size_t f = folderSeconds_.size();
    if (f > 0) {
        // The last number counts from the first folder of the curve: starting at 12 with 989
        // folders, it is 12 + 989 - 1 = 1000.
        report_.line("  creation of folder k=%d: %8.3f ms   k=%zu: %8.3f ms   (median of the last 11: %.3f ms)",
                     firstCurveFolder_, folderSeconds_[0] * 1000, firstCurveFolder_ + f - 1,
                     folderSeconds_[f - 1] * 1000, f >= 11 ? medianOf(folderSeconds_, f - 11, f) * 1000 : -1.0);
    }
    report_.blank();
    report_.line("Listings (one process each; the listing alone timed inside it)");
    if (lf.ok && !lf.lines.empty()) {
        double s = 0;
        long listed = 0;
        std::sscanf(lf.lines[0].c_str(), "%lf %ld", &s, &listed);
        // Listing 1000 folders in 0.05 s comes out as 50 us per folder. The process time beside it
        // also contains start and end of the child.
        report_.line("  qelDfGetFolderDescription: %ld folders in %.3f s (%.1f us per folder; process %.3f s)",
                     listed, s, listed > 0 ? s * 1e6 / static_cast<double>(listed) : -1.0, lf.wallSeconds);
    } else {
        report_.line("  qelDfGetFolderDescription failed: %s", lf.error.c_str());
    }
    if (ld.ok && !ld.lines.empty()) {
        double s = 0;
        long listed = 0, blocks = 0;
        std::sscanf(ld.lines[0].c_str(), "%lf %ld %ld", &s, &listed, &blocks);
        // The blocks are counted apart from the documents, and the remark appears only if the two
        // numbers differ.
        report_.line("  qelDfGetDocDescription: %ld documents (%ld blocks%s) in %.3f s (%.1f us per document; "
                     "process %.3f s)",
                     listed, blocks, blocks == listed ? "" : ", expected one each", s,
                     listed > 0 ? s * 1e6 / static_cast<double>(listed) : -1.0, ld.wallSeconds);
    } else {
        report_.line("  qelDfGetDocDescription failed: %s", ld.error.c_str());
    }
}

// One large document stored by one process and retrieved by another: wall time and the peak
// resident size of each process (the data stream through the library a batch at a time).
void Bench::runLarge(int32_t folder) {
    report_.blank();
    // Counts in units of 1,048,576 bytes, the same unit in which main reads --large-mb.
    const double mb = static_cast<double>(options_.largeBytes) / (1 << 20);
    report_.line("Large document (%.0f MB, one process each; peak resident size of the process)", mb);
    const std::string dir = work_ + "/large";
    freshDir(dir);
    const std::string file = dir + "/0.bin";
    if (!qelbench::writePatternFile(file, options_.largeBytes, 4242)) {
        report_.line("  the source file cannot be written in %s", dir.c_str());
        targetsMissed_ = true;
        return;
    }
    // A vector of one digest, so that allWhole can be used: it then looks for 0.bin in the output
    // directory and nothing more.
    const std::vector<qelbench::Digest> digests = {qelbench::digestOf(file)};
    const std::string list = dir + "/list.txt";
    writeText(list, file + "\n");
    qelbench::ChildReport stored =
        qelbench::runChild(child_, "store-set", result("large-store"), {std::to_string(folder), list});
    qelbench::ChildReport got;
    const std::string outDir = dir + "/out";
    freshDir(outDir);
    // Without a stored document there is no ID to retrieve. got then keeps its initial values and
    // still gets its line in the loop below.
    if (stored.ok && !stored.lines.empty()) {
        const std::string ids = dir + "/ids.txt";
        writeText(ids, stored.lines[0].substr(0, stored.lines[0].find(' ')) + "\n");
        got = qelbench::runChild(child_, "retrieve-set", result("large-retrieve"), {std::to_string(folder), ids, outDir});
    }
    const bool whole = got.ok && allWhole(outDir, digests);
    // The pointers serve as identity too: comparing r with &stored or &got tells the loop which of
    // the two runs it is looking at.
    for (auto [what, r] : {std::pair{"store", &stored}, std::pair{"retrieve", &got}}) {
        // A peak of 0 counts as unknown and does not meet the target. The limit is 65,536 KB, so a
        // peak of 60,000 KB passes and is printed as 58.6 MB. Only the retrieval also has to give
        // back whole data.
        const bool met = r->ok && r->peakKb > 0 && r->peakKb <= kLargePeakTargetKb &&
                         (r == &stored || whole);
        if (!met) targetsMissed_ = true;
        report_.line("  %-8s %8.3f s (%.0f MB/s), peak %6.1f MB (target <= %ld MB) — %s%s", what,
                     r->wallSeconds, r->wallSeconds > 0 ? mb / r->wallSeconds : -1.0,
                     static_cast<double>(r->peakKb) / 1024, kLargePeakTargetKb / 1024,
                     verdict(r->ok, met), r == &got && r->ok && !whole ? " (DIFFERS)" : "");
        if (!r->error.empty()) report_.line("    failed: %s", r->error.c_str());
    }
    // Source and retrieved copy are each as large as the document, so they are deleted before the
    // next measurements start.
    fs::remove_all(dir);
}

// The note ID a `qeldoc --json doc store` printed into file, 0 when none.
long noteIdIn(const std::string& file) {
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A plain text search for the first occurrence, not a JSON parser. The key with its quotes and
    // colon is 9 characters long, which is the offset added below; strtol skips blanks before the
    // number and gives 0 if none follows.
    const size_t at = text.find("\"noteId\":");
    return at == std::string::npos ? 0 : std::strtol(text.c_str() + at + 9, nullptr, 10);
}

// As a user meets it: every store and every retrieve a whole `qeldoc` process (start-up, the
// library's start and end, bringing the database file up to date) in an environment of its
// own, beside one sqlite3 shell process per file doing the same; each process started after a
// sync. Per size, 5 documents in each of the rounds; the lowest and the median of the
// per-process times count.
void Bench::runQeldoc() {
    // Uses the source files of the size cases, so makeSources must have run. If qeldoc is absent
    // or cannot prepare its environment, the section ends with a remark and the rest of the
    // benchmark goes on.
    report_.blank();
    report_.line("As a user meets it: one qeldoc process per store or retrieve, one sqlite3 shell "
                 "process per file (ms per process, lowest / median)");
    const std::string qeldoc = (fs::path(child_).parent_path() / "qeldoc").string();
    const std::string home = work_ + "/qeldoc-home";
    fs::remove_all(home);
    const std::string said = work_ + "/qeldoc-said.txt";
    // The steps run from left to right and stop at the first failure. The folder created here is
    // the one addressed as 1 by the store and get commands below.
    if (!fs::exists(qeldoc) || qelbench::runTimed({qeldoc, "-q", "setup", home}) < 0 ||
        qelbench::runTimed({qeldoc, "--home", home, "-q", "folder", "create", "--title", "bench"}) < 0) {
        report_.line("  qeldoc (%s) cannot set up an environment: not measured", qeldoc.c_str());
        return;
    }
    struct Case {
        const char* label;
        // A fixed position in cases_ as run() fills it: 1 is 100 KB and 2 is 10 MB. Reordering or
        // removing cases there requires a change in qcases.
        size_t source;  // index of the size case whose files are used
        double storeTarget, retrieveTarget;  // <= 0: none
    };
    // Storing 100 KB has no target, as its limit is 0; retrieving it may take 2.0 times as long as
    // the shell. For 10 MB the limits are 1.5 and 1.8.
    const Case qcases[] = {{"100 KB", 1, 0, 2.0}, {"10 MB", 2, 1.5, 1.8}};
    const std::string db = work_ + "/qeldoc-peer.db";
    const std::string outDir = work_ + "/qeldoc-out";
    for (const Case& c : qcases) {
        const std::vector<std::string>& files = sources_[c.source];
        // A quick run has only 2 files of 10 MB, so fewer than 5 documents per round are possible.
        const size_t n = std::min<size_t>(files.size(), 5);
        // This build's qeldoc, then the one of --qeldoc-before: one process of each in turn.
        std::vector<std::string> tools = {qeldoc};
        if (!options_.qeldocBefore.empty()) tools.push_back(options_.qeldocBefore);
        // ours[t][0] collects the store times of tool t and ours[t][1] its retrieve times; shell
        // is laid out the same way, so one index serves both.
        std::vector<std::array<std::vector<double>, 2>> ours(tools.size());
        std::vector<double> shell[2];
        // One flag for the whole size case: a single failure or difference clears it for good, and
        // the store and the retrieve verdict both depend on it.
        bool whole = true;
        for (int round = 0; round < options_.rounds; ++round) {
            // The peer database starts empty in every round, while the qeldoc environment is kept
            // and its folder fills up over rounds, sizes and tools.
            fs::remove(db);
            fs::remove(db + "-wal");
            fs::remove(db + "-shm");
            qelbench::runTimed({"sqlite3", db, "PRAGMA journal_mode=WAL; CREATE TABLE blobs(name TEXT PRIMARY KEY, data BLOB);"});
            for (size_t i = 0; i < n; ++i) {
                for (size_t t = 0; t < tools.size(); ++t) {
                    const double s = qelbench::runTimed({tools[t], "--home", home, "--json", "doc", "store", "1",
                                                         files[i], "--format", "BLA"},
                                                        "", false, nullptr, nullptr, said);
                    const long id = noteIdIn(said);
                    // Without an ID there is nothing to get. The time is left out, so a failed
                    // store cannot lower the figures.
                    if (s < 0 || id == 0) {
                        whole = false;
                        continue;
                    }
                    ours[t][0].push_back(s);
                    // The tool writes the same file name for every document, so a file left from
                    // the previous one has to be gone before the comparison.
                    freshDir(outDir);
                    const double g = qelbench::runTimed({tools[t], "--home", home, "-q", "doc", "get", "1",
                                                         std::to_string(id), "--out", outDir});
                    if (g >= 0) ours[t][1].push_back(g);
                    // Putting whole in front keeps an earlier failure from being overwritten by a
                    // later success; once it is false, no more files are hashed.
                    whole = whole && g >= 0 && qelbench::digestOf(outDir + "/QELD001.BLA") == digests_[c.source][i];
                }
                const std::string name = sqlText(std::to_string(round) + "-" + std::to_string(i));
                shell[0].push_back(qelbench::runTimed(
                    {"sqlite3", db, "PRAGMA synchronous=FULL; INSERT INTO blobs(name, data) VALUES(" + name +
                                        ", readfile(" + sqlText(files[i]) + "));"}));
                freshDir(outDir);
                shell[1].push_back(qelbench::runTimed(
                    {"sqlite3", db, "SELECT writefile(" + sqlText(outDir + "/back.bin") +
                                        ", data) FROM blobs WHERE name = " + name + ";"}));
            }
        }
        for (size_t t = 0; t < tools.size(); ++t)
        for (int side = 0; side < 2; ++side) {
            std::vector<double>& o = ours[t][side];
            // A reference to the list shared by all tools: the first tool's pass removes the
            // failed runs, and a second pass finds none left.
            std::vector<double>& p = shell[side];
            std::erase_if(p, [](double v) { return v < 0; });
            const bool measured = !o.empty() && !p.empty();
            const double low = measured ? *std::min_element(o.begin(), o.end()) : -1;
            const double peerLow = measured ? *std::min_element(p.begin(), p.end()) : -1;
            const double med = medianOf(o, 0, o.size()), peerMed = medianOf(p, 0, p.size());
            const double target = side == 0 ? c.storeTarget : c.retrieveTarget;
            // Judged by the medians, unlike the size cases, which compare the best rounds: here
            // there are enough separate processes per side to take one.
            const double ratio = measured ? med / peerMed : -1;
            std::string verdictText = t == 0 ? "no target" : "the build before";
            // Only this build, tool 0, is held to a target; the other build is printed for
            // comparison.
            if (target > 0 && t == 0) {
                const bool met = measured && whole && ratio <= target;
                if (!met) targetsMissed_ = true;
                // to_string(1.5) gives "1.500000", of which the first three characters are kept.
                // This fits targets below 10 with one decimal.
                verdictText = std::string("target <= ") + std::to_string(target).substr(0, 3) + "x — " +
                              verdict(measured, met);
            }
            report_.line("  %-8s %-8s %s %8.3f / %8.3f | sqlite3 %8.3f / %8.3f | median ratio %5.2fx (%s)%s",
                         c.label, side == 0 ? "store" : "retrieve", t == 0 ? "qeldoc" : "before", low * 1000, med * 1000, peerLow * 1000,
                         peerMed * 1000, ratio, verdictText.c_str(), whole ? "" : " DIFFERS or failed");
        }
    }
    fs::remove_all(home);
    fs::remove_all(outDir);
    fs::remove(db);
    fs::remove(db + "-wal");
    fs::remove(db + "-shm");
}

// Median of the values in a window of 21 around each position, for the plotted trend lines.
std::vector<double> movingMedian(const std::vector<double>& values) {
    std::vector<double> out(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // The lower end is cut here because size_t cannot go below 0, the upper end by medianOf.
        // Position 15 sees positions 5 to 25, 21 values; position 0 sees only 0 to 10.
        size_t from = i >= 10 ? i - 10 : 0;
        out[i] = medianOf(values, from, i + 11);
    }
    return out;
}

// Needs the vectors that runGrowthAndListings fills. The data files are written in any case, so
// the curves are there even without gnuplot.
void Bench::plot() {
    const std::string docs = options_.results + "/growth-documents.dat";
    const std::string folders = options_.results + "/growth-folders.dat";
    {
        // The block around the streams closes them, and so writes out their buffers, before
        // gnuplot reads the files.
        std::ofstream d(docs, std::ios::trunc), f(folders, std::ios::trunc);
        const std::vector<double> docTrend = movingMedian(documentSeconds_);
        const std::vector<double> openTrend = movingMedian(openSeconds_);
        d << "# k  ms to store the k-th 1 KB document into one folder, of it qelDfStoreDoc,"
             " and the medians of 21 around k of both\n";
        for (size_t k = 0; k < documentSeconds_.size(); ++k) {
            // The columns are k, whole store, qelDfStoreDoc, and the two trends; the plot script
            // refers to them by number, so a change here has to be made there as well.
            d << k + 1 << ' ' << documentSeconds_[k] * 1000 << ' '
              << (k < openSeconds_.size() ? openSeconds_[k] * 1000 : 0) << ' ' << docTrend[k] * 1000
              << ' ' << (k < openTrend.size() ? openTrend[k] * 1000 : 0) << '\n';
        }
        const std::vector<double> folderTrend = movingMedian(folderSeconds_);
        f << "# k  ms to create the k-th folder, and the median of 21 around k\n";
        for (size_t k = 0; k < folderSeconds_.size(); ++k)
            f << firstCurveFolder_ + static_cast<int>(k) << ' ' << folderSeconds_[k] * 1000 << ' '
              << folderTrend[k] * 1000 << '\n';
    }
    const std::string png = options_.results + "/archive-growth.png";
    const std::string script = options_.results + "/archive-growth.gp";
    // In gnuplot an empty file name repeats the one before it, so each plot command names its data
    // file once. The paths are absolute because main made the results directory absolute.
    writeText(script,
              "set terminal png size 1000,800\n"
              "set output '" + png + "'\n"
              "set multiplot layout 2,1\n"
              "set grid\nset xlabel 'k'\nset ylabel 'ms (log scale)'\nset logscale y\n"
              "set key top left\n"
              "set title 'Store of the k-th 1 KB document into one folder'\n"
              "plot '" + docs + "' using 1:2 with points pointtype 7 pointsize 0.3 title 'whole store', \\\n"
              "     '' using 1:4 with lines linewidth 2 title 'whole store, median of 21', \\\n"
              "     '' using 1:5 with lines linewidth 2 title 'qelDfStoreDoc, median of 21'\n"
              "set title 'Creation of the k-th folder'\n"
              "plot '" + folders + "' using 1:2 with points pointtype 7 pointsize 0.3 title 'create', \\\n"
              "     '' using 1:3 with lines linewidth 2 title 'median of 21'\n"
              "unset multiplot\n");
    // Asking for the version first tells a missing gnuplot from one that fails on the script;
    // neither ends the run.
    if (qelbench::runTimed({"gnuplot", "--version"}) < 0) {
        report_.line("gnuplot is not installed: no plot; the curves are in %s and %s", docs.c_str(), folders.c_str());
    } else if (qelbench::runTimed({"gnuplot", script}) < 0) {
        report_.line("gnuplot failed on %s", script.c_str());
    } else {
        report_.line("Growth curves: %s", png.c_str());
    }
}

// Returns 1 only when the sources or the folders cannot be prepared. Once measuring has begun,
// failures and missed targets go into the report and the result is 0.
int Bench::run() {
    const int d = options_.countDivisor;
    cases_ = {{"1 KB", 1024, std::max(2, 100 / d), false},
              {"100 KB", 100 * 1024, std::max(2, 50 / d), true},
              {"10 MB", 10u << 20, std::max(2, 5 / d), true}};
    // Made before the long measurements, so that an unusable results directory is noticed at once
    // and not at the end.
    fs::create_directories(options_.results);
    report_.line("Machine at the start: %s", qelbench::machineLoad().c_str());
    if (!makeSources()) {
        std::fprintf(stderr, "the source files cannot be written in %s\n", work_.c_str());
        return 1;
    }
    // Fresh folders: one per size case and round (so no set is stored behind another), and
    // one for the growth run.
    std::string error;
    // Three sizes in three rounds take 9 folders. The two extra ones are for the large document,
    // at index 9, and for the growth run, at index 10.
    const int sizeFolders = static_cast<int>(cases_.size()) * options_.rounds;
    std::vector<int32_t> folders = createFolders(sizeFolders + 2, nullptr, &error);
    if (static_cast<int>(folders.size()) != sizeFolders + 2) {
        std::fprintf(stderr, "the folders cannot be created: %s\n", error.c_str());
        return 1;
    }
    sizeResults_.resize(cases_.size());
    // The rounds form the outer loop, so the measurements of one size are spread over time and a
    // passing load on the machine does not hit all of them.
    for (int round = 0; round < options_.rounds; ++round) {
        for (size_t c = 0; c < cases_.size(); ++c) {
            // Gives each pair of round and case its own folder: round 1, case 2 takes folders[1 *
            // 3 + 2], the sixth.
            runSizeRound(c, round, folders[static_cast<size_t>(round) * cases_.size() + c], &sizeResults_[c]);
        }
    }
    reportSizes();
    if (options_.largeBytes > 0) runLarge(folders[static_cast<size_t>(sizeFolders)]);
    runQeldoc();
    // The last folder has not been used so far. The number passed on is that of all folders
    // created up to here, from which the folder curve continues.
    runGrowthAndListings(folders.back(), static_cast<int>(folders.size()));
    plot();

    report_.blank();
    report_.line("Targets");
    for (size_t c = 0; c < cases_.size(); ++c) {
        if (!cases_[c].hasTarget) continue;
        const SizeResult& r = sizeResults_[c];
        for (auto [what, ours, peer] : {std::tuple{"store", &r.storeOurs, &r.storeSqlite},
                                        std::tuple{"retrieve", &r.retrieveOurs, &r.retrieveSqlite}}) {
            bool measured = ours->ok() && peer->ok();
            double ratio = measured ? ours->best / peer->best : -1;
            // 0.6 s against 0.25 s gives 2.40x and meets the target, provided that the archive's
            // side was whole in every round.
            bool met = measured && ratio <= kTargetRatio && ours->whole;
            if (!met) targetsMissed_ = true;
            report_.line("  %-8s %-8s within %.0fx of the sqlite3 shell: %5.2fx — %s", what,
                         cases_[c].label, kTargetRatio, ratio, verdict(measured, met));
        }
    }
    report_.line("  k-th document: see Growth above");
    if (options_.countDivisor > 1) report_.line("(--quick: smaller sets, one round; not the targets' figures)");
    report_.line("Machine at the end: %s", qelbench::machineLoad().c_str());
    const std::string saved = options_.results + "/archive-results.txt";
    // Printed directly and not through the report, whose text has already been saved at this
    // point.
    if (report_.save(saved)) std::printf("Figures written to %s\n", saved.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before the options because a process started this way is a child with its own
    // arguments. It lets an archive_bench binary serve as the child program, as the one named by
    // --archive-before does.
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return qelbench::childMain(argc, argv);
    Options options;
    for (int i = 1; i < argc; ++i) {
        // Sets several values at once, so the order counts: --quick --large-mb 200 measures 200
        // MB, while the reverse order ends at 64 MB.
        if (std::strcmp(argv[i], "--quick") == 0) {
            options.rounds = 1;
            options.countDivisor = 5;
            options.growthDocuments = 128;
            options.folders = 100;
            options.largeBytes = 64ull << 20;
        } else if (std::strcmp(argv[i], "--large-mb") == 0 && i + 1 < argc) {
            // strtoull gives 0 for text that is not a number, which skips the large document just
            // as an explicit 0 does.
            options.largeBytes = std::strtoull(argv[++i], nullptr, 10) << 20;
        } else if (std::strcmp(argv[i], "--results") == 0 && i + 1 < argc) {
            options.results = argv[++i];
        } else if (std::strcmp(argv[i], "--qeldoc-before") == 0 && i + 1 < argc) {
            // Made absolute so that a bare file name means a file in the current directory and
            // does not depend on a search of PATH.
            options.qeldocBefore = fs::absolute(argv[++i]).string();
        } else if (std::strcmp(argv[i], "--archive-before") == 0 && i + 1 < argc) {
            options.archiveBefore = fs::absolute(argv[++i]).string();
        } else {
            // Also reached when an option that needs a value is the last argument. Nothing has
            // been created yet at this point.
            std::fprintf(stderr, "usage: archive_bench [--quick] [--large-mb N] [--results DIR] [--qeldoc-before PATH] [--archive-before PATH]\n");
            return 2;
        }
    }
    options.results = fs::absolute(options.results).string();
    auto env = std::make_unique<qeltest::Environment>();
    // The Bench is a temporary and is gone at the end of this statement, before the environment it
    // refers to is taken down.
    int rc = Bench(options, *env).run();
    env.reset();
    return rc;
}
