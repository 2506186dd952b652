// ini.cc - NOTES.INI: "key=value" lines, keys compared without regard to case, the first line
// of a key wins. Section lines ("[Notes]"), blank lines and lines without '=' are skipped.
// The file is read on every lookup, so a changed setting takes effect at once.
#include "ini.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "text_util.h"

namespace notes {
namespace {

bool isRegularFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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
            if (isRegularFile(candidate)) {
                return candidate;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> IniValue(const std::string& key) {
    std::optional<std::string> file = FindIniFile();
    if (!file) {
        return std::nullopt;
    }
    std::ifstream in(*file);
    std::string line;
    std::string wanted = trim(key);
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        if (EqualsNoCase(trim(line.substr(0, eq)), wanted)) {
            return trim(line.substr(eq + 1));
        }
    }
    return std::nullopt;
}

}  // namespace notes
