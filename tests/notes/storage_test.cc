// storage_test.cc - the storage interface, written once and run on each engine: SQLite files
// and a PostgreSQL server (the private cluster the test script starts; its connection string
// comes in QEL_TEST_PG). Values, parameters, transactions, change counts, attachment pieces,
// writers taking turns; on the server also its catalogue of Notes databases and its faults.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "postgres/pg_catalogue.h"
#include "postgres/pg_connection.h"
#include "sqlite/sqlite_connection.h"
#include "sqlite/sqlite_files.h"
#include "storage/transaction.h"

using namespace notes;

namespace {

// Null when the variable is unset. Both fixtures test for that in SetUp and skip, so code further
// on may pass the result straight to the server functions.
const char* serverConninfo() { return std::getenv("QEL_TEST_PG"); }

// A table of the tests' own beside the Notes tables.
int makeTable(Connection& conn) {
    // Passed to both engines' create functions as the step that fills a new database. Apart from
    // the key the columns may be NULL, which lets tests insert a key alone; the primary key is
    // what the duplicate-key cases run into.
    return Exec(conn, "CREATE TABLE t(k INTEGER PRIMARY KEY, i BIGINT, s TEXT, b BYTEA)");
}

// Where the database of one test lives, and how to connect to it again.
class Engine {
public:
    // Virtual because the fixture owns its engine through this base, and the derived destructors
    // are what remove the test's database.
    virtual ~Engine() = default;
    // Has to succeed before open, which connects to the database made here.
    virtual NotesStatus create() = 0;
    // May be called again while an earlier connection is open: tests do so to look at the same
    // database from a second connection.
    virtual NotesStatus open(std::unique_ptr<Connection>* out) = 0;
};

// Keeps the database in a temporary directory of its own, so that side files SQLite puts next to
// it disappear with the directory.
class SqliteEngine final : public Engine {
public:
    SqliteEngine() {
        // A writable array, not a pointer to a literal: mkdtemp replaces the X's in place with the
        // name it chose.
        char tmpl[] = "/tmp/qel-storage-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        path_ = dir_ + "/t.nsf";
    }
    ~SqliteEngine() override { std::filesystem::remove_all(dir_); }
    // SQLite gives a column typed BYTEA numeric affinity, which keeps blobs as they are.
    NotesStatus create() override { return CreateDatabaseFile(path_, makeTable); }
    NotesStatus open(std::unique_ptr<Connection>* out) override {
        // Open fills a pointer to the concrete type, and the address of that pointer cannot stand
        // in for one to the base type. So the connection is received here and then moved into the
        // caller's pointer.
        std::unique_ptr<SqliteConnection> c;
        NotesStatus s = SqliteConnection::Open(path_, &c);
        *out = std::move(c);
        return s;
    }

private:
    std::string dir_, path_;
};

// Keeps the database on the server under a path unique to this engine object. The path is the
// whole handle: create, open and the destructor find the database by it.
class ServerEngine final : public Engine {
public:
    ServerEngine() {
        // The process ID separates test processes sharing one server, the counter separates
        // engines within one process: the second engine of process 4711 uses storage/t4711-2.nsf.
        static int counter = 0;
        path_ = "storage/t" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".nsf";
    }
    // The status is dropped on purpose, since a test whose create failed has no database to
    // delete.
    ~ServerEngine() override { (void)PgDeleteDatabase(serverConninfo(), path_); }
    NotesStatus create() override { return PgCreateDatabase(serverConninfo(), path_, makeTable); }
    NotesStatus open(std::unique_ptr<Connection>* out) override {
        std::unique_ptr<PgConnection> c;
        NotesStatus s = PgOpenDatabase(serverConninfo(), path_, &c);
        *out = std::move(c);
        return s;
    }

private:
    std::string path_;
};

}  // namespace

