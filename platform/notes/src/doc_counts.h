// doc_counts.h - the counts of documents a database keeps as notes are saved and deleted: all
// documents, and the documents of each form (the text of the first "Form" item, as a selection
// formula FORM="name" compares it: ASCII letters without regard to case, any entry of a text
// list). So a count costs the same at any database size.
//
// Table doc_counts(form, n): rows of changes, each adding n to the count of its key ("*" for
// all documents, "=" and the lowered form name for one form). A save or a deletion adds its
// changes in its own transaction, so a count never drifts from the notes (a crash takes both
// back together), in rows no other writer holds (Connection::countChangeSql: a row of its own
// in a file, a row changed in place on a server), so that writers on a server never wait for
// one another's counts; a count sums its key's rows and folds them into one row now and then.
// Databases made before have no such table: they are counted by reading their notes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"

namespace notes {

// The keys a note is counted under (empty for a note that is no document or is deleted):
// "*", then "=" and each distinct lowered entry of its form. formValue: the value of its first
// "Form" item (type word first), null when it has none.
std::vector<std::string> CountKeys(uint16_t noteClass, bool deleted, const unsigned char* formValue,
                                   size_t formSize);

// Adds the changes between the keys a note was counted under and those it is counted under
// now, inside the caller's write transaction. Nothing for a database without counts.
int AddCountChanges(Database& db, const std::vector<std::string>& before,
                    const std::vector<std::string>& after);

// The SQL of the value of a note's first "Form" item, for a statement over notes: a column
// of the first statement of a save or a deletion.
#define NOTES_FORM_VALUE_SQL                                                           \
    "(SELECT value FROM items WHERE note_id = notes.id AND name = 'Form' COLLATE NOCASE" \
    " ORDER BY position LIMIT 1)"

}  // namespace notes
