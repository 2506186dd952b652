// notes_bench.cc - the Notes stand-in beside plain SQLite, and attachment peak memory.
//
//   notes_bench [work-directory] [notes=10000] [attachment-MB=200]
//
// Part 1 saves N small notes (one transaction each, as NSFNoteUpdate does) and opens them all
// again, and does the same with plain SQLite: one row per note holding the same bytes,
// inserted one transaction each and selected by key, with the same pragmas (WAL,
// synchronous=FULL). The two sides run in alternating blocks of 250 notes, so that disk and
// machine load weigh on both alike. Part 2 attaches and extracts a large file in a child process per
// encoding and reports the child's peak resident memory (VmHWM).
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../common/same_files.h"
#include "inotes.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

struct SmallNote {
    std::string form = "Memo";
    std::string owner;
    std::string subject;
};

SmallNote makeNote(int i) {
    SmallNote n;
    n.owner = "CN=Owner " + std::to_string(i % 97) + "/O=Acme";
    n.subject = "Scanned document number " + std::to_string(i) + " of the archive";
    return n;
}

// The bytes the stand-in stores for one note's items (type words included), for the peer.
std::string itemBytes(const SmallNote& n) {
    std::string b;
    for (const std::string* s : {&n.form, &n.owner, &n.subject}) {
        b += "\x00\x05";
        b += *s;
    }
    b += std::string(10, '\x03');  // the number item
    return b;
}

struct Times {
    double save = 0;
    double open = 0;
};

// The stand-in side: one database, notes saved and opened through the API.
class NotesSide {
public:
    explicit NotesSide(const std::string& dir) : path_(dir + "/bench_notes.nsf") {
        NSFDbDelete(path_.c_str());
        if (NSFDbCreate(path_.c_str(), NOTES_DBCLASS_NOTEFILE) != NOTES_OK ||
            NSFDbOpen(path_.c_str(), &db_) != NOTES_OK) {
            std::fprintf(stderr, "cannot create %s\n", path_.c_str());
            std::exit(1);
        }
    }
    ~NotesSide() {
        NSFDbClose(db_);
        NSFDbDelete(path_.c_str());
    }
    void save(int i) {
        SmallNote n = makeNote(i);
        NotesNoteHandle note;
        NSFNoteCreate(db_, &note);
        NSFItemSetText(note, "Form", n.form.c_str(), NOTES_NUL_TERMINATED);
        NSFItemSetText(note, "Owner", n.owner.c_str(), NOTES_NUL_TERMINATED);
        NSFItemSetText(note, "Subject", n.subject.c_str(), NOTES_NUL_TERMINATED);
        double d = i;
        NSFItemSetNumber(note, "FolderId", &d);
        if (NSFNoteUpdate(note, 0) != NOTES_OK) {
            std::fprintf(stderr, "update failed\n");
            std::exit(1);
        }
        NotesNoteId id;
        NSFNoteGetId(note, &id);
        ids_.push_back(id);
        NSFNoteClose(note);
    }
    size_t open(int i) {
        NotesNoteHandle note;
        if (NSFNoteOpen(db_, ids_[static_cast<size_t>(i)], 0, &note) != NOTES_OK) {
            return 0;
        }
        char buf[256];
        size_t n = NSFItemGetText(note, "Subject", buf, sizeof buf);
        NSFNoteClose(note);
        return n;
    }

private:
    std::string path_;
    NotesDbHandle db_ = 0;
    std::vector<NotesNoteId> ids_;
};

// The peer: plain SQLite, one row per note with the same bytes, same pragmas.
class PlainSide {
public:
    explicit PlainSide(const std::string& dir) : path_(dir + "/bench_plain.sqlite") {
        removeFiles();
        sqlite3_open(path_.c_str(), &db_);
        sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                          "CREATE TABLE notes(id INTEGER PRIMARY KEY, data BLOB)", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db_, "INSERT INTO notes(data) VALUES (?)", -1, &ins_, nullptr);
        sqlite3_prepare_v2(db_, "SELECT data FROM notes WHERE id = ?", -1, &sel_, nullptr);
    }
    ~PlainSide() {
        sqlite3_finalize(ins_);
        sqlite3_finalize(sel_);
        sqlite3_close(db_);
        removeFiles();
    }
    void save(int i) {
        std::string bytes = itemBytes(makeNote(i));
        sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_blob(ins_, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        sqlite3_step(ins_);
        sqlite3_reset(ins_);
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        ids_.push_back(sqlite3_last_insert_rowid(db_));
    }
    size_t open(int i) {
        size_t n = 0;
        sqlite3_bind_int64(sel_, 1, ids_[static_cast<size_t>(i)]);
        if (sqlite3_step(sel_) == SQLITE_ROW) {
            std::string copy(static_cast<const char*>(sqlite3_column_blob(sel_, 0)),
                             static_cast<size_t>(sqlite3_column_bytes(sel_, 0)));
            n = copy.size();
        }
        sqlite3_reset(sel_);
        return n;
    }

private:
    void removeFiles() {
        for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(path_ + s);
    }
    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* ins_ = nullptr;
    sqlite3_stmt* sel_ = nullptr;
    std::vector<int64_t> ids_;
};

