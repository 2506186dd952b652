// qeldnfld.cc - the folder lifecycle: a new folder is a copy of the template database (access
// list and every note) under the lowest free generated name, titled and entered in the folder
// ID table; its title and owner can be changed, and an empty folder deleted. Also the three
// exported single calls that enter these operations.
#include "folders/qeldnfld.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "frame/qeldndhb_frame.h"
#include "frame/qeldnint_settings.h"
#include "frame/qeldnnotes.h"
#include "frame/qeldntrc.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldnfld.cc";
constexpr const char* kNamePrefix = "qel";
constexpr int32_t kNameWidth = 8;  // characters of a database name before its extension
constexpr size_t kPathSize = 256;

// A caller's text of a given length as a zero-terminated copy of at most `limit` bytes.
std::string TakeText(const char* text, int32_t length, int32_t limit) {
    if (!text || length < 1) return std::string();
    int32_t taken = length > limit ? limit : length;
    std::string copy(text, static_cast<size_t>(taken));
    return copy.substr(0, copy.find('\0'));
}

// The title as the caller gives it: whole up to 128 bytes, else its first 127 bytes (fewer
// when the cut would split a character).
std::string TakeTitle(const char* title, int32_t length) {
    if (title && length > kMaxTitleLength) {
        length = static_cast<int32_t>(CharacterBoundary(title, kTitleCut));
    }
    return TakeText(title, length, kMaxTitleLength);
}

// Copies all the template's notes into the new database. 0 or 316. The access list comes
// after the notes and the title (CopyTemplateAcl): until then the creator is the new
// database's manager, which a server that enforces access lists needs for writing them.
int32_t CopyTemplateNotes(NotesDbHandle templ, NotesDbHandle db) {
    NotesDbId templId{}, dbId{};
    NotesStatus status = NSFDbIDGet(templ, &templId);
    if (status == NOTES_OK) status = NSFDbIDGet(db, &dbId);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "CreateFolder() : ERROR");
        return DF_NOTES_DB_COPY_ERROR;
    }
    MemHandle table;
    NotesTime anyTime{};
    status = NSFDbGetModifiedNoteTable(templ, NOTES_CLASS_ALL, &anyTime, nullptr, table.out());
    if ((status & NOTES_ERR_MASK) == NOTES_ERR_NO_MODIFIED_NOTES) {
        FIO_TRACE(kTraceDetail, "CreateFolder",
                  "CreateFolder(): There are no documents in the original database.");
        return DF_SUCCESS;
    }
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "CreateFolder() : ERROR");
        return DF_NOTES_DB_COPY_ERROR;
    }
    NotesNoteId id = 0;
    for (int more = IDScan(table.get(), 1, &id); more; more = IDScan(table.get(), 0, &id)) {
        status = NSFDbCopyNote(templ, &templId, db, &dbId, id, nullptr);
        if (status != NOTES_OK) {
            FIO_TRACE_NOTES_ERROR(status, "CreateFolder() : ERROR");
            return DF_NOTES_DB_COPY_ERROR;
        }
    }
    return DF_SUCCESS;
}

// Copies the template's access list into the new database. 0 or 316.
int32_t CopyTemplateAcl(NotesDbHandle templ, NotesDbHandle db) {
    NotesStatus status = NSFDbCopyACL(templ, db);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "CreateFolder() : ERROR");
        return DF_NOTES_DB_COPY_ERROR;
    }
    return DF_SUCCESS;
}

