// qeldnsd3.cc - copy, move and delete of documents: the folder lookups, read-only marks and
// access checks of both folders, the databases opened and closed around the copy of the note
// (qeldnsd3_note.cc), the deletion of a moved or deleted note, and the exported entry points
// qelDfCopyDoc, qelDfMoveDoc and qelDfDeleteDoc.
#include "maintenance/qeldnsd3.h"

#include <memory>
#include <new>
#include <string>

#include "qeldf.h"
#include "frame/qeldndhb_frame.h"
#include "frame/qeldnnotes.h"
#include "folders/qeldnsd0_access.h"
#include "frame/qeldntrc.h"

namespace qeldf {
namespace {

// Copies, moves and deletes a note between folder databases. Copy and move share one body, steered
// by a small descriptor: it clears the source folder first, then the destination, has the note
// copied, and for a move deletes the original last. Deletion has its own shorter path, which also
// checks that the note is a document. The exported functions pass the frame's gate, check their
// pointers, run the work through RunSingleCall and turn exceptions into result codes.
constexpr const char* kSource = "qeldnsd3.cc";

// A folder record of an operation's own, zero-filled; null when it cannot be allocated.
std::unique_ptr<FolderRecord> NewRecord() {
    // The non-throwing new lets callers test for null and trace the failure themselves; the empty
    // braces zero the record before the folder lookup fills it.
    return std::unique_ptr<FolderRecord>(new (std::nothrow) FolderRecord{});
}

// What differs between a copy and a move: the routine's name in traces and texts, and the
// checks and deletion of the source.
struct Transfer {
    const char* name;  // "CopyDoc" or "MoveDoc"
    // True asks for delete access on the source instead of read access, refuses a read-only source
    // and deletes the original after the copy.
    bool move;
};

// Traces "<name>() : <what>" at the level.
void Say(const Transfer& t, uint32_t level, const char* what) {
    const std::string text = std::string(t.name) + "() : " + what;
    FIO_TRACE(level, t.name, text.c_str());
}

// The record made here names TraceNotesError as its function, so the prefix in the text is what
// tells a copy from a move.
void SayNotes(const Transfer& t, NotesStatus status, const char* what) {
    const std::string text = std::string(t.name) + "() : " + what;
    FIO_TRACE_NOTES_ERROR(status, text.c_str());
}

// The common body of CopyDoc and MoveDoc.
int32_t TransferDoc(const Transfer& t, int32_t sourceFolder, int32_t noteId,
                    int32_t destinationFolder, int32_t option, int32_t* newNoteId) {
    FIO_TRACE(kTraceEntry, t.name, (std::string(t.name) + "()").c_str());
    // Folder 0 is refused as a destination before any lookup or database is touched, for copies as
    // well as moves.
    if (destinationFolder == 0) {
        Say(t, kTraceError, "destination folder is PublicDefaultFolder");
        return DF_DEST_ACCESS_REJECTED;
    }
    std::unique_ptr<FolderRecord> source = NewRecord();
    if (!source) {
        Say(t, kTraceError, "DF_MEMORY_ERROR");
        return DF_MEMORY_ERROR;
    }
    // The lookup's own code is replaced by one that names the source, as the destination lookup
    // below does for its side, so the caller can tell which of the two folders failed.
    if (qelDnftGetTableByFolderId(sourceFolder, source.get()) != DF_SUCCESS) {
        Say(t, kTraceEntry, "qelDnftGetByFolderId fail");
        return DF_SOURCE_FOLDER_NOT_FOUND;
    }
    // Only a move changes the source, so a copy out of a read-only folder goes on.
    if (t.move && source->readOnly != 0) {
        Say(t, kTraceError, "source folder is READONLY");
        return DF_SOURCE_ACCESS_REJECTED;
    }
    DbHandle sourceDb;
    NotesStatus status = NSFDbOpen(source->dbPath, sourceDb.out());
    if (status != NOTES_OK) {
        SayNotes(t, status, "DF_NOTES_DB_OPEN_ERROR");
        return StorageFailureCode(status, DF_NOTES_DB_OPEN_ERROR);
    }
    if (!CheckDbAccess(sourceDb.get(), t.move ? kAccessDelete : kAccessRead)) {
        Say(t, kTraceError, "source folder access rejected");
        return DF_SOURCE_ACCESS_REJECTED;
    }
    std::unique_ptr<FolderRecord> destination = NewRecord();
    if (!destination) {
        Say(t, kTraceError, "DF_MEMORY_ERROR");
        return DF_MEMORY_ERROR;
    }
    // The destination is looked at only once the source has passed, so when both folders are bad
    // the caller gets the source's code.
    if (qelDnftGetTableByFolderId(destinationFolder, destination.get()) != DF_SUCCESS) {
        Say(t, kTraceEntry, "qelDnftGetByFolderId fail");
        return DF_DEST_FOLDER_NOT_FOUND;
    }
    // Unlike the source's mark, this one counts for both operations, since each writes a new note
    // here.
    if (destination->readOnly != 0) {
        Say(t, kTraceError, "destination folder is READONLY");
        return DF_DEST_ACCESS_REJECTED;
    }
    DbHandle destinationDb;
    status = NSFDbOpen(destination->dbPath, destinationDb.out());
    if (status != NOTES_OK) {
        SayNotes(t, status, "DF_NOTES_DB_OPEN_ERROR");
        return StorageFailureCode(status, DF_NOTES_DB_OPEN_ERROR);
    }
    if (!CheckDbAccess(destinationDb.get(), kAccessCreate)) {
        Say(t, kTraceError, "destination folder access rejected");
        return DF_DEST_ACCESS_REJECTED;
    }
    // The new ID is kept in a local until the copy has succeeded, so every earlier return leaves
    // the caller's *newNoteId untouched.
    NotesNoteId copyId = 0;
    int32_t result = dnCopyNote(sourceDb.get(), *source, static_cast<NotesNoteId>(noteId),
                                destinationDb.get(), *destination, &copyId, option);
    if (result != DF_SUCCESS) {
        Say(t, kTraceError, "CopyNote() fail");
        return result;
    }
    Say(t, kTraceEntry, "CopyNote OK");
    if (t.move) {
        // The original goes only after the copy has succeeded. In the reverse order a failed copy
        // would lose the document; this way a failed delete leaves it in both folders.
        status = NSFNoteDelete(sourceDb.get(), static_cast<NotesNoteId>(noteId),
                               NOTES_DELETE_FORCE);
        if (status != NOTES_OK) {
            // The copy is saved and stays; the caller learns where it is.
            SayNotes(t, status, "NSFNoteDelete() fail");
            *newNoteId = static_cast<int32_t>(copyId);
            // A full database or a read-only one replaces the delete code here, and a failed open
            // can give those same two codes. The ID set just above is what shows that a copy
            // exists.
            return StorageFailureCode(status, DF_NOTES_NOTE_DELETE_ERROR);
        }
    }
    *newNoteId = static_cast<int32_t>(copyId);
    return DF_SUCCESS;
}

}  // namespace

int32_t CopyDoc(int32_t sourceFolder, int32_t noteId, int32_t destinationFolder, int32_t option,
                int32_t* newNoteId) {
    return TransferDoc({"CopyDoc", false}, sourceFolder, noteId, destinationFolder, option,
                       newNoteId);
}

int32_t MoveDoc(int32_t sourceFolder, int32_t noteId, int32_t destinationFolder, int32_t option,
                int32_t* newNoteId) {
    return TransferDoc({"MoveDoc", true}, sourceFolder, noteId, destinationFolder, option,
                       newNoteId);
}

// Deletes one document after the folder's read-only mark, the user's delete access and the note's
// kind have been checked, in that order. With only one folder involved, the lookup's code is
// returned unchanged, unlike in TransferDoc.
int32_t DeleteDoc(int32_t folder, int32_t noteId) {
    FIO_TRACE(kTraceEntry, "DeleteDoc", "DeleteDoc()");
    std::unique_ptr<FolderRecord> record = NewRecord();
    if (!record) {
        FIO_TRACE(kTraceError, "DeleteDoc", "DeleteDoc() : DF_MEMORY_ERROR");
        return DF_MEMORY_ERROR;
    }
    int32_t result = qelDnftGetTableByFolderId(folder, record.get());
    if (result != DF_SUCCESS) {
        FIO_TRACE(kTraceEntry, "DeleteDoc", "DeleteDoc() : qelDnftGetByFolderId fail");
        return result;
    }
    if (record->readOnly != 0) {
        FIO_TRACE(kTraceError, "DeleteDoc", "DeleteDoc() : folder is READONLY");
        return DF_ACCESS_REJECTED;
    }
    DbHandle db;
    NotesStatus status = NSFDbOpen(record->dbPath, db.out());
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "DeleteDoc() : DF_NOTES_DB_OPEN_ERROR");
        return StorageFailureCode(status, DF_NOTES_DB_OPEN_ERROR);
    }
    if (!CheckDbAccess(db.get(), kAccessDelete)) {
        FIO_TRACE(kTraceError, "DeleteDoc", "DeleteDoc() : access rejected");
        return DF_ACCESS_REJECTED;
    }
    {
        // The note is opened only to learn what it is. The inner block ends the handle's life
        // before the delete below, which works by note ID.
        NoteHandle note;
        status = NSFNoteOpen(db.get(), static_cast<NotesNoteId>(noteId), 0, note.out());
        if (status != NOTES_OK) {
            FIO_TRACE_NOTES_ERROR(status, "DeleteDoc() : NSFNoteOpen() fail");
            return DF_DOCUMENT_NOT_FOUND;
        }
        // An ID can also name a note that is not a document, such as one of the folder's design
        // notes. Such a note is reported as not found and kept.
        if (!IsDocument(note.get())) {
            FIO_TRACE(kTraceError, "DeleteDoc", "DeleteDoc() : not a document");
            return DF_DOCUMENT_NOT_FOUND;
        }
    }
    // Any failure other than a full or read-only database is reported as document not found.
    status = NSFNoteDelete(db.get(), static_cast<NotesNoteId>(noteId), NOTES_DELETE_FORCE);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "DeleteDoc() : NSFNoteDelete() fail");
        return StorageFailureCode(status, DF_DOCUMENT_NOT_FOUND);
    }
    FIO_TRACE(kTraceEntry, "DeleteDoc", "DeleteDoc() : note deleted");
    return DF_SUCCESS;
}

}  // namespace qeldf

