// qeldndhb_frame.h - the calling protocol of the exported functions, shared by every
// operation: opening a sequence on a new handle, continuing it, handing over a descriptor,
// running a listing portion by portion, and single calls. An exported function traces its
// entry, then passes its operation (a callable on the handle's state) to one of these frames,
// which create, find and release the handle around it and turn the operation's results into
// the codes the caller sees (4, "sequence finished", becomes 0).
//
//     QELDF_API int32_t qelDfStoreData(int32_t h, ...) {
//         FIO_TRACE(kTraceEntry, "qelDfStoreData", "qelDfStoreData():");
//         return ContinueSequence(QELDF_HANDLE_STORE, h,
//                                 [&](ScbState& s) { return StoreData(AsStore(s), ...); });
//     }
#pragma once

#include <cstdint>

#include "inotes.h"
#include "qeldf.h"
#include "frame/qeldndhb.h"
#include "frame/qeldnscb.h"

namespace qeldf {

// 0 while the library is initialised, else 100: before qelDfInitFIO and after qelDfTermFIO
// every operation is refused without a change.
int32_t FrameGate();

// For the length of one call, the Notes settings are checked once: NOTES.INI is looked for
// and checked for a change at the call's first setting read, not at every read.
class SettingsHold {
public:
    SettingsHold() { NotesIniHold(); }
    ~SettingsHold() { NotesIniRelease(); }
    SettingsHold(const SettingsHold&) = delete;
    SettingsHold& operator=(const SettingsHold&) = delete;
};

// Opening a sequence (store, retrieve): the caller's variable is set to 0, a handle of the
// type is registered (which runs the thread check), the operation runs on its state; on 0 the
// number goes to the caller, on anything else the handle is released and the result returned.
template <typename Op>
int32_t OpenSequence(int32_t type, int32_t* handle, Op&& op) {
    if (int32_t gate = FrameGate(); gate != DF_SUCCESS) return gate;
    const SettingsHold settings;
    if (!handle) return DF_INVALID_HANDLE;
    *handle = 0;
    ScbState* state = nullptr;
    int32_t result = RegisterSCB(type, &state);
    if (result != DF_SUCCESS) return result;
    result = op(*state);
    // The number is read after the operation: an export may have had to take another one.
    const int32_t number = state->handle;
    if (result == DF_SUCCESS) {
        *handle = number;
        return DF_SUCCESS;
    }
    UnRegisterSCB(number);
    return result;
}

// Continuing a sequence: the handle is looked up with its type; 0 keeps it, 4 (finished)
// releases it and gives 0, anything else releases it and is returned.
template <typename Op>
int32_t ContinueSequence(int32_t type, int32_t handle, Op&& op) {
    if (int32_t gate = FrameGate(); gate != DF_SUCCESS) return gate;
    const SettingsHold settings;
    ScbState* state = nullptr;
    int32_t result = SearchSCB(type, handle, &state);
    if (result != DF_SUCCESS) return result;
    result = op(*state);
    if (result == DF_SUCCESS) return DF_SUCCESS;
    UnRegisterSCB(handle);
    return result == DF_SEQUENCE_END ? DF_SUCCESS : result;
}

// A call inside a sequence that never finishes it (the store's descriptor): 0 keeps the
// handle, anything else releases it and is returned.
template <typename Op>
int32_t StepSequence(int32_t type, int32_t handle, Op&& op) {
    if (int32_t gate = FrameGate(); gate != DF_SUCCESS) return gate;
    const SettingsHold settings;
    ScbState* state = nullptr;
    int32_t result = SearchSCB(type, handle, &state);
    if (result != DF_SUCCESS) return result;
    result = op(*state);
    if (result != DF_SUCCESS) UnRegisterSCB(handle);
    return result;
}

// One portion of a listing. The caller's variable holds 0 before the first call (a handle is
// registered; op gets first = true) or the number left by the previous call. Result 0: more
// remain, the number goes back into the variable; 4: complete, released, variable -1, 0
// returned; anything else: released, variable 0, returned. A failed registration or lookup
// leaves the variable as it was.
template <typename Op>
int32_t RunListing(int32_t type, int32_t* handle, Op&& op) {
    if (int32_t gate = FrameGate(); gate != DF_SUCCESS) return gate;
    const SettingsHold settings;
    if (!handle) return DF_INVALID_HANDLE;
    ScbState* state = nullptr;
    bool first = (*handle == QELDF_LIST_START);
    int32_t result = first ? RegisterSCB(type, &state) : SearchSCB(type, *handle, &state);
    if (result != DF_SUCCESS) return result;
    int32_t number = state->handle;
    result = op(*state, first);
    if (result == DF_SUCCESS) {
        *handle = number;
        return DF_SUCCESS;
    }
    UnRegisterSCB(number);
    if (result == DF_SEQUENCE_END) {
        *handle = QELDF_LIST_DONE;
        return DF_SUCCESS;
    }
    *handle = QELDF_LIST_START;
    return result;
}

// A single-call operation: the thread check, then the operation; its result unchanged.
template <typename Op>
int32_t RunSingleCall(Op&& op) {
    if (int32_t gate = FrameGate(); gate != DF_SUCCESS) return gate;
    const SettingsHold settings;
    int32_t result = CheckNotesThread();
    if (result != DF_SUCCESS) return result;
    return op();
}

}  // namespace qeldf
