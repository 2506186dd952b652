// qeldnfld.h - folders: creating a folder database from the template under a generated name,
// changing its title and owner, deleting an empty one; the folder-description listing and the
// document count other operations use for the per-folder limit and the emptiness test.
//
//     int32_t id = -1;
//     if (CreateFolder("Ann", 3, "Invoices", 8, &id) == 0) { ... id is the new folder ... }
//     int32_t count = 0;
//     GetNumOfDocs(db, "Memo", false, &count);   // documents of form "Memo"
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "inotes.h"
#include "qeldf.h"
#include "folders/qeldnfth.h"
#include "frame/qeldnscb.h"

namespace qeldf {

// Longest owner name kept in a folder entry, in bytes.
inline constexpr int32_t kMaxOwnerNameLength = 1024;
// Longest title taken whole; a longer one is cut to kTitleCut bytes.
inline constexpr int32_t kMaxTitleLength = 128;
inline constexpr int32_t kTitleCut = 127;
// Largest candidate number of a generated database name (five hexadecimal digits).
inline constexpr int32_t kMaxCandidate = 0xFFFFF;

// ---- Lifecycle (qeldnfld.cc) ---------------------------------------------------------------

// The length of the first `length` bytes of a text cut back so that it does not end inside a
// multi-byte character (texts are UTF-8 in the native code page and in Notes).
size_t CharacterBoundary(const char* text, size_t length);

// The path of candidate database name number `number` ("qel%05x.nsf" placed by the
// "CreateFolderLocation" setting) in path (256 bytes). Returns 0 or 207.
int32_t CandidateDbNameForCreate(int32_t number, char* path);

// Sets a database's title (a zero-terminated text, translated into the Notes character set).
// Returns 0 or the Notes status of the failed step.
NotesStatus ChangesDbTitle(NotesDbHandle db, const char* title);

// Creates a folder. Lengths must be 0..1024 (owner) and 0 or more (title); the texts need
// not be terminated and may be null with length 0. Returns 0, 105, 207, 312, 313, 316, 317,
// 361, 362 or 364 (805 for lengths outside those bounds).
int32_t CreateFolder(const char* ownerName, int32_t ownerNameLength, const char* title,
                     int32_t titleLength, int32_t* folderId);

// Changes a folder's title and/or owner (null text: unchanged; length below 1 with a text:
// empty). Returns 0, 312, 313, 314, 322, 361, 363, 364, 805 (owner over 1024 bytes) or 903.
int32_t ChangeFolderDesc(int32_t folderId, const char* ownerName, int32_t ownerNameLength,
                         const char* title, int32_t titleLength);

// Deletes an empty folder: its database, then its entry. Returns 0, 312, 314, 315, 322, 361,
// 366, 903 or 911.
int32_t DeleteFolder(int32_t folderId);

// ---- Descriptions (qeldnfld_desc.cc) -------------------------------------------------------

// Documents of a database: of form formName (null or empty: any document). In the existence
// form the count is 0 or 1 and the search stops at the first document. Returns 0 or the
// Notes status of the failed step (count 0).
NotesStatus GetNumOfDocs(NotesDbHandle db, const char* formName, bool existenceOnly, int32_t* count);

// State of a folder-description listing (handle type 2).
struct FolderListState : ScbState {
    int32_t position = 0;  // descriptions handed out so far
    int32_t total = 0;     // descriptions in the list
    std::vector<QelDfFolderDesc> descriptions;
    bool aborted = false;  // qelDfAbortHandle ended the listing; the next call gets 100
};

// The description of one folder. Returns 0 or 312 (its database cannot be opened).
int32_t GetOneFolderDesc(int32_t folderId, const char* ownerName, const FolderRecord& record,
                         QelDfFolderDesc* description);
// Every folder whose database opens, sorted by folder ID. Returns 0, 105, 314 or 361.
int32_t GetAllFolderDesc(std::vector<QelDfFolderDesc>* descriptions, int32_t* total);
// Copies n descriptions from position start into buffer.
void SeeksFolderDesc(const std::vector<QelDfFolderDesc>& descriptions, int32_t start, int32_t n,
                     QelDfFolderDesc* buffer);
// One portion of the listing. Returns 0 (more remain), 4 (last portion), 100 (aborted), 105,
// 314, 361 or 805.
int32_t GetFolderDescription(FolderListState& state, bool first, int32_t* count,
                             QelDfFolderDesc* buffer);
// Frees the list and marks the listing aborted. Returns 0.
int32_t AbortGetFolderDesc(ScbState& state);

// Installs the state factory and abort routine of handle type 2.
void InstallFolderListOps();

}  // namespace qeldf
