// acl.cc - access control lists: the current user's level and flags, editing, copying.
// Names are compared without regard to (ASCII) case; "-Default-" applies to users without an
// entry of their own. Like a local client, the stand-in reports levels and leaves the checks
// to its callers; a server with access set up names the user and holds it to its level itself.
#include <algorithm>
#include <string>
#include <vector>

#include "database.h"
#include "notes_fault.h"
#include "text_util.h"

using namespace notes;

namespace {

NotesStatus fromRc(int rc) { return (rc == kDone || rc == NOTES_OK) ? NOTES_OK : StatusOf(rc); }

// Flag bits an entry may be given: NSFDbACLSet accepts 0x00FF but refuses 0x0100.
constexpr uint16_t kKnownFlags = 0x00FF;

// The limit of 255 bytes leaves room for the terminating NUL in the 256-byte user name buffer of
// NSFDbAccessGet.
bool validName(const char* name) { return name && *name && std::char_traits<char>::length(name) <= 255; }

// Reads one entry; kRow when found, kDone when not.
int readEntry(Database& db, const std::string& name, uint16_t* level, uint16_t* flags) {
    ScopedStmt q(db, "SELECT level, flags FROM acl WHERE name = ?");
    int rc = q->bind(1, name).step();
    if (rc == kRow) {
        *level = static_cast<uint16_t>(q->int64(0));
        *flags = static_cast<uint16_t>(q->int64(1));
    }
    return rc;
}

}  // namespace

