// note_tables.cc - database-wide note calls: the table of notes modified since a time, and
// copying a saved note (with its attachment data) into another database.
#include <utility>
#include <vector>

#include "note.h"
#include "notes_fault.h"
#include "notes_idtable.h"

using namespace notes;

namespace {

bool sameId(const NotesDbId& a, const NotesDbId& b) {
    return a.word[0] == b.word[0] && a.word[1] == b.word[1];
}

}  // namespace

extern "C" {

NotesStatus NSFDbGetModifiedNoteTable(NotesDbHandle db, uint16_t classMask, const NotesTime* since,
                                 NotesTime* until, NotesMemHandle* table) {
    NOTES_FAULT_POINT("NSFDbGetModifiedNoteTable");
    if (!table) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    *table = 0;
    Database* d = DbFromHandle(db);
    if (!d) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (classMask == 0) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    int64_t after = since ? MicrosFromTime(*since) : 0;
    NotesTime taken = TimeFromMicros(NowMicros());
    std::vector<NotesNoteId> ids;
    {
        ScopedStmt q(*d,
                     "SELECT id FROM notes WHERE deleted = 0 AND (class & ?) != 0 AND modified > ?"
                     " ORDER BY id");
        q->bind(1, classMask).bind(2, after);
        int rc;
        while ((rc = q->step()) == SQLITE_ROW) {
            ids.push_back(static_cast<NotesNoteId>(q->int64(0)));
        }
        if (rc != SQLITE_DONE) {
            return StatusFromSqlite(rc);
        }
    }
    if (until) {
        *until = taken;
    }
    if (ids.empty()) {
        return NOTES_ERR_NO_MODIFIED_NOTES;
    }
    IdTable* t = nullptr;
    if (NotesStatus s = NewIdTable(table, &t)) {
        return s;
    }
    t->ids = std::move(ids);  // ascending and unique: the note IDs in ID order
    return NOTES_OK;
}

NotesStatus NSFDbCopyNote(NotesDbHandle source, const NotesDbId* sourceId, NotesDbHandle dest, const NotesDbId* destId,
                     NotesNoteId noteId, NotesNoteId* newNoteId) {
    NOTES_FAULT_POINT("NSFDbCopyNote");
    std::shared_ptr<Database> s = SharedDbFromHandle(source);
    std::shared_ptr<Database> d = SharedDbFromHandle(dest);
    if (!s || !d) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if ((sourceId && !sameId(*sourceId, s->id())) || (destId && !sameId(*destId, d->id()))) {
        return NOTES_ERR_DBID_MISMATCH;
    }
    // Load, retarget, save: the save copies the attachment data into dest in the same way as
    // for any note that moves between databases.
    Note copy;
    if (NotesStatus st = LoadNote(s, noteId, &copy)) {
        return st;
    }
    copy.db = d;
    copy.id = 0;
    copy.revision = 0;
    copy.oid.sequence = copy.oid.sequence > 0 ? copy.oid.sequence - 1 : 0;  // a copy, not a revision
    if (NotesStatus st = SaveNote(&copy, 0)) {
        return st;
    }
    if (newNoteId) {
        *newNoteId = copy.id;
    }
    return NOTES_OK;
}

}  // extern "C"
