// prf_api.cc - the exported profile functions: handles, the user profile's location, and
// the mapping of queries and writes onto the stored profile (prf_store, prf_format).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "fault.h"
#include "handle_table.h"
#include "paths.h"
#include "prf_format.h"
#include "prf_store.h"
#include "qelhost_prf.h"

namespace qelhost {
namespace {

// An open profile is only a remembered path. No file descriptor or lock is held, so each query and
// write goes back to the stored file through LoadProfile or UpdateProfile.
struct OpenProfile {
  std::string path;  // absolute
};

// Created on first use and never deleted, so that code running during process exit can still look
// up handles.
HandleTable<OpenProfile>& Profiles() {
  static HandleTable<OpenProfile>* table = new HandleTable<OpenProfile>;
  return *table;
}

// Kept per thread, so one thread's failure cannot overwrite the status another is about to read.
// It matters most for functions that return a handle, a length or a number and so have no room for
// a status.
thread_local QelHostStatus lastStatus = QEL_HOST_OK;

// Returns its argument, so callers can record and return a status in one expression. Where the
// result is not a status, "return Note(st), 0" records st and then returns 0.
QelHostStatus Note(QelHostStatus s) {
  lastStatus = s;
  return s;
}

// Treats a variable that is set but empty as unset, which lets the next choice in UserProfilePath
// apply.
const char* NonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}

// Where handle 0 lives, looked up at each call so that a changed environment takes effect.
QelHostStatus UserProfilePath(std::string* path) {
  // QEL_USER_PROFILE names the file itself, while the other two name a base folder. A relative
  // XDG_CONFIG_HOME is skipped in favour of HOME: with "cfg" there and HOME=/home/u, the result is
  // /home/u/.config/qel/user.ini.
  if (const char* p = NonEmptyEnv("QEL_USER_PROFILE")) {
    *path = p;
  } else if (const char* x = NonEmptyEnv("XDG_CONFIG_HOME"); x != nullptr && x[0] == '/') {
    *path = std::string(x) + "/qel/user.ini";
  } else if (const char* h = NonEmptyEnv("HOME")) {
    *path = std::string(h) + "/.config/qel/user.ini";
  } else {
    return QEL_HOST_ERROR_PATH_NOT_FOUND;
  }
  return QEL_HOST_OK;
}

// Must test for the user profile first, since that handle is never in the table. The shared_ptr
// keeps the entry alive while its path is copied, even if another thread closes the handle
// meanwhile.
QelHostStatus PathOf(QelHIni profile, std::string* path) {
  if (profile == QEL_HINI_USERPROFILE) return UserProfilePath(path);
  std::shared_ptr<OpenProfile> p = Profiles().Get(profile);
  if (!p) return QEL_HOST_ERROR_INVALID_HANDLE;
  *path = p->path;
  return QEL_HOST_OK;
}

// Creates the folders of the user profile's path (private to the user), as a settings folder
// under the home directory usually does not exist yet.
void MakeParents(const std::string& path) {
  // The search starts at 1 to skip the root slash and makes each prefix in turn, parents before
  // children: /home/u/.config/qel/user.ini gives /home, /home/u, /home/u/.config and
  // /home/u/.config/qel. The last component is the file and is not created. Results are ignored
  // because mkdir also fails for a folder that already exists.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0700);
  }
}

QelHostStatus Load(QelHIni profile, std::shared_ptr<const Profile>* out) {
  std::string path;
  if (QelHostStatus s = PathOf(profile, &path)) return s;
  return LoadProfile(path, out);
}

QelHostStatus Update(QelHIni profile, const std::function<bool(Profile&)>& change) {
  std::string path;
  if (QelHostStatus s = PathOf(profile, &path)) return s;
  // Only a write creates folders, and only for the user profile; a query leaves the disk layout
  // alone. For other profiles PrfOpenProfile has already required the folder to exist.
  if (profile == QEL_HINI_USERPROFILE) MakeParents(path);
  // Private to the user whatever the umask: settings hold paths and names the user need not
  // share, and the library's own profiles steer what it reads and deletes at start-up.
  return UpdateProfile(path, 0600, change);
}

// What a query reads: a value (with its kind) or a list. found is false for a missing key or
// a missing application.
struct Lookup {
  bool found = false;
  bool isList = false;
  bool binary = false;
  std::string bytes;
};

