// items.cc - exported item calls: find, query, read, set, delete and append items of a note in
// memory. Values keep their 16-bit type word in front; a NotesBlockRef of an item is
// {note handle, item serial}.
#include <cstring>

#include "note.h"
#include "notes_fault.h"
#include "text_util.h"

using namespace notes;

namespace notes {

namespace {

// Calls take(entry) for each entry of a text or text-list value, in order; false when the
// value is neither or is damaged (entries before the damage have been taken by then).
template <class Take>
bool WalkTextEntries(const std::vector<unsigned char>& v, Take&& take) {
    // A value too short for a type word is treated as an error type, which the checks below turn
    // into false.
    uint16_t type = v.size() >= 2 ? GetU16(v.data()) : NOTES_TYPE_ERROR;
    if (type == NOTES_TYPE_TEXT) {
        // A plain text is one entry made of everything after the type word, so an empty text still
        // counts as one empty entry.
        take(std::string_view(reinterpret_cast<const char*>(v.data()) + 2, v.size() - 2));
        return true;
    }
    if (type != NOTES_TYPE_TEXT_LIST || v.size() < 4) {
        return false;
    }
    uint16_t count = GetU16(v.data() + 2);
    // The texts start after the type word, the count and the lengths. For "ab" and "c" that is 4 +
    // 2 * 2 = 8, with "ab" at 8, "c" at 10 and 11 bytes in all.
    size_t pos = 4 + 2u * count;
    if (pos > v.size()) {
        return false;
    }
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t len = GetU16(v.data() + 4 + 2u * i);
        // Each length is checked before its view is made, so take() never sees bytes outside the
        // value. Bytes left over after the last entry are accepted.
        if (pos + len > v.size()) {
            return false;
        }
        take(std::string_view(reinterpret_cast<const char*>(v.data()) + pos, len));
        pos += len;
    }
    return true;
}

// The entry at index of a sound text or text-list value, and how many entries it has; false
// when the value is neither or is damaged. Reads the value in place (no list is built).
bool TextEntryAt(const std::vector<unsigned char>& v, size_t index, std::string_view* entry,
                 size_t* count) {
    // Walks the whole value even after the entry is found, since only a full walk shows that the
    // rest is sound and how many entries there are. With index beyond the last, *entry is left
    // untouched.
    size_t seen = 0;
    const bool sound = WalkTextEntries(v, [&](std::string_view e) {
        if (seen++ == index) {
            *entry = e;
        }
    });
    *count = seen;
    return sound;
}

}  // namespace

// Entries of a text or text-list value; false when the value is neither or is damaged.
bool TextEntries(const std::vector<unsigned char>& v, std::vector<std::string_view>* out) {
    // The views point into v and are good only while it is unchanged. When the result is false,
    // out may already hold the entries before the damage.
    return WalkTextEntries(v, [&](std::string_view e) { out->push_back(e); });
}

}  // namespace notes

