// qeldnsd2.cc - opening a retrieve: qelDfRetrieveDoc and RetrieveDoc with its checks, the
// extraction of every block of the range into a descriptor file and a data file, the export
// of the handle, and the stored form of a retrieve state.
#include "retrieve/qeldnsd2.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "inotes.h"
#include "qeldf.h"
#include "frame/qeldndhb.h"
#include "frame/qeldndhb_frame.h"
#include "folders/qeldnagt.h"
#include "retrieve/qeldngd0.h"
#include "frame/qeldnnotes.h"
#include "folders/qeldnsd0_access.h"
#include "frame/qeldntrc.h"
#include "qelhost_dos.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldnsd2.cc";

// Room of the DDD buffer handed to the extraction.
constexpr int32_t kDddBufferSize = 256;

int32_t ChooseDirectory(const RetrieveState& s) {
    return s.exportFlag != 0 ? kTempDirExport : kTempDirRetrieve;
}

// Runs the folder's pre-process agent on the open note: 0 or -1.
int32_t RunPreProcessAgent(NotesDbHandle db, NotesNoteHandle note, const char* agent) {
    NotesComputeHandle first = 0, second = 0;
    int32_t result = DF_SUCCESS;
    if (GetComputeHandle(db, agent, &first, &second) != 0) {
        FIO_TRACE(kTraceError, "RetrieveDoc", "RetrieveDoc() : GetComputeHandle fail");
        result = DF_FAILURE;
    } else if (ApplyComputeHandle(note, first, second) != 0) {
        FIO_TRACE(kTraceError, "RetrieveDoc", "RetrieveDoc() : ApplyComputeHandle fail");
        result = DF_FAILURE;
    } else {
        FIO_TRACE(kTraceEntry, "RetrieveDoc", "RetrieveDoc() : ApplyComputeHandle OK");
    }
    if (first != 0) ReleaseComputeHandle(first);
    if (second != 0) ReleaseComputeHandle(second);
    return result;
}

bool Terminated(const char* text, size_t room) { return std::memchr(text, '\0', room) != nullptr; }

bool FolderTextsTerminated(const FolderRecord& f) {
    return Terminated(f.dbPath, sizeof f.dbPath) &&
           Terminated(f.docOwnerItem, sizeof f.docOwnerItem) &&
           Terminated(f.docCommentItem, sizeof f.docCommentItem) &&
           Terminated(f.docContentItem, sizeof f.docContentItem) &&
           Terminated(f.formName, sizeof f.formName) &&
           Terminated(f.postProcessAgent, sizeof f.postProcessAgent) &&
           Terminated(f.preProcessAgent, sizeof f.preProcessAgent);
}

// The codec installed for type 3, over the raw bytes the exported-handle module handles.
int32_t EncodeStored(const ScbState& state, uint8_t* out, int32_t size) {
    const auto* s = dynamic_cast<const RetrieveState*>(&state);
    if (!s || !out || size != kRetrieveRecordSize) return DF_INVALID_HANDLE;
    RetrieveRecord record{};
    EncodeRetrieveState(*s, &record);
    std::memcpy(out, &record, sizeof record);
    return DF_SUCCESS;
}

int32_t DecodeStored(const uint8_t* in, int32_t size, ScbState& state) {
    auto* s = dynamic_cast<RetrieveState*>(&state);
    if (!s || !in || size != kRetrieveRecordSize) return DF_INVALID_HANDLE;
    RetrieveRecord record{};
    std::memcpy(&record, in, sizeof record);
    return DecodeRetrieveState(record, s);
}

// Opens the directory of a file the retrieve made, once.
bool OpenDirectoryOf(RetrieveState& s, const char* name) {
    if (s.fileDirectory >= 0) return true;
    const char* slash = std::strrchr(name, '/');
    const std::string dir = slash ? std::string(name, static_cast<size_t>(slash - name)) : ".";
    char resolved[PATH_MAX];
    return realpath(dir.empty() ? "/" : dir.c_str(), resolved) && OpenFileDirectory(s, resolved);
}

// Frees the tables; the locks go with them once the files are deleted.
void FreeTables(RetrieveState& s) {
    s.dddFileNames.clear();
    s.dddFileNames.shrink_to_fit();
    s.dataFileNames.clear();
    s.dataFileNames.shrink_to_fit();
    s.dddIds.clear();
    s.dataIds.clear();
    s.tablesLoaded = false;
}

}  // namespace

