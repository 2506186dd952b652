// qeldnsd0_data.cc - the data segments of a store: each data file collected in a locked
// temporary file and handed to the attachment step when it is complete; at the end of the
// document the folder's post-process agent runs on the note, and the note is saved in the
// folder database or a copy of it is delivered into the mail router's mailbox.
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "qeldf.h"
#include "folders/qeldnagt.h"
#include "folders/qeldnfth.h"
#include "store/qeldnsd0.h"
#include "store/qeldnsdd.h"
#include "frame/qeldntrc.h"
#include "qelhost_dos.h"

namespace qeldf {

namespace {

// Takes a store from its first data segment to the saved document. StoreData picks the step from
// the status: a note status first opens a temporary file, a file status appends to it, and
// FinishFile attaches the complete file and steps back to the note status. The end of the document
// runs the agent, then saves or mails the note and leaves the store idle. The steps below
// StoreData only return a code; StoreData turns every code other than 0 and 4 into an abort.
constexpr const char* kSource = "qeldnsd0.cc";
constexpr size_t kMailBoxPathSize = 260;

// Delivers a copy of the note into the mailbox; its note ID into *noteId. Returns 4, 105,
// 312 or 323.
int32_t DeliverToMailBox(StoreState& s, int32_t* noteId) {
    std::vector<char> path;
    try {
        path.assign(kMailBoxPathSize, '\0');
    } catch (const std::bad_alloc&) {
        FIO_TRACE(kTraceError, "StoreData", "StoreData() : DF_MEMORY_ERROR");
        return DF_MEMORY_ERROR;
    }
    qelDnftGetMailBoxName(path.data());
    // Declared before the copy, so the copy is released first when the function returns.
    DbHandle mailBox;
    NotesStatus status = NSFDbOpen(path.data(), mailBox.out());
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "StoreData() : DF_NOTES_DB_OPEN_ERROR");
        return DF_NOTES_DB_OPEN_ERROR;
    }
    NoteHandle copy;
    // Only the copy is moved to the mailbox. The original stays tied to the folder database and is
    // not updated there.
    status = NSFNoteCopy(s.note.get(), copy.out());
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "StoreData() : NSFNoteCopy fail");
        return DF_NOTES_NOTE_UPDATE_ERROR;
    }
    NotesOriginatorId oid{};
    // The mailbox supplies a new originator ID, so the copy is a document of its own there.
    status = NSFDbGenerateOID(mailBox.get(), &oid);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "StoreData() : NSFDbGenerateOID fail");
        return DF_NOTES_NOTE_UPDATE_ERROR;
    }
    NSFNoteSetDb(copy.get(), mailBox.get());
    // Note ID 0 marks the copy as new in the mailbox, so its real ID exists only after the update
    // and is read below it. Database and both IDs have to be set before the update.
    NSFNoteSetId(copy.get(), 0);
    NSFNoteSetOriginatorId(copy.get(), &oid);
    status = NSFNoteUpdate(copy.get(), 0);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "StoreData() : NSFNoteUpdate fail");
        return StorageFailureCode(status, DF_NOTES_NOTE_UPDATE_ERROR);
    }
    NotesNoteId id = 0;
    NSFNoteGetId(copy.get(), &id);
    if (noteId) *noteId = static_cast<int32_t>(id);
    return DF_SEQUENCE_END;
}

// Runs the folder's post-process agent on the note. Returns 0, 370 or 371.
int32_t RunPostProcessAgent(StoreState& s) {
    NotesComputeHandle first = 0, second = 0;
    int32_t result = DF_SUCCESS;
    if (GetComputeHandle(s.db.get(), s.folder.postProcessAgent, &first, &second) != 0) {
        FIO_TRACE(kTraceError, "StoreData", "StoreData() : GetComputeHandle fail");
        result = DF_AGENT_PREPARE_ERROR;
    } else if (ApplyComputeHandle(s.note.get(), first, second) != 0) {
        FIO_TRACE(kTraceError, "StoreData", "StoreData() : ApplyComputeHandle fail");
        result = DF_AGENT_RUN_ERROR;
    } else {
        FIO_TRACE(kTraceEntry, "StoreData", "StoreData() : ApplyComputeHandle OK");
    }
    // Either handle may have been filled even when a step failed, so each is released on its own
    // test.
    if (first != 0) ReleaseComputeHandle(first);
    if (second != 0) ReleaseComputeHandle(second);
    return result;
}