// The file part of a database path ("server!!dir/qel00003.nsf" gives "qel00003.nsf").
std::string FilePart(const std::string& path) {
    const size_t bang = path.rfind("!!");
    std::string file = bang == std::string::npos ? path : path.substr(bang + 2);
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

// Whether a candidate name is one that a creation killed before its entry was saved may have
// left: no note of the folder ID table names a file of that name (anywhere). Without a
// certain list of the names, every existing name is taken as known.
bool NamedByNoEntry(const std::vector<std::string>* known, const char* path) {
    if (!known) return false;
    const std::string file = FilePart(path);
    for (const std::string& name : *known) {
        if (FilePart(name) == file) return false;
    }
    return true;
}

// A database of a generated name that no entry names, found under the creation lock. One that
// holds no document is a killed creation's (or holds nothing worth keeping): it is removed
// and made afresh under its name, true. One that holds documents is entered in the folder ID
// table as it is, so that nothing is lost, and the search goes on; false.
bool TakeOverUnknown(const char* path) {
    int32_t documents = 1;
    {
        DbHandle db;
        if (NSFDbOpen(path, db.out()) != NOTES_OK ||
            GetNumOfDocs(db.get(), nullptr, true, &documents) != NOTES_OK) {
            return false;  // not readable: left as it is and passed over
        }
    }
    if (documents > 0) {
        int32_t id = -1;
        if (qelDnftCreateTable(path, "", &id) == DF_SUCCESS) {
            FIO_TRACE(kTraceError, "CreateFolder",
                      "CreateFolder(): a database with documents that no folder entry named "
                      "was entered as a folder:");
            FIO_TRACE(kTraceError, "CreateFolder", path);
        }
        return false;
    }
    FIO_TRACE(kTraceError, "CreateFolder",
              "CreateFolder(): a database that no folder entry names is removed:");
    FIO_TRACE(kTraceError, "CreateFolder", path);
    NotesStatus deleted = NSFDbDelete(path);
    if (deleted != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(deleted, "CreateFolder(): at NSFDbDelete().");
        return false;
    }
    return NSFDbCreate(path, NOTES_DBCLASS_NOTEFILE) == NOTES_OK;
}

// The user's access level to an open database; 0 (no access) when it cannot be read.
uint16_t AccessLevel(NotesDbHandle db, const char* function) {
    uint16_t level = NOTES_ACCESS_NONE, flags = 0;
    NotesStatus status = NSFDbAccessGet(db, &level, &flags);
    if (status != NOTES_OK) {
        std::string text = std::string(function) + "(): ERROR";
        FIO_TRACE_NOTES_ERROR(status, text.c_str());
        return NOTES_ACCESS_NONE;
    }
    return level;
}

}  // namespace

size_t CharacterBoundary(const char* text, size_t length) {
    if (!text || length == 0) return 0;
    size_t lead = length;
    size_t continuation = 0;
    while (lead > 0 && continuation < 3 &&
           (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
        --lead;
        ++continuation;
    }
    if (lead == 0) return length;  // no lead byte: nothing to keep whole
    unsigned char first = static_cast<unsigned char>(text[lead - 1]);
    size_t needed = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    return needed > continuation + 1 ? lead - 1 : length;
}

int32_t CandidateDbNameForCreate(int32_t number, char* path) {
    FIO_TRACE(kTraceEntry, "CandidateDbNameForCreate", "CandidateDbNameForCreate():");
    if (number < 0) return DF_NO_DB_NAME;
    char probe[32];
    std::snprintf(probe, sizeof probe, "%s%x", kNamePrefix, static_cast<unsigned>(number));
    if (std::strlen(probe) > static_cast<size_t>(kNameWidth)) return DF_NO_DB_NAME;
    char format[32];
    std::snprintf(format, sizeof format, "%%s%%0%dx.nsf",
                  kNameWidth - static_cast<int>(std::strlen(kNamePrefix)));
    char name[32];
    std::snprintf(name, sizeof name, format, kNamePrefix, static_cast<unsigned>(number));
    qelDnftConstructNetDbName(name, Fio().settings.createFolderLocation, path);
    return DF_SUCCESS;
}

NotesStatus ChangesDbTitle(NotesDbHandle db, const char* title) {
    char info[NOTES_DBINFO_SIZE] = "";
    NotesStatus status = NSFDbInfoGet(db, info);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "ChangesDbTitle(): ERROR");
        return status;
    }
    // One byte more than the information block, so that a translated 128-byte title stays
    // terminated; the block itself keeps what fits.
    char translated[NOTES_DBINFO_SIZE + 1] = "";
    const char* given = title ? title : "";
    size_t length = std::strlen(given);
    if (length > NOTES_DBINFO_SIZE) length = NOTES_DBINFO_SIZE;
    OSTranslate(NOTES_XLATE_NATIVE_TO_NOTES, given, static_cast<uint16_t>(length), translated,
                NOTES_DBINFO_SIZE);
    translated[NOTES_DBINFO_SIZE] = '\0';
    status = NSFDbInfoTitleSet(info, translated);
    if (status == NOTES_OK) status = NSFDbInfoSet(db, info);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "ChangesDbTitle(): ERROR");
        return status;
    }
    return NOTES_OK;
}

