// formula_note.cc - the formula language's view of an open note (see formula_note.h).
#include "formula_note.h"

#include <cstring>
#include <limits>

#include "inotes_fault.h"
#include "text_util.h"

namespace notes {
namespace {

using qel::formula::TimeValue;
using qel::formula::Value;

// Turns item values into formula values and back, and answers a formula's questions about a note.
// An item value is a 16-bit type word, low byte first, followed by its payload; DecodeItemValue
// and EncodeFormulaValue are the two directions. NoteHandleContext reads through NSFItemInfo and a
// locked block and writes through the item calls, while StoredItemsContext answers from a list of
// stored bytes and ends in the same decoder. The text of the last failure is one static string
// shared by the whole process.
uint16_t readU16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The inverse of readU16: 0x0102 is appended as the bytes 02 01, whatever the byte order of the
// machine.
void putU16(std::vector<unsigned char>& out, uint16_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void putBytes(std::vector<unsigned char>& out, const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    out.insert(out.end(), b, b + n);
}

// Copies with memcpy because p need not be aligned: in a single time the payload starts 2 bytes
// into the value.
NotesTime readTimedate(const unsigned char* p) {
    NotesTime t;
    std::memcpy(&t.word[0], p, 4);
    std::memcpy(&t.word[1], p + 4, 4);
    return t;
}

void putTimedate(std::vector<unsigned char>& out, const NotesTime& t) {
    putBytes(out, &t.word[0], 4);
    putBytes(out, &t.word[1], 4);
}

std::string statusText(NotesStatus status) {
    char buffer[256];
    OSLoadString(status, buffer, sizeof buffer);
    return buffer;
}

// Damage is answered with an error value rather than nullopt, so that a formula can tell a broken
// item from a missing one.
Value damaged(std::string_view name) {
    return Value::error("item " + std::string(name) + " is damaged");
}

std::string& lastError() {
    static std::string text;
    return text;
}

}  // namespace

// Joins the two words, word[0] as the low half, into a signed count of microseconds; times before
// 1970 are negative.
TimeValue SecondsFromTimedate(const NotesTime& t) {
    int64_t micros = static_cast<int64_t>(static_cast<uint64_t>(t.word[0]) |
                                          (static_cast<uint64_t>(t.word[1]) << 32));
    int64_t seconds = micros / 1000000;
    // Division truncates towards zero, so a negative count with a remainder needs one more step
    // down: -1500000 gives -1 with -500000 left over, and becomes -2.
    if (micros % 1000000 < 0) --seconds;  // round towards the past
    return seconds;
}

NotesTime TimedateFromSeconds(TimeValue seconds) {
    // The largest count of seconds, 9223372036854, whose microseconds still fit in 64 signed bits.
    // Times beyond it on either side are clamped, as the multiplication below would otherwise
    // overflow.
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1000000;
    if (seconds > kLimit) seconds = kLimit;
    if (seconds < -kLimit) seconds = -kLimit;
    // The unsigned copy keeps the two's complement bits, so the halves of a negative time join up
    // again in SecondsFromTimedate: -1 second becomes word[1] 0xFFFFFFFF and word[0] 0xFFF0BDC0.
    uint64_t micros = static_cast<uint64_t>(seconds * 1000000);
    NotesTime t;
    t.word[0] = static_cast<uint32_t>(micros);
    t.word[1] = static_cast<uint32_t>(micros >> 32);
    return t;
}

// Checks each length against size before reading, and builds a Value that owns its data, so the
// caller may release the bytes afterwards. The name serves only the error messages.
Value DecodeItemValue(std::string_view name, const unsigned char* data, size_t size) {
    if (size < 2) return damaged(name);
    uint16_t type = readU16(data);
    const unsigned char* p = data + 2;
    size_t n = size - 2;
    switch (type) {
        case NOTES_TYPE_TEXT:
            return Value::text(std::string(reinterpret_cast<const char*>(p), n));
        case NOTES_TYPE_TEXT_LIST: {
            if (n < 2) return damaged(name);
            size_t count = readU16(p);
            // The table of lengths must fit before it is read: 3 entries need 2 + 2 * 3 = 8 bytes.
            // The texts follow it without separators.
            if (n < 2 + 2 * count) return damaged(name);
            size_t offset = 2 + 2 * count;
            std::vector<std::string> texts;
            texts.reserve(count);
            for (size_t i = 0; i < count; ++i) {
                size_t len = readU16(p + 2 + 2 * i);
                // offset never exceeds n here, so the subtraction cannot wrap; comparing what is
                // left with len keeps the last text inside the value.
                if (n - offset < len) return damaged(name);
                texts.emplace_back(reinterpret_cast<const char*>(p + offset), len);
                offset += len;
            }
            return Value::texts(std::move(texts));
        }
        case NOTES_TYPE_NUMBER: {
            if (n < 8) return damaged(name);
            double d;
            std::memcpy(&d, p, 8);
            return Value::number(d);
        }
        case NOTES_TYPE_NUMBER_RANGE: {
            if (n < 2) return damaged(name);
            size_t count = readU16(p);
            // Each number takes 8 bytes after the count, so 3 numbers need 26. A count of 0 is
            // sound and gives an empty list; bytes beyond the last number are ignored.
            if (n < 2 + 8 * count) return damaged(name);
            std::vector<double> numbers(count);
            for (size_t i = 0; i < count; ++i) std::memcpy(&numbers[i], p + 2 + 8 * i, 8);
            return Value::numbers(std::move(numbers));
        }
        case NOTES_TYPE_TIME:
            if (n < 8) return damaged(name);
            return Value::time(SecondsFromTimedate(readTimedate(p)));
        case NOTES_TYPE_TIME_RANGE: {
            if (n < 2) return damaged(name);
            size_t count = readU16(p);
            if (n < 2 + 8 * count) return damaged(name);
            std::vector<TimeValue> times(count);
            for (size_t i = 0; i < count; ++i) {
                times[i] = SecondsFromTimedate(readTimedate(p + 2 + 8 * i));
            }
            return Value::times(std::move(times));
        }
        default: {
            char hex[8];
            // Six characters and the terminating NUL, so 8 bytes are enough for any 16-bit type.
            std::snprintf(hex, sizeof hex, "0x%04X", type);
            return Value::error("item " + std::string(name) + " has type " + hex +
                                ", which formulas cannot read");
        }
    }
}

// Chooses the type by the number of elements: exactly one gives the plain type, none or several
// give the list or range type with a 16-bit count in front.
std::vector<unsigned char> EncodeFormulaValue(const Value& value) {
    std::vector<unsigned char> out;
    switch (value.type()) {
        case qel::formula::ValueType::Text: {
            const auto& texts = value.textList();
            // A single text has no count or length: its size follows from the size of the item
            // value, so it is not held to the 16-bit length of a list entry.
            if (texts.size() == 1) {
                putU16(out, NOTES_TYPE_TEXT);
                putBytes(out, texts[0].data(), texts[0].size());
                break;
            }
            putU16(out, NOTES_TYPE_TEXT_LIST);
            putU16(out, static_cast<uint16_t>(texts.size()));
            // The lengths of all entries come first, then all the bytes, as DecodeItemValue
            // expects. Both loops cut at 0xFFFF, since a length that disagreed with its bytes
            // would shift every later entry.
            for (const auto& t : texts) {
                putU16(out, static_cast<uint16_t>(t.size() > 0xFFFF ? 0xFFFF : t.size()));
            }
            for (const auto& t : texts) putBytes(out, t.data(), t.size() > 0xFFFF ? 0xFFFF : t.size());
            break;
        }
        case qel::formula::ValueType::Number: {
            const auto& numbers = value.numberList();
            if (numbers.size() == 1) {
                putU16(out, NOTES_TYPE_NUMBER);
                putBytes(out, &numbers[0], 8);
                break;
            }
            putU16(out, NOTES_TYPE_NUMBER_RANGE);
            putU16(out, static_cast<uint16_t>(numbers.size()));
            for (double d : numbers) putBytes(out, &d, 8);
            break;
        }
        case qel::formula::ValueType::Time: {
            const auto& times = value.timeList();
            if (times.size() == 1) {
                putU16(out, NOTES_TYPE_TIME);
                putTimedate(out, TimedateFromSeconds(times[0]));
                break;
            }
            putU16(out, NOTES_TYPE_TIME_RANGE);
            putU16(out, static_cast<uint16_t>(times.size()));
            for (TimeValue t : times) putTimedate(out, TimedateFromSeconds(t));
            break;
        }
        // The message runs to the end of the value, without a length of its own. DecodeItemValue
        // has no case for this type and would report it as one formulas cannot read.
        case qel::formula::ValueType::Error:
        case qel::formula::ValueType::DeleteMarker:
            putU16(out, NOTES_TYPE_ERROR);
            putBytes(out, value.errorText().data(), value.errorText().size());
            break;
    }
    return out;
}

// nullopt stands for an item that does not exist or a name that cannot be one; any other failure
// comes back as an error value carrying the status text.
std::optional<Value> NoteHandleContext::item(std::string_view name) {
    if (name.empty() || name.size() > NOTES_MAX_ITEM_NAME) return std::nullopt;
    NotesBlockRef valueBlock{};
    uint32_t valueLength = 0;
    NotesStatus st = NSFItemInfo(note_, name.data(), static_cast<uint16_t>(name.size()), nullptr,
                            nullptr, &valueBlock, &valueLength);
    if (st != NOTES_OK) {
        // The status is masked before the comparison, since it may carry other bits besides the
        // error code.
        if ((st & NOTES_ERR_MASK) == NOTES_ERR_ITEM_NOT_FOUND) return std::nullopt;
        return Value::error("item " + std::string(name) + ": " + statusText(st));
    }
    const auto* data = static_cast<const unsigned char*>(NotesBlockLock(valueBlock));
    if (data == nullptr) return Value::error("item " + std::string(name) + " cannot be read");
    // Decoding must come before the unlock, because data points into the locked block; the Value
    // made from it holds copies. valueLength counts the type word too.
    Value v = DecodeItemValue(name, data, valueLength);
    NotesBlockUnlock(valueBlock);
    return v;
}

// When itemStored leaves stored unset, its own result is the answer; otherwise the bytes are
// decoded as for an open note.
std::optional<Value> StoredItemsContext::item(std::string_view name) {
    std::optional<std::span<const unsigned char>> stored;
    std::optional<Value> v = itemStored(name, &stored);
    if (!stored) return v;
    return DecodeItemValue(name, stored->data(), stored->size());
}

std::optional<Value> StoredItemsContext::itemStored(
    std::string_view name, std::optional<std::span<const unsigned char>>* stored) {
    // The same steps, in the same order, as NoteHandleContext::item on an open note: the
    // name check, the item lookup (first item of the name), locking and unlocking the value.
    if (name.empty() || name.size() > NOTES_MAX_ITEM_NAME) return std::nullopt;
    // Stands in for the check NSFItemInfo makes at its start, so a simulated failure gives the
    // same answer here as on an open note.
    if (NotesStatus st = NotesFaultCheck("NSFItemInfo")) {
        if ((st & NOTES_ERR_MASK) == NOTES_ERR_ITEM_NOT_FOUND) return std::nullopt;
        return Value::error("item " + std::string(name) + ": " + statusText(st));
    }
    const Stored* found = nullptr;
    for (const Stored& s : items_) {
        if (EqualsNoCase(s.name, name)) {
            found = &s;
            break;
        }
    }
    if (found == nullptr) {
        // The list cannot say whether an unlisted item exists, so the nullopt is only provisional
        // and missed() tells the caller. An entry with present == false is a known absence and
        // does not set the flag.
        missed_ = true;
        return std::nullopt;
    }
    if (!found->present) return std::nullopt;
    if (NotesFaultCheck("NotesBlockLock") != 0) {
        return Value::error("item " + std::string(name) + " cannot be read");
    }
    // The result is ignored, as an unlock has none to report here; the call is still made so that
    // the fault switch sees the same sequence of checks.
    NotesFaultCheck("NotesBlockUnlock");
    *stored = found->value;
    return std::nullopt;
}

bool StoredItemsContext::setItem(std::string_view, const Value&, std::string* why) {
    *why = "the note is read-only here";
    return false;
}

bool StoredItemsContext::deleteItem(std::string_view, std::string* why) {
    *why = "the note is read-only here";
    return false;
}

// Picks the item call by type and number of elements. On failure *why is filled in and false
// returned; why must not be null.
bool NoteHandleContext::setItem(std::string_view name, const Value& value, std::string* why) {
    std::string itemName(name);
    auto nameLength = static_cast<uint16_t>(itemName.size());
    NotesStatus st = NOTES_OK;
    if (value.isText() && value.size() == 1) {
        const std::string& t = value.textList()[0];
        // The length is passed along, so a text holding NUL characters is stored whole.
        st = NSFItemSetText(note_, itemName.c_str(), t.data(), static_cast<uint32_t>(t.size()));
    } else if (value.isText()) {
        std::vector<const char*> entries;
        // The pointers refer to the strings inside value, which outlives the call. An empty text
        // list also takes this path, with a count of 0.
        for (const auto& t : value.textList()) entries.push_back(t.c_str());
        st = NSFItemSetTextList(note_, itemName.c_str(), entries.data(),
                                static_cast<uint16_t>(entries.size()));
    } else if (value.isNumber() && value.size() == 1) {
        st = NSFItemSetNumber(note_, itemName.c_str(), &value.numberList()[0]);
    } else if (value.isTime() && value.size() == 1) {
        NotesTime t = TimedateFromSeconds(value.timeList()[0]);
        st = NSFItemSetTime(note_, itemName.c_str(), &t);
    } else if (value.isNumber() || value.isTime()) {
        // Lists of numbers and times: the name's items are replaced by one range item.
        std::vector<unsigned char> bytes = EncodeFormulaValue(value);
        st = NSFItemDelete(note_, itemName.data(), nameLength);
        // A name that had no item yet is no failure: there was simply nothing to replace.
        if (st == NOTES_OK || (st & NOTES_ERR_MASK) == NOTES_ERR_ITEM_NOT_FOUND) {
            // NSFItemAppend puts the type word in front itself, so the one in bytes is passed as
            // the type and the payload starts 2 bytes further on.
            st = NSFItemAppend(note_, NOTES_ITEM_SUMMARY, itemName.data(), nameLength,
                               readU16(bytes.data()), bytes.data() + 2,
                               static_cast<uint32_t>(bytes.size() - 2));
        }
    } else {
        *why = "an error value cannot be stored";
        return false;
    }
    if (st != NOTES_OK) {
        *why = statusText(st);
        return false;
    }
    return true;
}

bool NoteHandleContext::deleteItem(std::string_view name, std::string* why) {
    NotesStatus st = NSFItemDelete(note_, name.data(), static_cast<uint16_t>(name.size()));
    // Deleting an item that is not there counts as success, since the note is then already as the
    // formula wants it.
    if (st == NOTES_OK || (st & NOTES_ERR_MASK) == NOTES_ERR_ITEM_NOT_FOUND) return true;
    *why = statusText(st);
    return false;
}

std::optional<TimeValue> NoteHandleContext::created() {
    NotesNoteInfo info{};
    if (NSFNoteGetInfo(note_, &info) != NOTES_OK) return std::nullopt;
    // Both words zero mean that no time is recorded, not the first second of 1970.
    if (info.oid.created.word[0] == 0 && info.oid.created.word[1] == 0) return std::nullopt;
    return SecondsFromTimedate(info.oid.created);
}

std::optional<TimeValue> NoteHandleContext::modified() {
    NotesNoteInfo info{};
    if (NSFNoteGetInfo(note_, &info) != NOTES_OK) return std::nullopt;
    // A note without a modification time answers with its creation time, which may be unknown as
    // well.
    if (info.modified.word[0] == 0 && info.modified.word[1] == 0) return created();
    return SecondsFromTimedate(info.modified);
}

std::string NoteHandleContext::userName() {
    char name[1024];
    if (NotesUserNameGet(name, sizeof name) != NOTES_OK) return std::string();
    return name;
}

void SetFormulaError(std::string text) { lastError() = std::move(text); }

// The reference is to the shared string itself, so its text changes with the next SetFormulaError;
// copy it to keep it.
const std::string& FormulaError() { return lastError(); }

}  // namespace notes
