// database.cc - opening, creating and sharing database connections; the rows of a new
// database.
#include "database.h"

#include <unistd.h>

#include <chrono>
#include <list>
#include <map>

#include "objects.h"
#include "paths.h"
#include "postgres/pg_catalogue.h"
#include "sqlite/sqlite_connection.h"
#include "text_util.h"

namespace notes {
namespace {

std::map<std::string, std::weak_ptr<Database>>& openDatabases() {
    static auto* m = new std::map<std::string, std::weak_ptr<Database>>;
    return *m;
}

pid_t& sharingPid() {
    static pid_t pid = ::getpid();
    return pid;
}

// Idle connections: kept after their last user let go, newest first, so that opening the same
// file again costs a stat instead of an SQLite open, a schema read and statement preparation.
// A handful is enough for the files one call sequence uses (folder ID table, a folder, the
// address book, the template).
constexpr size_t kIdleLimit = 8;

struct IdleConnection {
    std::unique_ptr<Database> db;
    FileStamp stamp;
};

std::list<IdleConnection>& idleConnections() {
    static auto* l = new std::list<IdleConnection>;
    return *l;
}

// A child of fork() must not share its parent's connections, nor close them: SQLite
// connections do not survive a fork, and closing one in the child could checkpoint or lock
// files under the parent's feet. The child forgets them (their memory is left as it is).
void forgetParentConnections() {
    if (sharingPid() != ::getpid()) {
        openDatabases().clear();
        for (IdleConnection& idle : idleConnections()) {
            (void)idle.db.release();
        }
        idleConnections().clear();
        sharingPid() = ::getpid();
    }
}

}  // namespace

int64_t MicrosFromTime(const NotesTime& t) {
    return static_cast<int64_t>((static_cast<uint64_t>(t.word[1]) << 32) | t.word[0]);
}

NotesTime TimeFromMicros(int64_t us) {
    NotesTime t;
    t.word[0] = static_cast<uint32_t>(static_cast<uint64_t>(us) & 0xFFFFFFFFu);
    t.word[1] = static_cast<uint32_t>(static_cast<uint64_t>(us) >> 32);
    return t;
}

int64_t NowMicros() {
    static int64_t last = 0;
    int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    if (now <= last) {
        now = last + 1;
    }
    last = now;
    return now;
}

uint64_t Database::NextSerial() {
    static uint64_t last = 0;
    return ++last;
}

bool Database::prepareIdle(bool keepPages) {
    if (!ready_ || !conn_ || conn_->inTransaction()) {
        return false;  // a transaction left open: close it the way a close would
    }
    for (auto& entry : cache_) {
        entry.second->reset();
    }
    // The log is left as it is: checkpointing and emptying it at every close cost four disk
    // flushes per saved note. Whatever the log holds is safe on the disk already (every commit
    // flushes it); the file is brought up to date when the connection is closed for good, and
    // by SQLite whenever the log grows long.
    // SQLite itself notices what other connections commit and drops its pages then; a file
    // rewritten behind SQLite's back changes the file's times, which the stamp compares at
    // the next use. Only where the times cannot tell (changed within a clock tick) are the
    // pages dropped, to be read afresh at the next use.
    if (!keepPages) {
        conn_->releaseCache();
    }
    return true;
}

void Database::Release(Database* db) {
    std::unique_ptr<Database> owned(db);
    auto& open = openDatabases();
    if (auto it = open.find(db->path_); it != open.end() && it->second.expired()) {
        open.erase(it);
    }
    FileStamp stamp;  // none for a server's database: the server sees every machine's writes
    if (sharingPid() != ::getpid()) {
        return;  // closed
    }
    if (IsServerLocation(db->path_) ? !db->prepareIdle(true)
                                    : !StampOf(db->path_, &stamp) || !db->prepareIdle(!RecentlyChanged(stamp))) {
        return;  // closed
    }
    auto& idle = idleConnections();
    idle.push_front(IdleConnection{std::move(owned), stamp});
    while (idle.size() > kIdleLimit) {
        idle.pop_back();
    }
}

void Database::CloseIdle(const std::string& fullPath) {
    forgetParentConnections();
    const std::string key = IsServerLocation(fullPath) ? fullPath : FileKey(fullPath);
    idleConnections().remove_if([&](const IdleConnection& idle) { return idle.db->path_ == key; });
}

void Database::CloseAllIdle() {
    forgetParentConnections();
    idleConnections().clear();
}

Database::~Database() {
    cache_.clear();  // statements before the connection
    conn_.reset();
    auto& open = openDatabases();
    auto it = open.find(path_);
    if (it != open.end() && it->second.expired()) {
        open.erase(it);
    }
}

bool Database::hasItemIndexes() {
    if (itemIndexes_ < 0) {
        itemIndexes_ = conn_->itemIndexes();  // asked again next time when it cannot tell
    }
    return itemIndexes_ == 1;
}

int Database::keepsCounts() {
    if (keepsCounts_ < 0) {
        int rc = conn_->keepsCounts();
        if (rc != 0 && rc != 1) return rc;
        keepsCounts_ = rc;
    }
    return keepsCounts_;
}

int Database::drawsStamps() {
    if (drawsStamps_ < 0) {
        int rc = conn_->drawsStamps();
        if (rc != 0 && rc != 1) return rc;
        drawsStamps_ = rc;
    }
    return drawsStamps_;
}

Stmt& Database::stmt(const char* sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
        it = cache_.emplace(sql, conn_->prepare(sql, true)).first;
    }
    return *it->second;
}

