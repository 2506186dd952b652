// named_lock.cc - NSFDbNamedLock: exclusive locks of a name on a database, held by the
// process until it lets them go or ends. On a database file the lock is a flock of a lock
// file beside it (sqlite/file_lock.h); on a database on a server it is a session advisory lock
// of the server (postgres/pg_lock.h), so that processes on other machines take turns too.
#include <unistd.h>

#include <map>
#include <string>

#include "named_lock.h"

#include "database.h"
#include "notes_fault.h"
#include "paths.h"
#include "postgres/pg_connection.h"
#include "postgres/pg_lock.h"
#include "sqlite/file_lock.h"

using namespace notes;

namespace {

constexpr size_t kMaxLockName = 64;

// A lock this process holds: the descriptor of its lock file, or its server and keys.
struct HeldLock {
    int fd = -1;
    std::string conninfo;
    PgLockKeys keys{};
};

struct HeldLocks {
    pid_t pid = 0;
    std::map<std::string, HeldLock> byKey;  // "<database location>\n<name>"
};

// The locks of this process; a child starts without its parent's (whose flock descriptors it
// closes, which leaves the parent's locks in place, and whose server sessions it leaves alone).
HeldLocks& heldLocks() {
    static HeldLocks held;
    if (held.pid != ::getpid()) {
        for (auto& [key, lock] : held.byKey) {
            if (lock.fd >= 0) {
                ::close(lock.fd);
            }
        }
        held.byKey.clear();
        PgForgetParentLocks();
        held.pid = ::getpid();
    }
    return held;
}

// Letters, digits and '_': a name that is a plain part of a file name on every system.
bool validLockName(const char* name) {
    if (name == nullptr || *name == '\0') {
        return false;
    }
    size_t n = 0;
    for (const char* p = name; *p; ++p, ++n) {
        const char c = *p;
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain || n >= kMaxLockName) {
            return false;
        }
    }
    return true;
}

// Lets a lock go: its descriptor closed (whatever close says, it is gone), or its server lock
// given back.
NotesStatus releaseLock(const HeldLock& lock) {
    if (lock.fd >= 0) {
        ::close(lock.fd);
        return NOTES_OK;
    }
    return PgReleaseNamedLock(lock.conninfo, lock.keys);
}

NotesStatus takeLock(Database& db, const std::string& name, HeldLock* lock) {
    if (!IsServerLocation(db.path())) {
        return TakeFileLock(db.path(), name, &lock->fd);
    }
    std::string file;
    if (NotesStatus s = serverOf(db.path(), &lock->conninfo, &file)) {
        return s;
    }
    lock->keys = PgNamedLockKeys(static_cast<PgConnection&>(db.conn()).lockKey(), name);
    return PgTakeNamedLock(lock->conninfo, lock->keys);
}

}  // namespace

void notes::ReleaseAllNamedLocks() {
    HeldLocks& held = heldLocks();
    for (const auto& [key, lock] : held.byKey) {
        (void)releaseLock(lock);
    }
    held.byKey.clear();
}

extern "C" {

NotesStatus NSFDbNamedLock(NotesDbHandle db, const char* name, uint16_t take) {
    NOTES_FAULT_POINT("NSFDbNamedLock");
    Database* d = DbFromHandle(db);
    if (!d) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (!validLockName(name) || take > 1) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    HeldLocks& held = heldLocks();
    const std::string key = d->path() + '\n' + name;
    auto it = held.byKey.find(key);
    if (take) {
        if (it != held.byKey.end()) {
            return NOTES_ERR_LOCKED;
        }
        HeldLock lock;
        if (NotesStatus s = takeLock(*d, name, &lock)) {
            return s;
        }
        held.byKey.emplace(key, std::move(lock));
        return NOTES_OK;
    }
    if (it == held.byKey.end()) {
        return NOTES_ERR_LOCKED;
    }
    HeldLock lock = std::move(it->second);
    held.byKey.erase(it);
    return releaseLock(lock);
}

}  // extern "C"