// A null app asks for the list of applications, and a null key for the list of keys in app. A
// missing entry is not an error here: the status is OK with found false, and each caller chooses
// its own answer, such as a default, size 0 or PROFILE_NOT_FOUND.
QelHostStatus Query(QelHIni profile, const char* app, const char* key, Lookup* out) {
  std::shared_ptr<const Profile> loaded;
  if (QelHostStatus s = Load(profile, &loaded)) return s;
  const Profile& p = *loaded;
  if (app == nullptr) {
    out->isList = true;
    out->bytes = p.AppList();
    out->found = !out->bytes.empty();
  } else if (key == nullptr) {
    out->isList = true;
    out->bytes = p.KeyList(app);
    // An empty list counts as not found, so an unknown application and one without keys look the
    // same to callers.
    out->found = !out->bytes.empty();
  } else if (const ProfileEntry* e = p.Find(app, key)) {
    out->found = true;
    out->binary = e->binary;
    out->bytes = e->value;
  }
  return QEL_HOST_OK;
}

// The bytes a query hands out: a string with its terminating zero, binary data and lists as
// they are.
std::string Payload(const Lookup& l) {
  // The string "abc" therefore counts as 4 bytes, while binary data with the same bytes counts as
  // 3.
  if (l.isList || l.binary) return l.bytes;
  return l.bytes + std::string(1, '\0');
}

uint32_t Clamp32(size_t n) { return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n); }

// Copies a zero-terminated text or list, cut to size bytes with the last one 0.
uint32_t CopyTerminated(const std::string& bytes, char* buffer, uint32_t size) {
  // The buffer must hold at least one byte; PrfQueryProfileString checks this. Only lists arrive
  // empty here, because strings already carry their zero.
  if (bytes.empty()) {
    buffer[0] = '\0';
    return 0;
  }
  // The returned count includes the final zero. "hello" with its zero is 6 bytes; with size 4 the
  // buffer gets "hel" and a zero, and the result is 4.
  size_t n = bytes.size() < size ? bytes.size() : size;
  std::memcpy(buffer, bytes.data(), n);
  buffer[n - 1] = '\0';
  return static_cast<uint32_t>(n);
}

// A null key passes, because Write takes it to mean the whole application; Replace rejects it
// itself.
QelHostStatus CheckWriteNames(const char* app, const char* key) {
  if (app == nullptr) return QEL_HOST_ERROR_INVALID_PARAMETER;
  if (app[0] == '\0' || (key != nullptr && key[0] == '\0')) return QEL_HOST_ERROR_INVALID_NAME;
  return QEL_HOST_OK;
}

// Null data means delete: the whole application if key is null too, otherwise that one key.
// Non-null data of size 0 is different and stores an empty value.
QelHostStatus Write(QelHIni profile, const char* app, const char* key, const char* data,
                    size_t size, bool binary) {
  if (QelHostStatus s = CheckWriteNames(app, key)) return s;
  std::string a(app);
  if (key == nullptr && data == nullptr)
    return Update(profile, [&](Profile& p) { return p.DeleteApp(a); });
  if (key == nullptr) return QEL_HOST_ERROR_INVALID_PARAMETER;
  std::string k(key);
  if (data == nullptr) return Update(profile, [&](Profile& p) { return p.DeleteKey(a, k); });
  std::string value(data, size);
  return Update(profile, [&](Profile& p) { return p.Set(a, k, value, binary); });
}

QelHostStatus Replace(QelHIni profile, const char* app, const char* key, const char* expected,
                      size_t expectedSize, const char* data, size_t size) {
  if (QelHostStatus s = CheckWriteNames(app, key)) return s;
  if (key == nullptr) return QEL_HOST_ERROR_INVALID_PARAMETER;
  const std::string a(app), k(key);
  std::optional<std::string> want;
  // An empty optional means the key must not exist yet, which is distinct from expecting an
  // existing value of zero bytes.
  if (expected != nullptr) want.emplace(expected, expectedSize);
  bool matched = false;
  // The comparison and the change run in the same callback on the same Profile, so the value
  // tested is the one replaced. The outcome leaves through matched, since Update returns only a
  // status.
  QelHostStatus s = Update(profile, [&](Profile& p) {
    const ProfileEntry* e = p.Find(a, k);
    // A string entry never matches, even with equal bytes; only binary entries can be replaced
    // conditionally.
    matched = want ? (e != nullptr && e->binary && e->value == *want) : e == nullptr;
    if (!matched) return false;
    if (data == nullptr) return p.DeleteKey(a, k);
    return p.Set(a, k, std::string(data, size), true);
  });
  // Must come before the test of matched, which is also false when the callback never ran; a load
  // failure would otherwise be reported as PROFILE_CHANGED.
  if (s != QEL_HOST_OK) return s;
  return matched ? QEL_HOST_OK : QEL_HOST_ERROR_PROFILE_CHANGED;
}

