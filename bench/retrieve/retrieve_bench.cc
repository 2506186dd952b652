// retrieve_bench.cc - wall time, throughput and peak memory of retrieving one large document
// through qelDfRetrieveDoc / qelDfRetrieveNext, beside a plain file copy of the same bytes
// measured in the same run.
//
//   retrieve_bench [size-MB=200] [buffer-KB=64]
//
// In a throw-away environment one folder is created with the folder compression setting off
// and one with it on. A single-file document (type 2) of size-MB is stored into each through
// the exported store sequence. Every measured run is a fresh child process (this program
// again, with a run name as first argument), so that its peak resident memory (VmHWM) is the
// run's own:
//   copy       the source read and written to a new file through buffer-sized reads and
//              writes, then flushed to the disk;
//   retrieve   qelDfRetrieveDoc of the whole document, then qelDfRetrieveNext with a
//              buffer-sized buffer until endOfRange, each data segment written to a new file,
//              which is flushed to the disk like the copy.
// Every retrieved file is compared with the source by size and hash. A benchmark, not a test:
// it prints a table and the verdict on the memory target.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "archive_calls.h"
#include "bench_io.h"
#include "qeldf.h"
#include "qeltest_env.h"

namespace {

using qelbench::Clock;
using qelbench::Fd;

constexpr double kTargetPeakMb = 64.0;
// What a child reports through its result file.
struct RunResult {
    bool ok = false;
    double seconds = 0;       // the whole measured work
    double firstSeconds = 0;  // retrieve: qelDfRetrieveDoc alone
    long peakKb = -1;
    long startKb = -1;
    int32_t noteId = 0;
    std::string error;
};

void writeResult(const std::string& path, const RunResult& r) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return;
    std::fprintf(f, "%d %.6f %.6f %ld %ld %" PRId32 " %s\n", r.ok ? 1 : 0, r.seconds,
                 r.firstSeconds, r.peakKb, r.startKb, r.noteId, r.error.c_str());
    std::fclose(f);
}

RunResult readResult(const std::string& path) {
    RunResult r;
    std::ifstream in(path);
    int ok = 0;
    if (!(in >> ok >> r.seconds >> r.firstSeconds >> r.peakKb >> r.startKb >> r.noteId)) {
        r.error = "child wrote no result";
        return r;
    }
    std::getline(in, r.error);
    if (!r.error.empty() && r.error[0] == ' ') r.error.erase(0, 1);
    r.ok = ok == 1;
    return r;
}

// ---- The runs (each in a child of its own) ---------------------------------------------

// Child "store": the source stored as one single-file document in buffer-sized segments.
RunResult runStore(const std::string& source, int32_t folder, size_t segment) {
    RunResult r;
    r.startKb = qelbench::statusKb("VmHWM:");
    auto start = Clock::now();
    if (int32_t rc = qelDfInitFIO(); rc != DF_SUCCESS) {
        r.error = "qelDfInitFIO " + std::to_string(rc);
        return r;
    }
    qelbench::CallResult stored = qelbench::storeSingleFile(folder, source, segment, &r.noteId);
    qelDfTermFIO();
    r.seconds = qelbench::secondsSince(start);
    r.peakKb = qelbench::statusKb("VmHWM:");
    r.ok = stored.ok() && r.noteId != 0;
    if (!stored.ok()) r.error = stored.text();
    return r;
}

// Child "copy": the source through buffer-sized reads and writes into a new file.
RunResult runCopy(const std::string& source, const std::string& target, size_t segment) {
    RunResult r;
    r.startKb = qelbench::statusKb("VmHWM:");
    auto start = Clock::now();
    {
        Fd in(::open(source.c_str(), O_RDONLY));
        Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        if (!in.ok() || !out.ok()) {
            r.error = "copy files cannot be opened";
            return r;
        }
        std::vector<char> buffer(segment);
        for (;;) {
            ssize_t n = qelbench::readFull(in.get(), buffer.data(), segment);
            if (n < 0 || !qelbench::writeFull(out.get(), buffer.data(), static_cast<size_t>(n))) {
                r.error = "copy failed";
                return r;
            }
            if (n == 0) break;
        }
        if (::fsync(out.get()) != 0) {
            r.error = "fsync failed";
            return r;
        }
    }
    r.seconds = qelbench::secondsSince(start);
    r.peakKb = qelbench::statusKb("VmHWM:");
    r.ok = true;
    return r;
}

