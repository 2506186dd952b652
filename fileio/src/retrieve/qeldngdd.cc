// qeldngdd.cc - the document-description listing behind qelDfGetDocDescription: the search
// for the folder's documents, the sorted note-ID list (grown as far as the folder needs), one
// description per document (owner, comment, local creation time, size, data attachments), and
// the abort of a listing.
#include "retrieve/qeldngdd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "qeldf.h"
#include "frame/qeldndhb_frame.h"
#include "folders/qeldnsd0_access.h"
#include "frame/qeldntrc.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldngdd.cc";
constexpr const char kFileItem[] = "$FILE";
constexpr uint16_t kFileItemLength = sizeof kFileItem - 1;
// Attachments whose name begins with these characters hold a block's descriptor.
constexpr const char kDescriptorPrefix[] = "DDD";
constexpr size_t kDescriptorPrefixLength = sizeof kDescriptorPrefix - 1;

bool ItemMissing(NotesStatus status) {
    return (status & NOTES_ERR_MASK) == NOTES_ERR_ITEM_NOT_FOUND;
}

// The listing is over: the database closed, the list freed.
void EndListing(DocListState& s) {
    s.db.reset();
    std::vector<NotesNoteId>().swap(s.noteIds);
    s.nextNoteId = 0;
}

// Reads a text item (at most 255 bytes) and translates it into a caller-visible field.
// Returns false when a text that is there gives nothing: the translation failed, and an empty
// field would describe the document wrongly.
template <size_t N>
bool ReadDescText(NotesNoteHandle note, const char* item, char (&field)[N], uint32_t* length) {
    char notesText[kDescTextRead] = "";
    uint16_t read = NSFItemGetText(note, item, notesText, sizeof notesText);
    uint16_t written = 0;
    if (read > 0) {
        written = OSTranslate(NOTES_XLATE_NOTES_TO_NATIVE, notesText, read, field,
                              static_cast<uint16_t>(N));
    }
    *length = written;
    return read == 0 || written > 0;
}

// The selection formula of the folder's documents: FORM="<form name>" with the name quoted as
// a text literal (so that no name can change what is selected), or @ALL without a form name.
NotesStatus FolderFormula(const FolderRecord& folder, std::string* text) {
    size_t length = strnlen(folder.formName, sizeof folder.formName);
    if (length == 0) {
        *text = "@ALL";
        return NOTES_OK;
    }
    std::string quoted(2 * length + 3, '\0');
    uint32_t written = 0;
    NotesStatus status = NSFFormulaQuoteText(folder.formName, static_cast<uint32_t>(length),
                                             quoted.data(), static_cast<uint32_t>(quoted.size()),
                                             &written);
    if (status != NOTES_OK) return status;
    *text = "FORM=" + quoted.substr(0, written);
    return NOTES_OK;
}

// First call: the folder's documents searched into the state's list, sorted. Returns 0 or -1.
int32_t CollectNoteIds(DocListState& s, const FolderRecord& folder) {
    std::string text;
    NotesStatus status = FolderFormula(folder, &text);
    if (status != NOTES_OK) {
        FIO_TRACE(kTraceError, "GetDocDescription", "GetDocDescription(): NSFFormulaQuoteText");
        FIO_ERROR_MESSAGE(status);
        return DF_FAILURE;
    }
    MemHandle formula;
    uint16_t formulaLength = 0;
    status = NSFFormulaCompile(text.c_str(), static_cast<uint16_t>(text.size()), formula.out(),
                               &formulaLength, nullptr, nullptr);
    if (status != NOTES_OK) {
        FIO_TRACE(kTraceError, "GetDocDescription", "GetDocDescription(): NSFFormulaCompile");
        FIO_ERROR_MESSAGE(status);
        return DF_FAILURE;
    }
    s.noteIds.clear();
    status = NSFSearch(s.db.get(), formula.get(), nullptr, 0, NOTES_CLASS_DOCUMENT, nullptr,
                       &getNoteID, &s, nullptr);
    if (status != NOTES_OK) {
        FIO_TRACE(kTraceError, "GetDocDescription", "GetDocDescription(): NSFSearch");
        FIO_ERROR_MESSAGE(status);
        return DF_FAILURE;
    }
    formula.reset();
    SortNoteIds(s);
    return DF_SUCCESS;
}

