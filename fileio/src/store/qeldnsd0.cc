// qeldnsd0.cc - opening and aborting a store: qelDfStoreDoc and qelDfStoreData, StoreDoc
// with its checks and the note's first items, the mail-recipient test of the owner, and the
// abort that gives back what a store holds.
#include "store/qeldnsd0.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "qeldf.h"
#include "store/qeldnadb.h"
#include "frame/qeldndhb_frame.h"
#include "folders/qeldnfld.h"
#include "folders/qeldnsd0_access.h"
#include "frame/qeldnint_settings.h"
#include "frame/qeldntrc.h"
#include "qelhost_dos.h"

namespace qeldf {
namespace {

// Opens a store and takes it down again. The exported calls reach a StoreState through the handle
// frame; StoreDoc then checks the arguments, the folder, the access right and the document limit,
// creates the note in the open database and leaves the status at one of the two note values, from
// which the data segments carry on. The status decides what an abort has to give back, so it is
// set only once everything it stands for exists. Note, database and temporary file all live in the
// state and are released by the same two helpers on failure, abort and destruction.
constexpr const char* kSource = "qeldnsd0.cc";
// Longest owner or comment text taken, in bytes.
constexpr int32_t kMaxStoreText = 32767;

// Closes and deletes the temporary file of the state, if any.
void DropDataFile(StoreState& s) {
    // The file is closed before it is deleted, and handle and name are cleared, so a second call
    // finds nothing to do.
    if (s.dataFile != 0) DosClose(s.dataFile);
    s.dataFile = 0;
    if (s.dataLock.held()) {
        // While the lock is held the file is deleted through it; deletion by name is for a file
        // whose lock is not held.
        s.dataLock.remove();
    } else if (s.cd.dataFileName[0] != '\0') {
        DosDelete(s.cd.dataFileName);
    }
    s.cd.dataFileName[0] = '\0';
}

void CloseNoteAndDb(StoreState& s) {
    // The note goes before the database it was created in. cd.noteHandle is a plain copy of the
    // handle and is cleared with it, so that the attachment step cannot use a closed note.
    s.note.reset();
    s.cd.noteHandle = 0;
    s.db.reset();
}

// A text argument: a null pointer stands for the empty text when its length is 0.
bool TextArgumentOk(const char* text, int32_t length) {
    return length >= 0 && length <= kMaxStoreText && (text || length == 0);
}

}  // namespace

StoreState::~StoreState() {
    // Both helpers do nothing on a state that is already empty, so this also suits a store that
    // was finished or aborted.
    DropDataFile(*this);
    CloseNoteAndDb(*this);
}

int32_t UserCheck(const char* name, int32_t length) {
    FIO_TRACE(kTraceEntry, "UserCheck", "UserCheck()");
    if (!name || length <= 0) return 0;
    // The scan stops at index 1, so a leading at sign does not count: "a@b" is accepted here,
    // while "@ab" still has to be found by ValidateUser.
    for (int32_t i = length - 1; i >= 1; --i) {
        if (name[i] == '@') return 1;
    }
    return ValidateUser(name, length) == kUserFound ? 1 : 0;
}

int32_t ItemSet(StoreState& s, const char* owner, int32_t ownerLength, const char* comment,
                int32_t commentLength) {
    FIO_TRACE(kTraceEntry, "ItemSet", "ItemSet()");
    // The work buffer is sized as a full number: twice the longest of the three texts (a
    // translated text may grow). Owner and comment are at most 32767 bytes here, so every
    // length handed to the translation fits its 16-bit arguments.
    size_t formLength = std::strlen(s.folder.formName);
    // The casts rely on lengths that are not negative, which StoreDoc has checked before the call.
    size_t longest = std::max({static_cast<size_t>(ownerLength), static_cast<size_t>(commentLength),
                               formLength});
    std::vector<char> buffer;
    try {
        // With texts of 3, 4 and 8 bytes this makes 17. The extra byte also keeps the buffer from
        // being empty when all three texts are.
        buffer.resize(2 * longest + 1);
    } catch (const std::bad_alloc&) {
        FIO_TRACE(kTraceError, "ItemSet", "StoreDoc() : DF_MEMORY_ERROR");
        return DF_MEMORY_ERROR;
    }
    // A longest text of 32767 bytes gives 65535, just the largest value the 16-bit argument can
    // carry; anything above is cut to that.
    const uint16_t room = static_cast<uint16_t>(std::min<size_t>(buffer.size(), 0xFFFF));
    int32_t result = DF_SUCCESS;
    // A failure is remembered and the remaining items are still tried; a later success does not
    // clear the code.
    auto check = [&](NotesStatus status) {
        if (status != NOTES_OK) {
            FIO_TRACE_NOTES_ERROR(status, "StoreDoc() : DF_NOTES_ITEM_SETTEXT_ERROR");
            result = DF_NOTES_ITEM_SETTEXT_ERROR;
        }
    };
    // The form name is passed on as it stands, without translation; owner and comment are
    // translated first.
    check(NSFItemSetText(s.note.get(), "Form", s.folder.formName, NOTES_NUL_TERMINATED));

    uint16_t n = OSTranslate(NOTES_XLATE_NATIVE_TO_NOTES, owner ? owner : "",
                             static_cast<uint16_t>(ownerLength), buffer.data(), room);
    check(NSFItemSetText(s.note.get(), s.folder.docOwnerItem, buffer.data(), n));

    // The buffer is used again here, so the owner item has to be set before this line.
    n = OSTranslate(NOTES_XLATE_NATIVE_TO_NOTES, comment ? comment : "",
                    static_cast<uint16_t>(commentLength), buffer.data(), room);
    check(NSFItemSetText(s.note.get(), s.folder.docCommentItem, buffer.data(), n));
    return result;
}

int32_t StoreDoc(StoreState& s, int32_t folderId, int32_t documentType, const char* owner,
                 int32_t ownerLength, const char* comment, int32_t commentLength) {
    FIO_TRACE(kTraceEntry, "StoreDoc", "StoreDoc()");
    // A handle with a store in progress is refused and its state left untouched, so that store can
    // go on.
    if (s.status != kStoreIdle) {
        FIO_TRACE(kTraceError, "StoreDoc", "StoreDoc() : Invalid internal status");
        return DF_INVALID_STATUS;
    }
    if (documentType != QELDF_DOCTYPE_BLOCKS && documentType != QELDF_DOCTYPE_SINGLE) {
        return DF_INVALID_DOC_TYPE;
    }
    // ItemSet narrows both lengths to 16 bits, so they have to be checked before it is reached.
    if (!TextArgumentOk(owner, ownerLength) || !TextArgumentOk(comment, commentLength)) {
        FIO_TRACE(kTraceError, "StoreDoc", "StoreDoc() : invalid owner or comment length");
        return DF_INVALID_HANDLE;
    }
    // The record stays in the state: the later segments take the image mode and the post-process
    // agent from it.
    int32_t result = qelDnftGetTableByFolderId(folderId, &s.folder);
    if (result != DF_SUCCESS) {
        FIO_TRACE(kTraceError, "StoreDoc", "StoreDoc() : qelDnftGetByFolderId() fail");
        s.status = kStoreIdle;
        return result;
    }
    if (s.folder.readOnly != 0) {
        FIO_TRACE(kTraceError, "StoreDoc", "StoreDoc() : folder is READONLY");
        return DF_ACCESS_REJECTED;
    }
    NotesStatus status = NSFDbOpen(s.folder.dbPath, s.db.out());
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "StoreDoc() : DF_NOTES_DB_OPEN_ERROR");
        return DF_NOTES_DB_OPEN_ERROR;
    }
    // From here on every failure closes the database again.
    auto fail = [&](int32_t code) {
        CloseNoteAndDb(s);
        s.status = kStoreIdle;
        return code;
    };
    // The access right and the limit are tested before a note exists, so a refusal has only the
    // database to close.
    if (!CheckDbAccess(s.db.get(), kAccessCreate)) {
        FIO_TRACE(kTraceError, "StoreDoc", "StoreDoc() : access rejected");
        return fail(DF_ACCESS_REJECTED);
    }
    int32_t count = 0;
    status = GetNumOfDocs(s.db.get(), s.folder.formName, false, &count);
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "StoreDoc() : GetNumOfDocs fail");
        return fail(DF_NOTES_SEARCH_ERROR);
    }
    // The limit is the number of documents allowed: with 100, a folder holding 99 takes one more
    // and a folder holding 100 refuses. Compared unsigned, a negative setting such as -1 becomes
    // 4294967295 and in effect sets no limit.
    if (static_cast<uint32_t>(count) >= static_cast<uint32_t>(Fio().settings.maxDocInFolder)) {
        FIO_TRACE(kTraceError, "StoreDoc", "StoreDoc() : DF_DOCUMENT_MAX_REACHED");
        return fail(DF_DOCUMENT_MAX_REACHED);
    }
    status = NSFNoteCreate(s.db.get(), s.note.out());
    if (status != NOTES_OK) {
        FIO_TRACE_NOTES_ERROR(status, "StoreDoc() : DF_NOTES_NOTE_CREATE_ERROR");
        return fail(DF_NOTES_NOTE_CREATE_ERROR);
    }
    result = ItemSet(s, owner, ownerLength, comment, commentLength);
    if (result != DF_SUCCESS) {
        FIO_TRACE_NOTES_ERROR(0, "StoreDoc() : ItemSet() fail");
        return fail(result);
    }
    s.documentType = documentType;
    // Clears what an earlier store on this state left behind, such as the attachment counter. It
    // has to come before the note handle and the folder's values are filled in.
    s.cd = CdStoreContext{};
    s.cd.noteHandle = s.note.get();
    s.cd.dataCompression = s.folder.dataCompression;
    std::snprintf(s.cd.docContentItem, sizeof s.cd.docContentItem, "%s", s.folder.docContentItem);
    // Only folder 0 can lead to mail delivery. For other folders the test stops at the folder
    // number and the address book is not asked.
    s.status = (folderId == 0 && UserCheck(owner, ownerLength)) ? kStoreMailNote : kStoreNote;
    return DF_SUCCESS;
}

