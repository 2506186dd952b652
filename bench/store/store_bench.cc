// store_bench.cc - wall time, throughput and peak memory of storing one large data file
// through the exported store sequence of libqeldf, beside plain peers measured in the same run.
//
//   store_bench [size-MB=200] [segment-KB=64]
//
// In a throw-away environment two folders are created: one with the folder compression
// setting on (the compression module is tried on the file) and one with it off (the file is
// attached as received). Each measured run is a fresh child process (this program again, with
// a run name as first argument), so that its peak resident memory (VmHWM) is the run's own:
//   store     qelDfStoreDoc, qelDfStoreDDD (a plain data file), qelDfStoreData per segment
//             of the source file, the last segment ending the document;
//   copy      the same file read and written through segment-sized reads and writes;
//   attach    the stand-in's NSFNoteAttachFile of the file into a new database, with the
//             encoding the store uses for data attached as received.
// Every stored attachment is extracted afterwards and compared with the source by size and
// hash. A benchmark, not a test: it prints a table and the verdict on the memory target.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

#include "inotes.h"
#include "qeldf.h"
#include "qeltest_env.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kTargetPeakMb = 64.0;
// Any format code without an extension of its own is stored as a plain "DAT" file: no
// picture or text handling runs on it.
constexpr int32_t kPlainDataFormat = 1;
constexpr const char* kAttachmentName = "QELD000.DAT";

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

long vmHwmKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// A file descriptor closed on every path.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// Reads up to size bytes, retrying short reads; the bytes read, -1 on an error.
ssize_t readFull(int fd, char* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool writeFull(int fd, const char* buffer, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, buffer, size);
        if (n <= 0) return false;
        buffer += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Size and FNV-1a hash of a file's content.
struct Digest {
    bool ok = false;
    uint64_t size = 0;
    uint64_t hash = 0xcbf29ce484222325ull;
};

Digest digestOf(const std::string& path) {
    Digest d;
    Fd fd(::open(path.c_str(), O_RDONLY));
    if (!fd.ok()) return d;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = readFull(fd.get(), buffer.data(), buffer.size());
        if (n < 0) return d;
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            d.hash = (d.hash ^ static_cast<uint8_t>(buffer[static_cast<size_t>(i)])) *
                     0x100000001b3ull;
        }
        d.size += static_cast<uint64_t>(n);
    }
    d.ok = true;
    return d;
}

// The source file: per 64 KB, half pseudo-random bytes and half repeated text, so that the
// attachment's compression has work to do but cannot shrink everything.
bool writeSourceFile(const std::string& path, int mb) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (!fd.ok()) return false;
    std::vector<char> piece(1 << 20);
    uint64_t state = 0x9e3779b97f4a7c15ull;
    static const char kText[] = "archived scan page of the document store ";
    for (int m = 0; m < mb; ++m) {
        for (size_t i = 0; i < piece.size(); ++i) {
            if ((i & 0xFFFF) < 0x8000) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                piece[i] = static_cast<char>(state);
            } else {
                piece[i] = kText[i % (sizeof kText - 1)];
            }
        }
        if (!writeFull(fd.get(), piece.data(), piece.size())) return false;
    }
    return true;
}

// What a child reports through its result file.
struct RunResult {
    bool ok = false;
    double seconds = 0;
    long peakKb = -1;
    long startKb = -1;
    int32_t noteId = 0;
    std::string error;
};

void writeResult(const std::string& path, const RunResult& r) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return;
    std::fprintf(f, "%d %.6f %ld %ld %" PRId32 " %s\n", r.ok ? 1 : 0, r.seconds, r.peakKb,
                 r.startKb, r.noteId, r.error.c_str());
    std::fclose(f);
}

RunResult readResult(const std::string& path) {
    RunResult r;
    std::ifstream in(path);
    int ok = 0;
    if (!(in >> ok >> r.seconds >> r.peakKb >> r.startKb >> r.noteId)) {
        r.error = "child wrote no result";
        return r;
    }
    std::getline(in, r.error);
    if (!r.error.empty() && r.error[0] == ' ') r.error.erase(0, 1);
    r.ok = ok == 1;
    return r;
}

// ---- The measured runs (each in a child of its own) --------------------------------------