extern "C" {

NotesStatus NSFDbAccessGet(NotesDbHandle db, uint16_t* accessLevel, uint16_t* accessFlags) {
    NOTES_FAULT_POINT("NSFDbAccessGet");
    Database* d = DbFromHandle(db);
    if (!d) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (!accessLevel || !accessFlags) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    uint16_t level = NOTES_ACCESS_NONE;
    uint16_t flags = 0;
    // A server that knows who connected says itself what the user's access is.
    std::string storeName;
    if (int rc = d->conn().storeUser(&storeName, &level, &flags); rc != kDone) {
        if (rc != kRow) {
            return StatusOf(rc);
        }
        *accessLevel = level > NOTES_ACCESS_MANAGER ? NOTES_ACCESS_NONE : level;
        *accessFlags = flags;
        return NOTES_OK;
    }
    char user[256];
    if (NotesStatus s = NotesUserNameGet(user, sizeof user)) {
        return s == NOTES_ERR_BUFFER_TOO_SMALL ? NOTES_ERR_USER_NAME : s;
    }
    int rc = readEntry(*d, user, &level, &flags);
    if (rc == kDone) {
        rc = readEntry(*d, NOTES_ACL_DEFAULT_ENTRY, &level, &flags);
    }
    if (rc == kDone) {
        level = NOTES_ACCESS_NONE;
        flags = 0;
    } else if (rc != kRow) {
        return StatusOf(rc);
    }
    *accessLevel = level > NOTES_ACCESS_MANAGER ? NOTES_ACCESS_NONE : level;
    *accessFlags = flags;
    return NOTES_OK;
}

NotesStatus NSFDbACLSet(NotesDbHandle db, const char* name, uint16_t accessLevel, uint16_t accessFlags) {
    NOTES_FAULT_POINT("NSFDbACLSet");
    Database* d = DbFromHandle(db);
    if (!d) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (!validName(name) || accessLevel > NOTES_ACCESS_MANAGER || (accessFlags & ~kKnownFlags)) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    Transaction tx(d->conn(), true);
    if (tx.beginRc() != NOTES_OK) {
        return StatusOf(tx.beginRc());
    }
    // Delete first so that a changed spelling of the name replaces the old one.
    ScopedStmt del(*d, "DELETE FROM acl WHERE name = ?");
    if (int rc = del->bind(1, name).run(); rc != kDone) {
        return StatusOf(rc);
    }
    ScopedStmt ins(*d, "INSERT INTO acl(name, level, flags) VALUES (?, ?, ?)");
    if (int rc = ins->bind(1, name).bind(2, accessLevel).bind(3, accessFlags).run(); rc != kDone) {
        return StatusOf(rc);
    }
    return fromRc(tx.commit());
}

NotesStatus NSFDbACLGet(NotesDbHandle db, const char* name, uint16_t* accessLevel, uint16_t* accessFlags) {
    NOTES_FAULT_POINT("NSFDbACLGet");
    Database* d = DbFromHandle(db);
    if (!d) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (!validName(name) || !accessLevel || !accessFlags) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    int rc = readEntry(*d, name, accessLevel, accessFlags);
    if (rc == kDone) {
        return NOTES_ERR_ACL_NO_ENTRY;
    }
    return rc == kRow ? NOTES_OK : StatusOf(rc);
}

NotesStatus NSFDbACLDelete(NotesDbHandle db, const char* name) {
    NOTES_FAULT_POINT("NSFDbACLDelete");
    Database* d = DbFromHandle(db);
    if (!d) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (!validName(name)) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    ScopedStmt del(*d, "DELETE FROM acl WHERE name = ?");
    if (int rc = del->bind(1, name).run(); rc != kDone) {
        return StatusOf(rc);
    }
    return d->conn().changes() > 0 ? NOTES_OK : NOTES_ERR_ACL_NO_ENTRY;
}

NotesStatus NSFDbACLEnum(NotesDbHandle db, NotesAclEntryProc proc, void* context) {
    NOTES_FAULT_POINT("NSFDbACLEnum");
    Database* d = DbFromHandle(db);
    if (!d) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (!proc) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    struct Entry {
        std::string name;
        uint16_t level;
        uint16_t flags;
    };
    std::vector<Entry> entries;  // read first: the callback may edit the list
    {
        ScopedStmt q(*d, "SELECT name, level, flags FROM acl");
        int rc;
        while ((rc = q->step()) == kRow) {
            entries.push_back({q->text(0), static_cast<uint16_t>(q->int64(1)),
                               static_cast<uint16_t>(q->int64(2))});
        }
        if (rc != kDone) {
            return StatusOf(rc);
        }
    }
    // In the order of the names without case, here rather than by the engine, whose order
    // would follow its own collation on a server.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return LessNoCase(a.name, b.name); });
    for (const Entry& e : entries) {
        if (NotesStatus s = proc(context, e.name.c_str(), e.level, e.flags)) {
            return s;
        }
    }
    return NOTES_OK;
}

NotesStatus NSFDbCopyACL(NotesDbHandle source, NotesDbHandle dest) {
    NOTES_FAULT_POINT("NSFDbCopyACL");
    Database* s = DbFromHandle(source);
    Database* d = DbFromHandle(dest);
    if (!s || !d) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    struct Entry {
        std::string name;
        int64_t level;
        int64_t flags;
    };
    std::vector<Entry> entries;
    {
        ScopedStmt q(*s, "SELECT name, level, flags FROM acl");
        int rc;
        while ((rc = q->step()) == kRow) {
            entries.push_back({q->text(0), q->int64(1), q->int64(2)});
        }
        if (rc != kDone) {
            return StatusOf(rc);
        }
    }
    if (s == d) {
        return NOTES_OK;
    }
    Transaction tx(d->conn(), true);
    if (tx.beginRc() != NOTES_OK) {
        return StatusOf(tx.beginRc());
    }
    // Two statements: the entries the source lacks go, then every entry of the source is
    // written at once. A server that holds the user to the list checks each statement against
    // the list as it stands, so the user's own entry changes only in the last one (a manager
    // who copies a list that makes it a reader still gets the whole list written).
    std::string keep, write;
    for (size_t i = 0; i < entries.size(); ++i) {
        keep += i ? ", ?" : "?";
        write += i ? ", (?, ?, ?)" : "(?, ?, ?)";
    }
    {
        const std::string sql = entries.empty() ? std::string("DELETE FROM acl")
                                                : "DELETE FROM acl WHERE name NOT IN (" + keep + ")";
        auto clear = d->conn().prepare(sql.c_str(), false);
        for (size_t i = 0; i < entries.size(); ++i) {
            clear->bind(static_cast<int>(i) + 1, entries[i].name);
        }
        if (int rc = clear->run(); rc != kDone) {
            return StatusOf(rc);
        }
    }
    if (!entries.empty()) {
        const std::string sql = "INSERT INTO acl(name, level, flags) VALUES " + write +
                                " ON CONFLICT (name) DO UPDATE SET name = excluded.name,"
                                " level = excluded.level, flags = excluded.flags";
        auto ins = d->conn().prepare(sql.c_str(), false);
        int at = 1;
        for (const Entry& e : entries) {
            ins->bind(at, e.name).bind(at + 1, e.level).bind(at + 2, e.flags);
            at += 3;
        }
        if (int rc = ins->run(); rc != kDone) {
            return StatusOf(rc);
        }
    }
    return fromRc(tx.commit());
}

}  // extern "C"
