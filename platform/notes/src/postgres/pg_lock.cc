// pg_lock.cc - named locks of Notes databases on a server (session advisory locks).
#include "postgres/pg_lock.h"

#include <unistd.h>

#include <map>
#include <memory>

#include "postgres/pg_connection.h"

namespace notes {
namespace {

// The lock session of one connection string and how many locks it holds.
struct LockSession {
    std::unique_ptr<PgConnection> conn;
    int held = 0;
};

struct LockSessions {
    pid_t pid = 0;
    std::map<std::string, LockSession> byServer;
};

LockSessions& sessions() {
    static LockSessions s;
    return s;
}

}  // namespace

PgLockKeys PgNamedLockKeys(int64_t catalogueId, const std::string& name) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : name) {
        hash = (hash ^ c) * 16777619u;
    }
    const uint64_t id = static_cast<uint64_t>(catalogueId);
    return {static_cast<int32_t>(static_cast<uint32_t>(id ^ (id >> 32))), static_cast<int32_t>(hash)};
}

void PgForgetParentLocks() {
    LockSessions& s = sessions();
    if (s.pid != ::getpid()) {
        for (auto& [server, session] : s.byServer) {
            (void)session.conn.release();
        }
        s.byServer.clear();
        s.pid = ::getpid();
    }
}

NotesStatus PgTakeNamedLock(const std::string& conninfo, PgLockKeys keys) {
    PgForgetParentLocks();
    LockSession& session = sessions().byServer[conninfo];
    if (!session.conn) {
        if (NotesStatus s = PgConnection::Open(conninfo, "", &session.conn)) {
            sessions().byServer.erase(conninfo);
            return s;
        }
    }
    // The two-key form of the lock: its keys never meet those of the one-key transaction
    // locks of the saves and of the catalogue.
    auto lock = session.conn->prepare("SELECT pg_advisory_lock(?::int4, ?::int4)", false);
    const int rc = lock->bind(1, int64_t{keys.database}).bind(2, int64_t{keys.name}).run();
    if (rc != kDone) {
        if (session.held == 0) {
            sessions().byServer.erase(conninfo);
        }
        return StatusOf(rc);
    }
    ++session.held;
    return NOTES_OK;
}

NotesStatus PgReleaseNamedLock(const std::string& conninfo, PgLockKeys keys) {
    PgForgetParentLocks();
    auto it = sessions().byServer.find(conninfo);
    if (it == sessions().byServer.end()) {
        return NOTES_ERR_DB_IO;
    }
    LockSession& session = it->second;
    NotesStatus result = NOTES_OK;
    {
        auto unlock = session.conn->prepare("SELECT pg_advisory_unlock(?::int4, ?::int4)", false);
        const int rc = unlock->bind(1, int64_t{keys.database}).bind(2, int64_t{keys.name}).step();
        if (rc != kRow) {
            result = rc == kDone ? NOTES_ERR_DB_IO : StatusOf(rc);
        } else if (unlock->int64(0) == 0) {
            result = NOTES_ERR_DB_IO;  // the session that held it is not the one we have now
        }
    }
    if (--session.held <= 0) {
        sessions().byServer.erase(it);
    }
    return result;
}

}  // namespace notes
