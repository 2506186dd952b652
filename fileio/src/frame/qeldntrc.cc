// qeldntrc.cc - the trace routine of the archive library and the Notes status texts.
#include "frame/qeldntrc.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <new>

#include "qeldf.h"
#include "qelf4log.h"

namespace qeldf {
namespace {

// Sends trace records to the trace library, echoes errors to the console, and turns a Notes status
// into text or a result code. Both status routines load the message, translate it to the native
// character set and hand it to TraceFIO, one as an error and the other as a detail.
constexpr const char* kSource = "qeldntrc.cc";

// Errors reach the console with the local time, also when the trace library records nothing.
void ConsoleLine(const char* function, const char* text) {
    // The format gives 11 characters, as in "03/07 09:05", plus the terminator, so 14 bytes hold
    // it. If the local time cannot be had, the stamp stays empty and the line starts with the bar.
    char stamp[14] = "";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) {
        std::strftime(stamp, sizeof stamp, "%m/%d %H:%M", &local);
    }
    std::printf("%s|%s (%s)\n", stamp, text ? text : "", function ? function : "");
    std::fflush(stdout);
}

}  // namespace

int32_t TraceFIO(uint32_t level, const char* function, const char* source, int32_t line,
                 const char* text) {
    if (level == kTraceError) {
        ConsoleLine(function, text);
    }
    if (qelf_isTraceEnabledFor(level) == 0) {
        return static_cast<int32_t>(level);
    }
    return qelf_trace(level, kTraceComponent, 0, function, source, line, 256, text);
}

void TraceNotesError(NotesStatus status, const char* text, const char* source, int32_t line) {
    char message[256] = "";
    char translated[256] = "";
    uint16_t length = OSLoadString(static_cast<NotesStatus>(status & NOTES_ERR_MASK), message,
                                   sizeof message);
    uint16_t written = OSTranslate(NOTES_XLATE_NOTES_TO_NATIVE, message, length, translated,
                                   sizeof translated - 1);
    // OSTranslate is offered one byte less than the buffer, so a full result of 255 bytes still
    // leaves index 255 for the terminator.
    translated[written < sizeof translated ? written : sizeof translated - 1] = '\0';
    // With a message of 255 bytes and the separator's 3, up to 253 bytes of caller text fit;
    // longer text makes snprintf cut the end of the message.
    char formed[512];
    std::snprintf(formed, sizeof formed, "%s : %s", text ? text : "", translated);
    TraceFIO(kTraceError, "TraceNotesError", source, line, formed);
}

int32_t StorageFailureCode(NotesStatus status, int32_t stepCode) {
    switch (status & NOTES_ERR_MASK) {
    case NOTES_ERR_DB_FULL: return DF_DISK_FULL;
    case NOTES_ERR_DB_READONLY: return DF_ACCESS_REJECTED;
    default: return stepCode;
    }
}

void ErrorMessage(NotesStatus status, const char* source, int32_t line) {
    std::unique_ptr<char[]> message(new (std::nothrow) char[80]);
    std::unique_ptr<char[]> translated(new (std::nothrow) char[80]);
    if (!message || !translated) {
        // This record carries this module's own source and line, not the caller's, because it
        // reports the failed allocation and not the status.
        TraceFIO(kTraceError, "ErrorMessage", kSource, __LINE__,
                 "ErrorMessage(): memory allocation error");
        return;
    }
    uint16_t length = OSLoadString(static_cast<NotesStatus>(status & NOTES_ERR_MASK), message.get(), 80);
    uint16_t written = OSTranslate(NOTES_XLATE_NOTES_TO_NATIVE, message.get(), length,
                                   translated.get(), 79);
    translated[written < 80 ? written : 79] = '\0';
    TraceFIO(kTraceDetail, "ErrorMessage", source, line, translated.get());
}

}  // namespace qeldf
