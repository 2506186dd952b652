// qeldnfth.cc - reading, writing, finding and listing the entries of the folder ID table.
#include "folders/qeldnfth.h"
#include "folders/qeldnfth_cache.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "qeldf.h"
#include "frame/qeldndhb.h"
#include "frame/qeldnint_settings.h"
#include "frame/qeldnnotes.h"
#include "frame/qeldntrc.h"

namespace qeldf {
namespace {

// Translates between folder entries, kept as documents in the folder ID table database, and
// FolderRecord values. GetOneFolderIdTable and WriteOneFolderIdTable are counterparts that must
// agree on item names and formats. A lookup by ID opens the table, tries the kept entries under
// the table's current change stamp, and only then searches for the document and reads it. A full
// listing first collects note IDs through a search and then opens the notes one by one. The writer
// works on a note its caller has already opened or created.
constexpr const char* kSource = "qeldnfth.cc";
// 1024 bytes of owner name and the terminating zero.
constexpr size_t kOwnerSize = 1025;

// A null text becomes empty, and one that does not fit is cut but still terminated.
void Copy(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

// A text item into a field; the fallback when it yields no characters.
void ReadText(NotesNoteHandle note, const char* item, char* out, size_t size, const char* fallback) {
    uint16_t length = NSFItemGetText(note, item, out, static_cast<uint16_t>(size));
    // An item that is missing and one that is stored empty are treated alike, so an entry without
    // a form name reads as "Memo".
    if (length == 0) Copy(out, size, fallback);
}

// One of the 0-or-1 decimal items; another value is reported and taken as 0.
int32_t ReadSwitch(NotesNoteHandle note, const char* item, const char* complaint) {
    char text[8] = "";
    NSFItemGetText(note, item, text, sizeof text);
    int32_t value = LeadingNumber(text);
    if (value == 0 || value == 1) return value;
    FIO_TRACE(kTraceDetail, "GetOneFolderIdTable", complaint);
    char shown[16];
    std::snprintf(shown, sizeof shown, "%d", value);
    FIO_TRACE(kTraceDetail, "GetOneFolderIdTable", shown);
    return 0;
}

// A noteId still 0 after the search means that no document matched.
struct SearchFound {
    NotesNoteId noteId = 0;
};

NotesStatus RememberMatch(void* context, NotesDbHandle, NotesNoteId noteId, uint16_t) {
    // The search is not stopped here, so if several entries share a folder ID, the last one
    // reported wins.
    static_cast<SearchFound*>(context)->noteId = noteId;
    return NOTES_OK;
}

NotesStatus InsertMatch(void* context, NotesDbHandle, NotesNoteId noteId, uint16_t) {
    int inserted = 0;
    // A note already in the table leaves inserted at 0 and is not added twice, so the listing
    // later opens it once.
    NotesStatus status = IDInsert(*static_cast<NotesMemHandle*>(context), noteId, &inserted);
    if (status != NOTES_OK) {
        FIO_TRACE(kTraceError, "qelDnftGetAllTables", "Unable to insert note ID into table.");
    } else if (inserted) {
        FIO_TRACE(kTraceDetail, "qelDnftGetAllTables", "New Note ID was inserted into table.");
    } else {
        FIO_TRACE(kTraceDetail, "qelDnftGetAllTables", "This Note ID is already in table.");
    }
    return NOTES_OK;
}

}  // namespace

// Image mode and compression come from the current settings and are fixed in the entry once it is
// written. The item and form names match the fallbacks GetOneFolderIdTable uses, so a new entry
// and one lacking these items behave the same.
FolderRecord NewFolderRecord(const char* dbPath) {
    FolderRecord r{};
    Copy(r.dbPath, sizeof r.dbPath, dbPath);
    r.imageMode = Fio().settings.imageMode;
    r.dataCompression = Fio().settings.dataCompress;
    Copy(r.docOwnerItem, sizeof r.docOwnerItem, "Recipients");
    Copy(r.docCommentItem, sizeof r.docCommentItem, "Subject");
    Copy(r.docContentItem, sizeof r.docContentItem, "Body");
    Copy(r.formName, sizeof r.formName, "Memo");
    r.readOnly = 0;
    return r;
}

// Either output may be null to skip that part. An ownerName buffer must hold 1025 bytes. Values
// that are missing or out of range are replaced by defaults, not reported as errors, and the
// record's noteId is left for the caller to set.
int32_t GetOneFolderIdTable(NotesNoteHandle note, FolderRecord* record, char* ownerName) {
    FIO_TRACE(kTraceEntry, "GetOneFolderIdTable", "GetOneFolderIdTable():");
    if (ownerName) {
        char stored[kOwnerSize] = "";
        uint16_t length = NSFItemGetText(note, "FolderOwnerName", stored, sizeof stored);
        // The limit of 1024 output bytes keeps index written inside the buffer for the zero below.
        uint16_t written = OSTranslate(NOTES_XLATE_NOTES_TO_NATIVE, stored, length, ownerName,
                                       kOwnerSize - 1);
        ownerName[written] = '\0';
    }
    if (!record) return DF_SUCCESS;

    char fileName[260] = "";
    NSFItemGetText(note, "DbFileName", fileName, sizeof fileName);
    char locationText[8] = "";
    NSFItemGetText(note, "DbLocation", locationText, sizeof locationText);
    int32_t location = LeadingNumber(locationText);
    // Only 0 and 1 are known locations; a stored "5" is traced and read as 0.
    if (location != 0 && location != 1) {
        FIO_TRACE(kTraceDetail, "GetOneFolderIdTable",
                  "GetOneFolderIdTable(): Unknown DB Location. As follow:");
        FIO_TRACE(kTraceDetail, "GetOneFolderIdTable", locationText);
        location = 0;
    }
    // The entry holds a file name and a location, not a path. The path is rebuilt here, the
    // reverse of the split in WriteOneFolderIdTable.
    qelDnftConstructNetDbName(fileName, location, record->dbPath);
    ReadText(note, "DocOwner", record->docOwnerItem, sizeof record->docOwnerItem, "Recipients");
    ReadText(note, "DocComment", record->docCommentItem, sizeof record->docCommentItem,
             "Subject");
    ReadText(note, "DocContent", record->docContentItem, sizeof record->docContentItem, "Body");
    ReadText(note, "FormName", record->formName, sizeof record->formName, "Memo");
    record->imageMode =
        ReadSwitch(note, "ImageMode", "GetOneFolderIdTable(): Unknown Image Mode. As Follows:");
    record->dataCompression = ReadSwitch(
        note, "DataCompression",
        "GetOneFolderIdTable(): Unknown On/Off for compression. As Follows:");
    record->readOnly = ReadSwitch(note, "ReadWriteAttrib",
                                  "GetOneFolderIdTable(): Unknown DB Attribute. As Follows:");
    // Agents are optional, so their fallback is an empty name.
    ReadText(note, "PostProcessAgent", record->postProcessAgent,
             sizeof record->postProcessAgent, "");
    ReadText(note, "PreProcessAgent", record->preProcessAgent, sizeof record->preProcessAgent,
             "");
    return DF_SUCCESS;
}

// Sets the items in the open note and saves it only if each one could be set. Any failure, of an
// item or of the save, comes back as DF_IDTABLE_WRITE_ERROR.
int32_t WriteOneFolderIdTable(NotesNoteHandle note, int32_t folderId, const char* ownerName,
                              const FolderRecord& record) {
    FIO_TRACE(kTraceEntry, "WriteOneFolderIdTable", "WriteOneFolderIdTable():");
    int32_t result = DF_SUCCESS;
    // Records a failure without stopping, so the remaining items are still tried and each failure
    // gets its own trace. A later success does not reset result.
    auto check = [&](NotesStatus status, const char* message) {
        if (status != NOTES_OK) {
            FIO_TRACE_NOTES_ERROR(status, message);
            result = DF_IDTABLE_WRITE_ERROR;
        }
    };
    // These values are stored as text because the reader fetches them with NSFItemGetText. The
    // returned string lives until the end of the calling expression, long enough for the c_str()
    // passed to NSFItemSetText.
    auto number = [](int32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", value);
        return std::string(text);
    };
    // Unlike the other numbers, the folder ID is stored as a numeric item: the search formula
    // compares it with a number and the listing reads it with NSFItemGetNumber.
    double id = folderId;
    check(NSFItemSetNumber(note, "FolderId", &id),
          "WriteOneFolderIdTable(): Fails to write Folder ID.");
    char owner[kOwnerSize] = "";
    const char* given = ownerName ? ownerName : "";
    size_t givenLength = std::strlen(given);
    // Input and output are both limited to 1024 bytes. The translated length is passed on
    // explicitly, while the other texts rely on their terminating zero.
    uint16_t ownerLength = OSTranslate(
        NOTES_XLATE_NATIVE_TO_NOTES, given,
        static_cast<uint16_t>(givenLength > kOwnerSize - 1 ? kOwnerSize - 1 : givenLength), owner,
        kOwnerSize - 1);
    check(NSFItemSetText(note, "FolderOwnerName", owner, ownerLength),
          "WriteOneFolderIdTable(): Fails to write owner name.");
    char fileName[260] = "";
    int32_t location = 0;
    // Splits the path into the file name and location that are stored below.
    qelDnftParseNetDbName(record.dbPath, fileName, sizeof fileName, &location);
    check(NSFItemSetText(note, "DbFileName", fileName, NOTES_NUL_TERMINATED),
          "WriteOneFolderIdTable(): Fails to write the name of DB File.");
    check(NSFItemSetText(note, "DbLocation", number(location).c_str(), NOTES_NUL_TERMINATED),
          "WriteOneFolderIdTable(): Fails to write the location of DB.");
    check(NSFItemSetText(note, "ImageMode", number(record.imageMode).c_str(),
                         NOTES_NUL_TERMINATED),
          "WriteOneFolderIdTable(): Fails to write the mode og image.");
    check(NSFItemSetText(note, "DataCompression", number(record.dataCompression).c_str(),
                         NOTES_NUL_TERMINATED),
          "WriteOneFolderIdTable(): Fails to write ON/OFF for compression.");
    check(NSFItemSetText(note, "DocOwner", record.docOwnerItem, NOTES_NUL_TERMINATED),
          "WriteOneFolderIdTable(): Fails to write docOwner field.");
    check(NSFItemSetText(note, "DocComment", record.docCommentItem, NOTES_NUL_TERMINATED),
          "WriteOneFolderIdTable(): Fails to write docComment field.");
    check(NSFItemSetText(note, "DocContent", record.docContentItem, NOTES_NUL_TERMINATED),
          "WriteOneFolderIdTable(): Fails to write docContent field.");
    check(NSFItemSetText(note, "FormName", record.formName, NOTES_NUL_TERMINATED),
          "WriteOneFolderIdTable(): Fails to write the name of Form.");
    // The item is named for read and write access but holds the readOnly value, 0 or 1 as the
    // reader expects.
    check(NSFItemSetText(note, "ReadWriteAttrib", number(record.readOnly).c_str(),
                         NOTES_NUL_TERMINATED),
          "WriteOneFolderIdTable(): Fails to write attribute for writing.");
    check(NSFItemSetText(note, "PostProcessAgent", record.postProcessAgent,
                         NOTES_NUL_TERMINATED),
          "WriteOneFolderIdTable(): Fails to write post-process agent.");
    check(NSFItemSetText(note, "PreProcessAgent", record.preProcessAgent, NOTES_NUL_TERMINATED),
          "WriteOneFolderIdTable(): Fails to write pre-process agent.");
    // An entry with an item missing is never saved: a folder creation whose entry fails
    // deletes the new database again, and a saved half entry would then name a folder that
    // does not exist (or lack its folder ID altogether).
    if (result != DF_SUCCESS) return result;
    // Until this call the items exist only in the open note in memory, so returning earlier leaves
    // the table unchanged.
    NotesStatus status = NSFNoteUpdate(note, 0);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "WriteOneFolderIdTable(): Fails to update a note.");
        return DF_IDTABLE_WRITE_ERROR;
    }
    return result;
}

