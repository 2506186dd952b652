// qeldnsd2.h - the retrieve sequence: the state of a retrieve handle (handle type 3), the
// routines behind qelDfRetrieveDoc and qelDfRetrieveNext, the abort of a retrieve, and the
// data-file-name profile through which another process continues an exported retrieve.
//
//     RetrieveState& s = ...;                          // the handle's state
//     RetrieveDoc(s, folderId, noteId, 1, 0, 0);       // every block extracted into files
//     RetrieveNext(s, &kind, &flags, buf, &size);      // kind 0: a DDD; 102: a data segment
//     ...                                              // 4: the last segment of the range
//
// All Notes work happens in RetrieveDoc; RetrieveNext only reads the temporary files (a
// "QELD" descriptor file and a "QELC" data file per block), which the sequence deletes when it
// ends, fails or is aborted.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qeldf.h"
#include "folders/qeldnfth.h"
#include "frame/qeldnscb.h"
#include "tempfiles/qeldnsd0_tmp.h"
#include "qelhost_types.h"

namespace qeldf {

class ExportedBody;

// Values of RetrieveState::status.
inline constexpr int32_t kRetrieveIdle = 0;       // new, finished, failed or aborted
inline constexpr int32_t kRetrievePrepared = 1;   // files made, nothing delivered yet
inline constexpr int32_t kRetrieveDddSent = 2;    // DDD of currentBlock delivered
inline constexpr int32_t kRetrieveData = 3;       // data of currentBlock partly delivered
inline constexpr int32_t kRetrieveBlockDone = 4;  // data of currentBlock - 1 complete

// Size of the stored retrieve state, and of a whole exported entry (header + state).
inline constexpr int32_t kRetrieveRecordSize = 703;
inline constexpr int32_t kRetrieveEntrySize = kScbHeaderSize + kRetrieveRecordSize;
// Room of one file-name table entry, terminator included.
inline constexpr size_t kRetrieveNameSize = 260;
// Most blocks an imported retrieve or a data-file-name profile may name; a larger count is
// taken as damage, not as a document.
inline constexpr int32_t kRetrieveMaxBlocks = 1000000;

// The stored form of a retrieve state: little-endian, no padding. Address and host-handle
// fields carry 0 in a stored copy and are ignored when read.
#pragma pack(push, 1)
struct RetrieveRecord {
    uint8_t exported;        //   0
    int32_t handle;          //   1
    uint16_t noteHandle;     //   5: valid only while RetrieveDoc runs; 0 when stored
    int32_t firstBlock;      //   7
    int32_t lastBlock;       //  11
    int32_t currentBlock;    //  15
    int32_t exportFlag;      //  19
    uint32_t dddFileNames;   //  23: process-local; 0 when stored
    uint32_t dataFileNames;  //  27: process-local; 0 when stored
    uint32_t dataFile;       //  31: process-local; 0 when stored
    uint32_t readPosition;   //  35
    uint32_t remaining;      //  39
    int32_t status;          //  43
    FolderRecord folder;     //  47
};
#pragma pack(pop)
static_assert(std::endian::native == std::endian::little, "stored records are little-endian");
static_assert(sizeof(RetrieveRecord) == kRetrieveRecordSize);
static_assert(offsetof(RetrieveRecord, handle) == 1);
static_assert(offsetof(RetrieveRecord, noteHandle) == 5);
static_assert(offsetof(RetrieveRecord, firstBlock) == 7);
static_assert(offsetof(RetrieveRecord, lastBlock) == 11);
static_assert(offsetof(RetrieveRecord, currentBlock) == 15);
static_assert(offsetof(RetrieveRecord, exportFlag) == 19);
static_assert(offsetof(RetrieveRecord, dddFileNames) == 23);
static_assert(offsetof(RetrieveRecord, dataFileNames) == 27);
static_assert(offsetof(RetrieveRecord, dataFile) == 31);
static_assert(offsetof(RetrieveRecord, readPosition) == 35);
static_assert(offsetof(RetrieveRecord, remaining) == 39);
static_assert(offsetof(RetrieveRecord, status) == 43);
static_assert(offsetof(RetrieveRecord, folder) == 47);

using RetrieveName = std::array<char, kRetrieveNameSize>;

// State of one retrieve handle. The fields of the stored record, plus what only this process
// can own: the two file-name tables, the open data file and the locks of the files it made.
struct RetrieveState : ScbState {
    uint16_t noteHandle = 0;
    const ExportedBody* body = nullptr;  // the note's exported body while RetrieveDoc runs
    int32_t firstBlock = 0;
    int32_t lastBlock = 0;
    int32_t currentBlock = 0;
    int32_t exportFlag = 0;
    std::vector<RetrieveName> dddFileNames;   // entry i: DDD file of block firstBlock + i
    std::vector<RetrieveName> dataFileNames;  // entry i: data file of block firstBlock + i
    bool tablesLoaded = false;                // the tables are valid in this process
    QelHFile dataFile = 0;                    // open data file (status 3), 0 when none
    uint32_t readPosition = 0;
    uint32_t remaining = 0;
    int32_t status = kRetrieveIdle;
    FolderRecord folder{};
    // Locks of the temporary files this process made; they keep a start-up purge of another
    // process away from them for as long as this process lives or the sequence runs. Once
    // every file of the range is made, entry 2i holds the DDD file and 2i + 1 the data file
    // of block firstBlock + i.
    std::vector<TempFileLock> locks;
    // The directory of the retrieve's files (the retrieve or the export directory), opened
    // once (-1: not open; for a continued export, once the names were checked), and the
    // identities of the files (entry i as in the name tables): a file that is not held through
    // its lock is opened and deleted relative to the directory, never through a link, and
    // only when it is the file recorded.
    int fileDirectory = -1;
    std::vector<FileIdentity> dddIds;
    std::vector<FileIdentity> dataIds;

