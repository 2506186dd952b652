// search_index_test.cc - the queries that read items through the indexes of new files are
// planned by SQLite through those indexes (a query planned otherwise would read every row or
// sort), and in older files, which lack them, through none of them; searches of new files do
// read the items through them. SQLite only: the indexes and their plans are the files' own.
#include <string>

#include "search_notes_sql.h"
#include "search_util.h"

using namespace search_test;
using notes_test::NotesEnv;

namespace {

// The plan's lines (EXPLAIN QUERY PLAN), one per line.
std::string Plan(const std::string& file, const std::string& sql) {
    sqlite3* conn = nullptr;
    std::string plan;
    if (sqlite3_open_v2(file.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(conn, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                plan += reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
                plan += "\n";
            }
        } else {
            plan = std::string("not prepared: ") + sqlite3_errmsg(conn);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(conn);
    return plan;
}

class SearchIndexes : public ::testing::TestWithParam<Layout> {};

TEST_P(SearchIndexes, QueriesArePlannedThroughTheIndexesOfNewFilesOnly) {
    NotesEnv env;
    NotesDbHandle db = CreateOpenIn(env, "plans.nsf", GetParam());
    ASSERT_NE(db, 0);
    for (int i = 0; i < 3; ++i) ASSERT_NE(SaveNote(db, {{"Form", "Memo"}}), 0u);
    ASSERT_EQ(Code(NSFDbClose(db)), "0");
    for (const notes::item_sql::PlannedQuery& q : notes::item_sql::kPlannedQueries) {
        SCOPED_TRACE(q.sql);
        const std::string plan = Plan(env.path("plans.nsf"), q.sql);
        ASSERT_NE(plan, "");
        EXPECT_EQ(plan.find("not prepared"), std::string::npos) << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
        if (GetParam() == Layout::kNew) {
            EXPECT_NE(plan.find(q.plan), std::string::npos) << plan;
        } else {
            EXPECT_EQ(plan.find("items_"), std::string::npos) << plan;
        }
    }
}

// Which way a search reads the items shows in a file whose index of small values holds other
// rows than its statement says (an index of values up to 3 bytes, its statement then rewritten
// behind SQLite's back to read as the one new files get): a search of such a file trusts the
// index and misses the forms it lacks. The same file with the index's statement left as it
// was made, or without the indexes, is scanned, and the forms are found.
TEST(SearchIndexPath, FilesWithTheIndexesAsMadeAreReadThroughThem) {
    NotesEnv env;
    const std::string smaller =
        "DROP INDEX items_small; CREATE INDEX items_small ON items(name COLLATE NOCASE, note_id,"
        " position, value) WHERE length(value) <= 3;";
    const std::string rewritten = std::string("PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = '") +
                                  notes::item_sql::kCreateIndexes[1] +
                                  "' WHERE name = 'items_small';";
    struct Case {
        const char* name;
        Layout layout;
        std::string sql;
        size_t found;
    };
    const Case cases[] = {
        {"as made", Layout::kNew, "", 3},
        {"an index of values up to 3 bytes read as the one made", Layout::kNew, smaller + rewritten, 0},
        {"an index of values up to 3 bytes", Layout::kNew, smaller, 3},
        {"no indexes", Layout::kOld, "", 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "path" + std::to_string(n++) + ".nsf";
        NotesDbHandle db = CreateOpenIn(env, name, c.layout);
        ASSERT_NE(db, 0);
        for (int i = 0; i < 3; ++i) ASSERT_NE(SaveNote(db, {{"Form", "Memo"}}), 0u);
        ASSERT_EQ(Code(NSFDbClose(db)), "0");
        NotesCloseIdleDatabases();
        if (!c.sql.empty()) {
            ASSERT_TRUE(ExecSql(env.path(name), c.sql));
        }
        ASSERT_EQ(Code(NSFDbOpen(name.c_str(), &db)), "0");
        Outcome fast = Search(db, "FORM = \"Memo\"", NOTES_CLASS_DOCUMENT);
        Outcome opened = Search(db, "FORM = \"Memo\" & @True", NOTES_CLASS_DOCUMENT);
        EXPECT_EQ(Code(fast.status), "0");
        EXPECT_EQ(fast.matches.size(), c.found);
        EXPECT_EQ(opened.matches.size(), 3u);
        NSFDbClose(db);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SearchIndexes, ::testing::Values(Layout::kNew, Layout::kOld),
                         LayoutName);

}  // namespace