namespace {

// The limit counts the type word, so a payload may have at most 16777214 bytes.
constexpr uint32_t kMaxValue = 16u * 1024 * 1024;

// Resolves a (name, length) pair; length NOTES_NAME_NUL_TERMINATED means NUL-terminated.
NotesStatus itemName(const char* name, uint16_t length, std::string_view* out) {
    if (!name) {
        return NOTES_ERR_ITEM_NAME;
    }
    size_t n = length == NOTES_NAME_NUL_TERMINATED ? std::strlen(name) : length;
    // An empty or overlong name is refused here for all callers. The view handed out points at the
    // caller's characters; nothing is copied.
    if (n == 0 || n > NOTES_MAX_ITEM_NAME) {
        return NOTES_ERR_ITEM_NAME;
    }
    *out = std::string_view(name, n);
    return NOTES_OK;
}

std::vector<unsigned char> makeValue(uint16_t type, const void* data, size_t n) {
    std::vector<unsigned char> v(2 + n);
    PutU16(v.data(), type);
    // With no payload data may be null, which memcpy must not be given even for 0 bytes.
    if (n) {
        std::memcpy(v.data() + 2, data, n);
    }
    return v;
}

// Fills in whichever outputs the caller asked for. The item and its value have the same reference,
// and the length includes the type word: a number reports 10.
void report(NotesNoteHandle h, const Item& it, NotesBlockRef* item, uint16_t* dataType, NotesBlockRef* value,
            uint32_t* valueLength) {
    if (item) {
        *item = NotesBlockRef{h, it.serial};
    }
    if (dataType) {
        *dataType = it.type();
    }
    if (value) {
        *value = NotesBlockRef{h, it.serial};
    }
    if (valueLength) {
        *valueLength = static_cast<uint32_t>(it.value.size());
    }
}

// Takes a null note, a null name and an empty name as "not found", so callers can pass the result
// of NoteFromHandle unchecked. The pointer refers into the note's items and must not be used after
// they change.
const Item* firstNamed(Note* n, const char* name) {
    if (!n || !name || !*name) {
        return nullptr;
    }
    int i = n->findByName(name);
    return i < 0 ? nullptr : &n->items[static_cast<size_t>(i)];
}

// Common end of the NSFItemSet calls. All checks come before the first change, so a refused call
// leaves the note's items as they were.
NotesStatus replaceItem(NotesNoteHandle note, const char* name, uint16_t type, const void* data, size_t n) {
    Note* nt = NoteFromHandle(note);
    if (!nt) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    std::string_view nm;
    if (NotesStatus s = itemName(name, NOTES_NAME_NUL_TERMINATED, &nm)) {
        return s;
    }
    if (n + 2 > kMaxValue) {
        return NOTES_ERR_ITEM_TOO_LARGE;
    }
    // Built before the old items go: data may point into one of them, and removing it first would
    // leave nothing valid to copy.
    std::vector<unsigned char> value = makeValue(type, data, n);
    nt->removeByName(nm);
    nt->appendItem(std::string(nm), NOTES_ITEM_SUMMARY, std::move(value));
    return NOTES_OK;
}

}  // namespace

