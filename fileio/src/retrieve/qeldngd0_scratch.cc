// qeldngd0_scratch.cc - scratch files of the data extraction (see qeldngd0_scratch.h): an
// unnamed file in memory reached through its descriptor's entry under /proc/self/fd, else a
// locked temporary file of the retrieve directory.
#include "retrieve/qeldngd0_scratch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qeldf {
namespace {

// Whether a file in memory can be opened by its /proc name here: 0 not known yet, 1 yes, -1
// no (no such file system, or it is not mounted). Found out once per process.
std::atomic<int> gProcNames{0};

// Opens name for writing without truncating it; -1 on failure.
int OpenUntruncated(const char* name) { return ::open(name, O_WRONLY | O_CLOEXEC); }

bool ReadWhole(int fd, std::vector<uint8_t>* bytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 0) return false;
    try {
        bytes->resize(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t got = ::pread(fd, bytes->data() + done, bytes->size() - done,
                                    static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // an error, or the file shrank under the read
        done += static_cast<size_t>(got);
    }
    return true;
}

// The position of a memory stream over its bytes.
struct MemoryCursor {
    const uint8_t* data;
    size_t size;
    int64_t position = 0;
};

ssize_t MemoryRead(void* cookie, char* out, size_t n) {
    auto* c = static_cast<MemoryCursor*>(cookie);
    if (c->position >= static_cast<int64_t>(c->size)) return 0;
    const size_t got = std::min(n, c->size - static_cast<size_t>(c->position));
    std::memcpy(out, c->data + c->position, got);
    c->position += static_cast<int64_t>(got);
    return static_cast<ssize_t>(got);
}

int MemorySeek(void* cookie, off64_t* offset, int whence) {
    auto* c = static_cast<MemoryCursor*>(cookie);
    int64_t base = 0;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = c->position; break;
    case SEEK_END: base = static_cast<int64_t>(c->size); break;
    default: errno = EINVAL; return -1;
    }
    if ((*offset > 0 && base > INT64_MAX - *offset) || base + *offset < 0) {
        errno = EINVAL;
        return -1;
    }
    c->position = base + *offset;
    *offset = c->position;
    return 0;
}

int MemoryClose(void* cookie) {
    delete static_cast<MemoryCursor*>(cookie);
    return 0;
}

}  // namespace

void AllowScratchInMemory(bool allowed) {
    gProcNames.store(allowed ? 0 : -1, std::memory_order_relaxed);
}

std::FILE* OpenMemoryStream(const std::vector<uint8_t>& bytes) {
    auto* cursor = new (std::nothrow) MemoryCursor{bytes.data(), bytes.size()};
    if (cursor == nullptr) return nullptr;
    cookie_io_functions_t io{};
    io.read = &MemoryRead;
    io.seek = &MemorySeek;
    io.close = &MemoryClose;
    std::FILE* f = ::fopencookie(cursor, "rb", io);
    if (f == nullptr) {
        delete cursor;
        return nullptr;
    }
    // Buffered, like a file: the walk reads a record header of a few bytes at a time and seeks
    // past what it skips, and an unbuffered stream called back here for each of those reads.
    // With a buffer they are served from it, and a seek within it only moves the position;
    // reads as large as the buffer still go straight to the bytes.
    return f;
}

bool ScratchFile::make() {
    discard();
    if (gProcNames.load(std::memory_order_relaxed) >= 0) {
        const int fd = ::memfd_create("qelscratch", MFD_CLOEXEC);
        if (fd >= 0) {
            std::snprintf(name_, sizeof name_, "/proc/self/fd/%d", fd);
            memory_ = fd;
            if (gProcNames.load(std::memory_order_relaxed) == 0) {
                const int probe = OpenUntruncated(name_);
                gProcNames.store(probe >= 0 ? 1 : -1, std::memory_order_relaxed);
                if (probe >= 0) ::close(probe);
            }
            if (gProcNames.load(std::memory_order_relaxed) > 0) return true;
            discard();
        } else if (errno == ENOSYS || errno == EINVAL || errno == EPERM) {
            // No files in memory on this system; a shortage (descriptors, memory) is not
            // taken as that, it only sends this one file to the directory.
            gProcNames.store(-1, std::memory_order_relaxed);
        }
    }
    if (qelCreateTempFile("QELT", name_, kTempDirRetrieve, &lock_) == 1) return true;
    name_[0] = '\0';
    return false;
}

std::FILE* ScratchFile::openForWriting() const {
    if (name_[0] == '\0') return nullptr;
    const int fd = OpenUntruncated(name_);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) ::close(fd);
    return f;
}

bool ScratchFile::readAll(std::vector<uint8_t>* bytes) const {
    bytes->clear();
    bool ok = false;
    if (memory_ >= 0) {
        ok = ReadWhole(memory_, bytes);
    } else if (name_[0] != '\0') {
        const int fd = ::open(name_, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ok = ReadWhole(fd, bytes);
            ::close(fd);
        }
    }
    if (!ok) {
        bytes->clear();
        bytes->shrink_to_fit();
    }
    return ok;
}

void ScratchFile::discard() {
    if (memory_ >= 0) ::close(memory_);
    memory_ = -1;
    if (lock_.held()) lock_.remove();
    name_[0] = '\0';
}

}  // namespace qeldf