// Fails a step of getDocInfo that involves Notes.
int32_t DocInfoFailure(const char* text, NotesStatus status) {
    FIO_TRACE(kTraceError, "getDocInfo", text);
    if (status != NOTES_OK) FIO_ERROR_MESSAGE(status);
    return DF_FAILURE;
}

}  // namespace

NotesStatus getNoteID(void* state, NotesDbHandle, NotesNoteId noteId, uint16_t) {
    FIO_TRACE(kTraceEntry, "getNoteID", "getNoteID():");
    auto* s = static_cast<DocListState*>(state);
    try {
        s->noteIds.push_back(noteId);
    } catch (const std::bad_alloc&) {
        FIO_TRACE(kTraceError, "GetDocDescription", "GetDocDescription(): memory allocation error");
        return NOTES_ERR_MEMORY;
    }
    return NOTES_OK;
}

void SortNoteIds(DocListState& state) { std::sort(state.noteIds.begin(), state.noteIds.end()); }

int32_t indexOfIDTable(const DocListState* state) {
    FIO_TRACE(kTraceEntry, "indexOfIDTable", "indexOfIDTable():");
    if (!state) {
        FIO_TRACE(kTraceError, "indexOfIDTable", "indexOfIDTable(): NULL ptr argment");
        return -1;
    }
    if (state->nextNoteId == 0) return 0;
    auto at = std::lower_bound(state->noteIds.begin(), state->noteIds.end(), state->nextNoteId);
    if (at == state->noteIds.end() || *at != state->nextNoteId) return -1;
    return static_cast<int32_t>(at - state->noteIds.begin());
}

int32_t checkBlock(NotesBlockRef value, uint32_t valueLength) {
    FIO_TRACE(kTraceEntry, "checkBlock", "checkBlock():");
    if (value.pool == NOTES_NULL_BLOCK_POOL) {
        FIO_TRACE(kTraceError, "checkBlock", "checkBlock(): block id is NULL.");
        return -1;
    }
    // The name lies behind the fixed part of the file object; a shorter value is damaged and
    // is never read past its end.
    if (valueLength < NOTES_FILEOBJECT_SIZE) {
        FIO_TRACE(kTraceError, "checkBlock", "checkBlock(): file object too short.");
        return -1;
    }
    const auto* p = static_cast<const uint8_t*>(NotesBlockLock(value));
    if (!p) {
        FIO_TRACE(kTraceError, "checkBlock", "checkBlock(): block id is NULL.");
        return -1;
    }
    uint16_t nameLength = 0;
    std::memcpy(&nameLength, p + NOTES_FILEOBJECT_OFFSET_NAME_LENGTH, sizeof nameLength);
    size_t available = std::min<size_t>(nameLength, valueLength - NOTES_FILEOBJECT_OFFSET_NAME);
    bool descriptor = available >= kDescriptorPrefixLength &&
                      std::memcmp(p + NOTES_FILEOBJECT_OFFSET_NAME, kDescriptorPrefix,
                                  kDescriptorPrefixLength) == 0;
    NotesBlockUnlock(value);
    return descriptor ? kBlockDescriptor : kBlockData;
}