// Reads leading blanks, one optional sign and then digits, stopping at the first other byte: "
// -12x" gives -12. Text without digits gives 0, not the caller's default.
int32_t ParseInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // The limit is one above INT32_MAX so that -2147483648 stays reachable. A positive 99999999999
    // is held at 2147483648 here and lowered to 2147483647 below.
    if (v > int64_t{INT32_MAX} + 1) v = int64_t{INT32_MAX} + 1;  // clamp, avoid overflow
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace
}  // namespace qelhost

using qelhost::FaultCheck;
using qelhost::Note;

extern "C" QelHIni PrfOpenProfile(QelHab anchor, const char* path) {
  (void)anchor;
  if (uint32_t st = FaultCheck("PrfOpenProfile")) return Note(st), 0;
  if (path == nullptr || path[0] == '\0') return Note(QEL_HOST_ERROR_INVALID_NAME), 0;
  std::string full;
  if (QelHostStatus s = qelhost::AbsolutePath(path, &full)) return Note(s), 0;
  // A path that still ends in '/' after normalising names a folder, not a profile file.
  if (full.back() == '/') return Note(QEL_HOST_ERROR_INVALID_NAME), 0;
  struct stat st;
  // The file itself may be missing, as long as its folder exists. An existing path must be a
  // regular file.
  if (::stat(full.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return Note(QEL_HOST_ERROR_ACCESS_DENIED), 0;
  } else {
    // For "/a.ini" the part before the last slash is empty, so the root folder is checked instead.
    std::string dir = full.substr(0, full.rfind('/'));
    if (dir.empty()) dir = "/";
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return Note(QEL_HOST_ERROR_PATH_NOT_FOUND), 0;
  }
  auto p = std::make_unique<qelhost::OpenProfile>();
  p->path = full;
  QelHIni h = qelhost::Profiles().Add(std::move(p));
  Note(h != 0 ? QEL_HOST_OK : QEL_HOST_ERROR_NOT_ENOUGH_MEMORY);
  return h;
}

extern "C" QelHostStatus PrfCloseProfile(QelHIni profile) {
  if (uint32_t st = FaultCheck("PrfCloseProfile")) return Note(st);
  // The user profile is predefined and cannot be closed.
  if (profile == QEL_HINI_USERPROFILE) return Note(QEL_HOST_ERROR_INVALID_HANDLE);
  return Note(qelhost::Profiles().Remove(profile) ? QEL_HOST_OK : QEL_HOST_ERROR_INVALID_HANDLE);
}

extern "C" uint32_t PrfQueryProfileString(QelHIni profile, const char* app, const char* key,
                                          const char* defaultValue, char* buffer,
                                          uint32_t size) {
  // Cleared before anything can fail, so a usable buffer holds an empty string on each path that
  // returns 0.
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  if (uint32_t st = FaultCheck("PrfQueryProfileString")) return Note(st), 0;
  if (buffer == nullptr || size == 0) return Note(QEL_HOST_ERROR_INVALID_PARAMETER), 0;
  try {
    qelhost::Lookup l;
    if (QelHostStatus s = qelhost::Query(profile, app, key, &l)) return Note(s), 0;
    Note(QEL_HOST_OK);
    // As a string, binary data gets a terminating zero after its bytes too.
    if (l.found && l.isList) return qelhost::CopyTerminated(l.bytes, buffer, size);
    if (l.found) return qelhost::CopyTerminated(l.bytes + std::string(1, '\0'), buffer, size);
    // The default stands in for a missing value only, never for an empty list.
    if (l.isList || defaultValue == nullptr) return 0;
    return qelhost::CopyTerminated(std::string(defaultValue) + std::string(1, '\0'), buffer,
                                   size);
  } catch (...) {
    // Exceptions must not cross the C interface, so they become a status here and in the functions
    // below.
    return Note(QEL_HOST_ERROR_NOT_ENOUGH_MEMORY), 0;
  }
}

extern "C" int32_t PrfQueryProfileInt(QelHIni profile, const char* app, const char* key,
                                      int32_t defaultValue) {
  if (uint32_t st = FaultCheck("PrfQueryProfileInt")) return Note(st), defaultValue;
  if (app == nullptr || key == nullptr) return Note(QEL_HOST_ERROR_INVALID_PARAMETER), defaultValue;
  try {
    qelhost::Lookup l;
    if (QelHostStatus s = qelhost::Query(profile, app, key, &l)) return Note(s), defaultValue;
    Note(QEL_HOST_OK);
    return l.found ? qelhost::ParseInt(l.bytes) : defaultValue;
  } catch (...) {
    return Note(QEL_HOST_ERROR_NOT_ENOUGH_MEMORY), defaultValue;
  }
}

extern "C" QelHostStatus PrfQueryProfileSize(QelHIni profile, const char* app, const char* key,
                                             uint32_t* size) {
  if (uint32_t st = FaultCheck("PrfQueryProfileSize")) return Note(st);
  if (size == nullptr) return Note(QEL_HOST_ERROR_INVALID_PARAMETER);
  try {
    qelhost::Lookup l;
    if (QelHostStatus s = qelhost::Query(profile, app, key, &l)) return Note(s);
    *size = l.found ? qelhost::Clamp32(qelhost::Payload(l).size()) : 0;
    return Note(QEL_HOST_OK);
  } catch (...) {
    return Note(QEL_HOST_ERROR_NOT_ENOUGH_MEMORY);
  }
}

extern "C" QelHostStatus PrfQueryProfileData(QelHIni profile, const char* app, const char* key,
                                             void* buffer, uint32_t* size) {
  if (uint32_t st = FaultCheck("PrfQueryProfileData")) return Note(st);
  // A null buffer is accepted with *size 0, but this does not report the length needed;
  // PrfQueryProfileSize does.
  if (size == nullptr || (buffer == nullptr && *size != 0))
    return Note(QEL_HOST_ERROR_INVALID_PARAMETER);
  try {
    qelhost::Lookup l;
    if (QelHostStatus s = qelhost::Query(profile, app, key, &l)) return Note(s);
    if (!l.found) {
      *size = 0;
      return Note(QEL_HOST_ERROR_PROFILE_NOT_FOUND);
    }
    std::string bytes = qelhost::Payload(l);
    // On return *size is the number of bytes copied, not the number available. The string "abc"
    // read with *size 3 yields those three bytes without the zero, and BUFFER_OVERFLOW.
    size_t n = bytes.size() < *size ? bytes.size() : *size;
    if (n > 0) std::memcpy(buffer, bytes.data(), n);
    *size = static_cast<uint32_t>(n);
    return Note(n < bytes.size() ? QEL_HOST_ERROR_BUFFER_OVERFLOW : QEL_HOST_OK);
  } catch (...) {
    return Note(QEL_HOST_ERROR_NOT_ENOUGH_MEMORY);
  }
}

extern "C" QelHostStatus PrfWriteProfileData(QelHIni profile, const char* app, const char* key,
                                             const void* data, uint32_t size) {
  if (uint32_t st = FaultCheck("PrfWriteProfileData")) return Note(st);
  try {
    return Note(qelhost::Write(profile, app, key, static_cast<const char*>(data), size, true));
  } catch (...) {
    return Note(QEL_HOST_ERROR_NOT_ENOUGH_MEMORY);
  }
}

extern "C" QelHostStatus PrfReplaceProfileData(QelHIni profile, const char* app, const char* key,
                                               const void* expected, uint32_t expectedSize,
                                               const void* data, uint32_t size) {
  if (uint32_t st = FaultCheck("PrfReplaceProfileData")) return Note(st);
  try {
    return Note(qelhost::Replace(profile, app, key, static_cast<const char*>(expected),
                                 expectedSize, static_cast<const char*>(data), size));
  } catch (...) {
    return Note(QEL_HOST_ERROR_NOT_ENOUGH_MEMORY);
  }
}

extern "C" QelHostStatus PrfWriteProfileString(QelHIni profile, const char* app, const char* key,
                                               const char* value) {
  if (uint32_t st = FaultCheck("PrfWriteProfileString")) return Note(st);
  try {
    // A null value skips strlen and reaches Write as a deletion, while "" is stored as an empty
    // string.
    return Note(qelhost::Write(profile, app, key, value, value ? std::strlen(value) : 0, false));
  } catch (...) {
    return Note(QEL_HOST_ERROR_NOT_ENOUGH_MEMORY);
  }
}

extern "C" QelHostStatus PrfLastStatus(void) { return qelhost::lastStatus; }

extern "C" QelHostStatus PrfCheckProfile(QelHIni profile, char* problem, uint32_t size) {
  using namespace qelhost;
  // Passing size 0 asks for the status alone, and problem may then be null.
  if (size > 0 && problem == nullptr) return Note(QEL_HOST_ERROR_INVALID_PARAMETER);
  if (size > 0) problem[0] = '\0';
  std::string path;
  if (QelHostStatus s = PathOf(profile, &path)) return Note(s);
  std::shared_ptr<const Profile> read;
  std::string what;
  const QelHostStatus s = LoadProfile(path, &read, &what);
  if (s == QEL_HOST_ERROR_PROFILE_DAMAGED && size > 0) {
    // One byte is kept for the terminating zero, so a long description is cut. For any status
    // other than PROFILE_DAMAGED the text stays empty.
    const size_t n = std::min<size_t>(what.size(), size - 1);
    std::memcpy(problem, what.data(), n);
    problem[n] = '\0';
  }
  return Note(s);
}
