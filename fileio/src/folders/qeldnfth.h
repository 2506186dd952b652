// qeldnfth.h - the folder ID table: one Notes database (the "FolderIDTable" setting) with one
// document per folder, holding its folder ID, owner, database and settings; the in-memory
// folder record; and the network names of folder databases on the mail server.
//
//     FolderRecord folder;
//     if (qelDnftGetTableByFolderId(3, &folder) == 0) { ... NSFDbOpen(folder.dbPath) ... }
//
// Every routine opens the folder ID table database and closes it before it returns. Creating
// an entry holds the table's lock "lock" (NSFDbNamedLock) from choosing the new ID to saving
// the entry, so two processes creating folders at once, on one machine or on several, never
// choose the same ID.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/qeldnnotes.h"
#include "inotes.h"

namespace qeldf {

#pragma pack(push, 1)
// One folder entry in memory, 656 bytes. Stored byte for byte inside an exported retrieve
// state, so its layout is fixed: little-endian, texts zero-terminated in their fields.
struct FolderRecord {
    uint32_t noteId;            //   0: note ID of the entry in the folder ID table
    char dbPath[256];           //   4: path the folder database is opened by
    int32_t imageMode;          // 260: 0 icon hotspots, 1 bitmap hotspots
    int32_t dataCompression;    // 264: 0 or 1
    char docOwnerItem[64];      // 268: item of a document's owner
    char docCommentItem[64];    // 332: item of a document's comment
    char docContentItem[64];    // 396: rich-text item of a document's body
    char formName[64];          // 460: form of the folder's documents
    int32_t readOnly;           // 524: 0 read-write, 1 read-only
    char postProcessAgent[64];  // 528: agent run as a document is written into the folder
    char preProcessAgent[64];   // 592: agent run as a document is read from the folder
};
#pragma pack(pop)

static_assert(sizeof(FolderRecord) == 656);
static_assert(offsetof(FolderRecord, dbPath) == 4);
static_assert(offsetof(FolderRecord, imageMode) == 260);
static_assert(offsetof(FolderRecord, dataCompression) == 264);
static_assert(offsetof(FolderRecord, docOwnerItem) == 268);
static_assert(offsetof(FolderRecord, docCommentItem) == 332);
static_assert(offsetof(FolderRecord, docContentItem) == 396);
static_assert(offsetof(FolderRecord, formName) == 460);
static_assert(offsetof(FolderRecord, readOnly) == 524);
static_assert(offsetof(FolderRecord, postProcessAgent) == 528);
static_assert(offsetof(FolderRecord, preProcessAgent) == 592);

// An owner name as the listing hands it out (native code page, zero-terminated).
using OwnerName = std::array<char, 1025>;

// A record with the values of a new entry: the settings' image mode and compression, item
// names "Recipients", "Subject", "Body", form "Memo", read-write, no agents.
FolderRecord NewFolderRecord(const char* dbPath);

// The exclusive lock under which folders are created, shared by every holder of this process
// (the first one takes the lock "lock" of the folder ID table database, NSFDbNamedLock: a
// flock of "<folder ID table file>.lock", or a lock of the server for a table on a server;
// the last one lets it go). A folder creation holds it from its first candidate name to its entry, so that
// another process's creation never takes a database being built for one that nobody knows.
class FolderCreationLock {
public:
    FolderCreationLock() = default;
    FolderCreationLock(const FolderCreationLock&) = delete;
    FolderCreationLock& operator=(const FolderCreationLock&) = delete;
    ~FolderCreationLock();
    // Takes the lock of the open folder ID table database (waiting for other processes);
    // false when it cannot be had. The first holder of the process hands its handle over to
    // the lock (*folderIdTable is then empty); every holder reads the table through table().
    bool take(DbHandle* folderIdTable);
    // The folder ID table database the lock is held on, open while it is held.
    NotesDbHandle table() const;

private:
    bool taken_ = false;
};

// Takes the folder creation lock, then lists the "DbFileName" texts of every note of the
// folder ID table, valid entries or not, so that nothing an entry might name is taken for
// unknown. Returns 0; 361 (the table cannot be opened, or the lock taken: nothing listed,
// the lock not held); 314 or 363 (the listing failed: the lock is held, nothing is certain).
int32_t qelDnftLockAndListFileNames(FolderCreationLock* lock, std::vector<std::string>* names);

// Adds an entry for a new folder database with the smallest free folder ID (from 0).
// *folderId is set as soon as the ID is chosen. Returns 0, 105, 314, 361, 362 or 364.
int32_t qelDnftCreateTable(const char* dbPath, const char* ownerName, int32_t* folderId);
// Deletes the entry with that note ID. Returns 0, 361 or 366.
int32_t qelDnftDeleteTable(NotesNoteId noteId);
// Replaces the owner of an entry. Returns 0, 361, 363 or 364.
int32_t qelDnftChangeFolderOwnerName(NotesNoteId noteId, const char* ownerName);
// Looks an entry up by folder ID. Returns 0, 314, 322 or 361.
int32_t qelDnftGetTableByFolderId(int32_t folderId, FolderRecord* record);
// Lists every valid entry in ascending note-ID order. ids and count are required;
// ownerNames and records may be null. Returns 0, -1 (a required output missing), 105, 314
// (the search failed) or 361.
int32_t qelDnftGetAllTables(std::vector<int32_t>* ids, std::vector<OwnerName>* ownerNames,
                            std::vector<FolderRecord>* records, int32_t* count);

// The path a database is opened by: on the mail server when location is 1 and a mail server
// is known, else the file name itself (path: 256 bytes).
void qelDnftConstructNetDbName(const char* fileName, int32_t location, char* path);
// Splits a path into its file name (fileNameSize bytes) and location (1: on a server).
void qelDnftParseNetDbName(const char* path, char* fileName, size_t fileNameSize,
                           int32_t* location);
// The path of the mail router's database "mail.box" on the mail server (256 bytes).
void qelDnftGetMailBoxName(char* path);

// Writes every item of an entry and saves it. Returns 0 or 364.
int32_t WriteOneFolderIdTable(NotesNoteHandle note, int32_t folderId, const char* ownerName,
                              const FolderRecord& record);
// Reads an entry; either output may be null. Returns 0.
int32_t GetOneFolderIdTable(NotesNoteHandle note, FolderRecord* record, char* ownerName);
// Finds and opens the entry of a folder ID (the last one found when several carry it).
// Returns 0 (*note open, record->noteId set), 314 or 322.
int32_t OpenNoteByFolderId(int32_t folderId, NotesDbHandle db, NotesNoteHandle* note,
                           FolderRecord* record);

}  // namespace qeldf