// Runs both sides in alternating blocks, so that both see the same disk and load.
void benchSmallNotes(const std::string& dir, int count, Times* notes, Times* plain) {
    NotesSide a(dir);
    PlainSide b(dir);
    const int kBlock = 250;
    size_t readA = 0, readB = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int from = 0; from < count; from += kBlock) {
            int to = std::min(count, from + kBlock);
            auto t = Clock::now();
            for (int i = from; i < to; ++i) {
                if (pass == 0) a.save(i); else readA += a.open(i);
            }
            (pass == 0 ? notes->save : notes->open) += secondsSince(t);
            t = Clock::now();
            for (int i = from; i < to; ++i) {
                if (pass == 0) b.save(i); else readB += b.open(i);
            }
            (pass == 0 ? plain->save : plain->open) += secondsSince(t);
        }
    }
    if (readA == 0 || readB == 0) {
        std::fprintf(stderr, "nothing read\n");
    }
}

long vmHwmKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// Writes a file of mb megabytes in 1 MB pieces: half random bytes, half text, so that the
// compressed encoding has work to do either way.
void writeBigFile(const std::string& path, int mb) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937 rng(7);
    std::vector<char> piece(1 << 20);
    for (int m = 0; m < mb; ++m) {
        for (size_t i = 0; i < piece.size(); ++i) {
            piece[i] = (i < piece.size() / 2) ? static_cast<char>(rng()) : "archive text "[i % 13];
        }
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
}

// Child: attach, save, reopen, extract; prints the peak memory before and after.
int attachmentRoundTrip(const std::string& dir, const std::string& file, uint16_t encoding) {
    long before = vmHwmKb();
    std::string path = dir + "/bench_attach.nsf";
    std::string out = dir + "/bench_extracted.bin";
    NSFDbDelete(path.c_str());
    NotesDbHandle db;
    NotesNoteHandle note;
    NotesNoteId id;
    auto start = Clock::now();
    if (NSFDbCreate(path.c_str(), NOTES_DBCLASS_NOTEFILE) || NSFDbOpen(path.c_str(), &db) ||
        NSFNoteCreate(db, &note) ||
        NSFNoteAttachFile(note, "$FILE", 5, file.c_str(), "big.bin", encoding) ||
        NSFNoteUpdate(note, 0) || NSFNoteGetId(note, &id) || NSFNoteClose(note)) {
        std::fprintf(stderr, "attach failed\n");
        return 1;
    }
    double attach = secondsSince(start);
    start = Clock::now();
    if (NSFNoteOpen(db, id, 0, &note) || NSFNoteExtractFileByName(note, "big.bin", out.c_str())) {
        std::fprintf(stderr, "extract failed\n");
        return 1;
    }
    double extract = secondsSince(start);
    NSFNoteClose(note);
    uint32_t allocated = 0, freeBytes = 0;
    NSFDbSpaceUsage(db, &allocated, &freeBytes);
    NSFDbClose(db);
    long after = vmHwmKb();
    bool same = bench::SameFiles(file, out);
    std::printf("  encoding %-5u attach %6.2f s  extract %6.2f s  stored %7.1f MB  peak RSS %6.1f MB"
                " (%.1f MB before)  bytes %s\n",
                encoding, attach, extract, allocated / 1048576.0, after / 1024.0, before / 1024.0,
                same ? "equal" : "DIFFER");
    std::filesystem::remove(out);
    NSFDbDelete(path.c_str());
    return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    int count = argc > 2 ? std::atoi(argv[2]) : 10000;
    int mb = argc > 3 ? std::atoi(argv[3]) : 200;
    NotesInit();

    std::printf("Small notes: %d saves (one transaction each) and %d opens, in %s\n", count, count,
                dir.c_str());
    Times notes, plain;
    benchSmallNotes(dir, count, &notes, &plain);
    std::printf("  %-22s %10s %10s\n", "", "save", "open");
    std::printf("  %-22s %9.3fs %9.3fs\n", "libinotes", notes.save, notes.open);
    std::printf("  %-22s %9.3fs %9.3fs\n", "plain SQLite", plain.save, plain.open);
    std::printf("  %-22s %9.2fx %9.2fx   (target: within 3x)\n", "ratio", notes.save / plain.save,
                notes.open / plain.open);

    std::string big = dir + "/bench_big.bin";
    writeBigFile(big, mb);
    std::printf("Attachment round trip of %d MB (child process per encoding; target peak < 64 MB):\n", mb);
    int rc = 0;
    for (uint16_t encoding : {NOTES_ATTACH_ENCODING_COMPRESS, NOTES_ATTACH_ENCODING_AS_GIVEN}) {
        std::fflush(stdout);
        pid_t pid = ::fork();
        if (pid == 0) {
            NotesInit();
            int childRc = attachmentRoundTrip(dir, big, encoding);
            std::fflush(stdout);
            std::fflush(stderr);
            ::_exit(childRc);
        }
        int st = 0;
        ::waitpid(pid, &st, 0);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
            rc = 1;
        }
    }
    std::filesystem::remove(big);
    NotesTerm();
    return rc;
}
