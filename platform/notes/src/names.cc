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

constexpr const char* kAddressBook = "names.nsf";
constexpr const char* kUsersNameSpace = "$Users";
constexpr const char* kFullName = "FullName";

struct LookupResult : HandleObject {
    static constexpr HandleKind kKind = HandleKind::kLookup;
    HandleKind kind() const override { return kKind; }
    uint32_t memorySize() const override {
        size_t n = 16;
        for (const auto& v : values) n += v.size() + 2;
        return static_cast<uint32_t>(n);
    }
    uint16_t matches = 0;
    std::vector<std::string> values;
};

// Path of the address book of a server (null: the mail server).
STATUS addressBookPath(const char* server, std::string* full) {
    std::string s;
    if (server) {
        s = server;
    } else {
        std::optional<std::string> mail = IniValue("MAILSERVER");
        if (!mail || mail->empty()) {
            return ERR_INI_NO_VARIABLE;
        }
        s = *mail;
    }
    std::string path = s.empty() ? std::string(kAddressBook) : s + "!!" + kAddressBook;
    return ResolveDbPath(path.c_str(), full);
}

bool isPerson(const Note& n) {
    int i = n.findByName("Form");
    if (i < 0) {
        return false;
    }
    std::vector<std::string_view> form;
    return TextEntries(n.items[static_cast<size_t>(i)].value, &form) && !form.empty() &&
           EqualsNoCase(form.front(), "Person");
}

// Finds the first Person (in note-ID order) with a FullName value equal to name.
STATUS findPerson(const std::shared_ptr<Database>& db, const std::string& name, Note* found,
                  bool* any) {
    *any = false;
    std::vector<NOTEID> candidates;
    {
        ScopedStmt q(*db,
                     "SELECT DISTINCT i.note_id FROM items i JOIN notes n ON n.id = i.note_id"
                     " WHERE n.deleted = 0 AND n.class = 1 AND i.name = ? COLLATE NOCASE"
                     " ORDER BY i.note_id");
        q->bind(1, kFullName);
        int rc;
        while ((rc = q->step()) == SQLITE_ROW) {
            candidates.push_back(static_cast<NOTEID>(q->int64(0)));
        }
        if (rc != SQLITE_DONE) {
            return StatusFromSqlite(rc);
        }
    }
    for (NOTEID id : candidates) {
        Note n;
        STATUS s = LoadNote(db, id, &n);
        if (s == ERR_NOTE_NOT_FOUND || s == ERR_NOTE_DELETED) {
            continue;  // removed since the query
        }
        if (s != NOERROR) {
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
                    return NOERROR;
                }
            }
        }
    }
    return NOERROR;
}

}  // namespace

extern "C" {

STATUS NAMELookup(const char* server, const char* nameSpace, const char* name,
                  const char* itemName, MEMHANDLE* result) {
    NOTES_FAULT_POINT("NAMELookup");
    if (!result) {
        return ERR_INVALID_ARGUMENT;
    }
    *result = 0;
    if (!nameSpace || !name || !itemName || !*itemName) {
        return ERR_INVALID_ARGUMENT;
    }
    if (!EqualsNoCase(nameSpace, kUsersNameSpace)) {
        return ERR_NAMESPACE;
    }
    std::string path;
    if (STATUS s = addressBookPath(server, &path)) {
        return s;
    }
    std::shared_ptr<Database> db;
    if (STATUS s = Database::Open(path, &db)) {
        return s == ERR_DB_NOT_FOUND ? ERR_NO_ADDRESS_BOOK : s;
    }
    auto out = std::make_unique<LookupResult>();
    Note person;
    bool any = false;
    if (STATUS s = findPerson(db, name, &person, &any)) {
        return s;
    }
    if (any) {
        out->matches = 1;
        int i = person.findByName(itemName);
        std::vector<std::string_view> values;
        if (i >= 0 && TextEntries(person.items[static_cast<size_t>(i)].value, &values)) {
            for (std::string_view v : values) {
                out->values.emplace_back(v);
            }
        }
    }
    uint16_t h = AddHandle(std::move(out));
    if (h == 0) {
        return ERR_HANDLES_EXHAUSTED;
    }
    *result = h;
    return NOERROR;
}

uint16_t NAMELookupMatches(MEMHANDLE result) {
    NOTES_FAULT_POINT_RETURN("NAMELookupMatches", 0);
    auto* r = Find<LookupResult>(result);
    return r ? r->matches : 0;
}

uint16_t NAMELookupValueCount(MEMHANDLE result) {
    NOTES_FAULT_POINT_RETURN("NAMELookupValueCount", 0);
    auto* r = Find<LookupResult>(result);
    return r ? static_cast<uint16_t>(std::min<size_t>(r->values.size(), 0xFFFF)) : 0;
}

STATUS NAMELookupValue(MEMHANDLE result, uint16_t index, char* buffer, uint16_t bufferSize,
                       uint16_t* length) {
    NOTES_FAULT_POINT("NAMELookupValue");
    auto* r = Find<LookupResult>(result);
    if (!r) {
        return ERR_INVALID_HANDLE;
    }
    if (!buffer || bufferSize == 0) {
        return ERR_INVALID_ARGUMENT;
    }
    buffer[0] = '\0';
    if (index >= r->values.size()) {
        return ERR_NO_SUCH_VALUE;
    }
    CopyOut(r->values[index], buffer, bufferSize);
    if (length) {
        *length = static_cast<uint16_t>(std::min<size_t>(r->values[index].size(), 0xFFFF));
    }
    return NOERROR;
}

STATUS NAMEAddPerson(const char* server, const char* const* fullNames, uint16_t count) {
    NOTES_FAULT_POINT("NAMEAddPerson");
    if (!fullNames || count == 0) {
        return ERR_INVALID_ARGUMENT;
    }
    std::string path;
    if (STATUS s = addressBookPath(server ? server : "", &path)) {
        return s;
    }
    std::string netPath = (server && *server) ? std::string(server) + "!!" + kAddressBook
                                              : std::string(kAddressBook);
    DBHANDLE db = 0;
    STATUS s = NSFDbOpen(netPath.c_str(), &db);
    if (s == ERR_DB_NOT_FOUND) {
        s = NSFDbCreate(netPath.c_str(), DBCLASS_NOTEFILE);
        if (s == NOERROR || s == ERR_DB_EXISTS) {  // another process may have made it meanwhile
            s = NSFDbOpen(netPath.c_str(), &db);
        }
    }
    if (s != NOERROR) {
        return s;
    }
    NOTEHANDLE note = 0;
    s = NSFNoteCreate(db, &note);
    if (s == NOERROR) s = NSFItemSetText(note, "Form", "Person", NOTES_NUL_TERMINATED);
    if (s == NOERROR) s = NSFItemSetText(note, "Type", "Person", NOTES_NUL_TERMINATED);
    if (s == NOERROR) s = NSFItemSetTextList(note, kFullName, fullNames, count);
    if (s == NOERROR) s = NSFNoteUpdate(note, 0);
    if (note) {
        NSFNoteClose(note);
    }
    NSFDbClose(db);
    return s;
}

}  // extern "C"