extern "C" {

NotesStatus NSFItemInfo(NotesNoteHandle note, const char* name, uint16_t nameLength, NotesBlockRef* item,
                   uint16_t* dataType, NotesBlockRef* value, uint32_t* valueLength) {
    NOTES_FAULT_POINT("NSFItemInfo");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    // Without a name the call starts a walk over all items, which NSFItemInfoNext continues, also
    // without a name.
    if (!name) {
        if (n->items.empty()) {
            return NOTES_ERR_ITEM_NOT_FOUND;
        }
        report(note, n->items.front(), item, dataType, value, valueLength);
        return NOTES_OK;
    }
    std::string_view nm;
    if (NotesStatus s = itemName(name, nameLength, &nm)) {
        return s;
    }
    int i = n->findByName(nm);
    if (i < 0) {
        return NOTES_ERR_ITEM_NOT_FOUND;
    }
    report(note, n->items[static_cast<size_t>(i)], item, dataType, value, valueLength);
    return NOTES_OK;
}

NotesStatus NSFItemInfoNext(NotesNoteHandle note, NotesBlockRef previous, const char* name, uint16_t nameLength,
                       NotesBlockRef* item, uint16_t* dataType, NotesBlockRef* value, uint32_t* valueLength) {
    NOTES_FAULT_POINT("NSFItemInfoNext");
    Note* n = NoteFromHandle(note);
    // A reference belongs to the note it came from; serials of one note say nothing about the
    // items of another.
    if (!n || previous.pool != note) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    size_t at = n->items.size();
    for (size_t i = 0; i < n->items.size(); ++i) {
        // The previous item is looked up by serial because indexes shift when items are deleted.
        // If it is gone itself, the walk ends with "not found", just as it does after the last
        // item.
        if (n->items[i].serial == previous.block) {
            at = i;
            break;
        }
    }
    if (at == n->items.size()) {
        return NOTES_ERR_ITEM_NOT_FOUND;
    }
    if (!name) {
        if (at + 1 >= n->items.size()) {
            return NOTES_ERR_ITEM_NOT_FOUND;
        }
        report(note, n->items[at + 1], item, dataType, value, valueLength);
        return NOTES_OK;
    }
    std::string_view nm;
    if (NotesStatus s = itemName(name, nameLength, &nm)) {
        return s;
    }
    // Starting one past the previous item is what moves the walk on; from at itself the same item
    // could be found again.
    int i = n->findByName(nm, at + 1);
    if (i < 0) {
        return NOTES_ERR_ITEM_NOT_FOUND;
    }
    report(note, n->items[static_cast<size_t>(i)], item, dataType, value, valueLength);
    return NOTES_OK;
}

NotesStatus NSFItemQuery(NotesNoteHandle note, NotesBlockRef item, char* name, uint16_t nameSize,
                    uint16_t* nameLength, uint16_t* flags, uint16_t* dataType, NotesBlockRef* value,
                    uint32_t* valueLength) {
    NOTES_FAULT_POINT("NSFItemQuery");
    Note* n = NoteFromHandle(note);
    if (!n || item.pool != note) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    Item* it = n->findItem(item.block);
    if (!it) {
        return NOTES_ERR_ITEM_NOT_FOUND;
    }
    if (name && nameSize > 0) {
        CopyOut(it->name, name, nameSize);
    }
    // This is the length of the whole name, whatever the size of the buffer, so a caller can tell
    // when nameSize was too small.
    if (nameLength) {
        *nameLength = static_cast<uint16_t>(it->name.size());
    }
    if (flags) {
        *flags = it->flags;
    }
    // No item reference is reported, as the caller passed it in.
    report(note, *it, nullptr, dataType, value, valueLength);
    return NOTES_OK;
}

int NSFItemIsPresent(NotesNoteHandle note, const char* name) {
    NOTES_FAULT_POINT_RETURN("NSFItemIsPresent", 0);
    return firstNamed(NoteFromHandle(note), name) ? 1 : 0;
}

uint16_t NSFItemGetText(NotesNoteHandle note, const char* name, char* buffer, uint16_t bufferSize) {
    NOTES_FAULT_POINT_RETURN("NSFItemGetText", 0);
    if (!buffer || bufferSize == 0) {
        return 0;
    }
    // From here on, a missing item or one that is not text leaves an empty string rather than old
    // buffer contents.
    buffer[0] = '\0';
    const Item* it = firstNamed(NoteFromHandle(note), name);
    std::string_view entry;
    size_t count = 0;
    // Index 0 makes a text list answer with its first entry. The test of count catches a sound
    // list that has no entries, where entry was never set.
    if (!it || !TextEntryAt(it->value, 0, &entry, &count) || count == 0) {
        return 0;
    }
    return static_cast<uint16_t>(CopyOut(entry, buffer, bufferSize));
}

double NSFItemGetNumber(NotesNoteHandle note, const char* name, double defaultValue) {
    NOTES_FAULT_POINT_RETURN("NSFItemGetNumber", defaultValue);
    const Item* it = firstNamed(NoteFromHandle(note), name);
    // 10 bytes are the type word and one double. A number range does not qualify, even with one
    // element, and yields the default.
    if (!it || it->type() != NOTES_TYPE_NUMBER || it->value.size() < 10) {
        return defaultValue;
    }
    double d;
    // Copied because the double starts 2 bytes into the value and may not be aligned.
    std::memcpy(&d, it->value.data() + 2, sizeof d);
    return d;
}

// Unlike NSFItemGetNumber, it tells the failures apart: missing item, other type and value too
// short each have a status, and *value is written only on success.
NotesStatus NSFItemGetTime(NotesNoteHandle note, const char* name, NotesTime* value) {
    NOTES_FAULT_POINT("NSFItemGetTime");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (!name || !value) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    const Item* it = firstNamed(n, name);
    if (!it) {
        return NOTES_ERR_ITEM_NOT_FOUND;
    }
    if (it->type() != NOTES_TYPE_TIME) {
        return NOTES_ERR_ITEM_DATATYPE;
    }
    if (it->value.size() < 10) {
        return NOTES_ERR_ITEM_DAMAGED;
    }
    value->word[0] = GetU32(it->value.data() + 2);
    value->word[1] = GetU32(it->value.data() + 6);
    return NOTES_OK;
}

uint16_t NSFItemGetTextListCount(NotesNoteHandle note, const char* name) {
    NOTES_FAULT_POINT_RETURN("NSFItemGetTextListCount", 0);
    const Item* it = firstNamed(NoteFromHandle(note), name);
    std::string_view entry;
    size_t count = 0;
    // A plain text counts as one entry. A damaged list gives 0, even if some entries in front of
    // the damage could be read.
    if (!it || !TextEntryAt(it->value, 0, &entry, &count)) {
        return 0;
    }
    return static_cast<uint16_t>(count);
}

uint16_t NSFItemGetTextListEntry(NotesNoteHandle note, const char* name, uint16_t index, char* buffer,
                                 uint16_t bufferSize) {
    NOTES_FAULT_POINT_RETURN("NSFItemGetTextListEntry", 0);
    if (!buffer || bufferSize == 0) {
        return 0;
    }
    buffer[0] = '\0';
    const Item* it = firstNamed(NoteFromHandle(note), name);
    std::string_view entry;
    size_t count = 0;
    // Indexes start at 0. An index at or beyond count must stop here, since TextEntryAt then
    // returns true without setting entry.
    if (!it || !TextEntryAt(it->value, index, &entry, &count) || index >= count) {
        return 0;
    }
    return static_cast<uint16_t>(CopyOut(entry, buffer, bufferSize));
}

NotesStatus NSFItemSetText(NotesNoteHandle note, const char* name, const char* text, uint32_t textLength) {
    NOTES_FAULT_POINT("NSFItemSetText");
    if (!text) {
        // An invalid handle takes precedence over the missing text, as it would have in
        // replaceItem.
        return NoteFromHandle(note) ? NOTES_ERR_INVALID_ARGUMENT : NOTES_ERR_INVALID_HANDLE;
    }
    size_t n = textLength == NOTES_NUL_TERMINATED ? std::strlen(text) : textLength;
    return replaceItem(note, name, NOTES_TYPE_TEXT, text, n);
}

NotesStatus NSFItemSetTextList(NotesNoteHandle note, const char* name, const char* const* entries,
                          uint16_t count) {
    NOTES_FAULT_POINT("NSFItemSetTextList");
    if (!NoteFromHandle(note)) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (!entries && count > 0) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    // Starts with room for the count and the lengths; the texts are appended behind. For "ab" and
    // "c" it grows from 6 bytes to 8 and then 9.
    std::vector<unsigned char> data(2 + 2u * count);
    PutU16(data.data(), count);
    for (uint16_t i = 0; i < count; ++i) {
        if (!entries[i]) {
            return NOTES_ERR_INVALID_ARGUMENT;
        }
        size_t len = std::strlen(entries[i]);
        // A length must fit its 16-bit field, and the running total is checked so that an
        // oversized list stops before it is built in full. replaceItem checks again with the type
        // word included.
        if (len > 0xFFFF || data.size() + len > kMaxValue) {
            return NOTES_ERR_ITEM_TOO_LARGE;
        }
        // data.data() is fetched anew for each entry because the insert below may move the buffer.
        PutU16(data.data() + 2 + 2u * i, static_cast<uint16_t>(len));
        data.insert(data.end(), entries[i], entries[i] + len);
    }
    return replaceItem(note, name, NOTES_TYPE_TEXT_LIST, data.data(), data.size());
}

NotesStatus NSFItemSetNumber(NotesNoteHandle note, const char* name, const double* value) {
    NOTES_FAULT_POINT("NSFItemSetNumber");
    if (!value) {
        return NoteFromHandle(note) ? NOTES_ERR_INVALID_ARGUMENT : NOTES_ERR_INVALID_HANDLE;
    }
    return replaceItem(note, name, NOTES_TYPE_NUMBER, value, sizeof *value);
}

NotesStatus NSFItemSetTime(NotesNoteHandle note, const char* name, const NotesTime* value) {
    NOTES_FAULT_POINT("NSFItemSetTime");
    if (!value) {
        return NoteFromHandle(note) ? NOTES_ERR_INVALID_ARGUMENT : NOTES_ERR_INVALID_HANDLE;
    }
    // The words are laid out byte by byte in the order NSFItemGetTime reads them: word[0] first,
    // word[1] 4 bytes later.
    unsigned char b[8];
    PutU32(b, value->word[0]);
    PutU32(b + 4, value->word[1]);
    return replaceItem(note, name, NOTES_TYPE_TIME, b, sizeof b);
}

NotesStatus NSFItemDelete(NotesNoteHandle note, const char* name, uint16_t nameLength) {
    NOTES_FAULT_POINT("NSFItemDelete");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    std::string_view nm;
    if (NotesStatus s = itemName(name, nameLength, &nm)) {
        return s;
    }
    return n->removeByName(nm) > 0 ? NOTES_OK : NOTES_ERR_ITEM_NOT_FOUND;
}

NotesStatus NSFItemDeleteByBlock(NotesNoteHandle note, NotesBlockRef item) {
    NOTES_FAULT_POINT("NSFItemDeleteByBlock");
    Note* n = NoteFromHandle(note);
    if (!n || item.pool != note) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    // erase_if runs whether or not the serial matches; the change in size shows if there was such
    // an item.
    size_t before = n->items.size();
    std::erase_if(n->items, [&](const Item& it) { return it.serial == item.block; });
    return n->items.size() < before ? NOTES_OK : NOTES_ERR_ITEM_NOT_FOUND;
}

// Adds without looking for items of the same name, so a name may occur several times;
// NSFItemInfoNext steps through them.
NotesStatus NSFItemAppend(NotesNoteHandle note, uint16_t itemFlags, const char* name, uint16_t nameLength,
                     uint16_t dataType, const void* value, uint32_t valueLength) {
    NOTES_FAULT_POINT("NSFItemAppend");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    std::string_view nm;
    if (NotesStatus s = itemName(name, nameLength, &nm)) {
        return s;
    }
    if (!value && valueLength > 0) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    // Written as a subtraction because valueLength + 2 could wrap in 32 bits: 0xFFFFFFFF would
    // become 1 and pass.
    if (valueLength > kMaxValue - 2) {
        return NOTES_ERR_ITEM_TOO_LARGE;
    }
    n->appendItem(std::string(nm), itemFlags, makeValue(dataType, value, valueLength));
    return NOTES_OK;
}

NotesStatus NSFItemAppendByBlock(NotesNoteHandle note, uint16_t itemFlags, const char* name,
                            uint16_t nameLength, NotesBlockRef value, uint32_t valueLength) {
    NOTES_FAULT_POINT("NSFItemAppendByBlock");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    std::string_view nm;
    if (NotesStatus s = itemName(name, nameLength, &nm)) {
        return s;
    }
    // Here valueLength includes the type word, which the block already holds. Hence the minimum of
    // 2, and the full kMaxValue as the upper limit.
    if (valueLength < 2) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    if (valueLength > kMaxValue) {
        return NOTES_ERR_ITEM_TOO_LARGE;
    }
    const auto* p = static_cast<const unsigned char*>(NotesBlockLock(value));
    if (!p) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    uint32_t size = 0;
    // The block must hold valueLength bytes: an item value or a memory block as large.
    Note* src = Find<Note>(value.pool);
    // The pool of a reference is either a note, whose item gives the size, or a memory handle.
    if (src) {
        Item* it = src->findItem(value.block);
        size = it ? static_cast<uint32_t>(it->value.size()) : 0;
    } else {
        OSMemGetSize(value.pool, &size);
    }
    // A shorter length is allowed and copies only the front of the block. The lock must be given
    // back on this way out too.
    if (valueLength > size) {
        NotesBlockUnlock(value);
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    // Copied before the append: the block may be an item of this same note, whose storage can move
    // or change when an item is added.
    std::vector<unsigned char> copy(p, p + valueLength);
    NotesBlockUnlock(value);
    Item& added = n->appendItem(std::string(nm), itemFlags, std::move(copy));
    // A file object copied from another note keeps referring to that note's data; the data
    // are copied into this note's database when it is saved (note_store.cc).
    if (src && src != n && FileObjectId(added.value) != 0) {
        if (src->objectDb != n->objectDb) {
            // Object IDs of two databases cannot share one note: refuse rather than mix.
            n->items.pop_back();
            return NOTES_ERR_INVALID_ARGUMENT;
        }
        // An object not yet saved has its data in the source note's pending entry, so this note
        // needs that entry as well. Without one, the ID alone is enough, since both notes share a
        // database.
        auto pend = src->pending.find(FileObjectId(added.value));
        if (pend != src->pending.end()) {
            n->pending.insert(*pend);
        }
    }
    return NOTES_OK;
}

}  // extern "C"