// Finds the entry through a formula search and opens its note, which the caller must then close. A
// search that fails and a folder that is not there give different codes, so callers can tell a
// broken table from an unknown ID.
int32_t OpenNoteByFolderId(int32_t folderId, NotesDbHandle db, NotesNoteHandle* note,
                           FolderRecord* record) {
    FIO_TRACE(kTraceEntry, "OpenNoteByFolderId", "OpenNoteByFolderId():");
    char text[32];
    // Folder 12 gives "FolderId=12". The longest possible text, with -2147483648, has 20
    // characters and fits.
    std::snprintf(text, sizeof text, "%s=%d", "FolderId", folderId);
    MemHandle formula;
    uint16_t formulaLength = 0;
    NotesStatus status = NSFFormulaCompile(text, static_cast<uint16_t>(std::strlen(text)),
                                      formula.out(), &formulaLength, nullptr, nullptr);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "OpenNoteByFolderId(): NSFFormulaCompile");
        return DF_NOTES_SEARCH_ERROR;
    }
    SearchFound found;
    status = NSFSearch(db, formula.get(), nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr,
                       &RememberMatch, &found, nullptr);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "OpenNoteByFolderId(): at NSFSearch().");
        return DF_NOTES_SEARCH_ERROR;
    }
    // Set even when nothing matched, in which case the record holds note ID 0.
    if (record) record->noteId = found.noteId;
    // With no match, no open is attempted. A missing entry and a note that does not open both end
    // as DF_FOLDER_NOT_FOUND.
    status = found.noteId == 0 ? static_cast<NotesStatus>(NOTES_ERR_NOTE_NOT_FOUND)
                               : NSFNoteOpen(db, found.noteId, 0, note);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "OpenNoteByFolderId(): NSFnoteOpen fail");
        return DF_FOLDER_NOT_FOUND;
    }
    return DF_SUCCESS;
}

