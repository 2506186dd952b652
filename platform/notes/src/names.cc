// names.cc - the address book: Person documents in a server's names.nsf, looked up through
// the "$Users" name space by any of their FullName values (case-blind).
#include <cstring>

#include "ini.h"
#include "note.h"
#include "notes_fault.h"
#include "paths.h"
#include "text_util.h"

using namespace notes;

namespace {

// Finds a person in a server's address book by name and hands back the text values of one chosen
// item, and also adds new persons. NAMELookup resolves the path, opens the database, scans
// candidate notes and stores copied values behind a handle; the other lookup calls only read that
// stored result. NAMEAddPerson goes through the exported database and note calls instead, creating
// the address book if it does not exist yet.
constexpr const char* kAddressBook = "names.nsf";
constexpr const char* kUsersNameSpace = "$Users";
constexpr const char* kFullName = "FullName";

// Holds its own copies of the values, so it stays valid after the note and the database are gone.
// The caller releases it with NotesMemFree, which accepts the lookup kind.
struct LookupResult : HandleObject {
    static constexpr HandleKind kKind = HandleKind::kLookup;
    HandleKind kind() const override { return kKind; }
    uint32_t memorySize() const override {
        // Counts 16 as a base and 2 extra per value: "Ann" and "Robert" give 16 + 5 + 8 = 29.
        size_t n = 16;
        for (const auto& v : values) n += v.size() + 2;
        return static_cast<uint32_t>(n);
    }
    // Either 0 or 1, as the search stops at the first match. It can be 1 while values is empty,
    // when the person lacks the requested item or the item is not text.
    uint16_t matches = 0;
    std::vector<std::string> values;
};

// Path of the address book of a server (null: the mail server).
NotesStatus addressBookPath(const char* server, std::string* full) {
    std::string s;
    if (server) {
        s = server;
    } else {
        std::optional<std::string> mail = IniValue("MAILSERVER");
        if (!mail || mail->empty()) {
            return NOTES_ERR_INI_NO_VARIABLE;
        }
        s = *mail;
    }
    // An empty server name means no prefix: "" gives "names.nsf", while "Hub" gives
    // "Hub!!names.nsf".
    std::string path = s.empty() ? std::string(kAddressBook) : s + "!!" + kAddressBook;
    return ResolveDbPath(path.c_str(), full);
}

bool isPerson(const Note& n) {
    int i = n.findByName("Form");
    if (i < 0) {
        return false;
    }
    std::vector<std::string_view> form;
    // The order of the tests matters: front() may only be called once the list is known not to be
    // empty. Only the first entry of Form decides.
    return TextEntries(n.items[static_cast<size_t>(i)].value, &form) && !form.empty() &&
           EqualsNoCase(form.front(), "Person");
}

// Finds the first Person (in note-ID order) with a FullName value equal to name.
NotesStatus findPerson(const std::shared_ptr<Database>& db, const std::string& name, Note* found,
                  bool* any) {
    *any = false;
    std::vector<NotesNoteId> candidates;
    {
        ScopedStmt q(*db,
                     "SELECT DISTINCT i.note_id FROM items i JOIN notes n ON n.id = i.note_id"
                     " WHERE n.deleted = 0 AND n.class = 1 AND i.name = ? COLLATE NOCASE"
                     " ORDER BY i.note_id");
        q->bind(1, kFullName);
        int rc;
        while ((rc = q->step()) == kRow) {
            candidates.push_back(static_cast<NotesNoteId>(q->int64(0)));
        }
        if (rc != kDone) {
            return StatusOf(rc);
        }
    }
    for (NotesNoteId id : candidates) {
        Note n;
        NotesStatus s = LoadNote(db, id, &n);
        if (s == NOTES_ERR_NOTE_NOT_FOUND || s == NOTES_ERR_NOTE_DELETED) {
            continue;  // removed since the query
        }
        if (s != NOTES_OK) {
            return s;
        }
        if (!isPerson(n)) {
            continue;
        }
        for (const Item& it : n.items) {
            if (!EqualsNoCase(it.name, kFullName)) {
                continue;
            }
            std::vector<std::string_view> values;
            if (!TextEntries(it.value, &values)) {
                continue;
            }
            for (std::string_view v : values) {
                if (EqualsNoCase(v, name)) {
                    *found = std::move(n);
                    *any = true;
                    return NOTES_OK;
                }
            }
        }
    }
    return NOTES_OK;
}

}  // namespace

