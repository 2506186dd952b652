// access_table_test.cc - what each access level lets the current user do, as one table: the
// users (manager, designer, editor, author without the right to delete, depositor, reader, no
// access; each an entry of the database's access list) against every operation of the
// library, with the code expected in each cell. docs/access.md shows the same table.
//
// The access level is always set on the one database the operation's check looks at: the
// folder the operation works in (folder 1), the destination of a copy or move into folder 1
// from folder 2, a fresh empty folder for a deletion, the template for a creation. Every other
// database gives the user manager access. A refused operation leaves the folders' documents,
// title and owner as they were; an allowed one changes the document counts as the row says.
//
// The table runs twice: on folders that are database files, and on folders on a PostgreSQL
// server with access set up (QEL_TEST_PG), where the user is the server's name for the role
// the workstation connects as (not NOTES.INI's UserName) and the server holds it to the
// same levels; there the access lists are set, and the outcomes looked at, through the
// server's administrator. The outcomes are the same.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "folder_test_util.h"
#include "inotes.h"
#include "qeldf.h"
#include "qeltest_env.h"
#include "qeltest_pg_access.h"
#include "store_test_util.h"

namespace {

using qeldf_test::CountDocuments;
using qeldf_test::DbTitle;
using qeldf_test::EntryOf;
using qeldf_test::EntryText;
using qeldf_test::OpenDb;

struct User {
    const char* name;
    uint16_t level;
    uint16_t flags;
};

const User kUsers[] = {
    {"manager", NOTES_ACCESS_MANAGER, 0},
    {"designer", NOTES_ACCESS_DESIGNER, 0},
    {"editor", NOTES_ACCESS_EDITOR, 0},
    {"author without delete", NOTES_ACCESS_AUTHOR, NOTES_ACCESS_FLAG_NO_DELETE_DOCUMENTS},
    {"depositor", NOTES_ACCESS_DEPOSITOR, 0},
    {"reader", NOTES_ACCESS_READER, 0},
    {"no access", NOTES_ACCESS_NONE, 0},
};
constexpr size_t kUserCount = sizeof kUsers / sizeof kUsers[0];

template <class Call>
auto Quiet(Call call) {
    qeltest::StdoutCapture quiet;
    return call();
}

// On the server: the administrator's server name, and the Notes name of the test's role.
constexpr char kAdmin[] = "Admin";
constexpr char kServerUser[] = "Server User/O=Qel";

class AccessTable : public ::testing::TestWithParam<bool> {
public:  // the rows of the table reach the environment and the folders through these
    void SetUp() override {
        env_ = std::make_unique<qeltest::Environment>();
        user_ = env_->options().userName;
        if (GetParam()) {
            pg_ = std::make_unique<qeltest::PgAccessServer>(std::vector<std::string>{"user"});
            if (!pg_->ok()) GTEST_SKIP() << pg_->why();
            ASSERT_NO_FATAL_FAILURE(PutFoldersOnTheServer());
        }
        ASSERT_EQ(Quiet(qelDfInitFIO), DF_SUCCESS);
        for (int32_t expected = 0; expected < 3; ++expected) {
            int32_t id = -1;
            ASSERT_EQ(Quiet([&] { return qelDfCreateFolder(0, 0, "Ann", 3, "Folder", 6, &id, 0); }),
                      DF_SUCCESS);
            ASSERT_EQ(id, expected);
        }
        if (pg_) {
            // The folders are the server's, and the user is who the server says.
            ASSERT_NE(FolderDb(0).find("!!"), std::string::npos) << FolderDb(0);
            ASSERT_EQ(pg_->admin("SELECT count(*) FROM qel_catalogue WHERE path <> 'names.nsf'"), "3");
            OpenDb folder(FolderDb(0));
            ASSERT_TRUE(folder.ok());
            char name[256] = "";
            ASSERT_EQ(NotesUserNameGet(name, sizeof name), NOTES_OK);
            ASSERT_STREQ(name, kServerUser);
        }
    }
    void TearDown() override {
        qelDfTermFIO();
        env_.reset();
        pg_.reset();
    }

