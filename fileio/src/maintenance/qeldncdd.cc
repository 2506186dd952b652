// qeldncdd.cc - qelDfChangeDocDesc: a stored document's owner and comment texts replaced in
// the items its folder names for them, after the folder's read-only mark and the user's
// access are checked; the note is saved only when every item was set.
#include "maintenance/qeldncdd.h"

#include <new>
#include <vector>

#include "inotes.h"
#include "qeldf.h"
#include "frame/qeldndhb_frame.h"
#include "folders/qeldnfth.h"
#include "frame/qeldnnotes.h"
#include "folders/qeldnsd0_access.h"
#include "frame/qeldntrc.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldncdd.cc";

// A text argument: given (non-null) with 0..32767 bytes, or absent (null) with length 0.
bool TextArgumentOk(const char* text, int32_t length) {
    return length >= 0 && length <= kMaxDescText && (text || length == 0);
}

// Translates a given text into the Notes character set and sets the item to it.
int32_t SetDescItem(NotesNoteHandle note, const char* item, const char* text, int32_t length) {
    if (!text) return DF_SUCCESS;
    // A translated text may grow; twice the length and a terminator leave it room. With at
    // most 32767 bytes in, every size fits the translation's 16-bit arguments.
    std::vector<char> buffer;
    try {
        buffer.resize(2 * static_cast<size_t>(length) + 1);
    } catch (const std::bad_alloc&) {
        FIO_TRACE(kTraceError, "ChangeDocDesc", "ChangeDocDesc(): memory allocation error");
        return DF_FAILURE;
    }
    uint16_t written = OSTranslate(NOTES_XLATE_NATIVE_TO_NOTES, text, static_cast<uint16_t>(length),
                                   buffer.data(), static_cast<uint16_t>(buffer.size()));
    // Nothing out of a text that is not empty is a failed translation, not an empty text:
    // writing it would wipe the item.
    if (written == 0 && length > 0) {
        FIO_TRACE(kTraceError, "ChangeDocDesc", "ChangeDocDesc(): OSTranslate");
        return DF_FAILURE;
    }
    NotesStatus status = NSFItemSetText(note, item, buffer.data(), written);
    if (status != NOTES_OK) {
        FIO_TRACE(kTraceError, "ChangeDocDesc", "ChangeDocDesc(): NSFItemSetText");
        FIO_ERROR_MESSAGE(status);
        return DF_FAILURE;
    }
    return DF_SUCCESS;
}

}  // namespace

int32_t ChangeDocDesc(int32_t folderId, int32_t noteId, const char* owner, int32_t ownerLength,
                      const char* comment, int32_t commentLength) {
    FIO_TRACE(kTraceEntry, "ChangeDocDesc", "ChangeDocDesc():");
    if (noteId < 0) {
        FIO_TRACE(kTraceError, "ChangeDocDesc", "ChangeDocDesc(): invalid document ID");
        return DF_INVALID_HANDLE;
    }
    if (!TextArgumentOk(owner, ownerLength)) {
        FIO_TRACE(kTraceError, "ChangeDocDesc", "ChangeDocDesc(): invalid owner name");
        return DF_FAILURE;
    }
    if (!TextArgumentOk(comment, commentLength)) {
        FIO_TRACE(kTraceError, "ChangeDocDesc", "ChangeDocDesc(): invalid doc comment");
        return DF_FAILURE;
    }
    FolderRecord folder{};
    int32_t result = qelDnftGetTableByFolderId(folderId, &folder);
    if (result != DF_SUCCESS) {
        FIO_TRACE(kTraceError, "ChangeDocDesc", "ChangeDocDesc(): qelDnftGetTableByFolderId");
        return result;
    }
    if (folder.readOnly == 1) return DF_ACCESS_REJECTED;

    DbHandle db;
    NotesStatus status = NSFDbOpen(folder.dbPath, db.out());
    if (status != NOTES_OK) {
        FIO_TRACE(kTraceError, "ChangeDocDesc", "ChangeDocDesc(): NSFDbOpen");
        FIO_ERROR_MESSAGE(status);
        FIO_TRACE_NOTES_ERROR(status, "ChangeDocDesc(): NSFDbOpen");
        return StorageFailureCode(status, DF_FOLDER_OPEN_ERROR);
    }
    if (!CheckDbAccess(db.get(), kAccessChange)) {
        FIO_TRACE(kTraceError, "ChangeDocDesc", "ChangeDocDesc(): folder access rejected");
        return DF_ACCESS_REJECTED;
    }
    NoteHandle note;
    status = NSFNoteOpen(db.get(), static_cast<NotesNoteId>(noteId), 0, note.out());
    if (status != NOTES_OK) {
        FIO_TRACE(kTraceError, "ChangeDocDesc", "ChangeDocDesc(): NSFNoteOpen");
        FIO_ERROR_MESSAGE(status);
        return DF_DOCUMENT_NOT_FOUND;
    }
    // Only documents have a description; the folder's design notes (its agents, its access
    // list) are not changed through this call.
    NotesNoteInfo info{};
    status = NSFNoteGetInfo(note.get(), &info);
    if (status != NOTES_OK || info.noteClass != NOTES_CLASS_DOCUMENT) {
        FIO_TRACE(kTraceError, "ChangeDocDesc", "ChangeDocDesc(): not a document");
        if (status != NOTES_OK) FIO_ERROR_MESSAGE(status);
        return DF_DOCUMENT_NOT_FOUND;
    }
    result = SetDescItem(note.get(), folder.docOwnerItem, owner, ownerLength);
    if (result != DF_SUCCESS) return result;
    result = SetDescItem(note.get(), folder.docCommentItem, comment, commentLength);
    if (result != DF_SUCCESS) return result;
    status = NSFNoteUpdate(note.get(), 0);
    if (status != NOTES_OK) {
        FIO_TRACE(kTraceError, "ChangeDocDesc", "ChangeDocDesc(): NSFNoteUpdate");
        FIO_ERROR_MESSAGE(status);
        FIO_TRACE_NOTES_ERROR(status, "ChangeDocDesc(): NSFNoteUpdate");
        return StorageFailureCode(status, DF_FAILURE);
    }
    return DF_SUCCESS;
}

}  // namespace qeldf

using namespace qeldf;

extern "C" {

QELDF_API int32_t qelDfChangeDocDesc(const int32_t* folderId, int32_t noteId, const char* owner,
                                     int32_t ownerLength, const char* comment,
                                     int32_t commentLength) {
    static constexpr const char* kSource = "qeldncdd.cc";
    try {
        FIO_TRACE(kTraceEntry, "qelDfChangeDocDesc", "qelDfChangeDocDesc():");
        return RunSingleCall([&]() {
            if (!folderId) return DF_INVALID_HANDLE;
            return ChangeDocDesc(*folderId, noteId, owner, ownerLength, comment, commentLength);
        });
    } catch (const std::bad_alloc&) {
        return DF_MEMORY_ERROR;
    } catch (...) {
        return DF_FAILURE;
    }
}

}  // extern "C"
