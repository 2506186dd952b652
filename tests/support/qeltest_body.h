// qeltest_body.h - builders of rich-text body records for tests that walk bodies: paragraphs,
// text, pictures and hotspots, byte for byte as the store writes them (16-bit words, even
// lengths).
#pragma once

#include <cstdint>
#include <string>

namespace qeltest::body {

using Bytes = std::string;

inline void Put16(Bytes* b, uint16_t v) {
    b->push_back(static_cast<char>(v & 0xFF));
    b->push_back(static_cast<char>(v >> 8));
}
inline void Pad(Bytes* b) {
    if (b->size() % 2) b->push_back('\0');
}
inline Bytes Para() { return Bytes("\x81\x02", 2); }
inline Bytes PabRef() { return Bytes("\x83\x04\x01\x00", 4); }
inline Bytes HotEnd() { return Bytes("\xAA\x02", 2); }
inline Bytes Text(const Bytes& text) {
    Bytes b;
    Put16(&b, 0xFF85);
    Put16(&b, static_cast<uint16_t>(8 + text.size()));
    b += Bytes("\x01\x00\x00\x0C", 4) + text;
    Pad(&b);
    return b;
}
// A picture record (32-bit length form); claimed, when not 0, is the length it states
// (more than follows, for damaged bodies).
inline Bytes Graphic(const Bytes& payload, uint32_t claimed = 0) {
    Bytes b;
    Put16(&b, 0x0099);
    const uint32_t n = claimed != 0 ? claimed : static_cast<uint32_t>(6 + payload.size());
    Put16(&b, static_cast<uint16_t>(n & 0xFFFF));
    Put16(&b, static_cast<uint16_t>(n >> 16));
    b += payload;
    Pad(&b);
    return b;
}
inline Bytes HotBegin(const std::string& first, const std::string& second, uint16_t type = 4) {
    const Bytes names = first + Bytes(1, '\0') + second + Bytes(1, '\0');
    Bytes b;
    Put16(&b, 0xFFA9);
    Put16(&b, static_cast<uint16_t>(12 + names.size()));
    Put16(&b, type);
    b += Bytes("\x01\x00\x00\x00", 4);
    Put16(&b, static_cast<uint16_t>(names.size()));
    b += names;
    Pad(&b);
    return b;
}

}  // namespace qeltest::body