int32_t CreateFolder(const char* ownerName, int32_t ownerNameLength, const char* title,
                     int32_t titleLength, int32_t* folderId) {
    FIO_TRACE(kTraceEntry, "CreateFolder", "CreateFolder()");
    if (ownerNameLength < 0 || ownerNameLength > kMaxOwnerNameLength || titleLength < 0 ||
        (!ownerName && ownerNameLength > 0) || (!title && titleLength > 0)) {
        FIO_TRACE(kTraceError, "CreateFolder", "CreateFolder(): Invalid length of a text.");
        return DF_INVALID_HANDLE;
    }
    const Settings& settings = Fio().settings;
    FIO_TRACE(kTraceDetail, "CreateFolder", "CreateFolder(): cGL_FolderTemplate is as follows:");
    FIO_TRACE(kTraceDetail, "CreateFolder", settings.folderTemplate);

    DbHandle templ;
    NotesStatus status = NSFDbOpen(settings.folderTemplate, templ.out());
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "CreateFolder() fails to open the template DB.");
        return StorageFailureCode(status, DF_TEMPLATE_OPEN_ERROR);
    }
    // Creations take turns from the first candidate to the entry: under the lock, a database
    // of a generated name that no entry names is what a creation killed before its entry left
    // (never one that a live process is building). Nothing can have been stored in it, and it
    // may lack notes of the template or its title, so it is removed and its name used again.
    FolderCreationLock creation;
    std::vector<std::string> known;
    const int32_t listed = qelDnftLockAndListFileNames(&creation, &known);
    if (listed == DF_IDTABLE_OPEN_ERROR) return listed;
    const bool certain = listed == DF_SUCCESS;
    char path[kPathSize] = "";
    for (int32_t number = 0;; ++number) {
        if (CandidateDbNameForCreate(number, path) != DF_SUCCESS) {
            FIO_TRACE(kTraceError, "CreateFolder",
                      "CreateFolder(): Error at CandidateDbNameForCreate().");
            return DF_NO_DB_NAME;
        }
        status = NSFDbCreate(path, NOTES_DBCLASS_NOTEFILE);
        if (status == NOTES_OK) break;
        if ((status & NOTES_ERR_MASK) == NOTES_ERR_DB_EXISTS &&
            NamedByNoEntry(certain ? &known : nullptr, path) && TakeOverUnknown(path)) {
            break;
        }
        // A full disk or a read-only file system refuses every name alike: the search ends at
        // the first such refusal instead of trying every name.
        if (int32_t code = StorageFailureCode(status, DF_SUCCESS); code != DF_SUCCESS) {
            FIO_TRACE_NOTES_ERROR(status, "CreateFolder(): NSFDbCreate()");
            return code;
        }
    }
    FIO_TRACE(kTraceDetail, "CreateFolder", "CreateFolder(): DB Name is as follows:");
    FIO_TRACE(kTraceDetail, "CreateFolder", path);

    int32_t result = DF_SUCCESS;
    {
        DbHandle db;
        status = NSFDbOpen(path, db.out());
        if (status != NOTES_OK) {
            FIO_TRACE_NOTES_ERROR(status, "CreateFolder() at NSFDbOpen().");
            result = DF_NOTES_DB_OPEN_ERROR;
        } else {
            result = CopyTemplateNotes(templ.get(), db.get());
            if (result == DF_SUCCESS) {
                std::string newTitle = TakeTitle(title, titleLength);
                if (ChangesDbTitle(db.get(), newTitle.c_str()) != NOTES_OK) {
                    result = DF_NOTES_DB_TITLE_ERROR;
                }
            }
            if (result == DF_SUCCESS) result = CopyTemplateAcl(templ.get(), db.get());
        }
    }
    templ.reset();
    // A database that is not made whole, or not entered in the table, is registered nowhere:
    // it is deleted again (closed first), so that a failed creation leaves no file behind.
    auto removeNewDatabase = [&path] {
        NotesStatus deleted = NSFDbDelete(path);
        if (deleted != NOTES_OK) {
            FIO_TRACE_NOTES_ERROR(deleted, "CreateFolder(): at NSFDbDelete().");
        }
    };
    if (result != DF_SUCCESS) {
        removeNewDatabase();
        return result;
    }

    std::string owner = TakeText(ownerName, ownerNameLength, kMaxOwnerNameLength);
    result = qelDnftCreateTable(path, owner.c_str(), folderId);
    if (result == DF_SUCCESS) return DF_SUCCESS;
    removeNewDatabase();
    FIO_TRACE(kTraceError, "CreateFolder", "CreateFolder(): Error at qelDnftCreateTable().");
    return result;
}

