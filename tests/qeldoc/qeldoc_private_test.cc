// qeldoc and the other users of the machine: what `qeldoc setup` and the archive commands make
// is private to the user under the usual umask, and `doc get` never writes through a name
// another user planted in its output folder.
#include <sys/stat.h>
#include <unistd.h>

#include "qeldoc_fixture.h"

namespace qeldoctest {
namespace {

class QeldocPrivate : public QeldocTest {
 protected:
  bool WithEnvironment() const override { return false; }
  // qeldoc --home <the environment> ..., under umask 022.
  qeltest::ShellResult RunMasked(const std::string& args) {
    return Shell("--home " + Quote(home()) + " " + args, "", "umask 022;");
  }
  // A shell command run as the unprivileged user nobody (the other user of the machine).
  qeltest::ShellResult AsNobody(const std::string& command) {
    return qeltest::RunShell("setpriv --reuid=nobody --regid=nogroup --clear-groups /bin/sh -c " +
                                 Quote(command),
                             root_ / "nobody.err");
  }
};

TEST_F(QeldocPrivate, EnvironmentHoldsNothingOthersCanReadOrChange) {
  qeltest::ShellResult r = Shell("setup " + Quote(home()) + " --user 'Test User/O=Qel'", "", "umask 022;");
  ASSERT_EQ(r.code, 0) << r.err;
  MakeText("note.txt", "private words\n");
  ASSERT_EQ(RunMasked("folder create --owner Ann --title Mine").code, 0);
  ASSERT_EQ(RunMasked("doc store 1 note.txt").code, 0);
  ASSERT_EQ(RunMasked("doc get 1 1 --out back").code, 0);

  size_t dirs = 0, files = 0;
  struct stat st {};
  ASSERT_EQ(::lstat(home().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << home();
  for (const auto& e : fs::recursive_directory_iterator(home())) {
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    if (S_ISDIR(st.st_mode)) {
      EXPECT_EQ(st.st_mode & 0777, 0700u) << e.path();
      ++dirs;
    } else {
      EXPECT_EQ(st.st_mode & 077, 0u) << e.path() << " mode " << std::oct << (st.st_mode & 0777);
      ++files;
    }
  }
  EXPECT_GE(dirs, 6u) << "data, servers, the mail server, store, retrieve, export";
  EXPECT_GE(files, 6u) << "NOTES.INI, user.ini, the table, the template, a folder, the address book";
}

TEST_F(QeldocPrivate, DocGetNeverWritesThroughAPlantedName) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  ASSERT_EQ(Shell("setup " + Quote(home()) + " --user 'Test User/O=Qel'").code, 0);
  MakeText("note.txt", "the document\n");
  ASSERT_EQ(Run("folder create --owner Ann --title Mine").code, 0);
  ASSERT_EQ(Run("doc store 1 note.txt").code, 0);

  // A folder both users may write to, and a file of the victim's the other user may not.
  const fs::path shared = work() / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all);
  fs::permissions(root_, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  const fs::path victim = root_ / "victim.txt";
  Spit(victim, "precious\n");
  for (const char* planted : {"QELD001.TXT.part", "QELD001.TXT.ddd.part"}) {
    qeltest::ShellResult p =
        AsNobody("ln -s " + Quote(victim.string()) + " " + Quote((shared / planted).string()));
    ASSERT_EQ(p.code, 0) << p.err;
  }
  ASSERT_NE(AsNobody("echo x >> " + Quote(victim.string())).code, 0) << "the victim's file is not the other user's";

  qeltest::ShellResult got = Run("doc get 1 1 --out shared --descriptors");
  EXPECT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(Slurp(victim), "precious\n");
  EXPECT_EQ(Slurp(shared / "QELD001.TXT"), "the document\n");
  for (const char* made : {"QELD001.TXT", "QELD001.TXT.ddd"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(shared / made))) << made;
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(shared / "QELD001.TXT.part")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(shared / "QELD001.TXT.ddd.part")));
}

}  // namespace
}  // namespace qeldoctest
