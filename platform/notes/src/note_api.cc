// note_api.cc - exported note calls: create, open, close, update, delete, copy, information.
#include "note.h"
#include "notes_fault.h"

using namespace notes;

namespace {

STATUS fromRc(int rc) { return (rc == SQLITE_DONE || rc == SQLITE_OK) ? NOERROR : StatusFromSqlite(rc); }

bool validClass(uint16_t c) {
    return c != 0 && (c & (c - 1)) == 0 && (c & NOTE_CLASS_ALL) == c;
}

STATUS addNote(std::unique_ptr<Note> note, NOTEHANDLE* out) {
    uint16_t h = AddHandle(std::move(note));
    if (h == 0) {
        return ERR_HANDLES_EXHAUSTED;
    }
    *out = h;
    return NOERROR;
}

bool openInProcess(Database* db, NOTEID id) {
    bool found = false;
    ForEachHandle(HandleKind::kNote, [&](uint16_t, HandleObject* o) {
        auto* n = static_cast<Note*>(o);
        if (n->db.get() == db && n->id == id && n->saved) {
            found = true;
        }
    });
    return found;
}

}  // namespace

extern "C" {

STATUS NSFNoteCreate(DBHANDLE db, NOTEHANDLE* note) {
    NOTES_FAULT_POINT("NSFNoteCreate");
    if (!note) {
        return ERR_INVALID_ARGUMENT;
    }
    *note = 0;
    std::shared_ptr<Database> d = SharedDbFromHandle(db);
    if (!d) {
        return ERR_INVALID_HANDLE;
    }
    auto n = std::make_unique<Note>();
    n->db = d;
    n->objectDb = d;
    n->dbHandle = db;
    n->oid = NewOid();
    return addNote(std::move(n), note);
}

STATUS NSFNoteOpen(DBHANDLE db, NOTEID noteId, uint16_t flags, NOTEHANDLE* note) {
    NOTES_FAULT_POINT("NSFNoteOpen");
    (void)flags;
    if (!note) {
        return ERR_INVALID_ARGUMENT;
    }
    *note = 0;
    std::shared_ptr<Database> d = SharedDbFromHandle(db);
    if (!d) {
        return ERR_INVALID_HANDLE;
    }
    auto n = std::make_unique<Note>();
    if (STATUS s = LoadNote(d, noteId, n.get())) {
        return s;
    }
    n->dbHandle = db;
    return addNote(std::move(n), note);
}

STATUS NSFNoteClose(NOTEHANDLE note) {
    NOTES_FAULT_POINT("NSFNoteClose");
    return RemoveHandle(note, HandleKind::kNote) ? NOERROR : ERR_INVALID_HANDLE;
}

STATUS NSFNoteUpdate(NOTEHANDLE note, uint16_t flags) {
    NOTES_FAULT_POINT("NSFNoteUpdate");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return ERR_INVALID_HANDLE;
    }
    return SaveNote(n, flags);
}

STATUS NSFNoteDelete(DBHANDLE db, NOTEID noteId, uint16_t flags) {
    NOTES_FAULT_POINT("NSFNoteDelete");
    Database* d = DbFromHandle(db);
    if (!d) {
        return ERR_INVALID_HANDLE;
    }
    if (noteId == 0) {
        return ERR_NOTE_NOT_FOUND;
    }
    if (!(flags & DELETE_FORCE) && openInProcess(d, noteId)) {
        return ERR_NOTE_IN_USE;
    }
    Transaction tx(d->conn(), true);
    if (tx.beginRc() != SQLITE_OK) {
        return StatusFromSqlite(tx.beginRc());
    }
    {
        ScopedStmt q(*d, "SELECT deleted FROM notes WHERE id = ?");
        int rc = q->bind(1, noteId).step();
        if (rc == SQLITE_DONE) {
            return ERR_NOTE_NOT_FOUND;
        }
        if (rc != SQLITE_ROW) {
            return StatusFromSqlite(rc);
        }
        if (q->int64(0) != 0) {
            return ERR_NOTE_DELETED;
        }
    }
    ScopedStmt stub(*d,
                    "UPDATE notes SET deleted = 1, modified = ?, revision = revision + 1 WHERE id = ?");
    if (int rc = stub->bind(1, NowMicros()).bind(2, noteId).run(); rc != SQLITE_DONE) {
        return StatusFromSqlite(rc);
    }
    ScopedStmt items(*d, "DELETE FROM items WHERE note_id = ?");
    if (int rc = items->bind(1, noteId).run(); rc != SQLITE_DONE) {
        return StatusFromSqlite(rc);
    }
    std::vector<int64_t> objects;
    {
        ScopedStmt q(*d, "SELECT id FROM objects WHERE note_id = ?");
        q->bind(1, noteId);
        int rc;
        while ((rc = q->step()) == SQLITE_ROW) {
            objects.push_back(q->int64(0));
        }
        if (rc != SQLITE_DONE) {
            return StatusFromSqlite(rc);
        }
    }
    for (int64_t id : objects) {
        if (int rc = DeleteObjectRows(*d, id); rc != SQLITE_OK) {
            return StatusFromSqlite(rc);
        }
    }
    return fromRc(tx.commit());
}

