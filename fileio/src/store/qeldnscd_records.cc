// qeldnscd_records.cc - the builders of the rich-text records a hotspot is made of: each
// writes one record, little-endian, into the caller's buffer after checking the room, and
// reports the bytes used rounded up to even (the pad byte itself is left untouched).
#include <cstring>

#include "store/qeldnscd.h"
#include "frame/qeldntrc.h"

namespace qeldf {
namespace {

// Lays out the paragraph, text, PAB reference and hotspot records that loadCD strings together in
// one buffer. Each builder refuses a bad pointer with -1 or too little room with -2 before it
// writes a byte, then fills the record at the given place. No state is kept between calls: the
// caller moves its position on by each positive result and has to stop at a negative one. A
// hotspot begin needs a hotspot end later in the same item data, and whatever lies between the two
// is the hotspot's content.
constexpr const char* kSource = "qeldnscd.cc";

// A one-byte signature is followed by a one-byte length. A signature with 0xFF in its high byte is
// followed by a 16-bit length instead: 0xFF85 is stored as 85 FF and the size starts at offset 2.
constexpr uint8_t kSigParagraph = 0x81;
constexpr uint16_t kSigText = 0xFF85;
constexpr uint8_t kSigPabReference = 0x83;
constexpr uint16_t kSigHotSpotBegin = 0xFFA9;
constexpr uint8_t kSigHotSpotEnd = 0xAA;

constexpr int32_t kTextHeader = 8;
constexpr int32_t kHotSpotHeader = 12;
constexpr uint16_t kHotSpotFileAttachment = 4;
constexpr uint32_t kHotSpotFlags = 1;
constexpr uint8_t kFontFace = 1;
constexpr uint8_t kPointSize = 12;

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Keeps the next record on an even offset: 13 becomes 14, and 14 stays 14.
int32_t Even(int32_t n) { return (n + 1) & ~1; }

// The two failures every builder shares; traced with its own wording.
struct Texts {
    const char* function;
    const char* entry;
    const char* null;
    const char* room;
};

int32_t Refuse(const Texts& t, int32_t code) {
    FIO_TRACE(kTraceError, t.function, code == -1 ? t.null : t.room);
    return code;
}

}  // namespace

int32_t setCDParagraph(uint8_t* place, int32_t room) {
    static constexpr Texts t{"setCDParagraph", "setCDParagraph():",
                             "setCDParagraph(): buffer ptr is NULL.",
                             "setCDParagraph(): not enough buffer."};
    FIO_TRACE(kTraceEntry, t.function, t.entry);
    if (place == nullptr) return Refuse(t, -1);
    if (room < 2) return Refuse(t, -2);
    place[0] = kSigParagraph;
    place[1] = 2;
    return 2;
}

int32_t setCDText(uint8_t* place, int32_t room, const char* text, uint16_t length) {
    static constexpr Texts t{"setCDText", "setCDText():", "setCDText(): buffer ptr is NULL.",
                             "setCDText(): not enough buffer."};
    FIO_TRACE(kTraceEntry, t.function, t.entry);
    // A null text is accepted as long as the length is 0, which gives a record of the header
    // alone.
    if (place == nullptr || (text == nullptr && length > 0)) return Refuse(t, -1);
    const int32_t size = kTextHeader + length;
    // The size field has 16 bits, so at most 65527 bytes of text fit behind the 8-byte header.
    if (room < size || size > 0xFFFF) return Refuse(t, -2);
    Put16(place, kSigText);
    // The stored size leaves out the pad byte: 5 bytes of text store 13 here, while the caller is
    // told 14.
    Put16(place + 2, static_cast<uint16_t>(size));
    place[4] = kFontFace;
    place[5] = 0;  // plain
    place[6] = 0;  // colour
    place[7] = kPointSize;
    if (length > 0) std::memcpy(place + kTextHeader, text, length);
    return Even(size);
}

int32_t setCDPabReference(uint8_t* place, int32_t room, uint16_t reference) {
    static constexpr Texts t{"setCDPabReference", "setCDPabReference():",
                             "setCDPabReference(): buffer ptr is NULL.",
                             "setCDPabReference(): not enough buffer."};
    FIO_TRACE(kTraceEntry, t.function, t.entry);
    if (place == nullptr) return Refuse(t, -1);
    if (room < 4) return Refuse(t, -2);
    place[0] = kSigPabReference;
    place[1] = 4;
    Put16(place + 2, reference);
    return 4;
}

// The name goes in twice, each copy with its terminating zero, directly behind the 12-byte header.
// For "a.tif" m is 6, the data length at offset 10 is 12 and the record takes 24 bytes.
int32_t setCDHotSpotBegin(uint8_t* place, int32_t room, const char* attachName) {
    static constexpr Texts t{"setCDHotSpotBegin", "setCDHotSpotBegin():",
                             "setCDHotSpotBegin(): buffer ptr is NULL",
                             "setCDHotSpotBegin(): not enough buffer"};
    FIO_TRACE(kTraceEntry, t.function, t.entry);
    if (place == nullptr || attachName == nullptr) return Refuse(t, -1);
    const size_t m = std::strlen(attachName) + 1;
    const size_t size = kHotSpotHeader + 2 * m;
    // Both limits are tested on the wide value, before the casts below narrow it to 16 and 32
    // bits.
    if (size > 0xFFFF || static_cast<int64_t>(size) > room) return Refuse(t, -2);
    Put16(place, kSigHotSpotBegin);
    Put16(place + 2, static_cast<uint16_t>(size));
    Put16(place + 4, kHotSpotFileAttachment);
    Put32(place + 6, kHotSpotFlags);
    Put16(place + 10, static_cast<uint16_t>(2 * m));
    std::memcpy(place + kHotSpotHeader, attachName, m);
    std::memcpy(place + kHotSpotHeader + m, attachName, m);
    return Even(static_cast<int32_t>(size));
}

int32_t setCDHotSpotEnd(uint8_t* place, int32_t room) {
    static constexpr Texts t{"setCDHotSpotEnd", "setCDHotSpotEnd():",
                             "setCDHotSpotEnd(): buffer ptr is NULL.",
                             "setCDHotSpotEnd(): not enough buffer."};
    FIO_TRACE(kTraceEntry, t.function, t.entry);
    if (place == nullptr) return Refuse(t, -1);
    if (room < 2) return Refuse(t, -2);
    place[0] = kSigHotSpotEnd;
    place[1] = 2;
    return 2;
}

}  // namespace qeldf
