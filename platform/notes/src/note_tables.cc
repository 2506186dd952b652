// note_tables.cc - database-wide note calls: the table of notes modified since a time, and
// copying a saved note (with its attachment data) into another database.
#include "note_tables.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <optional>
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

namespace notes {

namespace {

// The wall clock in microseconds, without the process's own strict increase (which may run
// ahead of the clock that other processes read).
int64_t ClockMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The time a table of modified notes stands for, such that every save of a time up to it is
// visible to the table's read and every save not visible gets a later time. Where the database
// draws the times (saves side by side), it says when, having waited for the saves in flight.
// Elsewhere saves take turns under the write lock: the table is read holding it (*ordered),
// so every save that drew a time before is committed, and every later one draws a later time
// than the clock now less 1 us. That holds for a file, whose saves draw their times holding
// the lock; a server database made before its functions is read the same way, but there a
// save draws its time from its own machine's clock before the server has granted it the
// lock, so a save that waited for the lock may still be missed (the functions end that).
NotesStatus TakenTime(Database& db, std::optional<Transaction>* ordered, int64_t* upTo) {
    const int stamped = db.drawsStamps();
    if (stamped == 1) {
        ScopedStmt q(db, "SELECT notes_taken()");
        int rc = q->step();
        if (rc != kRow) {
            return rc == kDone ? NOTES_ERR_DB_IO : StatusOf(rc);
        }
        *upTo = q->int64(0);
        // A search's read that took its snapshot with the call must not read the notes from
        // it: the saves it waited for committed after.
        RenewSearchRead(db.conn());
        return NOTES_OK;
    }
    if (stamped != 0) {
        return StatusOf(stamped);
    }
    ordered->emplace(db.conn(), Begin::kWrite);
    int rc = (*ordered)->beginRc();
    if (rc == NOTES_ERR_DB_READONLY) {
        // Nobody writes through a read-only file here; what others write is seen as it comes.
        ordered->reset();
    } else if (rc != NOTES_OK) {
        ordered->reset();
        return StatusOf(rc);
    }
    *upTo = ClockMicros() - 1;
    return NOTES_OK;
}

NotesStatus ModifiedNotes(NotesDbHandle db, uint16_t classMask, const NotesTime* since,
                          NotesTime* until, NotesMemHandle* table,
                          std::vector<ListedNote>* listed) {
    NOTES_FAULT_POINT("NSFDbGetModifiedNoteTable");
    if (listed) {
        listed->clear();
    }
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
    // A caller that asks for the time passes it as the next since: the table then holds every
    // note saved up to that time and none saved after it (see TakenTime).
    int64_t upTo = std::numeric_limits<int64_t>::max();
    std::optional<Transaction> ordered;
    if (until) {
        if (NotesStatus s = TakenTime(*d, &ordered, &upTo)) {
            return s;
        }
    }
    NotesTime taken = TimeFromMicros(until ? upTo : NowMicros());
    std::vector<NotesNoteId> ids;
    {
        // The same rows either way (SQLite scans the notes in ID order); the class and OID
        // come along only for a caller that wants them.
        ScopedStmt q(*d, listed ? "SELECT id, class, oid FROM notes WHERE deleted = 0 AND"
                                  " (class & ?) != 0 AND modified > ? AND modified <= ? ORDER BY id"
                                : "SELECT id FROM notes WHERE deleted = 0 AND (class & ?) != 0"
                                  " AND modified > ? AND modified <= ? ORDER BY id");
        q->bind(1, classMask).bind(2, after).bind(3, upTo);
        constexpr NotesNoteId kLastId = std::numeric_limits<NotesNoteId>::max();
        bool listing = listed != nullptr;
        int rc;
        while ((rc = q->step()) == kRow) {
            int64_t rowId = q->int64(0);
            auto id = static_cast<NotesNoteId>(rowId);
            ids.push_back(id);
            if (listing) {
                // An ID the table cannot hold as it is (a damaged file) is left to the reads
                // of the caller's own: no note is listed then.
                listing = rowId > 0 && rowId <= static_cast<int64_t>(kLastId);
                listed->push_back({id, static_cast<uint16_t>(q->int64(1)), PlainOid(*q, 2)});
            }
        }
        if (rc != kDone) {
            if (listed) {
                listed->clear();
            }
            return StatusOf(rc);
        }
        if (listed && !listing) {
            listed->clear();
        }
    }
    if (ordered) {
        // Only read: a failed commit loses nothing.
        (void)ordered->commit();
    }
    if (until) {
        *until = taken;
    }
    if (ids.empty()) {
        return NOTES_ERR_NO_MODIFIED_NOTES;
    }
    IdTable* t = nullptr;
    if (NotesStatus s = NewIdTable(table, &t)) {
        if (listed) {
            listed->clear();
        }
        return s;
    }
    // The rows come in ID order; only IDs past 32 bits (a damaged file) wrap and could break
    // the table's order, which its lookups rely on.
    if (std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<NotesNoteId>()) != ids.end()) {
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    }
    t->ids = std::move(ids);
    return NOTES_OK;
}

}  // namespace notes

extern "C" {

NotesStatus NSFDbGetModifiedNoteTable(NotesDbHandle db, uint16_t classMask, const NotesTime* since,
                                 NotesTime* until, NotesMemHandle* table) {
    return ModifiedNotes(db, classMask, since, until, table, nullptr);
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
