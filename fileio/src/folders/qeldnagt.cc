// qeldnagt.cc - preparing, applying and releasing folder agents. An agent's note is open only
// while its formulas are read and their compute contexts started; the contexts copy the
// formula bytes, so the note is closed before the agent is applied.
#include "folders/qeldnagt.h"

#include <string>

#include "qeldf.h"
#include "frame/qeldnnotes.h"
#include "frame/qeldntrc.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldnagt.cc";
constexpr uint16_t kFormulaType = NOTES_TYPE_FORMULA;  // 0x0600
// NSFItemInfo counts the type word in an item's length, so this is both the offset of the formula
// bytes and the amount taken off the length: a 50-byte item gives 48 formula bytes starting at
// offset 2.
constexpr uint32_t kTypeWordSize = 2;

// A formula item's value: where it lies in the open note and how long it is (type word
// included).
struct FormulaItem {
    NotesBlockRef value{};
    uint32_t length = 0;
};

// Starts a compute context on a formula item's bytes (after the type word).
NotesStatus StartFormula(const FormulaItem& item, NotesComputeHandle* compute) {
    const auto* bytes = static_cast<const unsigned char*>(NotesBlockLock(item.value));
    if (!bytes) return NOTES_ERR_INVALID_HANDLE;
    // The subtraction is unsigned, so the item must be longer than the type word: a length of 1
    // would wrap to 4294967295. GetComputeHandle checks this for both items before it calls here.
    NotesStatus status = NSFComputeStart(0, bytes + kTypeWordSize, item.length - kTypeWordSize, compute);
    // The status is kept first so that the block is unlocked whether or not the start succeeded.
    NotesBlockUnlock(item.value);
    return status;
}

}  // namespace

// Both formula items are looked up and checked before a context is started, so failures up to that
// point leave nothing to stop. After success the caller owns the handles and gives each one back
// through ReleaseComputeHandle.
int32_t GetComputeHandle(NotesDbHandle db, const char* agentName, NotesComputeHandle* first, NotesComputeHandle* second) {
    FIO_TRACE(kTraceEntry, "GetComputeHandle", "GetComputeHandle():");
    if (first) *first = 0;
    if (second) *second = 0;
    if (!agentName || agentName[0] == '\0') {
        FIO_TRACE(kTraceDetail, "GetComputeHandle",
                  "Macro name was not specified. GetComputeHandle() will be ignored.");
        return DF_FAILURE;
    }
    // Checked after the zeroing above, so when just one pointer is null the other output is still
    // 0.
    if (!first || !second) return DF_FAILURE;

    NotesNoteId noteId = 0;
    NotesStatus status = NIFFindDesignNote(db, agentName, NOTES_CLASS_AGENT, &noteId);
    if (status != NOTES_OK) {
        FIO_TRACE(kTraceError, "GetComputeHandle", "Error at NIFFindDesignNote().");
        FIO_ERROR_MESSAGE(status);
        std::string text = "This agent was not found:[" + std::string(agentName) + "].";
        FIO_TRACE(kTraceError, "GetComputeHandle", text.c_str());
        return DF_FAILURE;
    }
    NoteHandle note;
    status = NSFNoteOpen(db, noteId, 0, note.out());
    if (status != NOTES_OK) {
        FIO_TRACE(kTraceError, "GetComputeHandle", "GetComputeHandle(): NSFNoteOpen");
        FIO_ERROR_MESSAGE(status);
        return DF_FAILURE;
    }
    // The buffer starts empty, so an agent without a "$Type" text fails the test below. Only the
    // first character decides.
    char type[3] = "";
    NSFItemGetText(note.get(), "$Type", type, sizeof type);
    if (type[0] != '3') {
        FIO_TRACE(kTraceError, "GetComputeHandle", "GetComputeHandle(): macro type is not supported");
        return DF_FAILURE;
    }

    FormulaItem main;
    uint16_t dataType = 0;
    status = NSFItemInfo(note.get(), "$Formula", NOTES_NAME_NUL_TERMINATED, nullptr, &dataType,
                         &main.value, &main.length);
    if (status != NOTES_OK) {
        FIO_TRACE(kTraceError, "GetComputeHandle", "GetComputeHandle(): NSFItemInfo");
        FIO_ERROR_MESSAGE(status);
        return DF_FAILURE;
    }
    if (dataType != kFormulaType) {
        FIO_TRACE(kTraceError, "GetComputeHandle", "GetComputeHandle(): wrong type");
        return DF_FAILURE;
    }
    // A length of 2 is the type word alone; 3 is the smallest length that passes.
    if (main.length <= kTypeWordSize) {
        FIO_TRACE(kTraceError, "GetComputeHandle", "GetComputeHandle(): zero length item");
        return DF_FAILURE;
    }

    FormulaItem extra;
    bool hasExtra = false;
    status = NSFItemInfo(note.get(), "$Formula2", NOTES_NAME_NUL_TERMINATED, nullptr, &dataType,
                         &extra.value, &extra.length);
    if (status == NOTES_OK) {
        // Unlike "$Formula", a second item of another type or without formula bytes counts as
        // absent, not as an error.
        hasExtra = dataType == kFormulaType && extra.length > kTypeWordSize;
    } else if ((status & NOTES_ERR_MASK) != NOTES_ERR_ITEM_NOT_FOUND) {
        FIO_TRACE(kTraceError, "GetComputeHandle", "GetComputeHandle(): NSFItemInfo");
        FIO_ERROR_MESSAGE(status);
        return DF_FAILURE;
    }

    // Handles stay in locals until every start has succeeded, so a late failure leaves the
    // caller's outputs at 0.
    NotesComputeHandle started = 0;
    status = StartFormula(main, &started);
    if (status != NOTES_OK) {
        FIO_TRACE(kTraceError, "GetComputeHandle", "GetComputHandle(): NSFComputeStart");
        FIO_ERROR_MESSAGE(status);
        return DF_FAILURE;
    }
    NotesComputeHandle startedExtra = 0;
    if (hasExtra) {
        status = StartFormula(extra, &startedExtra);
        if (status != NOTES_OK) {
            FIO_TRACE(kTraceError, "GetComputeHandle", "GetComputeHandle(): NSFComputeStart");
            FIO_ERROR_MESSAGE(status);
            // The first context is given back here: the caller receives no handle to stop.
            NSFComputeStop(started);
            return DF_FAILURE;
        }
    }
    *first = started;
    *second = startedExtra;
    return DF_SUCCESS;
}