// Runs each test body once per engine named in the instantiation below. Bodies use the Connection
// interface and engine_->open alone, so what they expect must hold for both engines.
class StorageTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // The skip returns from SetUp with engine_ and conn_ still null; googletest then leaves
        // out the test body, so nothing uses them. Any parameter other than "postgres" selects
        // SQLite.
        if (GetParam() == "postgres") {
            if (serverConninfo() == nullptr) {
                GTEST_SKIP() << "QEL_TEST_PG is not set (scripts/test.sh starts a server and sets it)";
            }
            engine_ = std::make_unique<ServerEngine>();
        } else {
            engine_ = std::make_unique<SqliteEngine>();
        }
        ASSERT_EQ(engine_->create(), NOTES_OK);
        ASSERT_EQ(engine_->open(&conn_), NOTES_OK);
    }
    // Declared before conn_ because members are destroyed in reverse order: the connection closes
    // first, and then the engine removes the database under it.
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<Connection> conn_;
};

TEST_P(StorageTest, ValuesComeBackAsTheyWent) {
    // The length is given because the data hold zero bytes: built from the literal alone, the
    // string would end at the first byte and be empty.
    const std::string binary("\0\1\xff\x80z\0", 6);
    struct Case {
        int64_t i;
        std::string s;
        std::string b;
    };
    const Case cases[] = {
        {0, "", ""},
        {-1, "plain", binary},
        {INT64_MAX, "gr\xc3\xbc\xc3\x9f", std::string(300000, 'x')},
        {INT64_MIN, "it's \"quoted\" ?1 ?", "?"},
        // Texts are bytes: not UTF-8 (Latin-1, a cut character), and the code points a server
        // keeps such bytes under (pg_text.h), which must come back as given too.
        {5, "K\xE4se \xFF \xC3", "x"},
        {6, "\xF4\x8F\xBD\x81 \xF4\x8F\xBC\x80\xE4", "y"},
    };
    // Parameters are numbered from 1 in bind, while the result columns read further down are
    // numbered from 0.
    auto ins = conn_->prepare("INSERT INTO t(k, i, s, b) VALUES (?, ?, ?, ?)", true);
    for (size_t k = 0; k < std::size(cases); ++k) {
        // Case k is stored under key k, so the reading loop can fetch it by the same index. The
        // statement is reset after each run, before it is bound again.
        ASSERT_EQ(ins->bind(1, static_cast<int64_t>(k)).bind(2, cases[k].i).bind(3, cases[k].s)
                      .bindBlob(4, cases[k].b.data(), cases[k].b.size()).run(),
                  kDone);
        ins->reset();
    }
    // Key 99 lies outside the case indexes and holds the NULL row, which is read separately at the
    // end.
    ASSERT_EQ(ins->bind(1, int64_t{99}).bindNull(2).bindNull(3).bindNull(4).run(), kDone);
    ins->reset();

    // The same number twice is one parameter: a single bind fills both places, and the row still
    // comes back once.
    auto q = conn_->prepare("SELECT i, s, b FROM t WHERE k = ?1 OR k = ?1", true);
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(q->bind(1, static_cast<int64_t>(k)).step(), kRow);
        EXPECT_EQ(q->int64(0), cases[k].i);
        EXPECT_EQ(q->text(1), cases[k].s);
        // A text column can also be read as raw bytes. The pointer is tested first because an
        // empty value may give null, which std::string must not be built from.
        EXPECT_EQ(std::string(static_cast<const char*>(q->blob(1)) ? static_cast<const char*>(q->blob(1)) : "",
                              q->blobSize(1)),
                  cases[k].s) << "a text's bytes";
        ASSERT_EQ(q->blobSize(2), cases[k].b.size());
        if (cases[k].b.empty()) {
            EXPECT_EQ(q->blob(2), nullptr) << "an empty value reads as no bytes";
            EXPECT_FALSE(q->isNull(2)) << "but it is not NULL";
        } else {
            EXPECT_EQ(std::string(static_cast<const char*>(q->blob(2)), q->blobSize(2)), cases[k].b);
        }
        // The key is unique, so a second step has to report the end and not another row.
        EXPECT_EQ(q->step(), kDone);
        q->reset();
    }
    ASSERT_EQ(q->bind(1, int64_t{99}).step(), kRow);
    EXPECT_TRUE(q->isNull(0));
    EXPECT_TRUE(q->isNull(1));
    EXPECT_TRUE(q->isNull(2));
    // NULL reads as 0 through int64, just like a stored 0 (case 0 has one), so isNull is the way
    // to tell them apart.
    EXPECT_EQ(q->int64(0), 0);
    q->reset();
}