RetrieveState::~RetrieveState() {
    if (dataFile != 0) DosClose(dataFile);
    dataFile = 0;
    // An exported retrieve may still be continued by another process: its files stay.
    if (exported == 0 && status != kRetrieveIdle) DeleteRetrieveTempFiles(*this);
    CloseFileDirectory(*this);
}

void EncodeRetrieveState(const RetrieveState& s, RetrieveRecord* r) {
    std::memset(r, 0, sizeof *r);
    r->exported = s.exported;
    r->handle = s.handle;
    // The note handle is a handle of this process, like the addresses: never stored.
    r->noteHandle = 0;
    r->firstBlock = s.firstBlock;
    r->lastBlock = s.lastBlock;
    r->currentBlock = s.currentBlock;
    r->exportFlag = s.exportFlag;
    r->readPosition = s.readPosition;
    r->remaining = s.remaining;
    r->status = s.status;
    r->folder = s.folder;
}

int32_t DecodeRetrieveState(const RetrieveRecord& r, RetrieveState* s) {
    const int64_t blocks = static_cast<int64_t>(r.lastBlock) - r.firstBlock + 1;
    if (r.status != kRetrievePrepared || r.exportFlag == 0 || r.firstBlock < 1 ||
        r.lastBlock < r.firstBlock || blocks > kRetrieveMaxBlocks ||
        r.currentBlock != r.firstBlock || !FolderTextsTerminated(r.folder)) {
        return DF_INVALID_HANDLE;
    }
    s->exported = r.exported;
    s->handle = r.handle;
    s->noteHandle = 0;
    s->firstBlock = r.firstBlock;
    s->lastBlock = r.lastBlock;
    s->currentBlock = r.currentBlock;
    s->exportFlag = r.exportFlag;
    s->readPosition = 0;
    s->remaining = 0;
    s->dataFile = 0;
    s->status = r.status;
    s->folder = r.folder;
    FreeTables(*s);
    return DF_SUCCESS;
}

int32_t GetDDD(RetrieveState& s, int32_t block, RetrieveName* name) {
    FIO_TRACE(kTraceEntry, "GetDDD", "GetDDD()");
    (*name)[0] = '\0';
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kDddBufferSize]);
    if (!buffer) {
        FIO_TRACE(kTraceError, "GetDDD", "GetDDD() : DF_MEMORY_ERROR");
        return DF_MEMORY_ERROR;
    }
    int32_t size = kDddBufferSize;
    const ExtractSource source{s.noteHandle, s.folder.docContentItem, s.body};
    if (qelGetDDD(source, block, buffer.get(), &size) != 0) return DF_FAILURE;
    if (size < 0 || size > kDddBufferSize) size = kDddSize;

    TempFileLock lock;
    if (qelCreateTempFile("QELD", name->data(), ChooseDirectory(s), &lock) != 1) {
        FIO_TRACE(kTraceError, "GetDDD", "GetDDD() : CreateTempFile fail");
        return DF_FILE_OPEN_ERROR;
    }
    s.locks.push_back(std::move(lock));
    if (!OpenDirectoryOf(s, name->data())) {
        FIO_TRACE(kTraceError, "GetDDD", "GetDDD() : CreateTempFile fail");
        return DF_FILE_OPEN_ERROR;
    }
    const auto index = static_cast<size_t>(block - s.firstBlock);
    if (index < s.dddIds.size()) s.dddIds[index] = DescriptorIdentity(s.locks.back().descriptor());
    // The new file is written through the descriptor that holds its lock: it is that file for
    // certain, and it need not be found again by name.
    constexpr uint32_t kMode = QEL_OPEN_ACCESS_READWRITE | QEL_OPEN_SHARE_DENYWRITE |
                               QEL_OPEN_FLAGS_SEQUENTIAL | QEL_OPEN_FLAGS_NOINHERIT;
    const int held = s.locks.back().descriptor();
    QelHFile file = 0;
    if ((held >= 0 ? DosOpenDescriptor(held, kMode, &file)
                   : DosOpen(name->data(), &file, nullptr, QEL_FILE_NORMAL,
                             QEL_OPEN_ACTION_OPEN_IF_EXISTS | QEL_OPEN_ACTION_FAIL_IF_NEW,
                             kMode)) != QEL_HOST_OK) {
        FIO_TRACE(kTraceError, "GetDDD", "GetDDD() : DosOpen fail");
        return DF_FILE_OPEN_ERROR;
    }
    uint32_t written = 0;
    int32_t result = DF_SUCCESS;
    if (DosWrite(file, buffer.get(), static_cast<uint32_t>(size), &written) != QEL_HOST_OK) {
        FIO_TRACE(kTraceError, "GetDDD", "GetDDD() : DosWrite fail");
        result = DF_WRITE_ERROR;
    } else if (written != static_cast<uint32_t>(size)) {
        FIO_TRACE(kTraceError, "GetDDD", "GetDDD() : Disk full");
        result = DF_DISK_FULL;
    }
    DosClose(file);
    return result;
}

