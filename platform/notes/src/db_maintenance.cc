// db_maintenance.cc - exported maintenance of a database: NSFDbCheck (the engine's check of its
// store and the model's own checks of notes, items and attachment data) and NSFDbCompact (the
// space of deleted data given back to the file system).
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "database.h"
#include "notes_fault.h"
#include "paths.h"
#include "storage/transaction.h"

using namespace notes;

namespace {

using Report = std::function<void(const std::string&)>;

// Runs a query whose rows each stand for one fault, worded by describe. NOTES_OK or a failure.
int EachRow(Database& db, const char* sql, const std::function<std::string(Stmt&)>& describe,
            const Report& report) {
    auto q = db.conn().prepare(sql, false);
    int rc;
    while ((rc = q->step()) == kRow) report(describe(*q));
    return rc == kDone ? NOTES_OK : rc;
}

uint32_t Le32(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// The model's checks, in statements that read the same on every engine.
int CheckModel(Database& db, const Report& report) {
    int rc = EachRow(
        db, "SELECT DISTINCT note_id FROM items WHERE note_id NOT IN (SELECT id FROM notes) ORDER BY note_id",
        [](Stmt& q) { return "note " + std::to_string(q.int64(0)) + ": items of a note that is not there"; },
        report);
    if (rc) return rc;
    rc = EachRow(
        db,
        "SELECT id, note_id FROM objects WHERE note_id IS NOT NULL AND note_id NOT IN (SELECT id FROM notes)"
        " ORDER BY id",
        [](Stmt& q) {
            return "object " + std::to_string(q.int64(0)) + ": attachment data of note " +
                   std::to_string(q.int64(1)) + ", which is not there";
        },
        report);
    if (rc) return rc;
    // The pieces of every attachment: numbered 0, 1, ... without a gap, as many bytes in all
    // as were recorded when it was stored.
    rc = EachRow(
        db,
        "SELECT o.id, o.stored_size, s.pieces, s.bytes, s.last FROM objects o JOIN"
        " (SELECT o2.id AS id, COUNT(c.seq) AS pieces, COALESCE(SUM(LENGTH(c.data)), 0) AS bytes,"
        " COALESCE(MAX(c.seq), -1) AS last FROM objects o2 LEFT JOIN object_chunks c ON c.object_id = o2.id"
        " GROUP BY o2.id) s ON s.id = o.id"
        " WHERE o.note_id IS NOT NULL AND (s.bytes <> o.stored_size OR s.last + 1 <> s.pieces)"
        " ORDER BY o.id",
        [](Stmt& q) {
            return "object " + std::to_string(q.int64(0)) + ": " + std::to_string(q.int64(3)) +
                   " stored bytes in " + std::to_string(q.int64(2)) + " pieces (last numbered " +
                   std::to_string(q.int64(4)) + "), " + std::to_string(q.int64(1)) + " recorded";
        },
        report);
    if (rc) return rc;
    rc = EachRow(
        db,
        "SELECT DISTINCT object_id FROM object_chunks WHERE object_id NOT IN (SELECT id FROM objects)"
        " ORDER BY object_id",
        [](Stmt& q) {
            return "object " + std::to_string(q.int64(0)) + ": stored pieces of an attachment that is not there";
        },
        report);
    if (rc) return rc;
    // Every file object names its data object, which must be there and belong to its note.
    auto items = db.conn().prepare(
        "SELECT i.note_id, i.name, i.value FROM items i WHERE i.type = 3 ORDER BY i.note_id, i.position", false);
    auto owner = db.conn().prepare("SELECT note_id FROM objects WHERE id = ?", false);
    while ((rc = items->step()) == kRow) {
        const int64_t note = items->int64(0);
        const std::string where = "note " + std::to_string(note) + ", item " + items->text(1) + ": ";
        if (items->blobSize(2) < NOTES_FILEOBJECT_SIZE) {
            report(where + "file object too short");
            continue;
        }
        const uint32_t object = Le32(static_cast<const unsigned char*>(items->blob(2)) +
                                     NOTES_FILEOBJECT_OFFSET_OBJECT_ID);
        owner->reset();
        const int found = owner->bind(1, static_cast<int64_t>(object)).step();
        if (found == kDone) {
            report(where + "attachment data object " + std::to_string(object) + " is not there");
        } else if (found != kRow) {
            return found;
        } else if (owner->isNull(0) || owner->int64(0) != note) {
            report(where + "attachment data object " + std::to_string(object) + " belongs to another note");
        }
    }
    return rc == kDone ? NOTES_OK : rc;
}

// Bytes of a database file with its write-ahead log.
uint64_t FileBytes(const std::string& path) {
    uint64_t sum = 0;
    for (const std::string& p : {path, path + "-wal"}) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) sum += static_cast<uint64_t>(st.st_size);
    }
    return sum;
}

}  // namespace

extern "C" {

NotesStatus NSFDbCheck(const char* path, NotesCheckProc proc, void* context, uint32_t* faults) {
    NOTES_FAULT_POINT("NSFDbCheck");
    if (faults) *faults = 0;
    std::string full;
    if (NotesStatus s = ResolveDbPath(path, &full)) {
        return s;
    }
    uint32_t count = 0;
    const Report report = [&](const std::string& fault) {
        ++count;
        if (proc) proc(fault.c_str(), context);
    };
    std::shared_ptr<Database> db;
    NotesStatus status = Database::Open(full, &db);
    if (status == NOTES_ERR_DB_DAMAGED) {
        report("file: cannot be read as a database (damaged or cut short)");
    } else if (status != NOTES_OK) {
        return status;
    } else {
        // One read of everything, so that the checks see one state of the database.
        Transaction tx(db->conn(), Begin::kRead);
        int rc = tx.beginRc();
        if (rc == NOTES_OK) rc = db->conn().checkStore(report);
        if (rc == NOTES_OK) rc = CheckModel(*db, report);
        if (rc == NOTES_ERR_DB_DAMAGED) {
            report("file: damaged where the check read it");
        } else if (rc != NOTES_OK) {
            return StatusOf(rc);
        }
    }
    if (faults) *faults = count;
    return count == 0 ? NOTES_OK : NOTES_ERR_DB_DAMAGED;
}

NotesStatus NSFDbCompact(const char* path, uint64_t* bytesBefore, uint64_t* bytesAfter) {
    NOTES_FAULT_POINT("NSFDbCompact");
    if (bytesBefore) *bytesBefore = 0;
    if (bytesAfter) *bytesAfter = 0;
    std::string full;
    if (NotesStatus s = ResolveDbPath(path, &full)) {
        return s;
    }
    if (IsServerLocation(full)) {
        return NOTES_ERR_DB_SERVER_KEPT;
    }
    // The rewrite needs the connection to itself: no note or search of this process on it.
    if (Database::IsOpen(full)) {
        return NOTES_ERR_DB_IN_USE;
    }
    std::shared_ptr<Database> db;
    if (NotesStatus s = Database::Open(full, &db)) {
        return s;
    }
    const uint64_t before = FileBytes(full);
    const int rc = db->conn().compactStore();
    db.reset();
    // The connection is closed for good, so that the file alone holds the database again.
    Database::CloseIdle(full);
    if (rc != NOTES_OK) {
        return StatusOf(rc);
    }
    if (bytesBefore) *bytesBefore = before;
    if (bytesAfter) *bytesAfter = FileBytes(full);
    return NOTES_OK;
}

}  // extern "C"
