// memory_codes_test.cc - DF_MEMORY_ERROR and HOECNV_NO_MEMORY through the exported functions:
// each call runs in a child process whose address space is capped and whose heap is filled,
// so that every allocation fails; the call must answer with its memory code, and once memory
// is back the same call must work (nothing was left half-registered).
//
// The cap on the address space cannot coexist with the sanitizers' shadow memory: these tests
// are left out of the sanitizer pass (scripts/test.sh).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <utility>

#include "qeldf.h"
#include "qeldnhcv.h"
#include "qeltest_env.h"

namespace {

// The results a child reports: the call without memory, then the call with memory back.
struct ChildResults {
    int32_t withoutMemory = -12345;
    int32_t afterwards = -12345;
};

// Virtual size of this process in bytes (read without allocating).
size_t VirtualSize() {
    char text[128] = "";
    const int fd = ::open("/proc/self/statm", O_RDONLY);
    if (fd < 0) return 0;
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    return std::strtoull(text, nullptr, 10) * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Grows the stack in advance, so that the calls below never need a new stack page.
__attribute__((noinline)) void TouchStack() {
    volatile char area[512 * 1024];
    for (size_t i = 0; i < sizeof area; i += 4096) area[i] = 1;
}

// Allocates every block the heap can still give, biggest first, and chains them through their
// own first bytes (no bookkeeping memory). Returns the chain.
void* FillHeap() {
    void* chain = nullptr;
    for (size_t size : {size_t{1} << 20, size_t{1} << 16, size_t{4096}, size_t{256},
                        size_t{64}, size_t{16}}) {
        while (void* block = std::malloc(size)) {
            std::memcpy(block, &chain, sizeof chain);
            chain = block;
        }
    }
    return chain;
}

void FreeHeap(void* chain) {
    while (chain) {
        void* next = nullptr;
        std::memcpy(&next, chain, sizeof next);
        std::free(chain);
        chain = next;
    }
}

// Runs `call` in a child without memory, then, with memory restored, `after`. Nothing when the
// child does not report (it crashed, or could not cap its memory).
std::optional<ChildResults> RunWithoutMemory(const std::function<int32_t()>& call,
                                             const std::function<int32_t()>& after) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::close(fds[0]);
        TouchStack();
        rlimit old{};
        if (::getrlimit(RLIMIT_AS, &old) != 0) ::_exit(2);
        rlimit capped = old;
        capped.rlim_cur = VirtualSize();
        if (capped.rlim_cur == 0 || ::setrlimit(RLIMIT_AS, &capped) != 0) ::_exit(3);
        void* chain = FillHeap();
        ChildResults r;
        r.withoutMemory = call();
        FreeHeap(chain);
        if (::setrlimit(RLIMIT_AS, &old) != 0) ::_exit(4);
        r.afterwards = after();
        std::fflush(stdout);
        const bool written = ::write(fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        ::_exit(written ? 0 : 5);
    }
    ::close(fds[1]);
    ChildResults r;
    const ssize_t n = ::read(fds[0], &r, sizeof r);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (n != static_cast<ssize_t>(sizeof r) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "child status " << status;
        return std::nullopt;
    }
    return r;
}

class DfWithoutMemory : public ::testing::Test {
protected:
    void SetUp() override {
        env_.emplace();
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfInitFIO(), DF_SUCCESS);
        ASSERT_EQ(qelDfCreateFolder(0, 0, "Ann", 3, "Mem", 3, &folder_, 0), DF_SUCCESS);
    }
    void TearDown() override {
        qelDfTermFIO();
        env_.reset();
    }
    std::optional<qeltest::Environment> env_;
    int32_t folder_ = -1;
};

