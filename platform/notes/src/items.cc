// items.cc - exported item calls: find, query, read, set, delete and append items of a note in
// memory. Values keep their 16-bit type word in front; a BLOCKID of an item is
// {note handle, item serial}.
#include <cstring>

#include "note.h"
#include "notes_fault.h"
#include "text_util.h"

using namespace notes;

namespace notes {

// Entries of a text or text-list value; false when the value is neither or is damaged.
bool TextEntries(const std::vector<unsigned char>& v, std::vector<std::string_view>* out) {
    uint16_t type = v.size() >= 2 ? GetU16(v.data()) : TYPE_ERROR;
    if (type == TYPE_TEXT) {
        out->emplace_back(reinterpret_cast<const char*>(v.data()) + 2, v.size() - 2);
        return true;
    }
    if (type != TYPE_TEXT_LIST || v.size() < 4) {
        return false;
    }
    uint16_t count = GetU16(v.data() + 2);
    size_t pos = 4 + 2u * count;
    if (pos > v.size()) {
        return false;
    }
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t len = GetU16(v.data() + 4 + 2u * i);
        if (pos + len > v.size()) {
            return false;
        }
        out->emplace_back(reinterpret_cast<const char*>(v.data()) + pos, len);
        pos += len;
    }
    return true;
}

}  // namespace notes

namespace {

constexpr uint32_t kMaxValue = 16u * 1024 * 1024;

// Resolves a (name, length) pair; length NOTES_NAME_NUL_TERMINATED means NUL-terminated.
STATUS itemName(const char* name, uint16_t length, std::string_view* out) {
    if (!name) {
        return ERR_ITEM_NAME;
    }
    size_t n = length == NOTES_NAME_NUL_TERMINATED ? std::strlen(name) : length;
    if (n == 0 || n > NOTES_MAX_ITEM_NAME) {
        return ERR_ITEM_NAME;
    }
    *out = std::string_view(name, n);
    return NOERROR;
}

std::vector<unsigned char> makeValue(uint16_t type, const void* data, size_t n) {
    std::vector<unsigned char> v(2 + n);
    PutU16(v.data(), type);
    if (n) {
        std::memcpy(v.data() + 2, data, n);
    }
    return v;
}

void report(NOTEHANDLE h, const Item& it, BLOCKID* item, uint16_t* dataType, BLOCKID* value,
            uint32_t* valueLength) {
    if (item) {
        *item = BLOCKID{h, it.serial};
    }
    if (dataType) {
        *dataType = it.type();
    }
    if (value) {
        *value = BLOCKID{h, it.serial};
    }
    if (valueLength) {
        *valueLength = static_cast<uint32_t>(it.value.size());
    }
}

const Item* firstNamed(Note* n, const char* name) {
    if (!n || !name || !*name) {
        return nullptr;
    }
    int i = n->findByName(name);
    return i < 0 ? nullptr : &n->items[static_cast<size_t>(i)];
}

STATUS replaceItem(NOTEHANDLE note, const char* name, uint16_t type, const void* data, size_t n) {
    Note* nt = NoteFromHandle(note);
    if (!nt) {
        return ERR_INVALID_HANDLE;
    }
    std::string_view nm;
    if (STATUS s = itemName(name, NOTES_NAME_NUL_TERMINATED, &nm)) {
        return s;
    }
    if (n + 2 > kMaxValue) {
        return ERR_ITEM_TOO_LARGE;
    }
    std::vector<unsigned char> value = makeValue(type, data, n);
    nt->removeByName(nm);
    nt->appendItem(std::string(nm), ITEM_FLAG_SUMMARY, std::move(value));
    return NOERROR;
}

}  // namespace