// Child "retrieve": every block of the document through the retrieve sequence; the data
// segments go into a new file, flushed to the disk at the end like the copy.
RunResult runRetrieve(int32_t folder, int32_t noteId, const std::string& target, size_t segment) {
    RunResult r;
    if (int32_t rc = qelDfInitFIO(); rc != DF_SUCCESS) {
        r.error = "qelDfInitFIO " + std::to_string(rc);
        return r;
    }
    std::vector<char> buffer(segment);
    // The peak from here on is the retrieve's own, not the start-up's.
    qelbench::resetPeakMemory();
    r.startKb = qelbench::statusKb("VmHWM:");
    auto start = Clock::now();
    qelbench::RetrieveOptions options;
    options.sync = true;
    options.openSeconds = &r.firstSeconds;
    qelbench::CallResult got = qelbench::retrieveToFile(folder, noteId, target, buffer, options);
    r.seconds = qelbench::secondsSince(start);
    r.peakKb = qelbench::statusKb("VmHWM:");
    qelDfTermFIO();
    r.ok = got.ok();
    if (!got.ok()) r.error = got.text();
    return r;
}

int childMain(int argc, char** argv) {
    // --child <run> <result-file> <source> <segment> <arg1> [<arg2> <arg3>]
    if (argc < 7) return 2;
    const std::string run = argv[2], resultFile = argv[3], source = argv[4];
    const size_t segment = static_cast<size_t>(std::strtoul(argv[5], nullptr, 10));
    RunResult r;
    if (run == "copy") {
        r = runCopy(source, argv[6], segment);
    } else {
        // The library writes its error traces to standard output; the table stays readable.
        qelbench::QuietStdout quiet;
        if (run == "store") {
            r = runStore(source, static_cast<int32_t>(std::strtol(argv[6], nullptr, 10)), segment);
        } else if (run == "retrieve" && argc >= 9) {
            r = runRetrieve(static_cast<int32_t>(std::strtol(argv[6], nullptr, 10)),
                            static_cast<int32_t>(std::strtol(argv[7], nullptr, 10)), argv[8],
                            segment);
        } else {
            r.error = "unknown run " + run;
        }
    }
    writeResult(resultFile, r);
    return r.ok ? 0 : 1;
}

// Runs this program again as a child for one run and reads what it reports.
RunResult runChild(const std::string& self, const std::string& run, const std::string& work,
                   const std::string& source, size_t segment, std::vector<std::string> extra) {
    const std::string resultFile = work + "/result-" + run + ".txt";
    std::filesystem::remove(resultFile);
    std::vector<std::string> args = {self, "--child", run, resultFile, source,
                                     std::to_string(segment)};
    args.insert(args.end(), extra.begin(), extra.end());
    double seconds = qelbench::runTimed(args, "", true);
    RunResult r = readResult(resultFile);
    if (seconds < 0 && r.error.empty()) r.error = "child ended abnormally";
    return r;
}

bool createFolder(qeltest::Environment& env, bool compression, int32_t* id) {
    env.setSetting("QELDNOTES", "DataCompress", compression ? "1" : "0");
    qelbench::QuietStdout quiet;
    if (qelDfInitFIO() != DF_SUCCESS) return false;
    static const char kOwner[] = "Bench Owner";
    const std::string title = compression ? "Bench compressed" : "Bench as received";
    int32_t rc = qelDfCreateFolder(0, 0, kOwner, sizeof kOwner - 1, title.data(),
                                   static_cast<int32_t>(title.size()), id, 0);
    qelDfTermFIO();
    return rc == DF_SUCCESS;
}

struct Row {
    std::string name;
    RunResult result;
    std::string check;
};

