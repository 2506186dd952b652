// compute_api.cc - compute contexts: a decoded formula behind an NotesComputeHandle, evaluated against
// open notes (NSFComputeStart, NSFComputeEvaluate, NSFComputeStop).
#include <memory>
#include <new>
#include <optional>

#include "formula_note.h"
#include "inotes.h"
#include "notes_fault.h"
#include "notes_handles.h"
#include "notes_memory.h"
#include "qelformula/formula.h"

namespace {

// Runs formulas for C callers in three steps that share one object, a decoded program kept behind
// a handle. NSFComputeStart decodes the formula bytes and registers the program,
// NSFComputeEvaluate looks it up and runs it against an open note, and NSFComputeStop removes the
// handle. Decoding happens once, so one context can be evaluated against many notes. When decoding
// or evaluation fails, the reason is recorded as the formula error text beside the returned
// status.
struct ComputeContext : notes::HandleObject {
    static constexpr notes::HandleKind kKind = notes::HandleKind::kCompute;
    notes::HandleKind kind() const override { return kKind; }
    explicit ComputeContext(qel::formula::Program p) : program(std::move(p)) {}
    qel::formula::Program program;
};

}  // namespace

extern "C" {

NotesStatus NSFComputeStart(uint16_t flags, const void* formula, uint32_t formulaLength,
                       NotesComputeHandle* compute) {
    NOTES_FAULT_POINT("NSFComputeStart");
    (void)flags;
    // Cleared before the argument check, so that on every failure a caller who gave a place for
    // the handle finds the null handle there.
    if (compute) *compute = NOTES_NULL_HANDLE;
    if (formula == nullptr || compute == nullptr) return NOTES_ERR_INVALID_ARGUMENT;
    try {
        std::string why;
        std::optional<qel::formula::Program> program = qel::formula::Program::decode(
            std::span<const uint8_t>(static_cast<const uint8_t*>(formula), formulaLength), &why);
        if (!program) {
            notes::SetFormulaError(why);
            return NOTES_ERR_FORMULA_DAMAGED;
        }
        // The handle table takes ownership of the context; 0 means that no handle could be given.
        uint16_t handle = notes::AddHandle(std::make_unique<ComputeContext>(std::move(*program)));
        if (handle == 0) return NOTES_ERR_HANDLES_EXHAUSTED;
        *compute = handle;
        return NOTES_OK;
    } catch (const std::bad_alloc&) {
        // Exceptions are turned into statuses here because they must not pass through the C
        // interface.
        return NOTES_ERR_MEMORY;
    } catch (...) {
        return NOTES_ERR_INTERNAL;
    }
}

NotesStatus NSFComputeEvaluate(NotesComputeHandle compute, NotesNoteHandle note, NotesMemHandle* result,
                          uint32_t* resultLength, int* noteMatches, int* noteShouldDelete,
                          int* noteModified) {
    NOTES_FAULT_POINT("NSFComputeEvaluate");
    // Each output is optional and is reset first, so an early return leaves no values from a
    // previous call.
    if (result) *result = NOTES_NULL_HANDLE;
    if (resultLength) *resultLength = 0;
    if (noteMatches) *noteMatches = 0;
    if (noteShouldDelete) *noteShouldDelete = 0;
    if (noteModified) *noteModified = 0;
    auto* context = notes::Find<ComputeContext>(compute);
    if (context == nullptr) return NOTES_ERR_INVALID_HANDLE;
    // The note handle is checked before the view is built on it; the info itself is not used.
    NotesNoteInfo info{};
    if (NSFNoteGetInfo(note, &info) != NOTES_OK) return NOTES_ERR_INVALID_HANDLE;
    try {
        notes::NoteHandleContext view(note);
        qel::formula::EvalResult r = qel::formula::evaluate(context->program, view);
        // A formula that fails while running is reported through the result's ok flag, apart from
        // the exceptions caught below.
        if (!r.ok) {
            notes::SetFormulaError(r.error);
            return NOTES_ERR_FORMULA_EVALUATE;
        }
        if (noteMatches) *noteMatches = r.selected ? 1 : 0;
        if (noteModified) *noteModified = r.modified ? 1 : 0;
        // The value is encoded only when the caller asks for it. Without a result pointer,
        // resultLength stays 0 even though the formula ran.
        if (result) {
            std::vector<unsigned char> bytes = notes::EncodeFormulaValue(r.value);
            NotesMemHandle block = NOTES_NULL_HANDLE;
            NotesStatus st = notes::NewMemoryBlock(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                              &block);
            if (st != NOTES_OK) return st;
            *result = block;
            if (resultLength) *resultLength = static_cast<uint32_t>(bytes.size());
        }
        return NOTES_OK;
    } catch (const std::bad_alloc&) {
        return NOTES_ERR_MEMORY;
    } catch (...) {
        return NOTES_ERR_INTERNAL;
    }
}

NotesStatus NSFComputeStop(NotesComputeHandle compute) {
    NOTES_FAULT_POINT("NSFComputeStop");
    // The kind is passed along with the handle, and a refused removal is reported as an invalid
    // handle.
    if (!notes::RemoveHandle(compute, notes::HandleKind::kCompute)) return NOTES_ERR_INVALID_HANDLE;
    return NOTES_OK;
}

}  // extern "C"