extern "C" {

STATUS NSFItemInfo(NOTEHANDLE note, const char* name, uint16_t nameLength, BLOCKID* item,
                   uint16_t* dataType, BLOCKID* value, uint32_t* valueLength) {
    NOTES_FAULT_POINT("NSFItemInfo");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return ERR_INVALID_HANDLE;
    }
    if (!name) {
        if (n->items.empty()) {
            return ERR_ITEM_NOT_FOUND;
        }
        report(note, n->items.front(), item, dataType, value, valueLength);
        return NOERROR;
    }
    std::string_view nm;
    if (STATUS s = itemName(name, nameLength, &nm)) {
        return s;
    }
    int i = n->findByName(nm);
    if (i < 0) {
        return ERR_ITEM_NOT_FOUND;
    }
    report(note, n->items[static_cast<size_t>(i)], item, dataType, value, valueLength);
    return NOERROR;
}

STATUS NSFItemInfoNext(NOTEHANDLE note, BLOCKID previous, const char* name, uint16_t nameLength,
                       BLOCKID* item, uint16_t* dataType, BLOCKID* value, uint32_t* valueLength) {
    NOTES_FAULT_POINT("NSFItemInfoNext");
    Note* n = NoteFromHandle(note);
    if (!n || previous.pool != note) {
        return ERR_INVALID_HANDLE;
    }
    size_t at = n->items.size();
    for (size_t i = 0; i < n->items.size(); ++i) {
        if (n->items[i].serial == previous.block) {
            at = i;
            break;
        }
    }
    if (at == n->items.size()) {
        return ERR_ITEM_NOT_FOUND;
    }
    if (!name) {
        if (at + 1 >= n->items.size()) {
            return ERR_ITEM_NOT_FOUND;
        }
        report(note, n->items[at + 1], item, dataType, value, valueLength);
        return NOERROR;
    }
    std::string_view nm;
    if (STATUS s = itemName(name, nameLength, &nm)) {
        return s;
    }
    int i = n->findByName(nm, at + 1);
    if (i < 0) {
        return ERR_ITEM_NOT_FOUND;
    }
    report(note, n->items[static_cast<size_t>(i)], item, dataType, value, valueLength);
    return NOERROR;
}

STATUS NSFItemQuery(NOTEHANDLE note, BLOCKID item, char* name, uint16_t nameSize,
                    uint16_t* nameLength, uint16_t* flags, uint16_t* dataType, BLOCKID* value,
                    uint32_t* valueLength) {
    NOTES_FAULT_POINT("NSFItemQuery");
    Note* n = NoteFromHandle(note);
    if (!n || item.pool != note) {
        return ERR_INVALID_HANDLE;
    }
    Item* it = n->findItem(item.block);
    if (!it) {
        return ERR_ITEM_NOT_FOUND;
    }
    if (name && nameSize > 0) {
        CopyOut(it->name, name, nameSize);
    }
    if (nameLength) {
        *nameLength = static_cast<uint16_t>(it->name.size());
    }
    if (flags) {
        *flags = it->flags;
    }
    report(note, *it, nullptr, dataType, value, valueLength);
    return NOERROR;
}

int NSFItemIsPresent(NOTEHANDLE note, const char* name) {
    NOTES_FAULT_POINT_RETURN("NSFItemIsPresent", 0);
    return firstNamed(NoteFromHandle(note), name) ? 1 : 0;
}

uint16_t NSFItemGetText(NOTEHANDLE note, const char* name, char* buffer, uint16_t bufferSize) {
    NOTES_FAULT_POINT_RETURN("NSFItemGetText", 0);
    if (!buffer || bufferSize == 0) {
        return 0;
    }
    buffer[0] = '\0';
    const Item* it = firstNamed(NoteFromHandle(note), name);
    std::vector<std::string_view> entries;
    if (!it || !TextEntries(it->value, &entries) || entries.empty()) {
        return 0;
    }
    return static_cast<uint16_t>(CopyOut(entries.front(), buffer, bufferSize));
}

double NSFItemGetNumber(NOTEHANDLE note, const char* name, double defaultValue) {
    NOTES_FAULT_POINT_RETURN("NSFItemGetNumber", defaultValue);
    const Item* it = firstNamed(NoteFromHandle(note), name);
    if (!it || it->type() != TYPE_NUMBER || it->value.size() < 10) {
        return defaultValue;
    }
    double d;
    std::memcpy(&d, it->value.data() + 2, sizeof d);
    return d;
}