int32_t GetData(RetrieveState& s, int32_t block, RetrieveName* name) {
    FIO_TRACE(kTraceEntry, "GetData", "GetData()");
    (*name)[0] = '\0';
    TempFileLock lock;
    if (qelCreateTempFile("QELC", name->data(), ChooseDirectory(s), &lock) != 1) {
        FIO_TRACE(kTraceError, "GetData", "GetData() : CreateTempFile fail");
        return DF_FILE_OPEN_ERROR;
    }
    s.locks.push_back(std::move(lock));
    const ExtractSource source{s.noteHandle, s.folder.docContentItem, s.body};
    int32_t result = qelGetData(source, block, name->data());
    if (result == kDamagedData) {
        // The document is there, its attachment cannot be read: not a missing document.
        FIO_TRACE(kTraceError, "GetData", "GetData() : attachment damaged, DF_READ_ERROR");
        return DF_READ_ERROR;
    }
    if (result != 0 && result != 1) {
        FIO_TRACE(kTraceError, "GetData", "GetData() : qelGetData fail");
        return DF_DOCUMENT_NOT_FOUND;
    }
    // The extraction writes the file by its name (a filter may put a new file in its place):
    // the file recorded is the one the name has now.
    const auto index = static_cast<size_t>(block - s.firstBlock);
    if (OpenDirectoryOf(s, name->data()) && index < s.dataIds.size()) {
        s.dataIds[index] = FoundIdentity(s, name->data());
    }
    return DF_SUCCESS;
}

int32_t DeleteRetrieveTempFiles(RetrieveState& s) {
    FIO_TRACE(kTraceEntry, "DeleteRetrieveTempFiles", "DeleteRetrieveTempFiles()");
    // No name is deleted as it stands: a file is deleted relative to the retrieve's directory
    // and only when it is the file recorded, or through its lock (lock 2i, 2i + 1: the DDD and
    // data file of entry i when the tables and the locks cover the same range), which deletes
    // it only while the name still refers to it.
    const bool paired = s.locks.size() == 2 * s.dddFileNames.size() &&
                        s.dddFileNames.size() == s.dataFileNames.size();
    size_t slot = 0;
    for (auto* table : {&s.dddFileNames, &s.dataFileNames}) {
        const std::vector<FileIdentity>& ids = slot == 0 ? s.dddIds : s.dataIds;
        for (size_t i = 0; i < table->size(); ++i) {
            RetrieveName& name = (*table)[i];
            if (name[0] == '\0') continue;
            if (i < ids.size()) DeleteRecordedFile(s, name.data(), ids[i]);
            if (paired && s.locks[2 * i + slot].path() == name.data()) {
                s.locks[2 * i + slot].remove();
            }
            name[0] = '\0';
        }
        ++slot;
    }
    // The files of this process are gone now (or were never named); the other locks go too,
    // each deleting its file if the name still refers to it.
    for (TempFileLock& lock : s.locks) lock.remove();
    s.locks.clear();
    return DF_SUCCESS;
}

