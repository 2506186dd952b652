// record.cc - formatting of one trace record as one line of text.
#include "record.h"

#include "qelf4log.h"

#include <cstdio>
#include <cstring>

namespace qelf4log {

namespace {

// Names (component, function, source): '|' and control characters would break the line
// into wrong fields, so they become '_'.
void AppendName(std::string &out, const char *name) {
    if (name == nullptr) {
        out += '-';
        return;
    }
    for (const char *p = name; *p != '\0'; ++p) {
        // Unsigned, so that UTF-8 bytes from 0x80 up pass unchanged; as signed chars they would be
        // negative and test as below 0x20.
        const auto c = static_cast<unsigned char>(*p);
        out += (c < 0x20 || c == 0x7F || c == '|') ? '_' : static_cast<char>(c);
    }
}

// Works by length, not by terminator, since the text may have been cut. Tabs pass through, and a
// newline or carriage return grows to two characters, so the output can be longer than the input.
void AppendText(std::string &out, const char *text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
            out += '?';
        } else {
            out += static_cast<char>(c);
        }
    }
}

void AppendTime(std::string &out, const struct timespec &when) {
    struct tm local {};
    const time_t seconds = when.tv_sec;
    if (localtime_r(&seconds, &local) == nullptr) {
        out += "0000-00-00 00:00:00.000000";
        return;
    }
    char date[32];
    char zone[8];
    char micros[24];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);
    // Nanoseconds are truncated to microseconds and zero-padded: 5000 becomes ".000005", keeping
    // the column width fixed.
    std::snprintf(micros, sizeof micros, ".%06ld", static_cast<long>(when.tv_nsec / 1000));
    out += date;
    out += micros;
    out += zone;
}

}  // namespace

std::size_t TextLength(const char *text, int32_t textLimit) {
    if (text == nullptr) return 0;
    std::size_t limit = QELF4LOG_TEXT_CAP;
    if (textLimit > 0 && static_cast<std::size_t>(textLimit) < limit)
        limit = static_cast<std::size_t>(textLimit);
    // strnlen reads no further than the limit, which is what lets callers pass text without a
    // terminator.
    const std::size_t length = strnlen(text, limit);
    // Stopping short of the limit means the terminator was found, so nothing was cut and the end
    // needs no check.
    if (length < limit) return length;
    // Cut at the limit: drop a trailing UTF-8 sequence that is not complete.
    std::size_t lead = length;
    std::size_t back = 0;
    // Walks back from the cut to the last lead byte, at most four bytes, the longest UTF-8
    // sequence. On leaving, back counts the bytes of that sequence that are present.
    while (lead > 0 && back < 4) {
        const auto c = static_cast<unsigned char>(text[lead - 1]);
        --lead;
        ++back;
        if ((c & 0xC0) != 0x80) {
            std::size_t need = 1;
            if ((c & 0xE0) == 0xC0) need = 2;
            else if ((c & 0xF0) == 0xE0) need = 3;
            else if ((c & 0xF8) == 0xF0) need = 4;
            // For bytes 61 C3 A9 and limit 2, C3 is found with back 1 but need 2, so the result is
            // 1 and the half character goes. With limit 3, back reaches 2 and all three bytes
            // stay.
            return back < need ? lead : length;
        }
    }
    return length;  // only continuation bytes: not UTF-8 text, keep it as it is
}

std::string FormatRecord(const RecordFields &f) {
    std::string out;
    const std::size_t textLength = TextLength(f.text, f.textLimit);
    out.reserve(128 + textLength);
    AppendTime(out, f.when);
    out += "|pid ";
    out += std::to_string(f.pid);
    out += '|';
    out += std::to_string(f.level);
    out += '|';
    AppendName(out, f.component);
    out += '|';
    AppendName(out, f.function);
    out += '|';
    AppendName(out, f.source);
    out += '|';
    out += std::to_string(f.line);
    out += '|';
    if (f.text != nullptr) AppendText(out, f.text, textLength);
    out += '\n';
    return out;
}

}  // namespace qelf4log