bool Database::IsOpen(const std::string& fullPath) {
    forgetParentConnections();
    auto& open = openDatabases();
    auto it = open.find(IsServerLocation(fullPath) ? fullPath : FileKey(fullPath));
    return it != open.end() && !it->second.expired();
}

// Unsaved attachments that processes which died have left behind are collected at every
// open; a kept connection skips it while the log shows that nobody committed anything since
// it last looked (a dead process's attachment data got there by a commit).
NotesStatus Database::collectOrphans() {
    const LogStamp log = LogStampOf(path_);
    if (collectedOnce_ && log.present && log == collected_) {
        return NOTES_OK;
    }
    if (NotesStatus s = CollectOrphanObjects(*this)) {
        return s;
    }
    collected_ = LogStampOf(path_);
    collectedOnce_ = true;
    return NOTES_OK;
}

NotesStatus serverOf(const std::string& location, std::string* conninfo, std::string* file) {
    std::string server;
    if (NotesStatus s = SplitNetPath(location, &server, file)) {
        return s;
    }
    std::optional<std::string> c = ServerConnection(server);
    if (!c) {
        return NOTES_ERR_DB_NOT_FOUND;  // the setting went away since the name was resolved
    }
    *conninfo = *c;
    return NOTES_OK;
}

NotesStatus Database::finishOpen(const std::shared_ptr<Database>& db) {
    {
        ScopedStmt info(*db, "SELECT created FROM dbinfo WHERE id = 1");
        int rc = info->step();
        if (rc != kRow) {
            return rc == kDone || !info->ok() ? NOTES_ERR_DB_DAMAGED : StatusOf(rc);
        }
        db->id_ = TimeFromMicros(info->int64(0));
    }
    if (NotesStatus s = db->collectOrphans()) {
        return s;
    }
    db->ready_ = true;
    openDatabases()[db->path_] = db;
    return NOTES_OK;
}

// A database on a server: shared within the process and kept idle like a file, without file
// times (the server shows each connection what every machine committed).
NotesStatus Database::openOnServer(const std::string& location, std::shared_ptr<Database>* out) {
    auto& open = openDatabases();
    if (auto it = open.find(location); it != open.end()) {
        if (auto shared = it->second.lock()) {
            *out = shared;
            return NOTES_OK;
        }
    }
    auto& idle = idleConnections();
    for (auto it = idle.begin(); it != idle.end(); ++it) {
        if (it->db->path_ != location) {
            continue;
        }
        std::unique_ptr<Database> kept = std::move(it->db);
        idle.erase(it);
        // Its first query tells whether the connection still holds: one that the server
        // dropped meanwhile (a restart), or whose database went, is closed and the database
        // opened afresh below.
        if (kept->collectOrphans() != NOTES_OK) {
            break;
        }
        std::shared_ptr<Database> shared(kept.release(), &Database::Release);
        open[location] = shared;
        *out = shared;
        return NOTES_OK;
    }
    std::string conninfo, file;
    if (NotesStatus s = serverOf(location, &conninfo, &file)) {
        return s;
    }
    std::shared_ptr<Database> db(new Database, &Database::Release);
    db->path_ = location;
    {
        std::unique_ptr<PgConnection> conn;
        if (NotesStatus s = PgOpenDatabase(conninfo, file, &conn)) {
            return s;
        }
        db->conn_ = std::move(conn);
    }
    if (NotesStatus s = finishOpen(db)) {
        return s;
    }
    *out = db;
    return NOTES_OK;
}

NotesStatus Database::Delete(const std::string& location) {
    forgetParentConnections();
    std::string conninfo, file;
    if (NotesStatus s = serverOf(location, &conninfo, &file)) {
        return s;
    }
    return PgDeleteDatabase(conninfo, file);
}