int32_t RetrieveDoc(RetrieveState& s, int32_t folderId, int32_t noteId, int32_t first,
                    int32_t last, int32_t exportFlag) {
    FIO_TRACE(kTraceEntry, "RetrieveDoc", "RetrieveDoc()");
    if (s.status != kRetrieveIdle) {
        FIO_TRACE(kTraceError, "RetrieveDoc", "RetrieveDoc() : Invalid internal status");
        return DF_INVALID_STATUS;
    }
    s.firstBlock = first;
    s.lastBlock = last;
    s.currentBlock = first;
    s.exportFlag = exportFlag;
    int32_t result = qelDnftGetTableByFolderId(folderId, &s.folder);
    if (result != DF_SUCCESS) {
        FIO_TRACE(kTraceError, "RetrieveDoc", "RetrieveDoc() : qelDnftGetByFolderId() fail");
        return result;
    }
    DbHandle db;
    NotesStatus status = NSFDbOpen(s.folder.dbPath, db.out());
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "RetrieveDoc() : DF_NOTES_DB_OPEN_ERROR");
        return DF_NOTES_DB_OPEN_ERROR;
    }
    if (!CheckDbAccess(db.get(), kAccessRead)) {
        FIO_TRACE(kTraceError, "RetrieveDoc", "RetrieveDoc() : folder access rejected");
        return DF_ACCESS_REJECTED;
    }
    NoteHandle note;
    status = NSFNoteOpen(db.get(), static_cast<NotesNoteId>(noteId), 0, note.out());
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "RetrieveDoc() : DF_DOCUMENT_NOT_FOUND");
        return DF_DOCUMENT_NOT_FOUND;
    }
    s.noteHandle = note.get();
    // The note and the database close on every path below; the handle in the state is only
    // meaningful while this routine runs.
    struct ForgetNote {
        RetrieveState& s;
        ~ForgetNote() {
            s.noteHandle = 0;
            s.body = nullptr;
        }
    } forget{s};

    if (s.folder.preProcessAgent[0] != '\0' &&
        RunPreProcessAgent(db.get(), note.get(), s.folder.preProcessAgent) != DF_SUCCESS) {
        return DF_FAILURE;
    }
    // The body is exported once, after the agent, and walked for the count and every block.
    ExportedBody body;
    if (!body.make(note.get(), s.folder.docContentItem, "qelGetBlockNumber")) {
        FIO_TRACE(kTraceError, "RetrieveDoc", "RetrieveDoc() : invalid block number");
        return DF_INVALID_BLOCK_NUMBER;
    }
    s.body = &body;
    const int32_t count =
        qelGetBlockNumber(ExtractSource{note.get(), s.folder.docContentItem, s.body});
    if (count < 0 || first < 1 || first > count || last < 0 || last > count ||
        (last != 0 && last < first)) {
        FIO_TRACE(kTraceError, "RetrieveDoc", "RetrieveDoc() : invalid block number");
        return DF_INVALID_BLOCK_NUMBER;
    }
    if (last == 0) s.lastBlock = count;
    const int32_t blocks = s.blockCount();
    try {
        s.dddFileNames.assign(static_cast<size_t>(blocks), RetrieveName{});
        s.dataFileNames.assign(static_cast<size_t>(blocks), RetrieveName{});
        s.dddIds.assign(static_cast<size_t>(blocks), FileIdentity{});
        s.dataIds.assign(static_cast<size_t>(blocks), FileIdentity{});
        s.locks.reserve(2 * static_cast<size_t>(blocks));
    } catch (const std::bad_alloc&) {
        FIO_TRACE(kTraceError, "RetrieveDoc", "RetrieveDoc() : DF_MEMORY_ERROR");
        FreeTables(s);
        return DF_MEMORY_ERROR;
    }
    s.tablesLoaded = true;

    for (int32_t i = 0; i < blocks && result == DF_SUCCESS; ++i) {
        result = GetDDD(s, s.firstBlock + i, &s.dddFileNames[static_cast<size_t>(i)]);
        if (result != DF_SUCCESS) {
            FIO_TRACE(kTraceError, "RetrieveDoc", "RetrieveDoc() : GetDDD fail");
            break;
        }
        result = GetData(s, s.firstBlock + i, &s.dataFileNames[static_cast<size_t>(i)]);
        if (result != DF_SUCCESS) {
            FIO_TRACE(kTraceError, "RetrieveDoc", "RetrieveDoc() : GetData fail");
        }
    }
    s.status = kRetrievePrepared;
    bool exported = false;
    if (result == DF_SUCCESS && exportFlag != 0) {
        result = SaveSCB(s);
        if (result != DF_SUCCESS) {
            FIO_TRACE(kTraceError, "RetrieveDoc", "RetrieveDoc() : SaveSCB() fail");
        } else {
            exported = true;
            result = SaveDataFileName(s, blocks);
            if (result != DF_SUCCESS) {
                FIO_TRACE(kTraceError, "RetrieveDoc", "RetrieveDoc() : SaveDataFileName() fail");
            }
        }
        // From now on every process, this one included, takes the names from the profile.
        // The locks stay: they keep other processes' purges away while this one lives.
        if (result == DF_SUCCESS) FreeTables(s);
    }
    if (result == DF_SUCCESS) return DF_SUCCESS;

    DeleteRetrieveTempFiles(s);
    FreeTables(s);
    if (exported) EndExport(s);
    s.status = kRetrieveIdle;
    return result;
}

