// dos_find.cc - directory search with name patterns and an attribute filter.
//
// The directory is read once when the search starts; the matching entries wait in the search
// object, so callers may delete the files they find while the search is open.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fault.h"
#include "handle_table.h"
#include "pattern.h"
#include "qelhost_dos.h"
#include "status.h"

namespace qelhost {
namespace {

// DosFindFirst does nearly all the work: it splits the path, scans the directory, keeps the
// entries that pass the pattern and attribute tests, sorts them, returns the first and parks the
// list under a new handle. DosFindNext then steps through that list by its cursor without touching
// the directory, and DosFindClose drops it. A search with no match never gets a handle, so there
// is nothing to close after a failed DosFindFirst.
struct Search {
  std::vector<QelFindInfo> entries;
  size_t next = 0;
};

// Created on first use and never deleted, so the table stays usable while the process shuts down.
HandleTable<Search>& Searches() {
  static HandleTable<Search>* table = new HandleTable<Search>;
  return *table;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Read-only means: the write bit of the class the calling user falls in is clear. Mode bits
// rather than access(2), so the answer does not change for a privileged caller.
bool LacksWritePermission(const struct stat& st) {
  // The first class that fits decides alone, as in the kernel's own check. With mode 0466 the
  // owner gets read-only here although the group may write.
  if (st.st_uid == ::geteuid()) return (st.st_mode & S_IWUSR) == 0;
  if (st.st_gid == ::getegid()) return (st.st_mode & S_IWGRP) == 0;
  // The first getgroups call only asks for the count. A failure (-1) becomes 0, which leaves the
  // list empty and lets the "other" bits decide.
  std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
  if (!groups.empty() && ::getgroups(static_cast<int>(groups.size()), groups.data()) >= 0 &&
      std::find(groups.begin(), groups.end(), st.st_gid) != groups.end())
    return (st.st_mode & S_IWGRP) == 0;
  return (st.st_mode & S_IWOTH) == 0;
}

uint32_t AttributesOf(const std::string& name, const struct stat* st) {
  uint32_t a = 0;
  if (!name.empty() && name[0] == '.') a |= QEL_FILE_HIDDEN;
  // Without a stat result neither type nor write permission can be tested, so only hidden and
  // system can be set.
  if (st == nullptr) return a | QEL_FILE_SYSTEM;  // dangling link or vanished entry
  if (S_ISDIR(st->st_mode)) a |= QEL_FILE_DIRECTORY;
  else if (!S_ISREG(st->st_mode)) a |= QEL_FILE_SYSTEM;
  if (LacksWritePermission(*st)) a |= QEL_FILE_READONLY;
  return a;
}

// An entry is dropped when it has one of these bits and the caller did not ask for it.
constexpr uint32_t kFilteredBits =
    QEL_FILE_READONLY | QEL_FILE_HIDDEN | QEL_FILE_SYSTEM | QEL_FILE_DIRECTORY;

}  // namespace
}  // namespace qelhost

using qelhost::FaultCheck;
using qelhost::Search;
using qelhost::Searches;

static QelHostStatus DosFindFirstBody(const char* searchPath, QelHDir* dir, uint32_t attributes,
                                      QelFindInfo* info) {
  if (uint32_t st = FaultCheck("DosFindFirst")) return st;
  if (searchPath == nullptr || dir == nullptr || info == nullptr)
    return QEL_HOST_ERROR_INVALID_PARAMETER;
  std::string full(searchPath);
  size_t slash = full.rfind('/');
  std::string directory = slash == std::string::npos ? std::string(".")
                          : slash == 0               ? std::string("/")
                                                     : full.substr(0, slash);
  std::string pattern = slash == std::string::npos ? full : full.substr(slash + 1);
  if (pattern.empty()) return QEL_HOST_ERROR_INVALID_NAME;

  std::unique_ptr<DIR, qelhost::DirCloser> d(::opendir(directory.c_str()));
  if (!d) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) return QEL_HOST_ERROR_PATH_NOT_FOUND;
    return qelhost::StatusFromErrno(err, QEL_HOST_ERROR_IO);
  }
  auto search = std::make_unique<Search>();
  errno = 0;
  while (struct dirent* e = ::readdir(d.get())) {
    std::string name(e->d_name);
    if (name == "." || name == ".." || !qelhost::MatchPattern(pattern, name)) continue;
    // A name of exactly sizeof(info->name) bytes is skipped too, as its terminating zero would not
    // fit.
    if (name.size() >= sizeof(info->name)) continue;  // cannot be handed out whole
    struct stat st;
    std::string path = directory + "/" + name;
    // stat follows links, so a link to a directory is reported as a directory. If it fails the
    // entry stays a candidate, with size and mtime left at 0.
    bool known = ::stat(path.c_str(), &st) == 0;
    QelFindInfo found{};
    found.attributes = qelhost::AttributesOf(name, known ? &st : nullptr);
    // The filter admits and does not require: with attributes 0 only visible, writable regular
    // files pass, while a hidden read-only file needs both bits set.
    if ((found.attributes & qelhost::kFilteredBits & ~attributes) != 0) continue;
    std::memcpy(found.name, name.c_str(), name.size() + 1);
    if (known) {
      found.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
      found.mtime = static_cast<int64_t>(st.st_mtime);
    }
    search->entries.push_back(found);
  }
  // readdir gives no useful order. strcmp sorts by byte value, so "B" comes before "a".
  std::sort(search->entries.begin(), search->entries.end(),
            [](const QelFindInfo& a, const QelFindInfo& b) {
              return std::strcmp(a.name, b.name) < 0;
            });
  if (search->entries.empty()) return QEL_HOST_ERROR_NO_MORE_FILES;
  // Copied out before the move below, after which search no longer owns the entries.
  QelFindInfo first = search->entries[0];
  search->next = 1;
  uint32_t h = Searches().Add(std::move(search));
  if (h == 0) return QEL_HOST_ERROR_NOT_ENOUGH_MEMORY;
  *dir = h;
  *info = first;
  return QEL_HOST_OK;
}

// At the end of the list each further call reports NO_MORE_FILES again and leaves info unchanged;
// the handle stays open until DosFindClose.
extern "C" QelHostStatus DosFindNext(QelHDir dir, QelFindInfo* info) {
  if (uint32_t st = FaultCheck("DosFindNext")) return st;
  if (info == nullptr) return QEL_HOST_ERROR_INVALID_PARAMETER;
  std::shared_ptr<Search> s = Searches().Get(dir);
  if (!s) return QEL_HOST_ERROR_INVALID_HANDLE;
  if (s->next >= s->entries.size()) return QEL_HOST_ERROR_NO_MORE_FILES;
  *info = s->entries[s->next++];
  return QEL_HOST_OK;
}

extern "C" QelHostStatus DosFindClose(QelHDir dir) {
  if (uint32_t st = FaultCheck("DosFindClose")) return st;
  return Searches().Remove(dir) ? QEL_HOST_OK : QEL_HOST_ERROR_INVALID_HANDLE;
}

extern "C" QelHostStatus DosFindFirst(const char* searchPath, QelHDir* dir, uint32_t attributes,
                                      QelFindInfo* info) {
  return qelhost::Guarded([&] { return DosFindFirstBody(searchPath, dir, attributes, info); });
}
