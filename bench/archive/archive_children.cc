// archive_children.cc - the child runs of the archive benchmark: storing and retrieving sets
// of files, the k-th document stored into one folder, creating folders, and the two listings.
#include "archive_children.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "archive_calls.h"
#include "bench_io.h"
#include "qeldf.h"

namespace qelbench {
namespace {

// Storing and retrieving share this segment size, so it sets how many data calls a document takes:
// a file of 150000 bytes is handed over as 65536, 65536 and 18928 bytes.
constexpr size_t kSegment = 64 * 1024;

// Empty lines are dropped, and a file that cannot be opened gives an empty list just as an empty
// file does; runChild takes that as a child without a result.
std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// Parsing stops at the first character that is not a digit, so "12 0.5" gives 12; text that does
// not start with a number gives 0.
int32_t toInt(const char* text) { return static_cast<int32_t>(std::strtol(text, nullptr, 10)); }

// Starts the library, runs work (which fills the value lines or says what failed) and ends it.
std::string withLibrary(const std::function<std::string(std::vector<std::string>*)>& work,
                        std::vector<std::string>* lines) {
    // When the start fails, work never runs, lines stays as it was and there is nothing to end.
    if (int32_t rc = qelDfInitFIO(); rc != DF_SUCCESS) return "qelDfInitFIO " + std::to_string(rc);
    std::string failed = work(lines);
    // Reached after a failed work too, because work reports failure through its return value.
    // Starting and ending the library lie outside the clocks that the runs take inside work.
    qelDfTermFIO();
    return failed;
}

// Stops at the first file that fails; the lines of the files stored before it are kept and still
// reach the report.
std::string storeSet(int32_t folder, const std::string& listFile, std::vector<std::string>* lines) {
    const std::vector<std::string> files = readLines(listFile);
    return withLibrary(
        [&](std::vector<std::string>* out) -> std::string {
            for (const std::string& file : files) {
                int32_t noteId = 0;
                StoreTimes times;
                // The clock behind times.open starts before the source file is opened, and
                // times.data also covers qelDfStoreDDD and reading the file.
                CallResult r = storeSingleFile(folder, file, kSegment, &noteId, &times);
                if (!r.ok()) return r.text();
                char line[96];
                std::snprintf(line, sizeof line, "%d %.9f %.9f", noteId, times.open, times.data);
                out->push_back(line);
            }
            return "";
        },
        lines);
}

// Output files are named by position in the ID list, not by note ID: the first ID goes to 0.bin,
// the second to 1.bin. Empty lines in the ID file do not count.
std::string retrieveSet(int32_t folder, const std::string& idFile, const std::string& outDir,
                        std::vector<std::string>* lines) {
    const std::vector<std::string> ids = readLines(idFile);
    return withLibrary(
        [&](std::vector<std::string>* out) -> std::string {
            // Allocated once and reused for every document, which keeps the allocation out of the
            // measured times.
            std::vector<char> buffer(kSegment);
            for (size_t i = 0; i < ids.size(); ++i) {
                uint64_t calls = 0;
                double open = 0;
                RetrieveOptions options;
                options.dataCalls = &calls;
                options.openSeconds = &open;
                // The whole time includes creating, writing and closing the target file, but no
                // fsync, since options.sync stays false.
                auto start = Clock::now();
                CallResult r = retrieveToFile(folder, toInt(ids[i].c_str()),
                                              outDir + "/" + std::to_string(i) + ".bin", buffer,
                                              options);
                double seconds = secondsSince(start);
                if (!r.ok()) return r.text();
                char line[96];
                // The cast matches %llu whatever type uint64_t is on the platform.
                std::snprintf(line, sizeof line, "%llu %.9f %.9f",
                              static_cast<unsigned long long>(calls), open, seconds);
                out->push_back(line);
            }
            return "";
        },
        lines);
}

// The same file stored count times into one folder; the time of each whole store sequence.
std::string growth(int32_t folder, int count, const std::string& source,
                   std::vector<std::string>* lines) {
    return withLibrary(
        [&](std::vector<std::string>* out) -> std::string {
            for (int k = 1; k <= count; ++k) {
                int32_t noteId = 0;
                StoreTimes times;
                // This outer clock encloses both of the inner ones, so seconds is at least
                // times.open plus times.data; the rest is mainly closing the file and freeing the
                // buffers.
                auto start = Clock::now();
                CallResult r = storeSingleFile(folder, source, kSegment, &noteId, &times);
                double seconds = secondsSince(start);
                // The position is part of the message because the same source is stored each time
                // and its name would not tell which store failed.
                if (!r.ok()) return "document " + std::to_string(k) + ": " + r.text();
                char line[96];
                std::snprintf(line, sizeof line, "%d %.9f %.9f %.9f", k, seconds, times.open,
                              times.data);
                out->push_back(line);
            }
            return "";
        },
        lines);
}

std::string folders(int count, std::vector<std::string>* lines) {
    return withLibrary(
        [&](std::vector<std::string>* out) -> std::string {
            static const char kOwner[] = "Bench Owner";
            for (int k = 1; k <= count; ++k) {
                // Numbered from 1, so the titles within one run differ; built before the clock
                // starts.
                const std::string title = "Bench folder " + std::to_string(k);
                int32_t id = -1;
                auto start = Clock::now();
                // Both texts go in with explicit lengths that leave out the terminating zero: 11
                // for the owner.
                int32_t rc = qelDfCreateFolder(0, 0, kOwner, sizeof kOwner - 1, title.data(),
                                               static_cast<int32_t>(title.size()), &id, 0);
                double seconds = secondsSince(start);
                if (rc != DF_SUCCESS) return "qelDfCreateFolder " + std::to_string(rc);
                char line[64];
                std::snprintf(line, sizeof line, "%d %.9f", id, seconds);
                out->push_back(line);
            }
            return "";
        },
        lines);
}

// Yields a single line for the whole listing, however many calls the portion size leads to.
std::string listFoldersRun(int32_t portion, std::vector<std::string>* lines) {
    return withLibrary(
        [&](std::vector<std::string>* out) -> std::string {
            int64_t listed = 0;
            auto start = Clock::now();
            CallResult r = listFolders(portion, &listed);
            double seconds = secondsSince(start);
            if (!r.ok()) return r.text();
            // std::to_string keeps six decimals, so the time is recorded to the microsecond:
            // 0.0123456 becomes "0.012346".
            out->push_back(std::to_string(seconds) + " " + std::to_string(listed));
            return "";
        },
        lines);
}

std::string listDocsRun(int32_t folder, int32_t portion, std::vector<std::string>* lines) {
    return withLibrary(
        [&](std::vector<std::string>* out) -> std::string {
            int64_t listed = 0, blocks = 0;
            auto start = Clock::now();
            // The measured time includes adding up the block counts and, as this is the first use
            // in the process, looking up the entry point.
            CallResult r = listDocuments(folder, portion, &listed, &blocks);
            double seconds = secondsSince(start);
            if (!r.ok()) return r.text();
            out->push_back(std::to_string(seconds) + " " + std::to_string(listed) + " " +
                           std::to_string(blocks));
            return "";
        },
        lines);
}

// The status always takes the first line and the values follow even after a failure, which is the
// layout runChild splits again.
void writeReport(const std::string& path, const std::string& failed,
                 const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::trunc);
    out << (failed.empty() ? std::string("ok") : "fail " + failed) << '\n';
    for (const std::string& line : lines) out << line << '\n';
}

}  // namespace