int32_t AbortRetrieveDoc(ScbState& state) {
    FIO_TRACE(kTraceEntry, "AbortRetrieveDoc", "AbortRetrieveDoc()");
    auto* s = dynamic_cast<RetrieveState*>(&state);
    if (s) dnAbortRetrieveDoc(*s);
    return DF_SUCCESS;
}

void InstallRetrieveOps() {
    ScbTypeOps ops;
    ops.make = []() -> std::unique_ptr<ScbState> { return std::make_unique<RetrieveState>(); };
    ops.abort = &AbortRetrieveDoc;
    ops.encode = &EncodeStored;
    ops.decode = &DecodeStored;
    ops.discardExported = &DiscardExportedRetrieve;
    SetScbTypeOps(QELDF_HANDLE_RETRIEVE, ops);
}

}  // namespace qeldf

using namespace qeldf;

namespace {

RetrieveState* AsRetrieve(ScbState& state) { return dynamic_cast<RetrieveState*>(&state); }

}  // namespace

extern "C" {

QELDF_API int32_t qelDfRetrieveDoc(const int32_t* folderId, int32_t noteId, int32_t firstBlock,
                                   int32_t lastBlock, int32_t* handle, int32_t exportFlag) {
    static constexpr const char* kSource = "qeldnsd2.cc";
    try {
        FIO_TRACE(kTraceEntry, "qelDfRetrieveDoc", "qelDfRetrieveDoc():");
        if (FrameGate() == DF_SUCCESS) InstallRetrieveOps();
        if (FrameGate() == DF_SUCCESS && !folderId) {
            if (handle) *handle = 0;
            return DF_INVALID_HANDLE;
        }
        return OpenSequence(QELDF_HANDLE_RETRIEVE, handle, [&](ScbState& state) {
            RetrieveState* s = AsRetrieve(state);
            if (!s) return DF_INVALID_STATUS;
            return RetrieveDoc(*s, *folderId, noteId, firstBlock, lastBlock, exportFlag);
        });
    } catch (const std::bad_alloc&) {
        return DF_MEMORY_ERROR;
    } catch (...) {
        return DF_FAILURE;
    }
}

QELDF_API int32_t qelDfRetrieveNext(int32_t handle, int32_t* kind, QelDfSegmentFlags* flags,
                                    void* buffer, int32_t* size) {
    static constexpr const char* kSource = "qeldnsd2.cc";
    try {
        FIO_TRACE(kTraceEntry, "qelDfRetrieveNext", "qelDfRetrieveNext():");
        if (FrameGate() == DF_SUCCESS) InstallRetrieveOps();
        return ContinueSequence(QELDF_HANDLE_RETRIEVE, handle, [&](ScbState& state) {
            RetrieveState* s = AsRetrieve(state);
            if (!s) return DF_INVALID_STATUS;
            if (!kind || !flags || !size || *size < 0 || (*size > 0 && !buffer)) {
                FIO_TRACE(kTraceError, "RetrieveNext", "RetrieveNext() : invalid argument");
                dnAbortRetrieveDoc(*s);
                return DF_INVALID_HANDLE;
            }
            return RetrieveNext(*s, kind, flags, buffer, size);
        });
    } catch (const std::bad_alloc&) {
        return DF_MEMORY_ERROR;
    } catch (...) {
        return DF_FAILURE;
    }
}

}  // extern "C"