// Closes the finished temporary file, attaches it, deletes it. Returns 0 or the step's code.
int32_t FinishFile(StoreState& s) {
    // The attachment step gets the file by its name in cd, so our handle is closed first. Setting
    // it to 0 keeps a later abort from closing it twice.
    DosClose(s.dataFile);
    s.dataFile = 0;
    int32_t result = qelSetCDRecord(s.cd, s.folder.imageMode, nullptr);
    if (result != DF_SUCCESS) {
        FIO_TRACE(kTraceError, "StoreData", "StoreData() : qelSetCDRecord fail");
    }
    // The file is deleted whether or not the attachment worked, and the name is cleared so that no
    // abort looks for it again.
    if (s.dataLock.held()) {
        s.dataLock.remove();
    } else {
        DosDelete(s.cd.dataFileName);
    }
    s.cd.dataFileName[0] = '\0';
    // Each file status is one above its note status: 2 goes back to 1 and 4 to 3, which keeps the
    // mail choice. This also happens on failure, when the abort has only note and database left to
    // close.
    --s.status;
    return result;
}

}  // namespace

int32_t StoreFirstSegment(StoreState& s, int32_t firstSegment) {
    FIO_TRACE(kTraceEntry, "StoreFirstSegment", "StoreFirstSegment()");
    if (!firstSegment) return DF_INVALID_STATUS;
    // The descriptor comes before the file, so a failure here leaves no file to delete.
    int32_t result = qelPutDDD(s);
    if (result != DF_SUCCESS) {
        FIO_TRACE(kTraceError, "StoreFirstSegment", "StoreData() : qelPutDDD fail");
        return result;
    }
    if (!qelCreateTempFile("QELT", s.cd.dataFileName, kTempDirStore, &s.dataLock)) {
        FIO_TRACE(kTraceError, "StoreFirstSegment", "StoreData() : CreateTempFile fail");
        return DF_FILE_OPEN_ERROR;
    }
    // The file's status moves on now, so that any failure from here deletes it.
    ++s.status;
    // The file was created just before, so the open accepts only an existing one. Other processes
    // are kept from writing to it while segments arrive.
    QelHostStatus status =
        DosOpen(s.cd.dataFileName, &s.dataFile, nullptr, QEL_FILE_NORMAL,
                QEL_OPEN_ACTION_OPEN_IF_EXISTS | QEL_OPEN_ACTION_FAIL_IF_NEW,
                QEL_OPEN_ACCESS_READWRITE | QEL_OPEN_SHARE_DENYWRITE | QEL_OPEN_FLAGS_SEQUENTIAL |
                    QEL_OPEN_FLAGS_NOINHERIT | QEL_OPEN_FLAGS_FAIL_ON_ERROR);
    if (status != QEL_HOST_OK) {
        // A handle of 0 tells the abort that there is nothing to close, only a file to delete.
        s.dataFile = 0;
        FIO_TRACE(kTraceError, "StoreFirstSegment", "StoreData() : DosOpen() fail");
        return DF_FILE_OPEN_ERROR;
    }
    return DF_SUCCESS;
}

