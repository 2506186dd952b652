// note_api.cc - exported note calls: create, open, close, update, delete, copy, information.
#include "doc_counts.h"
#include "note.h"
#include "notes_fault.h"

using namespace notes;

namespace {

NotesStatus fromRc(int rc) { return (rc == kDone || rc == NOTES_OK) ? NOTES_OK : StatusOf(rc); }

// Accepts exactly one bit, and only one within NOTES_CLASS_ALL. c & (c - 1) clears the lowest set
// bit: 4 & 3 is 0 and passes, 6 & 5 is 4 and fails.
bool validClass(uint16_t c) {
    return c != 0 && (c & (c - 1)) == 0 && (c & NOTES_CLASS_ALL) == c;
}

// Takes ownership in either case; *out is written only on success, so callers set it to 0
// beforehand.
NotesStatus addNote(std::unique_ptr<Note> note, NotesNoteHandle* out) {
    uint16_t h = AddHandle(std::move(note));
    if (h == 0) {
        return NOTES_ERR_HANDLES_EXHAUSTED;
    }
    *out = h;
    return NOTES_OK;
}

// Compares Database objects by address and sees only handles of this process. The saved test
// matters because NSFNoteSetId can give any ID to a note that was never stored.
bool openInProcess(Database* db, NotesNoteId id) {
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

// Writes nothing to the database; the note has ID 0 at this point. The shared pointers keep the
// Database object alive for as long as the note needs it.
NotesStatus NSFNoteCreate(NotesDbHandle db, NotesNoteHandle* note) {
    NOTES_FAULT_POINT("NSFNoteCreate");
    if (!note) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    *note = 0;
    std::shared_ptr<Database> d = SharedDbFromHandle(db);
    if (!d) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    auto n = std::make_unique<Note>();
    n->db = d;
    n->objectDb = d;
    n->dbHandle = db;
    n->oid = NewOid();
    return addNote(std::move(n), note);
}

NotesStatus NSFNoteOpen(NotesDbHandle db, NotesNoteId noteId, uint16_t flags, NotesNoteHandle* note) {
    NOTES_FAULT_POINT("NSFNoteOpen");
    (void)flags;
    if (!note) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    *note = 0;
    std::shared_ptr<Database> d = SharedDbFromHandle(db);
    if (!d) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    auto n = std::make_unique<Note>();
    if (NotesStatus s = LoadNote(d, noteId, n.get())) {
        return s;
    }
    // LoadNote receives the database but not its handle, so the handle is filled in here for
    // NSFNoteGetInfo.
    n->dbHandle = db;
    return addNote(std::move(n), note);
}

// Changes not yet passed to NSFNoteUpdate are lost with the note.
NotesStatus NSFNoteClose(NotesNoteHandle note) {
    NOTES_FAULT_POINT("NSFNoteClose");
    return RemoveHandle(note, HandleKind::kNote) ? NOTES_OK : NOTES_ERR_INVALID_HANDLE;
}

NotesStatus NSFNoteUpdate(NotesNoteHandle note, uint16_t flags) {
    NOTES_FAULT_POINT("NSFNoteUpdate");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    return SaveNote(n, flags);
}

NotesStatus NSFNoteDelete(NotesDbHandle db, NotesNoteId noteId, uint16_t flags) {
    NOTES_FAULT_POINT("NSFNoteDelete");
    Database* d = DbFromHandle(db);
    if (!d) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (noteId == 0) {
        return NOTES_ERR_NOTE_NOT_FOUND;
    }
    if (!(flags & NOTES_DELETE_FORCE) && openInProcess(d, noteId)) {
        return NOTES_ERR_NOTE_IN_USE;
    }
    Transaction tx(d->conn(), true);
    if (tx.beginRc() != NOTES_OK) {
        return StatusOf(tx.beginRc());
    }
    std::vector<std::string> counted;  // the keys of the counts the note leaves
    {
        ScopedStmt q(*d, "SELECT deleted, class, " NOTES_FORM_VALUE_SQL " FROM notes WHERE id = ?");
        int rc = q->bind(1, noteId).step();
        if (rc == kDone) {
            return NOTES_ERR_NOTE_NOT_FOUND;
        }
        if (rc != kRow) {
            return StatusOf(rc);
        }
        if (q->int64(0) != 0) {
            return NOTES_ERR_NOTE_DELETED;
        }
        const auto* form = static_cast<const unsigned char*>(q->blob(2));
        counted = CountKeys(static_cast<uint16_t>(q->int64(1)), false, form, form ? q->blobSize(2) : 0);
    }
    if (int rc = AddCountChanges(*d, counted, {}); rc != NOTES_OK) {
        return StatusOf(rc);
    }
    ScopedStmt stub(*d,
                    "UPDATE notes SET deleted = 1, modified = ?, revision = revision + 1 WHERE id = ?");
    if (int rc = stub->bind(1, NowMicros()).bind(2, noteId).run(); rc != kDone) {
        return StatusOf(rc);
    }
    ScopedStmt items(*d, "DELETE FROM items WHERE note_id = ?");
    if (int rc = items->bind(1, noteId).run(); rc != kDone) {
        return StatusOf(rc);
    }
    std::vector<int64_t> objects;
    {
        ScopedStmt q(*d, "SELECT id FROM objects WHERE note_id = ?");
        q->bind(1, noteId);
        int rc;
        while ((rc = q->step()) == kRow) {
            objects.push_back(q->int64(0));
        }
        if (rc != kDone) {
            return StatusOf(rc);
        }
    }
    for (int64_t id : objects) {
        if (int rc = DeleteObjectRows(*d, id); rc != NOTES_OK) {
            return StatusOf(rc);
        }
    }
    return fromRc(tx.commit());
}

// The copy keeps the ID, originator ID, revision and saved flag, so it stands for the same stored
// note rather than a new one. Item values are duplicated, but pending attachment objects are
// shared between both notes through their shared_ptr.
NotesStatus NSFNoteCopy(NotesNoteHandle note, NotesNoteHandle* copy) {
    NOTES_FAULT_POINT("NSFNoteCopy");
    if (!copy) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    *copy = 0;
    Note* n = NoteFromHandle(note);
    if (!n) {
        return NOTES_ERR_INVALID_HANDLE;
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
    // Locks stand for pointers handed out into the original's values; nobody holds one into the
    // copy yet.
    for (Item& it : c->items) {
        it.lockCount = 0;
    }
    // The copied items keep their serials, so the counter must come along or a new item could
    // repeat one.
    c->nextSerial = n->nextSerial;
    c->pending = n->pending;
    return addNote(std::move(c), copy);
}

NotesStatus NSFNoteGetInfo(NotesNoteHandle note, NotesNoteInfo* info) {
    NOTES_FAULT_POINT("NSFNoteGetInfo");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (!info) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    *info = NotesNoteInfo{};
    info->noteId = n->id;
    // The handle may have been closed, or now belong to another database, since the note was
    // opened. It is reported only if it still leads to the note's own database, otherwise 0.
    info->db = (n->db && DbFromHandle(n->dbHandle) == n->db.get()) ? n->dbHandle : 0;
    info->noteClass = n->noteClass;
    info->oid = n->oid;
    info->modified = n->modified;
    info->saved = n->saved ? 1 : 0;
    return NOTES_OK;
}

NotesStatus NSFNoteGetId(NotesNoteHandle note, NotesNoteId* noteId) {
    NOTES_FAULT_POINT("NSFNoteGetId");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (!noteId) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    *noteId = n->id;
    return NOTES_OK;
}

NotesStatus NSFNoteSetId(NotesNoteHandle note, NotesNoteId noteId) {
    NOTES_FAULT_POINT("NSFNoteSetId");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    // Setting the ID it already has keeps the revision, so the note still counts as the one that
    // was read.
    if (noteId != n->id) {
        n->id = noteId;
        n->revision = 0;  // another note's revision is not ours to check
    }
    return NOTES_OK;
}

NotesStatus NSFNoteSetDb(NotesNoteHandle note, NotesDbHandle db) {
    NOTES_FAULT_POINT("NSFNoteSetDb");
    Note* n = NoteFromHandle(note);
    std::shared_ptr<Database> d = SharedDbFromHandle(db);
    if (!n || !d) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    // objectDb stays as it is, because the object IDs in the items still refer to the earlier
    // database.
    if (d != n->db) {
        n->db = d;
        n->revision = 0;
    }
    // Updated even when the database is unchanged, as the caller may have passed a different
    // handle to the same one.
    n->dbHandle = db;
    return NOTES_OK;
}

NotesStatus NSFNoteSetOriginatorId(NotesNoteHandle note, const NotesOriginatorId* oid) {
    NOTES_FAULT_POINT("NSFNoteSetOriginatorId");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (!oid) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    n->oid = *oid;
    return NOTES_OK;
}

NotesStatus NSFNoteSetClass(NotesNoteHandle note, uint16_t noteClass) {
    NOTES_FAULT_POINT("NSFNoteSetClass");
    Note* n = NoteFromHandle(note);
    if (!n) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (!validClass(noteClass)) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    n->noteClass = noteClass;
    return NOTES_OK;
}

}  // extern "C"
