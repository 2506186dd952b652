// qeldoc on a small file system of its own (a tmpfs the test mounts and removes): a full disk
// and a read-only file system are reported as such by every command that writes, with the
// system's reason in the library's trace and in the hint, and nothing stored is lost. A
// database that its user may only read is refused as read-only too. Needs root (to mount, and
// to act as a second user); elsewhere the tests are skipped.
#include <sys/mount.h>
#include <unistd.h>

#include "qeldf.h"
#include "qeldoc_fixture.h"

namespace qeldoctest {
namespace {

class QeldocStorage : public QeldocTest {
 protected:
  bool WithEnvironment() const override { return false; }
  void SetUp() override {
    QeldocTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
    fs::create_directories(mountPoint());
    if (::mount("tmpfs", mountPoint().c_str(), "tmpfs", 0, "size=16m,mode=0755") != 0)
      GTEST_SKIP() << "this machine does not let the test mount a tmpfs";
    mounted_ = true;
    qeltest::ShellResult r = Shell("setup " + Quote(home()) + " --user 'Test User/O=Qel'");
    ASSERT_EQ(r.code, 0) << r.err;
    MakeText("a.txt", "first document\n");
    MakeText("big.txt", std::string(20000, 'x'));
    ASSERT_EQ(Run("folder create --owner Ann --title One").code, 0);
    ASSERT_EQ(Run("folder create --owner Ann --title Two").code, 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Run("doc store 1 a.txt").code, 0);
  }
  void TearDown() override {
    if (mounted_) {
      ::mount(nullptr, mountPoint().c_str(), nullptr, MS_REMOUNT, nullptr);
      ::umount2(mountPoint().c_str(), MNT_DETACH);
    }
    QeldocTest::TearDown();
  }
  fs::path mountPoint() const { return root_ / "fs"; }
  std::string home() const { return (mountPoint() / "env").string(); }
  qeltest::ShellResult Run(const std::string& args) {
    return Shell("--verbose --home " + Quote(home()) + " " + args);
  }
  Json Listing(const std::string& args) {
    qeltest::ShellResult r = Shell("--json --home " + Quote(home()) + " " + args);
    EXPECT_EQ(r.code, 0) << args << "\n" << r.err;
    return Json::parse(r.out, nullptr, false);
  }

  void Fill() {
    qeltest::RunShell("dd if=/dev/zero of=" + Quote((mountPoint() / "filler").string()) +
                          " bs=4k >/dev/null 2>&1; sync",
                      root_ / "dd.err");
  }
  void Unfill() { fs::remove(mountPoint() / "filler"); }
  void Remount(bool readOnly) {
    ASSERT_EQ(::mount(nullptr, mountPoint().c_str(), nullptr,
                      MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr),
              0);
  }
  // The documents of folder 1 are all still there and whole.
  void ExpectStoredDocumentsIntact() {
    Json list = Listing("doc list 1");
    ASSERT_EQ(list.size(), 3u) << list.dump();
    for (int note : {1, 2, 3}) {
      const fs::path out = work() / ("back" + std::to_string(note));
      Listing("doc get 1 " + std::to_string(note) + " --out " + Quote(out.string()));
      EXPECT_EQ(Slurp(out / "QELD001.TXT"), "first document\n") << note;
    }
  }

