// qeldnsd3_note.cc - building the copy of a document: the new note in the destination
// database with its "Form", the owner, comment and body items under the destination's names,
// the "DDD" items and the attached files, the creation time, and the two folders' agents.
#include "qeldf.h"
#include "folders/qeldnagt.h"
#include "retrieve/qeldngd0.h"
#include "frame/qeldnnotes.h"
#include "tempfiles/qeldnsd0_tmp.h"
#include "maintenance/qeldnsd3.h"
#include "frame/qeldntrc.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldnsd3.cc";

bool IsItemNotFound(NotesStatus status) {
    return (status & NOTES_ERR_MASK) == NOTES_ERR_ITEM_NOT_FOUND;
}

// Whether the source note has an item of that name. Only "not found" means absent: any other
// failure to look is an unreadable source (346), so that nothing is left out unnoticed.
int32_t HasItem(NotesNoteHandle source, const char* name, bool* present) {
    NotesStatus status =
        NSFItemInfo(source, name, NOTES_NAME_NUL_TERMINATED, nullptr, nullptr, nullptr, nullptr);
    *present = (status == NOTES_OK);
    if (status == NOTES_OK || IsItemNotFound(status)) return DF_SUCCESS;
    FIO_TRACE_NOTES_ERROR(status, "dnCopyNote() : NSFItemInfo() fail");
    return DF_NOTES_ITEM_INFO_ERROR;
}

// Prepares a folder's agent on db and applies it to note. failText names the agent's role in
// the trace of a failed preparation. Returns 0 or failCode.
int32_t RunAgent(NotesDbHandle db, const char* agent, NotesNoteHandle note, const char* failText,
                 int32_t failCode) {
    NotesComputeHandle first = 0, second = 0;
    int32_t result = DF_SUCCESS;
    if (GetComputeHandle(db, agent, &first, &second) != 0) {
        FIO_TRACE(kTraceError, "dnCopyNote", failText);
        result = failCode;
    } else if (ApplyComputeHandle(note, first, second) != 0) {
        FIO_TRACE(kTraceError, "dnCopyNote", "dnCopyNote() : ApplyComputeHandle fail");
        result = failCode;
    } else {
        FIO_TRACE(kTraceEntry, "dnCopyNote", "dnCopyNote() : ApplyComputeHandle OK");
    }
    if (first != 0) ReleaseComputeHandle(first);
    if (second != 0) ReleaseComputeHandle(second);
    return result;
}

// Everything the new note takes from the source, in this order: its form, the owner, comment
// and body items, the descriptor items, the attached files, the creation time (option 0).
// Returns 0 or the first failure's code.
int32_t FillNewNote(NotesNoteHandle source, const FolderRecord& sourceFolder,
                    NotesNoteHandle target, const FolderRecord& destinationFolder,
                    int32_t option) {
    NotesStatus status =
        NSFItemSetText(target, "Form", destinationFolder.formName, NOTES_NUL_TERMINATED);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "dnCopyNote() : NSFItemSetText fail");
        return DF_NOTES_ITEM_SETTEXT_ERROR;
    }
    const char* pairs[][2] = {
        {sourceFolder.docOwnerItem, destinationFolder.docOwnerItem},
        {sourceFolder.docCommentItem, destinationFolder.docCommentItem},
        {sourceFolder.docContentItem, destinationFolder.docContentItem},
    };
    for (const auto& pair : pairs) {
        int32_t result = dnCopyItem(source, pair[0], target, pair[1]);
        if (result != DF_SUCCESS) return result;
    }
    bool present = false;
    if (int32_t result = HasItem(source, "DDD", &present); result != DF_SUCCESS) return result;
    if (present) {
        if (int32_t result = dnCopyItem(source, "DDD", target, "DDD"); result != DF_SUCCESS) {
            return result;
        }
    }
    if (int32_t result = HasItem(source, "$FILE", &present); result != DF_SUCCESS) return result;
    if (present) {
        int32_t result = dnCopyAttachedFile(source, "$FILE", target, "$FILE");
        if (result != DF_SUCCESS) return result;
    }
    if (option == QELDF_COPY_KEEP_CREATED) return CopyCreationTime(source, target);
    return DF_SUCCESS;
}

}  // namespace

bool IsDocument(NotesNoteHandle note) {
    NotesNoteInfo info{};
    NotesStatus status = NSFNoteGetInfo(note, &info);
    if (status != NOTES_OK) FIO_ERROR_MESSAGE(status);
    return status == NOTES_OK && info.noteClass == NOTES_CLASS_DOCUMENT;
}

