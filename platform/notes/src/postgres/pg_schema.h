// pg_schema.h - the tables of one Notes database on a PostgreSQL server, in its own schema:
// the tables of a database file (sqlite/sqlite_schema.h) in the server's types. Attachment
// pieces are bytea kept out of line uncompressed (they are compressed already where that
// pays).
#pragma once

#include <string>
#include <string_view>

namespace notes {

// Puts a value for each mark of a text below (values made by the stand-in, never a caller's).
inline void PgReplaceAll(std::string* text, std::string_view mark, std::string_view value) {
    for (size_t at = text->find(mark); at != std::string::npos; at = text->find(mark, at + value.size())) {
        text->replace(at, mark.size(), value);
    }
}

inline constexpr const char kPgCatalogue[] =
    "CREATE TABLE IF NOT EXISTS qel_catalogue(id bigserial PRIMARY KEY, path text NOT NULL UNIQUE,"
    " schema_name text NOT NULL UNIQUE, created timestamptz NOT NULL DEFAULT now())";

// Run with the new schema first in the search path. The collation nocase compares names
// without regard to case, as SQLite's NOCASE does (for ASCII letters; here for all letters),
// under the same name, so that the statements of the model read the same on both engines.
// A note saved without an ID takes the next one, and one saved with an ID moves the next one
// past it, as SQLite's AUTOINCREMENT does.
inline constexpr const char kPgSchema[] =
    "CREATE COLLATION nocase (provider = icu, locale = 'und-u-ks-level2', deterministic = false);"
    "CREATE TABLE dbinfo(id integer PRIMARY KEY CHECK (id = 1), created bigint NOT NULL,"
    " db_class integer NOT NULL, info bytea NOT NULL);"
    "CREATE TABLE notes(id bigserial PRIMARY KEY, class integer NOT NULL, oid bytea NOT NULL,"
    " modified bigint NOT NULL, revision bigint NOT NULL, deleted integer NOT NULL DEFAULT 0);"
    "CREATE INDEX notes_modified ON notes(modified);"
    "CREATE FUNCTION notes_id() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
    " IF NEW.id IS NULL THEN NEW.id := nextval('notes_id_seq');"
    " ELSIF NEW.id > (SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM notes_id_seq)"
    " THEN PERFORM setval('notes_id_seq', NEW.id); END IF; RETURN NEW; END $$;"
    "CREATE TRIGGER notes_id BEFORE INSERT ON notes FOR EACH ROW EXECUTE FUNCTION notes_id();"
    "CREATE TABLE items(note_id bigint NOT NULL, position integer NOT NULL, name text NOT NULL,"
    " flags integer NOT NULL, type integer NOT NULL, value bytea NOT NULL,"
    " PRIMARY KEY (note_id, position));"
    "CREATE TABLE objects(id bigserial PRIMARY KEY, note_id bigint, compression integer NOT NULL,"
    " size bigint NOT NULL, stored_size bigint NOT NULL, owner_boot text, owner_pid bigint,"
    " owner_start bigint);"
    "CREATE INDEX objects_note ON objects(note_id);"
    "CREATE TABLE object_chunks(object_id bigint NOT NULL, seq bigint NOT NULL,"
    " data bytea NOT NULL, PRIMARY KEY (object_id, seq));"
    "ALTER TABLE object_chunks ALTER COLUMN data SET STORAGE EXTERNAL;"
    "CREATE TABLE acl(name text COLLATE nocase PRIMARY KEY, level integer NOT NULL,"
    " flags integer NOT NULL);"
    "CREATE TABLE doc_counts(form text COLLATE \"C\" NOT NULL, n bigint NOT NULL);"
    "CREATE INDEX doc_counts_form ON doc_counts(form);";

// The functions of saves side by side into one database, made after its tables; @S@ stands
// for the database's schema and @K@ for the key of its transaction lock (its catalogue ID).
// The saves of notes take that lock shared, and draw their modification time from the
// server's clock only once they hold it; so whoever takes it exclusively, however briefly,
// waits for every save that may have drawn a time before it. A table of modified notes first
// reads the clock and then does so: every save whose time is at most that time less 1 us is
// then visible, and every save it did not see draws a later time. The session lock is let go
// on every way out, also on a cancel. Any role may call them: they take no arguments, and
// their search path is fixed, so that no caller's function, operator or setting takes part.
inline constexpr const char kPgOrderedSaves[] = R"SQL(
CREATE OR REPLACE FUNCTION @S@.notes_stamp() RETURNS bigint
LANGUAGE plpgsql VOLATILE SET search_path = pg_catalog, pg_temp AS $o$
BEGIN
  PERFORM pg_advisory_xact_lock_shared(@K@);
  RETURN floor(extract(epoch FROM clock_timestamp()) * 1000000)::bigint;
END $o$;
CREATE OR REPLACE FUNCTION @S@.notes_taken() RETURNS bigint
LANGUAGE plpgsql VOLATILE SET search_path = pg_catalog, pg_temp AS $o$
DECLARE
  t bigint := floor(extract(epoch FROM clock_timestamp()) * 1000000)::bigint - 1;
BEGIN
  PERFORM pg_advisory_lock(@K@);
  PERFORM pg_advisory_unlock(@K@);
  RETURN t;
EXCEPTION WHEN OTHERS OR query_canceled THEN
  PERFORM pg_advisory_unlock(@K@);
  RAISE;
END $o$;
GRANT EXECUTE ON FUNCTION @S@.notes_stamp(), @S@.notes_taken() TO PUBLIC;
)SQL";

}  // namespace notes