extern "C" {

// Finding nobody is not an error: the result is NOTES_OK and a handle with 0 matches, which must
// be freed as well.
NotesStatus NAMELookup(const char* server, const char* nameSpace, const char* name,
                  const char* itemName, NotesMemHandle* result) {
    NOTES_FAULT_POINT("NAMELookup");
    if (!result) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    *result = 0;
    if (!nameSpace || !name || !itemName || !*itemName) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    if (!EqualsNoCase(nameSpace, kUsersNameSpace)) {
        return NOTES_ERR_NAMESPACE;
    }
    std::string path;
    if (NotesStatus s = addressBookPath(server, &path)) {
        return s;
    }
    std::shared_ptr<Database> db;
    if (NotesStatus s = Database::Open(path, &db)) {
        return s == NOTES_ERR_DB_NOT_FOUND ? NOTES_ERR_NO_ADDRESS_BOOK : s;
    }
    auto out = std::make_unique<LookupResult>();
    Note person;
    bool any = false;
    if (NotesStatus s = findPerson(db, name, &person, &any)) {
        return s;
    }
    if (any) {
        out->matches = 1;
        int i = person.findByName(itemName);
        std::vector<std::string_view> values;
        // findByName gives -1 for a missing item, so i is tested before the cast turns it into an
        // index.
        if (i >= 0 && TextEntries(person.items[static_cast<size_t>(i)].value, &values)) {
            // The views point into person, which dies on return, so each value is copied into a
            // string.
            for (std::string_view v : values) {
                out->values.emplace_back(v);
            }
        }
    }
    uint16_t h = AddHandle(std::move(out));
    if (h == 0) {
        return NOTES_ERR_HANDLES_EXHAUSTED;
    }
    *result = h;
    return NOTES_OK;
}

uint16_t NAMELookupMatches(NotesMemHandle result) {
    NOTES_FAULT_POINT_RETURN("NAMELookupMatches", 0);
    auto* r = Find<LookupResult>(result);
    return r ? r->matches : 0;
}

uint16_t NAMELookupValueCount(NotesMemHandle result) {
    NOTES_FAULT_POINT_RETURN("NAMELookupValueCount", 0);
    auto* r = Find<LookupResult>(result);
    // Capped because a plain cast would wrap: 65536 values would be reported as 0.
    return r ? static_cast<uint16_t>(std::min<size_t>(r->values.size(), 0xFFFF)) : 0;
}

// The index starts at 0. *length receives the stored value's own length, capped at 65535, whatever
// bufferSize is.
NotesStatus NAMELookupValue(NotesMemHandle result, uint16_t index, char* buffer, uint16_t bufferSize,
                       uint16_t* length) {
    NOTES_FAULT_POINT("NAMELookupValue");
    auto* r = Find<LookupResult>(result);
    if (!r) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (!buffer || bufferSize == 0) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    // Cleared before the index check, so a caller that runs past the last value is left with an
    // empty string.
    buffer[0] = '\0';
    if (index >= r->values.size()) {
        return NOTES_ERR_NO_SUCH_VALUE;
    }
    CopyOut(r->values[index], buffer, bufferSize);
    if (length) {
        *length = static_cast<uint16_t>(std::min<size_t>(r->values[index].size(), 0xFFFF));
    }
    return NOTES_OK;
}

// A null server means the local address book here, whereas NAMELookup turns null into the
// MAILSERVER setting.
NotesStatus NAMEAddPerson(const char* server, const char* const* fullNames, uint16_t count) {
    NOTES_FAULT_POINT("NAMEAddPerson");
    if (!fullNames || count == 0) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    std::string path;
    if (NotesStatus s = addressBookPath(server ? server : "", &path)) {
        return s;
    }
    std::string netPath = (server && *server) ? std::string(server) + "!!" + kAddressBook
                                              : std::string(kAddressBook);
    NotesDbHandle db = 0;
    NotesStatus s = NSFDbOpen(netPath.c_str(), &db);
    if (s == NOTES_ERR_DB_NOT_FOUND) {
        s = NSFDbCreate(netPath.c_str(), NOTES_DBCLASS_NOTEFILE);
        if (s == NOTES_OK || s == NOTES_ERR_DB_EXISTS) {  // another process may have made it meanwhile
            s = NSFDbOpen(netPath.c_str(), &db);
        }
    }
    if (s != NOTES_OK) {
        return s;
    }
    NotesNoteHandle note = 0;
    s = NSFNoteCreate(db, &note);
    // Each step runs only while s is still NOTES_OK, so the first failure skips to the cleanup and
    // is what the caller gets. Nothing is stored before NSFNoteUpdate, so a failed step leaves no
    // half-made person behind.
    if (s == NOTES_OK) s = NSFItemSetText(note, "Form", "Person", NOTES_NUL_TERMINATED);
    if (s == NOTES_OK) s = NSFItemSetText(note, "Type", "Person", NOTES_NUL_TERMINATED);
    if (s == NOTES_OK) s = NSFItemSetTextList(note, kFullName, fullNames, count);
    if (s == NOTES_OK) s = NSFNoteUpdate(note, 0);
    if (note) {
        NSFNoteClose(note);
    }
    NSFDbClose(db);
    return s;
}

}  // extern "C"

