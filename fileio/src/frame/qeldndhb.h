// qeldndhb.h - the front door of the archive library: the one-time Notes thread check that
// guards folder and document operations, and the start-up restore of the numbers of handles
// that other processes exported. The exported entry points themselves are declared in qeldf.h.
#pragma once

#include <cstdint>

namespace qeldf {

// The routine the thread check runs (installed by start-up): 0 or 391.
using ThreadInitRoutine = int32_t (*)();

// Installs (or, with null, removes) the thread-initialisation routine and clears the
// thread-initialised flag.
void InstallThreadInit(ThreadInitRoutine routine);

// The one-time check: 0 once the routine has succeeded in this process; otherwise runs it
// and returns its result (391). Without an installed routine (library not initialised) the
// answer is 100.
int32_t CheckNotesThread();

// The routine start-up installs: Notes thread initialisation, 391 on a Notes error.
int32_t InitNotesThread();

// Start-up: forms "<ExportHandleDir>/QELDSCB.INI" in the settings, opens that profile and
// builds the exported-handle list from the keys of application "DOVRA". Returns 0, 101 or
// 105.
int32_t RestoreExportedSCB();

struct ScbState;

// Exports the handle that owns the state: its entry (17-byte header and the stored form of the
// state) is written under application "DOVRA", key "%d" of the number, and the entry and
// state are marked exported. Returns 0, 101 (not written; marks cleared again), 109 (the
// NumOfExHandle limit is reached; nothing written) or 805 (no such live, unexported entry, or
// the entry is not the state's, or its type has no stored form).
int32_t SaveSCB(ScbState& state);

// Removes the export of the handle that owns the state: the key is deleted and both marks
// cleared, so the entry can be released. Returns 0, 101 (key and marks left) or 805.
int32_t PurgeSCB(ScbState& state);

// Closes the exported-handle profile if it is open.
void CloseExportedProfile();

// Decimal value of the leading digits of a text: optional sign, then digits ("12x" is 12,
// "" and "abc" are 0); clamped to 32 bits.
int32_t LeadingNumber(const char* text);

}  // namespace qeldf
