// qeldnfld_desc.cc - folder descriptions: the snapshot list of every folder (owner, title,
// creation time, space usage, document count) sorted by folder ID and handed out in portions,
// the document count of a database (the count the database keeps; whether it has any document
// through a search stopped at the first), and the exported listing call.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "frame/qeldndhb_frame.h"
#include "folders/qeldnfld.h"
#include "frame/qeldnnotes.h"
#include "frame/qeldntrc.h"

namespace qeldf {
namespace {

// Lists folders for callers that fetch them in portions. The exported call goes through RunListing
// to GetFolderDescription, whose first call has GetAllFolderDesc read the table entries and
// GetOneFolderDesc open each database; later calls only copy from that snapshot. FolderListState
// carries the list, its total and the read position between calls, so changes to folders after the
// first call do not show. An abort empties the state and makes later calls fail. GetNumOfDocs also
// serves as a document counter and an emptiness test on an open database.
constexpr const char* kSource = "qeldnfld.cc";
constexpr size_t kTextField = 1024;
constexpr size_t kTitleBuffer = NOTES_DBINFO_SIZE + 1;  // a title of 128 bytes and its zero

// Status our own search callback returns to stop the existence search at its first document;
// the found flag, not this value, tells that the search stopped there.
constexpr NotesStatus kStopAtFirst = 0x3FFF;

// Travels through NSFSearch as the untyped context pointer. Because found is set before the search
// is told to stop, the caller can tell a deliberate stop from a failed search.
struct CountContext {
    bool existenceOnly = false;
    bool found = false;
    int32_t count = 0;
};

NotesStatus CountDocument(void* context, NotesDbHandle, NotesNoteId, uint16_t) {
    auto* c = static_cast<CountContext*>(context);
    if (c->existenceOnly) {
        c->found = true;
        // A status other than NOTES_OK ends NSFSearch, which hands that status back to
        // GetNumOfDocs.
        return kStopAtFirst;
    }
    ++c->count;
    return NOTES_OK;
}

// The creation time of the database ID as "YYYYMMDDhhmmss" in local time, or 14 zero bytes.
void SetCreated(NotesDbHandle db, char created[14]) {
    NotesDbId id{};
    NotesStatus status = NSFDbIDGet(db, &id);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "GetOneFolderDesc(): NSFDbIDGet() fails.");
        // Clears whatever the failed call may have left, so the conversion below never works on a
        // half-filled ID.
        id = NotesDbId{};
    }
    NotesTimeFields local{};
    char text[64];
    // Four digits plus five pairs make exactly 14 characters: 5 March 2001, 07:08:09 becomes
    // "20010305070809". A five-digit year would give 15 and take the zero-byte path instead. The
    // field gets no terminating zero.
    if (TimeGMToLocal(&id, &local) == NOTES_OK &&
        std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", local.year, local.month,
                      local.day, local.hour, local.minute, local.second) == 14) {
        std::memcpy(created, text, 14);
        return;
    }
    FIO_TRACE(kTraceError, "GetOneFolderDesc", "GetOneFolderDesc(): Error at TimeGMToLocal().");
    std::memset(created, 0, 14);
}

void SetTitle(NotesDbHandle db, QelDfFolderDesc* d) {
    char info[NOTES_DBINFO_SIZE] = "";
    NotesStatus status = NSFDbInfoGet(db, info);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "GetOneFolderDesc(): NSFDbInfoGet() fails.");
        d->title[0] = '\0';
        // Title lengths count the terminating zero, so an empty title has length 1, not 0.
        d->titleLength = 1;
        return;
    }
    char notesTitle[kTitleBuffer] = "";
    NSFDbInfoTitleGet(info, notesTitle, sizeof notesTitle);
    char native[kTitleBuffer] = "";
    // The output limit is one byte short of the buffer, which leaves room for the zero set below.
    OSTranslate(NOTES_XLATE_NOTES_TO_NATIVE, notesTitle, static_cast<uint16_t>(std::strlen(notesTitle)),
                native, sizeof native - 1);
    native[sizeof native - 1] = '\0';
    std::memcpy(d->title, native, std::strlen(native) + 1);
    // "Invoices" is reported with length 9, its eight bytes and the zero.
    d->titleLength = static_cast<int32_t>(std::strlen(native) + 1);
}

}  // namespace

