// pg_access.cc - installing access on a server and asking it who the user is and what the
// user may do (the server's side is pg_access_sql.h).
#include "postgres/pg_access.h"

#include "postgres/pg_access_sql.h"
#include "postgres/pg_catalogue.h"
#include "postgres/pg_schema.h"
#include "storage/transaction.h"

namespace notes {
namespace {

// One value of a query without parameters.
NotesStatus queryText(PgConnection& conn, const char* sql, std::string* value) {
    auto q = conn.prepare(sql, false);
    int rc = q->step();
    if (rc != kRow) {
        // A query that ends without a row is a failure here, since the callers' statements give
        // one row each; passing kDone to StatusOf would read as success, as the end of PgUserList
        // relies on.
        return rc == kDone ? NOTES_ERR_DB_IO : StatusOf(rc);
    }
    *value = q->text(0);
    return NOTES_OK;
}

// An identifier or a literal written by the server's client library.
std::string quoted(PgConnection& conn, const std::string& text, bool literal) {
    char* q = literal ? PQescapeLiteral(conn.raw(), text.c_str(), text.size())
                      : PQescapeIdentifier(conn.raw(), text.c_str(), text.size());
    // The library returns null on failure. The empty string can stand for that because a
    // successful result has at least its two quote marks, even for empty text.
    if (q == nullptr) return std::string();
    std::string out(q);
    PQfreemem(q);
    return out;
}

}  // namespace

NotesStatus PgAccessInstall(PgConnection& conn) {
    Transaction tx(conn, false);
    if (tx.beginRc() != NOTES_OK) {
        return StatusOf(tx.beginRc());
    }
    {
        // The functions that create and delete databases take this same lock through @LOCK@, so
        // the set of databases stays fixed while the script walks the catalogue. It is held until
        // the transaction ends, hence the begin before it.
        auto lock = conn.prepare("SELECT pg_advisory_xact_lock(?)", false);
        if (int rc = lock->bind(1, kPgCatalogueLock).run(); rc != kDone) {
            return StatusOf(rc);
        }
    }
    // The catalogue comes first: the install script revokes and grants privileges on qel_catalogue
    // and reads it at its end.
    if (int rc = Exec(conn, kPgCatalogue)) {
        return StatusOf(rc);
    }
    std::string schema, owner;
    if (NotesStatus s = queryText(conn, "SELECT current_schema()", &schema)) {
        return s;
    }
    if (NotesStatus s = queryText(conn, "SELECT current_user", &owner)) {
        return s;
    }
    // One is used as a name and the other as a value: schema public and role admin become "public"
    // and 'admin', giving "public".qel_users and current_user <> 'admin'.
    const std::string catalogueSchema = quoted(conn, schema, false);
    const std::string ownerLiteral = quoted(conn, owner, true);
    if (catalogueSchema.empty() || ownerLiteral.empty()) {
        return NOTES_ERR_MEMORY;
    }
    std::string sql = kPgAccessInstallSql;
    // The order matters: this text brings in @ORDERED@, and it and the policies bring in @C@ and
    // @O@, so the nested texts go in before the marks they contain are replaced. @S@, @K@ and the
    // @Rn@ marks stay in the script; qel_enforce and qel_compile fill them in on the server for
    // each database.
    PgReplaceAll(&sql, "@ENFORCE@", kPgAccessSchemaSql);
    PgReplaceAll(&sql, "@ORDERED@", kPgOrderedSaves);
    PgReplaceAll(&sql, "@POLICIES@", kPgAccessPoliciesSql);
    PgReplaceAll(&sql, "@SCHEMA@", kPgSchema);
    PgReplaceAll(&sql, "@C@", catalogueSchema);
    PgReplaceAll(&sql, "@O@", ownerLiteral);
    PgReplaceAll(&sql, "@LOCK@", std::to_string(kPgCatalogueLock));
    if (int rc = Exec(conn, sql.c_str())) {
        return StatusOf(rc);
    }
    return StatusOf(tx.commit());
}

NotesStatus PgAccessInstalled(PgConnection& conn, bool* installed) {
    // to_regprocedure gives null for an unknown function where a direct call would raise an error.
    // The name has no schema, so the search path decides where it is looked for.
    auto q = conn.prepare("SELECT to_regprocedure('qel_create_database(text)') IS NOT NULL", false);
    int rc = q->step();
    if (rc != kRow) {
        return rc == kDone ? NOTES_ERR_DB_IO : StatusOf(rc);
    }
    *installed = q->int64(0) != 0;
    return NOTES_OK;
}

NotesStatus PgAccessCreate(PgConnection& conn, const std::string& path, int64_t* id, std::string* schema) {
    auto q = conn.prepare("SELECT new_id, new_schema FROM qel_create_database(?)", false);
    int rc = q->bind(1, path).step();
    if (rc != kRow) {
        return rc == kDone ? NOTES_ERR_DB_IO : StatusOf(rc);
    }
    // On this return *id and *schema are left as the caller had them.
    if (q->int64(0) == 0) {
        return NOTES_ERR_DB_EXISTS;
    }
    *id = q->int64(0);
    *schema = q->text(1);
    // The server names the schema after the ID; nothing else may reach the caller's SQL.
    return *schema == "nsf_" + std::to_string(*id) ? NOTES_OK : NOTES_ERR_DB_DAMAGED;
}

NotesStatus PgAccessDelete(PgConnection& conn, const std::string& path) {
    auto q = conn.prepare("SELECT qel_delete_database(?)", false);
    int rc = q->bind(1, path).step();
    if (rc != kRow) {
        return rc == kDone ? NOTES_ERR_DB_IO : StatusOf(rc);
    }
    // False means only that no database has this path. A role below Manager gets an error raised
    // by the function, which leaves through StatusOf above.
    return q->int64(0) != 0 ? NOTES_OK : NOTES_ERR_DB_NOT_FOUND;
}

int PgAccessOf(PgConnection& conn, std::string* name, uint16_t* level, uint16_t* flags) {
    auto q = conn.prepare("SELECT level, flags, user_name FROM qel_access()", false);
    int rc = q->step();
    if (rc != kRow) {
        // kDone must not reach the caller from here, because it would be taken as "not under
        // access" and the user would come from NOTES.INI.
        return rc == kDone ? NOTES_ERR_DB_IO : rc;
    }
    *level = static_cast<uint16_t>(q->int64(0));
    *flags = static_cast<uint16_t>(q->int64(1));
    *name = q->text(2);
    return kRow;
}

NotesStatus PgUserName(PgConnection& conn, std::string* name, bool* onServer) {
    // Without access installed this returns NOTES_OK and leaves *name untouched, so callers look
    // at *onServer first.
    if (NotesStatus s = PgAccessInstalled(conn, onServer); s || !*onServer) {
        return s;
    }
    return queryText(conn, "SELECT coalesce(qel_user_name(), session_user::text)", name);
}

NotesStatus PgUserSet(PgConnection& conn, const std::string& role, const std::string& notesName) {
    // The role '' is the key of the -Default- row in qel_grants; a mapping for it would collide
    // with that row when a database is compiled.
    if (role.empty()) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    if (notesName.empty()) {
        auto del = conn.prepare("DELETE FROM qel_users WHERE role = ?", false);
        if (int rc = del->bind(1, role).run(); rc != kDone) {
            return StatusOf(rc);
        }
        return conn.changes() > 0 ? NOTES_OK : NOTES_ERR_ACL_NO_ENTRY;
    }
    // Like the delete above, this fires the trigger on qel_users, which recompiles the rights of
    // each database in the catalogue within the same transaction.
    auto set = conn.prepare("INSERT INTO qel_users(role, notes_name) VALUES (?, ?)"
                            " ON CONFLICT (role) DO UPDATE SET notes_name = excluded.notes_name",
                            false);
    return StatusOf(set->bind(1, role).bind(2, notesName).run());
}

NotesStatus PgUserList(PgConnection& conn, std::vector<std::pair<std::string, std::string>>* users) {
    users->clear();
    auto q = conn.prepare("SELECT role::text, notes_name FROM qel_users ORDER BY role", false);
    int rc;
    while ((rc = q->step()) == kRow) {
        users->emplace_back(q->text(0), q->text(1));
    }
    // The loop ends with kDone on success. After a failure the list keeps the rows read so far.
    return StatusOf(rc);
}

int PgConnection::storeUser(std::string* name, uint16_t* level, uint16_t* flags) {
    // Negative means not asked yet. The answer is then kept as 0 or 1, while the level itself is
    // read again on each call; a failed query leaves the value negative, so the next call asks
    // again.
    if (underAccess_ < 0) {
        // The schema's own function tells (the search path names the schema).
        auto q = prepare("SELECT to_regprocedure('qel_access()') IS NOT NULL", false);
        int rc = q->step();
        if (rc != kRow) {
            return rc == kDone ? NOTES_ERR_DB_IO : rc;
        }
        underAccess_ = q->int64(0) != 0 ? 1 : 0;
    }
    return underAccess_ ? PgAccessOf(*this, name, level, flags) : kDone;
}

}  // namespace notes
