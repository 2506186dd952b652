// text_util.cc - UTF-8 cutting and case-blind comparison.
#include "text_util.h"

#include <cstring>

namespace notes {

size_t Utf8CutLength(std::string_view text, size_t limit) {
    if (limit >= text.size()) {
        return text.size();
    }
    // Step back over continuation bytes to the lead byte of the character at `limit`; cutting
    // in front of that lead byte keeps every character before it whole.
    size_t n = limit;
    size_t back = 0;
    while (n > 0 && back < 4 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
        --n;
        ++back;
    }
    if (back == 4) {
        return limit;  // not UTF-8 at all: cut bytes as they are
    }
    return n;
}

size_t CopyOut(std::string_view text, char* out, size_t outSize, bool* cut) {
    if (cut) {
        *cut = false;
    }
    if (!out || outSize == 0) {
        if (cut) {
            *cut = !text.empty();
        }
        return 0;
    }
    size_t n = Utf8CutLength(text, outSize - 1);
    if (cut && n < text.size()) {
        *cut = true;
    }
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return n;
}

static char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

bool LessNoCase(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(lowerAscii(a[i]));
        const auto y = static_cast<unsigned char>(lowerAscii(b[i]));
        if (x != y) {
            return x < y;
        }
    }
    return a.size() < b.size();
}

std::string ToLowerAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r) {
        c = lowerAscii(c);
    }
    return r;
}

}  // namespace notes
