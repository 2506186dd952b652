// qeldnsd2_next.cc - delivering a retrieve: RetrieveNext and its steps (a block's DDD in one
// piece, then its data in segments as large as the caller's buffer), and the abort that ends
// a retrieve and removes everything it left.
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "qeldf.h"
#include "frame/qeldndhb.h"
#include "retrieve/qeldnsd2.h"
#include "frame/qeldntrc.h"
#include "qelhost_dos.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldnsd2.cc";

constexpr uint32_t kReadOpenMode = QEL_OPEN_ACCESS_READONLY | QEL_OPEN_SHARE_DENYWRITE |
                                   QEL_OPEN_FLAGS_NOINHERIT | QEL_OPEN_FLAGS_SEQUENTIAL;

// Entry of the current block in a table; null when the tables do not cover it.
const char* CurrentName(const RetrieveState& s, const std::vector<RetrieveName>& table) {
    const int64_t index = static_cast<int64_t>(s.currentBlock) - s.firstBlock;
    if (index < 0 || index >= static_cast<int64_t>(table.size())) return nullptr;
    return table[static_cast<size_t>(index)].data();
}

// Opens the current block's file of a table for reading (slot 0: its DDD file, 1: its data
// file). A file this process made is opened through the descriptor of its lock, while that
// file still has a name; otherwise (a file made by another process, or one deleted or
// replaced behind the sequence) relative to the export directory, without following a link,
// and only when it is the file recorded.
bool OpenForReading(const RetrieveState& s, const char* name, size_t slot, QelHFile* file) {
    const int64_t index = static_cast<int64_t>(s.currentBlock) - s.firstBlock;
    if (index >= 0 && s.locks.size() == 2 * static_cast<size_t>(s.blockCount())) {
        const TempFileLock& lock = s.locks[2 * static_cast<size_t>(index) + slot];
        struct stat info{};
        if (lock.held() && lock.path() == name && fstat(lock.descriptor(), &info) == 0 &&
            info.st_nlink > 0) {
            return DosOpenDescriptor(lock.descriptor(), kReadOpenMode, file) == QEL_HOST_OK;
        }
    }
    const std::vector<FileIdentity>& ids = slot == 0 ? s.dddIds : s.dataIds;
    if (index < 0 || index >= static_cast<int64_t>(ids.size())) return false;
    const int fd = OpenRecordedFile(s, name, ids[static_cast<size_t>(index)]);
    if (fd < 0) return false;
    const bool opened = DosOpenDescriptor(fd, kReadOpenMode, file) == QEL_HOST_OK;
    close(fd);
    return opened;
}

void CloseDataFile(RetrieveState& s) {
    if (s.dataFile != 0) DosClose(s.dataFile);
    s.dataFile = 0;
}

// The files an exported retrieve recorded, for an abort in a process that never loaded them.
void DeleteRecordedFiles(RetrieveState& s) {
    RetrieveState recorded;
    recorded.handle = s.handle;
    recorded.firstBlock = s.firstBlock;
    recorded.lastBlock = s.lastBlock;
    if (LoadRecordedNames(recorded, /*strict=*/false) == DF_SUCCESS) {
        DeleteRetrieveTempFiles(recorded);
    }
}

}  // namespace

void DiscardExportedRetrieve(int32_t handle) {
    RetrieveState recorded;
    recorded.handle = handle;
    if (LoadRecordedNames(recorded, /*strict=*/false) == DF_SUCCESS) {
        DeleteRetrieveTempFiles(recorded);
    }
    DeleteDataFileName(recorded);
}