STATUS NSFItemGetTime(NOTEHANDLE note, const char* name, TIMEDATE* value) {
    NOTES_FAULT_POINT("NSFItemGetTime");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return ERR_INVALID_HANDLE;
    }
    if (!name || !value) {
        return ERR_INVALID_ARGUMENT;
    }
    const Item* it = firstNamed(n, name);
    if (!it) {
        return ERR_ITEM_NOT_FOUND;
    }
    if (it->type() != TYPE_TIME) {
        return ERR_ITEM_DATATYPE;
    }
    if (it->value.size() < 10) {
        return ERR_ITEM_DAMAGED;
    }
    value->innards[0] = GetU32(it->value.data() + 2);
    value->innards[1] = GetU32(it->value.data() + 6);
    return NOERROR;
}

uint16_t NSFItemGetTextListCount(NOTEHANDLE note, const char* name) {
    NOTES_FAULT_POINT_RETURN("NSFItemGetTextListCount", 0);
    const Item* it = firstNamed(NoteFromHandle(note), name);
    std::vector<std::string_view> entries;
    if (!it || !TextEntries(it->value, &entries)) {
        return 0;
    }
    return static_cast<uint16_t>(entries.size());
}

uint16_t NSFItemGetTextListEntry(NOTEHANDLE note, const char* name, uint16_t index, char* buffer,
                                 uint16_t bufferSize) {
    NOTES_FAULT_POINT_RETURN("NSFItemGetTextListEntry", 0);
    if (!buffer || bufferSize == 0) {
        return 0;
    }
    buffer[0] = '\0';
    const Item* it = firstNamed(NoteFromHandle(note), name);
    std::vector<std::string_view> entries;
    if (!it || !TextEntries(it->value, &entries) || index >= entries.size()) {
        return 0;
    }
    return static_cast<uint16_t>(CopyOut(entries[index], buffer, bufferSize));
}

STATUS NSFItemSetText(NOTEHANDLE note, const char* name, const char* text, uint32_t textLength) {
    NOTES_FAULT_POINT("NSFItemSetText");
    if (!text) {
        return NoteFromHandle(note) ? ERR_INVALID_ARGUMENT : ERR_INVALID_HANDLE;
    }
    size_t n = textLength == NOTES_NUL_TERMINATED ? std::strlen(text) : textLength;
    return replaceItem(note, name, TYPE_TEXT, text, n);
}

STATUS NSFItemSetTextList(NOTEHANDLE note, const char* name, const char* const* entries,
                          uint16_t count) {
    NOTES_FAULT_POINT("NSFItemSetTextList");
    if (!NoteFromHandle(note)) {
        return ERR_INVALID_HANDLE;
    }
    if (!entries && count > 0) {
        return ERR_INVALID_ARGUMENT;
    }
    std::vector<unsigned char> data(2 + 2u * count);
    PutU16(data.data(), count);
    for (uint16_t i = 0; i < count; ++i) {
        if (!entries[i]) {
            return ERR_INVALID_ARGUMENT;
        }
        size_t len = std::strlen(entries[i]);
        if (len > 0xFFFF || data.size() + len > kMaxValue) {
            return ERR_ITEM_TOO_LARGE;
        }
        PutU16(data.data() + 2 + 2u * i, static_cast<uint16_t>(len));
        data.insert(data.end(), entries[i], entries[i] + len);
    }
    return replaceItem(note, name, TYPE_TEXT_LIST, data.data(), data.size());
}

STATUS NSFItemSetNumber(NOTEHANDLE note, const char* name, const double* value) {
    NOTES_FAULT_POINT("NSFItemSetNumber");
    if (!value) {
        return NoteFromHandle(note) ? ERR_INVALID_ARGUMENT : ERR_INVALID_HANDLE;
    }
    return replaceItem(note, name, TYPE_NUMBER, value, sizeof *value);
}

