// server_access.cc - access on a server whose databases live on PostgreSQL: the current user
// as the server names it, installing access, and the mapping of the server's roles to Notes
// names (postgres/pg_access.h).
#include "server_access.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ini.h"
#include "notes_fault.h"
#include "paths.h"
#include "postgres/pg_access.h"

using namespace notes;

namespace {

// A connection to the server's PostgreSQL database as the setting's role.
NotesStatus connectTo(const char* server, std::unique_ptr<PgConnection>* conn) {
    if (!server || !*server) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    std::optional<std::string> conninfo = ServerConnection(server);
    // A server name without a connection setting ends here, before any connection is tried.
    if (!conninfo) {
        return NOTES_ERR_DB_NOT_FOUND;
    }
    return PgConnection::Open(*conninfo, "", conn);
}

// What each server connection said of the user (nullopt: no access there).
struct ServerUsers {
    // Guards byConninfo; ServerUserName also holds it while it connects, so threads asking at the
    // same time wait for one answer instead of each opening a connection.
    std::mutex mutex;
    // Keyed by the connection string, not the server name: two names with the same string share
    // one entry.
    std::map<std::string, std::optional<std::string>> byConninfo;
};

ServerUsers& serverUsers() {
    // Never deleted, so it stays usable while other static objects are destroyed at process exit.
    static auto* users = new ServerUsers;
    return *users;
}

}  // namespace

namespace notes {

NotesStatus ServerUserName(std::string* name) {
    std::optional<std::string> home = IniValue("MAILSERVER");
    // MAILSERVER unset, empty or naming a server without a connection setting all give nullopt,
    // and so NOTES_ERR_ACL_NO_ENTRY.
    std::optional<std::string> conninfo = home && !home->empty() ? ServerConnection(*home) : std::nullopt;
    if (!conninfo) {
        return NOTES_ERR_ACL_NO_ENTRY;
    }
    ServerUsers& users = serverUsers();
    std::lock_guard<std::mutex> hold(users.mutex);
    auto it = users.byConninfo.find(*conninfo);
    if (it == users.byConninfo.end()) {
        std::unique_ptr<PgConnection> conn;
        std::string user;
        bool onServer = false;
        // PgUserName runs only once Open has succeeded, since it dereferences conn.
        if (PgConnection::Open(*conninfo, "", &conn) != NOTES_OK ||
            PgUserName(*conn, &user, &onServer) != NOTES_OK) {
            return NOTES_ERR_USER_NAME;  // asked again next time
        }
        // A nullopt is stored too: a server without access is remembered as such and not asked
        // again until ForgetServerUsers, unlike a failure, which leaves no entry.
        it = users.byConninfo.emplace(*conninfo, onServer ? std::optional<std::string>(user) : std::nullopt).first;
    }
    if (!it->second) {
        return NOTES_ERR_ACL_NO_ENTRY;
    }
    *name = *it->second;
    return NOTES_OK;
}

void ForgetServerUsers() {
    ServerUsers& users = serverUsers();
    std::lock_guard<std::mutex> hold(users.mutex);
    users.byConninfo.clear();
}

}  // namespace notes

extern "C" {

NotesStatus NSFServerAccessSetup(const char* server) {
    NOTES_FAULT_POINT("NSFServerAccessSetup");
    std::unique_ptr<PgConnection> conn;
    if (NotesStatus s = connectTo(server, &conn)) {
        return s;
    }
    return PgAccessInstall(*conn);
}

NotesStatus NSFServerUserSet(const char* server, const char* role, const char* notesName) {
    NOTES_FAULT_POINT("NSFServerUserSet");
    if (!role || !*role) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    std::unique_ptr<PgConnection> conn;
    if (NotesStatus s = connectTo(server, &conn)) {
        return s;
    }
    // A null notesName reaches PgUserSet as an empty string, so the two cannot be told apart
    // there.
    return PgUserSet(*conn, role, notesName ? notesName : "");
}

NotesStatus NSFServerUserEnum(const char* server, NotesServerUserProc proc, void* context) {
    NOTES_FAULT_POINT("NSFServerUserEnum");
    if (!proc) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    std::unique_ptr<PgConnection> conn;
    if (NotesStatus s = connectTo(server, &conn)) {
        return s;
    }
    // The list is complete before the first callback, so a failed listing never calls proc.
    std::vector<std::pair<std::string, std::string>> users;
    if (NotesStatus s = PgUserList(*conn, &users)) {
        return s;
    }
    for (const auto& [role, name] : users) {
        // A nonzero status from proc ends the enumeration and is returned unchanged. The two
        // strings belong to the local list, so proc must copy what it wants to keep.
        if (NotesStatus s = proc(context, role.c_str(), name.c_str())) {
            return s;
        }
    }
    return NOTES_OK;
}

}  // extern "C"