int childMain(int argc, char** argv) {
    // Without argv[3] there is no path to report to, so only the exit code tells of the error.
    if (argc < 4) return 2;
    const std::string run = argv[2], result = argv[3];
    std::vector<std::string> lines;
    std::string failed;
    {
        // The library writes its error traces to standard output.
        QuietStdout quiet;
        // The run's own arguments start at argv[4], so two of them need argc of at least 6. A
        // known run with too few arguments falls through to the last branch.
        if (run == "store-set" && argc >= 6) {
            failed = storeSet(toInt(argv[4]), argv[5], &lines);
        } else if (run == "retrieve-set" && argc >= 7) {
            failed = retrieveSet(toInt(argv[4]), argv[5], argv[6], &lines);
        } else if (run == "growth" && argc >= 7) {
            failed = growth(toInt(argv[4]), toInt(argv[5]), argv[6], &lines);
        } else if (run == "folders" && argc >= 5) {
            failed = folders(toInt(argv[4]), &lines);
        } else if (run == "list-folders" && argc >= 5) {
            failed = listFoldersRun(toInt(argv[4]), &lines);
        } else if (run == "list-docs" && argc >= 6) {
            failed = listDocsRun(toInt(argv[4]), toInt(argv[5]), &lines);
        } else {
            failed = "unknown run or missing arguments: " + run;
        }
    }
    // Written for failed runs as well, so that the parent gets the reason and not just exit code
    // 1.
    writeReport(result, failed, lines);
    return failed.empty() ? 0 : 1;
}

ChildReport runChild(const std::string& self, const std::string& run, const std::string& resultFile,
                     const std::vector<std::string>& arguments) {
    // A result left by an earlier run would otherwise be read as this child's if it ended before
    // writing its own.
    std::filesystem::remove(resultFile);
    // The order must match childMain: "--child" is argv[1], the run argv[2], the result file
    // argv[3], and the run's arguments follow from argv[4].
    std::vector<std::string> args = {self, "--child", run, resultFile};
    args.insert(args.end(), arguments.begin(), arguments.end());
    ChildReport report;
    // Standard output is passed on because the child silences it itself. A child that exits with a
    // code other than 0 gives -1 here, yet its processor time and peak memory are still filled in.
    report.wallSeconds = runTimed(args, "", true, &report.cpuSeconds, &report.peakKb);
    std::vector<std::string> lines = readLines(resultFile);
    if (lines.empty()) {
        report.error = run + ": the child wrote no result";
        return report;
    }
    // Both conditions count: a child can write "ok" and still end badly afterwards, while the
    // library is unloaded for instance.
    report.ok = lines[0] == "ok" && report.wallSeconds >= 0;
    // Cuts off the leading "fail": "fail qelDfStoreDoc 7" leaves "qelDfStoreDoc 7" after the run's
    // name.
    if (lines[0] != "ok") report.error = run + ": " + lines[0].substr(lines[0].find(' ') + 1);
    else if (!report.ok) report.error = run + ": the child did not end with 0";
    // Skipping the first line is valid because an empty result has already returned above. Values
    // of a failed run are handed on too, so callers must check ok.
    report.lines.assign(lines.begin() + 1, lines.end());
    return report;
}

}  // namespace qelbench
