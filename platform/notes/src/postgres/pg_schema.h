// pg_schema.h - the tables of one Notes database on a PostgreSQL server, in its own schema:
// the tables of a database file (sqlite/sqlite_schema.h) in the server's types. Attachment
// pieces are bytea kept out of line uncompressed (they are compressed already where that
// pays).
#pragma once

namespace notes {

inline constexpr const char kPgCatalogue[] =
    "CREATE TABLE IF NOT EXISTS qel_catalogue(id bigserial PRIMARY KEY, path text NOT NULL UNIQUE,"
    " schema_name text NOT NULL UNIQUE, created timestamptz NOT NULL DEFAULT now())";

// Run with the new schema first in the search path.
inline constexpr const char kPgSchema[] =
    "CREATE TABLE dbinfo(id integer PRIMARY KEY CHECK (id = 1), created bigint NOT NULL,"
    " db_class integer NOT NULL, info bytea NOT NULL);"
    "CREATE TABLE notes(id bigserial PRIMARY KEY, class integer NOT NULL, oid bytea NOT NULL,"
    " modified bigint NOT NULL, revision bigint NOT NULL, deleted integer NOT NULL DEFAULT 0);"
    "CREATE INDEX notes_modified ON notes(modified);"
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
    "CREATE TABLE acl(name text PRIMARY KEY, level integer NOT NULL, flags integer NOT NULL);"
    "CREATE UNIQUE INDEX acl_name_nocase ON acl(lower(name));";

}  // namespace notes
