// qeldnagt.h - folder agents: a formula agent (a design note of the agent class in the
// folder's database) prepared as a pair of compute handles, applied to a note in memory so that
// its field assignments change the note, and released.
//
//     NotesComputeHandle first = 0, second = 0;
//     if (GetComputeHandle(db, record.postProcessAgent, &first, &second) == 0) {
//         ApplyComputeHandle(note, first, second);
//         ReleaseComputeHandle(first);
//         ReleaseComputeHandle(second);
//     }
#pragma once

#include <cstdint>

#include "inotes.h"

namespace qeldf {

// Finds the agent by name and starts its "$Formula" (first) and, when it has a usable one,
// its "$Formula2" (second, else 0). Both are 0 after a failure. Returns 0 or -1.
int32_t GetComputeHandle(NotesDbHandle db, const char* agentName, NotesComputeHandle* first, NotesComputeHandle* second);

// Evaluates first, then second (when not 0), against the note. Returns 0 or -1.
int32_t ApplyComputeHandle(NotesNoteHandle note, NotesComputeHandle first, NotesComputeHandle second);

// Stops one compute handle; 0 does nothing. Returns 0 or -1.
int32_t ReleaseComputeHandle(NotesComputeHandle handle);

}  // namespace qeldf
