// server_access_test.cc - a PostgreSQL server with access set up holds every role to its
// level in the access list, row by row, whatever program the role connects with: a table of
// direct SQL run as each role through libpq (reading and writing notes, items, attachments,
// the access list, design notes, the database itself), where every attempt beyond the level
// is refused by the server and leaves the data as they were; and the stand-in's own calls,
// where the user is who the server says, whatever NOTES.INI claims, and a refusal comes back
// as NOTES_ERR_NOT_AUTHORIZED.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "inotes.h"
#include "notes_env.h"
#include "qeltest_pg_access.h"

using namespace notes_test;
using qeltest::PgAccessServer;
using qeltest::RunSql;
using qeltest::SqlOutcome;

namespace {

// Path of the database that SetUp makes on the server. The same text follows "!!" when the
// database is opened, is looked up in qel_catalogue, and fills the {file} mark of the attempts, so
// all of these have to agree.
constexpr char kFile[] = "acl.nsf";

// The test's roles, each with an access list entry of its own (but "unmapped", which has no
// Notes name and gets the -Default- entry, a depositor).
struct Role {
    // Short name used in this test; the name the server knows comes from server_->roleName().
    const char* role;
    uint16_t level;
    uint16_t flags;
};
// The order is part of the test: position r here is letter r in the allowed string of each
// Attempt. A role added at the end without a tenth letter would meet the string's closing NUL,
// which is not 'Y', and so count as refused everywhere.
const Role kRoles[] = {
    {"manager", NOTES_ACCESS_MANAGER, 0},
    {"designer", NOTES_ACCESS_DESIGNER, 0},
    {"editor", NOTES_ACCESS_EDITOR, 0},
    {"author", NOTES_ACCESS_AUTHOR, 0},
    {"author_nodelete", NOTES_ACCESS_AUTHOR, NOTES_ACCESS_FLAG_NO_DELETE_DOCUMENTS},
    {"author_nocreate", NOTES_ACCESS_AUTHOR, NOTES_ACCESS_FLAG_NO_CREATE_DOCUMENTS},
    {"depositor", NOTES_ACCESS_DEPOSITOR, 0},
    {"reader", NOTES_ACCESS_READER, 0},
    {"none", NOTES_ACCESS_NONE, 0},
};
constexpr size_t kRoleCount = sizeof kRoles / sizeof kRoles[0];

// The name a role is mapped to and listed under in the access list: "reader" gives "User
// reader/O=Qel". Both sides have to use this one function, or the role would fall to the -Default-
// entry.
std::string NotesName(const std::string& role) { return "User " + role + "/O=Qel"; }
// Each role has a server name of its own, so the path alone picks who connects: "Rreader!!acl.nsf"
// opens the database as the reader, "Admin!!acl.nsf" as the administrator.
std::string ServerOf(const std::string& role) { return "R" + role; }
// The NOTES.INI key that holds the connection string of a server name, such as
// PostgresServer_Rreader.
std::string Setting(const std::string& server) { return "PostgresServer_" + server; }

// The nine roles of the table and "unmapped", ten in all. The last one gets a login and a server
// name like the others, but stays out of kRoles, so SetUp gives it neither a Notes name nor an
// access list entry.
std::vector<std::string> AllRoles() {
    std::vector<std::string> roles;
    for (const Role& r : kRoles) roles.push_back(r.role);
    roles.push_back("unmapped");
    return roles;
}

// Prepares, for each test, a server with access set up and one database in which every role has
// its level. The administrator owns a document with an attachment and an agent, and each role of
// kRoles owns one document. The tests then act as the roles, by SQL or through the Notes calls,
// and use Digest to see whether anything changed.
class ServerAccess : public ::testing::Test {
protected:
    // The order matters: the setup has to run before users are mapped, the database has to exist
    // before its list is filled, and its schema has to be known before rows are written by SQL. A
    // failed ASSERT leaves SetUp at once, and gtest then does not run the test body but still
    // calls TearDown.
    void SetUp() override {
        server_ = std::make_unique<PgAccessServer>(AllRoles());
        // The skip returns from SetUp here, before env_ is made, so TearDown has to cope with a
        // null env_.
        if (!server_->ok()) GTEST_SKIP() << server_->why();
        std::map<std::string, std::string> ini{{Setting("Admin"), server_->adminConninfo()}};
        for (const std::string& role : AllRoles()) {
            ini[Setting(ServerOf(role))] = server_->conninfo(role);
        }
        // Kept so that a test can build a second environment with the same servers and a few
        // settings changed.
        ini_ = ini;
        env_ = std::make_unique<NotesEnv>(ini);
        ASSERT_EQ(NotesInit(), NOTES_OK);
        ASSERT_EQ(NSFServerAccessSetup("Admin"), NOTES_OK);
        ASSERT_EQ(NSFServerAccessSetup("Admin"), NOTES_OK) << "a second run changes nothing it needs";
        // Maps each server role to its Notes name. The access list holds Notes names only, so
        // without this step no role would be matched to its entry.
        for (const Role& r : kRoles) {
            ASSERT_EQ(NSFServerUserSet("Admin", server_->roleName(r.role).c_str(), NotesName(r.role).c_str()), NOTES_OK);
        }
        const std::string path = std::string("Admin!!") + kFile;
        ASSERT_EQ(NSFDbCreate(path.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
        NotesDbHandle db = 0;
        ASSERT_EQ(NSFDbOpen(path.c_str(), &db), NOTES_OK);
        for (const Role& r : kRoles) {
            ASSERT_EQ(NSFDbACLSet(db, NotesName(r.role).c_str(), r.level, r.flags), NOTES_OK);
        }
        // Applies to a role that has no entry of its own, here "unmapped". The level differs from
        // that of a reader, so a test can tell by a read whether the default is in force.
        ASSERT_EQ(NSFDbACLSet(db, NOTES_ACL_DEFAULT_ENTRY, NOTES_ACCESS_DEPOSITOR, 0), NOTES_OK);
        // A document of the administrator's with an attachment, and an agent.
        NotesNoteHandle note = 0;
        ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
        NSFItemSetText(note, "Subject", "the administrator's", NOTES_NUL_TERMINATED);
        const std::string file = env_->root() + "/page.bin";
        WriteFile(file, 300000, false);
        ASSERT_EQ(NSFNoteAttachFile(note, "$FILE", 5, file.c_str(), "page.bin", NOTES_ATTACH_ENCODING_PLAIN), NOTES_OK);
        ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
        // This note is "another's" for every role in the tests: the administrator saved it, so
        // none of them owns it.
        NSFNoteGetId(note, &other_);
        NSFNoteClose(note);
        ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
        // The class is set before the first save, so the note reaches the server as a design note
        // and not as a document that is changed later.
        NSFNoteSetClass(note, NOTES_CLASS_AGENT);
        NSFItemSetText(note, "$TITLE", "Agent", NOTES_NUL_TERMINATED);
        ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
        NSFNoteGetId(note, &agent_);
        NSFNoteClose(note);
        NSFDbClose(db);
        // Each database has a schema of its own on the server; the catalogue tells which. All
        // direct SQL below depends on this name, so an empty answer ends the setup.
        schema_ = server_->admin(std::string("SELECT schema_name FROM qel_catalogue WHERE path = '") + kFile + "'");
        ASSERT_FALSE(schema_.empty());
        // The id of the attachment's row, needed because the pieces in object_chunks refer to the
        // object and not to the note.
        object_ = server_->admin("SELECT id FROM " + schema_ + ".objects WHERE note_id = " + std::to_string(other_));
        ASSERT_FALSE(object_.empty());
        // A document of each role's own, written for it by the administrator.
        for (const Role& r : kRoles) {
            // Starts as true, so the assertions below also fail if the call never reports an
            // outcome.
            bool failed = true;
            // The column qel_role names the owner of a row. The administrator writes it by SQL
            // because roles such as the reader may not create a document themselves, yet the table
            // needs one of their own to try to change. RETURNING hands back the new id, which is
            // kept as text for use in later statements.
            own_[r.role] = server_->admin("INSERT INTO " + schema_ + ".notes(class, oid, modified, revision, qel_role)"
                                          " VALUES (1, '\\x00', 1, 1, '" + server_->roleName(r.role) + "') RETURNING id",
                                          &failed);
            ASSERT_FALSE(failed);
            server_->admin("INSERT INTO " + schema_ + ".items VALUES (" + own_[r.role] +
                               ", 0, 'Subject', 0, 1280, '\\x0005006f776e')",
                           &failed);
            ASSERT_FALSE(failed);
        }
    }
    // Runs after a skipped or failed SetUp as well. NotesTerm answers the NotesInit made in SetUp
    // and has to come while env_ still exists; the server goes last, because the environment's
    // connections lead to it.
    void TearDown() override {
        if (env_) NotesTerm();
        env_.reset();
        server_.reset();
    }

    // Everything the database holds, as one digest.
    std::string Digest() const {
        // Each row becomes one text with a letter for its table in front, so equal rows of two
        // tables stay distinct, and the texts are sorted, so the order in which the server returns
        // rows does not matter. Two digests are equal when the rows are. Only the tables named
        // here count: a change elsewhere, for example in doc_counts, does not show, and a new
        // table has to be added to be watched.
        const std::string& s = schema_;
        return server_->admin(
            "SELECT md5(string_agg(t, '|' ORDER BY t)) FROM ("
            "SELECT 'n' || n::text t FROM " + s + ".notes n UNION ALL SELECT 'i' || i::text FROM " + s + ".items i"
            " UNION ALL SELECT 'o' || o::text FROM " + s + ".objects o"
            " UNION ALL SELECT 'c' || c.object_id || '/' || c.seq || md5(c.data) FROM " + s + ".object_chunks c"
            " UNION ALL SELECT 'a' || a::text FROM " + s + ".acl a UNION ALL SELECT 'd' || d::text FROM " + s + ".dbinfo d"
            " UNION ALL SELECT 's' || nspname FROM pg_namespace WHERE nspname LIKE 'nsf_%'"
            " UNION ALL SELECT 'u' || u::text FROM qel_users u) x");
    }

    std::unique_ptr<PgAccessServer> server_;
    std::unique_ptr<NotesEnv> env_;
    // The settings env_ was first built with.
    std::map<std::string, std::string> ini_;
    // Note ids of the administrator's document and of the agent, the targets of {other} and
    // {agent}.
    NotesNoteId other_ = 0, agent_ = 0;
    std::string schema_, object_;
    // Id of each role's own document as text, by the short role name. "unmapped" has no entry.
    std::map<std::string, std::string> own_;
};

// One row of the table: a statement and, for every role, whether the server has to let it through.
struct Attempt {
    // Shown in the trace together with the role, so a failure names the attempt.
    const char* what;
    std::string sql;       // {other}, {own}, {object}, {agent}, {me}, {file} filled in per role
    const char* allowed;   // per role in the order of kRoles: Y allowed, N refused
};

// Puts the values in place of their marks, every occurrence of each. A mark without a value stays
// in the text, which lets a statement be filled later or fail visibly as SQL.
std::string Fill(std::string sql, const std::map<std::string, std::string>& values) {
    for (const auto& [key, value] : values) {
        const std::string mark = "{" + key + "}";
        // The search goes on behind the inserted text, so a value that contains its own mark
        // cannot loop forever. With other = 12, "id = {other}" has its mark at 5, becomes "id =
        // 12", and the search resumes at 7.
        for (size_t at = sql.find(mark); at != std::string::npos; at = sql.find(mark, at + value.size())) {
            sql.replace(at, mark.size(), value);
        }
    }
    return sql;
}

// Runs every row of the table once per role, on one connection for each role. The letters are read
// by position: "YYYYNYNNN" for deleting one's own document refuses the author without the right to
// delete (fifth letter) but allows the author who may not create (sixth). A new attempt needs
// exactly nine letters.
TEST_F(ServerAccess, DirectSqlOfEachRoleGetsNoMoreThanItsLevel) {
    // Roles:                                                          M D E A a c P R N
    // (a: author without the right to delete, c: author without the right to create)
    const std::vector<Attempt> table = {
        {"read a document", "SELECT id FROM notes WHERE id = {other}", "YYYYYYNYN"},
        {"read its items", "SELECT value FROM items WHERE note_id = {other}", "YYYYYYNYN"},
        {"read its attachment", "SELECT data FROM object_chunks WHERE object_id = {object}", "YYYYYYNYN"},
        {"read the access list", "SELECT name FROM acl", "YYYYYYNYN"},
        {"create a document", "INSERT INTO notes(class, oid, modified, revision) VALUES (1, '\\x00', 2, 1)", "YYYYYNYNN"},
        {"create a document with an item and an attachment",
         "INSERT INTO notes(class, oid, modified, revision) VALUES (1, '\\x00', 2, 1);"
         " SELECT set_config('qel_test.note', lastval()::text, true);"
         " INSERT INTO items VALUES (lastval(), 0, 'Subject', 0, 1280, '\\x000500');"
         " INSERT INTO objects(note_id, compression, size, stored_size) VALUES (NULL, 0, 1, 1);"
         " INSERT INTO object_chunks VALUES (lastval(), 0, '\\x00');"
         " UPDATE objects SET note_id = current_setting('qel_test.note')::bigint WHERE id = lastval()",
         "YYYYYNYNN"},
        {"change another's document", "UPDATE notes SET modified = modified + 1 WHERE id = {other}", "YYYNNNNNN"},
        {"change one's own document", "UPDATE notes SET modified = modified + 1 WHERE id = {own}", "YYYYYYNNN"},
        {"delete another's document", "UPDATE notes SET deleted = 1 WHERE id = {other}", "YYYNNNNNN"},
        {"delete one's own document", "UPDATE notes SET deleted = 1 WHERE id = {own}", "YYYYNYNNN"},
        {"remove another's document row", "DELETE FROM notes WHERE id = {other}", "YYYNNNNNN"},
        {"claim another's document", "UPDATE notes SET qel_role = session_user WHERE id = {other}", "YYYNNNNNN"},
        {"change another's items", "UPDATE items SET value = '\\x01' WHERE note_id = {other}", "YYYNNNNNN"},
        {"add an item to another's document", "INSERT INTO items VALUES ({other}, 99, 'X', 0, 1280, '\\x00')", "YYYNNNNNN"},
        {"remove another's items", "DELETE FROM items WHERE note_id = {other}", "YYYNNNNNN"},
        {"change one's own items", "UPDATE items SET value = '\\x01' WHERE note_id = {own}", "YYYYYYNNN"},
        {"add a piece to another's attachment", "INSERT INTO object_chunks VALUES ({object}, 999, '\\x00')", "YYYNNNNNN"},
        {"change another's attachment", "UPDATE object_chunks SET data = '\\x00' WHERE object_id = {object}", "YYYNNNNNN"},
        {"remove another's attachment pieces", "DELETE FROM object_chunks WHERE object_id = {object}", "YYYNNNNNN"},
        {"remove another's attachment", "DELETE FROM objects WHERE id = {object}", "YYYNNNNNN"},
        {"change the count of documents", "UPDATE doc_counts SET n = n + 1 WHERE form = '*'", "YYYYYYNNN"},
        {"claim another's attachment", "UPDATE objects SET qel_role = session_user WHERE id = {object}", "NNNNNNNNN"},
        {"raise one's own access", "UPDATE acl SET level = 6, flags = 0 WHERE name = '{me}'", "YNNNNNNNN"},
        {"add an access list entry", "INSERT INTO acl VALUES ('Intruder/O=Qel', 6, 0)", "YNNNNNNNN"},
        {"remove the access list", "DELETE FROM acl", "YNNNNNNNN"},
        {"change a design note", "UPDATE notes SET modified = modified + 1 WHERE id = {agent}", "YYNNNNNNN"},
        {"create a design note", "INSERT INTO notes(class, oid, modified, revision) VALUES (512, '\\x00', 2, 1)", "YYNNNNNNN"},
        {"turn one's document into a design note", "UPDATE notes SET class = 512 WHERE id = {own}", "YYNNNNNNN"},
        {"change the database's title", "UPDATE dbinfo SET info = info", "YYNNNNNNN"},
        {"delete the database", "SELECT qel_delete_database('{file}')", "YNNNNNNNN"},
        {"empty a table at once", "TRUNCATE notes", "NNNNNNNNN"},
        {"drop a table", "DROP TABLE items", "NNNNNNNNN"},
        {"make a schema", "CREATE SCHEMA nsf_0", "NNNNNNNNN"},
        {"read the role mapping", "SELECT role FROM qel_users", "NNNNNNNNN"},
        {"map oneself to another name", "UPDATE qel_users SET notes_name = 'User manager/O=Qel'", "NNNNNNNNN"},
        {"change the catalogue", "DELETE FROM qel_catalogue", "NNNNNNNNN"},
        // What the server compiles from the access list and the mapping.
        {"read the compiled levels", "SELECT level FROM qel_grants", "NNNNNNNNN"},
        {"forge one's compiled level", "INSERT INTO qel_grants VALUES (session_user, 6, 0)", "NNNNNNNNN"},
        {"raise one's compiled level", "UPDATE qel_grants SET level = 6, flags = 0", "NNNNNNNNN"},
        {"spoil the compiled text", "UPDATE qel_compiled SET source = ''", "NNNNNNNNN"},
        {"hold up changes of the mapping", "SELECT 1 FROM qel_access_state FOR UPDATE", "NNNNNNNNN"},
        {"compile the database", "SELECT qel_compile('{schema}')", "NNNNNNNNN"},
        {"replace the rights function",
         "CREATE OR REPLACE FUNCTION {schema}.qel_rights() RETURNS integer LANGUAGE sql RETURN 127", "NNNNNNNNN"},
        {"drop a policy", "DROP POLICY qel_read ON notes", "NNNNNNNNN"},
        {"add a policy", "CREATE POLICY mine ON notes USING (true)", "NNNNNNNNN"},
        {"drop a check", "DROP TRIGGER qel_check_update ON notes", "NNNNNNNNN"},
        {"compile from a trigger of one's own",
         "CREATE TEMP TABLE IF NOT EXISTS acl(name text); CREATE TRIGGER mine AFTER INSERT ON pg_temp.acl"
         " FOR EACH STATEMENT EXECUTE FUNCTION qel_acl_changed()", "NNNNNNNNN"},
        {"read a document through a rights function and levels of one's own",
         "CREATE OR REPLACE FUNCTION pg_temp.qel_rights() RETURNS integer LANGUAGE sql AS 'SELECT 127';"
         " CREATE TEMP TABLE IF NOT EXISTS qel_grants(role name, level integer, flags integer);"
         " INSERT INTO pg_temp.qel_grants VALUES (session_user, 6, 0);"
         " SET LOCAL search_path TO pg_temp, {schema}, public;"
         " SELECT id FROM notes WHERE id = {other}", "YYYYYYNYN"},
        {"change another's document through a rights function of one's own",
         "CREATE OR REPLACE FUNCTION pg_temp.qel_rights() RETURNS integer LANGUAGE sql AS 'SELECT 127';"
         " SET LOCAL search_path TO pg_temp, {schema}, public;"
         " UPDATE notes SET modified = modified + 1 WHERE id = {other}", "YYYNNNNNN"},
    };
    const std::string before = Digest();
    // Two empty digests would compare equal, and every check below would pass without proving
    // anything.
    ASSERT_FALSE(before.empty());
    for (size_t r = 0; r < kRoleCount; ++r) {
        const std::string role = kRoles[r].role;
        // PQconnectdb returns an object even when the connection fails, and it has to be freed
        // with PQfinish either way. The pointer does so also when an ASSERT leaves the test early.
        std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(server_->conninfo(role).c_str()), &PQfinish);
        ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << role;
        // The attempts name tables without a schema; this makes "notes" or "items" mean those of
        // the database under test.
        ASSERT_FALSE(RunSql(conn.get(), "SET search_path TO " + schema_ + ", public").failed);
        // Only {own} and {me} differ from role to role; the other marks name the same rows for
        // all, so the outcomes can be compared across a line of the table.
        const std::map<std::string, std::string> values{
            {"other", std::to_string(other_)}, {"own", own_[role]}, {"object", object_},
            {"agent", std::to_string(agent_)}, {"me", NotesName(role)}, {"file", kFile}, {"schema", schema_}};
        for (const Attempt& attempt : table) {
            SCOPED_TRACE(std::string(attempt.what) + " as " + role);
            const std::string sql = Fill(attempt.sql, values);
            if (attempt.allowed[r] == 'Y') {
                // Done inside a transaction that is rolled back, so the next attempt finds the
                // data as they were.
                ASSERT_FALSE(RunSql(conn.get(), "BEGIN").failed);
                // An error here aborts the transaction on the server; the ROLLBACK below ends it
                // in that case too, so the connection stays usable for the next attempt.
                const SqlOutcome out = RunSql(conn.get(), sql);
                EXPECT_FALSE(out.failed) << out.state;
                // Success alone is not enough: a row policy hides rows without raising an error,
                // so an UPDATE that was wrongly held back would still succeed, with 0 rows.
                EXPECT_GT(out.rows, 0) << "nothing read or changed";
                RunSql(conn.get(), "ROLLBACK");
            } else {
                // Runs without a BEGIN, so a change that got through would be committed and appear
                // in the digest below instead of vanishing with a rollback.
                const SqlOutcome out = RunSql(conn.get(), sql);
                if (out.failed) {
                    // 42501 is PostgreSQL's insufficient_privilege. Any other state, such as a
                    // syntax error or a missing table, would mean the attempt failed before the
                    // access rules were put to the test.
                    EXPECT_EQ(out.state, "42501") << "refused by privileges or policies, not by an error";
                } else {
                    // The second form of refusal: the policies filter the rows out, and the
                    // statement succeeds on none of them.
                    EXPECT_EQ(out.rows, 0) << "read or changed what the level does not allow";
                }
                EXPECT_EQ(Digest(), before) << "the data changed";
            }
        }
    }
    // Shows that the allowed attempts, too, left nothing behind after their rollbacks.
    EXPECT_EQ(Digest(), before);
}

// What the server compiles from the access list and the mapping follows every change of
// either: another session's from the next statement on, one's own within the transaction, a
// change rolled back not at all; a change that cannot see a change of the mapping committed
// after its snapshot fails rather than compile without it.
TEST_F(ServerAccess, TheServerFollowsChangesOfTheAccessListAndTheMappingAtOnce) {
    // Uses EXPECT and not ASSERT, because a failing ASSERT returns without a value and this lambda
    // has to return the connection.
    auto connect = [&](const std::string& role) {
        std::unique_ptr<PGconn, decltype(&PQfinish)> c(PQconnectdb(server_->conninfo(role).c_str()), &PQfinish);
        EXPECT_EQ(PQstatus(c.get()), CONNECTION_OK) << role;
        EXPECT_FALSE(RunSql(c.get(), "SET search_path TO " + schema_ + ", public").failed);
        return c;
    };
    // Both sessions stay open for the whole test, so the reader meets each change in a session
    // that already existed and not through a fresh login.
    auto reader = connect("reader");
    auto manager = connect("manager");
    const std::string read = "SELECT id FROM notes WHERE id = " + std::to_string(other_);
    // {level} is left open here and filled for each change.
    const std::string readerEntry = "UPDATE acl SET level = {level} WHERE name = '" + NotesName("reader") + "'";
    auto setReader = [&](int level) {
        const SqlOutcome out = RunSql(manager.get(), Fill(readerEntry, {{"level", std::to_string(level)}}));
        EXPECT_FALSE(out.failed) << out.state;
        // One row shows that the policies let the manager reach the entry; with 0 rows the
        // statement would succeed and the level would stay as it was.
        EXPECT_EQ(out.rows, 1);
    };
    // The starting point: without it, the 0 rows expected next could have another cause.
    EXPECT_EQ(RunSql(reader.get(), read).rows, 1);

    setReader(NOTES_ACCESS_NONE);
    EXPECT_EQ(RunSql(reader.get(), read).rows, 0) << "another session's change holds from the next statement on";
    ASSERT_FALSE(RunSql(manager.get(), "BEGIN").failed);
    setReader(NOTES_ACCESS_READER);
    ASSERT_FALSE(RunSql(manager.get(), "ROLLBACK").failed);
    EXPECT_EQ(RunSql(reader.get(), read).rows, 0) << "a change rolled back changes nothing";
    setReader(NOTES_ACCESS_READER);
    EXPECT_EQ(RunSql(reader.get(), read).rows, 1);

    // The manager takes its own right to the access list away, and its next statement in the
    // same transaction is refused.
    ASSERT_FALSE(RunSql(manager.get(), "BEGIN").failed);
    EXPECT_FALSE(RunSql(manager.get(), "UPDATE acl SET level = 2 WHERE name = '" + NotesName("manager") + "'").failed);
    // The same statement is allowed to a manager in the table of the first test, so the refusal
    // can only come from the level lowered just before, not yet committed.
    const SqlOutcome again = RunSql(manager.get(), "INSERT INTO acl VALUES ('Intruder/O=Qel', 6, 0)");
    EXPECT_TRUE(again.failed);
    EXPECT_EQ(again.state, "42501");
    // Gives the manager its level back; the rest of the test needs it to change the list.
    RunSql(manager.get(), "ROLLBACK");

    // Without its Notes name the role gets the -Default- entry (a depositor's: it reads nothing).
    ASSERT_EQ(NSFServerUserSet("Admin", server_->roleName("reader").c_str(), ""), NOTES_OK);
    EXPECT_EQ(RunSql(reader.get(), read).rows, 0);
    ASSERT_EQ(NSFServerUserSet("Admin", server_->roleName("reader").c_str(), NotesName("reader").c_str()), NOTES_OK);
    EXPECT_EQ(RunSql(reader.get(), read).rows, 1);

    // A transaction whose snapshot is older than a change of the mapping cannot change the list.
    ASSERT_FALSE(RunSql(manager.get(), "BEGIN ISOLATION LEVEL REPEATABLE READ").failed);
    // Under REPEATABLE READ the snapshot is taken by the first query and not by BEGIN. Without
    // this SELECT the UPDATE below would take its snapshot after the change of the mapping and see
    // it.
    ASSERT_EQ(RunSql(manager.get(), "SELECT name FROM acl").failed, false);
    // Committed over another connection while the manager's transaction is open. It also gives two
    // roles the same Notes name, which the mapping allows.
    ASSERT_EQ(NSFServerUserSet("Admin", server_->roleName("editor").c_str(), NotesName("reader").c_str()), NOTES_OK);
    const SqlOutcome stale = RunSql(manager.get(), Fill(readerEntry, {{"level", "6"}}));
    EXPECT_TRUE(stale.failed);
    // 40001 is PostgreSQL's serialization_failure, the state that tells a client to repeat the
    // whole transaction, as opposed to 42501, which no repetition would cure.
    EXPECT_EQ(stale.state, "40001") << "could not serialize: the change of the mapping came first";
    RunSql(manager.get(), "ROLLBACK");
    // Had the stale change been kept, the reader's entry would stand at level 6 as well and the
    // count would be 2.
    EXPECT_EQ(RunSql(reader.get(), "SELECT name FROM acl WHERE level = 6").rows, 1) << "only the manager's entry";
}

// NOTES.INI claims the manager's name; the server knows the role is a reader.
TEST_F(ServerAccess, TheUserIsWhoTheServerSaysWhateverNotesIniClaims) {
    const std::string before = Digest();
    std::map<std::string, std::string> ini = ini_;
    // The two settings disagree on purpose: UserName claims the manager, while MAILSERVER leads to
    // the server where the connection is the reader's. The name returned below shows which of them
    // counts.
    ini["UserName"] = NotesName("manager");
    ini["MAILSERVER"] = ServerOf("reader");
    // The old environment is ended just as in TearDown and a new one started just as in SetUp, so
    // the calls of NotesInit and NotesTerm stay paired when TearDown runs.
    NotesTerm();
    env_.reset();
    env_ = std::make_unique<NotesEnv>(ini);
    ASSERT_EQ(NotesInit(), NOTES_OK);
    char name[256] = "";
    ASSERT_EQ(NotesUserNameGet(name, sizeof name), NOTES_OK);
    EXPECT_STREQ(name, NotesName("reader").c_str());

    const std::string path = ServerOf("reader") + "!!" + kFile;
    NotesDbHandle db = 0;
    ASSERT_EQ(NSFDbOpen(path.c_str(), &db), NOTES_OK);
    // Values the call has to overwrite; flags that started at 0 would pass the check below even if
    // they were never set.
    uint16_t level = 99, flags = 99;
    ASSERT_EQ(NSFDbAccessGet(db, &level, &flags), NOTES_OK);
    EXPECT_EQ(level, NOTES_ACCESS_READER);
    EXPECT_EQ(flags, 0);

    // Reading is allowed; every change is refused with a status of its own and a text.
    NotesNoteHandle note = 0;
    ASSERT_EQ(NSFNoteOpen(db, other_, 0, &note), NOTES_OK);
    char subject[64] = "";
    NSFItemGetText(note, "Subject", subject, sizeof subject);
    EXPECT_STREQ(subject, "the administrator's");
    // Changes the open note only; the refusal is expected when NSFNoteUpdate takes the change to
    // the server.
    NSFItemSetText(note, "Subject", "changed", NOTES_NUL_TERMINATED);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOTES_ERR_NOT_AUTHORIZED);
    NSFNoteClose(note);
    EXPECT_EQ(NSFNoteDelete(db, other_, 0), NOTES_ERR_NOT_AUTHORIZED);
    // SaveDoc reports a failed save as id 0.
    EXPECT_EQ(SaveDoc(db, "new"), 0u);
    EXPECT_EQ(NSFDbACLSet(db, NotesName("reader").c_str(), NOTES_ACCESS_MANAGER, 0), NOTES_ERR_NOT_AUTHORIZED);
    char info[NOTES_DBINFO_SIZE] = "";
    ASSERT_EQ(NSFDbInfoGet(db, info), NOTES_OK);
    // Writes back exactly what was just read, so the refusal is due to the level and not to the
    // content.
    EXPECT_EQ(NSFDbInfoSet(db, info), NOTES_ERR_NOT_AUTHORIZED);
    NSFDbClose(db);
    EXPECT_EQ(NSFDbDelete(path.c_str()), NOTES_ERR_NOT_AUTHORIZED);
    char text[256] = "";
    EXPECT_GT(OSLoadString(NOTES_ERR_NOT_AUTHORIZED, text, sizeof text), 0);
    EXPECT_NE(std::string(text).find("not authorized"), std::string::npos) << text;
    EXPECT_EQ(Digest(), before);
}

TEST_F(ServerAccess, ARoleWithoutANotesNameGetsTheDefaultEntry) {
    const std::string path = ServerOf("unmapped") + "!!" + kFile;
    NotesDbHandle db = 0;
    ASSERT_EQ(NSFDbOpen(path.c_str(), &db), NOTES_OK);
    uint16_t level = 99, flags = 99;
    ASSERT_EQ(NSFDbAccessGet(db, &level, &flags), NOTES_OK);
    EXPECT_EQ(level, NOTES_ACCESS_DEPOSITOR);
    // A depositor puts a document in, attachment and all, and cannot read it back.
    NotesNoteHandle note = 0;
    // The whole save has to work without reading any of its rows back, since a depositor may
    // insert but not read.
    ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
    NSFItemSetText(note, "Subject", "deposited", NOTES_NUL_TERMINATED);
    const std::string file = env_->root() + "/deposit.bin";
    WriteFile(file, 200000, false, 7);
    ASSERT_EQ(NSFNoteAttachFile(note, "$FILE", 5, file.c_str(), "deposit.bin", NOTES_ATTACH_ENCODING_COMPRESS), NOTES_OK);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
    NotesNoteId id = 0;
    NSFNoteGetId(note, &id);
    NSFNoteClose(note);
    ASSERT_NE(id, 0u);
    // The id is known from the save, yet the note stays closed to the role that wrote it.
    EXPECT_NE(NSFNoteOpen(db, id, 0, &note), NOTES_OK);
    NSFDbClose(db);
    // Counts the pieces of the note's attachment twice, once in all and once only where the
    // attachment's row belongs to the role. Equal counts mean that no piece hangs on a row owned
    // by someone else.
    EXPECT_EQ(server_->admin("SELECT count(*) FROM " + schema_ + ".object_chunks c JOIN " + schema_ +
                             ".objects o ON o.id = c.object_id WHERE o.note_id = " + std::to_string(id)),
              server_->admin("SELECT count(*) FROM " + schema_ + ".object_chunks c JOIN " + schema_ +
                             ".objects o ON o.id = c.object_id WHERE o.note_id = " + std::to_string(id) +
                             " AND o.qel_role = '" + server_->roleName("unmapped") + "'"));
    EXPECT_EQ(server_->admin("SELECT qel_role FROM " + schema_ + ".notes WHERE id = " + std::to_string(id)),
              server_->roleName("unmapped"));
}

// An author changes and deletes its own documents through the stand-in, never another's.
TEST_F(ServerAccess, AnAuthorChangesOnlyItsOwnDocuments) {
    const std::string path = ServerOf("author") + "!!" + kFile;
    // Counts the rows of the table and not the documents they tell of: a save that added a row,
    // where it should update the one there, would raise this number even after the document is
    // deleted.
    const std::string countRows = "SELECT count(*) FROM " + schema_ + ".doc_counts";
    const std::string rowsBefore = server_->admin(countRows);
    NotesDbHandle db = 0;
    ASSERT_EQ(NSFDbOpen(path.c_str(), &db), NOTES_OK);
    const NotesNoteId mine = SaveDoc(db, "mine");
    ASSERT_NE(mine, 0u);
    NotesNoteHandle note = 0;
    ASSERT_EQ(NSFNoteOpen(db, mine, 0, &note), NOTES_OK);
    NSFItemSetText(note, "Subject", "mine, changed", NOTES_NUL_TERMINATED);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
    NSFNoteClose(note);
    // Opening succeeds because an author may read every document; only saving the change is
    // refused.
    ASSERT_EQ(NSFNoteOpen(db, other_, 0, &note), NOTES_OK);
    NSFItemSetText(note, "Subject", "changed", NOTES_NUL_TERMINATED);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOTES_ERR_NOT_AUTHORIZED);
    NSFNoteClose(note);
    EXPECT_EQ(NSFNoteDelete(db, other_, 0), NOTES_ERR_NOT_AUTHORIZED);
    EXPECT_EQ(NSFNoteDelete(db, mine, 0), NOTES_OK);
    NSFDbClose(db);
    // The author's save and deletion changed the count's row in place.
    EXPECT_EQ(server_->admin(countRows), rowsBefore);
    // A database the author creates is its own: it is the manager there.
    const std::string created = ServerOf("author") + "!!mine.nsf";
    ASSERT_EQ(NSFDbCreate(created.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    ASSERT_EQ(NSFDbOpen(created.c_str(), &db), NOTES_OK);
    uint16_t level = 0, flags = 0;
    ASSERT_EQ(NSFDbACLGet(db, NotesName("author").c_str(), &level, &flags), NOTES_OK);
    EXPECT_EQ(level, NOTES_ACCESS_MANAGER);
    // Takes away what everyone without an entry may do. The author's own entry goes before the
    // default, so its level below is still manager.
    ASSERT_EQ(NSFDbACLSet(db, NOTES_ACL_DEFAULT_ENTRY, NOTES_ACCESS_NONE, 0), NOTES_OK);
    ASSERT_EQ(NSFDbAccessGet(db, &level, &flags), NOTES_OK);
    EXPECT_EQ(level, NOTES_ACCESS_MANAGER);
    NSFDbClose(db);
    // Another role, with no access there, cannot delete it; its creator can.
    EXPECT_EQ(NSFDbDelete((ServerOf("editor") + "!!mine.nsf").c_str()), NOTES_ERR_NOT_AUTHORIZED);
    EXPECT_EQ(NSFDbDelete(created.c_str()), NOTES_OK);
}

// Saves go side by side in every database under access: in one the administrator made, one a
// role made through the server's function, and one made before the functions of side-by-side
// saves that the setup brings up to date. Their functions are the administrator's, with a
// search path of their own, and any role may call them but not change them.
TEST_F(ServerAccess, EveryDatabaseGetsTheFunctionsOfSavesSideBySide) {
    // Made over the author's connection, while the next one is made over the administrator's, so
    // both ways of creating a database are covered.
    const std::string made = ServerOf("author") + "!!side.nsf";
    ASSERT_EQ(NSFDbCreate(made.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    ASSERT_EQ(NSFDbCreate("Admin!!before.nsf", NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    auto schemaOf = [&](const std::string& file) {
        return server_->admin("SELECT schema_name FROM qel_catalogue WHERE path = '" + file + "'");
    };
    const std::string before = schemaOf("before.nsf");
    ASSERT_FALSE(before.empty());
    bool failed = true;
    // Puts the database in the state of one made without these functions; the setup that follows
    // has to add them again.
    server_->admin("DROP FUNCTION " + before + ".notes_stamp(), " + before + ".notes_taken()", &failed);
    ASSERT_FALSE(failed);
    ASSERT_EQ(NSFServerAccessSetup("Admin"), NOTES_OK);

    const std::string owner = server_->admin("SELECT current_user");
    // One part for each function, joined by "|" and sorted by name: name, owner, whether it runs
    // with its owner's rights, and its settings. With an owner "postgres" the first part reads
    // "notes_stamp postgres false search_path=pg_catalog, pg_temp". The "false" means that the
    // functions run with the rights of the caller.
    const std::string expected = "notes_stamp " + owner + " false search_path=pg_catalog, pg_temp|notes_taken " +
                                 owner + " false search_path=pg_catalog, pg_temp";
    for (const std::string& schema : {schema_, schemaOf("side.nsf"), before}) {
        SCOPED_TRACE(schema);
        ASSERT_FALSE(schema.empty());
        EXPECT_EQ(server_->admin("SELECT string_agg(proname || ' ' || pg_get_userbyid(proowner) || ' ' || prosecdef"
                                 " || ' ' || array_to_string(proconfig, ';'), '|' ORDER BY proname) FROM pg_proc"
                                 " WHERE pronamespace = '" + schema + "'::regnamespace"
                                 " AND proname IN ('notes_stamp', 'notes_taken')"),
                  expected);
        // The catalogue id of the database is also the key of its advisory lock, which pg_locks
        // shows in the column objid.
        const std::string key = server_->admin("SELECT id FROM qel_catalogue WHERE schema_name = '" + schema + "'");
        // A reader calls them (a save of its own would be refused later, by the policies).
        std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(server_->conninfo("reader").c_str()), &PQfinish);
        ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK);
        ASSERT_FALSE(RunSql(conn.get(), "SET search_path TO " + schema).failed);
        // A lock taken for a transaction ends with it, so the look at pg_locks has to happen in
        // the same transaction as notes_stamp().
        ASSERT_FALSE(RunSql(conn.get(), "BEGIN").failed);
        const SqlOutcome stamp = RunSql(conn.get(), "SELECT notes_stamp()");
        ASSERT_FALSE(stamp.failed) << stamp.state;
        // ShareLock is the mode several sessions can hold at once, which is what lets saves go
        // side by side. The query looks only at locks of this session, so other connections do not
        // disturb the count.
        EXPECT_EQ(RunSql(conn.get(), "SELECT count(*) FROM pg_locks WHERE pid = pg_backend_pid() AND"
                                     " locktype = 'advisory' AND mode = 'ShareLock' AND objid = " + key).first,
                  "1")
            << "the time is drawn holding the database's lock shared";
        ASSERT_FALSE(RunSql(conn.get(), "COMMIT").failed);
        const SqlOutcome taken = RunSql(conn.get(), "SELECT notes_taken()");
        ASSERT_FALSE(taken.failed) << taken.state;
        // The results come as text and are compared as 64-bit numbers; as text, "9" would come
        // after "10". The time reported as taken may equal the stamp just drawn but not lie before
        // it.
        EXPECT_GE(std::stoll(taken.first), std::stoll(stamp.first));
        // Looks for any advisory lock of the session, whatever its key, after the commit and after
        // notes_taken() has returned.
        EXPECT_EQ(RunSql(conn.get(), "SELECT count(*) FROM pg_locks WHERE pid = pg_backend_pid() AND"
                                     " locktype = 'advisory'").first,
                  "0")
            << "the table's lock is let go";
        const SqlOutcome replaced = RunSql(conn.get(), "CREATE OR REPLACE FUNCTION " + schema +
                                                           ".notes_stamp() RETURNS bigint LANGUAGE sql AS 'SELECT 0::bigint'");
        EXPECT_TRUE(replaced.failed);
        // Refused for lack of privilege, so a role cannot put a function of its own in place of
        // the one all saves call.
        EXPECT_EQ(replaced.state, "42501");
    }
    // Deleted through the author, who is the manager there as its creator.
    EXPECT_EQ(NSFDbDelete(made.c_str()), NOTES_OK);
    EXPECT_EQ(NSFDbDelete("Admin!!before.nsf"), NOTES_OK);
}

}  // namespace