int32_t RetFirstDDD(RetrieveState& s, int32_t* kind, QelDfSegmentFlags*, void* buffer,
                    int32_t* size) {
    FIO_TRACE(kTraceEntry, "RetFirstDDD", "RetFirstDDD()");
    const char* name = CurrentName(s, s.dddFileNames);
    QelHFile file = 0;
    if (!name || name[0] == '\0' || !OpenForReading(s, name, 0, &file)) {
        FIO_TRACE(kTraceError, "RetFirstDDD", "RetFirstDDD() : DosOpen fail");
        return DF_FILE_OPEN_ERROR;
    }
    uint32_t read = 0;
    QelHostStatus status = DosRead(file, buffer, static_cast<uint32_t>(*size), &read);
    DosClose(file);
    if (status != QEL_HOST_OK) {
        FIO_TRACE(kTraceError, "RetFirstDDD", "RetFirstDDD() : DosRead fail");
        return DF_READ_ERROR;
    }
    *kind = QELDF_KIND_DDD;
    *size = static_cast<int32_t>(read);
    s.status = kRetrieveDddSent;
    return DF_SUCCESS;
}

int32_t RetNextDDD(RetrieveState& s, int32_t* kind, QelDfSegmentFlags* flags, void* buffer,
                   int32_t* size) {
    FIO_TRACE(kTraceEntry, "RetNextDDD", "RetNextDDD()");
    const char* name = CurrentName(s, s.dddFileNames);
    if (!name || name[0] == '\0') return DF_DOCUMENT_NOT_FOUND;
    return RetFirstDDD(s, kind, flags, buffer, size);
}

int32_t RetFirstSegment(RetrieveState& s, int32_t*, QelDfSegmentFlags* flags, void*, int32_t*) {
    FIO_TRACE(kTraceEntry, "RetFirstSegment", "RetFirstSegment()");
    const char* name = CurrentName(s, s.dataFileNames);
    s.dataFile = 0;
    if (!name || name[0] == '\0' || !OpenForReading(s, name, 1, &s.dataFile)) {
        s.dataFile = 0;
        FIO_TRACE(kTraceError, "RetFirstSegment", "RetFirstSegment() : Open data file fail");
        return DF_FILE_OPEN_ERROR;
    }
    uint64_t length = 0;
    // The stored record keeps 32-bit positions; a longer data file cannot be delivered.
    if (DosSetFilePtr(s.dataFile, 0, QEL_FILE_END, &length) != QEL_HOST_OK ||
        length > UINT32_MAX) {
        CloseDataFile(s);
        FIO_TRACE(kTraceError, "RetFirstSegment", "RetFirstSegment() : DosSetFilePtr fail");
        return DF_SEEK_ERROR;
    }
    s.remaining = static_cast<uint32_t>(length);
    flags->firstSegment = 1;
    s.readPosition = 0;
    s.status = kRetrieveData;
    return DF_SUCCESS;
}

int32_t RetNextSegment(RetrieveState& s, int32_t* kind, QelDfSegmentFlags* flags, void* buffer,
                       int32_t* size) {
    FIO_TRACE(kTraceEntry, "RetNextSegment", "RetNextSegment()");
    if (DosSetFilePtr(s.dataFile, s.readPosition, QEL_FILE_BEGIN, nullptr) != QEL_HOST_OK) {
        FIO_TRACE(kTraceError, "RetNextSegment", "RetNextSegment() : DosSetFilePtr fail");
        return DF_SEEK_ERROR;
    }
    // No more than the block still owes is asked for (a longer file's excess would only be
    // cut off below), so its last segment needs no read that meets the end of the file.
    const uint32_t wanted =
        static_cast<uint32_t>(*size) < s.remaining ? static_cast<uint32_t>(*size) : s.remaining;
    uint32_t read = 0;
    if (DosRead(s.dataFile, buffer, wanted, &read) != QEL_HOST_OK) {
        FIO_TRACE(kTraceError, "RetNextSegment", "RetNextSegment() : DosRead fail");
        return DF_READ_ERROR;
    }
    // A file that shrank under the sequence would otherwise never reach its end.
    if (read == 0 && *size > 0 && s.remaining != 0) {
        FIO_TRACE(kTraceError, "RetNextSegment", "RetNextSegment() : DosRead fail");
        return DF_READ_ERROR;
    }
    if (read > s.remaining) read = s.remaining;
    *kind = QELDF_KIND_DATA;
    *size = static_cast<int32_t>(read);
    s.remaining -= read;
    if (s.remaining != 0) {
        s.readPosition += read;
        s.status = kRetrieveData;
        return DF_SUCCESS;
    }
    flags->endOfBlock = 1;
    CloseDataFile(s);
    if (s.currentBlock == s.lastBlock) {
        flags->endOfRange = 1;
        return DF_SEQUENCE_END;
    }
    s.currentBlock += 1;
    s.status = kRetrieveBlockDone;
    return DF_SUCCESS;
}