// With a null record this only tells whether the folder has an entry; the data goes into a local
// record. The owner name is not read on this path.
int32_t qelDnftGetTableByFolderId(int32_t folderId, FolderRecord* record) {
    FIO_TRACE(kTraceEntry, "qelDnftGetTableByFolderId", "qelDnftGetTableByFolderId():");
    DbHandle db;
    NotesStatus status = NSFDbOpen(Fio().settings.folderIdTable, db.out());
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status,
                              "qelDnftGetTableByFolderId(): Unable to open Folder ID Table DB.");
        return DF_IDTABLE_OPEN_ERROR;
    }
    FolderRecord local{};
    FolderRecord* target = record ? record : &local;
    // The table's stamp before the search: an entry kept with the same stamp is what the
    // search would find now. Without a stamp the table is searched as always.
    NotesDbStamp stamp{};
    // The stamp is read only when the cache can be used. Taking it before the search matters: if
    // the table changes meanwhile, the entry is kept under the older stamp and will not match the
    // next lookup.
    const bool useKept = FolderCacheUsable() && NSFDbChangeStamp(db.get(), &stamp) == NOTES_OK;
    const char* table = Fio().settings.folderIdTable;
    // A hit avoids compiling the formula, searching and opening the note; the table database
    // itself is still opened to get the stamp.
    if (useKept && FindKeptFolder(table, folderId, stamp, target)) return DF_SUCCESS;
    NoteHandle note;
    int32_t result = OpenNoteByFolderId(folderId, db.get(), note.out(), target);
    if (result != DF_SUCCESS) {
        FIO_TRACE(kTraceError, "qelDnftGetTableByFolderId",
                  "qelDnftGetTableByFolderId(): Folder Not Found.");
        return result;
    }
    result = GetOneFolderIdTable(note.get(), target, nullptr);
    // Only entries that were read successfully are kept, so an unknown ID is searched for again
    // each time.
    if (useKept && result == DF_SUCCESS) KeepFolder(table, folderId, stamp, *target);
    return result;
}

