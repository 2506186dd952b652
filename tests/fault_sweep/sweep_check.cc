// sweep_check.cc - leftover temporary files and descriptor counts for the
// fault sweeps.
#include "sweep_check.h"

#include "inotes.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace sweep {

namespace fs = std::filesystem;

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
    // Connections the stand-in keeps idle for reuse are not left open by anyone: closed first,
    // so that the count shows only what is still in use.
    NotesCloseIdleDatabases();
    int count = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        ++count;
    }
    return count - 1;  // the iterator's own descriptor of the directory
}

}  // namespace sweep
