// pg_catalogue.cc - making, finding, removing and listing Notes databases on a server.
#include "postgres/pg_catalogue.h"

#include <optional>

#include "postgres/pg_access.h"
#include "postgres/pg_schema.h"
#include "storage/transaction.h"

namespace notes {
namespace {

// Takes a transaction lock of the server (held until the transaction ends).
NotesStatus advisoryLock(PgConnection& conn, int64_t key) {
    auto lock = conn.prepare("SELECT pg_advisory_xact_lock(?)", false);
    return StatusOf(lock->bind(1, key).run());
}

// The entry of path: *id and *schema, or NOTES_ERR_DB_NOT_FOUND.
NotesStatus findEntry(PgConnection& conn, const std::string& path, int64_t* id, std::string* schema) {
    auto q = conn.prepare("SELECT id, schema_name FROM qel_catalogue WHERE path = ?", false);
    int rc = q->bind(1, path).step();
    if (rc == kDone) {
        return NOTES_ERR_DB_NOT_FOUND;
    }
    if (rc != kRow) {
        // A server that never held a Notes database has no catalogue yet.
        return StatusOf(rc);
    }
    *id = q->int64(0);
    *schema = q->text(1);
    return NOTES_OK;
}

// A connection in a transaction that holds the catalogue's lock, the catalogue made if
// missing, and what the catalogue says of a path; rolled back unless committed.
struct CatalogueChange {
    std::unique_ptr<PgConnection> conn;
    std::optional<Transaction> tx;
    NotesStatus found = NOTES_ERR_DB_NOT_FOUND;  // the path's entry: NOTES_OK, not found, or why not
    int64_t id = 0;
    std::string schema;
    // The server holds its roles to the access lists (pg_access.h): its functions make and
    // delete databases, and the catalogue is not the caller's to change.
    bool access = false;

    NotesStatus start(const std::string& conninfo, const std::string& path) {
        if (NotesStatus s = PgConnection::Open(conninfo, "", &conn)) {
            return s;
        }
        // Not a read: what it reads must be what stands once the lock is held (a read's
        // snapshot would be taken before the wait), and it writes the catalogue.
        tx.emplace(*conn, Begin::kOwnRows);
        if (tx->beginRc() != NOTES_OK) {
            return StatusOf(tx->beginRc());
        }
        if (NotesStatus s = PgAccessInstalled(*conn, &access); s || access) {
            return s;
        }
        if (NotesStatus s = advisoryLock(*conn, kPgCatalogueLock)) {
            return s;
        }
        if (int rc = Exec(*conn, kPgCatalogue)) {
            return StatusOf(rc);
        }
        found = findEntry(*conn, path, &id, &schema);
        return NOTES_OK;
    }
};

}  // namespace

NotesStatus PgCreateDatabase(const std::string& conninfo, const std::string& path,
                             const std::function<int(Connection&)>& fill) {
    CatalogueChange change;
    if (NotesStatus s = change.start(conninfo, path)) {
        return s;
    }
    if (change.found == NOTES_OK) {
        return NOTES_ERR_DB_EXISTS;
    }
    if (change.found != NOTES_ERR_DB_NOT_FOUND) {
        return change.found;
    }
    PgConnection* conn = change.conn.get();
    int64_t& id = change.id;
    std::string& schema = change.schema;
    if (change.access) {
        if (NotesStatus s = PgAccessCreate(*conn, path, &id, &schema)) {
            return s;
        }
        const std::string set = "SET LOCAL search_path TO " + schema;
        if (int rc = Exec(*conn, set.c_str())) {
            return StatusOf(rc);
        }
    } else {
        auto next = conn->prepare("SELECT nextval(pg_get_serial_sequence('qel_catalogue', 'id'))", false);
        if (int rc = next->step(); rc != kRow) {
            return rc == kDone ? NOTES_ERR_DB_IO : StatusOf(rc);
        }
        id = next->int64(0);
        schema = "nsf_" + std::to_string(id);
        auto ins = conn->prepare("INSERT INTO qel_catalogue(id, path, schema_name) VALUES (?, ?, ?)", false);
        if (int rc = ins->bind(1, id).bind(2, path).bind(3, schema).run(); rc != kDone) {
            return StatusOf(rc);
        }
        // The schema's name is made of the catalogue ID alone: nothing of the path reaches SQL.
        const std::string create = "CREATE SCHEMA " + schema + "; SET LOCAL search_path TO " + schema;
        if (int rc = Exec(*conn, create.c_str())) {
            return StatusOf(rc);
        }
        if (int rc = Exec(*conn, kPgSchema)) {
            return StatusOf(rc);
        }
        // (Under access the server's function makes them, owned by its administrator.)
        std::string ordered = kPgOrderedSaves;
        PgReplaceAll(&ordered, "@S@", schema);
        PgReplaceAll(&ordered, "@K@", std::to_string(id));
        if (int rc = Exec(*conn, ordered.c_str())) {
            return StatusOf(rc);
        }
    }
    conn->setLockKey(id);
    if (int rc = fill(*conn)) {
        return StatusOf(rc);
    }
    return StatusOf(change.tx->commit());
}

NotesStatus PgOpenDatabase(const std::string& conninfo, const std::string& path,
                           std::unique_ptr<PgConnection>* out) {
    std::unique_ptr<PgConnection> conn;
    if (NotesStatus s = PgConnection::Open(conninfo, "", &conn)) {
        return s;
    }
    int64_t id = 0;
    std::string schema;
    // A server without a catalogue (an undefined table) has no Notes database either.
    if (NotesStatus s = findEntry(*conn, path, &id, &schema)) {
        return s;
    }
    if (int rc = conn->useSchema(schema)) {
        return StatusOf(rc);
    }
    conn->setLockKey(id);
    *out = std::move(conn);
    return NOTES_OK;
}

NotesStatus PgDeleteDatabase(const std::string& conninfo, const std::string& path) {
    CatalogueChange change;
    if (NotesStatus s = change.start(conninfo, path)) {
        return s;
    }
    if (change.access) {
        if (NotesStatus s = PgAccessDelete(*change.conn, path)) {
            return s;
        }
        return StatusOf(change.tx->commit());
    }
    if (change.found != NOTES_OK) {
        return change.found;
    }
    PgConnection* conn = change.conn.get();
    const int64_t id = change.id;
    const std::string& schema = change.schema;
    // Waits for the database's writers to finish before its tables go.
    if (NotesStatus s = advisoryLock(*conn, id)) {
        return s;
    }
    const std::string drop = "DROP SCHEMA " + schema + " CASCADE";
    if (int rc = Exec(*conn, drop.c_str())) {
        return StatusOf(rc);
    }
    auto del = conn->prepare("DELETE FROM qel_catalogue WHERE id = ?", false);
    if (int rc = del->bind(1, id).run(); rc != kDone) {
        return StatusOf(rc);
    }
    return StatusOf(change.tx->commit());
}

NotesStatus PgListDatabases(const std::string& conninfo, std::vector<std::string>* paths) {
    std::unique_ptr<PgConnection> conn;
    if (NotesStatus s = PgConnection::Open(conninfo, "", &conn)) {
        return s;
    }
    paths->clear();
    auto q = conn->prepare("SELECT path FROM qel_catalogue ORDER BY path", false);
    int rc;
    while ((rc = q->step()) == kRow) {
        paths->push_back(q->text(0));
    }
    if (rc == kDone) {
        return NOTES_OK;
    }
    // No catalogue yet: no databases.
    return rc == NOTES_ERR_DB_NOT_FOUND ? NOTES_OK : StatusOf(rc);
}

}  // namespace notes
