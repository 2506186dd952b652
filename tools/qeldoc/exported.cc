// Exported retrieves read from the export directory's profiles (see exported.h).
#include "exported.h"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>

#include "environment.h"
#include "failure.h"
#include "qelhost_prf.h"

namespace qeldoc {
namespace {

// 720 bytes in all. ReadExports accepts an entry as whole only at exactly this size, and its field
// offsets count from the 17-byte header.
constexpr uint32_t kEntrySize = 17 + 703;  // header and retrieve state, as stored

}  // namespace

// The export directory's profiles, named as the library names them.
std::string ExportDirectory() {
  char dir[512] = "";
  PrfQueryProfileString(QEL_HINI_USERPROFILE, "QELDOC", "ExportHandleDir", "", dir, sizeof dir);
  std::string path = dir;
  // Callers append a file name directly to the result, so the slash must be there; a setting that
  // already ends in one is not given a second.
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

namespace {

// Copies the bytes instead of casting the pointer, so alignment does not matter. The value is
// taken in this machine's byte order, and the caller must make sure that four bytes exist at the
// offset.
int32_t StoredI32(const std::vector<uint8_t>& b, size_t at) {
  int32_t v = 0;
  std::memcpy(&v, &b[at], sizeof v);
  return v;
}

// A null key name asks the profile for the names of all keys under app. An absent or empty section
// gives an empty list, not an error.
std::vector<std::string> Keys(QelHIni profile, const char* app) {
  std::vector<std::string> keys;
  uint32_t size = 0;
  if (PrfQueryProfileSize(profile, app, nullptr, &size) != QEL_HOST_OK || size == 0) return keys;
  std::vector<char> list(size + 1, '\0');
  const uint32_t read = PrfQueryProfileString(profile, app, nullptr, "", list.data(), size + 1);
  // The names lie one after another, each closed by a NUL, with an empty name at the end. For
  // "12", "7" the offset goes 0, 3, 5 and stops at the NUL there.
  for (size_t at = 0; at < read && list[at] != '\0'; at += std::strlen(&list[at]) + 1)
    keys.emplace_back(&list[at]);
  return keys;
}

// "DDD00003", "DATA00012": the keys under which the library records a retrieve's files.
bool FileKey(const std::string& key) {
  // Exactly five digits must follow the stem, so "DATA00012" passes at length 9, while "DDD3" and
  // "EXPORTED" do not.
  for (const char* stem : {"DDD", "DATA"}) {
    const size_t n = std::strlen(stem);
    if (key.size() == n + 5 && key.compare(0, n, stem) == 0 &&
        key.find_first_not_of("0123456789", n) == std::string::npos)
      return true;
  }
  return false;
}

}  // namespace

// The environment must be set first, because ExportDirectory reads its setting from the user
// profile. Only the QELDSCB.INI profile is required; without the other one, times stay -1 and file
// lists stay empty.
std::vector<Exported> ReadExports() {
  UseEnvironment();
  const std::string dir = ExportDirectory();
  std::vector<Exported> found;
  QelHIni entries = PrfOpenProfile(1, (dir + "QELDSCB.INI").c_str());
  if (entries == 0) Fail("cannot open the exported-handle profile in " + dir);
  QelHIni names = PrfOpenProfile(1, (dir + "QELDDDDD.INI").c_str());
  for (const std::string& key : Keys(entries, "DOVRA")) {
    Exported e;
    e.handle = static_cast<int32_t>(std::strtol(key.c_str(), nullptr, 10));
    // Converting back catches what strtol lets through: "0012" becomes 12, which prints as "12"
    // and differs from the key.
    if (std::to_string(e.handle) != key) continue;  // no number the library could have made
    // One byte more than a whole entry, so that a longer entry cut to the buffer cannot pass for
    // one of exactly 720 bytes.
    std::vector<uint8_t> value(kEntrySize + 1);
    uint32_t size = static_cast<uint32_t>(value.size());
    PrfQueryProfileData(entries, "DOVRA", key.c_str(), value.data(), &size);
    e.whole = size == kEntrySize;
    // An entry of another size is still reported, with whole false, zero block numbers and no
    // database.
    if (e.whole) {
      e.firstBlock = StoredI32(value, 17 + 7);
      e.lastBlock = StoredI32(value, 17 + 11);
      const char* path = reinterpret_cast<const char*>(&value[17 + 47 + 4]);
      // The path field may fill its 256 bytes without a NUL, so the length is bounded.
      e.database.assign(path, strnlen(path, 256));
    }
    char when[32] = "";
    if (names != 0) PrfQueryProfileString(names, key.c_str(), "EXPORTED", "", when, sizeof when);
    char* end = nullptr;
    const long long at = std::strtoll(when, &end, 10);
    // Both tests are needed: the first turns away an empty value, the second one with trailing
    // characters.
    if (end != when && *end == '\0') e.exportedAt = at;
    if (names != 0) {
      for (const std::string& k : Keys(names, key.c_str())) {
        if (!FileKey(k)) continue;
        char file[512] = "";
        PrfQueryProfileString(names, key.c_str(), k.c_str(), "", file, sizeof file);
        if (file[0] != '\0') e.files.emplace_back(file);
      }
    }
    found.push_back(e);
  }
  if (names != 0) PrfCloseProfile(names);
  PrfCloseProfile(entries);
  return found;
}

// An export time ahead of the clock counts as age 0, so that -1 keeps its single meaning of
// unknown.
long long AgeOf(const Exported& e, long long now) {
  return e.exportedAt < 0 ? -1 : (now > e.exportedAt ? now - e.exportedAt : 0);
}

// Shows the two largest units and drops the rest without rounding: 90 gives "1m 30s", 7500 gives
// "2h 5m" and 90061 gives "1d 1h".
std::string ShowAge(long long seconds) {
  if (seconds < 0) return "unknown";
  if (seconds < 60) return fmt::format("{}s", seconds);
  if (seconds < 3600) return fmt::format("{}m {}s", seconds / 60, seconds % 60);
  if (seconds < 86400) return fmt::format("{}h {}m", seconds / 3600, seconds % 3600 / 60);
  return fmt::format("{}d {}h", seconds / 86400, seconds % 86400 / 3600);
}

}  // namespace qeldoc
