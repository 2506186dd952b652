// process_owner.cc - the process as the holder of pending attachment data on a local file:
// its boot, process ID and start time, so that a process ID used again later is not taken
// for the holder.
#include "sqlite/process_owner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace notes {
namespace {

// The text of a small file of /proc, "" when it cannot be read (read with plain calls: the
// file of a process that ends meanwhile fails to read, which a stream would throw for).
std::string readProcFile(const char* path) {
    std::string all;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return all;
    }
    char buf[512];
    for (;;) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got < 0) all.clear();
            break;
        }
        all.append(buf, static_cast<size_t>(got));
    }
    ::close(fd);
    return all;
}

std::string readBootId() {
    std::string id = readProcFile("/proc/sys/kernel/random/boot_id");
    return id.substr(0, id.find('\n'));
}

// Start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat), or -1.
int64_t processStart(int64_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(pid));
    const std::string all = readProcFile(path);
    size_t paren = all.rfind(')');
    if (paren == std::string::npos) {
        return -1;
    }
    // Fields after the command name start with field 3 (state).
    size_t pos = paren + 2;
    for (int field = 3; field < 22; ++field) {
        pos = all.find(' ', pos);
        if (pos == std::string::npos) {
            return -1;
        }
        ++pos;
    }
    return std::strtoll(all.c_str() + pos, nullptr, 10);
}

const Owner& self() {
    static Owner id;
    int64_t pid = ::getpid();
    if (id.pid != pid) {  // first use, or a forked child
        id.boot = readBootId();
        id.pid = pid;
        id.start = processStart(pid);
    }
    return id;
}

}  // namespace

Owner ProcessOwner() { return self(); }

bool ProcessOwnerAlive(const Owner& owner) {
    if (owner.boot != self().boot || owner.pid <= 0) {
        return false;
    }
    return processStart(owner.pid) == owner.start;
}

}  // namespace notes
