// notes_env.cc - throw-away Notes environments for the tests.
#include "notes_env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace notes_test {

// Builds a temporary Notes installation, removes it again, and offers helpers for looking at the
// results. The constructor creates the folders, writes NOTES.INI and puts its folder into PATH
// before it calls NotesInit; the destructor ends the runtime first, then restores PATH and deletes
// the folder. Query and the file helpers bypass the Notes API, while CreateOpen and SaveDoc go
// through it and return 0 on failure. PATH belongs to the whole process, so an environment affects
// all code that runs while it lives.
NotesEnv::NotesEnv(std::map<std::string, std::string> extra) {
    char tmpl[] = "/tmp/qel-notes-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    std::filesystem::create_directories(dataDir());
    std::filesystem::create_directories(serversDir());
    std::filesystem::create_directories(root_ + "/ini");
    std::map<std::string, std::string> settings = {
        {"Directory", dataDir()},
        {"ServersDirectory", serversDir()},
        {"UserName", "CN=Test User/O=Acme"},
        {"MAILSERVER", "CN=Mail/O=Acme"},
    };
    // An extra entry replaces the default of the same key. {"ServersDirectory", ""} leaves an
    // empty value, which the loop below skips, so the setting is absent from the file.
    for (auto& [k, v] : extra) {
        settings[k] = v;
    }
    std::vector<std::string> lines = {"[Notes]"};
    for (auto& [k, v] : settings) {
        if (!v.empty()) {
            lines.push_back(k + "=" + v);
        }
    }
    writeIni(lines);
    const char* old = std::getenv("PATH");
    oldPath_ = old ? old : "";
    // The folder goes in front so that this NOTES.INI is found before one elsewhere in PATH.
    std::string path = root_ + "/ini:" + oldPath_;
    ::setenv("PATH", path.c_str(), 1);
    NotesInit();
}

NotesEnv::~NotesEnv() {
    NotesTerm();
    ::setenv("PATH", oldPath_.c_str(), 1);
    // With an error code, remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

void NotesEnv::writeIni(const std::vector<std::string>& lines) {
    std::ofstream out(root_ + "/ini/NOTES.INI", std::ios::trunc);
    for (const auto& l : lines) {
        out << l << "\n";
    }
}

std::string Code(NotesStatus s) { return std::to_string(s & NOTES_ERR_MASK); }

// A statement that fails, a result without rows and a NULL all give ""; only a failed open gives
// "<open failed>".
std::string Query(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            // Copied here because the column text is gone once the statement is finalized.
            result = t ? reinterpret_cast<const char*>(t) : "";
        }
        sqlite3_finalize(st);
    } else {
        result = "<open failed>";
    }
    // SQLite usually hands out a connection even when the open fails, so it is closed on both
    // paths.
    sqlite3_close(db);
    return result;
}

void WriteFile(const std::string& path, size_t n, bool text, unsigned seed) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937 rng(seed);
    std::string buf;
    buf.reserve(65536);
    size_t written = 0;
    while (written < n) {
        buf.clear();
        size_t take = std::min<size_t>(65536, n - written);
        for (size_t i = 0; i < take; ++i) {
            // The index counts from the start of the file, so the 27-byte line runs on across
            // blocks: the second block starts at 65536 % 27 = 7, the "p" of "ipsum".
            buf.push_back(text ? static_cast<char>("lorem ipsum dolor sit amet\n"[(written + i) % 27])
                               : static_cast<char>(rng() & 0xFF));
        }
        out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
        written += take;
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

NotesDbHandle CreateOpen(const std::string& name) {
    if (NSFDbCreate(name.c_str(), NOTES_DBCLASS_NOTEFILE) != NOTES_OK) {
        return 0;
    }
    NotesDbHandle db = 0;
    return NSFDbOpen(name.c_str(), &db) == NOTES_OK ? db : 0;
}

NotesNoteId SaveDoc(NotesDbHandle db, const std::string& subject) {
    NotesNoteHandle note = 0;
    NotesNoteId id = 0;
    if (NSFNoteCreate(db, &note) != NOTES_OK) {
        return 0;
    }
    if (NSFItemSetText(note, "Subject", subject.c_str(), NOTES_NUL_TERMINATED) == NOTES_OK &&
        NSFNoteUpdate(note, 0) == NOTES_OK) {
        NSFNoteGetId(note, &id);
    }
    // Closed whether or not the save worked; id is still 0 if it did not.
    NSFNoteClose(note);
    return id;
}

}  // namespace notes_test