int32_t getDocInfo(NotesDbHandle db, int32_t /*folderId*/, NotesNoteId noteId,
                   const FolderRecord& folder, QelDfDocDesc* record) {
    FIO_TRACE(kTraceEntry, "getDocInfo", "getDocInfo():");
    std::memset(record, 0, sizeof *record);
    NoteHandle note;
    NotesStatus status = NSFNoteOpen(db, noteId, 0, note.out());
    if (status != NOTES_OK) return DocInfoFailure("getDocInfo(): NSFNoteOpen", status);

    record->noteId = noteId;
    // The record is packed: its length fields are filled by value, never through a pointer.
    uint32_t ownerLength = 0, commentLength = 0;
    if (!ReadDescText(note.get(), folder.docOwnerItem, record->owner, &ownerLength) ||
        !ReadDescText(note.get(), folder.docCommentItem, record->comment, &commentLength)) {
        return DocInfoFailure("getDocInfo(): OSTranslate", NOTES_OK);
    }
    record->ownerLength = ownerLength;
    record->commentLength = commentLength;

    NotesNoteInfo info{};
    status = NSFNoteGetInfo(note.get(), &info);
    if (status != NOTES_OK) return DocInfoFailure("getDocInfo(): NSFNoteGetInfo", status);
    NotesTimeFields local{};
    status = TimeGMToLocal(&info.oid.created, &local);
    if (status != NOTES_OK) return DocInfoFailure("getDocInfo(): TimeGMToLocal", status);
    char created[32];
    if (std::snprintf(created, sizeof created, "%04d%02d%02d%02d%02d%02d", local.year,
                      local.month, local.day, local.hour, local.minute,
                      local.second) != static_cast<int>(sizeof record->created)) {
        return DocInfoFailure("getDocInfo(): TimeGMToLocal", NOTES_OK);
    }
    std::memcpy(record->created, created, sizeof record->created);

    uint32_t size = 0;
    status = OSMemGetSize(note.get(), &size);
    if (status != NOTES_OK) return DocInfoFailure("getDocInfo(): OSMemGetSize", status);
    record->size = size;

    record->blocks = 0;
    NotesBlockRef item{}, value{};
    uint32_t valueLength = 0;
    status = NSFItemInfo(note.get(), kFileItem, kFileItemLength, &item, nullptr, &value,
                         &valueLength);
    if (ItemMissing(status)) return DF_SUCCESS;
    if (status != NOTES_OK) return DocInfoFailure("getDocInfo(): NSFItemInfo", status);
    for (;;) {
        int32_t kind = checkBlock(value, valueLength);
        if (kind < 0) return DocInfoFailure("getDocInfo(): checkBlock()", NOTES_OK);
        if (kind == kBlockData) ++record->blocks;
        status = NSFItemInfoNext(note.get(), item, kFileItem, kFileItemLength, &item, nullptr,
                                 &value, &valueLength);
        if (ItemMissing(status)) return DF_SUCCESS;
        if (status != NOTES_OK) return DocInfoFailure("getDocInfo(): NSFItemInfoNext", status);
    }
}

