// qeldngd0_ddd.cc - the data descriptor of a block: the "DDD" item stored with the document
// whose key names the block's attachment counter, else the default made from the file type.
#include <strings.h>

#include <cstring>

#include "retrieve/qeldngd0.h"
#include "frame/qeldntrc.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldngd0.cc";
// A value starts with a two-byte type word, then one byte of key length, the key itself, and the
// descriptor right behind the key. A three-character key therefore puts the descriptor at offset
// 6, and the value must be at least 38 bytes long.
constexpr uint32_t kKeyLength = 2;  // in a "DDD" value, type word counted
constexpr uint32_t kKey = 3;

struct Default {
    const char* type;
    int32_t code;
};
// DAT is a known type whose code is 0, so only the return value of setDDD tells it from an unknown
// type, which leaves the same bytes.
constexpr Default kDefaults[] = {
    {"NOT", 127},  {"MS", 1010},  {"TIF", 1011}, {"BMP", 1012}, {"PCX", 1013},
    {"DCX", 1014}, {"WMF", 1015}, {"MET", 1016}, {"PCL", 1203}, {"201", 1204},
    {"PJL", 1205}, {"PS", 1206},  {"ESC", 1209}, {"LPS", 1239}, {"IPD", 1250},
    {"PGS", 1251}, {"MOD", 1252}, {"RPD", 1260}, {"ART", 1270}, {"TXT", 1400},
    {"DAT", 0},
};

// Stores v low byte first whatever the host's byte order: 1010 (0x3F2) becomes F2 03 00 00. The
// shifts work on the unsigned copy, so -1 gives four FF bytes.
void Put32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// A key names the block when its first three characters, a terminating NUL counted, are
// characters 5 to 7 of the name ("001" of QELD001.TIF).
bool KeyMatches(const char* key, const char* blockName) {
    // Keeps blockName + 4 within the string; with exactly four characters it points at the
    // terminator.
    if (std::strlen(blockName) < 4) return false;
    return std::strncmp(key, blockName + 4, 3) == 0;
}

// Holds the lock for its own lifetime, so a pointer from get() must not outlive it. After a failed
// lock get() is null and nothing is unlocked.
class LockedValue {
public:
    explicit LockedValue(NotesBlockRef ref) : ref_(ref) {
        address_ = static_cast<const uint8_t*>(NotesBlockLock(ref));
    }
    ~LockedValue() {
        if (address_) NotesBlockUnlock(ref_);
    }
    const uint8_t* get() const { return address_; }

private:
    NotesBlockRef ref_;
    const uint8_t* address_ = nullptr;
};

}  // namespace

int32_t dddName(NotesBlockRef value, uint32_t valueLength, char* key) {
    static constexpr const char* fn = "dddName";
    FIO_TRACE(kTraceEntry, fn, "dddName():");
    if (value.pool == NOTES_NULL_BLOCK_POOL && value.block == 0) {
        FIO_TRACE(kTraceError, fn, "dddName(): block id is NULL");
        return -1;
    }
    LockedValue v(value);
    if (v.get() == nullptr || valueLength <= kKeyLength) {
        FIO_TRACE(kTraceError, fn, "dddName(): bad item");
        return -1;
    }
    const uint32_t n = v.get()[kKeyLength];
    // An over-long key, or one without its descriptor behind it, is refused.
    if (n >= kBlockNameSize || kKey + n + kDddSize > valueLength) {
        FIO_TRACE(kTraceError, fn, "dddName(): key too long");
        return -1;
    }
    std::memcpy(key, v.get() + kKey, n);
    key[n] = '\0';
    return 0;
}

int32_t getDDD(NotesNoteHandle note, const char* blockName, uint8_t* ddd, int32_t* size) {
    static constexpr const char* fn = "getDDD";
    FIO_TRACE(kTraceEntry, fn, "getDDD():");
    NotesBlockRef item{}, value{};
    uint32_t valueLength = 0;
    NotesStatus status =
        NSFItemInfo(note, "DDD", NOTES_NAME_NUL_TERMINATED, &item, nullptr, &value, &valueLength);
    // A failed lookup of whatever cause returns 1, the same result as no matching key.
    if (status != NOTES_OK) {
        FIO_TRACE(kTraceEntry, fn, "getDDD(): NSFItemInfo");
        FIO_ERROR_MESSAGE(status);
        return 1;
    }
    char key[kBlockNameSize];
    for (;;) {
        // One malformed item ends the search with -1, even if a later item would match.
        if (dddName(value, valueLength, key) != 0) {
            FIO_TRACE(kTraceError, fn, "getDDD(): dddName");
            return -1;
        }
        if (KeyMatches(key, blockName)) break;
        // The next call overwrites item, so the position to continue from is copied first.
        const NotesBlockRef previous = item;
        status = NSFItemInfoNext(note, previous, "DDD", NOTES_NAME_NUL_TERMINATED, &item,
                                 nullptr, &value, &valueLength);
        if (status != NOTES_OK) {
            FIO_TRACE(kTraceError, fn, "getDDD(): NSFItemInfoNext");
            FIO_ERROR_MESSAGE(status);
            return 1;
        }
    }
    // dddName gave up its own lock on return, so the value is locked again for the copy.
    LockedValue v(value);
    if (v.get() == nullptr) return -1;
    // No length check is needed here: dddName accepted the value only with kDddSize bytes behind
    // the key.
    std::memcpy(ddd, v.get() + kKey + std::strlen(key), kDddSize);
    *size = kDddSize;
    return 0;
}

int32_t setDDD(const char* type, uint8_t* ddd, int32_t* size) {
    static constexpr const char* fn = "setDDD";
    FIO_TRACE(kTraceEntry, fn, "setDDD():");
    std::memset(ddd, 0, kDddSize);
    *size = kDddSize;
    // Bytes 4 to 7 become FF; the type code goes into bytes 0 to 3 below, and the rest stays zero.
    // An unknown type also leaves this filled buffer behind, with code 0.
    Put32(ddd + 4, -1);
    for (const Default& d : kDefaults) {
        if (strcasecmp(type, d.type) == 0) {
            Put32(ddd, d.code);
            return 0;
        }
    }
    return -1;
}

}  // namespace qeldf
