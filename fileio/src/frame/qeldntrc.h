// qeldntrc.h - tracing and error reporting of the archive library: one trace routine that
// forwards to the trace library and also prints errors on standard output, and the two
// routines that turn a Notes status into readable text.
//
// Every module names itself with a kSource constant and traces through the FIO_* macros,
// so each record carries the module and line it came from:
//     static constexpr const char* kSource = "qeldndhb.cc";
//     FIO_TRACE(3, "RegisterSCB", "RegisterSCB():");
//     FIO_TRACE_NOTES_ERROR(status, "Init_FIO()");
#pragma once

#include <cstdint>

#include "inotes.h"

namespace qeldf {

// Trace levels in use.
inline constexpr uint32_t kTraceError = 2;
inline constexpr uint32_t kTraceEntry = 3;
inline constexpr uint32_t kTraceDetail = 4;

// The component name of every record of this library.
inline constexpr const char* kTraceComponent = "FIO";

// Writes one trace record. Level 2 also prints "MM/DD hh:mm|text (function)" on standard
// output, whether or not the trace library records it. Returns what the trace library
// returned, or the level when that level is not enabled; callers ignore it.
int32_t TraceFIO(uint32_t level, const char* function, const char* source, int32_t line,
                 const char* text);

// Reports a failed Notes call at level 2 as "text : <message of the status>", the status'
// flag bits cleared first. The function name of the record is "TraceNotesError".
void TraceNotesError(NotesStatus status, const char* text, const char* source, int32_t line);

// The code of a step whose Notes call failed: a full disk or database gives DF_DISK_FULL, a
// read-only database or file system DF_ACCESS_REJECTED, any other status the step's own code.
// The caller traces the status (TraceNotesError), so that the reason is always recorded.
int32_t StorageFailureCode(NotesStatus status, int32_t stepCode);

// Reports the message text of a Notes status as a level-4 detail with the function name
// "ErrorMessage" (one routine shared by every module).
void ErrorMessage(NotesStatus status, const char* source, int32_t line);

}  // namespace qeldf

#define FIO_TRACE(level, function, text) \
    ::qeldf::TraceFIO((level), (function), kSource, __LINE__, (text))
#define FIO_TRACE_NOTES_ERROR(status, text) \
    ::qeldf::TraceNotesError((status), (text), kSource, __LINE__)
#define FIO_ERROR_MESSAGE(status) ::qeldf::ErrorMessage((status), kSource, __LINE__)
