// database.cc - opening, creating and sharing database connections; the schema.
#include "database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <algorithm>
#include <ctime>
#include <list>
#include <map>

#include "file_times.h"
#include "objects.h"
#include "search_notes_sql.h"

namespace notes {
namespace {

constexpr int kBusyTimeoutMs = 30000;

const char* const kSchema =
    "CREATE TABLE dbinfo(id INTEGER PRIMARY KEY CHECK (id = 1), created INTEGER NOT NULL,"
    " db_class INTEGER NOT NULL, info BLOB NOT NULL);"
    "CREATE TABLE notes(id INTEGER PRIMARY KEY AUTOINCREMENT, class INTEGER NOT NULL,"
    " oid BLOB NOT NULL, modified INTEGER NOT NULL, revision INTEGER NOT NULL,"
    " deleted INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX notes_modified ON notes(modified);"
    "CREATE TABLE items(note_id INTEGER NOT NULL, position INTEGER NOT NULL, name TEXT NOT NULL,"
    " flags INTEGER NOT NULL, type INTEGER NOT NULL, value BLOB NOT NULL,"
    " PRIMARY KEY (note_id, position)) WITHOUT ROWID;"
    "CREATE TABLE objects(id INTEGER PRIMARY KEY AUTOINCREMENT, note_id INTEGER,"
    " compression INTEGER NOT NULL, size INTEGER NOT NULL, stored_size INTEGER NOT NULL,"
    " owner_boot TEXT, owner_pid INTEGER, owner_start INTEGER);"
    "CREATE INDEX objects_note ON objects(note_id);"
    // A table with row IDs: its pieces (up to 256 KB each) live in the table's own tree, and
    // the key (object, piece) in an index of its own. In a table without row IDs every search
    // compared keys against whole rows, reading a piece's overflow pages each time.
    "CREATE TABLE object_chunks(object_id INTEGER NOT NULL, seq INTEGER NOT NULL,"
    " data BLOB NOT NULL, PRIMARY KEY (object_id, seq));"
    "CREATE TABLE acl(name TEXT PRIMARY KEY COLLATE NOCASE, level INTEGER NOT NULL,"
    " flags INTEGER NOT NULL);";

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

// What identifies the file an idle connection was kept for. The connection holds the file
// open, so its inode cannot be reused by another file meanwhile; a changed size says that the
// file was cut or rewritten behind SQLite's back, and such a file is opened (and checked)
// afresh.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    int64_t mtime = 0;
    int64_t ctime = 0;
    bool operator==(const FileStamp&) const = default;
};

bool stampOf(const std::string& path, FileStamp* out) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    *out = FileStamp{st.st_dev, st.st_ino, st.st_size, Nanos(st.st_mtim), Nanos(st.st_ctim)};
    return true;
}

// A file changed within a clock tick of now cannot be told unchanged by its stamp, so its
// stamp cannot vouch for pages kept in memory.
bool recentlyChanged(const FileStamp& stamp) {
    return ChangedTooRecentlyToTell(stamp.mtime, stamp.ctime);
}