// Runs one transaction that is dropped and one that is committed, then checks the counters on this
// connection and the rows from another one.
TEST_P(StorageTest, TransactionsCommitOrLeaveNothing) {
    EXPECT_FALSE(conn_->inTransaction());
    const uint64_t before = conn_->changeCounter();
    {
        // Leaves its scope without a commit, and the destructor rolls it back. Key 1 must
        // therefore be missing from the final count.
        Transaction tx(*conn_, true);
        ASSERT_EQ(tx.beginRc(), NOTES_OK);
        EXPECT_TRUE(conn_->inTransaction());
        auto ins = conn_->prepare("INSERT INTO t(k, i) VALUES (?, 1)", false);
        ASSERT_EQ(ins->bind(1, int64_t{1}).run(), kDone);
    }  // rolled back
    EXPECT_FALSE(conn_->inTransaction());
    {
        Transaction tx(*conn_, true);
        auto ins = conn_->prepare("INSERT INTO t(k, i) VALUES (?, 1)", false);
        for (int64_t k : {2, 3, 4}) {
            ASSERT_EQ(ins->bind(1, k).run(), kDone);
            ins->reset();
        }
        // changes() speaks of the last statement alone: 1 after three single inserts, then 2 for
        // the update that reaches keys 3 and 4.
        EXPECT_EQ(conn_->changes(), 1);
        auto upd = conn_->prepare("UPDATE t SET i = i + 1 WHERE k >= ?", false);
        ASSERT_EQ(upd->bind(1, int64_t{3}).run(), kDone);
        EXPECT_EQ(conn_->changes(), 2);
        ASSERT_EQ(tx.commit(), NOTES_OK);
    }
    // Three inserts and two updated rows make 5, and the insert that was rolled back adds 1. The
    // counter does not go back on a rollback.
    EXPECT_EQ(conn_->changeCounter(), before + 5 + 1) << "every row changed, the rolled-back one too";
    // Read through a second connection, so that the rows seen are those really committed. Key 2
    // keeps i = 1 while keys 3 and 4 were raised to 2: three rows with the sum 5.
    std::unique_ptr<Connection> other;
    ASSERT_EQ(engine_->open(&other), NOTES_OK);
    auto q = other->prepare("SELECT count(*), sum(i) FROM t", false);
    ASSERT_EQ(q->step(), kRow);
    EXPECT_EQ(q->int64(0), 3) << "another connection sees the committed rows only";
    EXPECT_EQ(q->int64(1), 5);
}

TEST_P(StorageTest, TheIdOfANewRowIsKnown) {
    // The id column is left out, so the engine assigns it.
    auto ins = conn_->prepare("INSERT INTO objects(compression, size, stored_size) VALUES (0, ?, 0)", true);
    ASSERT_EQ(ins->bind(1, int64_t{10}).run(), kDone);
    ins->reset();
    int64_t first = 0, second = 0;
    ASSERT_EQ(conn_->lastInsertId(&first), NOTES_OK);
    ASSERT_EQ(ins->bind(1, int64_t{20}).run(), kDone);
    ins->reset();
    ASSERT_EQ(conn_->lastInsertId(&second), NOTES_OK);
    // Only the order is required, not second == first + 1, since generated ids may have gaps.
    EXPECT_GT(second, first);
    auto q = conn_->prepare("SELECT size FROM objects WHERE id = ?", false);
    // Finding size 20 under the second id shows that it belongs to the second row and is not a
    // stale value from the first insert.
    ASSERT_EQ(q->bind(1, second).step(), kRow);
    EXPECT_EQ(q->int64(0), 20);
}

