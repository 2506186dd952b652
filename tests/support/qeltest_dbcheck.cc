// qeltest_dbcheck.cc - PRAGMA integrity_check over every database file below a folder.
#include "qeltest_dbcheck.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace qeltest {

namespace fs = std::filesystem;

namespace {

// The answer of PRAGMA integrity_check on one database file ("ok" when sound).
std::string CheckOne(const std::string& path) {
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database that would
    // pass. Read-write access lets SQLite roll back a journal left by a killed process before
    // checking.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string why = std::string("cannot be opened: ") + (db ? sqlite3_errmsg(db) : "?");
        // A failed open can still hand back a connection that must be closed; the message is
        // copied into why first, since it belongs to the connection.
        sqlite3_close(db);
        return why;
    }
    sqlite3_busy_timeout(db, 30000);
    sqlite3_stmt* st = nullptr;
    std::string answer;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            // Damage may come back as several rows, which are joined, so the answer equals "ok"
            // only when that is the sole row. If stepping fails before any row, the answer stays
            // empty and counts as a problem too.
            if (!answer.empty()) answer += "; ";
            const unsigned char* t = sqlite3_column_text(st, 0);
            answer += t ? reinterpret_cast<const char*>(t) : "(null)";
        }
    } else {
        answer = std::string("cannot check: ") + sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return answer;
}

}  // namespace

std::vector<std::string> IntegrityProblems(const std::string& root, int* checked) {
    std::vector<std::string> problems;
    *checked = 0;
    std::error_code ec;
    // With the error_code forms an unreadable or missing root ends the walk without an exception,
    // leaving *checked at 0.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ext != ".nsf" && ext != ".box") continue;
        ++*checked;
        const std::string answer = CheckOne(it->path().string());
        if (answer != "ok") problems.push_back(it->path().string() + ": " + answer);
    }
    return problems;
}

}  // namespace qeltest
