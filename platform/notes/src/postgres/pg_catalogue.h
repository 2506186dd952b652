// pg_catalogue.h - Notes databases on a PostgreSQL server: one server database holds many of
// them, each in a schema of its own (the same tables as a database file), listed in a
// catalogue by path.
//
//   qel_catalogue(id, path UNIQUE, schema_name UNIQUE, created)
//
// Making, removing and listing go through the catalogue in transactions that take its lock,
// so that two machines creating one path cannot both win and nobody opens a half-made
// database: the schema and its entry appear together at the commit.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "postgres/pg_connection.h"

namespace notes {

// The key of the catalogue's own transaction lock (a number no database's key takes: those
// are catalogue IDs, from 1 up).
inline constexpr int64_t kPgCatalogueLock = -0x514E5344;

// Creates the Notes database at path: its schema and tables, then whatever fill writes, in
// one transaction. NOTES_ERR_DB_EXISTS when the path is taken.
NotesStatus PgCreateDatabase(const std::string& conninfo, const std::string& path,
                             const std::function<int(Connection&)>& fill);
// Connects to the Notes database at path. NOTES_ERR_DB_NOT_FOUND when there is none.
NotesStatus PgOpenDatabase(const std::string& conninfo, const std::string& path,
                           std::unique_ptr<PgConnection>* out);
// Removes the Notes database at path with all it holds. NOTES_ERR_DB_NOT_FOUND when none.
NotesStatus PgDeleteDatabase(const std::string& conninfo, const std::string& path);
// The paths of the server's Notes databases, in order.
NotesStatus PgListDatabases(const std::string& conninfo, std::vector<std::string>* paths);

}  // namespace notes
