// qeldnsd0.h - the store sequence: the state of a store handle (handle type 1) and the
// routines behind qelDfStoreDoc and qelDfStoreData, the abort of a store, and the database
// access check other operations share.
//
//     StoreState& s = ...;                                 // the handle's state
//     StoreDoc(s, folderId, QELDF_DOCTYPE_BLOCKS, "Ann", 3, "scan", 4);   // note created
//     StoreDDD(s, &ddd);                                   // qeldnsdd.h
//     StoreData(s, 1, 1, 1, data, size, &noteId);          // 4: saved, noteId set
//
// A store keeps the folder database and the new note open from StoreDoc to its last
// StoreData; the note is saved only at the end of the document, so a failed or aborted store
// leaves nothing in the folder database.
#pragma once

#include <cstdint>

#include "inotes.h"
#include "qeldf.h"
#include "folders/qeldnfth.h"
#include "frame/qeldnnotes.h"
#include "frame/qeldnscb.h"
#include "store/qeldnscd.h"
#include "tempfiles/qeldnsd0_tmp.h"
#include "qelhost_types.h"

namespace qeldf {

// Values of StoreState::status.
inline constexpr int32_t kStoreIdle = 0;        // no store in progress
inline constexpr int32_t kStoreNote = 1;        // note made; the next segment starts a file
inline constexpr int32_t kStoreFile = 2;        // a file is being received
inline constexpr int32_t kStoreMailNote = 3;    // as 1, the finished note goes to the mailbox
inline constexpr int32_t kStoreMailFile = 4;    // as 2, the finished note goes to the mailbox

// State of one store handle. The part that the attachment step reads and updates (note,
// data file name, descriptor, extension, import filters, attachment counter) is `cd`.
struct StoreState : ScbState {
    DbHandle db;                 // the folder database, open from StoreDoc to the end
    NoteHandle note;             // the new note, open from StoreDoc to the end
    int32_t documentType = 0;    // 1 or 2
    QelHFile dataFile = 0;       // the open temporary file (status 2 and 4), 0 when none
    TempFileLock dataLock;       // its lock, held for the life of the file
    CdStoreContext cd;           // dataFileName, ddd, extension, filters, attachCount, ...
    int32_t status = kStoreIdle;
    FolderRecord folder{};       // the folder's entry, read by StoreDoc

    StoreState() = default;
    StoreState(const StoreState&) = delete;
    StoreState& operator=(const StoreState&) = delete;
    // Gives back whatever a store still holds (termination with a store open).
    ~StoreState() override;
};

// Opens a store: folder lookup, read-only and access checks, the document limit, the note with
// its "Form", owner and comment items. Lengths must be 0..32767. Returns 0, 100, 105, 133,
// 208, 312, 314, 321, 341, 805, 903 or the folder lookup's code.
int32_t StoreDoc(StoreState& state, int32_t folderId, int32_t documentType, const char* owner,
                 int32_t ownerLength, const char* comment, int32_t commentLength);

// Sets "Form", the owner item and the comment item of the note. Returns 0, 105 or 341.
int32_t ItemSet(StoreState& state, const char* owner, int32_t ownerLength, const char* comment,
                int32_t commentLength);

// 1 when the name is a mail recipient (an at sign after its first character, or a full name
// in the address book), else 0.
int32_t UserCheck(const char* name, int32_t length);

// One data segment. Returns 0 (more expected), 4 (document saved, *noteId set when not null)
// or a code; on any code the store has been aborted.
int32_t StoreData(StoreState& state, int32_t firstSegment, int32_t endOfBlock,
                  int32_t endOfDocument, const void* buffer, int32_t size, int32_t* noteId);

// The first segment of a file: descriptor item and temporary file. Returns 0, 100, 102 or
// qelPutDDD's code.
int32_t StoreFirstSegment(StoreState& state, int32_t firstSegment);

// Appends a segment; finishes the file and the document as the flags say. Returns 0, 4 or a
// code (the caller aborts).
int32_t StoreNextSegment(StoreState& state, int32_t firstSegment, int32_t endOfBlock,
                         int32_t endOfDocument, const void* buffer, int32_t size,
                         int32_t* noteId);

// qelDfAbortHandle's routine for a store handle. Returns 0.
int32_t AbortStoreDoc(ScbState& state);
// Ends the store work: temporary file closed and deleted, note and database closed, status 0.
// Returns 0.
int32_t dnAbortStoreDoc(StoreState& state);

// Installs the state factory and abort routine of handle type 1 (idempotent).
void InstallStoreOps();

}  // namespace qeldf