using namespace qeldf;

extern "C" {

// The gate comes before the argument check, so its code wins even when the folder pointer is null.
// Both catch clauses keep C++ exceptions from crossing the C interface.
QELDF_API int32_t qelDfDeleteDoc(const int32_t* folderId, int32_t noteId) {
    static constexpr const char* kSource = "qeldnsd3.cc";
    try {
        FIO_TRACE(kTraceEntry, "qelDfDeleteDoc", "qelDfDeleteDoc():");
        if (int32_t gate = FrameGate(); gate != DF_SUCCESS) return gate;
        if (!folderId) return DF_INVALID_HANDLE;
        // The ID is read once here, so the call below works on a copy and not on the caller's
        // variable.
        const int32_t folder = *folderId;
        return RunSingleCall([&] { return DeleteDoc(folder, noteId); });
    } catch (const std::bad_alloc&) {
        return DF_MEMORY_ERROR;
    } catch (...) {
        return DF_FAILURE;
    }
}

QELDF_API int32_t qelDfCopyDoc(const int32_t* sourceFolderId, int32_t noteId,
                               const int32_t* destinationFolderId, int32_t option,
                               int32_t* newNoteId) {
    static constexpr const char* kSource = "qeldnsd3.cc";
    try {
        FIO_TRACE(kTraceEntry, "qelDfCopyDoc", "qelDfCopyDoc():");
        if (int32_t gate = FrameGate(); gate != DF_SUCCESS) return gate;
        // newNoteId must be given too, because the transfer writes through it without a further
        // test.
        if (!sourceFolderId || !destinationFolderId || !newNoteId) return DF_INVALID_HANDLE;
        const int32_t source = *sourceFolderId, destination = *destinationFolderId;
        return RunSingleCall(
            [&] { return CopyDoc(source, noteId, destination, option, newNoteId); });
    } catch (const std::bad_alloc&) {
        // Trace texts of the transfer are built as std::string, which can throw when memory runs
        // out; such an exception arriving here becomes the same code as a failed record
        // allocation.
        return DF_MEMORY_ERROR;
    } catch (...) {
        return DF_FAILURE;
    }
}

// Takes the same steps as qelDfCopyDoc. A failure code does not prove that nothing was written: if
// only the final delete failed, *newNoteId already holds the ID of the saved copy, and a caller
// who simply repeats the move would make a second one.
QELDF_API int32_t qelDfMoveDoc(const int32_t* sourceFolderId, int32_t noteId,
                               const int32_t* destinationFolderId, int32_t option,
                               int32_t* newNoteId) {
    static constexpr const char* kSource = "qeldnsd3.cc";
    try {
        FIO_TRACE(kTraceEntry, "qelDfMoveDoc", "qelDfMoveDoc():");
        if (int32_t gate = FrameGate(); gate != DF_SUCCESS) return gate;
        if (!sourceFolderId || !destinationFolderId || !newNoteId) return DF_INVALID_HANDLE;
        const int32_t source = *sourceFolderId, destination = *destinationFolderId;
        return RunSingleCall(
            [&] { return MoveDoc(source, noteId, destination, option, newNoteId); });
    } catch (const std::bad_alloc&) {
        return DF_MEMORY_ERROR;
    } catch (...) {
        return DF_FAILURE;
    }
}

}  // extern "C"
