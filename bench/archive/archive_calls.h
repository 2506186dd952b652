// archive_calls.h - the archive sequences the benchmarks measure, each as one call: storing a
// file as a single-file document in segments, retrieving every block of a document into a
// file, and listing folders and documents. The retrieve and document-listing entry points are
// resolved at run time, so that a benchmark builds before they exist in the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench_io.h"
#include "qeldf.h"

namespace qelbench {

// Any format code without an extension of its own is stored as plain data: no picture or
// text handling runs on it.
inline constexpr int32_t kPlainDataFormat = 1;

using RetrieveDocFn = decltype(qelDfRetrieveDoc);
using RetrieveNextFn = decltype(qelDfRetrieveNext);
using GetDocDescriptionFn = decltype(qelDfGetDocDescription);

// Outcome of one sequence: 0 or the failing call's code with its name.
struct CallResult {
    int32_t rc = DF_SUCCESS;
    std::string failed;  // the call that failed, or why nothing could run
    bool ok() const { return rc == DF_SUCCESS && failed.empty(); }
    std::string text() const {
        std::string t = failed;
        if (rc != DF_SUCCESS) {
            t += ' ';
            t += std::to_string(rc);
        }
        return t;
    }
};

// Where the time of one store went: qelDfStoreDoc (folder lookup, access check, document
// count, new note), and the calls that hand over the data (the last one saves the note).
struct StoreTimes {
    double open = 0;
    double data = 0;
};

// Stores the file at path as a single-file document (type 2) of folder, handing it over in
// segments of segment bytes; *noteId gets the new document's ID.
inline CallResult storeSingleFile(int32_t folder, const std::string& path, size_t segment,
                                  int32_t* noteId, StoreTimes* times = nullptr) {
    CallResult r;
    auto start = Clock::now();
    Fd in(::open(path.c_str(), O_RDONLY));
    if (!in.ok()) {
        r.failed = "open " + path;
        return r;
    }
    int32_t handle = 0;
    static const char kOwner[] = "Bench Owner";
    static const char kComment[] = "benchmark document";
    r.rc = qelDfStoreDoc(&folder, &handle, QELDF_DOCTYPE_SINGLE, 0, 0, kOwner, sizeof kOwner - 1,
                         kComment, sizeof kComment - 1);
    if (times) {
        times->open = secondsSince(start);
        start = Clock::now();
    }
    if (r.rc != DF_SUCCESS) {
        r.failed = "qelDfStoreDoc";
        return r;
    }
    QelDfDdd ddd{};
    ddd.dataFormat = kPlainDataFormat;
    r.rc = qelDfStoreDDD(handle, 0, 0, &ddd);
    if (r.rc != DF_SUCCESS) {
        r.failed = "qelDfStoreDDD";
        return r;
    }
    // Reading one segment ahead tells which segment is the last.
    std::vector<char> buffer(segment), next(segment);
    ssize_t have = readFull(in.get(), buffer.data(), segment);
    for (bool first = true;; first = false) {
        if (have < 0) {
            qelDfAbortHandle(handle);
            r.failed = "read " + path;
            return r;
        }
        ssize_t nextHave = have == static_cast<ssize_t>(segment)
                               ? readFull(in.get(), next.data(), segment)
                               : 0;
        const bool last = nextHave == 0;
        r.rc = qelDfStoreData(handle, first ? 1 : 0, last ? 1 : 0, last ? 1 : 0, buffer.data(),
                              static_cast<int32_t>(have), last ? noteId : nullptr);
        if (r.rc != DF_SUCCESS) {
            r.failed = "qelDfStoreData";
            return r;
        }
        if (last) {
            if (times) times->data = secondsSince(start);
            return r;
        }
        buffer.swap(next);
        have = nextHave;
    }
}

// Retrieves every block of a document through a buffer of segment bytes and writes the data
// segments, one after the other, into a new file at target (descriptors are not written);
// with sync the file is flushed to the disk at the end. *dataCalls gets the number of data
// segments delivered, *openSeconds the time qelDfRetrieveDoc took.
struct RetrieveOptions {
    bool sync = false;
    uint64_t* dataCalls = nullptr;
    double* openSeconds = nullptr;
};

inline CallResult retrieveToFile(int32_t folder, int32_t noteId, const std::string& target,
                                 std::vector<char>& buffer, RetrieveOptions options = {}) {
    CallResult r;
    static auto* retrieveDoc = entryPoint<RetrieveDocFn>("qelDfRetrieveDoc");
    static auto* retrieveNext = entryPoint<RetrieveNextFn>("qelDfRetrieveNext");
    if (!retrieveDoc || !retrieveNext) {
        r.failed = "qelDfRetrieveDoc/qelDfRetrieveNext are not in this build of libqeldf";
        return r;
    }
    Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (!out.ok()) {
        r.failed = "create " + target;
        return r;
    }
    int32_t handle = 0;
    auto start = Clock::now();
    r.rc = retrieveDoc(&folder, noteId, 1, 0, &handle, 0);
    if (options.openSeconds) *options.openSeconds = secondsSince(start);
    if (r.rc != DF_SUCCESS) {
        r.failed = "qelDfRetrieveDoc";
        return r;
    }
    uint64_t calls = 0;
    for (;;) {
        int32_t kind = -1;
        QelDfSegmentFlags flags{};
        int32_t size = static_cast<int32_t>(buffer.size());
        r.rc = retrieveNext(handle, &kind, &flags, buffer.data(), &size);
        if (r.rc != DF_SUCCESS) {
            r.failed = "qelDfRetrieveNext";
            return r;
        }
        if (kind == QELDF_KIND_DATA) {
            ++calls;
            if (!writeFull(out.get(), buffer.data(), static_cast<size_t>(size))) {
                if (!flags.endOfRange) qelDfAbortHandle(handle);
                r.failed = "write " + target;
                return r;
            }
        }
        if (flags.endOfRange) break;
    }
    if (options.dataCalls) *options.dataCalls = calls;
    if (calls == 0) r.failed = "no data segment delivered";
    if (r.failed.empty() && options.sync && ::fsync(out.get()) != 0) r.failed = "fsync " + target;
    return r;
}

// Lists every folder in portions of portion records; *listed gets the number delivered.
inline CallResult listFolders(int32_t portion, int64_t* listed) {
    CallResult r;
    std::vector<QelDfFolderDesc> records(static_cast<size_t>(portion));
    int32_t handle = QELDF_LIST_START;
    *listed = 0;
    do {
        int32_t count = portion;
        r.rc = qelDfGetFolderDescription(&handle, &count, records.data());
        if (r.rc != DF_SUCCESS) {
            r.failed = "qelDfGetFolderDescription";
            return r;
        }
        *listed += count;
    } while (handle != QELDF_LIST_DONE);
    return r;
}

// Lists every document of a folder in portions; *listed gets the number delivered and
// *blocks the sum of their block counts.
inline CallResult listDocuments(int32_t folder, int32_t portion, int64_t* listed, int64_t* blocks) {
    CallResult r;
    static auto* getDocDescription = entryPoint<GetDocDescriptionFn>("qelDfGetDocDescription");
    if (!getDocDescription) {
        r.failed = "qelDfGetDocDescription is not in this build of libqeldf";
        return r;
    }
    std::vector<QelDfDocDesc> records(static_cast<size_t>(portion));
    int32_t handle = QELDF_LIST_START;
    *listed = 0;
    *blocks = 0;
    do {
        int32_t count = portion;
        r.rc = getDocDescription(&folder, &handle, &count, records.data());
        if (r.rc != DF_SUCCESS) {
            r.failed = "qelDfGetDocDescription";
            return r;
        }
        *listed += count;
        for (int32_t i = 0; i < count; ++i) *blocks += records[static_cast<size_t>(i)].blocks;
    } while (handle != QELDF_LIST_DONE);
    return r;
}

}  // namespace qelbench