LogStamp logStampOf(const std::string& path) {
    struct stat st{};
    LogStamp stamp;
    if (::stat((path + "-wal").c_str(), &st) == 0) {
        stamp = LogStamp{true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                         static_cast<int64_t>(st.st_size),
                         static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
    }
    return stamp;
}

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

// One key per file however it was named (relative parts, symbolic links).
std::string fileKey(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

uint32_t readBigEndian(const unsigned char* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// Cheap checks before SQLite sees the file: is it an SQLite file at all, and does the file
// hold every page its header announces (a truncated copy does not)?
NotesStatus checkFile(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        return errno == ENOENT ? NOTES_ERR_DB_NOT_FOUND : NOTES_ERR_DB_ACCESS;
    }
    if (!S_ISREG(st.st_mode)) {
        return NOTES_ERR_NOT_A_DATABASE;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return NOTES_ERR_DB_ACCESS;
    }
    unsigned char header[100];
    ssize_t n = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    static const char kMagic[] = "SQLite format 3";
    if (n < 16) {
        return (n > 0 && std::memcmp(header, kMagic, static_cast<size_t>(n)) == 0)
                   ? NOTES_ERR_DB_DAMAGED
                   : NOTES_ERR_NOT_A_DATABASE;
    }
    if (std::memcmp(header, kMagic, 16) != 0) {
        return NOTES_ERR_NOT_A_DATABASE;
    }
    if (n < 100) {
        return NOTES_ERR_DB_DAMAGED;
    }
    uint32_t pageSize = readBigEndian(header + 16, 2);
    if (pageSize == 1) {
        pageSize = 65536;
    }
    uint32_t pages = readBigEndian(header + 28, 4);
    bool countValid = readBigEndian(header + 24, 4) == readBigEndian(header + 92, 4);
    struct stat wal{};
    bool walHasData = ::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0;
    if (countValid && !walHasData &&
        static_cast<uint64_t>(st.st_size) < static_cast<uint64_t>(pages) * pageSize) {
        return NOTES_ERR_DB_DAMAGED;
    }
    return NOTES_OK;
}

NotesStatus configure(sqlite3* conn) {
    sqlite3_busy_timeout(conn, kBusyTimeoutMs);
    sqlite3_extended_result_codes(conn, 1);
    int rc = Exec(conn, "PRAGMA journal_mode=WAL");
    if (rc == SQLITE_OK) {
        rc = Exec(conn, "PRAGMA synchronous=FULL");
    }
    return StatusFromSqlite(rc);
}

// Settings of the SQLite library itself, made once before its first use in the process.
// Its memory statistics are turned off: nothing here asks for them, and keeping them took a
// process-wide lock at every allocation and release SQLite made (thousands per retrieve).
// When the library was set up before (by another user in the process), it stays as it is.
void configureSqliteOnce() {
    static const bool configured = [] {
        return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    }();
    (void)configured;
}

void deleteFileSet(const std::string& path) {
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    ::unlink((path + "-journal").c_str());
    ::unlink(path.c_str());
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

bool Database::prepareIdle(bool keepPages) {
    if (!ready_ || !conn_ || !sqlite3_get_autocommit(conn_)) {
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
        sqlite3_db_release_memory(conn_);
    }
    return true;
}

void Database::Release(Database* db) {
    std::unique_ptr<Database> owned(db);
    auto& open = openDatabases();
    if (auto it = open.find(db->path_); it != open.end() && it->second.expired()) {
        open.erase(it);
    }
    FileStamp stamp;
    if (sharingPid() != ::getpid() || !stampOf(db->path_, &stamp) ||
        !db->prepareIdle(!recentlyChanged(stamp))) {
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
    const std::string key = fileKey(fullPath);
    idleConnections().remove_if([&](const IdleConnection& idle) { return idle.db->path_ == key; });
}

void Database::CloseAllIdle() {
    forgetParentConnections();
    idleConnections().clear();
}

Database::~Database() {
    cache_.clear();  // statements before the connection
    if (conn_) {
        sqlite3_close_v2(conn_);
    }
    auto& open = openDatabases();
    auto it = open.find(path_);
    if (it != open.end() && it->second.expired()) {
        open.erase(it);
    }
}

bool Database::hasItemIndexes() {
    if (itemIndexes_ < 0) {
        // SQLite keeps each index's statement as it was written; an index of the same name
        // made some other way is not relied on.
        size_t found = 0;
        {
            ScopedStmt q(*this, "SELECT sql FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'items'");
            int rc;
            while ((rc = q->step()) == SQLITE_ROW) {
                const std::string sql = q->text(0);
                for (const char* index : item_sql::kCreateIndexes) {
                    found += sql == index ? 1 : 0;
                }
            }
            if (rc != SQLITE_DONE) {
                return false;  // asked again next time
            }
        }
        bool usable = found == std::size(item_sql::kCreateIndexes);
        for (const item_sql::PlannedQuery& query : item_sql::kPlannedQueries) {
            if (!usable) {
                break;
            }
            Stmt plan(conn_, ("EXPLAIN QUERY PLAN " + std::string(query.sql)).c_str());
            bool uses = false;
            int rc;
            while ((rc = plan.step()) == SQLITE_ROW) {
                const std::string detail = plan.text(3);
                uses = uses || detail.find(query.plan) != std::string::npos;
                usable = usable && detail.find("TEMP B-TREE") == std::string::npos;
            }
            if (rc != SQLITE_DONE) {
                return false;
            }
            usable = usable && uses;
        }
        itemIndexes_ = usable ? 1 : 0;
    }
    return itemIndexes_ == 1;
}

Stmt& Database::stmt(const char* sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
        it = cache_.emplace(sql, std::make_unique<Stmt>(conn_, sql, true)).first;
    }
    return *it->second;
}

bool Database::IsOpen(const std::string& fullPath) {
    forgetParentConnections();
    auto& open = openDatabases();
    auto it = open.find(fileKey(fullPath));
    return it != open.end() && !it->second.expired();
}

// Unsaved attachments that processes which died have left behind are collected at every
// open; a kept connection skips it while the log shows that nobody committed anything since
// it last looked (a dead process's attachment data got there by a commit).
NotesStatus Database::collectOrphans() {
    const LogStamp log = logStampOf(path_);
    if (collectedOnce_ && log.present && log == collected_) {
        return NOTES_OK;
    }
    if (NotesStatus s = CollectOrphanObjects(*this)) {
        return s;
    }
    collected_ = logStampOf(path_);
    collectedOnce_ = true;
    return NOTES_OK;
}

NotesStatus Database::Open(const std::string& fullPath, std::shared_ptr<Database>* out) {
    forgetParentConnections();
    auto& open = openDatabases();
    auto& idle = idleConnections();
    // A kept connection of the very file the name leads to (whatever the spelling): used
    // again without resolving the name first.
    FileStamp named;
    if (stampOf(fullPath, &named)) {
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
    const std::string key = fileKey(fullPath);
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
        const bool found = stampOf(key, &now);
        if (!found || !(now == kept.stamp)) {
            // Gone or replaced: closed as usual (its log goes into the old file). Cut or
            // rewritten behind SQLite's back: closed without writing into the file. Either
            // way the name is opened afresh below.
            if (found && now.dev == kept.stamp.dev && now.ino == kept.stamp.ino) {
                sqlite3_db_config(kept.db->conn_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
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
    if (NotesStatus s = checkFile(fullPath)) {
        return s;
    }
    configureSqliteOnce();
    std::shared_ptr<Database> db(new Database, &Database::Release);
    db->path_ = key;
    // Without the connection's own mutex: callers serialise their calls (the library takes no
    // locks anywhere), and locking it at every step and column reading cost a search of many
    // notes a sixth of its time. A connection may still move between threads.
    int rc = sqlite3_open_v2(fullPath.c_str(), &db->conn_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        return StatusFromSqlite(rc);
    }
    if (NotesStatus s = configure(db->conn_)) {
        return s;
    }
    // The log and its index stay on the disk between opens, the log emptied when the last
    // connection is closed for good (after its checkpoint), so that an open does not make two
    // new files (making files is what an open of a folder cost most).
    int persist = 1;
    sqlite3_file_control(db->conn_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    if (int limit = Exec(db->conn_, "PRAGMA journal_size_limit=0"); limit != SQLITE_OK) {
        return StatusFromSqlite(limit);
    }
    {
        ScopedStmt app(*db, "PRAGMA application_id");
        rc = app->step();
        if (rc != SQLITE_ROW) {
            return StatusFromSqlite(rc);
        }
        if (app->int64(0) != kApplicationId) {
            return NOTES_ERR_NOT_A_DATABASE;
        }
    }
    {
        ScopedStmt info(*db, "SELECT created FROM dbinfo WHERE id = 1");
        rc = info->step();
        if (rc != SQLITE_ROW) {
            return rc == SQLITE_DONE || !info->ok() ? NOTES_ERR_DB_DAMAGED : StatusFromSqlite(rc);
        }
        db->id_ = TimeFromMicros(info->int64(0));
    }
    if (NotesStatus s = db->collectOrphans()) {
        return s;
    }
    db->ready_ = true;
    open[key] = db;
    *out = db;
    return NOTES_OK;
}

namespace {

// Builds an empty database of ours in a file that nobody else uses yet.
NotesStatus buildEmptyDatabase(const std::string& file, uint16_t dbClass) {
    configureSqliteOnce();
    sqlite3* conn = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr);
    NotesStatus status = StatusFromSqlite(rc);
    if (status == NOTES_OK) {
        status = configure(conn);
    }
    if (status == NOTES_OK) {
        char user[256];
        if (NotesUserNameGet(user, sizeof user) != NOTES_OK) {
            user[0] = '\0';
        }
        Transaction tx(conn, true);
        rc = tx.beginRc();
        if (rc == SQLITE_OK) {
            rc = Exec(conn, kSchema);
        }
        for (const char* index : item_sql::kCreateIndexes) {
            if (rc == SQLITE_OK) {
                rc = Exec(conn, index);
            }
        }
        char pragma[64];
        if (rc == SQLITE_OK) {
            std::snprintf(pragma, sizeof pragma, "PRAGMA application_id=%d", kApplicationId);
            rc = Exec(conn, pragma);
        }
        if (rc == SQLITE_OK) {
            std::snprintf(pragma, sizeof pragma, "PRAGMA user_version=%d", kSchemaVersion);
            rc = Exec(conn, pragma);
        }
        if (rc == SQLITE_OK) {
            Stmt ins(conn, "INSERT INTO dbinfo(id, created, db_class, info) VALUES (1, ?, ?, ?)");
            char info[NOTES_DBINFO_SIZE] = {0};
            rc = ins.bind(1, NowMicros()).bind(2, dbClass).bindBlob(3, info, sizeof info).run();
            rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
        }
        for (const char* entry : {NOTES_ACL_DEFAULT_ENTRY, static_cast<const char*>(user)}) {
            if (rc == SQLITE_OK && *entry) {
                Stmt acl(conn, "INSERT OR REPLACE INTO acl(name, level, flags) VALUES (?, ?, 0)");
                rc = acl.bind(1, entry).bind(2, NOTES_ACCESS_MANAGER).run();
                rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
            }
        }
        if (rc == SQLITE_OK) {
            rc = tx.commit();
        }
        status = StatusFromSqlite(rc);
    }
    // Closing the only connection checkpoints the log into the file and removes the side files.
    if (sqlite3_close(conn) != SQLITE_OK && status == NOTES_OK) {
        status = NOTES_ERR_DB_IO;
    }
    return status;
}

NotesStatus statusFromErrno(int e) {
    return e == EEXIST ? NOTES_ERR_DB_EXISTS : e == ENOSPC ? NOTES_ERR_DB_FULL : NOTES_ERR_DB_ACCESS;
}

}  // namespace

NotesStatus Database::Create(const std::string& fullPath, uint16_t dbClass) {
    forgetParentConnections();
    struct stat st{};
    if (::lstat(fullPath.c_str(), &st) == 0) {
        return NOTES_ERR_DB_EXISTS;
    }
    // The database is built under a private name and then linked into place in one step, so
    // nobody ever opens a half-made database and two processes creating one name cannot both
    // win (link fails when the name exists).
    static unsigned counter = 0;
    std::string temp = fullPath + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return statusFromErrno(errno);
    }
    ::close(fd);
    NotesStatus status = buildEmptyDatabase(temp, dbClass);
    // Side files left under the name by a database file that went without them (deleted by
    // hand, say) must not be taken for the new database's: a log holds pages of its own file.
    if (status == NOTES_OK && ::lstat(fullPath.c_str(), &st) != 0 && errno == ENOENT) {
        for (const char* side : {"-wal", "-shm", "-journal"}) {
            ::unlink((fullPath + side).c_str());
        }
    }
    if (status == NOTES_OK && ::link(temp.c_str(), fullPath.c_str()) != 0) {
        status = statusFromErrno(errno);
    }
    deleteFileSet(temp);
    return status;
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