int32_t dnCopyItem(NotesNoteHandle source, const char* name, NotesNoteHandle target,
                   const char* newName) {
    FIO_TRACE(kTraceEntry, "dnCopyItem", "dnCopyItem()");
    NotesBlockRef item{};
    NotesStatus status =
        NSFItemInfo(source, name, NOTES_NAME_NUL_TERMINATED, &item, nullptr, nullptr, nullptr);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "dnCopyItem() : NSFItemInfo() fail");
        return DF_NOTES_ITEM_INFO_ERROR;
    }
    for (;;) {
        uint16_t flags = 0, type = 0;
        NotesBlockRef value{};
        uint32_t length = 0;
        status = NSFItemQuery(source, item, nullptr, 0, nullptr, &flags, &type, &value, &length);
        if (status != NOTES_OK) {
            FIO_TRACE_NOTES_ERROR(status, "dnCopyItem() : NSFItemQuery() fail");
            return DF_NOTES_ITEM_APPEND_ERROR;
        }
        // The value block begins with its type word, so the append takes type and bytes as
        // they are: no conversion through text.
        status = NSFItemAppendByBlock(target, flags, newName, NOTES_NAME_NUL_TERMINATED, value,
                                      length);
        if (status != NOTES_OK) {
            FIO_TRACE_NOTES_ERROR(status, "dnCopyItem() : NSFItemAppend() fail");
            return DF_NOTES_ITEM_APPEND_ERROR;
        }
        status = NSFItemInfoNext(source, item, name, NOTES_NAME_NUL_TERMINATED, &item, nullptr,
                                 nullptr, nullptr);
        if (IsItemNotFound(status)) return DF_SUCCESS;
        if (status != NOTES_OK) {
            FIO_TRACE_NOTES_ERROR(status, "dnCopyItem() : NSFItemInfoNext() fail");
            return DF_NOTES_ITEM_INFO_ERROR;
        }
    }
}

int32_t dnCopyAttachedFile(NotesNoteHandle source, const char* name, NotesNoteHandle target,
                           const char* newName) {
    FIO_TRACE(kTraceEntry, "dnCopyAttachedFile", "dnCopyAttachedFile()");
    NotesBlockRef item{};
    NotesStatus status =
        NSFItemInfo(source, name, NOTES_NAME_NUL_TERMINATED, &item, nullptr, nullptr, nullptr);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "dnCopyAttachedFile() : NSFItemInfo() fail");
        return DF_NOTES_ITEM_INFO_ERROR;
    }
    for (;;) {
        NotesBlockRef value{};
        uint32_t length = 0;
        status = NSFItemQuery(source, item, nullptr, 0, nullptr, nullptr, nullptr, &value, &length);
        if (status != NOTES_OK) {
            FIO_TRACE_NOTES_ERROR(status, "dnCopyAttachedFile() : NSFItemQuery() fail");
            return DF_NOTES_ITEM_INFO_ERROR;
        }
        // The file object's name is read within the value's bounds; a damaged object is an
        // unreadable attachment, not a name to guess.
        char fileName[kAttachNameSize] = "";
        if (attachedFileName(value, length, fileName) != 0) {
            FIO_TRACE(kTraceError, "dnCopyAttachedFile",
                      "dnCopyAttachedFile() : bad file object");
            return DF_NOTES_ITEM_INFO_ERROR;
        }
        char tempName[kTempNameSize] = "";
        TempFileLock lock;
        if (!qelCreateTempFile("QELT", tempName, kTempDirRetrieve, &lock)) {
            FIO_TRACE(kTraceError, "dnCopyAttachedFile",
                      "dnCopyAttachedFile() : CreateTempFile fail");
            return DF_FILE_OPEN_ERROR;
        }
        int32_t result = DF_SUCCESS;
        status = NSFNoteExtractFile(source, item, tempName, nullptr);
        if (status != NOTES_OK) {
            FIO_TRACE(kTraceError, "dnCopyAttachedFile",
                      "dnCopyAttachedFile() : NSFNoteExtractFile fail");
            FIO_TRACE_NOTES_ERROR(status, "dnCopyAttachedFile() : NSFNoteExtractFile");
            result = StorageFailureCode(status, DF_FILE_OPEN_ERROR);
        } else {
            status = NSFNoteAttachFile(target, newName, NOTES_NAME_NUL_TERMINATED, tempName,
                                       fileName, NOTES_ATTACH_ENCODING_PLAIN);
            if (status != NOTES_OK) {
                FIO_TRACE(kTraceError, "dnCopyAttachedFile",
                          "dnCopyAttachedFile() : NSFNoteAttachFile fail");
                FIO_TRACE_NOTES_ERROR(status, "dnCopyAttachedFile() : NSFNoteAttachFile");
                result = StorageFailureCode(status, DF_FILE_OPEN_ERROR);
            }
        }
        // The file goes after every attachment, whether or not it was taken.
        lock.remove();
        if (result != DF_SUCCESS) return result;
        status = NSFItemInfoNext(source, item, name, NOTES_NAME_NUL_TERMINATED, &item, nullptr,
                                 nullptr, nullptr);
        if (IsItemNotFound(status)) return DF_SUCCESS;
        if (status != NOTES_OK) {
            FIO_TRACE_NOTES_ERROR(status, "dnCopyAttachedFile() : NSFItemInfoNext() fail");
            return DF_NOTES_ITEM_INFO_ERROR;
        }
    }
}