NotesStatus GetNumOfDocs(NotesDbHandle db, const char* formName, bool existenceOnly, int32_t* count) {
    int32_t ignored = 0;
    // A caller interested only in the status may pass null; the count then goes to a local.
    if (!count) count = &ignored;
    *count = 0;
    if (!existenceOnly) {
        // The count the database keeps of the documents the search FORM="name" selects: the
        // same at any folder size, where the search reads every document (each store asks).
        uint32_t kept = 0;
        NotesStatus status = NSFDbDocumentCount(db, formName, &kept);
        if (status != NOTES_OK) {
            FIO_TRACE_NOTES_ERROR(status, "GetNumOfDocs(): NSFDbDocumentCount() fails.");
            return status;
        }
        *count = static_cast<int32_t>(std::min<uint32_t>(kept, INT32_MAX));
        return NOTES_OK;
    }
    MemHandle formula;
    // With no form name the formula handle stays null, and NSFSearch then selects every document.
    if (formName && formName[0] != '\0') {
        // The form name goes into the formula as a quoted text literal, so that no name can
        // change what the formula selects.
        std::string quoted(2 * std::strlen(formName) + 3, '\0');
        // The buffer allows for each byte being escaped to two, plus two quotes and the zero:
        // "Memo" gets 2 * 4 + 3 = 11 bytes.
        NotesStatus status = NSFFormulaQuoteText(formName, NOTES_NUL_TERMINATED, quoted.data(),
                                            static_cast<uint32_t>(quoted.size()), nullptr);
        std::string text;
        // Going through c_str() drops the unused zero bytes at the end of the buffer, which would
        // otherwise become part of the formula. Form Memo gives FORM="Memo".
        if (status == NOTES_OK) text = "FORM=" + std::string(quoted.c_str());
        uint16_t length = 0;
        if (status == NOTES_OK) {
            status = NSFFormulaCompile(text.c_str(), static_cast<uint16_t>(text.size()),
                                       formula.out(), &length, nullptr, nullptr);
        }
        if (status != NOTES_OK) {
            FIO_TRACE_NOTES_ERROR(status, "GetNumOfDocs(): NSFFormulaCompile() fails.");
            return status;
        }
    }
    CountContext context;
    context.existenceOnly = existenceOnly;
    NotesStatus status = NSFSearch(db, formula.get(), nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr,
                              &CountDocument, &context, nullptr);
    formula.reset();
    // Must be tested before the status: a search stopped at its first document returns
    // kStopAtFirst, which would otherwise be reported as a failure.
    if (context.found) {
        *count = 1;
        return NOTES_OK;
    }
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "GetNumOfDocs(): NSFSearch() fails.");
        *count = 0;
        return status;
    }
    *count = context.count;
    return NOTES_OK;
}

// Only a database that does not open makes this fail. A creation time, title, space usage or
// document count that cannot be read is replaced by an empty or zero value, so the folder still
// appears in the listing.
int32_t GetOneFolderDesc(int32_t folderId, const char* ownerName, const FolderRecord& record,
                         QelDfFolderDesc* d) {
    FIO_TRACE(kTraceEntry, "GetOneFolderDesc", "GetOneFolderDesc():");
    std::memset(d, 0, sizeof *d);
    d->folderId = folderId;
    // A stored owner of 1024 bytes or more is cut to 1023 so that it stays terminated.
    size_t ownerLength = ownerName ? strnlen(ownerName, kTextField) : 0;
    // The result can be shorter than 1023: if a two-byte character starts at offset 1022, the cut
    // falls back to 1022 bytes.
    if (ownerLength >= kTextField) ownerLength = CharacterBoundary(ownerName, kTextField - 1);
    if (ownerLength) std::memcpy(d->ownerName, ownerName, ownerLength);
    d->ownerName[ownerLength] = '\0';
    d->ownerNameLength = static_cast<int32_t>(ownerLength + 1);

    DbHandle db;
    NotesStatus status = NSFDbOpen(record.dbPath, db.out());
    if (status != NOTES_OK) {
        FIO_TRACE(kTraceError, "GetOneFolderDesc",
                  "GetOneFolderDesc(): DB Open Fail. Name and its reason are as follows:");
        FIO_TRACE_NOTES_ERROR(status, record.dbPath);
        return DF_NOTES_DB_OPEN_ERROR;
    }
    SetCreated(db.get(), d->created);
    SetTitle(db.get(), d);
    uint32_t allocated = 0, unused = 0;
    status = NSFDbSpaceUsage(db.get(), &allocated, &unused);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "GetOneFolderDesc(): NSFDbSpaceUsage() fails.");
        allocated = unused = 0;
    }
    d->allocatedBytes = allocated;
    d->freeBytes = unused;
    int32_t count = 0;
    // The status may be ignored because GetNumOfDocs leaves the count at 0 when it fails.
    GetNumOfDocs(db.get(), record.formName, false, &count);
    d->documentCount = count;
    return DF_SUCCESS;
}

