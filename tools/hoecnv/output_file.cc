// Safe output of hoecnv (see output_file.h).
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "tool_error.h"

namespace hoecnv {
namespace {

constexpr int kMaxLinks = 40;

// The temporary file of the output being written, for the signal handler to remove when the
// tool is interrupted. Written before the handler is armed; the handler only reads it.
char g_pendingTemp[4096];

extern "C" void RemovePendingAndReraise(int sig) {
  if (g_pendingTemp[0]) ::unlink(g_pendingTemp);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void ArmCleanup(const std::string& temp) {
  if (temp.size() >= sizeof g_pendingTemp) return;
  std::memcpy(g_pendingTemp, temp.c_str(), temp.size() + 1);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(sig, RemovePendingAndReraise);
}

void DisarmCleanup() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(sig, SIG_DFL);
  g_pendingTemp[0] = 0;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name a chain of symbolic links ends at (the path itself when it is no link).
std::string FollowLinks(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::vector<char> target(4096);
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size())
      throw ToolError(kExitFile, WithReason("cannot follow the link " + at, n < 0 ? errno : ENAMETOOLONG));
    std::string next(target.data(), static_cast<size_t>(n));
    at = next[0] == '/' ? next : DirectoryOf(at) + "/" + next;
  }
  throw ToolError(kExitFile, WithReason("cannot write " + path, ELOOP));
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

OutputFile::OutputFile(const std::string& path) {
  if (path == "-") {
    name_ = "standard output";
    inPlace_ = true;
    fd_ = STDOUT_FILENO;
    return;
  }
  name_ = path;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT)
    throw ToolError(kExitFile, WithReason("cannot write " + path, errno));
  if (exists && S_ISDIR(st.st_mode))
    throw ToolError(kExitFile, "cannot write " + path + ": it is a directory");

  if (exists && !S_ISREG(st.st_mode)) {
    // A device, FIFO or terminal is written as it is; replacing it would break it.
    inPlace_ = true;
    own_.reset(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!own_) throw ToolError(kExitFile, WithReason("cannot write " + path, errno));
    fd_ = own_.get();
    return;
  }

  // A file its mode keeps from being written is not replaced behind its back either.
  if (exists && ::access(path.c_str(), W_OK) != 0)
    throw ToolError(kExitFile, WithReason("cannot write " + path, errno));
  final_ = FollowLinks(path);
  struct stat finalSt {};
  const bool finalExists = ::stat(final_.c_str(), &finalSt) == 0;
  if (exists && (!finalExists || finalSt.st_dev != st.st_dev || finalSt.st_ino != st.st_ino)) {
    // The path reaches a file that no name shows (an open file of /proc): write it in place.
    inPlace_ = true;
    own_.reset(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC));
    if (!own_) throw ToolError(kExitFile, WithReason("cannot write " + path, errno));
    fd_ = own_.get();
    final_.clear();
    return;
  }

  std::string base = BaseOf(final_);
  if (base.size() > 200) base.resize(200);
  temp_ = DirectoryOf(final_) + "/." + base + ".XXXXXX";
  own_.reset(::mkstemp(temp_.data()));
  if (!own_) {
    const int error = errno;
    temp_.clear();
    throw ToolError(kExitFile, WithReason("cannot create " + path + " (a temporary file in " +
                                              DirectoryOf(final_) + ")",
                                          error));
  }
  ArmCleanup(temp_);
  fd_ = own_.get();
  if (exists) {
    // The replacement keeps what the old file had: owner and group where this user may give
    // them (after which the mode is set, since a change of owner clears set-ID bits).
    if (finalSt.st_uid != ::geteuid() || finalSt.st_gid != ::getegid())
      (void)!::fchown(fd_, finalSt.st_uid, finalSt.st_gid);
    if (::fchmod(fd_, finalSt.st_mode & 07777) != 0)
      throw ToolError(kExitFile, WithReason("cannot give the new " + path + " the old file's mode", errno));
  } else if (::fchmod(fd_, 0666 & ~CurrentUmask()) != 0) {
    throw ToolError(kExitFile, WithReason("cannot set the mode of " + path, errno));
  }
}

OutputFile::~OutputFile() {
  if (!temp_.empty() && !committed_) {
    ::unlink(temp_.c_str());
    DisarmCleanup();
  }
}

void OutputFile::Write(std::span<const uint8_t> bytes) {
  if (!WriteFully(fd_, bytes.data(), bytes.size()))
    throw ToolError(kExitFile, WithReason("cannot write " + name_, errno));
}

int OutputFile::SeekableDescriptor() {
  if (!inPlace_) return fd_;
  if (!spool_) spool_ = AnonymousTemporaryFile("writing " + name_);
  return spool_.get();
}

void OutputFile::Commit() {
  if (inPlace_) {
    if (spool_ && (::lseek(spool_.get(), 0, SEEK_SET) < 0 || !CopyAll(spool_.get(), fd_)))
      throw ToolError(kExitFile, WithReason("cannot write " + name_, errno));
    if (own_ && !own_.Close()) throw ToolError(kExitFile, WithReason("cannot write " + name_, errno));
    committed_ = true;
    return;
  }
  if (::fsync(fd_) != 0 || !own_.Close())
    throw ToolError(kExitFile, WithReason("cannot write " + name_, errno));
  if (::rename(temp_.c_str(), final_.c_str()) != 0)
    throw ToolError(kExitFile, WithReason("cannot put the output in place as " + final_, errno));
  committed_ = true;
  DisarmCleanup();
  // The rename itself reaches the disk with the directory.
  FileDescriptor dir(::open(DirectoryOf(final_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) (void)::fsync(dir.get());
}

}  // namespace hoecnv
