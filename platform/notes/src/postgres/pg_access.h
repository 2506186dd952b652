// pg_access.h - access on a PostgreSQL server: the server knows who connected (the role it
// authenticated) and holds every role to its level in each Notes database's access list
// (pg_access_sql.h has the server's side). A server database gets this once its
// administrator has installed it (notesdb server setup); until then it works as before, with
// the user NOTES.INI names and the checks left to the callers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "postgres/pg_connection.h"

namespace notes {

// Installs the roles' side of access (the mapping of roles to Notes names, the functions
// that create and delete databases, the policies of every database already there) into the
// server database the connection reaches, owned by the connected role. Safe to run again;
// it also brings the policies of older databases up to date.
NotesStatus PgAccessInstall(PgConnection& conn);

// Whether the server database the connection reaches has access installed.
NotesStatus PgAccessInstalled(PgConnection& conn, bool* installed);

// Creates the schema of a Notes database through the server's function (within the
// connection's transaction, whose catalogue lock it takes): its ID and schema, or
// NOTES_ERR_DB_EXISTS.
NotesStatus PgAccessCreate(PgConnection& conn, const std::string& path, int64_t* id, std::string* schema);

// Deletes the Notes database at path when the connected role is its manager:
// NOTES_ERR_DB_NOT_FOUND, NOTES_ERR_NOT_AUTHORIZED.
NotesStatus PgAccessDelete(PgConnection& conn, const std::string& path);

// The connected role's Notes name ("" without one) and its level and flags in the Notes
// database of the connection's schema: kRow, kDone where the database is not under access
// (the caller then goes by NOTES.INI), or a failure.
int PgAccessOf(PgConnection& conn, std::string* name, uint16_t* level, uint16_t* flags);

// The current user of a server with access installed: the Notes name the connected role
// maps to, or the role's own name when it has none (*onServer true); *onServer false when
// the server has no access installed.
NotesStatus PgUserName(PgConnection& conn, std::string* name, bool* onServer);

// The mapping of roles to Notes names (the administrator's: the table is closed to others).
// A name of "" removes the role's entry (NOTES_ERR_ACL_NO_ENTRY when it had none).
NotesStatus PgUserSet(PgConnection& conn, const std::string& role, const std::string& notesName);
NotesStatus PgUserList(PgConnection& conn, std::vector<std::pair<std::string, std::string>>* users);

}  // namespace notes