TEST_P(StorageTest, PiecesComeBackInOrderAndGoTogether) {
    // Sizes and contents all differ, so a swapped, cut or merged piece shows up. The run of zero
    // bytes would be lost if a piece were handled as a C string.
    std::vector<std::string> pieces = {std::string(256 * 1024, 'a'), "b", std::string(1000, '\0'), "d"};
    // Written out of order: read back by their numbers.
    for (int64_t seq : {2, 0, 3, 1}) {
        const std::string& p = pieces[static_cast<size_t>(seq)];
        ASSERT_EQ(conn_->writePiece(7, seq, p.data(), p.size()), NOTES_OK);
    }
    // A second object with a piece numbered 0 as well: piece numbers count per object, and
    // deleting object 7 must not touch this one.
    ASSERT_EQ(conn_->writePiece(8, 0, "other", 5), NOTES_OK);
    {
        // The block closes both readers before the pieces are deleted.
        std::unique_ptr<PieceReader> r = conn_->readPieces(7);
        for (const std::string& p : pieces) {
            ASSERT_EQ(r->next(), kRow);
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(r->data()), r->size()), p);
        }
        EXPECT_EQ(r->next(), kDone);
        // A second reader while the first is open reads on its own.
        std::unique_ptr<PieceReader> r8 = conn_->readPieces(8);
        ASSERT_EQ(r8->next(), kRow);
        EXPECT_EQ(r8->size(), 5u);
    }
    ASSERT_EQ(conn_->deletePieces(7), NOTES_OK);
    EXPECT_EQ(conn_->readPieces(7)->next(), kDone);
    EXPECT_EQ(conn_->readPieces(8)->next(), kRow) << "the other object's pieces stay";
    EXPECT_EQ(conn_->writePiece(8, 0, "again", 5) != NOTES_OK, true) << "a piece number is taken once";
}

TEST_P(StorageTest, WritersTakeTurns) {
    std::unique_ptr<Connection> other;
    ASSERT_EQ(engine_->open(&other), NOTES_OK);
    // Holds the write turn from here until the commit below; the second thread's transaction has
    // to wait for it.
    Transaction tx(*conn_, true);
    ASSERT_EQ(tx.beginRc(), NOTES_OK);
    auto ins = conn_->prepare("INSERT INTO t(k, i) VALUES (1, 1)", false);
    ASSERT_EQ(ins->run(), kDone);
    // Once the first writer has read, what it sent has reached the store (an engine may send
    // statements ahead without waiting for them).
    auto mine = conn_->prepare("SELECT count(*) FROM t", false);
    ASSERT_EQ(mine->step(), kRow);
    EXPECT_EQ(mine->int64(0), 1);
    mine->reset();
    // The second writer's first read stands for anything it does in its transaction (an
    // engine may wait in the begin or at the first statement that needs the server's answer).
    std::atomic<bool> read{false};
    // -1 marks that no count was read, which 0 could not do, as an empty table counts 0. Both
    // variables are atomic because the main thread looks at read while the second thread may be
    // running.
    std::atomic<int64_t> seen{-1};
    // The second connection is used by this thread alone. It stores seen before read, so once read
    // is true the count is already there.
    std::thread second([&] {
        Transaction tx2(*other, true);
        if (tx2.beginRc() != NOTES_OK) return;
        auto q = other->prepare("SELECT count(*) FROM t", false);
        if (q->step() == kRow) seen = q->int64(0);
        q->reset();
        read = true;
        tx2.commit();
    });
    // Gives the second writer time to get through if nothing held it back. A slow machine cannot
    // fail the check below, because a thread that has not started yet has not read either.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(read) << "the second writer waits for the first";
    // The commit must come before the join: the second thread waits for this transaction, so
    // joining first would hang.
    ASSERT_EQ(tx.commit(), NOTES_OK);
    second.join();
    EXPECT_TRUE(read) << "and goes on once it committed";
    EXPECT_EQ(seen, 1) << "seeing what the first wrote";
}