// May be called in any status. An idle store is left as it is, so a caller can abort again after a
// step that has already cleaned up.
int32_t dnAbortStoreDoc(StoreState& s) {
    FIO_TRACE(kTraceEntry, "dnAbortStoreDoc", "dnAbortStoreDoc()");
    switch (s.status) {
    case kStoreIdle: break;
    case kStoreNote:
    case kStoreMailNote: CloseNoteAndDb(s); break;
    case kStoreFile:
    case kStoreMailFile:
        DropDataFile(s);
        CloseNoteAndDb(s);
        break;
    default:
        FIO_TRACE(kTraceError, "dnAbortStoreDoc", "dnAbortStoreDoc() : Invalid internal status");
        // With an unknown status nothing can be concluded about what is open, so everything is
        // released.
        DropDataFile(s);
        CloseNoteAndDb(s);
        break;
    }
    s.status = kStoreIdle;
    return DF_SUCCESS;
}

int32_t AbortStoreDoc(ScbState& state) {
    FIO_TRACE(kTraceEntry, "AbortStoreDoc", "AbortStoreDoc()");
    auto* s = dynamic_cast<StoreState*>(&state);
    // A state of another kind is left alone, and the result is still success.
    if (s) dnAbortStoreDoc(*s);
    return DF_SUCCESS;
}

