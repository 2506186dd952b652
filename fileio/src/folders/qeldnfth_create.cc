// qeldnfth_create.cc - adding, changing and deleting folder entries. A new entry takes the
// smallest free folder ID; choosing it and saving the entry happen under the exclusive lock
// "lock" of the folder ID table database (NSFDbNamedLock: a flock of "<folder ID table
// file>.lock" for a file, a lock of the server for a table on a server), so that processes
// creating folders at the same moment, on this machine or on others, take turns and never
// choose the same ID. A whole folder creation holds the same lock (it is taken once per
// process), so a database that no entry names is never one being built.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "qeldf.h"
#include "folders/qeldnfth.h"
#include "frame/qeldnint_settings.h"
#include "frame/qeldnnotes.h"
#include "frame/qeldntrc.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldnfth.cc";
// The name of the lock on the folder ID table database.
constexpr const char* kCreationLockName = "lock";

// The lock of this process: the handle of the table it is held on and how many holders
// share it.
struct HeldCreationLock {
    DbHandle table;
    int holders = 0;
};

HeldCreationLock& Held() {
    static HeldCreationLock held;
    return held;
}

NotesStatus CollectNoteId(void* context, NotesDbHandle, NotesNoteId noteId, uint16_t) {
    static_cast<std::vector<NotesNoteId>*>(context)->push_back(noteId);
    return NOTES_OK;
}

// The smallest ID from 0 that no entry uses; duplicates are reported.
int32_t SmallestFreeId(std::vector<int32_t> ids) {
    std::sort(ids.begin(), ids.end());
    int32_t candidate = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0 && ids[i] == ids[i - 1]) {
            FIO_TRACE(kTraceError, "qelDnftCreateTable", "A duplication of Folder IDs was detected.");
            continue;
        }
        if (ids[i] == candidate) {
            ++candidate;
        } else if (ids[i] > candidate) {
            break;
        }
    }
    return candidate;
}

}  // namespace

bool FolderCreationLock::take(DbHandle* table) {
    if (taken_) return true;
    HeldCreationLock& held = Held();
    if (held.holders == 0) {
        NotesStatus status = NSFDbNamedLock(table->get(), kCreationLockName, 1);
        if (status != NOTES_OK) {
            FIO_TRACE_NOTES_ERROR(status, "qelDnftCreateTable(): at NSFDbNamedLock().");
            return false;
        }
        // The lock keeps the handle it was taken with, to let go through it.
        held.table.reset();
        *held.table.out() = table->release();
    }
    ++held.holders;
    taken_ = true;
    return true;
}

NotesDbHandle FolderCreationLock::table() const { return Held().table.get(); }

FolderCreationLock::~FolderCreationLock() {
    if (!taken_) return;
    HeldCreationLock& held = Held();
    if (--held.holders == 0) {
        NotesStatus status = NSFDbNamedLock(held.table.get(), kCreationLockName, 0);
        if (status != NOTES_OK) {
            FIO_TRACE_NOTES_ERROR(status, "qelDnftCreateTable(): Unable to unlock Folder ID Table DB.");
        }
        held.table.reset();
    }
}

namespace {

// The lock's failure with the system's reason (a read-only file system, say).
void TraceLockFailure(int error) {
    const std::string text = std::string("qelDnftCreateTable(): Unable to lock Folder ID Table DB. : ") +
                             std::strerror(error);
    FIO_TRACE(kTraceError, "qelDnftCreateTable", text.c_str());
}

}  // namespace

int32_t qelDnftLockAndListFileNames(FolderCreationLock* lock, std::vector<std::string>* names) {
    names->clear();
    DbHandle db;
    NotesStatus status = NSFDbOpen(Fio().settings.folderIdTable, db.out());
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "qelDnftCreateTable(): Unable to open Folder ID Table DB.");
        return DF_IDTABLE_OPEN_ERROR;
    }
    if (!lock->take(&db)) {
        TraceLockFailure(errno);
        return DF_IDTABLE_OPEN_ERROR;
    }
    const NotesDbHandle table = lock->table();
    std::vector<NotesNoteId> notes;
    if (NSFSearch(table, NOTES_NULL_HANDLE, nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr,
                  &CollectNoteId, &notes, nullptr) != NOTES_OK) {
        return DF_NOTES_SEARCH_ERROR;
    }
    for (NotesNoteId id : notes) {
        NoteHandle note;
        if (NSFNoteOpen(table, id, 0, note.out()) != NOTES_OK) return DF_IDTABLE_NOTE_OPEN_ERROR;
        char fileName[260] = "";
        NSFItemGetText(note.get(), "DbFileName", fileName, sizeof fileName);
        names->push_back(fileName);
    }
    return DF_SUCCESS;
}