TEST_P(StorageTest, AFailedStatementReportsAndLeavesTheConnectionUsable) {
    auto bad = conn_->prepare("SELECT nothing FROM no_such_table", false);
    // An engine may reject the statement when preparing it or not until it runs. Either way the
    // code must be neither a row nor a normal end, and must map to an error status.
    int rc = bad->ok() ? bad->step() : bad->prepareRc();
    EXPECT_NE(rc, kRow);
    EXPECT_NE(rc, kDone);
    EXPECT_NE(StatusOf(rc), NOTES_OK);
    auto ins = conn_->prepare("INSERT INTO t(k) VALUES (?)", false);
    ASSERT_EQ(ins->bind(1, int64_t{1}).run(), kDone);
    ins->reset();
    // No transaction is open, so the refusal has to come from this very call.
    EXPECT_NE(ins->bind(1, int64_t{1}).run(), kDone) << "a key taken twice is refused";
    EXPECT_FALSE(conn_->inTransaction());
    auto q = conn_->prepare("SELECT count(*) FROM t", false);
    ASSERT_EQ(q->step(), kRow);
    // One row: the refused insert added nothing, and the connection still answers after two
    // failures.
    EXPECT_EQ(q->int64(0), 1);
}

// A failure inside a transaction fails it whenever the engine learns of it (at once, or where
// it sent statements ahead, at the next call that waits for the store or at the commit), and
// the transaction then leaves nothing behind.
TEST_P(StorageTest, AFailureInsideATransactionFailsItAndLeavesNothing) {
    // The starting state for each case is a single row with key 1 and i = 0.
    auto ins = conn_->prepare("INSERT INTO t(k, i) VALUES (?, 0)", true);
    ASSERT_EQ(ins->bind(1, int64_t{1}).run(), kDone);
    ins->reset();
    auto upd = conn_->prepare("UPDATE t SET i = 7 WHERE k = ?", true);
    struct Case {
        const char* what;
        int64_t key;       // the row the update must change (1 is there, 99 is not)
        bool duplicate;    // insert key 1 a second time
        int status;        // the failure that comes out, 0: some failure
        bool commits;
    };
    const Case cases[] = {
        {"the update changes the one row it must", 1, false, NOTES_OK, true},
        {"the update finds no row", 99, false, NOTES_ERR_OBJECT_NOT_FOUND, false},
        {"an insert takes a key twice", 1, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            Transaction tx(*conn_, true);
            ASSERT_EQ(tx.beginRc(), NOTES_OK);
            // Valid in each case, so that a failing case has something to undo: if key 2 survived,
            // the count below would be 2.
            ASSERT_EQ(ins->bind(1, int64_t{2}).run(), kDone);
            ins->reset();
            int rc = kDone;
            if (c.duplicate) {
                // Where the engine reports the duplicate at once, rc skips the update. Where it
                // reports later, rc is still kDone, and the failure must come out of the update or
                // the commit.
                rc = ins->bind(1, int64_t{1}).run();
                ins->reset();
            }
            // Requires exactly one changed row and otherwise fails with the status given. An
            // update that matches no row is normally no error, so without this check key 99 would
            // pass unnoticed.
            if (rc == kDone) rc = upd->bind(1, c.key).runChanging(1, NOTES_ERR_OBJECT_NOT_FOUND);
            upd->reset();
            // Commits only if nothing has failed so far. Otherwise the transaction leaves the
            // block uncommitted and is rolled back before the rows are counted.
            const int status = rc == kDone ? tx.commit() : StatusOf(rc);
            if (c.commits) {
                EXPECT_EQ(status, NOTES_OK);
            } else if (c.status != 0) {
                EXPECT_EQ(status, c.status);
            } else {
                EXPECT_NE(status, NOTES_OK);
            }
        }
        EXPECT_FALSE(conn_->inTransaction());
        auto q = conn_->prepare("SELECT count(*), sum(i) FROM t", false);
        ASSERT_EQ(q->step(), kRow);
        // After the commit there are keys 1 (i = 7) and 2 (i = 0), so count 2 and sum 7. After a
        // failure just the first row is left, with count 1 and sum 0.
        EXPECT_EQ(q->int64(0), c.commits ? 2 : 1);
        EXPECT_EQ(q->int64(1), c.commits ? 7 : 0);
        q->reset();
        if (c.commits) {
            // Puts back the starting state: a key 2 left behind would make the next case's first
            // insert a duplicate, and i = 7 would spoil its sum.
            auto undo = conn_->prepare("DELETE FROM t WHERE k = 2", false);
            ASSERT_EQ(undo->run(), kDone);
            auto zero = conn_->prepare("UPDATE t SET i = 0", false);
            ASSERT_EQ(zero->run(), kDone);
        }
    }
    // Outside a transaction the check is made at once.
    EXPECT_EQ(upd->bind(1, int64_t{1}).runChanging(1, NOTES_ERR_OBJECT_NOT_FOUND), kDone);
    upd->reset();
    EXPECT_EQ(upd->bind(1, int64_t{99}).runChanging(1, NOTES_ERR_OBJECT_NOT_FOUND), NOTES_ERR_OBJECT_NOT_FOUND);
    upd->reset();
}