void InstallStoreOps() {
    ScbTypeOps ops;
    ops.make = []() -> std::unique_ptr<ScbState> { return std::make_unique<StoreState>(); };
    ops.abort = &AbortStoreDoc;
    SetScbTypeOps(QELDF_HANDLE_STORE, ops);
}

}  // namespace qeldf

using namespace qeldf;

namespace {

// The store state behind a looked-up entry, or null for a state of another kind.
StoreState* AsStore(ScbState& state) { return dynamic_cast<StoreState*>(&state); }

}  // namespace

extern "C" {

QELDF_API int32_t qelDfStoreDoc(const int32_t* folderId, int32_t* handle, int32_t documentType,
                                int32_t /*reserved4*/, int32_t /*reserved5*/, const char* owner,
                                int32_t ownerLength, const char* comment, int32_t commentLength) {
    static constexpr const char* kSource = "qeldnsd0.cc";
    try {
        FIO_TRACE(kTraceEntry, "qelDfStoreDoc", "qelDfStoreDoc():");
        // The factory and abort routine have to be in place before OpenSequence needs a state.
        // This runs at each open, which is harmless because the same routines are set again.
        if (FrameGate() == DF_SUCCESS) InstallStoreOps();
        if (FrameGate() == DF_SUCCESS && !folderId) {
            // The caller's handle is zeroed so that it does not keep an older value after the
            // refusal.
            if (handle) *handle = 0;
            return DF_INVALID_HANDLE;
        }
        return OpenSequence(QELDF_HANDLE_STORE, handle, [&](ScbState& state) {
            StoreState* s = AsStore(state);
            if (!s) return DF_INVALID_STATUS;
            return StoreDoc(*s, *folderId, documentType, owner, ownerLength, comment,
                            commentLength);
        });
    } catch (const std::bad_alloc&) {
        // Exceptions are turned into codes here, since none may leave through the C interface.
        return DF_MEMORY_ERROR;
    } catch (...) {
        return DF_FAILURE;
    }
}

QELDF_API int32_t qelDfStoreData(int32_t handle, int32_t firstSegment, int32_t endOfBlock,
                                 int32_t endOfDocument, const void* buffer, int32_t size,
                                 int32_t* noteId) {
    static constexpr const char* kSource = "qeldnsd0.cc";
    try {
        FIO_TRACE(kTraceEntry, "qelDfStoreData", "qelDfStoreData():");
        return ContinueSequence(QELDF_HANDLE_STORE, handle, [&](ScbState& state) {
            StoreState* s = AsStore(state);
            if (!s) return DF_INVALID_STATUS;
            // A size of 0 is valid even with a null buffer, so a call can carry only the end
            // flags. Any other bad segment ends the whole store.
            if (size < 0 || (size > 0 && !buffer)) {
                FIO_TRACE(kTraceError, "StoreData", "StoreData() : invalid segment");
                dnAbortStoreDoc(*s);
                return DF_INVALID_HANDLE;
            }
            return StoreData(*s, firstSegment, endOfBlock, endOfDocument, buffer, size, noteId);
        });
    } catch (const std::bad_alloc&) {
        return DF_MEMORY_ERROR;
    } catch (...) {
        return DF_FAILURE;
    }
}

}  // extern "C"