int32_t qelDnftCreateTable(const char* dbPath, const char* ownerName, int32_t* folderId) {
    FIO_TRACE(kTraceEntry, "qelDnftCreateTable", "qelDnftCreateTable():");
    DbHandle db;
    NotesStatus status = NSFDbOpen(Fio().settings.folderIdTable, db.out());
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "qelDnftCreateTable(): Unable to open Folder ID Table DB.");
        return DF_IDTABLE_OPEN_ERROR;
    }
    FolderCreationLock lock;
    if (!lock.take(&db)) {
        TraceLockFailure(errno);
        return DF_IDTABLE_OPEN_ERROR;
    }
    std::vector<int32_t> ids;
    int32_t count = 0;
    int32_t result = qelDnftGetAllTables(&ids, nullptr, nullptr, &count);
    if (result != DF_SUCCESS) return result;
    int32_t chosen = SmallestFreeId(std::move(ids));
    if (folderId) *folderId = chosen;

    NoteHandle note;
    status = NSFNoteCreate(lock.table(), note.out());
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status,
                              "qelDnftCreateTable(): Unable to create a note in Folder ID Table DB.");
        return DF_IDTABLE_CREATE_ERROR;
    }
    FolderRecord record = NewFolderRecord(dbPath);
    return WriteOneFolderIdTable(note.get(), chosen, ownerName, record);
}

int32_t qelDnftChangeFolderOwnerName(NotesNoteId noteId, const char* ownerName) {
    FIO_TRACE(kTraceEntry, "qelDnftChangeFolderOwnerName", "qelDnftChangeFolderOwnerName():");
    DbHandle db;
    NotesStatus status = NSFDbOpen(Fio().settings.folderIdTable, db.out());
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status,
                              "qelDnftChangeFolderOwnerName(): Unable to open Folder ID Table DB.");
        return DF_IDTABLE_OPEN_ERROR;
    }
    NoteHandle note;
    status = NSFNoteOpen(db.get(), noteId, 0, note.out());
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "qelDnftChangeFolderOwnerName(): at NSFNoteOpen().");
        return DF_IDTABLE_NOTE_OPEN_ERROR;
    }
    int32_t result = DF_SUCCESS;
    status = NSFItemDelete(note.get(), "FolderOwnerName", NOTES_NAME_NUL_TERMINATED);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "qelDnftChangeFolderOwnerName(): Fails to delete the old value.");
        result = DF_IDTABLE_WRITE_ERROR;
    }
    char owner[1025] = "";
    const char* given = ownerName ? ownerName : "";
    size_t length = std::min<size_t>(std::strlen(given), sizeof owner - 1);
    uint16_t written = OSTranslate(NOTES_XLATE_NATIVE_TO_NOTES, given, static_cast<uint16_t>(length),
                                   owner, sizeof owner - 1);
    status = NSFItemSetText(note.get(), "FolderOwnerName", owner, written);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "qelDnftChangeFolderOwnerName(): Fails to write.");
        result = DF_IDTABLE_WRITE_ERROR;
    }
    status = NSFNoteUpdate(note.get(), 0);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "qelDnftChangeFolderOwnerName(): Fails to update a note.");
        result = DF_IDTABLE_WRITE_ERROR;
    }
    return result;
}

int32_t qelDnftDeleteTable(NotesNoteId noteId) {
    FIO_TRACE(kTraceEntry, "qelDnftDeleteTable", "qelDnftDeleteTable():");
    DbHandle db;
    NotesStatus status = NSFDbOpen(Fio().settings.folderIdTable, db.out());
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "qelDnftDeleteTable(): Unable to open Folder ID Table DB.");
        return DF_IDTABLE_OPEN_ERROR;
    }
    status = NSFNoteDelete(db.get(), noteId, 0);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status,
                              "qelDnftDeleteTable(): Unable to delete a note in Folder ID Table DB.");
        return DF_IDTABLE_DELETE_ERROR;
    }
    return DF_SUCCESS;
}

}  // namespace qeldf