// Read back in order however many there are (a server sends them a few at a time).
TEST_P(StorageTest, AnyNumberOfPiecesComesBackInOrder) {
    // No piece, one piece, and counts just below, at and above 8 and 16, where a reader that
    // fetches in groups of such a size could drop or repeat a piece.
    for (int count : {0, 1, 7, 8, 9, 16, 17}) {
        SCOPED_TRACE(count);
        // A separate object number per count, 100 to 117, so that the pieces of one round do not
        // mix with another's.
        const int64_t object = 100 + count;
        {
            Transaction tx(*conn_, true);
            ASSERT_EQ(tx.beginRc(), NOTES_OK);
            for (int seq = 0; seq < count; ++seq) {
                // Length and letter both follow from the number: piece 16 is 16001 bytes of 'q'.
                // The extra 1 gives piece 0 a byte to check.
                const std::string p(static_cast<size_t>(seq) * 1000 + 1, static_cast<char>('a' + seq));
                ASSERT_EQ(conn_->writePiece(object, seq, p.data(), p.size()), NOTES_OK);
            }
            ASSERT_EQ(tx.commit(), NOTES_OK);
        }
        std::unique_ptr<PieceReader> r = conn_->readPieces(object);
        for (int seq = 0; seq < count; ++seq) {
            ASSERT_EQ(r->next(), kRow) << seq;
            ASSERT_EQ(r->size(), static_cast<size_t>(seq) * 1000 + 1);
            // Looks at the last byte, which shows that the piece arrived to its end.
            EXPECT_EQ(r->data()[r->size() - 1], static_cast<unsigned char>('a' + seq));
        }
        EXPECT_EQ(r->next(), kDone);
    }
}

TEST_P(StorageTest, SpaceUseIsReported) {
    std::string big(512 * 1024, 'x');
    ASSERT_EQ(conn_->writePiece(1, 0, big.data(), big.size()), NOTES_OK);
    // Starting at -1 makes the checks fail if the call succeeds without setting the values.
    int64_t allocated = -1, unused = -1;
    ASSERT_EQ(conn_->spaceUsage(&allocated, &unused), NOTES_OK);
    // Only bounds are checked, because the engines lay out their storage differently. The piece
    // just written must fit in the allocated space, and unused space is a part of it.
    EXPECT_GE(allocated, static_cast<int64_t>(big.size()));
    EXPECT_GE(unused, 0);
    EXPECT_LE(unused, allocated);
}