// Opening a sequence or a listing registers a handle first: without memory it cannot, and the
// caller's handle variable stays 0. Afterwards the same call opens its sequence.
TEST_F(DfWithoutMemory, OpeningASequenceOrListingGives105) {
    static QelDfFolderDesc folders[4];
    static QelDfDocDesc documents[3];
    struct Case {
        const char* what;
        std::function<int32_t(int32_t*)> open;
    } cases[] = {
        {"store", [&](int32_t* h) {
             return qelDfStoreDoc(&folder_, h, QELDF_DOCTYPE_BLOCKS, 0, 0, "Ann", 3, "c", 1);
         }},
        {"folder listing", [&](int32_t* h) {
             int32_t count = 4;
             return qelDfGetFolderDescription(h, &count, folders);
         }},
        {"document listing", [&](int32_t* h) {
             int32_t count = 3;
             return qelDfGetDocDescription(&folder_, h, &count, documents);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t first = 0, second = 0;
        auto r = RunWithoutMemory(
            [&] {
                const int32_t rc = c.open(&first);
                return rc == DF_MEMORY_ERROR && first != 0 ? -2 : rc;  // -2: variable set
            },
            [&] { return c.open(&second); });
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->withoutMemory, DF_MEMORY_ERROR);
        EXPECT_EQ(r->afterwards, DF_SUCCESS);
    }
}


// Every single-call operation first needs memory (its own buffers, the Notes stand-in's): each
// answers 105 without memory, and the same call works once memory is back. The cases share the
// folders on disk (each child changes them for real), so they run in an order in which each
// one's "afterwards" call finds what it needs.
TEST_F(DfWithoutMemory, SingleCallsGive105AndWorkAfterwards) {
    int32_t other = -1, empty = -1;
    int32_t kept = 0, moved = 0;
    {
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfCreateFolder(0, 0, "Bob", 3, "Other", 5, &other, 0), DF_SUCCESS);
        ASSERT_EQ(qelDfCreateFolder(0, 0, "Eve", 3, "Empty", 5, &empty, 0), DF_SUCCESS);
        for (int32_t* id : {&kept, &moved}) {
            int32_t h = 0;
            ASSERT_EQ(qelDfStoreDoc(&folder_, &h, QELDF_DOCTYPE_BLOCKS, 0, 0, "Ann", 3, "c", 1),
                      DF_SUCCESS);
            QelDfDdd d{};
            d.dataFormat = QELDF_FORMAT_TIF;
            ASSERT_EQ(qelDfStoreDDD(h, 0, 0, &d), DF_SUCCESS);
            const std::string tiff = std::string("II*\0\x08\0\0\0", 8) + std::string(300, 'x');
            ASSERT_EQ(qelDfStoreData(h, 1, 1, 1, tiff.data(), static_cast<int32_t>(tiff.size()),
                                     id),
                      DF_SUCCESS);
        }
    }
    struct Case {
        const char* what;
        std::function<int32_t()> call;
    } cases[] = {
        {"create a folder",
         [&] {
             int32_t id = -1;
             return qelDfCreateFolder(0, 0, "Joe", 3, "New", 3, &id, 0);
         }},
        {"change a folder", [&] { return qelDfChangeFolderDesc(&other, "Cy", 2, "Renamed", 7); }},
        {"copy a document",
         [&] {
             int32_t n = 0;
             return qelDfCopyDoc(&folder_, kept, &other, 0, &n);
         }},
        {"change a document", [&] { return qelDfChangeDocDesc(&folder_, kept, "Al", 2, "new", 3); }},
        {"move a document",
         [&] {
             int32_t n = 0;
             return qelDfMoveDoc(&folder_, moved, &other, 0, &n);
         }},
        {"delete a document", [&] { return qelDfDeleteDoc(&folder_, kept); }},
        {"delete a folder", [&] { return qelDfDeleteFolder(&empty); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = RunWithoutMemory(c.call, c.call);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->withoutMemory, DF_MEMORY_ERROR);
        EXPECT_EQ(r->afterwards, DF_SUCCESS);
    }
}

// A conversion slot is taken together with its carry area; without memory the slot is given
// back, so afterwards all 16 conversions can still be opened.
TEST(HoeCnvWithoutMemory, OpenGives516AndKeepsTheSlotFree) {
    HoeCnvParam param{};
    param.srcEncoding = ENC_MH;
    param.trgEncoding = ENC_MMR;
    param.srcWidth = param.trgWidth = 1728;
    param.srcHeight = param.trgHeight = 10;
    HoeCnvStatus status{};
    auto r = RunWithoutMemory(
        [&] {
            int32_t h = 0;
            return HoeCnvOpen(&h, &status, &param, 0);
        },
        [&] {
            int32_t opened = 0;
            for (int i = 0; i < 16; ++i) {
                int32_t h = 0;
                if (HoeCnvOpen(&h, &status, &param, 0) == HOECNV_OK) ++opened;
            }
            return opened;
        });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->withoutMemory, HOECNV_NO_MEMORY);
    EXPECT_EQ(r->afterwards, 16);
}

}  // namespace
