// note_tables.cc - database-wide note calls: the table of notes modified since a time, and
// copying a saved note (with its attachment data) into another database.
#include "note.h"
#include "notes_fault.h"
#include "notes_idtable.h"

using namespace notes;

namespace {

bool sameId(const DBID& a, const DBID& b) {
    return a.innards[0] == b.innards[0] && a.innards[1] == b.innards[1];
}

}  // namespace

extern "C" {

STATUS NSFDbGetModifiedNoteTable(DBHANDLE db, uint16_t classMask, const TIMEDATE* since,
                                 TIMEDATE* until, MEMHANDLE* table) {
    NOTES_FAULT_POINT("NSFDbGetModifiedNoteTable");
    if (!table) {
        return ERR_INVALID_ARGUMENT;
    }
    *table = 0;
    Database* d = DbFromHandle(db);
    if (!d) {
        return ERR_INVALID_HANDLE;
    }
    if (classMask == 0) {
        return ERR_INVALID_ARGUMENT;
    }
    int64_t after = since ? MicrosFromTime(*since) : 0;
    TIMEDATE taken = TimeFromMicros(NowMicros());
    std::vector<NOTEID> ids;
    {
        ScopedStmt q(*d,
                     "SELECT id FROM notes WHERE deleted = 0 AND (class & ?) != 0 AND modified > ?"
                     " ORDER BY id");
        q->bind(1, classMask).bind(2, after);
        int rc;
        while ((rc = q->step()) == SQLITE_ROW) {
            ids.push_back(static_cast<NOTEID>(q->int64(0)));
        }
        if (rc != SQLITE_DONE) {
            return StatusFromSqlite(rc);
        }
    }
    if (until) {
        *until = taken;
    }
    if (ids.empty()) {
        return ERR_NO_MODIFIED_NOTES;
    }
    IdTable* t = nullptr;
    if (STATUS s = NewIdTable(table, &t)) {
        return s;
    }
    t->ids.insert(ids.begin(), ids.end());
    return NOERROR;
}

STATUS NSFDbCopyNote(DBHANDLE source, const DBID* sourceId, DBHANDLE dest, const DBID* destId,
                     NOTEID noteId, NOTEID* newNoteId) {
    NOTES_FAULT_POINT("NSFDbCopyNote");
    std::shared_ptr<Database> s = SharedDbFromHandle(source);
    std::shared_ptr<Database> d = SharedDbFromHandle(dest);
    if (!s || !d) {
        return ERR_INVALID_HANDLE;
    }
    if ((sourceId && !sameId(*sourceId, s->id())) || (destId && !sameId(*destId, d->id()))) {
        return ERR_DBID_MISMATCH;
    }
    // Load, retarget, save: the save copies the attachment data into dest in the same way as
    // for any note that moves between databases.
    Note copy;
    if (STATUS st = LoadNote(s, noteId, &copy)) {
        return st;
    }
    copy.db = d;
    copy.id = 0;
    copy.revision = 0;
    copy.oid.sequence = copy.oid.sequence > 0 ? copy.oid.sequence - 1 : 0;  // a copy, not a revision
    if (STATUS st = SaveNote(&copy, 0)) {
        return st;
    }
    if (newNoteId) {
        *newNoteId = copy.id;
    }
    return NOERROR;
}

}  // extern "C"
