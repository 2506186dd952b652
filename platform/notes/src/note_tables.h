// note_tables.h - the table of notes modified since a time, for the stand-in's own callers
// that want more of each note than its ID: a search takes the class of each note, and whether
// its OID is well formed, from the same read of the notes rather than reading them again.
#pragma once

#include <cstdint>
#include <vector>

#include "inotes.h"
#include "storage/transaction.h"

namespace notes {

// What the table's read of a note's own row tells of the note (it is not deleted).
struct ListedNote {
    NotesNoteId id = 0;
    uint16_t noteClass = 0;
    bool plainOid = false;  // the OID is as a note load reads it (see PlainOid)
};

// Whether column col of a note's row holds an OID a load takes as it is: 28 bytes.
inline bool PlainOid(const Stmt& q, int col) {
    return q.blob(col) != nullptr && q.blobSize(col) == 28;
}

// NSFDbGetModifiedNoteTable (the same checks, statuses and fault-switch call) that also gives,
// when listed is not null, every note of the table in ID order as the same query read it
// (empty unless the result is NOTES_OK).
NotesStatus ModifiedNotes(NotesDbHandle db, uint16_t classMask, const NotesTime* since,
                          NotesTime* until, NotesMemHandle* table,
                          std::vector<ListedNote>* listed);

}  // namespace notes