// Child "store": the whole store sequence through the exported functions.
RunResult runStore(const std::string& source, int32_t folder, size_t segment) {
    RunResult r;
    r.startKb = vmHwmKb();
    Fd in(::open(source.c_str(), O_RDONLY));
    if (!in.ok()) {
        r.error = "source cannot be opened";
        return r;
    }
    std::vector<char> buffer(segment);
    auto start = Clock::now();
    if (int32_t rc = qelDfInitFIO(); rc != DF_SUCCESS) {
        r.error = "qelDfInitFIO " + std::to_string(rc);
        return r;
    }
    int32_t handle = 0;
    static const char kOwner[] = "Bench Owner";
    static const char kComment[] = "large data file";
    int32_t rc = qelDfStoreDoc(&folder, &handle, QELDF_DOCTYPE_BLOCKS, 0, 0, kOwner,
                               sizeof kOwner - 1, kComment, sizeof kComment - 1);
    if (rc != DF_SUCCESS) r.error = "qelDfStoreDoc " + std::to_string(rc);
    if (rc == DF_SUCCESS) {
        QelDfDdd ddd{};
        ddd.dataFormat = kPlainDataFormat;
        rc = qelDfStoreDDD(handle, 0, 0, &ddd);
        if (rc != DF_SUCCESS) r.error = "qelDfStoreDDD " + std::to_string(rc);
    }
    // Reading one segment ahead tells which segment is the last.
    ssize_t have = rc == DF_SUCCESS ? readFull(in.get(), buffer.data(), segment) : 0;
    std::vector<char> next(segment);
    bool first = true;
    while (rc == DF_SUCCESS) {
        if (have < 0) {
            qelDfAbortHandle(handle);
            r.error = "source read failed";
            rc = DF_READ_ERROR;
            break;
        }
        ssize_t nextHave = have == static_cast<ssize_t>(segment)
                               ? readFull(in.get(), next.data(), segment)
                               : 0;
        bool last = nextHave == 0;
        rc = qelDfStoreData(handle, first ? 1 : 0, last ? 1 : 0, last ? 1 : 0, buffer.data(),
                            static_cast<int32_t>(have), last ? &r.noteId : nullptr);
        if (rc != DF_SUCCESS) {
            r.error = "qelDfStoreData " + std::to_string(rc);
            break;
        }
        if (last) break;
        first = false;
        buffer.swap(next);
        have = nextHave;
    }
    qelDfTermFIO();
    r.seconds = secondsSince(start);
    r.peakKb = vmHwmKb();
    r.ok = rc == DF_SUCCESS && r.noteId != 0;
    return r;
}

// Child "copy": the same bytes through segment-sized reads and writes into a file.
RunResult runCopy(const std::string& source, const std::string& target, size_t segment) {
    RunResult r;
    r.startKb = vmHwmKb();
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
            ssize_t n = readFull(in.get(), buffer.data(), segment);
            if (n < 0 || !writeFull(out.get(), buffer.data(), static_cast<size_t>(n))) {
                r.error = "copy failed";
                return r;
            }
            if (n == 0) break;
        }
        // The store ends with a database commit that reaches the disk; so does the copy.
        if (::fsync(out.get()) != 0) {
            r.error = "fsync failed";
            return r;
        }
    }
    r.seconds = secondsSince(start);
    r.peakKb = vmHwmKb();
    r.ok = true;
    return r;
}

// Child "attach": the stand-in's own attachment of the whole file into a new database.
RunResult runAttach(const std::string& source, const std::string& database) {
    RunResult r;
    r.startKb = vmHwmKb();
    auto start = Clock::now();
    if (NotesInit() != NOTES_OK) {
        r.error = "NotesInit failed";
        return r;
    }
    NSFDbDelete(database.c_str());
    NotesDbHandle db = 0;
    NotesNoteHandle note = 0;
    NotesNoteId id = 0;
    NotesStatus status = NSFDbCreate(database.c_str(), NOTES_DBCLASS_NOTEFILE);
    if (status == NOTES_OK) status = NSFDbOpen(database.c_str(), &db);
    if (status == NOTES_OK) status = NSFNoteCreate(db, &note);
    if (status == NOTES_OK) {
        status = NSFNoteAttachFile(note, "$FILE", 5, source.c_str(), kAttachmentName,
                                   NOTES_ATTACH_ENCODING_COMPRESS);
    }
    if (status == NOTES_OK) status = NSFNoteUpdate(note, 0);
    if (status == NOTES_OK) status = NSFNoteGetId(note, &id);
    if (note != 0) NSFNoteClose(note);
    if (db != 0) NSFDbClose(db);
    NotesTerm();
    r.seconds = secondsSince(start);
    r.peakKb = vmHwmKb();
    r.noteId = static_cast<int32_t>(id);
    r.ok = status == NOTES_OK;
    if (!r.ok) r.error = "attach failed with status " + std::to_string(status);
    return r;
}