// The last argument names the instances by engine, as in
// Engines/StorageTest.WritersTakeTurns/sqlite, so that a filter can pick one; without it they
// would be numbered.
INSTANTIATE_TEST_SUITE_P(Engines, StorageTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

// Works on text alone, so it runs without a server. A bare ? gets one more than the highest number
// so far: after ?3 it becomes $4, not $1. A doubled quote does not end the quoted text.
TEST(PgParameters, QuestionMarksBecomeNumberedOutsideQuotes) {
    struct Case {
        const char* sql;
        const char* sent;
    };
    const Case cases[] = {
        {"SELECT ?", "SELECT $1"},
        {"INSERT INTO t VALUES (?, ?, ?)", "INSERT INTO t VALUES ($1, $2, $3)"},
        {"WHERE a >= ?1 AND (b > ?2 OR c = ?1)", "WHERE a >= $1 AND (b > $2 OR c = $1)"},
        {"WHERE n = ?3 OR m = ?", "WHERE n = $3 OR m = $4"},
        {"SELECT '?', \"a?\" FROM t WHERE x = ?", "SELECT '?', \"a?\" FROM t WHERE x = $1"},
        {"SELECT 'it''s ?' || ?", "SELECT 'it''s ?' || $1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PgParameters(c.sql), c.sent) << c.sql;
    }
}

// Works on the catalogue functions directly. Paths are obtained from path(), which notes them for
// removal.
class ServerCatalogue : public ::testing::Test {
protected:
    void SetUp() override {
        if (serverConninfo() == nullptr) {
            GTEST_SKIP() << "QEL_TEST_PG is not set (scripts/test.sh starts a server and sets it)";
        }
        conninfo_ = serverConninfo();
        // Keeps test processes that share a server apart, both when making databases and when
        // cleaning up.
        prefix_ = "cat" + std::to_string(::getpid()) + "/";
    }
    // Also runs after a skip, when made_ is empty and nothing is called. Statuses are dropped
    // because some noted paths were never created or are deleted already.
    void TearDown() override {
        for (const std::string& p : made_) (void)PgDeleteDatabase(conninfo_, p);
    }
    // Notes the path before anything is created, so a test that stops halfway is still cleaned up.
    // Returns a copy, since a later push_back may move the strings in made_.
    std::string path(const std::string& name) {
        made_.push_back(prefix_ + name);
        return made_.back();
    }
    // A fill step that adds nothing and succeeds, for tests concerned with the path and not the
    // contents.
    static int nothing(Connection&) { return NOTES_OK; }
    std::string conninfo_, prefix_;
    std::vector<std::string> made_;
};

TEST_F(ServerCatalogue, DatabasesAreMadeFoundListedAndRemovedByPath) {
    // Paths are data, never SQL: quotes, semicolons and schema-like names stay as they are.
    const std::string names[] = {path("a.nsf"), path("x'; DROP TABLE qel_catalogue; --.nsf"),
                                 path("Sub\\Dir/\xc3\xa9t\xc3\xa9.nsf"), path("nsf_1")};
    for (const std::string& n : names) {
        ASSERT_EQ(PgCreateDatabase(conninfo_, n, nothing), NOTES_OK) << n;
        EXPECT_EQ(PgCreateDatabase(conninfo_, n, nothing), NOTES_ERR_DB_EXISTS) << n;
    }
    std::vector<std::string> listed;
    ASSERT_EQ(PgListDatabases(conninfo_, &listed), NOTES_OK);
    // Looks for each name instead of comparing the whole list, as the server may hold databases of
    // other tests.
    for (const std::string& n : names) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), n), listed.end()) << n;
    }
    // Each database is its own: a row in one is not in another.
    std::unique_ptr<PgConnection> a, b;
    ASSERT_EQ(PgOpenDatabase(conninfo_, names[0], &a), NOTES_OK);
    ASSERT_EQ(PgOpenDatabase(conninfo_, names[1], &b), NOTES_OK);
    // Both databases use object 1, so b finding no piece shows that the numbers are separate per
    // database.
    ASSERT_EQ(a->writePiece(1, 0, "a", 1), NOTES_OK);
    EXPECT_EQ(b->readPieces(1)->next(), kDone);
    EXPECT_EQ(a->readPieces(1)->next(), kRow);
    a.reset();
    b.reset();

    ASSERT_EQ(PgDeleteDatabase(conninfo_, names[1]), NOTES_OK);
    EXPECT_EQ(PgDeleteDatabase(conninfo_, names[1]), NOTES_ERR_DB_NOT_FOUND);
    std::unique_ptr<PgConnection> gone;
    EXPECT_EQ(PgOpenDatabase(conninfo_, names[1], &gone), NOTES_ERR_DB_NOT_FOUND);
    EXPECT_EQ(PgOpenDatabase(conninfo_, path("never.nsf"), &gone), NOTES_ERR_DB_NOT_FOUND);
    ASSERT_EQ(PgOpenDatabase(conninfo_, names[0], &a), NOTES_OK) << "the others stay";
}