// Fills parallel lists: index i in ids, ownerNames and records refers to the same note. The owner
// and record lists are optional, but ids and count are required. Entries come in the order of the
// note ID table, not sorted by folder ID.
int32_t qelDnftGetAllTables(std::vector<int32_t>* ids, std::vector<OwnerName>* ownerNames,
                            std::vector<FolderRecord>* records, int32_t* count) {
    FIO_TRACE(kTraceEntry, "qelDnftGetAllTables", "qelDnftGetAllTables():");
    if (!ids || !count) {
        FIO_TRACE(kTraceError, "qelDnftGetAllTables",
                  "qelDnftGetAllTables(): Invalid input parameter.");
        return DF_FAILURE;
    }
    // Cleared before anything can fail, so an error does not leave the caller with entries from an
    // earlier call.
    ids->clear();
    if (ownerNames) ownerNames->clear();
    if (records) records->clear();
    *count = 0;
    DbHandle db;
    NotesStatus status = NSFDbOpen(Fio().settings.folderIdTable, db.out());
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "qelDnftGetAllTables(): Unable to open Folder ID Table DB.");
        return DF_IDTABLE_OPEN_ERROR;
    }
    MemHandle table;
    status = IDCreateTable(sizeof(NotesNoteId), table.out());
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "qelDnftGetAllTables(): Unable to create ID table.");
        return DF_MEMORY_ERROR;
    }
    // InsertMatch expects a pointer to the plain handle, so it gets this copy and not the owning
    // wrapper, which still frees the table.
    NotesMemHandle tableHandle = table.get();
    // A null formula selects every document of the database.
    status = NSFSearch(db.get(), NOTES_NULL_HANDLE, nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr,
                       &InsertMatch, &tableHandle, nullptr);
    if (status != NOTES_OK) {
        // A partial listing would let a new folder take an ID that is in use: refuse.
        FIO_TRACE_NOTES_ERROR(status, "qelDnftGetAllTables(): Error at NSFSearch().");
        return DF_NOTES_SEARCH_ERROR;
    }
    uint32_t entries = IDEntries(table.get());
    // An empty table is a success with a count of 0, not an error.
    if (entries == 0) {
        FIO_TRACE(kTraceDetail, "qelDnftGetAllTables",
                  "qelDnftGetAllTables(): Any Folder ID Table was not found.");
        return DF_SUCCESS;
    }
    try {
        // Reserving for the number of collected notes means the push_back calls below do not have
        // to grow these lists.
        ids->reserve(entries);
        if (records) records->reserve(entries);
        if (ownerNames) ownerNames->reserve(entries);
    } catch (const std::bad_alloc&) {
        FIO_TRACE(kTraceError, "qelDnftGetAllTables",
                  "qelDnftGetAllTables(): Fails at memory allocations.");
        return DF_MEMORY_ERROR;
    }
    NotesNoteId noteId = 0;
    // The first call passes 1 to start the scan and later ones pass 0 to continue it; a false
    // result ends the loop.
    for (int first = 1; IDScan(table.get(), first, &noteId); first = 0) {
        NoteHandle note;
        status = NSFNoteOpen(db.get(), noteId, 0, note.out());
        if (status != NOTES_OK) {
            FIO_TRACE_NOTES_ERROR(status, "qelDnftGetAllTables(): Error at NSFNoteOpen().");
            continue;
        }
        // The default of -1 makes an entry without a folder ID fail the range test below.
        double folderId = NSFItemGetNumber(note.get(), "FolderId", -1.0);
        // Written as a negated comparison so that a NaN is rejected too. The upper bound is the
        // largest int32_t, which keeps the later cast in range.
        if (!(folderId >= 0.0) || folderId > 2147483647.0) {
            FIO_TRACE_NOTES_ERROR(NOTES_ERR_INVALID_ARGUMENT,
                                  "qelDnftGetAllTables(): Invaild Folder ID was detected in DB.");
            continue;
        }
        // Pushed only after both checks, so a skipped note adds nothing to any list and the
        // indexes stay aligned.
        ids->push_back(static_cast<int32_t>(folderId));
        if (records) {
            FolderRecord record{};
            record.noteId = noteId;
            char owner[kOwnerSize] = "";
            // Record and owner are read in one pass; a null owner skips its translation when no
            // names were asked for.
            GetOneFolderIdTable(note.get(), &record, ownerNames ? owner : nullptr);
            records->push_back(record);
            if (ownerNames) {
                OwnerName name{};
                std::memcpy(name.data(), owner, kOwnerSize);
                ownerNames->push_back(name);
            }
        } else if (ownerNames) {
            OwnerName name{};
            GetOneFolderIdTable(note.get(), nullptr, name.data());
            ownerNames->push_back(name);
        }
    }
    *count = static_cast<int32_t>(ids->size());
    return DF_SUCCESS;
}

}  // namespace qeldf