    RetrieveState() = default;
    RetrieveState(const RetrieveState&) = delete;
    RetrieveState& operator=(const RetrieveState&) = delete;
    // Closes the data file; a retrieve that is not exported also deletes its files.
    ~RetrieveState() override;

    int32_t blockCount() const { return lastBlock - firstBlock + 1; }
};

// The stored record of a state (handle and exported mark as the state holds them).
void EncodeRetrieveState(const RetrieveState& state, RetrieveRecord* record);
// Takes a stored record into a fresh state. Refuses (805) a record that a writer of this
// library cannot have made: a status other than 1, a block range outside 1 <= first <= last,
// more than kRetrieveMaxBlocks blocks, a current block other than the first, a zero export
// flag, or a folder record whose texts are not terminated. Returns 0 or 805.
int32_t DecodeRetrieveState(const RetrieveRecord& record, RetrieveState* state);

// Opens a retrieve: folder, database, read access, note, pre-process agent, block count and
// range check, then the DDD and data file of every block of the range; exports it when
// exportFlag is not 0. Returns 0 or a code (nothing left behind then).
int32_t RetrieveDoc(RetrieveState& state, int32_t folderId, int32_t noteId, int32_t first,
                    int32_t last, int32_t exportFlag);

// The next piece of the sequence. Returns 0 (more to come), 4 (last segment of the range) or
// a code; any result but 0 has ended the sequence. A data step with *size 0 delivers nothing
// (kind 102, size 0, flags 0) and leaves the sequence where it is.
int32_t RetrieveNext(RetrieveState& state, int32_t* kind, QelDfSegmentFlags* flags,
                     void* buffer, int32_t* size);

int32_t RetFirstDDD(RetrieveState& state, int32_t* kind, QelDfSegmentFlags* flags, void* buffer,
                    int32_t* size);
int32_t RetNextDDD(RetrieveState& state, int32_t* kind, QelDfSegmentFlags* flags, void* buffer,
                   int32_t* size);
int32_t RetFirstSegment(RetrieveState& state, int32_t* kind, QelDfSegmentFlags* flags,
                        void* buffer, int32_t* size);
int32_t RetNextSegment(RetrieveState& state, int32_t* kind, QelDfSegmentFlags* flags,
                       void* buffer, int32_t* size);

// The DDD (data) of a block into a new "QELD" ("QELC") temporary file named in *name.
int32_t GetDDD(RetrieveState& state, int32_t block, RetrieveName* name);
int32_t GetData(RetrieveState& state, int32_t block, RetrieveName* name);

// The data-file-name profile "<export directory>/QELDDDDD.INI", or 0.
QelHIni OpenDDDDPrf();
// Records N and the file names of the state under its handle number. Returns 0 or 101.
int32_t SaveDataFileName(RetrieveState& state, int32_t count);
// Loads the file-name tables from the profile. Every name must be a temporary file of this
// library (the prefix of its table, the number pattern) lying in the export directory, and
// the recorded count must match the state's range. Returns 0, 101 (no profile, or a name or
// count refused: nothing is read or deleted) or 105.
int32_t LoadDataFileName(RetrieveState& state);
// The reading behind LoadDataFileName. strict: every refusal fails the load (101). Not
// strict (an abort or a purge collecting what to delete): every DDDnnnnn / DATAnnnnn name the
// section holds is taken whatever its count says, refused names are left out (so nothing
// outside the export directory is ever touched), and the tables come back compacted. Fills
// the state's tables and sets tablesLoaded. Returns 0, 101 or 105.
int32_t LoadRecordedNames(RetrieveState& state, bool strict);
// Removes the handle's section from the profile. Returns 0 or 101.
int32_t DeleteDataFileName(RetrieveState& state);
// True when path names a temporary file of the prefix ("QELD" or "QELC") in the export
// directory: absolute, no "." or ".." steps, the directory the export directory itself once
// symbolic links are resolved, the name "<prefix>NNNN.TMP", and no symbolic link.
bool IsExportedTempName(const char* path, const char* prefix);

// The files of a retrieve (qeldnsd2_files.cc). The directory is opened once, from a name
// with its links resolved (for an export continued elsewhere, the checked export
// directory), without following a last link; true when the state holds it open.
bool OpenFileDirectory(RetrieveState& state, const std::string& checked);
// The identity of the regular file a name has in the open directory (no link followed); all
// zero when there is none.
FileIdentity FoundIdentity(const RetrieveState& state, const char* name);
// The identity of an open descriptor's file; all zero when it cannot be read.
FileIdentity DescriptorIdentity(int fd);
// Opens the file of a name in the open directory for reading, without following a link, when
// it is a regular file with the recorded identity. The descriptor, or -1.
int OpenRecordedFile(const RetrieveState& state, const char* name, const FileIdentity& recorded);
// Deletes the file of a name in the open directory when it is the recorded one. True when it
// was deleted.
bool DeleteRecordedFile(const RetrieveState& state, const char* name,
                        const FileIdentity& recorded);
void CloseFileDirectory(RetrieveState& state);

// Deletes every file named in the two tables. Returns 0.
int32_t DeleteRetrieveTempFiles(RetrieveState& state);

// qelDfAbortHandle's routine for a retrieve handle. Returns 0.
int32_t AbortRetrieveDoc(ScbState& state);
// Ends the sequence: data file closed, temporary files deleted (for an exported retrieve
// whose tables are not loaded here, the files the data-file-name profile names, after the
// same checks as LoadDataFileName), tables freed, both profile records removed. Returns 0.
int32_t dnAbortRetrieveDoc(RetrieveState& state);

// Removes both records of an exported retrieve that ended (its names section and its
// exported entry). When the entry cannot be purged, the marks are cleared all the same so the
// handle can be released; the stale key is dropped by the start that next imports it.
void EndExport(RetrieveState& state);

// The identities of every existing file that the data-file-name profile names (after the
// name checks), for the start-up purge to spare: the files of exported retrieves wait for the
// process that continues them, also when the process that made them has ended.
std::vector<FileIdentity> ExportedRetrieveFiles();

// Removes what the export of a number recorded besides its entry, for an entry that is gone
// for good: the files its names section names (after the checks of LoadRecordedNames, not
// strict) and the section itself.
void DiscardExportedRetrieve(int32_t handle);

// Start-up: every exported retrieve of the list whose recorded export time ("EXPORTED" of
// its names section) lies more than seconds ago is removed, entry, names and files, as if it
// had been aborted. An export without a time is kept. Nothing happens for seconds <= 0.
void DropExportsOlderThan(int64_t seconds);

// Installs the state factory, abort, stored-form codec and discard of handle type 3
// (idempotent).
void InstallRetrieveOps();

}  // namespace qeldf
