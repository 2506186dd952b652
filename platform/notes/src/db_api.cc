// db_api.cc - exported database calls: open, close, create, delete, IDs, information block,
// space usage and originator IDs.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "database.h"
#include "note.h"
#include "notes_fault.h"
#include "paths.h"
#include "sqlite/sqlite_files.h"
#include "text_util.h"

using namespace notes;

namespace {

// A finished statement ends in kDone and other calls in NOTES_OK; both count as success here, so
// results of run() can be passed in directly.
NotesStatus fromRc(int rc) { return (rc == kDone || rc == NOTES_OK) ? NOTES_OK : StatusOf(rc); }

// Creates the directory that stands for a server when it is missing (its parent, the
// ServersDirectory, must exist).
void ensureServerDirectory(const char* path) {
    std::string server;
    std::string file;
    // A name without a server part needs no directory. Nothing is reported from here: an existing
    // directory makes mkdir fail too, which is the usual case.
    if (SplitNetPath(path, &server, &file) != NOTES_OK || server.empty()) {
        return;
    }
    std::string dir;
    if (ServerDirectory(server, &dir) == NOTES_OK) {
        ::mkdir(dir.c_str(), 0700);
    }
}

}  // namespace

extern "C" {

NotesStatus NSFDbOpen(const char* path, NotesDbHandle* db) {
    NOTES_FAULT_POINT("NSFDbOpen");
    if (!db) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    *db = 0;
    std::string full;
    if (NotesStatus s = ResolveDbPath(path, &full)) {
        return s;
    }
    // The handle object is made first so that Open fills its shared pointer directly; on failure
    // it is freed on return and *db stays 0.
    auto handle = std::make_unique<DbHandleObject>();
    if (NotesStatus s = Database::Open(full, &handle->db)) {
        return s;
    }
    uint16_t h = AddHandle(std::move(handle));
    if (h == 0) {
        return NOTES_ERR_HANDLES_EXHAUSTED;
    }
    *db = h;
    return NOTES_OK;
}

// Gives up only this handle's share of the database: other handles, and notes loaded from it, keep
// the connection alive.
NotesStatus NSFDbClose(NotesDbHandle db) {
    NOTES_FAULT_POINT("NSFDbClose");
    return RemoveHandle(db, HandleKind::kDatabase) ? NOTES_OK : NOTES_ERR_INVALID_HANDLE;
}

// Databases still in use are not touched, since a connection enters the idle list only when its
// last user lets go.
void NotesCloseIdleDatabases(void) { Database::CloseAllIdle(); }

NotesStatus NSFDbCreate(const char* path, uint16_t dbClass) {
    NOTES_FAULT_POINT("NSFDbCreate");
    if (dbClass != NOTES_DBCLASS_NOTEFILE && dbClass != NOTES_DBCLASS_TEMPLATE) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    std::string full;
    if (NotesStatus s = ResolveDbPath(path, &full)) {
        return s;
    }
    // Takes the name as the caller gave it, because the server part is split from that and not
    // from the resolved path.
    if (!IsServerLocation(full)) {
        ensureServerDirectory(path);
    }
    return Database::Create(full, dbClass);
}

NotesStatus NSFDbDelete(const char* path) {
    NOTES_FAULT_POINT("NSFDbDelete");
    std::string full;
    if (NotesStatus s = ResolveDbPath(path, &full)) {
        return s;
    }
    // Counts only databases with a live user. An idle connection does not block the deletion; it
    // is closed further down.
    if (Database::IsOpen(full)) {
        return NOTES_ERR_DB_IN_USE;
    }
    if (IsServerLocation(full)) {
        Database::CloseIdle(full);
        return Database::Delete(full);
    }
    // Held until the function returns, so it spans the probe, the closing and the removal of the
    // files.
    DeletionTurn turn(full);
    // Only our own databases are deleted: a path naming some other file is refused.
    std::shared_ptr<Database> probe;
    // A damaged database cannot be opened but may still be deleted, so that one failure is let
    // through, with probe left null.
    if (NotesStatus s = Database::Open(full, &probe)) {
        if (s != NOTES_ERR_DB_DAMAGED) {
            return s;
        }
    }
    // Letting go of the probe may put its connection on the idle list, so this has to come before
    // CloseIdle; the other way round, a connection would stay open on the removed file.
    probe.reset();
    Database::CloseIdle(full);  // closed for real before its files go (removed below)
    // The main file goes first: if that fails, the log beside it, which may hold commits not yet
    // in the file, is still there. Side files are often absent, so their results are not looked
    // at.
    if (::unlink(full.c_str()) != 0) {
        return errno == ENOENT ? NOTES_ERR_DB_NOT_FOUND : NOTES_ERR_DB_ACCESS;
    }
    ::unlink((full + "-wal").c_str());
    ::unlink((full + "-shm").c_str());
    ::unlink((full + "-journal").c_str());
    return NOTES_OK;
}

NotesStatus NSFDbPathGet(NotesDbHandle db, char* path, uint16_t pathSize) {
    NOTES_FAULT_POINT("NSFDbPathGet");
    Database* d = DbFromHandle(db);
    if (!d) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (!path || pathSize == 0) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    // The extra byte is the terminating zero: a path of 10 bytes needs a pathSize of 11. A buffer
    // too small gets an empty string, not a shortened path that could name another file.
    if (d->path().size() + 1 > pathSize) {
        path[0] = '\0';
        return NOTES_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(path, d->path().c_str(), d->path().size() + 1);
    return NOTES_OK;
}

NotesStatus NSFDbIDGet(NotesDbHandle db, NotesDbId* id) {
    NOTES_FAULT_POINT("NSFDbIDGet");
    Database* d = DbFromHandle(db);
    if (!d) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (!id) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    *id = d->id();
    return NOTES_OK;
}

NotesStatus NSFDbChangeStamp(NotesDbHandle db, NotesDbStamp* stamp) {
    NOTES_FAULT_POINT("NSFDbChangeStamp");
    // Cleared before the handle is checked, so that every failure leaves an empty stamp and not an
    // old one.
    if (stamp) {
        *stamp = NotesDbStamp{};
    }
    Database* d = DbFromHandle(db);
    if (!d) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (!stamp) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    if (NotesFaultArmed()) {
        return NOTES_OK;  // no stamp while calls are failed on purpose (inotes_fault.h)
    }
    uint64_t changes = 0;
    int rc = d->changeStamp(&changes);
    // The caller gets success with an empty stamp. It differs from a real one, whose serial is at
    // least 1 because NextSerial counts up before it returns.
    if (rc == kDone) {
        return NOTES_OK;  // no stamp
    }
    if (rc != NOTES_OK) {
        return StatusOf(rc);
    }
    *stamp = NotesDbStamp{d->serial(), changes};
    return NOTES_OK;
}

NotesStatus NSFDbInfoGet(NotesDbHandle db, char info[NOTES_DBINFO_SIZE]) {
    NOTES_FAULT_POINT("NSFDbInfoGet");
    Database* d = DbFromHandle(db);
    if (!d) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (!info) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    std::memset(info, 0, NOTES_DBINFO_SIZE);
    ScopedStmt q(*d, "SELECT info FROM dbinfo WHERE id = 1");
    int rc = q->step();
    // Row 1 is written when the database is created, so its absence means damage.
    if (rc != kRow) {
        return rc == kDone ? NOTES_ERR_DB_DAMAGED : StatusOf(rc);
    }
    // All 128 bytes are the block's: a text that fills it has no terminating zero.
    size_t n = std::min<size_t>(q->blobSize(0), NOTES_DBINFO_SIZE);
    // For an empty blob SQLite gives a null pointer, which must not reach memcpy even with a
    // length of 0.
    if (n > 0) {
        std::memcpy(info, q->blob(0), n);
    }
    return NOTES_OK;
}

NotesStatus NSFDbInfoSet(NotesDbHandle db, const char info[NOTES_DBINFO_SIZE]) {
    NOTES_FAULT_POINT("NSFDbInfoSet");
    Database* d = DbFromHandle(db);
    if (!d) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (!info) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    // Only the text up to the first zero is stored, the rest as zeros, so stray bytes behind the
    // caller's terminator never reach the database.
    char block[NOTES_DBINFO_SIZE] = {0};
    size_t n = strnlen(info, NOTES_DBINFO_SIZE);
    std::memcpy(block, info, n);
    ScopedStmt u(*d, "UPDATE dbinfo SET info = ? WHERE id = 1");
    return fromRc(u->bindBlob(1, block, sizeof block).run());
}

NotesStatus NSFDbInfoTitleGet(const char info[NOTES_DBINFO_SIZE], char* title, uint16_t titleSize) {
    NOTES_FAULT_POINT("NSFDbInfoTitleGet");
    if (!info || !title || titleSize == 0) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    std::string_view all(info, strnlen(info, NOTES_DBINFO_SIZE));
    // The title is the first line of the block, or all of it when there is no newline: "Mail\nabc"
    // gives "Mail".
    std::string_view part = all.substr(0, std::min(all.find('\n'), all.size()));
    bool cut = false;
    CopyOut(part, title, titleSize, &cut);
    return cut ? NOTES_ERR_BUFFER_TOO_SMALL : NOTES_OK;
}

NotesStatus NSFDbInfoTitleSet(char info[NOTES_DBINFO_SIZE], const char* title) {
    NOTES_FAULT_POINT("NSFDbInfoTitleSet");
    if (!info || !title) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    std::string_view all(info, strnlen(info, NOTES_DBINFO_SIZE));
    size_t nl = all.find('\n');
    // The newline stays with the rest: setting "New" on "Old\nabc" gives "New\nabc".
    std::string rest = nl == std::string_view::npos ? std::string() : std::string(all.substr(nl));
    std::string_view t(title);
    // Only the first line of the new title is used; a further newline would be read back as the
    // start of the rest.
    t = t.substr(0, std::min(t.find('\n'), t.size()));
    if (rest.size() > NOTES_DBINFO_SIZE) {
        rest.resize(NOTES_DBINFO_SIZE);
    }
    // When both do not fit, the title gives way: with 28 bytes of rest in a block of 128, at most
    // 100 remain for it.
    size_t room = NOTES_DBINFO_SIZE - rest.size();
    size_t n = Utf8CutLength(t, room);
    std::string block = std::string(t.substr(0, n)) + rest;
    // The new block is complete in its own memory before info is wiped, so title may even point
    // into info. A full block ends without a terminating zero.
    std::memset(info, 0, NOTES_DBINFO_SIZE);
    std::memcpy(info, block.data(), block.size());
    return NOTES_OK;
}

NotesStatus NSFDbSpaceUsage(NotesDbHandle db, uint32_t* allocatedBytes, uint32_t* freeBytes) {
    NOTES_FAULT_POINT("NSFDbSpaceUsage");
    Database* d = DbFromHandle(db);
    if (!d) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (!allocatedBytes || !freeBytes) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    int64_t allocated = 0, unused = 0;
    if (int rc = d->conn().spaceUsage(&allocated, &unused)) {
        return StatusOf(rc);
    }
    // Sizes past 32 bits stop at the maximum: 5368709120 bytes are reported as 4294967295, where a
    // plain cast would wrap to 1073741824.
    auto clamp = [](int64_t v) { return static_cast<uint32_t>(std::min<int64_t>(v, 0xFFFFFFFFll)); };
    *allocatedBytes = clamp(allocated);
    *freeBytes = clamp(unused);
    return NOTES_OK;
}

NotesStatus NSFDbGenerateOID(NotesDbHandle db, NotesOriginatorId* oid) {
    NOTES_FAULT_POINT("NSFDbGenerateOID");
    // The handle is only checked for validity; nothing of the database goes into the new ID.
    if (!DbFromHandle(db)) {
        return NOTES_ERR_INVALID_HANDLE;
    }
    if (!oid) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    *oid = NewOid();
    return NOTES_OK;
}

}  // extern "C"
