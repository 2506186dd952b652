// retrieve_child.cc - a second process of the exported-retrieve tests, on the shared library.
//   retrieve_child continue HANDLE CAPACITY OUTFILE
//       starts the library and calls qelDfRetrieveNext with HANDLE until the range ends or a
//       call fails; every call goes to OUTFILE as five 32-bit numbers (result, kind, the three
//       flags), the delivered size and the bytes. Exit 0 when the range ended, 3 otherwise.
//   retrieve_child export NOTEID
//       starts the library, exports a retrieve of every block of note NOTEID in folder 0,
//       prints its handle number on a line, then waits until standard input closes (so the
//       test decides how long this process, and its locks, live). Exit 0 on success.
//   retrieve_child exportlater NOTEID FIRST LAST
//       starts the library, prints "READY" on a line and waits for a line on standard input;
//       then exports a retrieve of blocks FIRST to LAST of note NOTEID in folder 0 and goes on
//       as "export" does. So the test can export from a process that started before others
//       exported.
//   retrieve_child storedata HANDLE
//       starts the library and hands one data segment to HANDLE as if it were a store
//       handle; prints the result code on a line. Exit 0.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "qeldf.h"

namespace {

int Continue(int32_t handle, int32_t capacity, const char* outPath) {
    std::FILE* out = std::fopen(outPath, "wb");
    if (!out) return 4;
    std::vector<char> buffer(static_cast<size_t>(capacity));
    int code = 3;
    for (int calls = 0; calls < 1000000; ++calls) {
        int32_t kind = -1, size = capacity;
        QelDfSegmentFlags flags{-1, -1, -1};
        int32_t rc = qelDfRetrieveNext(handle, &kind, &flags, buffer.data(), &size);
        if (rc != 0) size = 0;
        int32_t head[6] = {rc, kind, flags.firstSegment, flags.endOfBlock, flags.endOfRange, size};
        std::fwrite(head, sizeof head, 1, out);
        std::fwrite(buffer.data(), 1, static_cast<size_t>(size), out);
        if (rc != 0) break;
        if (flags.endOfRange == 1) {
            code = 0;
            break;
        }
    }
    std::fclose(out);
    return code;
}

int Export(int32_t noteId, int32_t first = 1, int32_t last = 0) {
    int32_t folder = 0, handle = 0;
    if (qelDfRetrieveDoc(&folder, noteId, first, last, &handle, 1) != 0) return 5;
    std::fprintf(stdout, "HANDLE %d\n", handle);
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    return 0;
}

int StoreData(int32_t handle) {
    int32_t noteId = 0;
    std::fprintf(stdout, "RESULT %d\n", qelDfStoreData(handle, 1, 1, 1, "x", 1, &noteId));
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    if (qelDfInitFIO() != 0) return 6;
    int code = 2;
    if (std::strcmp(argv[1], "continue") == 0 && argc == 5) {
        code = Continue(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    } else if (std::strcmp(argv[1], "export") == 0) {
        code = Export(std::atoi(argv[2]));
    } else if (std::strcmp(argv[1], "exportlater") == 0 && argc == 5) {
        std::fprintf(stdout, "READY 1\n");
        std::fflush(stdout);
        char c = 0;
        while (read(0, &c, 1) == 1 && c != '\n') {
        }
        code = Export(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    } else if (std::strcmp(argv[1], "storedata") == 0) {
        code = StoreData(std::atoi(argv[2]));
    }
    qelDfTermFIO();
    return code;
}
