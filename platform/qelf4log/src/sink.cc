// sink.cc - the process-wide trace settings and the descriptor records go to.
#include "sink.h"

#include "levels.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace qelf4log {

namespace {

// Serialises loading and resetting; once gLoaded is true, readers go to gSettings without taking
// it.
std::mutex gLoadMutex;
std::atomic<bool> gLoaded{false};
Settings gSettings;
bool gOwnsFd = false;

// Says once, on standard error, why the configured file is not used.
void ReportOpenFailure(const char *path, int error) {
    std::string note = "qelf4log: cannot open QELF4LOG_FILE \"";
    note += path;
    note += "\": ";
    note += std::strerror(error);
    note += "; trace records go to standard error\n";
    // Written directly to descriptor 2: going through qelf_trace would call CurrentSettings again
    // while this thread still holds gLoadMutex.
    WriteRecord(2, note);
}

// Runs with gLoadMutex held. The settings are built in a local and stored at the end, so the
// defaults (no levels, standard error) stand wherever a variable is unset.
void Load() {
    Settings s;
    const char *levels = std::getenv("QELF4LOG_LEVELS");
    s.levelMask = levels != nullptr ? ParseLevels(levels) : 0;
    const char *path = std::getenv("QELF4LOG_FILE");
    gOwnsFd = false;
    if (path != nullptr && path[0] != '\0') {
        const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            s.fd = fd;
            gOwnsFd = true;
        } else {
            ReportOpenFailure(path, errno);
        }
    }
    gSettings = s;
}

}  // namespace

const Settings &CurrentSettings() {
    if (!gLoaded.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(gLoadMutex);
        // Checked again under the lock, because another thread may have finished loading while
        // this one waited; a second Load would open the file twice.
        if (!gLoaded.load(std::memory_order_relaxed)) {
            Load();
            // The release pairs with the acquire above: a thread that sees true also sees the
            // finished gSettings.
            gLoaded.store(true, std::memory_order_release);
        }
    }
    return gSettings;
}

bool WriteRecord(int fd, std::string_view record) {
    const char *p = record.data();
    std::size_t left = record.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        // After a short write, only the remainder is sent: if 60 of 100 bytes went out, the next
        // call writes the last 40.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

void ResetForTests() {
    std::lock_guard<std::mutex> lock(gLoadMutex);
    // Only a descriptor opened by Load is closed; otherwise fd is standard error, which belongs to
    // the process.
    if (gOwnsFd) ::close(gSettings.fd);
    gOwnsFd = false;
    gSettings = Settings{};
    gLoaded.store(false, std::memory_order_release);
}

}  // namespace qelf4log
