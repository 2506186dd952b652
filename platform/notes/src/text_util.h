// text_util.h - small text helpers shared by the library: UTF-8 safe cutting, case-blind
// comparison of ASCII names, and copying into callers' fixed buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace notes {

// The largest n <= limit such that text[0, n) does not end inside a UTF-8 sequence.
size_t Utf8CutLength(std::string_view text, size_t limit);

// Copies text into out (outSize bytes), cut at a character boundary, always NUL-terminated
// when outSize > 0. Returns the bytes copied (without NUL). *cut is set when text was cut.
size_t CopyOut(std::string_view text, char* out, size_t outSize, bool* cut = nullptr);

// ASCII case-blind equality (names of items, keys of NOTES.INI, access-list names).
bool EqualsNoCase(std::string_view a, std::string_view b);
// ASCII case-blind order: bytes compared with A-Z taken as a-z, a prefix first (the order of
// SQLite's NOCASE, which a server's own collations do not follow).
bool LessNoCase(std::string_view a, std::string_view b);

std::string ToLowerAscii(std::string_view s);

}  // namespace notes