namespace {

// The result arguments are null because the formula's value is not wanted, only its effect on the
// note. The note is not saved here.
int32_t Evaluate(NotesNoteHandle note, NotesComputeHandle compute) {
    NotesStatus status = NSFComputeEvaluate(compute, note, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (status != NOTES_OK) {
        FIO_TRACE(kTraceError, "ApplyComputeHandle", "ApplyComputeHandle(): NSFComputeEvaluate");
        FIO_ERROR_MESSAGE(status);
        return DF_FAILURE;
    }
    return DF_SUCCESS;
}

}  // namespace

// Stops at the first failure. Field changes already made by the first formula are not undone when
// the second one fails.
int32_t ApplyComputeHandle(NotesNoteHandle note, NotesComputeHandle first, NotesComputeHandle second) {
    FIO_TRACE(kTraceEntry, "ApplyComputeHandle", "ApplyComputeHandle():");
    if (Evaluate(note, first) != DF_SUCCESS) return DF_FAILURE;
    // Only the second handle may be 0; the first is evaluated without a test, so it must come from
    // a successful GetComputeHandle.
    if (second != 0 && Evaluate(note, second) != DF_SUCCESS) return DF_FAILURE;
    return DF_SUCCESS;
}

// The handle is passed by value, so the caller's copy keeps its old number after the stop and must
// not be applied or released again.
int32_t ReleaseComputeHandle(NotesComputeHandle handle) {
    FIO_TRACE(kTraceEntry, "ReleaseComputeHandle", "ReleaseComputeHandle():");
    // Lets a caller release both handles of a pair without asking whether the agent had a second
    // formula.
    if (handle == 0) return DF_SUCCESS;
    NotesStatus status = NSFComputeStop(handle);
    if (status != NOTES_OK) {
        FIO_TRACE(kTraceError, "ReleaseComputeHandle", "ReleaseComputeHandle(): NSFComputeStop");
        FIO_ERROR_MESSAGE(status);
        return DF_FAILURE;
    }
    return DF_SUCCESS;
}

}  // namespace qeldf
