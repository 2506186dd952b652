// search_notes_sql.h - the item indexes of new databases and the search queries that use them,
// in one place, since SQLite uses a partial index only for a query that repeats the index's
// condition word for word. Files made before have none of the indexes (and are never given
// them); a search of such a file reads the items by scanning the rows of its notes.
//
//   items_odd(note_id)  the rows a note load refuses or reads unusually: a name that is not
//       text (NULL, a number, a blob), empty or longer than 255 bytes; a value shorter than a
//       type word. Nearly always empty. Only the values' sizes are looked at, so that large
//       values are never read.
//   items_small(name COLLATE NOCASE, note_id, position, value)  every item whose value is at
//       most 256 long (SQLite's length: bytes; for a value stored as text, its characters up
//       to the first NUL), so that the items of one name are read from the index alone, in
//       note and position order
//   items_large(name COLLATE NOCASE, note_id)  every other item with a value
#pragma once

namespace notes::item_sql {

#define NOTES_ITEMS_ODD                                                   \
    "name IS NULL OR name < '' OR name >= x'' OR length(value) < 2 OR" \
    " length(CAST(name AS BLOB)) NOT BETWEEN 1 AND 255"
#define NOTES_ITEMS_SMALL "length(value) <= 256"
#define NOTES_ITEMS_LARGE "length(value) > 256"

inline constexpr const char* kCreateIndexes[] = {
    "CREATE INDEX items_odd ON items(note_id) WHERE " NOTES_ITEMS_ODD,
    "CREATE INDEX items_small ON items(name COLLATE NOCASE, note_id, position, value) WHERE "
    NOTES_ITEMS_SMALL,
    "CREATE INDEX items_large ON items(name COLLATE NOCASE, note_id) WHERE " NOTES_ITEMS_LARGE,
};

// Whether a run of notes (IDs ?1 to ?2) has an odd row.
inline constexpr const char* kOddQuery =
    "SELECT 1 FROM items WHERE note_id BETWEEN ?1 AND ?2 AND (" NOTES_ITEMS_ODD ") LIMIT 1";
// Whether an item of name ?1 in a run (?2 to ?3) has a large value.
inline constexpr const char* kLargeQuery =
    "SELECT 1 FROM items WHERE name = ?1 COLLATE NOCASE AND note_id BETWEEN ?2 AND ?3 AND "
    NOTES_ITEMS_LARGE " LIMIT 1";
// The items of name ?1 with small values in a run (?2 to ?3): note ID and value, in the order
// a load reads them. For a name without NUL bytes (a search's names have none) and stored
// names that are text, NOCASE equality is the load's own name match: the same length, the
// same bytes but for the case of ASCII letters.
inline constexpr const char* kSmallQuery =
    "SELECT note_id, value FROM items WHERE name = ?1 COLLATE NOCASE AND note_id BETWEEN"
    " ?2 AND ?3 AND " NOTES_ITEMS_SMALL " ORDER BY note_id, position";

#undef NOTES_ITEMS_ODD
#undef NOTES_ITEMS_SMALL
#undef NOTES_ITEMS_LARGE

// Each query with the words its plan must show (EXPLAIN QUERY PLAN): the index it is meant
// to use; a query planned otherwise (an unforeseen SQLite) makes the search scan instead.
struct PlannedQuery {
    const char* sql;
    const char* plan;
};
inline constexpr PlannedQuery kPlannedQueries[] = {
    {kOddQuery, "USING INDEX items_odd "},
    {kLargeQuery, "USING INDEX items_large "},
    {kSmallQuery, "USING COVERING INDEX items_small "},
};

}  // namespace notes::item_sql