  bool mounted_ = false;
};

struct Case {
  const char* command;
  int code;
  const char* name;
};

TEST_F(QeldocStorage, AFullDiskIsDiskFullForEveryWrite) {
  const Case cases[] = {
      {"doc store 1 big.txt", DF_DISK_FULL, "DF_DISK_FULL"},
      {"doc delete 1 1", DF_DISK_FULL, "DF_DISK_FULL"},
      {"doc copy 1 2 2", DF_DISK_FULL, "DF_DISK_FULL"},
      {"doc move 1 2 2", DF_DISK_FULL, "DF_DISK_FULL"},
      {"doc change 1 2 --comment later", DF_DISK_FULL, "DF_DISK_FULL"},
      {"folder create --owner Ann --title Three", DF_DISK_FULL, "DF_DISK_FULL"},
  };
  Fill();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    qeltest::ShellResult r = Run(c.command);
    ExpectLibraryCode(r, c.code, c.name);
    EXPECT_NE(r.err.find("full"), std::string::npos) << "the reason is traced: " << r.err;
    EXPECT_NE(r.err.find("qeldoc: the disk holding "), std::string::npos) << r.err;
  }
  Unfill();
  ExpectStoredDocumentsIntact();
  EXPECT_EQ(Listing("folder list").size(), 3u) << "no folder was added";
  // A document that is not there is still 901.
  ExpectLibraryCode(Run("doc delete 1 77"), DF_DOCUMENT_NOT_FOUND, "DF_DOCUMENT_NOT_FOUND");
}

TEST_F(QeldocStorage, AReadOnlyFileSystemIsNamedAsSuch) {
  const Case cases[] = {
      // Making the temporary file is a step of its own, whose code the store keeps.
      {"doc store 1 a.txt", DF_FILE_OPEN_ERROR, "DF_FILE_OPEN_ERROR"},
      {"doc delete 1 1", DF_ACCESS_REJECTED, "DF_ACCESS_REJECTED"},
      {"doc change 1 2 --comment later", DF_ACCESS_REJECTED, "DF_ACCESS_REJECTED"},
      // The folder ID table's creation lock is the first thing a new folder writes.
      {"folder create --owner Ann --title Three", DF_IDTABLE_OPEN_ERROR, "DF_IDTABLE_OPEN_ERROR"},
  };
  Remount(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    qeltest::ShellResult r = Run(c.command);
    ExpectLibraryCode(r, c.code, c.name);
    EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("qeldoc: the file system of "), std::string::npos) << r.err;
  }
  Remount(false);
  ExpectStoredDocumentsIntact();
}

// A folder database its user may only read (as a user other than root, for whom file modes do
// not hold): a store and a deletion are refused as read-only, and the document stays.
TEST_F(QeldocStorage, AReadOnlyDatabaseIsRefusedAsReadOnly) {
  const fs::path nb = mountPoint() / "nb";
  fs::create_directories(nb);
  ASSERT_EQ(::chown(nb.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(work().c_str(), 65534, 65534), 0);
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::string envDir = (nb / "env").string();
  auto asNobody = [&](const std::string& args) {
    return Shell("--verbose --home " + Quote(envDir) + " " + args, "HOME=" + Quote(nb.string()),
                 "setpriv --reuid=nobody --regid=nogroup --clear-groups");
  };
  qeltest::ShellResult setup =
      Shell("setup " + Quote(envDir) + " --user 'Test User/O=Qel'", "", "setpriv --reuid=nobody --regid=nogroup --clear-groups");
  ASSERT_EQ(setup.code, 0) << setup.err;
  ASSERT_EQ(asNobody("folder create --owner Ann --title One").code, 0);
  ASSERT_EQ(asNobody("doc store 1 a.txt").code, 0);
  ASSERT_EQ(::chmod((nb / "env/data/qel00001.nsf").c_str(), 0400), 0);
  for (const char* command : {"doc store 1 a.txt", "doc delete 1 1"}) {
    SCOPED_TRACE(command);
    qeltest::ShellResult r = asNobody(command);
    ExpectLibraryCode(r, DF_ACCESS_REJECTED, "DF_ACCESS_REJECTED");
    EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
  }
  ASSERT_EQ(::chmod((nb / "env/data/qel00001.nsf").c_str(), 0600), 0);
  qeltest::ShellResult list = asNobody("--json doc list 1");
  EXPECT_EQ(Json::parse(list.out, nullptr, false).size(), 1u) << list.out << list.err;
}

}  // namespace
}  // namespace qeldoctest