int childMain(int argc, char** argv) {
    // child <run> <result-file> <source> <segment> <folder|target>
    if (argc < 7) return 2;
    const std::string run = argv[2], resultFile = argv[3], source = argv[4];
    const size_t segment = static_cast<size_t>(std::strtoul(argv[5], nullptr, 10));
    RunResult r;
    if (run == "store") {
        // The library writes its trace to standard output; the table stays readable.
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::close(null);
        }
        r = runStore(source, static_cast<int32_t>(std::strtol(argv[6], nullptr, 10)), segment);
    } else if (run == "copy") {
        r = runCopy(source, argv[6], segment);
    } else if (run == "attach") {
        r = runAttach(source, argv[6]);
    } else {
        r.error = "unknown run " + run;
    }
    writeResult(resultFile, r);
    return r.ok ? 0 : 1;
}

// Runs this program again as a child for one measured run and reads what it reports.
RunResult runChild(const std::string& self, const std::string& run, const std::string& work,
                   const std::string& source, size_t segment, const std::string& argument) {
    const std::string resultFile = work + "/result-" + run + ".txt";
    std::filesystem::remove(resultFile);
    const std::string segmentText = std::to_string(segment);
    std::vector<std::string> args = {self, "--child", run, resultFile, source, segmentText,
                                     argument};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    pid_t pid = ::fork();
    if (pid < 0) {
        RunResult r;
        r.error = "fork failed";
        return r;
    }
    if (pid == 0) {
        ::execv(self.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    RunResult r = readResult(resultFile);
    if (!WIFEXITED(status) && r.error.empty()) r.error = "child ended abnormally";
    return r;
}

// Extracts the attachment of a saved note and compares it with the source.
std::string verify(const std::string& database, int32_t noteId, const Digest& source,
                   const std::string& work) {
    if (noteId == 0) return "no note";
    const std::string out = work + "/extracted.bin";
    std::filesystem::remove(out);
    if (NotesInit() != NOTES_OK) return "NotesInit failed";
    NotesDbHandle db = 0;
    NotesNoteHandle note = 0;
    NotesStatus status = NSFDbOpen(database.c_str(), &db);
    if (status == NOTES_OK) status = NSFNoteOpen(db, static_cast<NotesNoteId>(noteId), 0, &note);
    if (status == NOTES_OK) status = NSFNoteExtractFileByName(note, kAttachmentName, out.c_str());
    if (note != 0) NSFNoteClose(note);
    if (db != 0) NSFDbClose(db);
    NotesTerm();
    if (status != NOTES_OK) return "extract failed (" + std::to_string(status) + ")";
    Digest got = digestOf(out);
    std::filesystem::remove(out);
    if (!got.ok) return "extracted file unreadable";
    if (got.size != source.size) return "size " + std::to_string(got.size) + " differs";
    return got.hash == source.hash ? "whole" : "hash differs";
}

std::string folderDatabase(const qeltest::Environment& env, int32_t id) {
    char name[32];
    std::snprintf(name, sizeof name, "/qel%05x.nsf", static_cast<unsigned>(id));
    return env.dataDir() + name;
}

// Creates a folder with the compression setting given (read at start-up).
bool createFolder(qeltest::Environment& env, bool compression, int32_t* id) {
    env.setSetting("QELDNOTES", "DataCompress", compression ? "1" : "0");
    qeltest::StdoutCapture quiet;
    if (qelDfInitFIO() != DF_SUCCESS) return false;
    static const char kOwner[] = "Bench Owner";
    const std::string title = compression ? "Bench compressed" : "Bench as received";
    int32_t rc = qelDfCreateFolder(0, 0, kOwner, sizeof kOwner - 1, title.data(),
                                   static_cast<int32_t>(title.size()), id, 0);
    qelDfTermFIO();
    return rc == DF_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return childMain(argc, argv);
    const int mb = argc > 1 ? std::atoi(argv[1]) : 200;
    const size_t segment = static_cast<size_t>(argc > 2 ? std::atoi(argv[2]) : 64) * 1024;
    if (mb <= 0 || segment == 0 || segment > 0x7FFFFFFF) {
        std::fprintf(stderr, "usage: store_bench [size-MB=200] [segment-KB=64]\n");
        return 2;
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();

    auto env = std::make_unique<qeltest::Environment>();
    const std::string work = env->root() + "/bench";
    std::filesystem::create_directories(work);
    const std::string source = work + "/source.bin";
    if (!writeSourceFile(source, mb)) {
        std::fprintf(stderr, "the source file cannot be written in %s\n", work.c_str());
        return 1;
    }
    const Digest sourceDigest = digestOf(source);

    int32_t compressedFolder = -1, plainFolder = -1;
    if (!createFolder(*env, true, &compressedFolder) || !createFolder(*env, false, &plainFolder)) {
        std::fprintf(stderr, "the folders cannot be created\n");
        return 1;
    }

    struct Row {
        std::string name;
        RunResult result;
        std::string check;
    };
    std::vector<Row> rows;
    const std::string copyTarget = work + "/copy.bin";
    const std::string attachDb = work + "/attach.nsf";

    Row copy{"peer: 64 KB read/write copy", runChild(self, "copy", work, source, segment,
                                                     copyTarget), ""};
    if (copy.result.ok) {
        Digest d = digestOf(copyTarget);
        copy.check = d.ok && d.size == sourceDigest.size && d.hash == sourceDigest.hash
                         ? "whole"
                         : "differs";
    }
    std::filesystem::remove(copyTarget);
    rows.push_back(copy);

    Row attach{"peer: NSFNoteAttachFile 3841",
               runChild(self, "attach", work, source, segment, attachDb), ""};
    if (attach.result.ok) attach.check = verify(attachDb, attach.result.noteId, sourceDigest, work);
    NSFDbDelete(attachDb.c_str());
    rows.push_back(attach);

    Row plain{"store, folder compression off",
              runChild(self, "store", work, source, segment, std::to_string(plainFolder)), ""};
    if (plain.result.ok)
        plain.check = verify(folderDatabase(*env, plainFolder), plain.result.noteId,
                             sourceDigest, work);
    rows.push_back(plain);

    Row compressed{"store, folder compression on",
                   runChild(self, "store", work, source, segment,
                            std::to_string(compressedFolder)), ""};
    if (compressed.result.ok)
        compressed.check = verify(folderDatabase(*env, compressedFolder),
                                  compressed.result.noteId, sourceDigest, work);
    rows.push_back(compressed);

    std::printf("Store of one %d MB data file in %zu KB segments (each run a fresh child process)\n",
                mb, segment / 1024);
    std::printf("  %-32s %9s %9s %11s %11s  %s\n", "run", "wall s", "MB/s", "peak MB", "start MB",
                "stored data");
    for (const Row& row : rows) {
        if (!row.result.ok) {
            std::printf("  %-32s failed: %s\n", row.name.c_str(), row.result.error.c_str());
            continue;
        }
        std::printf("  %-32s %9.2f %9.1f %11.1f %11.1f  %s\n", row.name.c_str(),
                    row.result.seconds, mb / row.result.seconds, row.result.peakKb / 1024.0,
                    row.result.startKb / 1024.0, row.check.c_str());
    }
    if (copy.result.ok && plain.result.ok) {
        std::printf("  store (compression off) / 64 KB copy: %.2fx the time\n",
                    plain.result.seconds / copy.result.seconds);
    }
    if (attach.result.ok && plain.result.ok) {
        std::printf("  store (compression off) / NSFNoteAttachFile: %.2fx the time\n",
                    plain.result.seconds / attach.result.seconds);
    }
    bool met = true;
    for (const Row* row : {&plain, &compressed}) {
        if (!row->result.ok || row->check != "whole" || row->result.peakKb < 0 ||
            row->result.peakKb / 1024.0 >= kTargetPeakMb) {
            met = false;
        }
    }
    std::printf("target: peak < %.0f MB — %s\n", kTargetPeakMb, met ? "met" : "missed");
    env.reset();
    return 0;
}
