// paths_test.cc - network paths (build, split, 274), server directories, path resolution.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "inotes.h"
#include "engine_env.h"

using namespace notes_test;

// Checks network paths of the form server!!file, first as plain strings and then as databases on
// disk. The parse and construct tests need nothing but caller buffers, while the later ones first
// set up a NotesEnv, whose data and servers directories the expected paths are built from. A
// server name becomes one percent-encoded folder under the servers directory, and the file part is
// resolved inside it. The last suite repeats the file part checks for each engine in kEngines.
struct ParseCase {
    const char* path;
    NotesStatus status;
    const char* server;
    const char* file;
};

TEST(OSPathNetParse, SplitsServerAndFile) {
    const ParseCase cases[] = {
        {"CN=Mail/O=Acme!!qel00000.nsf", NOTES_OK, "CN=Mail/O=Acme", "qel00000.nsf"},
        {"srv!!dir/x.nsf", NOTES_OK, "srv", "dir/x.nsf"},
        {"qel00000.nsf", NOTES_OK, "", "qel00000.nsf"},
        {"/abs/path.nsf", NOTES_OK, "", "/abs/path.nsf"},
        {"!!file.nsf", NOTES_ERR_NETPATH_SPLIT, "", ""},
        {"server!!", NOTES_ERR_NETPATH_SPLIT, "", ""},
        {"a!!b!!c", NOTES_ERR_NETPATH_SPLIT, "", ""},
        {"", NOTES_ERR_NETPATH_SPLIT, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The buffers start with junk so that a matching result proves the call wrote it. Outputs
        // are compared on success only, so the server and file columns of the failing rows are
        // never looked at.
        char port[16] = "junk";
        char server[64] = "junk";
        char file[64] = "junk";
        NotesStatus s = OSPathNetParse(c.path, port, sizeof port, server, sizeof server, file, sizeof file);
        ASSERT_EQ(Code(s), Code(c.status));
        if (s == NOTES_OK) {
            EXPECT_STREQ(port, "");
            EXPECT_STREQ(server, c.server);
            EXPECT_STREQ(file, c.file);
        }
    }
    // "longserver" needs 11 bytes with its NUL and the buffer has 4. The call must fail with 274
    // rather than hand back a shortened server name, which would point at a different server.
    char server[4];
    EXPECT_EQ(Code(OSPathNetParse("longserver!!f", nullptr, 0, server, sizeof server, nullptr, 0)),
              "274");
}

TEST(OSPathNetConstruct, BuildsAndRoundTrips) {
    char path[64];
    ASSERT_EQ(OSPathNetConstruct(nullptr, "CN=Mail/O=Acme", "mail.box", path, sizeof path), NOTES_OK);
    EXPECT_STREQ(path, "CN=Mail/O=Acme!!mail.box");
    ASSERT_EQ(OSPathNetConstruct("", "", "local.nsf", path, sizeof path), NOTES_OK);
    EXPECT_STREQ(path, "local.nsf");
    // Three refusals: a named port, a server without a file, and a server that itself contains the
    // separator. The last would give "a!!b!!f", which OSPathNetParse rejects because it has two
    // separators.
    EXPECT_EQ(Code(OSPathNetConstruct("TCPIP", "s", "f", path, sizeof path)), Code(NOTES_ERR_NETPATH_BUILD));
    EXPECT_EQ(Code(OSPathNetConstruct(nullptr, "s", "", path, sizeof path)), Code(NOTES_ERR_NETPATH_BUILD));
    EXPECT_EQ(Code(OSPathNetConstruct(nullptr, "a!!b", "f", path, sizeof path)), Code(NOTES_ERR_NETPATH_BUILD));
    // The array holds 64 bytes but the call is told 8. "server!!file.nsf" is 16 characters and
    // needs 17 with the NUL.
    EXPECT_EQ(Code(OSPathNetConstruct(nullptr, "server", "file.nsf", path, 8)), Code(NOTES_ERR_BUFFER_TOO_SMALL));
}

TEST(NotesServerDirectory, EncodesEveryByteOutsideTheKeptSet) {
    NotesEnv env;
    struct Case {
        const char* server;
        const char* dir;
    };
    // Letters, digits, '-', '_' and '.' stay as they are; each other byte becomes '%' and two
    // uppercase hex digits, so '=' (0x3D) turns into %3D and a two-byte character into two groups.
    // '%' is encoded too, which keeps a literal "%20" in a name distinct from a space. Dots are
    // encoded only when the whole name is "." or "..", since those would mean the directory itself
    // or its parent; "..." and "..a" are ordinary names.
    const Case cases[] = {
        {"CN=Mail/O=Acme", "CN%3DMail%2FO%3DAcme"},
        {"plain-name_1.x", "plain-name_1.x"},
        {"a b%", "a%20b%25"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"...", "..."},
        {"..a", "..a"},
        {"\xC3\xA9", "%C3%A9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        char dir[512];
        ASSERT_EQ(NotesServerDirectory(c.server, dir, sizeof dir), NOTES_OK);
        EXPECT_EQ(std::string(dir), env.serversDir() + "/" + c.dir);
    }
    char dir[512];
    ASSERT_EQ(NotesServerDirectory("", dir, sizeof dir), NOTES_OK);
    EXPECT_EQ(std::string(dir), env.dataDir());
}

TEST(DatabasePaths, RelativeAndServerPathsResolve) {
    NotesEnv env;
    ASSERT_EQ(NSFDbCreate("rel.nsf", NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    EXPECT_TRUE(FileExists(env.path("rel.nsf")));
    ASSERT_EQ(NSFDbCreate("CN=Mail/O=Acme!!mail.box", NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    EXPECT_TRUE(FileExists(env.serversDir() + "/CN%3DMail%2FO%3DAcme/mail.box"));
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen("CN=Mail/O=Acme!!mail.box", &db), NOTES_OK);
    char path[1024];
    // The path given back is the resolved file on disk, not the server!!file spelling the database
    // was opened with.
    ASSERT_EQ(NSFDbPathGet(db, path, sizeof path), NOTES_OK);
    EXPECT_EQ(std::string(path), env.serversDir() + "/CN%3DMail%2FO%3DAcme/mail.box");
    NSFDbClose(db);
    // A file part may not climb out of its server's directory.
    EXPECT_EQ(Code(NSFDbCreate("srv!!../escape.nsf", NOTES_DBCLASS_NOTEFILE)), Code(NOTES_ERR_INVALID_ARGUMENT));
    EXPECT_EQ(Code(NSFDbCreate("srv!!/tmp/escape.nsf", NOTES_DBCLASS_NOTEFILE)), Code(NOTES_ERR_INVALID_ARGUMENT));
    // Nor may a server name: "." and ".." get directories of their own inside the servers
    // directory, and nothing is made beside it.
    for (const char* server : {"..", "."}) {
        SCOPED_TRACE(server);
        ASSERT_EQ(NSFDbCreate((std::string(server) + "!!escaped.nsf").c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
        ASSERT_EQ(NSFDbOpen((std::string(server) + "!!escaped.nsf").c_str(), &db), NOTES_OK);
        ASSERT_EQ(NSFDbPathGet(db, path, sizeof path), NOTES_OK);
        NSFDbClose(db);
        const std::string encoded = std::string(server) == ".." ? "%2E%2E" : "%2E";
        EXPECT_EQ(std::string(path), env.serversDir() + "/" + encoded + "/escaped.nsf");
    }
    // Cutting at the last slash gives the parent of the servers directory. An unencoded ".." would
    // have put escaped.nsf there, and an unencoded "." would have put it directly in the servers
    // directory, so both places are checked.
    const std::string serversParent = env.serversDir().substr(0, env.serversDir().rfind('/'));
    EXPECT_FALSE(FileExists(serversParent + "/escaped.nsf"));
    EXPECT_FALSE(FileExists(env.serversDir() + "/escaped.nsf"));
    // A name of exactly NOTES_MAXPATH characters is already too long.
    std::string longName(NOTES_MAXPATH, 'a');
    EXPECT_EQ(Code(NSFDbCreate(longName.c_str(), NOTES_DBCLASS_NOTEFILE)), Code(NOTES_ERR_PATH_TOO_LONG));
}

TEST(DatabasePaths, ServerPathWithoutServersDirectoryIsRefused) {
    NotesEnv env(std::map<std::string, std::string>{{"ServersDirectory", ""}});
    NotesDbHandle db;
    EXPECT_EQ(Code(NSFDbOpen("srv!!x.nsf", &db)), Code(NOTES_ERR_NO_SERVERS_DIRECTORY));
}

// File parts of a server's databases are judged alike whether the server keeps its databases
// in a directory or on a PostgreSQL server: the same refusals, and spellings that name one file
// name one database.
class ServerPaths : public EngineTest {};

TEST_P(ServerPaths, FilePartsAreJudgedAlikeOnBothEngines) {
    auto on = [](const std::string& file) { return std::string(kArchiveServer) + "!!" + file; };
    struct Refused {
        const char* file;
        NotesStatus status;
    };
    // "sub/../x.nsf" would end up inside the server's directory again, yet it is refused like the
    // paths that really climb out: a ".." component is enough. Create and open must give the same
    // status for each row.
    for (const Refused& c : {Refused{"../escape.nsf", NOTES_ERR_INVALID_ARGUMENT},
                             Refused{"/tmp/escape.nsf", NOTES_ERR_INVALID_ARGUMENT},
                             Refused{"a/../../escape.nsf", NOTES_ERR_INVALID_ARGUMENT},
                             Refused{"sub/../x.nsf", NOTES_ERR_INVALID_ARGUMENT},
                             Refused{"", NOTES_ERR_NETPATH_SPLIT}}) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(Code(NSFDbCreate(on(c.file).c_str(), NOTES_DBCLASS_NOTEFILE)), Code(c.status));
        NotesDbHandle db;
        EXPECT_EQ(Code(NSFDbOpen(on(c.file).c_str(), &db)), Code(c.status));
    }
    if (!onServer()) {  // a server's directory with a folder in it
        // The folder is the percent-encoded server name. "sub" has to exist before sub/z.nsf is
        // created in the directory case.
        std::filesystem::create_directories(env.serversDir() + "/CN%3DArchive%2FO%3DAcme/sub");
    }
    const std::vector<std::vector<std::string>> spellings = {
        {"y.nsf", "./y.nsf", ".//y.nsf", "././y.nsf"},
        {"sub/z.nsf", "sub//z.nsf", "sub/./z.nsf", "./sub/z.nsf"},
    };
    for (const auto& names : spellings) {
        SCOPED_TRACE(names[0]);
        // The database is created under the second spelling, so the plain first one gets no
        // special treatment.
        NotesDbHandle db = CreateOpen(on(names[1]));
        ASSERT_NE(db, 0);
        // The note id is the proof of identity: each spelling must open a database that holds this
        // very note, not merely some database.
        const NotesNoteId id = SaveDoc(db, "one database");
        NSFDbClose(db);
        for (const std::string& name : names) {
            EXPECT_EQ(Code(NSFDbCreate(on(name).c_str(), NOTES_DBCLASS_NOTEFILE)), Code(NOTES_ERR_DB_EXISTS)) << name;
            ASSERT_EQ(NSFDbOpen(on(name).c_str(), &db), NOTES_OK) << name;
            NotesNoteHandle note;
            EXPECT_EQ(NSFNoteOpen(db, id, 0, &note), NOTES_OK) << name;
            NSFNoteClose(note);
            NSFDbClose(db);
        }
        // Deleting under the third spelling must make the first one unknown as well, which shows
        // that no second copy was left behind.
        EXPECT_EQ(NSFDbDelete(on(names[2]).c_str()), NOTES_OK);
        EXPECT_EQ(Code(NSFDbOpen(on(names[0]).c_str(), &db)), Code(NOTES_ERR_DB_NOT_FOUND));
    }
}

// Runs the suite once for each entry of kEngines; EngineName supplies the suffix that tells the
// runs apart in the test names.
INSTANTIATE_TEST_SUITE_P(Engines, ServerPaths, kEngines, EngineName);