STATUS NSFItemSetTime(NOTEHANDLE note, const char* name, const TIMEDATE* value) {
    NOTES_FAULT_POINT("NSFItemSetTime");
    if (!value) {
        return NoteFromHandle(note) ? ERR_INVALID_ARGUMENT : ERR_INVALID_HANDLE;
    }
    unsigned char b[8];
    PutU32(b, value->innards[0]);
    PutU32(b + 4, value->innards[1]);
    return replaceItem(note, name, TYPE_TIME, b, sizeof b);
}

STATUS NSFItemDelete(NOTEHANDLE note, const char* name, uint16_t nameLength) {
    NOTES_FAULT_POINT("NSFItemDelete");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return ERR_INVALID_HANDLE;
    }
    std::string_view nm;
    if (STATUS s = itemName(name, nameLength, &nm)) {
        return s;
    }
    return n->removeByName(nm) > 0 ? NOERROR : ERR_ITEM_NOT_FOUND;
}

STATUS NSFItemDeleteByBlock(NOTEHANDLE note, BLOCKID item) {
    NOTES_FAULT_POINT("NSFItemDeleteByBlock");
    Note* n = NoteFromHandle(note);
    if (!n || item.pool != note) {
        return ERR_INVALID_HANDLE;
    }
    size_t before = n->items.size();
    std::erase_if(n->items, [&](const Item& it) { return it.serial == item.block; });
    return n->items.size() < before ? NOERROR : ERR_ITEM_NOT_FOUND;
}

STATUS NSFItemAppend(NOTEHANDLE note, uint16_t itemFlags, const char* name, uint16_t nameLength,
                     uint16_t dataType, const void* value, uint32_t valueLength) {
    NOTES_FAULT_POINT("NSFItemAppend");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return ERR_INVALID_HANDLE;
    }
    std::string_view nm;
    if (STATUS s = itemName(name, nameLength, &nm)) {
        return s;
    }
    if (!value && valueLength > 0) {
        return ERR_INVALID_ARGUMENT;
    }
    if (valueLength > kMaxValue - 2) {
        return ERR_ITEM_TOO_LARGE;
    }
    n->appendItem(std::string(nm), itemFlags, makeValue(dataType, value, valueLength));
    return NOERROR;
}

STATUS NSFItemAppendByBlock(NOTEHANDLE note, uint16_t itemFlags, const char* name,
                            uint16_t nameLength, BLOCKID value, uint32_t valueLength) {
    NOTES_FAULT_POINT("NSFItemAppendByBlock");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return ERR_INVALID_HANDLE;
    }
    std::string_view nm;
    if (STATUS s = itemName(name, nameLength, &nm)) {
        return s;
    }
    if (valueLength < 2) {
        return ERR_INVALID_ARGUMENT;
    }
    if (valueLength > kMaxValue) {
        return ERR_ITEM_TOO_LARGE;
    }
    const auto* p = static_cast<const unsigned char*>(NotesBlockLock(value));
    if (!p) {
        return ERR_INVALID_HANDLE;
    }
    uint32_t size = 0;
    // The block must hold valueLength bytes: an item value or a memory block as large.
    Note* src = Find<Note>(value.pool);
    if (src) {
        Item* it = src->findItem(value.block);
        size = it ? static_cast<uint32_t>(it->value.size()) : 0;
    } else {
        OSMemGetSize(value.pool, &size);
    }
    if (valueLength > size) {
        NotesBlockUnlock(value);
        return ERR_INVALID_ARGUMENT;
    }
    std::vector<unsigned char> copy(p, p + valueLength);
    NotesBlockUnlock(value);
    Item& added = n->appendItem(std::string(nm), itemFlags, std::move(copy));
    // A file object copied from another note keeps referring to that note's data; the data
    // are copied into this note's database when it is saved (note_store.cc).
    if (src && src != n && FileObjectId(added.value) != 0) {
        if (src->objectDb != n->objectDb) {
            // Object IDs of two databases cannot share one note: refuse rather than mix.
            n->items.pop_back();
            return ERR_INVALID_ARGUMENT;
        }
        auto pend = src->pending.find(FileObjectId(added.value));
        if (pend != src->pending.end()) {
            n->pending.insert(*pend);
        }
    }
    return NOERROR;
}

}  // extern "C"