    // The mail server, where new folders go, is the server's: the workstation connects as the
    // role "user", which the server calls kServerUser, while NOTES.INI's UserName names
    // someone else. The address book is on the server too.
    void PutFoldersOnTheServer() {
        std::vector<std::string> ini;
        std::istringstream lines(qeltest::ReadFile(env_->notesIni()));
        for (std::string line; std::getline(lines, line);) ini.push_back(line);
        ini.push_back("PostgresServer_CN%3DMail%2FO%3DQel=" + pg_->conninfo("user"));
        ini.push_back(std::string("PostgresServer_") + kAdmin + "=" + pg_->adminConninfo());
        env_->writeNotesIni(ini);
        env_->setSetting("QELDNOTES", "CreateFolderLocation", "1");
        NotesInit();
        ASSERT_EQ(NSFServerAccessSetup(kAdmin), NOTES_OK);
        ASSERT_EQ(NSFServerUserSet(kAdmin, pg_->roleName("user").c_str(), kServerUser), NOTES_OK);
        const char* names[] = {kServerUser};
        ASSERT_EQ(NAMEAddPerson(kAdmin, names, 1), NOTES_OK);
        NotesTerm();
        user_ = kServerUser;
    }

    std::string FolderDb(int32_t folder) const {
        const std::string name = EntryText(*env_, folder, "DbFileName");
        if (pg_ && EntryText(*env_, folder, "DbLocation") == "1") return env_->options().mailServer + "!!" + name;
        return name.empty() || name[0] == '/' ? name : env_->dataDir() + "/" + name;
    }
    // The database as the test sees it: on the server, through the administrator, who sees
    // and may change everything.
    static std::string Truth(const std::string& db) {
        const size_t bang = db.find("!!");
        return bang == std::string::npos ? db : kAdmin + db.substr(bang);
    }
    void SetAccess(const std::string& db, uint16_t level, uint16_t flags) {
        OpenDb open(Truth(db));
        ASSERT_TRUE(open.ok()) << db;
        ASSERT_EQ(NSFDbACLSet(open.get(), user_.c_str(), level, flags), NOTES_OK);
    }

    // Stores a one-file document; its note ID (0 when the store is refused).
    static int32_t Store(int32_t folder, int32_t* result = nullptr) {
        return Quiet([&] {
            int32_t handle = 0, id = 0;
            QelDfDdd ddd{};
            ddd.dataFormat = QELDF_FORMAT_TIF;
            int32_t rc = qelDfStoreDoc(&folder, &handle, QELDF_DOCTYPE_BLOCKS, 0, 0, "Ann", 3,
                                       "scan", 4);
            if (rc == DF_SUCCESS) rc = qelDfStoreDDD(handle, 0, 0, &ddd);
            if (rc == DF_SUCCESS) rc = qelDfStoreData(handle, 1, 1, 1, "II*\0page", 8, &id);
            if (result) *result = rc;
            return rc == DF_SUCCESS ? id : 0;
        });
    }

