// pg_text.cc - the stand-in's texts in a server's UTF-8 text columns, byte for byte.
#include "postgres/pg_text.h"

namespace notes {
namespace {

// The first code point that stands for a byte: U+10FF00 + byte. In UTF-8 these are
// F4 8F BC..BF 80..BF.
constexpr unsigned char kLead0 = 0xF4, kLead1 = 0x8F;

// The length of the well-formed UTF-8 character at p (1 to 4), 0 when the bytes there are
// not one; *code gets its code point.
size_t CharAt(const unsigned char* p, size_t n, char32_t* code) {
    const unsigned char c = p[0];
    if (c < 0x80) {
        *code = c;
        return 1;
    }
    size_t len;
    char32_t v, min;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2, v = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, v = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, v = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (n < len) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (p[i] & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *code = v;
    return len;
}

bool StandsForAByte(char32_t code) { return code >= 0x10FF00 && code <= 0x10FFFF; }

void PutByteChar(std::string& out, unsigned char byte) {
    // U+10FF00 + byte: F4 8F, then 10111100 + the byte's top two bits, then 10 + its low six.
    out.push_back(static_cast<char>(kLead0));
    out.push_back(static_cast<char>(kLead1));
    out.push_back(static_cast<char>(0xBC | (byte >> 6)));
    out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
}

}  // namespace

std::string PgTextOut(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    char32_t code = 0;
    // Nearly every text is valid UTF-8 without such characters: it goes unchanged.
    for (size_t len; i < n && (len = CharAt(p + i, n - i, &code)) != 0 && !StandsForAByte(code);) {
        i += len;
    }
    if (i == n) return std::string(text);
    std::string out(text.substr(0, i));
    while (i < n) {
        const size_t len = CharAt(p + i, n - i, &code);
        if (len == 0 || StandsForAByte(code)) {
            for (size_t k = 0; k < (len == 0 ? 1 : len); ++k) PutByteChar(out, p[i + k]);
            i += len == 0 ? 1 : len;
        } else {
            out.append(text.substr(i, len));
            i += len;
        }
    }
    return out;
}

bool PgTextHasBytes(const char* text, size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i + 4 <= size; ++i) {
        if (p[i] == kLead0 && p[i + 1] == kLead1 && (p[i + 2] & 0xFC) == 0xBC) return true;
    }
    return false;
}

std::string PgTextIn(const char* text, size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::string out;
    out.reserve(size);
    for (size_t i = 0; i < size;) {
        if (i + 4 <= size && p[i] == kLead0 && p[i + 1] == kLead1 && (p[i + 2] & 0xFC) == 0xBC &&
            (p[i + 3] & 0xC0) == 0x80) {
            out.push_back(static_cast<char>(((p[i + 2] & 0x03) << 6) | (p[i + 3] & 0x3F)));
            i += 4;
        } else {
            out.push_back(static_cast<char>(p[i++]));
        }
    }
    return out;
}

}  // namespace notes
