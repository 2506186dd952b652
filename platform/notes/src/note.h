// note.h - a note in memory: its header and its items in order, plus the attachment objects
// it has taken on since it was last saved.
//
// Nothing of a note reaches its database before SaveNote, which writes it whole in one
// transaction. Item values are kept with their 16-bit type word in front.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database.h"
#include "inotes.h"
#include "objects.h"

namespace notes {

struct Item {
    uint32_t serial;  // identifies the item in BLOCKIDs; never reused within a note
    std::string name;
    uint16_t flags;
    std::vector<unsigned char> value;  // type word + data
    int lockCount = 0;

    uint16_t type() const {
        return value.size() >= 2 ? static_cast<uint16_t>(value[0] | (value[1] << 8)) : NOTES_TYPE_ERROR;
    }
};

struct Note : HandleObject {
    static constexpr HandleKind kKind = HandleKind::kNote;
    HandleKind kind() const override { return kKind; }
    uint32_t memorySize() const override;

    std::shared_ptr<Database> db;       // the database the note is saved into
    NotesDbHandle dbHandle = 0;              // handle given for db (reported by NSFNoteGetInfo)
    std::shared_ptr<Database> objectDb; // the database its object IDs refer to
    NotesNoteId id = 0;
    uint16_t noteClass = NOTES_CLASS_DOCUMENT;
    NotesOriginatorId oid{};
    NotesTime modified{};
    int64_t revision = 0;  // revision read at open / written at the last save (0: none)
    bool saved = false;
    std::vector<Item> items;
    uint32_t nextSerial = 1;
    // Objects attached since the last save, by object ID in objectDb.
    std::map<int64_t, std::shared_ptr<PendingObject>> pending;

    Item* findItem(uint32_t serial);
    // Index of the first item named `name` (case-blind) at or after `from`, or -1.
    int findByName(std::string_view name, size_t from = 0) const;
    Item& appendItem(std::string name, uint16_t flags, std::vector<unsigned char> value);
    // Removes every item of the name; returns how many.
    size_t removeByName(std::string_view name);
};

Note* NoteFromHandle(NotesNoteHandle h);

// Loads a saved note. Returns NOTES_ERR_NOTE_NOT_FOUND, NOTES_ERR_NOTE_DELETED, NOTES_ERR_NOTE_DAMAGED, db errors.
NotesStatus LoadNote(std::shared_ptr<Database> db, NotesNoteId id, Note* note);

// Saves the note whole in one transaction into note->db (see NSFNoteUpdate).
NotesStatus SaveNote(Note* note, uint16_t flags);

// Object ID stored in a $FILE value, or 0 when the value is not a usable file object.
int64_t FileObjectId(const std::vector<unsigned char>& value);
void SetFileObjectId(std::vector<unsigned char>* value, int64_t id);

// Entries of a text or text-list value (views into it); false when it is neither or damaged.
bool TextEntries(const std::vector<unsigned char>& value, std::vector<std::string_view>* out);

// Encoded originator ID (28 bytes, little-endian) and back.
std::vector<unsigned char> EncodeOid(const NotesOriginatorId& oid);
bool DecodeOid(const void* data, size_t size, NotesOriginatorId* oid);

// A fresh originator ID: random unique part, created now.
NotesOriginatorId NewOid();

// Little-endian helpers.
inline void PutU16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void PutU32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline uint16_t GetU16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace notes
