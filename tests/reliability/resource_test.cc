// resource_test.cc - ten thousand store/retrieve/list cycles in one process leave the process
// where it started: open file descriptors, descriptors of databases (the stand-in keeps no
// count of its handles, so its open databases are counted through /proc/self/fd) and memory
// in use. The levels are taken after a warm-up, so that what is filled once and then reused
// (the allocator's per-thread caches of freed blocks, the library's and SQLite's one-time
// state, loaded modules) is part of the starting level.
//
// Slack: descriptors none at all. Memory in use may grow by kMemorySlack bytes: freed blocks
// that the allocator's per-thread cache keeps count as in use, and that cache fills in steps
// (a few KB per block size first met late in a run). A leak of even one 16-byte block per
// cycle grows memory by more than twice the slack over the run. The resident set is reported,
// not checked: it follows the allocator's and the kernel's caching, not what the library
// holds. The second test proves the check by leaking on purpose.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own count of bytes in use (its allocator replaces malloc, so
// mallinfo2 says nothing then); declared here as not every compiler ships its header.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

#include "qeldf.h"
#include "qeltest_env.h"
#include "rel_check.h"
#include "rel_docs.h"

namespace {

constexpr long kMemorySlack = 128 * 1024;

// Bytes the allocator has handed out and not got back.
long MemoryInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
    struct mallinfo2 m = mallinfo2();
    return static_cast<long>(m.uordblks + m.hblkhd);
#endif
}

long ResidentKb() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Level {
    int descriptors, databases;
    long memory, residentKb;
};

Level Now() {
    return {rel::OpenDescriptors(), rel::OpenDatabaseDescriptors(), MemoryInUse(), ResidentKb()};
}

// What grew from start to end beyond the slack, one text per resource.
std::vector<std::string> Growth(const Level& start, const Level& end) {
    std::vector<std::string> grew;
    if (end.descriptors != start.descriptors) {
        grew.push_back("descriptors " + std::to_string(start.descriptors) + " -> " +
                       std::to_string(end.descriptors));
    }
    if (end.databases != start.databases) {
        grew.push_back("database descriptors " + std::to_string(start.databases) + " -> " +
                       std::to_string(end.databases));
    }
    if (end.memory - start.memory > kMemorySlack) {
        grew.push_back("memory in use " + std::to_string(start.memory) + " -> " +
                       std::to_string(end.memory));
    }
    return grew;
}

std::string Describe(const Level& l) {
    return std::to_string(l.descriptors) + " descriptors (" + std::to_string(l.databases) +
           " of databases), " + std::to_string(l.memory) + " bytes in use, " +
           std::to_string(l.residentKb) + " KB resident";
}

// A started library with a folder that keeps one document, so listings deliver more than
// the document of the cycle.
class Resources : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = std::make_unique<qeltest::Environment>();
        qeltest::StdoutCapture quiet;  // the console lines of start-up
        ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(qelDfCreateFolder(0, 0, "Rel", 3, "Long run", 8, &folder_, 0), DF_SUCCESS);
        }
        Keep(1);
    }
    // Stores a document that stays; its note ID.
    int32_t Keep(uint32_t seq) {
        int32_t id = 0;
        EXPECT_EQ(rel::StoreDocument(folder_, seq, &id), DF_SUCCESS);
        ++kept_;
        return id;
    }
    void TearDown() override {
        qelDfTermFIO();
        env_.reset();
    }

    // One cycle: store a document, retrieve it whole, list the folder, list the folders, and
    // delete the document again so that the folder (and the listing's cost) stays the same.
    void Cycle() {
        const uint32_t seq = seq_++;
        int32_t id = 0;
        ASSERT_EQ(rel::StoreDocument(folder_, seq, &id), DF_SUCCESS) << "document " << seq;
        ASSERT_EQ(rel::VerifyDocument(folder_, id, seq), "") << "document " << seq;
        std::vector<rel::Listed> docs;
        ASSERT_EQ(rel::ListDocuments(folder_, &docs), DF_SUCCESS) << "document " << seq;
        ASSERT_EQ(docs.size(), kept_ + 1) << "document " << seq;
        std::vector<rel::ListedFolder> folders;
        ASSERT_EQ(rel::ListFolders(&folders), DF_SUCCESS) << "document " << seq;
        ASSERT_EQ(folders.size(), 2u);
        ASSERT_EQ(qelDfDeleteDoc(&folder_, id), DF_SUCCESS) << "document " << seq;
    }
    // Runs cycles; false when one failed.
    bool Run(int cycles) {
        for (int i = 0; i < cycles; ++i) {
            Cycle();
            if (HasFatalFailure()) return false;
        }
        return true;
    }

    rel::MemoryBackedTemp inMemory_;
    std::unique_ptr<qeltest::Environment> env_;
    int32_t folder_ = -1;
    size_t kept_ = 0;
    uint32_t seq_ = rel::kPlainBase;
};

TEST_F(Resources, TenThousandCyclesReturnToTheStartingLevel) {
    constexpr int kWarmUp = 1000;
    constexpr int kCycles = 10000;
    ASSERT_TRUE(Run(kWarmUp));
    const Level start = Now();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(Run(kCycles));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const Level end = Now();
    std::cerr << kCycles << " cycles in " << seconds << " s; start: " << Describe(start)
              << "; end: " << Describe(end) << "\n";
    EXPECT_EQ(Growth(start, end), std::vector<std::string>{});
}

// The check itself: a run that leaves one document listing open per cycle (it keeps the
// folder's database open) and one more descriptor open once is reported on all three levels.
TEST_F(Resources, TheCheckReportsListingsAndADescriptorLeftOpen) {
    constexpr int kWarmUp = 100;
    constexpr int kCycles = 100;
    ASSERT_TRUE(Run(kWarmUp));
    const Level start = Now();
    for (int i = 0; i < kCycles; ++i) {
        Cycle();
        if (HasFatalFailure()) return;
        int32_t handle = QELDF_LIST_START, count = 0;  // first portion empty, never continued
        ASSERT_EQ(qelDfGetDocDescription(&folder_, &handle, &count, nullptr), DF_SUCCESS);
        ASSERT_GT(handle, 0);
    }
    const int leaked = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(leaked, 0);
    const std::vector<std::string> grew = Growth(start, Now());
    close(leaked);
    ASSERT_EQ(grew.size(), 3u) << ::testing::PrintToString(grew);
    EXPECT_EQ(grew[0].rfind("descriptors ", 0), 0u) << grew[0];
    EXPECT_EQ(grew[1].rfind("database descriptors ", 0), 0u) << grew[1];
    EXPECT_EQ(grew[2].rfind("memory in use ", 0), 0u) << grew[2];
}

}  // namespace