NotesStatus Database::Open(const std::string& fullPath, std::shared_ptr<Database>* out) {
    forgetParentConnections();
    if (IsServerLocation(fullPath)) {
        return openOnServer(fullPath, out);
    }
    auto& open = openDatabases();
    auto& idle = idleConnections();
    // A kept connection of the very file the name leads to (whatever the spelling): used
    // again without resolving the name first.
    FileStamp named;
    if (StampOf(fullPath, &named)) {
        for (auto it = idle.begin(); it != idle.end(); ++it) {
            if (it->stamp == named) {
                std::unique_ptr<Database> db = std::move(it->db);
                idle.erase(it);
                if (db->collectOrphans() != NOTES_OK) {
                    break;  // closed; opened afresh below
                }
                std::shared_ptr<Database> shared(db.release(), &Database::Release);
                open[shared->path_] = shared;
                *out = shared;
                return NOTES_OK;
            }
        }
    }
    const std::string key = FileKey(fullPath);
    if (auto it = open.find(key); it != open.end()) {
        if (auto shared = it->second.lock()) {
            *out = shared;
            return NOTES_OK;
        }
    }
    for (auto it = idle.begin(); it != idle.end(); ++it) {
        if (it->db->path_ != key) {
            continue;
        }
        IdleConnection kept = std::move(*it);
        idle.erase(it);
        FileStamp now;
        const bool found = StampOf(key, &now);
        if (!found || !(now == kept.stamp)) {
            // Gone or replaced: closed as usual (its log goes into the old file). Cut or
            // rewritten behind SQLite's back: closed without writing into the file. Either
            // way the name is opened afresh below.
            if (found && now.dev == kept.stamp.dev && now.ino == kept.stamp.ino) {
                kept.db->conn_->closeWithoutWriting();
            }
            break;
        }
        if (kept.db->collectOrphans() != NOTES_OK) {
            break;
        }
        std::shared_ptr<Database> shared(kept.db.release(), &Database::Release);
        open[key] = shared;
        *out = shared;
        return NOTES_OK;
    }
    std::shared_ptr<Database> db(new Database, &Database::Release);
    db->path_ = key;
    {
        std::unique_ptr<SqliteConnection> conn;
        if (NotesStatus s = SqliteConnection::Open(fullPath, &conn)) {
            return s;
        }
        db->conn_ = std::move(conn);
    }
    if (NotesStatus s = finishOpen(db)) {
        return s;
    }
    *out = db;
    return NOTES_OK;
}

namespace {

// The rows of a new database: its information, and an access list of -Default- and the
// creator, both managers.
int fillNewDatabase(Connection& conn, uint16_t dbClass) {
    char user[256];
    std::string storeName;
    uint16_t level = 0, flags = 0;
    if (conn.storeUser(&storeName, &level, &flags) == kRow) {
        // The server's name for the connected role ("" for none: -Default- is all it gets).
        CopyOut(storeName, user, sizeof user);
    } else if (NotesUserNameGet(user, sizeof user) != NOTES_OK) {
        user[0] = '\0';
    }
    auto ins = conn.prepare("INSERT INTO dbinfo(id, created, db_class, info) VALUES (1, ?, ?, ?)", false);
    char info[NOTES_DBINFO_SIZE] = {0};
    int rc = ins->bind(1, NowMicros()).bind(2, dbClass).bindBlob(3, info, sizeof info).run();
    for (const char* entry : {NOTES_ACL_DEFAULT_ENTRY, static_cast<const char*>(user)}) {
        if (rc == kDone && *entry) {
            auto acl = conn.prepare("INSERT INTO acl(name, level, flags) VALUES (?, ?, 0)"
                                    " ON CONFLICT (name) DO UPDATE SET name = excluded.name, level = excluded.level,"
                                    " flags = excluded.flags", false);
            rc = acl->bind(1, entry).bind(2, NOTES_ACCESS_MANAGER).run();
        }
    }
    return rc == kDone ? NOTES_OK : rc;
}

}  // namespace

NotesStatus Database::Create(const std::string& fullPath, uint16_t dbClass) {
    forgetParentConnections();
    auto fill = [dbClass](Connection& conn) { return fillNewDatabase(conn, dbClass); };
    if (IsServerLocation(fullPath)) {
        std::string conninfo, file;
        if (NotesStatus s = serverOf(fullPath, &conninfo, &file)) {
            return s;
        }
        return PgCreateDatabase(conninfo, file, fill);
    }
    return CreateDatabaseFile(fullPath, fill);
}

Database* DbFromHandle(NotesDbHandle h) {
    auto* o = Find<DbHandleObject>(h);
    return o ? o->db.get() : nullptr;
}

std::shared_ptr<Database> SharedDbFromHandle(NotesDbHandle h) {
    auto* o = Find<DbHandleObject>(h);
    return o ? o->db : nullptr;
}

}  // namespace notes