int32_t GetDocDescription(DocListState& s, bool first, int32_t folderId, int32_t* count,
                          QelDfDocDesc* records) {
    FIO_TRACE(kTraceEntry, "GetDocDescription", "GetDocDescription():");
    auto fail = [&](int32_t code) {
        EndListing(s);
        return code;
    };
    if (s.aborted) {
        FIO_TRACE(kTraceError, "GetDocDescription", "GetDocDescription(): listing aborted");
        return fail(DF_INVALID_STATUS);
    }
    if (folderId < 0) {
        FIO_TRACE(kTraceError, "GetDocDescription", "GetDocDescription(): invalid folder id");
        return fail(DF_INVALID_HANDLE);
    }
    if (*count < 0) {
        FIO_TRACE(kTraceError, "GetDocDescription", "GetDocDescription(): invalid number of Desc.");
        return fail(DF_FILE_OPEN_ERROR);
    }
    // The database and the list belong to the first call's folder; another folder's item
    // names must not be read against them.
    if (!first && folderId != s.folderId) {
        FIO_TRACE(kTraceError, "GetDocDescription",
                  "GetDocDescription(): folder id differs from the first call");
        return fail(DF_INVALID_STATUS);
    }
    FolderRecord folder{};
    int32_t result = qelDnftGetTableByFolderId(folderId, &folder);
    if (result != DF_SUCCESS) {
        FIO_TRACE(kTraceError, "GetDocDescription", "GetDocDescription(): qelDnftGetTableByFolderId");
        return fail(result);
    }
    if (first) {
        EndListing(s);
        s.folderId = folderId;
        NotesStatus status = NSFDbOpen(folder.dbPath, s.db.out());
        if (status != NOTES_OK) {
            FIO_TRACE(kTraceError, "GetDocDescription", "GetDocDescription(): NSFDbOpen");
            FIO_ERROR_MESSAGE(status);
            return fail(DF_FILE_OPEN_ERROR);
        }
        if (!CheckDbAccess(s.db.get(), kAccessRead)) {
            FIO_TRACE(kTraceError, "GetDocDescription", "GetDocDescription(): folder access rejected");
            return fail(DF_ACCESS_REJECTED);
        }
        if (CollectNoteIds(s, folder) != DF_SUCCESS) return fail(DF_FAILURE);
    }
    int32_t position = indexOfIDTable(&s);
    if (position < 0) {
        FIO_TRACE(kTraceError, "GetDocDescription", "GetDocDescription(): indexOfIDTable");
        return fail(DF_FAILURE);
    }
    if (s.noteIds.empty()) {
        *count = 0;
        EndListing(s);
        return DF_SEQUENCE_END;
    }
    size_t at = static_cast<size_t>(position);
    const size_t last = s.noteIds.size() - 1;
    for (int32_t j = 0; j < *count; ++j) {
        if (getDocInfo(s.db.get(), folderId, s.noteIds[at], folder, &records[j]) != DF_SUCCESS) {
            FIO_TRACE(kTraceError, "GetDocDescription", "GetDocDescription(): getDocInfo");
            return fail(DF_FAILURE);
        }
        if (at == last) {
            *count = j + 1;
            EndListing(s);
            return DF_SEQUENCE_END;
        }
        ++at;
    }
    s.nextNoteId = s.noteIds[at];
    return DF_SUCCESS;
}

int32_t AbortGetDocDesc(ScbState& state) {
    FIO_TRACE(kTraceEntry, "AbortGetDocDesc", "AbortGetDocDesc():");
    auto* s = dynamic_cast<DocListState*>(&state);
    if (!s) return DF_SUCCESS;
    EndListing(*s);
    s->aborted = true;
    return DF_SUCCESS;
}

void InstallDocListOps() {
    ScbTypeOps ops;
    ops.make = []() -> std::unique_ptr<ScbState> { return std::make_unique<DocListState>(); };
    ops.abort = &AbortGetDocDesc;
    SetScbTypeOps(QELDF_HANDLE_DOC_LIST, ops);
}

}  // namespace qeldf

using namespace qeldf;

extern "C" {

QELDF_API int32_t qelDfGetDocDescription(const int32_t* folderId, int32_t* handle, int32_t* count,
                                         QelDfDocDesc* descriptions) {
    static constexpr const char* kSource = "qeldngdd.cc";
    try {
        FIO_TRACE(kTraceEntry, "qelDfGetDocDescription", "qelDfGetDocDescription():");
        if (FrameGate() == DF_SUCCESS) InstallDocListOps();
        return RunListing(QELDF_HANDLE_DOC_LIST, handle, [&](ScbState& state, bool first) {
            auto* list = dynamic_cast<DocListState*>(&state);
            if (!list) {
                FIO_TRACE(kTraceError, "GetDocDescription", "GetDocDescription(): invalid SCB");
                return DF_FAILURE;
            }
            if (!folderId || !count || (*count > 0 && !descriptions)) {
                FIO_TRACE(kTraceError, "GetDocDescription",
                          "GetDocDescription(): null argument");
                EndListing(*list);
                return DF_INVALID_HANDLE;
            }
            // The handle must be released on every path, so no exception may leave here.
            try {
                return GetDocDescription(*list, first, *folderId, count, descriptions);
            } catch (const std::bad_alloc&) {
                FIO_TRACE(kTraceError, "GetDocDescription",
                          "GetDocDescription(): memory allocation error");
                EndListing(*list);
                return DF_FAILURE;
            }
        });
    } catch (const std::bad_alloc&) {
        return DF_MEMORY_ERROR;
    } catch (...) {
        return DF_FAILURE;
    }
}

}  // extern "C"
