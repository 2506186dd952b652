// bench_io.h - small helpers shared by the archive benchmarks: timing, peak memory of the
// process, whole reads and writes on file descriptors, content digests, pattern files,
// running another program (or this one again) as a measured child, and resolving archive
// entry points at run time so that a benchmark builds before every entry point exists.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace qelbench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// A field of /proc/self/status in KB ("VmHWM:", "VmRSS:"), -1 when absent.
inline long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, n, field) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
    }
    return -1;
}

// The machine's load averages and processor count ("load 1.23 0.98 0.50 on 15 cores"), so
// that figures measured on a busy machine say so.
inline std::string machineLoad() {
    std::ifstream in("/proc/loadavg");
    double a = -1, b = -1, c = -1;
    in >> a >> b >> c;
    char text[96];
    std::snprintf(text, sizeof text, "load %.2f %.2f %.2f on %ld cores", a, b, c,
                  ::sysconf(_SC_NPROCESSORS_ONLN));
    return text;
}

// Resets the peak resident size to the current one (Linux 4.0 and later), so that a later
// VmHWM tells the peak of what ran in between. False when the kernel refuses.
inline bool resetPeakMemory() {
    int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0) return false;
    bool ok = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return ok;
}

// A file descriptor closed on every path.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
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
inline ssize_t readFull(int fd, void* buffer, size_t size) {
    auto* p = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, p + done, size - done);
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

inline bool writeFull(int fd, const void* buffer, size_t size) {
    const auto* p = static_cast<const char*>(buffer);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Size and FNV-1a hash of a file's content.
struct Digest {
    bool ok = false;
    uint64_t size = 0;
    uint64_t hash = 0xcbf29ce484222325ull;
    bool operator==(const Digest& o) const { return ok && o.ok && size == o.size && hash == o.hash; }
};

inline Digest digestOf(const std::string& path) {
    Digest d;
    Fd fd(::open(path.c_str(), O_RDONLY));
    if (!fd.ok()) return d;
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        ssize_t n = readFull(fd.get(), buffer.data(), buffer.size());
        if (n < 0) return d;
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) d.hash = (d.hash ^ buffer[static_cast<size_t>(i)]) * 0x100000001b3ull;
        d.size += static_cast<uint64_t>(n);
    }
    d.ok = true;
    return d;
}

// Writes bytes of a file: per 64 KB, half pseudo-random bytes and half repeated text, so that
// compression has work to do but cannot shrink everything. seed makes files differ.
inline bool writePatternFile(const std::string& path, uint64_t bytes, uint64_t seed) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (!fd.ok()) return false;
    std::vector<char> piece(1 << 20);
    uint64_t state = 0x9e3779b97f4a7c15ull ^ (seed * 0xff51afd7ed558ccdull);
    if (state == 0) state = 1;
    static const char kText[] = "archived scan page of the document store ";
    uint64_t done = 0;
    while (done < bytes) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), bytes - done));
        for (size_t i = 0; i < n; ++i) {
            if (((done + i) & 0xFFFF) < 0x8000) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                piece[i] = static_cast<char>(state);
            } else {
                piece[i] = kText[(done + i) % (sizeof kText - 1)];
            }
        }
        if (!writeFull(fd.get(), piece.data(), n)) return false;
        done += n;
    }
    return true;
}

// Runs a program (looked up on PATH) to its end, standard input from stdinPath when given,
// standard output to /dev/null unless keepStdout, once the disk has written out what was
// pending (sync); wall seconds from start to exit, or a
// negative value when it could not run or did not exit with 0. *cpuSeconds gets the
// processor time (user and system) the program used, which waits for the disk and a busy
// machine do not inflate; *peakKb its peak resident size in KB. With stdoutPath, standard
// output goes to that file instead.
inline double runTimed(const std::vector<std::string>& args, const std::string& stdinPath = "",
                       bool keepStdout = false, double* cpuSeconds = nullptr,
                       long* peakKb = nullptr, const std::string& stdoutPath = "") {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stdinPath.empty()) posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    if (!stdoutPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else if (!keepStdout) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    std::fflush(nullptr);
    // What earlier steps left for the disk is written out first, so that its write-back does
    // not fall into the timed process (the archive and its peers alike).
    ::sync();
    auto start = Clock::now();
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) < 0) return -1;
    double seconds = secondsSince(start);
    if (cpuSeconds) {
        *cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    if (peakKb) *peakKb = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// The address of an exported function of the already loaded libraries, or null when no
// loaded library has it (an entry point not built yet).
template <typename Fn>
Fn* entryPoint(const char* name) {
    return reinterpret_cast<Fn*>(::dlsym(RTLD_DEFAULT, name));
}

// Sends what the process writes to standard output (the library's error traces) to
// /dev/null for the object's life; out() is the original standard output.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = ::dup(1);
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::close(null);
        }
        out_ = saved_ >= 0 ? ::fdopen(::dup(saved_), "w") : nullptr;
    }
    ~QuietStdout() {
        if (out_) std::fclose(out_);
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, 1);
            ::close(saved_);
        }
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;
    std::FILE* out() const { return out_ ? out_ : stderr; }

private:
    int saved_ = -1;
    std::FILE* out_ = nullptr;
};

}  // namespace qelbench