    std::unique_ptr<qeltest::Environment> env_;
    std::unique_ptr<qeltest::PgAccessServer> pg_;
    std::string user_;
};

// What one cell works with: the documents stored in folders 1 and 2 before the operation, and
// a fresh empty folder for a deletion.
struct Cell {
    int32_t inFolder1 = 0;  // note ID of a document of folder 1
    int32_t inFolder2 = 0;  // note ID of a document of folder 2
    int32_t emptyFolder = -1;
};

struct Operation {
    const char* name;
    // The database whose access list the operation's check reads.
    std::function<std::string(AccessTable&, const Cell&)> checked;
    std::function<int32_t(AccessTable&, const Cell&)> run;
    int32_t folder1Change, folder2Change;  // documents added (removed) when allowed
    int32_t expected[kUserCount];          // per user, in the order of kUsers
};

TEST_P(AccessTable, EveryOperationAgainstEveryAccessLevel) {
    using A = AccessTable;
    auto folder1 = [](A& t, const Cell&) { return t.FolderDb(1); };
    constexpr int32_t ok = DF_SUCCESS, no = DF_ACCESS_REJECTED;
    constexpr int32_t src = DF_SOURCE_ACCESS_REJECTED, dst = DF_DEST_ACCESS_REJECTED;
    const std::vector<Operation> table = {
        // Users:                  manager designer editor author- depositor reader none
        {"create folder", [](A& t, const Cell&) { return t.env_->folderTemplate(); },
         [](A&, const Cell&) {
             int32_t id = -1;
             return Quiet([&] { return qelDfCreateFolder(0, 0, "Bob", 3, "New", 3, &id, 0); });
         },
         0, 0, {ok, ok, ok, ok, ok, ok, ok}},
        {"change folder title", folder1,
         [](A&, const Cell&) {
             int32_t f = 1;
             return Quiet([&] { return qelDfChangeFolderDesc(&f, nullptr, 0, "Renamed", 7); });
         },
         0, 0, {ok, ok, no, no, no, no, no}},
        {"change folder owner", folder1,
         [](A&, const Cell&) {
             int32_t f = 1;
             return Quiet([&] { return qelDfChangeFolderDesc(&f, "Ann", 3, nullptr, 0); });
         },
         0, 0, {ok, ok, ok, ok, ok, ok, ok}},
        {"delete folder", [](A& t, const Cell& c) { return t.FolderDb(c.emptyFolder); },
         [](A&, const Cell& c) {
             int32_t f = c.emptyFolder;
             return Quiet([&] { return qelDfDeleteFolder(&f); });
         },
         0, 0, {ok, no, no, no, no, no, no}},
        {"list folders", folder1,
         [](A&, const Cell&) {
             return Quiet([] {
                 int32_t handle = 0, rc = DF_SUCCESS;
                 do {
                     QelDfFolderDesc descriptions[2];
                     int32_t count = 2;
                     rc = qelDfGetFolderDescription(&handle, &count, descriptions);
                 } while (rc == DF_SUCCESS && handle != QELDF_LIST_DONE);
                 return rc;
             });
         },
         0, 0, {ok, ok, ok, ok, ok, ok, ok}},
        {"store", folder1,
         [](A&, const Cell&) {
             int32_t rc = 0;
             A::Store(1, &rc);
             return rc;
         },
         1, 0, {ok, ok, ok, ok, ok, no, no}},
        {"retrieve", folder1,
         [](A&, const Cell& c) {
             return Quiet([&] {
                 int32_t f = 1, handle = 0;
                 int32_t rc = qelDfRetrieveDoc(&f, c.inFolder1, 1, 0, &handle, 0);
                 while (rc == DF_SUCCESS) {
                     int32_t kind = 0, size = 256;
                     QelDfSegmentFlags flags{};
                     char buffer[256];
                     rc = qelDfRetrieveNext(handle, &kind, &flags, buffer, &size);
                     if (flags.endOfRange) break;
                 }
                 return rc;
             });
         },
         0, 0, {ok, ok, ok, ok, no, ok, no}},
        {"list documents", folder1,
         [](A&, const Cell&) {
             return Quiet([] {
                 int32_t f = 1, handle = 0, rc = DF_SUCCESS;
                 do {
                     QelDfDocDesc descriptions[2];
                     int32_t count = 2;
                     rc = qelDfGetDocDescription(&f, &handle, &count, descriptions);
                 } while (rc == DF_SUCCESS && handle != QELDF_LIST_DONE);
                 return rc;
             });
         },
         0, 0, {ok, ok, ok, ok, no, ok, no}},
        {"change description", folder1,
         [](A&, const Cell& c) {
             int32_t f = 1;
             return Quiet([&] { return qelDfChangeDocDesc(&f, c.inFolder1, "Bob", 3, "x", 1); });
         },
         0, 0, {ok, ok, ok, ok, no, no, no}},
        {"copy from the folder", folder1,
         [](A&, const Cell& c) {
             int32_t s = 1, d = 2, id = 0;
             return Quiet([&] { return qelDfCopyDoc(&s, c.inFolder1, &d, 0, &id); });
         },
         0, 1, {ok, ok, ok, ok, src, ok, src}},
        {"copy into the folder", folder1,
         [](A&, const Cell& c) {
             int32_t s = 2, d = 1, id = 0;
             return Quiet([&] { return qelDfCopyDoc(&s, c.inFolder2, &d, 0, &id); });
         },
         1, 0, {ok, ok, ok, ok, ok, dst, dst}},
        {"move from the folder", folder1,
         [](A&, const Cell& c) {
             int32_t s = 1, d = 2, id = 0;
             return Quiet([&] { return qelDfMoveDoc(&s, c.inFolder1, &d, 0, &id); });
         },
         -1, 1, {ok, ok, ok, src, src, src, src}},
        {"move into the folder", folder1,
         [](A&, const Cell& c) {
             int32_t s = 2, d = 1, id = 0;
             return Quiet([&] { return qelDfMoveDoc(&s, c.inFolder2, &d, 0, &id); });
         },
         1, -1, {ok, ok, ok, ok, ok, dst, dst}},
        {"delete document", folder1,
         [](A&, const Cell& c) {
             int32_t f = 1;
             return Quiet([&] { return qelDfDeleteDoc(&f, c.inFolder1); });
         },
         -1, 0, {ok, ok, ok, no, no, no, no}},
    };

    for (const Operation& op : table) {
        for (size_t u = 0; u < kUserCount; ++u) {
            const User& user = kUsers[u];
            SCOPED_TRACE(std::string(op.name) + " as " + user.name);
            // Everything is arranged with manager access everywhere.
            for (const std::string& db : {FolderDb(1), FolderDb(2), env_->folderTemplate()}) {
                SetAccess(db, NOTES_ACCESS_MANAGER, 0);
            }
            Cell cell;
            cell.inFolder1 = Store(1);
            cell.inFolder2 = Store(2);
            ASSERT_NE(cell.inFolder1, 0);
            ASSERT_NE(cell.inFolder2, 0);
            ASSERT_EQ(Quiet([&] {
                          return qelDfCreateFolder(0, 0, "Ann", 3, "Empty", 5, &cell.emptyFolder, 0);
                      }),
                      DF_SUCCESS);
            const int32_t docs1 = CountDocuments(Truth(FolderDb(1)));
            const int32_t docs2 = CountDocuments(Truth(FolderDb(2)));
            const std::string title = DbTitle(Truth(FolderDb(1)));
            const std::string emptyDb = FolderDb(cell.emptyFolder);

            SetAccess(op.checked(*this, cell), user.level, user.flags);
            const int32_t result = op.run(*this, cell);
            EXPECT_EQ(result, op.expected[u]);

            const bool allowed = result == DF_SUCCESS;
            EXPECT_EQ(CountDocuments(Truth(FolderDb(1))), docs1 + (allowed ? op.folder1Change : 0));
            EXPECT_EQ(CountDocuments(Truth(FolderDb(2))), docs2 + (allowed ? op.folder2Change : 0));
            if (!allowed) {
                EXPECT_EQ(DbTitle(Truth(FolderDb(1))), title);
                EXPECT_NE(EntryOf(*env_, cell.emptyFolder), 0u);
            }
            // The empty folder goes again unless the row deleted it (with manager access).
            if (EntryOf(*env_, cell.emptyFolder) != 0) {
                SetAccess(emptyDb, NOTES_ACCESS_MANAGER, 0);
                int32_t f = cell.emptyFolder;
                EXPECT_EQ(Quiet([&] { return qelDfDeleteFolder(&f); }), DF_SUCCESS);
            }
            if (HasFatalFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, AccessTable, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OnAServer" : "InFiles");
                         });

}  // namespace