int32_t ChangeFolderDesc(int32_t folderId, const char* ownerName, int32_t ownerNameLength,
                         const char* title, int32_t titleLength) {
    FIO_TRACE(kTraceEntry, "ChangeFolderDesc", "ChangeFolderDesc():");
    if (ownerName && ownerNameLength > kMaxOwnerNameLength) {
        FIO_TRACE(kTraceError, "ChangeFolderDesc", "ChangeFolderDesc(): Invalid length of a text.");
        return DF_INVALID_HANDLE;
    }
    FolderRecord record{};
    int32_t result = qelDnftGetTableByFolderId(folderId, &record);
    if (result != DF_SUCCESS) return result;
    if (record.readOnly == 1) return DF_ACCESS_REJECTED;

    if (title) {
        std::string newTitle = TakeTitle(title, titleLength);
        DbHandle db;
        NotesStatus status = NSFDbOpen(record.dbPath, db.out());
        if (status != NOTES_OK) {
            FIO_TRACE_NOTES_ERROR(status, "ChangeFolderDesc(): ERROR");
            return DF_NOTES_DB_OPEN_ERROR;
        }
        if (AccessLevel(db.get(), "ChangeFolderDesc") < NOTES_ACCESS_DESIGNER) {
            FIO_TRACE(kTraceError, "ChangeFolderDesc",
                      "ChangeFolderDesc(): An access control to change designs of this "
                      "database is not defined.");
            return DF_ACCESS_REJECTED;
        }
        if (ChangesDbTitle(db.get(), newTitle.c_str()) != NOTES_OK) return DF_NOTES_DB_TITLE_ERROR;
    }
    if (!ownerName) return DF_SUCCESS;
    std::string owner = TakeText(ownerName, ownerNameLength, kMaxOwnerNameLength);
    return qelDnftChangeFolderOwnerName(record.noteId, owner.c_str());
}