// Uses processes, not threads, so that each creator is as independent as two programs would be.
// Each makes its own call with the same path.
TEST_F(ServerCatalogue, OfSeveralCreatorsOfOnePathOneWins) {
    const std::string p = path("race.nsf");
    std::vector<pid_t> kids;
    for (int i = 0; i < 6; ++i) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The exit status carries the outcome to the parent: 0 created, 1 already there, 2
            // anything else. _exit ends the child here, so it never reaches TearDown, which would
            // delete the database under the others.
            NotesStatus s = PgCreateDatabase(conninfo_, p, nothing);
            ::_exit(s == NOTES_OK ? 0 : s == NOTES_ERR_DB_EXISTS ? 1 : 2);
        }
        kids.push_back(pid);
    }
    int winners = 0, losers = 0;
    for (pid_t pid : kids) {
        int st = 0;
        ::waitpid(pid, &st, 0);
        // A child that was killed or ended with 2 counts on neither side, so 1 and 5 together
        // account for all six.
        winners += WIFEXITED(st) && WEXITSTATUS(st) == 0;
        losers += WIFEXITED(st) && WEXITSTATUS(st) == 1;
    }
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(losers, 5);
}

TEST_F(ServerCatalogue, AFillThatFailsLeavesNoDatabase) {
    const std::string p = path("half.nsf");
    // The fill's own status has to come out of the create call unchanged, and the half-made
    // database must neither open nor block its path.
    EXPECT_EQ(PgCreateDatabase(conninfo_, p, [](Connection&) { return int{NOTES_ERR_DB_FULL}; }),
              NOTES_ERR_DB_FULL);
    std::unique_ptr<PgConnection> c;
    EXPECT_EQ(PgOpenDatabase(conninfo_, p, &c), NOTES_ERR_DB_NOT_FOUND);
    EXPECT_EQ(PgCreateDatabase(conninfo_, p, nothing), NOTES_OK) << "the path is free again";
}

TEST_F(ServerCatalogue, AServerThatCannotBeReachedOrRefusesIsReportedSo) {
    std::unique_ptr<PgConnection> c;
    // A host that begins with a slash is a socket directory to libpq, so the attempt fails locally
    // without a name lookup.
    EXPECT_EQ(PgConnection::Open("host=/nonexistent-qel-socket-dir port=5432 connect_timeout=2", "", &c),
              NOTES_ERR_DB_IO);
    // In a keyword=value connection string the last user wins, so appending one overrides any set
    // earlier. This needs QEL_TEST_PG to be in that form, not a URI.
    EXPECT_EQ(PgConnection::Open(conninfo_ + " user=no_such_role_qel", "", &c), NOTES_ERR_DB_ACCESS);
}
