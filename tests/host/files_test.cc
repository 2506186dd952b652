// files_test.cc - DosOpen modes, read/write counts, seeking from each origin, delete and
// absolute paths.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "host_test_util.h"
#include "qelhost_dos.h"
#include "qelhost_fault.h"

namespace {

using hosttest::ReadFile;
using hosttest::TempDir;
using hosttest::WriteFile;

// Runs the file calls against real files in temporary directories and checks status codes, byte
// counts and the resulting contents. The constants below combine open flags and access modes for
// the tables and single cases. Most tests open a handle, use it and close it before reading the
// file back by other means, so that the handle's own view is not trusted. Out values start as
// markers where a failed call must leave them alone. One test forks a child, and the descriptor
// tests keep their own system descriptors beside the handles.
constexpr uint32_t kCreateOnly = QEL_OPEN_ACTION_FAIL_IF_EXISTS | QEL_OPEN_ACTION_CREATE_IF_NEW;
// Unlike kCreateOnly, this must find the file already there; a missing file is an error and none
// is created.
constexpr uint32_t kOpenOnly = QEL_OPEN_ACTION_OPEN_IF_EXISTS | QEL_OPEN_ACTION_FAIL_IF_NEW;
constexpr uint32_t kOpenOrCreate = QEL_OPEN_ACTION_OPEN_IF_EXISTS | QEL_OPEN_ACTION_CREATE_IF_NEW;
constexpr uint32_t kReplaceOrCreate =
    QEL_OPEN_ACTION_REPLACE_IF_EXISTS | QEL_OPEN_ACTION_CREATE_IF_NEW;
// Adds sharing and behaviour flags to plain read-write access, so the tests also show that these
// bits are accepted together.
constexpr uint32_t kRw = QEL_OPEN_ACCESS_READWRITE | QEL_OPEN_SHARE_DENYWRITE |
                         QEL_OPEN_FLAGS_SEQUENTIAL | QEL_OPEN_FLAGS_NOINHERIT |
                         QEL_OPEN_FLAGS_FAIL_ON_ERROR;
constexpr uint32_t kRo = QEL_OPEN_ACCESS_READONLY | QEL_OPEN_SHARE_DENYWRITE;

// One row of the open table. The action is compared only when the open succeeds, and a null
// contentAfter means that no file may exist afterwards.
struct OpenCase {
  const char* name;
  bool fileExists;
  uint32_t flags;
  QelHostStatus status;
  uint32_t action;
  const char* contentAfter;  // file content after open + close ("" or the old "old")
};

TEST(DosOpen, ModesTable) {
  // The flags say what to do when the file exists and when it does not. The last row gives neither
  // an open nor a create action, which is refused as a bad parameter and leaves the old content in
  // place.
  const OpenCase cases[] = {
      {"create-only, new", false, kCreateOnly, QEL_HOST_OK, QEL_FILE_CREATED, ""},
      {"create-only, existing", true, kCreateOnly, QEL_HOST_ERROR_FILE_EXISTS, 0, "old"},
      {"open-only, existing", true, kOpenOnly, QEL_HOST_OK, QEL_FILE_EXISTED, "old"},
      {"open-only, missing", false, kOpenOnly, QEL_HOST_ERROR_FILE_NOT_FOUND, 0, nullptr},
      {"open or create, missing", false, kOpenOrCreate, QEL_HOST_OK, QEL_FILE_CREATED, ""},
      {"open or create, existing", true, kOpenOrCreate, QEL_HOST_OK, QEL_FILE_EXISTED, "old"},
      {"replace, existing", true, kReplaceOrCreate, QEL_HOST_OK, QEL_FILE_TRUNCATED, ""},
      {"fail both ways", true, 0, QEL_HOST_ERROR_INVALID_PARAMETER, 0, "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each row keeps a file made by one case from changing the next.
    TempDir dir;
    std::string path = dir / "QELT0000.TMP";
    if (c.fileExists) WriteFile(path, "old");
    QelHFile f = 0;
    // 99 is a marker, so a failed open that still reports an action is noticed.
    uint32_t action = 99;
    EXPECT_EQ(DosOpen(path.c_str(), &f, &action, QEL_FILE_NORMAL, c.flags, kRw), c.status);
    if (c.status == QEL_HOST_OK) {
      EXPECT_NE(f, 0u);
      EXPECT_EQ(action, c.action);
      EXPECT_EQ(DosClose(f), QEL_HOST_OK);
    } else {
      EXPECT_EQ(action, 99u) << "action written on failure";
    }
    // Checked for failed opens too: a refused create must keep the old content, and a refused open
    // must not leave a new file behind.
    if (c.contentAfter == nullptr) EXPECT_FALSE(hosttest::Exists(path));
    else EXPECT_EQ(ReadFile(path), c.contentAfter);
  }
}

TEST(DosOpen, RefusesDirectoriesEmptyNamesAndMissingFolders) {
  TempDir dir;
  // Starts at 0 and is checked once at the end, so none of the refused opens may store a handle.
  QelHFile f = 0;
  EXPECT_EQ(DosOpen(dir.path().c_str(), &f, nullptr, 0, kOpenOnly, kRo),
            QEL_HOST_ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosOpen("", &f, nullptr, 0, kOpenOnly, kRo), QEL_HOST_ERROR_INVALID_NAME);
  // A missing folder has its own status, different from the missing file in the table above,
  // whether the call would create or only open.
  EXPECT_EQ(DosOpen((dir / "no/such/x").c_str(), &f, nullptr, 0, kCreateOnly, kRw),
            QEL_HOST_ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosOpen((dir / "no/x").c_str(), &f, nullptr, 0, kOpenOnly, kRw),
            QEL_HOST_ERROR_PATH_NOT_FOUND);
  // Here the parent exists but is a plain file, which counts as a missing path too.
  WriteFile(dir / "plain", "x");
  EXPECT_EQ(DosOpen((dir / "plain/x").c_str(), &f, nullptr, 0, kCreateOnly, kRw),
            QEL_HOST_ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosOpen(nullptr, &f, nullptr, 0, kOpenOnly, kRo), QEL_HOST_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(f, 0u);
}

TEST(DosOpen, ReadOnlyAttributeCreatesFileWithoutWritePermission) {
  TempDir dir;
  std::string path = dir / "ro.dat";
  QelHFile f = 0;
  ASSERT_EQ(DosOpen(path.c_str(), &f, nullptr, QEL_FILE_READONLY, kCreateOnly, kRw),
            QEL_HOST_OK);
  uint32_t n = 0;
  EXPECT_EQ(DosWrite(f, "ab", 2, &n), QEL_HOST_OK);  // the creating handle may still write
  EXPECT_EQ(n, 2u);
  DosClose(f);
  // The mode bits are read directly because trying to open the file for writing would succeed for
  // root whatever the bits say.
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
}

TEST(DosReadWrite, CountsAndAccessModes) {
  TempDir dir;
  std::string path = dir / "data.bin";
  QelHFile f = 0;
  ASSERT_EQ(DosOpen(path.c_str(), &f, nullptr, 0, kCreateOnly, kRw), QEL_HOST_OK);
  std::string payload(100000, '\0');
  // The low byte of i * 7 runs through all 256 values before repeating, so zero bytes and line
  // ends are included and any text translation would show.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  uint32_t written = 0;
  ASSERT_EQ(DosWrite(f, payload.data(), static_cast<uint32_t>(payload.size()), &written),
            QEL_HOST_OK);
  EXPECT_EQ(written, payload.size());
  // A write of no bytes succeeds and must still set the count, which holds 100000 from the call
  // before.
  EXPECT_EQ(DosWrite(f, payload.data(), 0, &written), QEL_HOST_OK);
  EXPECT_EQ(written, 0u);
  ASSERT_EQ(DosClose(f), QEL_HOST_OK);
  EXPECT_EQ(ReadFile(path), payload);

  ASSERT_EQ(DosOpen(path.c_str(), &f, nullptr, 0, kOpenOnly, kRo), QEL_HOST_OK);
  // Ten bytes longer than the file, so the read asks for 100010 and gets 100000.
  std::string back(payload.size() + 10, 'x');
  uint32_t got = 0;
  ASSERT_EQ(DosRead(f, back.data(), static_cast<uint32_t>(back.size()), &got), QEL_HOST_OK);
  EXPECT_EQ(got, payload.size());  // short only at the end of the file
  EXPECT_EQ(back.substr(0, got), payload);
  // At the end of the file a read is a success with count 0, not an error; callers detect the end
  // by the count.
  EXPECT_EQ(DosRead(f, back.data(), 10, &got), QEL_HOST_OK);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(DosWrite(f, "z", 1, &written), QEL_HOST_ERROR_ACCESS_DENIED);
  ASSERT_EQ(DosClose(f), QEL_HOST_OK);

  // The mirror case: a write-only handle must refuse reads.
  ASSERT_EQ(DosOpen(path.c_str(), &f, nullptr, 0, kOpenOnly, QEL_OPEN_ACCESS_WRITEONLY),
            QEL_HOST_OK);
  EXPECT_EQ(DosRead(f, back.data(), 10, &got), QEL_HOST_ERROR_ACCESS_DENIED);
  DosClose(f);
}

TEST(DosReadWrite, FullDeviceShowsAsShortCount) {
  // A file size limit makes the system refuse the bytes past it, as a full disk does; the
  // caller must see success with a short count. Done in a child so the limit stays there.
  TempDir dir;
  std::string path = dir / "full.bin";
  // The child reports through its exit code, since a failed expectation there would not reach the
  // parent's test result. Codes 10 to 14 name the step that failed.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default this signal ends the process when a write starts at the limit; ignored, the write
    // returns an error that the host layer can handle.
    signal(SIGXFSZ, SIG_IGN);
    // Both limits are 10 bytes, so the first write of 100 can store only 10.
    struct rlimit lim = {10, 10};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(10);
    QelHFile f = 0;
    if (DosOpen(path.c_str(), &f, nullptr, 0, kCreateOnly, kRw) != QEL_HOST_OK) _exit(11);
    char data[100] = {0};
    uint32_t n = 999;
    if (DosWrite(f, data, sizeof data, &n) != QEL_HOST_OK) _exit(12);
    if (n != 10) _exit(13);
    // The position is now at the limit and nothing fits, yet the result is still success, with
    // count 0.
    if (DosWrite(f, data, sizeof data, &n) != QEL_HOST_OK || n != 0) _exit(14);
    // _exit skips destructors, so the child does not remove the temporary directory that the
    // parent still needs.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Checked before the exit code is read, because that code has meaning only after a normal exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(path).size(), 10u);
}

TEST(DosOpen, RefusesDevices) {
  QelHFile f = 0;
  // The path exists and can be opened by the system, but it is not a regular file.
  EXPECT_EQ(DosOpen("/dev/null", &f, nullptr, 0, kOpenOnly, kRw), QEL_HOST_ERROR_OPEN_FAILED);
}

// A handle on a file the caller holds open: it starts at the file's start whatever the
// descriptor's position, reads and writes the same file, and closing it leaves the caller's
// descriptor (and a lock taken through it) in place.
TEST(DosOpenDescriptor, SharesTheCallersFileAndLeavesItsDescriptor) {
  TempDir dir;
  std::string path = dir / "QELD0000.TMP";
  WriteFile(path, "0123456789");
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // An flock lock belongs to the open file description, so it shows later whether closing the
  // handle disturbed the caller's descriptor.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  // Moves the caller's position to 7; a handle that shared it would read 789 below instead of
  // 0123.
  ASSERT_EQ(::lseek(fd, 7, SEEK_SET), 7);
  QelHFile f = 0;
  ASSERT_EQ(DosOpenDescriptor(fd, kRw, &f), QEL_HOST_OK);
  char buffer[4] = {};
  uint32_t n = 0;
  ASSERT_EQ(DosRead(f, buffer, 4, &n), QEL_HOST_OK);
  EXPECT_EQ(std::string(buffer, n), "0123");
  // Follows the read, so it lands at offset 4 and replaces the characters 4 and 5.
  ASSERT_EQ(DosWrite(f, "ab", 2, &n), QEL_HOST_OK);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(DosClose(f), QEL_HOST_OK);
  EXPECT_EQ(ReadFile(path), "0123ab6789");
  // The caller's descriptor still works and still holds the lock.
  char first = 0;
  // pread takes its own offset, so the check does not depend on where the descriptor's position
  // is.
  EXPECT_EQ(::pread(fd, &first, 1, 0), 1);
  EXPECT_EQ(first, '0');
  // A second open makes a separate file description, so its lock request conflicts with the first
  // even within one process. LOCK_NB makes it fail at once instead of waiting; success would mean
  // the exclusive lock was gone.
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_SH | LOCK_NB), 0);
  ::close(other);
  // A read-only handle refuses writes, as one opened by name does.
  ASSERT_EQ(DosOpenDescriptor(fd, kRo, &f), QEL_HOST_OK);
  // The descriptor itself is open for writing, so the refusal comes from the mode given to the
  // handle.
  EXPECT_EQ(DosWrite(f, "x", 1, &n), QEL_HOST_ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosClose(f), QEL_HOST_OK);
  ::close(fd);
}

TEST(DosOpenDescriptor, RefusesWhatIsNoOpenRegularFile) {
  TempDir dir;
  const int directory = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  // A pipe end is an open descriptor but no regular file, which tells that check apart from the
  // one for closed numbers.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  std::string path = dir / "QELC0000.TMP";
  WriteFile(path, "x");
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  // Opened last and closed: nothing takes its number before the cases run.
  const int closed = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(closed, 0);
  ::close(closed);
  struct Case {
    const char* name;
    int fd;
    uint32_t mode;
    // Makes the call pass a null out pointer, with descriptor and mode valid, so only the missing
    // pointer can cause the refusal.
    bool nullHandle;
    QelHostStatus status;
  } cases[] = {
      {"negative descriptor", -1, kRo, false, QEL_HOST_ERROR_INVALID_HANDLE},
      {"closed descriptor", closed, kRo, false, QEL_HOST_ERROR_INVALID_HANDLE},
      {"directory", directory, kRo, false, QEL_HOST_ERROR_ACCESS_DENIED},
      {"pipe", pipeEnds[0], kRo, false, QEL_HOST_ERROR_OPEN_FAILED},
      {"unknown mode bits", file, 0x8000u, false, QEL_HOST_ERROR_INVALID_PARAMETER},
      {"unknown access", file, 0x0003u, false, QEL_HOST_ERROR_INVALID_PARAMETER},
      {"no handle to fill", file, kRo, true, QEL_HOST_ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The marker must survive every row, including the one that passes no pointer to it.
    QelHFile f = 77;
    EXPECT_EQ(DosOpenDescriptor(c.fd, c.mode, c.nullHandle ? nullptr : &f), c.status);
    EXPECT_EQ(f, 77u);
  }
  // It is an open for the fault switch.
  QelHostFaultSet("DosOpen", 1, QEL_HOST_ERROR_OPEN_FAILED);
  QelHFile f = 77;
  // The descriptor and mode are valid here, so only the rule set for DosOpen can make the call
  // fail.
  EXPECT_EQ(DosOpenDescriptor(file, kRo, &f), QEL_HOST_ERROR_OPEN_FAILED);
  EXPECT_EQ(QelHostFaultFired(), 1u);
  // These tests have no fixture to clear the switch, so it is done here to keep the rule and count
  // from reaching later tests.
  QelHostFaultClear();
  EXPECT_EQ(f, 77u);
  ::close(file);
  ::close(directory);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

TEST(DosSetFilePtr, EachOrigin) {
  TempDir dir;
  std::string path = dir / "seek.bin";
  WriteFile(path, "0123456789");
  QelHFile f = 0;
  ASSERT_EQ(DosOpen(path.c_str(), &f, nullptr, 0, kOpenOnly, kRw), QEL_HOST_OK);
  struct SeekCase {
    int64_t distance;
    uint32_t origin;
    QelHostStatus status;
    uint64_t position;  // expected position after the call
    char next;          // byte read there (0: none)
  };
  // Each case starts where the previous one's read left the position.
  const SeekCase cases[] = {
      {4, QEL_FILE_BEGIN, QEL_HOST_OK, 4, '4'},
      {2, QEL_FILE_CURRENT, QEL_HOST_OK, 7, '7'},
      {-3, QEL_FILE_CURRENT, QEL_HOST_OK, 5, '5'},
      {0, QEL_FILE_END, QEL_HOST_OK, 10, 0},
      {-1, QEL_FILE_END, QEL_HOST_OK, 9, '9'},
      {-11, QEL_FILE_END, QEL_HOST_ERROR_NEGATIVE_SEEK, 10, 0},
      {-1, QEL_FILE_BEGIN, QEL_HOST_ERROR_NEGATIVE_SEEK, 10, 0},
      {0, 3, QEL_HOST_ERROR_INVALID_PARAMETER, 10, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.distance << " from " << c.origin);
    uint64_t pos = 12345;
    EXPECT_EQ(DosSetFilePtr(f, c.distance, c.origin, &pos), c.status);
    // A refused seek must not write the out value, and continue skips the read so that the
    // position is not moved.
    if (c.status != QEL_HOST_OK) {
      EXPECT_EQ(pos, 12345u);
      continue;
    }
    EXPECT_EQ(pos, c.position);
    char b = 0;
    uint32_t got = 0;
    ASSERT_EQ(DosRead(f, &b, 1, &got), QEL_HOST_OK);
    EXPECT_EQ(got, c.next ? 1u : 0u);
    if (c.next) {
      EXPECT_EQ(b, c.next);
    }
  }
  // Past the end: a write there fills the gap with zero bytes.
  uint64_t pos = 0;
  // The file is 10 bytes long, so offsets 10 and 11 become the gap and X lands at 12.
  ASSERT_EQ(DosSetFilePtr(f, 12, QEL_FILE_BEGIN, &pos), QEL_HOST_OK);
  uint32_t n = 0;
  ASSERT_EQ(DosWrite(f, "X", 1, &n), QEL_HOST_OK);
  DosClose(f);
  // The length 13 is given because the text contains zero bytes, where a plain string conversion
  // would stop.
  EXPECT_EQ(ReadFile(path), std::string("0123456789\0\0X", 13));
}

TEST(DosClose, StaleAndUnknownHandles) {
  TempDir dir;
  QelHFile f = 0;
  ASSERT_EQ(DosOpen((dir / "a").c_str(), &f, nullptr, 0, kCreateOnly, kRw), QEL_HOST_OK);
  EXPECT_EQ(DosClose(f), QEL_HOST_OK);
  // The variable still holds the old value, and each call below must recognise it as closed
  // instead of reaching some other file.
  EXPECT_EQ(DosClose(f), QEL_HOST_ERROR_INVALID_HANDLE);
  uint32_t n = 0;
  char b;
  EXPECT_EQ(DosRead(f, &b, 1, &n), QEL_HOST_ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosWrite(f, "a", 1, &n), QEL_HOST_ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosSetFilePtr(f, 0, QEL_FILE_BEGIN, nullptr), QEL_HOST_ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosClose(0), QEL_HOST_ERROR_INVALID_HANDLE);
  // Standard output's descriptor number is not a handle of ours.
  EXPECT_EQ(DosWrite(1, "a", 1, &n), QEL_HOST_ERROR_INVALID_HANDLE);
}

TEST(DosDelete, FilesOnly) {
  TempDir dir;
  std::string path = dir / "QEL0001.TMP";
  WriteFile(path, "x");
  EXPECT_EQ(DosDelete(path.c_str()), QEL_HOST_OK);
  EXPECT_FALSE(hosttest::Exists(path));
  // The file is gone but its folder exists; the next line has no folder either and gets the path
  // status instead.
  EXPECT_EQ(DosDelete(path.c_str()), QEL_HOST_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosDelete((dir / "gone/QEL0001.TMP").c_str()), QEL_HOST_ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosDelete(dir.path().c_str()), QEL_HOST_ERROR_ACCESS_DENIED);
  // Confirms that the refused delete left the directory in place.
  EXPECT_TRUE(hosttest::Exists(dir.path()));
  EXPECT_EQ(DosDelete(""), QEL_HOST_ERROR_INVALID_NAME);
}

TEST(DosQueryFullPath, AbsoluteFormsTable) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Relative rows are built from the directory at run time, so the test does not depend on where
  // it is started.
  const std::string here(cwd);
  struct Case {
    const char* in;
    std::string out;
  };
  // The call works on the text of the path and needs none of these files to exist. Double slashes
  // and single dots vanish, a double dot removes the part before it but never climbs above the
  // root, and a trailing slash is kept.
  const Case cases[] = {
      {"/a/b/c", "/a/b/c"},
      {"/a//b/./c/", "/a/b/c/"},
      {"/a/b/../c", "/a/c"},
      {"/../..", "/"},
      {"/", "/"},
      {"rel/x.TMP", here + "/rel/x.TMP"},
      {".", here},
      {"./sub/", here + "/sub/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    char buf[4096];
    ASSERT_EQ(DosQueryFullPath(c.in, buf, sizeof buf), QEL_HOST_OK);
    EXPECT_EQ(std::string(buf), c.out);
  }
  // /abcdef needs 8 bytes with its ending zero, so 6 are too few; the x filling shows that the
  // call empties the buffer.
  char small[6] = "xxxxx";
  EXPECT_EQ(DosQueryFullPath("/abcdef", small, sizeof small), QEL_HOST_ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(small[0], '\0');
  // Exactly 7 characters and the ending zero, the smallest buffer that must be accepted.
  char exact[8];
  EXPECT_EQ(DosQueryFullPath("/abcdef", exact, sizeof exact), QEL_HOST_OK);
  EXPECT_STREQ(exact, "/abcdef");
  EXPECT_EQ(DosQueryFullPath("", exact, sizeof exact), QEL_HOST_ERROR_INVALID_NAME);
}

}  // namespace