int32_t DeleteFolder(int32_t folderId) {
    FIO_TRACE(kTraceEntry, "DeleteFolder", "DeleteFolder():");
    FolderRecord record{};
    int32_t result = qelDnftGetTableByFolderId(folderId, &record);
    if (result != DF_SUCCESS) return result;
    if (record.readOnly == 1) return DF_ACCESS_REJECTED;
    {
        DbHandle db;
        NotesStatus status = NSFDbOpen(record.dbPath, db.out());
        if (status != NOTES_OK) {
            FIO_TRACE_NOTES_ERROR(status, "DeleteFolder() : ERROR");
            return DF_NOTES_DB_OPEN_ERROR;
        }
        if (AccessLevel(db.get(), "DeleteFolder") < NOTES_ACCESS_MANAGER) {
            FIO_TRACE(kTraceError, "DeleteFolder",
                      "DeleteFolder(): An access control to delete this database is not "
                      "defined.");
            return DF_ACCESS_REJECTED;
        }
        int32_t count = 0;
        status = GetNumOfDocs(db.get(), nullptr, true, &count);
        db.reset();
        if (status != NOTES_OK) return DF_NOTES_SEARCH_ERROR;
        if (count > 0) return DF_FOLDER_NOT_EMPTY;
    }
    NotesStatus status = NSFDbDelete(record.dbPath);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "DeleteFolder() : ERROR");
        return DF_NOTES_DB_DELETE_ERROR;
    }
    return qelDnftDeleteTable(record.noteId);
}

}  // namespace qeldf

using namespace qeldf;

extern "C" {

QELDF_API int32_t qelDfCreateFolder(int32_t, int32_t, const char* ownerName,
                                    int32_t ownerNameLength, const char* title,
                                    int32_t titleLength, int32_t* folderId, int32_t) {
    static constexpr const char* kSource = "qeldnfld.cc";
    try {
        FIO_TRACE(kTraceEntry, "qelDfCreateFolder", "qelDfCreateFolder():");
        if (int32_t gate = FrameGate(); gate != DF_SUCCESS) return gate;
        if (!folderId || ownerNameLength < 0 || ownerNameLength > kMaxOwnerNameLength ||
            titleLength < 0 || (!ownerName && ownerNameLength > 0) ||
            (!title && titleLength > 0)) {
            return DF_INVALID_HANDLE;
        }
        return RunSingleCall([&] {
            return CreateFolder(ownerName, ownerNameLength, title, titleLength, folderId);
        });
    } catch (const std::bad_alloc&) {
        return DF_MEMORY_ERROR;
    } catch (...) {
        return DF_FAILURE;
    }
}

QELDF_API int32_t qelDfChangeFolderDesc(const int32_t* folderId, const char* ownerName,
                                        int32_t ownerNameLength, const char* title,
                                        int32_t titleLength) {
    static constexpr const char* kSource = "qeldnfld.cc";
    try {
        FIO_TRACE(kTraceEntry, "qelDfChangeFolderDesc", "qelDfChangeFolderDesc():");
        if (int32_t gate = FrameGate(); gate != DF_SUCCESS) return gate;
        if (!folderId || (ownerName && ownerNameLength > kMaxOwnerNameLength)) {
            return DF_INVALID_HANDLE;
        }
        int32_t id = *folderId;
        return RunSingleCall([&] {
            return ChangeFolderDesc(id, ownerName, ownerNameLength, title, titleLength);
        });
    } catch (const std::bad_alloc&) {
        return DF_MEMORY_ERROR;
    } catch (...) {
        return DF_FAILURE;
    }
}

QELDF_API int32_t qelDfDeleteFolder(const int32_t* folderId) {
    static constexpr const char* kSource = "qeldnfld.cc";
    try {
        FIO_TRACE(kTraceEntry, "qelDfDeleteFolder", "qelDfDeleteFolder():");
        if (int32_t gate = FrameGate(); gate != DF_SUCCESS) return gate;
        if (!folderId) return DF_INVALID_HANDLE;
        int32_t id = *folderId;
        return RunSingleCall([&] { return DeleteFolder(id); });
    } catch (const std::bad_alloc&) {
        return DF_MEMORY_ERROR;
    } catch (...) {
        return DF_FAILURE;
    }
}

}  // extern "C"
