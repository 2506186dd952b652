// qel_file_times.h - file times as nanoseconds, and whether they can vouch that a file is
// unchanged: the one rule for every cache in the platform that keeps what it read from a file
// for as long as the file's identity and times stay the same.
#pragma once

#include <cstdint>
#include <ctime>

#include <algorithm>

namespace qelfile {

inline int64_t Nanos(const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// File times are taken from a coarse clock (a few milliseconds; whole seconds on file systems
// that keep no fractions, seen as times without nanoseconds): a file changed less than this
// long ago may have been changed again since without its times moving.
inline bool ChangedTooRecentlyToTell(int64_t mtime, int64_t ctime) {
    constexpr int64_t kRacyNanos = 50'000'000;
    constexpr int64_t kRacyWholeSecondNanos = 2'000'000'000;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t latest = std::max(mtime, ctime);
    const bool wholeSeconds = mtime % 1'000'000'000 == 0 && ctime % 1'000'000'000 == 0;
    return Nanos(now) - latest < (wholeSeconds ? kRacyWholeSecondNanos : kRacyNanos);
}

}  // namespace qelfile
