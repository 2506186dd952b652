// qeldoc setup --folder-server: environments whose folders live on a PostgreSQL server (a
// database of the test's own on the cluster of QEL_TEST_PG). The first set-up makes the
// server's folder ID table, mail box and address book and the public folder 0; a second joins
// them, so that a folder one environment creates and fills is listed and retrieved by the
// other. Connection strings with a password are refused before anything is made. On a server
// with access set up, each environment is the role it connects as, and the shared databases the
// first one makes are held to their access lists.
#include <fstream>

#include "qeldoc_fixture.h"
#include "qeltest_pg.h"
#include "qeltest_pg_access.h"

namespace qeldoctest {
namespace {

constexpr char kServer[] = "CN=Archive/O=Qel";

class QeldocServerSetup : public QeldocTest {
 protected:
  bool WithEnvironment() const override { return false; }
  std::string Env(const char* name) const { return (root_ / name).string(); }
  qeltest::ShellResult Setup(const char* name, const std::string& user, const std::string& conninfo,
                             const std::string& more = "") {
    return Shell("--json setup " + Quote(Env(name)) + " --user " + Quote(user) + " --folder-server " +
                 Quote(kServer) + " " + Quote(conninfo) + " " + more);
  }
  qeltest::ShellResult On(const char* name, const std::string& args) {
    return Shell("--home " + Quote(Env(name)) + " " + args);
  }
};

TEST_F(QeldocServerSetup, PasswordsAndAClashingMailServerAreRefusedBeforeAnythingIsMade) {
  struct Case {
    const char* conninfo;
    const char* more;
    const char* message;
  };
  const Case cases[] = {
      {"host=/tmp password=secret", "", "holds a password"},
      {"postgresql://archive:secret@db.example.org/archive", "", "holds a password"},
      {"host='unterminated", "", "does not parse"},
      {"service=archive", "--mail-server 'CN=Other/O=Qel'", "names the mail server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conninfo);
    qeltest::ShellResult r = Setup("refused", "Ann/O=Qel", c.conninfo, c.more);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("secret"), std::string::npos) << "the password is shown: " << r.err;
    EXPECT_FALSE(fs::exists(Env("refused")));
  }
}

TEST_F(QeldocServerSetup, AnUnreachableServerFailsAndLeavesNoEnvironment) {
  const std::string nowhere = "host=" + (root_ / "no-such-socket-dir").string() + " connect_timeout=5";
  qeltest::ShellResult r = Setup("lost", "Ann/O=Qel", nowhere);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("status 292"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(Env("lost")));
}

TEST_F(QeldocServerSetup, ASecondEnvironmentJoinsTheFoldersOfTheFirst) {
  if (qeltest::TestServerConninfo().empty()) {
    GTEST_SKIP() << "QEL_TEST_PG is not set (scripts/test.sh starts a server and sets it)";
  }
  qeltest::ServerDatabase server;
  qeltest::ShellResult a = Setup("ann", "Ann Example/O=Qel", server.conninfo(), "--default-access author");
  ASSERT_EQ(a.code, 0) << a.err;
  Json made = Json::parse(a.out);
  EXPECT_EQ(made["mailServer"], kServer);
  EXPECT_EQ(made["folderServer"]["joined"], false);
  EXPECT_EQ(made["defaultFolder"], 0);
  const std::string ini = Slurp(fs::path(Env("ann")) / "NOTES.INI");
  EXPECT_NE(ini.find("\nMAILSERVER=CN=Archive/O=Qel\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("\nPostgresServer_CN%3DArchive%2FO%3DQel=" + server.conninfo() + "\n"),
            std::string::npos) << ini;
  EXPECT_EQ(On("ann", "config get QELDNOTES CreateFolderLocation").out, "1\n");
  EXPECT_EQ(On("ann", "config get QELDNOTES FolderIDTable").out, "CN=Archive/O=Qel!!QELDFLD.NSF\n");

  qeltest::ShellResult b = Setup("bob", "Bob Example/O=Qel", server.conninfo());
  ASSERT_EQ(b.code, 0) << b.err;
  Json joined = Json::parse(b.out);
  EXPECT_EQ(joined["folderServer"]["joined"], true);
  EXPECT_TRUE(joined["defaultFolder"].is_null());

  // Ann's folder and document, seen and retrieved from Bob's environment; Bob's store seen by Ann.
  qeltest::ShellResult created = On("ann", "--json folder create --owner Ann --title Shared");
  ASSERT_EQ(created.code, 0) << created.err;
  EXPECT_EQ(Json::parse(created.out)["folderId"], 1);
  const std::string letter = "Dear Bob,\nthe scan is in the shared folder.\n";
  Spit(work() / "letter.txt", letter);
  ASSERT_EQ(On("ann", "doc store 1 letter.txt --owner Ann --comment letter").code, 0);
  qeltest::ShellResult folders = On("bob", "--json folder list");
  ASSERT_EQ(folders.code, 0) << folders.err;
  Json list = Json::parse(folders.out);
  ASSERT_EQ(list.size(), 2u) << list.dump();
  EXPECT_EQ(list[1]["title"], "Shared");
  EXPECT_EQ(list[1]["documents"], 1);
  ASSERT_EQ(On("bob", "doc get 1 1 --out bob-out").code, 0);
  EXPECT_EQ(Slurp(work() / "bob-out" / "QELD001.TXT"), letter);
  Spit(work() / "reply.txt", "Thanks.\n");
  ASSERT_EQ(On("bob", "doc store 1 reply.txt --owner Bob --comment reply").code, 0);
  qeltest::ShellResult docs = On("ann", "--json doc list 1");
  ASSERT_EQ(docs.code, 0) << docs.err;
  EXPECT_EQ(Json::parse(docs.out).size(), 2u) << docs.out;

  // Nothing of the folders lies in either environment.
  for (const char* env : {"ann", "bob"}) {
    for (const auto& e : fs::recursive_directory_iterator(Env(env))) {
      const std::string n = e.path().filename().string();
      EXPECT_FALSE(n.rfind("qel0", 0) == 0 || n == "QELDFLD.NSF" || n == "mail.box") << e.path();
    }
  }
}

// Two workstations, each connecting as a role of its own mapped to its user, on a server with
// access set up: the first makes the server's folders, the second joins them; the address book
// the first made is no longer everybody's to manage, and a role the folder ID table lets read
// nothing cannot join.
TEST_F(QeldocServerSetup, WorkstationsOfMappedRolesShareTheFoldersOfAServerWithAccess) {
  qeltest::PgAccessServer server({"ann", "bob", "eve"});
  if (!server.ok()) GTEST_SKIP() << server.why();
  const fs::path admin = root_ / "admin";
  fs::create_directories(admin / "data");
  std::ofstream(admin / "NOTES.INI") << "Directory=" << (admin / "data").string() << "\n"
                                     << "PostgresServer_Archive=" << server.adminConninfo() << "\n";
  auto notesdb = [&](const std::string& args) {
    return qeltest::RunShell("cd " + Quote(admin.string()) + " && PATH=" + Quote(admin.string()) +
                                 ":/usr/bin:/bin " NOTESDB_EXE " " + args,
                             root_ / "notesdb-stderr.txt");
  };
  ASSERT_EQ(notesdb("server setup Archive").code, 0);
  for (const char* role : {"ann", "bob", "eve"}) {
    const std::string name = std::string(role) + " Example/O=Qel";
    ASSERT_EQ(notesdb("server map Archive " + server.roleName(role) + " " + Quote(name)).code, 0) << role;
  }

  qeltest::ShellResult a = Setup("ann", "ann Example/O=Qel", server.conninfo("ann"), "--default-access author");
  ASSERT_EQ(a.code, 0) << a.err;
  EXPECT_EQ(Json::parse(a.out)["folderServer"]["joined"], false);
  qeltest::ShellResult b = Setup("bob", "bob Example/O=Qel", server.conninfo("bob"));
  ASSERT_EQ(b.code, 0) << b.err;
  EXPECT_EQ(Json::parse(b.out)["folderServer"]["joined"], true);

  ASSERT_EQ(On("ann", "folder create --owner Ann --title Shared").code, 0);
  Spit(work() / "letter.txt", "Dear Bob,\n");
  ASSERT_EQ(On("ann", "doc store 1 letter.txt --owner Ann --comment letter").code, 0);
  ASSERT_EQ(On("bob", "doc get 1 1 --out bob-out").code, 0);
  EXPECT_EQ(Slurp(work() / "bob-out" / "QELD001.TXT"), "Dear Bob,\n");
  Spit(work() / "reply.txt", "Thanks.\n");
  ASSERT_EQ(On("bob", "doc store 1 reply.txt --owner Bob --comment reply").code, 0);
  qeltest::ShellResult bobs = On("bob", "--json folder create --owner Bob --title Bob");
  ASSERT_EQ(bobs.code, 0) << bobs.err;
  EXPECT_EQ(Json::parse(bobs.out)["folderId"], 2);
  qeltest::ShellResult docs = On("ann", "--json doc list 1");
  ASSERT_EQ(docs.code, 0) << docs.err;
  EXPECT_EQ(Json::parse(docs.out).size(), 2u) << docs.out;
  // Bob, an author there, deletes his own document but not Ann's: the server refuses it.
  EXPECT_NE(On("bob", "doc delete 1 1").code, 0);
  EXPECT_EQ(On("bob", "doc delete 1 2").code, 0);

  // The shared databases name Ann as manager, everybody else at the level she chose; the
  // address book lets everybody add a Person of its own, not manage the book.
  for (const char* db : {"QELDFLD.NSF", "mail.box", "names.nsf"}) {
    qeltest::ShellResult acl = notesdb("--json acl show " + Quote(std::string("Archive!!") + db));
    ASSERT_EQ(acl.code, 0) << db << acl.err;
    std::map<std::string, int> levels;
    for (const Json& e : Json::parse(acl.out)) levels[e["name"].get<std::string>()] = e["level"].get<int>();
    EXPECT_EQ(levels["ann Example/O=Qel"], 6) << db;
    EXPECT_EQ(levels["-Default-"], 3) << db;
  }

  // Eve's role, which the folder ID table lets read nothing, is told so and gets no environment.
  ASSERT_EQ(notesdb("acl set Archive!!QELDFLD.NSF 'eve Example/O=Qel' none").code, 0);
  qeltest::ShellResult e = Setup("eve", "eve Example/O=Qel", server.conninfo("eve"));
  EXPECT_EQ(e.code, 1) << e.err;
  EXPECT_NE(e.err.find("gives eve Example/O=Qel no access"), std::string::npos) << e.err;
  EXPECT_FALSE(fs::exists(Env("eve")));
}

// A first set-up that fails after making databases on the server takes them away again, so
// that the next set-up makes the server's folders afresh instead of joining a half of them.
TEST_F(QeldocServerSetup, AFailedFirstSetupLeavesNothingOnTheServer) {
  if (qeltest::TestServerConninfo().empty()) {
    GTEST_SKIP() << "QEL_TEST_PG is not set (scripts/test.sh starts a server and sets it)";
  }
  qeltest::ServerDatabase server;
  const std::string setup = "--json setup " + Quote(Env("ann")) + " --user Ann --folder-server " +
                            Quote(kServer) + " " + Quote(server.conninfo());
  // The folder ID table and the mail box are made; adding the user to the address book fails.
  qeltest::ShellResult failed = Shell(setup, "QEL_NOTES_FAULT=NAMEAddPerson:1:292");
  EXPECT_EQ(failed.code, 1) << failed.err;
  EXPECT_NE(failed.err.find("adding the user to the address book"), std::string::npos) << failed.err;
  EXPECT_FALSE(fs::exists(Env("ann")));

  qeltest::ShellResult again = Shell(setup);
  ASSERT_EQ(again.code, 0) << again.err;
  Json made = Json::parse(again.out);
  EXPECT_EQ(made["folderServer"]["joined"], false) << "a half-made server was joined";
  EXPECT_EQ(made["defaultFolder"], 0);
}

}  // namespace
}  // namespace qeldoctest
