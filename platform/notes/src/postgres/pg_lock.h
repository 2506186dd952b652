// pg_lock.h - a named lock of a Notes database on a server: a session advisory lock of the
// server, on the pair of keys (the database's catalogue ID, a hash of the name). It is held
// by a session of its own, one per server connection string in a process, that stays open
// while the process holds any lock there: the server ends it, and so frees the locks, when
// the process ends or dies on whatever machine, and no process ID or file of any machine
// plays a part. A process that wants a lock waits until its holder lets go (or until a lock
// or statement timeout of the connection string, with NOTES_ERR_DB_BUSY).
#pragma once

#include <cstdint>
#include <string>

#include "inotes.h"

namespace notes {

// The two keys of the lock of a name on the Notes database of that catalogue ID (the name's
// key is FNV-1a of its bytes, the same on every machine).
struct PgLockKeys {
    int32_t database;
    int32_t name;
};
PgLockKeys PgNamedLockKeys(int64_t catalogueId, const std::string& name);

// Takes the lock, waiting for its holder. NOTES_ERR_DB_IO or NOTES_ERR_DB_ACCESS when the
// server cannot be reached or refuses us, NOTES_ERR_DB_BUSY past a lock timeout.
NotesStatus PgTakeNamedLock(const std::string& conninfo, PgLockKeys keys);
// Lets it go; the lock session is closed with the last lock. NOTES_ERR_DB_IO when the lock
// was no longer held (the server ended its session meanwhile, by a restart or a cut).
NotesStatus PgReleaseNamedLock(const std::string& conninfo, PgLockKeys keys);
// A child process forgets its parent's lock sessions (without touching them: they are the
// parent's).
void PgForgetParentLocks();

}  // namespace notes