STATUS NSFNoteCopy(NOTEHANDLE note, NOTEHANDLE* copy) {
    NOTES_FAULT_POINT("NSFNoteCopy");
    if (!copy) {
        return ERR_INVALID_ARGUMENT;
    }
    *copy = 0;
    Note* n = NoteFromHandle(note);
    if (!n) {
        return ERR_INVALID_HANDLE;
    }
    auto c = std::make_unique<Note>();
    c->db = n->db;
    c->dbHandle = n->dbHandle;
    c->objectDb = n->objectDb;
    c->id = n->id;
    c->noteClass = n->noteClass;
    c->oid = n->oid;
    c->modified = n->modified;
    c->revision = n->revision;
    c->saved = n->saved;
    c->items = n->items;
    for (Item& it : c->items) {
        it.lockCount = 0;
    }
    c->nextSerial = n->nextSerial;
    c->pending = n->pending;
    return addNote(std::move(c), copy);
}

STATUS NSFNoteGetInfo(NOTEHANDLE note, NOTEINFO* info) {
    NOTES_FAULT_POINT("NSFNoteGetInfo");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return ERR_INVALID_HANDLE;
    }
    if (!info) {
        return ERR_INVALID_ARGUMENT;
    }
    *info = NOTEINFO{};
    info->noteId = n->id;
    info->db = (n->db && DbFromHandle(n->dbHandle) == n->db.get()) ? n->dbHandle : 0;
    info->noteClass = n->noteClass;
    info->oid = n->oid;
    info->modified = n->modified;
    info->saved = n->saved ? 1 : 0;
    return NOERROR;
}

STATUS NSFNoteGetId(NOTEHANDLE note, NOTEID* noteId) {
    NOTES_FAULT_POINT("NSFNoteGetId");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return ERR_INVALID_HANDLE;
    }
    if (!noteId) {
        return ERR_INVALID_ARGUMENT;
    }
    *noteId = n->id;
    return NOERROR;
}

STATUS NSFNoteSetId(NOTEHANDLE note, NOTEID noteId) {
    NOTES_FAULT_POINT("NSFNoteSetId");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return ERR_INVALID_HANDLE;
    }
    if (noteId != n->id) {
        n->id = noteId;
        n->revision = 0;  // another note's revision is not ours to check
    }
    return NOERROR;
}

STATUS NSFNoteSetDb(NOTEHANDLE note, DBHANDLE db) {
    NOTES_FAULT_POINT("NSFNoteSetDb");
    Note* n = NoteFromHandle(note);
    std::shared_ptr<Database> d = SharedDbFromHandle(db);
    if (!n || !d) {
        return ERR_INVALID_HANDLE;
    }
    if (d != n->db) {
        n->db = d;
        n->revision = 0;
    }
    n->dbHandle = db;
    return NOERROR;
}

STATUS NSFNoteSetOriginatorId(NOTEHANDLE note, const ORIGINATORID* oid) {
    NOTES_FAULT_POINT("NSFNoteSetOriginatorId");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return ERR_INVALID_HANDLE;
    }
    if (!oid) {
        return ERR_INVALID_ARGUMENT;
    }
    n->oid = *oid;
    return NOERROR;
}

STATUS NSFNoteSetClass(NOTEHANDLE note, uint16_t noteClass) {
    NOTES_FAULT_POINT("NSFNoteSetClass");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return ERR_INVALID_HANDLE;
    }
    if (!validClass(noteClass)) {
        return ERR_INVALID_ARGUMENT;
    }
    n->noteClass = noteClass;
    return NOERROR;
}

}  // extern "C"
