// record.h - formatting of one trace record as one line of text.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace qelf4log {

struct RecordFields {
    struct timespec when {};
    long pid = 0;
    uint32_t level = 0;
    const char *component = nullptr;
    const char *function = nullptr;
    const char *source = nullptr;
    int32_t line = 0;
    int32_t textLimit = 0;  // <= 0: up to the terminating zero; capped at QELF4LOG_TEXT_CAP
    const char *text = nullptr;
};

// The record line, ending in '\n' (format in qelf4log.h).
std::string FormatRecord(const RecordFields &fields);

// How many bytes of text to take: up to the zero, textLimit and the cap, and never ending
// inside a UTF-8 character when the limit cut it.
std::size_t TextLength(const char *text, int32_t textLimit);

}  // namespace qelf4log
