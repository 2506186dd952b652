// ini.cc - NOTES.INI: "key=value" lines, keys compared without regard to case, the first line
// of a key wins. Section lines ("[Notes]"), blank lines and lines without '=' are skipped.
// A changed setting takes effect at the next lookup: the lines read last are used again only
// while the file is the same one, unchanged in size and times, and old enough that a change in
// the same clock tick could not hide behind equal times. Inside a hold (NotesIniHold) the file
// is found and checked at the first lookup only; the lookups after it take the same lines.
#include "ini.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <utility>
#include <vector>

#include "qel_file_times.h"
#include "text_util.h"

namespace notes {
namespace {

bool regularFile(const std::string& path, struct stat* st) {
    return ::stat(path.c_str(), st) == 0 && S_ISREG(st->st_mode);
}

struct IniLines {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    int64_t mtime = 0, ctime = 0;
    std::vector<std::pair<std::string, std::string>> entries;  // trimmed key, trimmed value
    bool filled = false;

    bool sameAs(const std::string& p, const struct stat& st) const {
        return filled && p == path && st.st_dev == dev && st.st_ino == ino && st.st_size == size &&
               qelfile::Nanos(st.st_mtim) == mtime && qelfile::Nanos(st.st_ctim) == ctime;
    }
};

IniLines& lastRead() {
    static auto* lines = new IniLines;
    return *lines;
}

// The hold of the calling thread: its depth, and what its first lookup found.
struct Hold {
    int depth = 0;
    bool checked = false;   // the file was looked for during this hold
    std::string file;       // the file found then, empty when there was none
};

Hold& hold() {
    thread_local Hold h;
    return h;
}

bool racy(const struct stat& st) {
    return qelfile::ChangedTooRecentlyToTell(qelfile::Nanos(st.st_mtim), qelfile::Nanos(st.st_ctim));
}

std::optional<std::string> findIniFile(struct stat* st) {
    const char* path = std::getenv("PATH");
    if (!path) {
        return std::nullopt;
    }
    std::string all(path);
    size_t pos = 0;
    while (pos <= all.size()) {
        size_t end = all.find(':', pos);
        if (end == std::string::npos) {
            end = all.size();
        }
        std::string dir = all.substr(pos, end - pos);
        pos = end + 1;
        if (dir.empty()) {
            dir.assign(1, '.');
        }
        for (const char* name : {"NOTES.INI", "notes.ini"}) {
            std::string candidate = dir + "/" + name;
            if (regularFile(candidate, st)) {
                return candidate;
            }
        }
    }
    return std::nullopt;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) {
        return std::string();
    }
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

std::optional<std::string> FindIniFile() {
    Hold& h = hold();
    if (h.checked) {
        return h.file.empty() ? std::nullopt : std::optional<std::string>(h.file);
    }
    struct stat st{};
    std::optional<std::string> file = findIniFile(&st);
    if (h.depth > 0 && !file) {
        h.checked = true;  // no file for this hold; a file found is checked by the first read
    }
    return file;
}

void HoldIni() { ++hold().depth; }

void ReleaseIni() {
    Hold& h = hold();
    if (h.depth > 0 && --h.depth == 0) {
        h.checked = false;
        h.file.clear();
    }
}

namespace {

std::optional<std::string> lookUp(const IniLines& lines, const std::string& key) {
    const std::string wanted = trim(key);
    for (const auto& [name, value] : lines.entries) {
        if (EqualsNoCase(name, wanted)) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> IniValue(const std::string& key) {
    Hold& h = hold();
    if (h.checked) {
        if (h.file.empty()) {
            return std::nullopt;
        }
        const IniLines& held = lastRead();
        if (held.filled && held.path == h.file) {
            return lookUp(held, key);
        }
        // The lines went (a failed read of another thread): this lookup checks again.
    }
    struct stat st{};
    std::optional<std::string> file = findIniFile(&st);
    if (h.depth > 0) {
        h.checked = true;
        h.file = file ? *file : std::string();
    }
    if (!file) {
        return std::nullopt;
    }
    IniLines& lines = lastRead();
    if (!lines.sameAs(*file, st) || racy(st)) {
        lines = IniLines{};
        std::ifstream in(*file);
        if (!in) {
            return std::nullopt;
        }
        std::string line;
        while (std::getline(in, line)) {
            size_t eq = line.find('=');
            if (eq != std::string::npos) {
                lines.entries.emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
            }
        }
        if (in.bad()) {
            lines = IniLines{};
            h.checked = false;  // nothing held: the next lookup tries again
            return std::nullopt;
        }
        lines.path = *file;
        lines.dev = st.st_dev;
        lines.ino = st.st_ino;
        lines.size = st.st_size;
        lines.mtime = qelfile::Nanos(st.st_mtim);
        lines.ctime = qelfile::Nanos(st.st_ctim);
        lines.filled = true;
    }
    return lookUp(lines, key);
}

}  // namespace notes
