// server_access.h - the current user where the home server (NOTES.INI MAILSERVER) keeps its
// databases on a PostgreSQL server with access set up: the server's word, not NOTES.INI's.
#pragma once

#include <string>

#include "inotes.h"

namespace notes {

// NOTES_OK with *name the Notes name of the role the home server's connection authenticates
// as (the role's own name when it has no mapping); NOTES_ERR_ACL_NO_ENTRY when the home
// server is no such server (the user is the one NOTES.INI names); NOTES_ERR_USER_NAME when
// the server cannot say. Asked once per server connection while the stand-in is started.
NotesStatus ServerUserName(std::string* name);

// Forgets what the servers said (at the process's last NotesTerm).
void ForgetServerUsers();

}  // namespace notes