int32_t StoreNextSegment(StoreState& s, int32_t firstSegment, int32_t endOfBlock,
                         int32_t endOfDocument, const void* buffer, int32_t size,
                         int32_t* noteId) {
    FIO_TRACE(kTraceEntry, "StoreNextSegment", "StoreNextSegment()");
    // A file is already being received, so a second first-segment flag is an error in the
    // sequence.
    if (firstSegment) return DF_INVALID_STATUS;
    int32_t result = DF_SUCCESS;
    if (size > 0) {
        uint32_t written = 0;
        QelHostStatus status =
            DosWrite(s.dataFile, buffer, static_cast<uint32_t>(size), &written);
        if (status != QEL_HOST_OK) {
            FIO_TRACE(kTraceError, "StoreNextSegment", "StoreData() : DF_WRITE_ERROR");
            result = DF_WRITE_ERROR;
        } else if (written != static_cast<uint32_t>(size)) {
            // A write that the system took but could not complete: the device is full.
            FIO_TRACE(kTraceError, "StoreNextSegment", "StoreData() : Disk full");
            result = DF_DISK_FULL;
        }
    }
    // With document type 1 each end of block completes a file, so three blocks become three
    // attachments. With type 2 the block ends are passed over until the end of the document, and
    // the same three blocks become one.
    if (result == DF_SUCCESS && endOfBlock &&
        (s.documentType == QELDF_DOCTYPE_BLOCKS || endOfDocument)) {
        result = FinishFile(s);
    }
    // More segments are expected: the file or the note stays open and the caller gets 0.
    if (result != DF_SUCCESS || !endOfDocument) return result;
    // The last segment has to end its block too; otherwise the file was never finished, and the
    // note must not be saved without it.
    if (!endOfBlock) {
        FIO_TRACE(kTraceError, "StoreNextSegment", "StoreData() : invalid flags");
        return DF_INVALID_STATUS;
    }
    // The agent works on the note in memory before the save, so its changes go into the saved or
    // mailed document. If it fails, nothing is saved.
    if (s.folder.postProcessAgent[0] != '\0') result = RunPostProcessAgent(s);
    if (result == DF_SUCCESS) {
        // FinishFile has run by now, so the status is 1 or 3 and this one test tells folder from
        // mailbox.
        if (s.status == kStoreNote) {
            NotesStatus status = NSFNoteUpdate(s.note.get(), 0);
            if (status != NOTES_OK) {
                FIO_TRACE_NOTES_ERROR(status, "StoreData() : DF_NOTES_NOTE_UPDATE_ERROR");
                result = StorageFailureCode(status, DF_NOTES_NOTE_UPDATE_ERROR);
            } else {
                NotesNoteId id = 0;
                NSFNoteGetId(s.note.get(), &id);
                if (noteId) *noteId = static_cast<int32_t>(id);
                result = DF_SEQUENCE_END;
            }
        } else {
            result = DeliverToMailBox(s, noteId);
        }
    }
    // Reached on success and on failure alike. The store is idle afterwards, so the abort that
    // StoreData makes on an error code has nothing left to do.
    s.note.reset();
    s.cd.noteHandle = 0;
    s.db.reset();
    s.status = kStoreIdle;
    return result;
}

int32_t StoreData(StoreState& s, int32_t firstSegment, int32_t endOfBlock, int32_t endOfDocument,
                  const void* buffer, int32_t size, int32_t* noteId) {
    FIO_TRACE(kTraceEntry, "StoreData", "StoreData()");
    switch (s.status) {
    case kStoreNote:
    case kStoreMailNote: {
        int32_t result = StoreFirstSegment(s, firstSegment);
        if (result != DF_SUCCESS) {
            dnAbortStoreDoc(s);
            return result;
        }
        // The flag has been used up; left set, StoreNextSegment would refuse the segment. One call
        // with all three flags set can thus open, fill and attach a file and save the document.
        firstSegment = 0;
        [[fallthrough]];
    }
    case kStoreFile:
    case kStoreMailFile: {
        int32_t result =
            StoreNextSegment(s, firstSegment, endOfBlock, endOfDocument, buffer, size, noteId);
        // Code 4 reports the saved document and is no failure.
        if (result != DF_SUCCESS && result != DF_SEQUENCE_END) dnAbortStoreDoc(s);
        return result;
    }
    default:
        // An idle handle ends here as well: the abort changes nothing and the caller gets the
        // status error.
        dnAbortStoreDoc(s);
        FIO_TRACE(kTraceError, "StoreData", "StoreData() : Invalid internal status");
        return DF_INVALID_STATUS;
    }
}

}  // namespace qeldf
