// file_lock.h - a named lock of a database file: an exclusive flock of the lock file
// "<database file>.<name>" beside it (made with mode 0600 when missing). The lock belongs to
// the open file description, so it ends when the descriptor is closed or its process dies,
// also on a crash; a process that wants it waits until its holder lets go.
#pragma once

#include <string>

#include "inotes.h"

namespace notes {

// Takes the lock, waiting for its holder: *fd then holds it (close it to let go).
// NOTES_ERR_DB_ACCESS when the lock file cannot be opened for lack of rights, else
// NOTES_ERR_DB_IO on failure.
NotesStatus TakeFileLock(const std::string& databaseFile, const std::string& name, int* fd);

}  // namespace notes