void printRow(const Row& row, int mb) {
    if (!row.result.ok) {
        std::printf("  %-34s failed: %s\n", row.name.c_str(), row.result.error.c_str());
        return;
    }
    std::printf("  %-34s %8.2f %8.2f %9.1f %9.1f %9.1f  %s\n", row.name.c_str(),
                row.result.seconds, row.result.firstSeconds, mb / row.result.seconds,
                row.result.peakKb / 1024.0, row.result.startKb / 1024.0, row.check.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return childMain(argc, argv);
    const int mb = argc > 1 ? std::atoi(argv[1]) : 200;
    const long bufferKb = argc > 2 ? std::atol(argv[2]) : 64;
    if (mb <= 0 || mb > 2000 || bufferKb <= 0 || bufferKb > 1024 * 1024) {
        std::fprintf(stderr, "usage: retrieve_bench [size-MB=200 (1..2000)] [buffer-KB=64]\n");
        return 2;
    }
    const size_t segment = static_cast<size_t>(bufferKb) * 1024;
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::string loadBefore = qelbench::machineLoad();

    auto env = std::make_unique<qeltest::Environment>();
    const std::string work = env->root() + "/bench";
    std::filesystem::create_directories(work);
    const std::string source = work + "/source.bin";
    if (!qelbench::writePatternFile(source, static_cast<uint64_t>(mb) << 20, 1)) {
        std::fprintf(stderr, "the source file cannot be written in %s\n", work.c_str());
        return 1;
    }
    const qelbench::Digest sourceDigest = qelbench::digestOf(source);
    const std::string target = work + "/target.bin";
    auto checkTarget = [&](Row* row) {
        if (row->result.ok) row->check = qelbench::digestOf(target) == sourceDigest ? "whole" : "differs";
        std::filesystem::remove(target);
    };

    std::vector<Row> rows;
    Row copy{"peer: read/write copy + fsync", runChild(self, "copy", work, source, segment, {target}),
             ""};
    checkTarget(&copy);
    rows.push_back(copy);

    std::vector<Row> stores;
    for (bool compression : {false, true}) {
        const std::string label = compression ? "compression on" : "compression off";
        int32_t folder = -1;
        if (!createFolder(*env, compression, &folder)) {
            RunResult failed;
            failed.error = "the folder cannot be created";
            stores.push_back(Row{"store, " + label, failed, ""});
            continue;
        }
        Row store{"store, " + label,
                  runChild(self, "store", work, source, segment, {std::to_string(folder)}), ""};
        stores.push_back(store);
        if (!store.result.ok) continue;
        Row retrieve{"retrieve, " + label,
                     runChild(self, "retrieve", work, source, segment,
                              {std::to_string(folder), std::to_string(store.result.noteId), target}),
                     ""};
        checkTarget(&retrieve);
        rows.push_back(retrieve);
    }

    std::printf("Retrieve of one %d MB document through %ld KB buffers (each run a fresh child process)\n",
                mb, bufferKb);
    std::printf("  %-34s %8s %8s %9s %9s %9s  %s\n", "run", "wall s", "open s", "MB/s", "peak MB",
                "start MB", "data");
    for (const Row& row : rows) printRow(row, mb);
    std::printf("  (open s: qelDfRetrieveDoc alone, which extracts the document into temporary files;\n"
                "   start MB: resident size when the measured work began)\n");
    std::printf("Stores that made the documents:\n");
    for (const Row& row : stores) printRow(row, mb);

    bool met = true;
    bool any = false;
    for (size_t i = 1; i < rows.size(); ++i) {
        const RunResult& r = rows[i].result;
        any = true;
        if (!r.ok || rows[i].check != "whole" || r.peakKb < 0 || r.peakKb / 1024.0 >= kTargetPeakMb)
            met = false;
        if (r.ok && copy.result.ok) {
            std::printf("  %s / copy: %.2fx the time\n", rows[i].name.c_str(),
                        r.seconds / copy.result.seconds);
        }
    }
    for (const Row& row : stores) {
        if (!row.result.ok) met = false;
    }
    std::printf("Machine: %s at the start, %s at the end\n", loadBefore.c_str(),
                qelbench::machineLoad().c_str());
    std::printf("target: retrieve peak < %.0f MB — %s\n", kTargetPeakMb,
                !any ? "not measured" : met ? "met" : "missed");
    env.reset();
    return 0;
}