int32_t CopyCreationTime(NotesNoteHandle source, NotesNoteHandle target) {
    NotesNoteInfo from{}, to{};
    NotesStatus status = NSFNoteGetInfo(source, &from);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "CopyCreationTime() : NSFNoteGetInfo fail");
        return DF_NOTES_ITEM_INFO_ERROR;
    }
    status = NSFNoteGetInfo(target, &to);
    if (status == NOTES_OK) {
        to.oid.created = from.oid.created;
        status = NSFNoteSetOriginatorId(target, &to.oid);
    }
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "CopyCreationTime() : NSFNoteSetOriginatorId fail");
        return DF_NOTES_ITEM_APPEND_ERROR;
    }
    return DF_SUCCESS;
}

int32_t dnCopyNote(NotesDbHandle sourceDb, const FolderRecord& sourceFolder, NotesNoteId noteId,
                   NotesDbHandle destinationDb, const FolderRecord& destinationFolder,
                   NotesNoteId* newNoteId, int32_t option) {
    FIO_TRACE(kTraceEntry, "dnCopyNote", "dnCopyNote()");
    NoteHandle source;
    NotesStatus status = NSFNoteOpen(sourceDb, noteId, 0, source.out());
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "dnCopyNote() : NSFNoteOpen() fail");
        return DF_DOCUMENT_NOT_FOUND;
    }
    if (!IsDocument(source.get())) {
        FIO_TRACE(kTraceError, "dnCopyNote", "dnCopyNote() : not a document");
        return DF_DOCUMENT_NOT_FOUND;
    }
    // The agent changes the source note in memory only; it is never saved.
    if (sourceFolder.preProcessAgent[0] != '\0') {
        int32_t result =
            RunAgent(sourceDb, sourceFolder.preProcessAgent, source.get(),
                     "dnCopyNote() : GetComputeHandle fail in preprocess agent",
                     DF_NOTES_NOTE_CREATE_ERROR);
        if (result != DF_SUCCESS) return result;
    }
    // Until it is saved the new note is only in memory: every return below that comes before
    // the save discards it (and the data of its attachments) when the owner closes it.
    NoteHandle target;
    status = NSFNoteCreate(destinationDb, target.out());
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "dnCopyNote() : NSFNoteCreate() fail");
        return DF_NOTES_NOTE_CREATE_ERROR;
    }
    int32_t result = FillNewNote(source.get(), sourceFolder, target.get(), destinationFolder,
                                 option);
    if (result != DF_SUCCESS) {
        FIO_TRACE(kTraceError, "dnCopyNote", "dnCopyNote() : dnCopyItem fail");
        return result;
    }
    if (destinationFolder.postProcessAgent[0] != '\0') {
        result = RunAgent(destinationDb, destinationFolder.postProcessAgent, target.get(),
                          "dnCopyNote() : GetComputeHandle fail in postprocess agent",
                          DF_NOTES_NOTE_UPDATE_ERROR);
        if (result != DF_SUCCESS) return result;
    }
    status = NSFNoteUpdate(target.get(), 0);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "dnCopyNote() : NSFNoteUpdate() fail");
        return StorageFailureCode(status, DF_NOTES_NOTE_UPDATE_ERROR);
    }
    NotesNoteId id = 0;
    status = NSFNoteGetId(target.get(), &id);
    if (status != NOTES_OK) {
        // The copy is saved already; its ID is also part of the note's information.
        FIO_TRACE_NOTES_ERROR(status, "dnCopyNote() : NSFNoteGetId fail");
        NotesNoteInfo info{};
        status = NSFNoteGetInfo(target.get(), &info);
        id = info.noteId;
    }
    if (status != NOTES_OK || id == 0) {
        FIO_TRACE_NOTES_ERROR(status, "dnCopyNote() : NSFNoteGetInfo fail");
        return DF_NOTES_NOTE_UPDATE_ERROR;
    }
    *newNoteId = id;
    return DF_SUCCESS;
}

}  // namespace qeldf