int32_t RetrieveNext(RetrieveState& s, int32_t* kind, QelDfSegmentFlags* flags, void* buffer,
                     int32_t* size) {
    FIO_TRACE(kTraceEntry, "RetrieveNext", "RetrieveNext()");
    flags->firstSegment = 0;
    flags->endOfBlock = 0;
    flags->endOfRange = 0;
    int32_t result = DF_SUCCESS;
    switch (s.status) {
    case kRetrievePrepared:
        if (s.exportFlag != 0 && !s.tablesLoaded) {
            result = LoadDataFileName(s);
            if (result != DF_SUCCESS) {
                FIO_TRACE(kTraceError, "RetrieveNext", "RetrieveNext() : LoadDataFileName fail");
                break;
            }
        }
        result = RetFirstDDD(s, kind, flags, buffer, size);
        break;
    case kRetrieveDddSent:
        result = RetFirstSegment(s, kind, flags, buffer, size);
        if (result != DF_SUCCESS) break;
        if (*size == 0 && s.remaining != 0) {
            // Nothing fits into an empty buffer: the block's data has not started yet.
            CloseDataFile(s);
            flags->firstSegment = 0;
            s.status = kRetrieveDddSent;
            *kind = QELDF_KIND_DATA;
            return DF_SUCCESS;
        }
        result = RetNextSegment(s, kind, flags, buffer, size);
        break;
    case kRetrieveData:
        if (*size == 0 && s.remaining != 0) {
            *kind = QELDF_KIND_DATA;
            return DF_SUCCESS;
        }
        result = RetNextSegment(s, kind, flags, buffer, size);
        break;
    case kRetrieveBlockDone: result = RetNextDDD(s, kind, flags, buffer, size); break;
    default:
        dnAbortRetrieveDoc(s);
        FIO_TRACE(kTraceError, "RetrieveNext", "RetrieveNext() : invalid internal status");
        return DF_INVALID_STATUS;
    }
    if (result != DF_SUCCESS) dnAbortRetrieveDoc(s);
    return result;
}

void EndExport(RetrieveState& s) {
    DeleteDataFileName(s);
    if (s.exported != 0 && PurgeSCB(s) != DF_SUCCESS) {
        // The key could not be removed; a later start that imports it finds no names and
        // drops it. Here the ended sequence's handle must still be released.
        if (Scb* entry = FindScb(s.handle); entry && entry->state.get() == &s) {
            entry->exported = 0;
        }
        s.exported = 0;
    }
}

int32_t dnAbortRetrieveDoc(RetrieveState& s) {
    FIO_TRACE(kTraceEntry, "dnAbortRetrieveDoc", "dnAbortRetrieveDoc()");
    switch (s.status) {
    case kRetrieveIdle: break;
    case kRetrieveData:
    case kRetrievePrepared:
    case kRetrieveDddSent:
    case kRetrieveBlockDone:
        CloseDataFile(s);
        // An exported retrieve whose names were never loaded here: the profile knows them.
        if (s.exportFlag != 0 && !s.tablesLoaded) DeleteRecordedFiles(s);
        DeleteRetrieveTempFiles(s);
        s.dddFileNames.clear();
        s.dataFileNames.clear();
        s.tablesLoaded = false;
        if (s.exportFlag != 0) EndExport(s);
        break;
    default:
        FIO_TRACE(kTraceError, "dnAbortRetrieveDoc",
                  "dnAbortRetrieveDoc() : Invalid internal status");
        break;
    }
    s.status = kRetrieveIdle;
    return DF_SUCCESS;
}

}  // namespace qeldf