int32_t GetAllFolderDesc(std::vector<QelDfFolderDesc>* descriptions, int32_t* total) {
    FIO_TRACE(kTraceEntry, "GetAllFolderDesc", "GetAllFolderDesc():");
    descriptions->clear();
    *total = 0;
    std::vector<int32_t> ids;
    std::vector<OwnerName> owners;
    std::vector<FolderRecord> records;
    int32_t count = 0;
    int32_t result = qelDnftGetAllTables(&ids, &owners, &records, &count);
    if (result != DF_SUCCESS) return result;
    if (count <= 0) return DF_SUCCESS;
    try {
        // Room for every entry is taken before any database is opened, so a lack of memory shows
        // up early.
        descriptions->resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        FIO_TRACE(kTraceError, "GetAllFolderDesc",
                  "GetAllFolderDesc(): Fails at memory allocations.");
        descriptions->clear();
        return DF_MEMORY_ERROR;
    }
    size_t made = 0;
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        // The slot index moves on only after success, so a failed folder's slot is filled by the
        // next one. IDs 7, 3 and 9 with database 3 unavailable end as 7 and 9, made = 2.
        if (GetOneFolderDesc(ids[i], owners[i].data(), records[i], &(*descriptions)[made]) ==
            DF_SUCCESS) {
            ++made;
        }
    }
    descriptions->resize(made);
    // The sort is stable, so entries that share a folder ID keep the order in which the table
    // listed them.
    std::stable_sort(descriptions->begin(), descriptions->end(),
                     [](const QelDfFolderDesc& a, const QelDfFolderDesc& b) {
                         return a.folderId < b.folderId;
                     });
    *total = static_cast<int32_t>(made);
    return DF_SUCCESS;
}

// The caller must keep start + n within the list; only a count below 1 or a null buffer is caught
// here.
void SeeksFolderDesc(const std::vector<QelDfFolderDesc>& descriptions, int32_t start, int32_t n,
                     QelDfFolderDesc* buffer) {
    if (n <= 0 || !buffer) return;
    std::memcpy(buffer, descriptions.data() + start, static_cast<size_t>(n) * sizeof *buffer);
}

int32_t GetFolderDescription(FolderListState& state, bool first, int32_t* count,
                             QelDfFolderDesc* buffer) {
    FIO_TRACE(kTraceEntry, "GetFolderDescription", "GetFolderDescription():");
    if (state.aborted) return DF_INVALID_STATUS;
    // A count of 0 is allowed, even with a null buffer.
    if (!count || *count < 0 || (*count > 0 && !buffer)) {
        FIO_TRACE(kTraceError, "GetFolderDescription",
                  "GetFolderDescription(): Invalid Number of Desc.");
        return DF_INVALID_HANDLE;
    }
    if (first) {
        int32_t result = GetAllFolderDesc(&state.descriptions, &state.total);
        if (result != DF_SUCCESS) return result;
        state.position = 0;
    }
    int32_t remaining = state.total - state.position;
    // The comparison is strict, so asking for exactly what remains already ends the listing. Five
    // folders read two at a time give 2, 2 and then 1 with DF_SEQUENCE_END; asking for 5 ends at
    // once.
    if (*count < remaining) {
        SeeksFolderDesc(state.descriptions, state.position, *count, buffer);
        state.position += *count;
        return DF_SUCCESS;
    }
    *count = remaining;
    SeeksFolderDesc(state.descriptions, state.position, remaining, buffer);
    state.position = state.total;
    // Swapping with an empty vector releases the memory, which clear() need not do. Position
    // equals total by now, so the freed list is not read again.
    std::vector<QelDfFolderDesc>().swap(state.descriptions);
    return DF_SEQUENCE_END;
}

int32_t AbortGetFolderDesc(ScbState& state) {
    FIO_TRACE(kTraceEntry, "AbortGetFolderDesc", "AbortGetFolderDesc()");
    // The cast is unchecked and relies on this routine being registered together with the factory
    // that makes FolderListState.
    auto& s = static_cast<FolderListState&>(state);
    std::vector<QelDfFolderDesc>().swap(s.descriptions);
    s.position = s.total = 0;
    s.aborted = true;
    return DF_SUCCESS;
}

void InstallFolderListOps() {
    ScbTypeOps ops;
    ops.make = []() -> std::unique_ptr<ScbState> { return std::make_unique<FolderListState>(); };
    ops.abort = &AbortGetFolderDesc;
    SetScbTypeOps(QELDF_HANDLE_FOLDER_LIST, ops);
}

}  // namespace qeldf

using namespace qeldf;

extern "C" {

QELDF_API int32_t qelDfGetFolderDescription(int32_t* handle, int32_t* count,
                                            QelDfFolderDesc* descriptions) {
    static constexpr const char* kSource = "qeldnfld.cc";
    // Exceptions must not cross the C interface, so they are turned into return codes here.
    try {
        FIO_TRACE(kTraceEntry, "qelDfGetFolderDescription", "qelDfGetFolderDescription():");
        return RunListing(QELDF_HANDLE_FOLDER_LIST, handle, [&](ScbState& state, bool first) {
            // Yields null when the handle's state belongs to another kind of listing, which is
            // then refused.
            auto* list = dynamic_cast<FolderListState*>(&state);
            if (!list) {
                FIO_TRACE(kTraceError, "GetFolderDescription",
                          "GetFolderDescription(): Invalid Data Handle.");
                return DF_INVALID_HANDLE;
            }
            return GetFolderDescription(*list, first, count, descriptions);
        });
    } catch (const std::bad_alloc&) {
        return DF_MEMORY_ERROR;
    } catch (...) {
        return DF_FAILURE;
    }
}

}  // extern "C"
