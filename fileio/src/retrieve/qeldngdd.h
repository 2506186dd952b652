// qeldngdd.h - the document-description listing: a folder's documents found by one search on
// the first call, their note IDs sorted ascending and kept with the open folder database in
// the state of a listing handle (type 4), and one description record per document handed
// out on each call, as many as the caller asks.
//
//     DocListState& s = ...;                       // the handle's state
//     int32_t count = 10;
//     GetDocDescription(s, true, folderId, &count, records);   // 0: more remain, 4: done
//     GetDocDescription(s, false, folderId, &count, records);  // the next portion
//
// The folder database stays open from the first call to the end of the listing (result 4,
// any failure, an abort, or the release of the handle).
#pragma once

#include <cstdint>
#include <vector>

#include "inotes.h"
#include "qeldf.h"
#include "folders/qeldnfth.h"
#include "frame/qeldnnotes.h"
#include "frame/qeldnscb.h"

namespace qeldf {

// Results of checkBlock.
inline constexpr int32_t kBlockDescriptor = 1;  // an attachment whose name begins with "DDD"
inline constexpr int32_t kBlockData = 2;        // any other attachment

// Text room of an owner or comment item as it is read (255 bytes and a terminator).
inline constexpr uint16_t kDescTextRead = 256;

// State of a document-description listing (handle type 4).
struct DocListState : ScbState {
    DbHandle db;                      // the folder database, open during the listing
    NotesNoteId nextNoteId = 0;       // where the next call starts; 0 before the first record
    std::vector<NotesNoteId> noteIds; // the folder's documents, ascending after the search
    int32_t folderId = -1;            // the folder the first call named
    bool aborted = false;             // qelDfAbortHandle ended the listing; next call gets 100
};

// One portion of the listing. *count in: records the array holds; out on 4: records filled.
// Returns 0 (more remain), 4 (listing complete), -1, 100 (aborted, or another folder than the
// first call), 102, 805, 903 or the folder lookup's 314, 322, 361. On anything but 0 the
// database is closed and the list freed.
int32_t GetDocDescription(DocListState& state, bool first, int32_t folderId, int32_t* count,
                          QelDfDocDesc* records);

// The block listing of one document (qelDfGetBlockDescription): the first min(*count, blocks)
// records written in block order, *count set to the document's number of blocks. Returns 0,
// 104 (the body cannot be read), 312, 901, 903 or the folder lookup's codes.
int32_t GetBlockDescription(int32_t folderId, int32_t noteId, int32_t* count,
                            QelDfBlockDesc* blocks);

// Fills one description record from the note. Returns 0 or -1 (the record may then be
// partly filled).
int32_t getDocInfo(NotesDbHandle db, int32_t folderId, NotesNoteId noteId,
                   const FolderRecord& folder, QelDfDocDesc* record);

// Classifies a "$FILE" item value of valueLength bytes (type word included): 1 for a
// descriptor attachment, 2 for a data attachment, -1 for a null block or a value too short
// for a file object.
int32_t checkBlock(NotesBlockRef value, uint32_t valueLength);

// Search callback: appends the matched note's ID to the state's list. Returns 0, or a memory
// status that stops the search when the list cannot grow.
NotesStatus getNoteID(void* state, NotesDbHandle db, NotesNoteId noteId, uint16_t noteClass);

// Sorts the list ascending, as unsigned numbers.
void SortNoteIds(DocListState& state);

// Position of the next note ID in the list: 0 when it is 0, else its first position, or -1
// (also for a null state).
int32_t indexOfIDTable(const DocListState* state);

// qelDfAbortHandle's routine for a listing handle: the list freed, the database closed, the
// listing marked aborted. Returns 0.
int32_t AbortGetDocDesc(ScbState& state);

// Installs the state factory and abort routine of handle type 4 (idempotent).
void InstallDocListOps();

}  // namespace qeldf
