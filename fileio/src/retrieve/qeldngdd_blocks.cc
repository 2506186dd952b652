// qeldngdd_blocks.cc - the block listing behind qelDfGetBlockDescription: a document's blocks
// with their kind, size, name and descriptor, read from one walk of the body and the items of
// the note, without extracting any block.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "qeldf.h"
#include "folders/qeldnfth.h"
#include "folders/qeldnsd0_access.h"
#include "frame/qeldndhb_frame.h"
#include "frame/qeldnnotes.h"
#include "frame/qeldntrc.h"
#include "retrieve/qeldngd0.h"
#include "retrieve/qeldngdd.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldngdd_blocks.cc";

// The description of one walked block.
QelDfBlockDesc Describe(NotesNoteHandle note, const WalkedBlock& b) {
    QelDfBlockDesc d{};
    d.block = b.number;
    d.kind = static_cast<int32_t>(b.kind);
    std::memcpy(d.name, b.name, sizeof d.name);
    d.name[sizeof d.name - 1] = '\0';
    if (b.kind == BlockKind::File) {
        uint32_t size = 0;
        if (attachedFileSize(note, b.attachName, &size) == 0) {
            d.size = size;
        } else {
            d.problems |= QELDF_BLOCK_NO_DATA;
        }
    } else {
        d.size = static_cast<uint32_t>(std::min<int64_t>(b.bodyBytes, UINT32_MAX));
    }
    uint8_t ddd[kDddSize] = {};
    int32_t size = kDddSize;
    if (dddOfBlockName(note, b.name, ddd, &size) == 0) {
        std::memcpy(&d.ddd, ddd, sizeof d.ddd);
    } else {
        d.problems |= QELDF_BLOCK_NO_DDD;
        std::memset(&d.ddd, 0, sizeof d.ddd);
    }
    return d;
}

}  // namespace

int32_t GetBlockDescription(int32_t folderId, int32_t noteId, int32_t* count,
                            QelDfBlockDesc* blocks) {
    FIO_TRACE(kTraceEntry, "GetBlockDescription", "GetBlockDescription()");
    std::unique_ptr<FolderRecord> folder(new (std::nothrow) FolderRecord{});
    if (!folder) return DF_MEMORY_ERROR;
    int32_t result = qelDnftGetTableByFolderId(folderId, folder.get());
    if (result != DF_SUCCESS) {
        FIO_TRACE(kTraceError, "GetBlockDescription",
                  "GetBlockDescription(): qelDnftGetTableByFolderId fail");
        return result;
    }
    DbHandle db;
    NotesStatus status = NSFDbOpen(folder->dbPath, db.out());
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "GetBlockDescription(): DF_NOTES_DB_OPEN_ERROR");
        return DF_NOTES_DB_OPEN_ERROR;
    }
    if (!CheckDbAccess(db.get(), kAccessRead)) {
        FIO_TRACE(kTraceError, "GetBlockDescription",
                  "GetBlockDescription(): folder access rejected");
        return DF_ACCESS_REJECTED;
    }
    NoteHandle note;
    status = NSFNoteOpen(db.get(), static_cast<NotesNoteId>(noteId), 0, note.out());
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "GetBlockDescription(): DF_DOCUMENT_NOT_FOUND");
        return DF_DOCUMENT_NOT_FOUND;
    }
    std::vector<WalkedBlock> walked;
    if (listBlocks(ExtractSource{note.get(), folder->docContentItem}, &walked) != 0) {
        FIO_TRACE(kTraceError, "GetBlockDescription", "GetBlockDescription(): listBlocks fail");
        return DF_READ_ERROR;
    }
    const size_t room = static_cast<size_t>(*count);
    for (size_t i = 0; i < walked.size() && i < room; ++i) {
        blocks[i] = Describe(note.get(), walked[i]);
    }
    *count = static_cast<int32_t>(std::min<size_t>(walked.size(), INT32_MAX));
    return DF_SUCCESS;
}

}  // namespace qeldf

using namespace qeldf;

extern "C" {

QELDF_API int32_t qelDfGetBlockDescription(const int32_t* folderId, int32_t noteId,
                                           int32_t* count, QelDfBlockDesc* blocks) {
    static constexpr const char* kSource = "qeldngdd_blocks.cc";
    try {
        FIO_TRACE(kTraceEntry, "qelDfGetBlockDescription", "qelDfGetBlockDescription():");
        if (int32_t gate = FrameGate(); gate != DF_SUCCESS) return gate;
        if (!folderId || !count || *count < 0 || noteId < 0 || (*count > 0 && !blocks)) {
            return DF_INVALID_HANDLE;
        }
        const int32_t folder = *folderId;
        return RunSingleCall([&] { return GetBlockDescription(folder, noteId, count, blocks); });
    } catch (const std::bad_alloc&) {
        return DF_MEMORY_ERROR;
    } catch (...) {
        return DF_FAILURE;
    }
}

}  // extern "C"
