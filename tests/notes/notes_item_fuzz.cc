// notes_item_fuzz.cc - fuzz target: item values of any type and content, read back through
// every item reader, extracted as attachments, saved and reloaded. Bad values must give
// statuses or empty results, never a crash.
//
// Input: records of [type u16][flags u8][length u16][bytes], little-endian, until the end.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "inotes.h"

namespace {

// Feeds arbitrary item values to the item functions. An input is cut into records, which are
// appended to one new note; readAll goes through that note in memory and, after a save, through
// the reopened copy, so both forms are read. One database is created at the first input and serves
// the whole process, so a run deletes the note it saved. Most statuses are ignored, as the calls
// only have to return; the one property checked is that a value begins with its type.
struct FuzzDb {
    std::string dir;
    NotesDbHandle db = 0;
    FuzzDb() {
        char tmpl[] = "/tmp/qel-notes-fuzz-XXXXXX";
        dir = ::mkdtemp(tmpl);
        NotesInit();
        std::string path = dir + "/fuzz.nsf";
        NSFDbCreate(path.c_str(), NOTES_DBCLASS_NOTEFILE);
        NSFDbOpen(path.c_str(), &db);
    }
};

FuzzDb* g_fuzzDb = nullptr;

void removeFuzzDb() {
    if (g_fuzzDb) {
        // Ends the runtime before the folder with its open database is removed.
        NotesTerm();
        std::error_code ec;
        std::filesystem::remove_all(g_fuzzDb->dir, ec);
    }
}

FuzzDb& fuzzDb() {
    if (!g_fuzzDb) {
        g_fuzzDb = new FuzzDb;  // kept for the whole run, its folder removed at exit
        std::atexit(removeFuzzDb);
    }
    return *g_fuzzDb;
}

void readAll(NotesNoteHandle note, const std::string& out) {
    NotesBlockRef item, value;
    uint16_t type = 0;
    uint32_t length = 0;
    NotesStatus s = NSFItemInfo(note, nullptr, 0, &item, &type, &value, &length);
    while (s == NOTES_OK) {
        char name[300];
        NSFItemQuery(note, item, name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr);
        char buf[64];
        // The readers by name may reach another item than the one being walked, since many records
        // share the names "Body" and "Subject".
        NSFItemGetText(note, name, buf, sizeof buf);
        uint16_t n = NSFItemGetTextListCount(note, name);
        // The count can be as high as 65535; reading at most 8 entries bounds the work for one
        // item.
        for (uint16_t i = 0; i < n && i < 8; ++i) {
            NSFItemGetTextListEntry(note, name, i, buf, sizeof buf);
        }
        (void)NSFItemGetNumber(note, name, 0);
        NotesTime t;
        NSFItemGetTime(note, name, &t);
        if (type == NOTES_TYPE_OBJECT) {
            NSFNoteExtractFile(note, item, out.c_str(), nullptr);
        }
        auto* p = static_cast<const unsigned char*>(NotesBlockLock(value));
        // The type word is stored low byte first: the bytes 01 05 read as 0x0501. Values shorter
        // than two bytes are not checked.
        if (p && length >= 2 && (p[0] | (p[1] << 8)) != type) {
            std::abort();  // the value must begin with its own type word
        }
        // Unlocked before the next step overwrites value with another block.
        NotesBlockUnlock(value);
        s = NSFItemInfoNext(note, item, nullptr, 0, &item, &type, &value, &length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzDb& f = fuzzDb();
    if (!f.db) {
        return 0;
    }
    NotesNoteHandle note = 0;
    if (NSFNoteCreate(f.db, &note) != NOTES_OK) {
        return 0;
    }
    size_t pos = 0;
    int count = 0;
    // A record needs its full 5-byte header; a shorter rest is ignored, and so is anything after
    // 64 records.
    while (pos + 5 <= size && count < 64) {
        uint16_t type = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
        uint8_t flags = data[pos + 2];
        uint16_t length = static_cast<uint16_t>(data[pos + 3] | (data[pos + 4] << 8));
        pos += 5;
        // A length beyond the input is cut to what is left: 300 with 20 bytes remaining becomes
        // 20, and the loop then ends. The subtraction cannot wrap, as the loop condition
        // guaranteed the header.
        if (length > size - pos) {
            length = static_cast<uint16_t>(size - pos);
        }
        const char* name = type == NOTES_TYPE_OBJECT ? "$FILE" : (count % 2 ? "Body" : "Subject");
        NSFItemAppend(note, flags, name, NOTES_NAME_NUL_TERMINATED, type, data + pos, length);
        pos += length;
        ++count;
    }
    std::string out = f.dir + "/out.bin";
    readAll(note, out);
    if (NSFNoteUpdate(note, 0) == NOTES_OK) {
        NotesNoteId id = 0;
        NSFNoteGetId(note, &id);
        NotesNoteHandle again = 0;
        if (NSFNoteOpen(f.db, id, 0, &again) == NOTES_OK) {
            readAll(again, out);
            NSFNoteClose(again);
        }
        // Force is needed because note is still open, and a plain delete refuses a note in use.
        NSFNoteDelete(f.db, id, NOTES_DELETE_FORCE);
    }
    NSFNoteClose(note);
    ::unlink(out.c_str());
    return 0;
}
