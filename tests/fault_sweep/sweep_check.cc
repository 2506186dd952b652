// sweep_check.cc - database integrity, leftover temporary files and descriptor counts for the
// fault sweeps.
#include "sweep_check.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace sweep {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The answer of PRAGMA integrity_check on one database file ("ok" when sound).
std::string CheckOne(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string why = std::string("cannot be opened: ") + (db ? sqlite3_errmsg(db) : "?");
        sqlite3_close(db);
        return why;
    }
    sqlite3_busy_timeout(db, 30000);
    sqlite3_stmt* st = nullptr;
    std::string answer;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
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
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        const std::string ext = Lower(it->path().extension().string());
        if (ext != ".nsf" && ext != ".box") continue;
        ++*checked;
        const std::string answer = CheckOne(it->path().string());
        if (answer != "ok") problems.push_back(it->path().string() + ": " + answer);
    }
    return problems;
}

std::vector<std::string> TemporaryFiles(const std::string& root) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > 7 && name.rfind("QEL", 0) == 0 &&
            name.compare(name.size() - 4, 4, ".TMP") == 0) {
            found.push_back(it->path().string());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

int OpenDescriptors() {
    int count = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        ++count;
    }
    return count - 1;  // the iterator's own descriptor of the directory
}

}  // namespace sweep
