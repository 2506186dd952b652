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

// Closes the exported-handle profile if it is open.
void CloseExportedProfile();

// Decimal value of the leading digits of a text: optional sign, then digits ("12x" is 12,
// "" and "abc" are 0); clamped to 32 bits.
int32_t LeadingNumber(const char* text);

}  // namespace qeldf
