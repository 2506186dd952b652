// sqlite_schema.h - what marks a file as a database of ours, and its tables.
//
// Schema (one SQLite file per Notes database; application_id marks it as ours):
//   dbinfo(id=1, created, db_class, info)         creation time = database ID; 128-byte info
//   notes(id, class, oid, modified, revision, deleted)
//   items(note_id, position, name, flags, type, value)  value includes its 16-bit type word
//   objects(id, note_id, compression, size, stored_size, owner_boot, owner_pid, owner_start)
//       note_id NULL = attached to a note not yet saved; the owner fields name the process
//   object_chunks(object_id, seq, data)           the object's bytes in pieces (files made
//       before: the same columns in a table without row IDs, read and written the same way)
//   acl(name COLLATE NOCASE, level, flags)
//   doc_counts(form, n)                           changes to the counts of documents
//       (doc_counts.h); files made before have none
// Databases made now also hold three partial indexes of the items for searches
// (items_odd, items_small, items_large: see search_notes_sql.h); files made before have none.
#pragma once

#include <cstdint>

namespace notes {

inline constexpr int32_t kApplicationId = 0x514E5344;  // "QNSD"
inline constexpr int32_t kSchemaVersion = 1;

inline constexpr const char kSchema[] =
    "CREATE TABLE dbinfo(id INTEGER PRIMARY KEY CHECK (id = 1), created INTEGER NOT NULL,"
    " db_class INTEGER NOT NULL, info BLOB NOT NULL);"
    "CREATE TABLE notes(id INTEGER PRIMARY KEY AUTOINCREMENT, class INTEGER NOT NULL,"
    " oid BLOB NOT NULL, modified INTEGER NOT NULL, revision INTEGER NOT NULL,"
    " deleted INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX notes_modified ON notes(modified);"
    "CREATE TABLE items(note_id INTEGER NOT NULL, position INTEGER NOT NULL, name TEXT NOT NULL,"
    " flags INTEGER NOT NULL, type INTEGER NOT NULL, value BLOB NOT NULL,"
    " PRIMARY KEY (note_id, position)) WITHOUT ROWID;"
    "CREATE TABLE objects(id INTEGER PRIMARY KEY AUTOINCREMENT, note_id INTEGER,"
    " compression INTEGER NOT NULL, size INTEGER NOT NULL, stored_size INTEGER NOT NULL,"
    " owner_boot TEXT, owner_pid INTEGER, owner_start INTEGER);"
    "CREATE INDEX objects_note ON objects(note_id);"
    // A table with row IDs: its pieces (up to 256 KB each) live in the table's own tree, and
    // the key (object, piece) in an index of its own. In a table without row IDs every search
    // compared keys against whole rows, reading a piece's overflow pages each time.
    "CREATE TABLE object_chunks(object_id INTEGER NOT NULL, seq INTEGER NOT NULL,"
    " data BLOB NOT NULL, PRIMARY KEY (object_id, seq));"
    "CREATE TABLE acl(name TEXT PRIMARY KEY COLLATE NOCASE, level INTEGER NOT NULL,"
    " flags INTEGER NOT NULL);"
    "CREATE TABLE doc_counts(form TEXT NOT NULL, n INTEGER NOT NULL);"
    "CREATE INDEX doc_counts_form ON doc_counts(form);";

}  // namespace notes
