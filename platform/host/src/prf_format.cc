// prf_format.cc - parsing and writing profile files (format in qelhost_prf.h).
#include "prf_format.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

namespace qelhost {
namespace {

// Turns the text of a profile file into a Profile and back. ParseProfile cuts the text into lines,
// decodes names and values through ReadText and ReadQuoted, and gathers them in a local Profile;
// its applications move to the caller's object only once the last line has been accepted.
// SerializeProfile goes the other way, writing header, quoted text or hex digits, and trailer. The
// Profile methods find things through hash indexes that hold vector positions, so whatever changes
// a vector must keep its index in step.
constexpr std::string_view kHeader = "#QELPROFILE 1";
constexpr std::string_view kTrailer = "#END";
constexpr char kHex[] = "0123456789abcdef";

// Takes both letter cases although the writer emits lower case. The -1 must be ruled out before
// two digits are combined, as ReadQuoted and ReadHex do.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes outside printable ASCII become \xHH, so a line feed inside a name or value (written \x0a)
// cannot split the line it stands on.
void AppendQuoted(std::string* out, std::string_view bytes) {
  out->push_back('"');
  // The byte must be unsigned: 0xE9 gives digits 14 and 9, "e9", while a negative char would index
  // in front of kHex.
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c <= 0x7E) {
      out->push_back(static_cast<char>(c));
    } else {
      out->append("\\x");
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 15]);
    }
  }
  out->push_back('"');
}

// Reads a quoted text at line[*pos]; on success *pos is just past the closing quote.
bool ReadQuoted(std::string_view line, size_t* pos, std::string* out) {
  // Works on a copy, so *pos does not move on failure; *out may then hold the part decoded so far.
  size_t p = *pos;
  if (p >= line.size() || line[p] != '"') return false;
  ++p;
  out->clear();
  while (p < line.size()) {
    unsigned char c = static_cast<unsigned char>(line[p]);
    if (c == '"') {
      *pos = p + 1;
      return true;
    }
    if (c == '\\') {
      if (p + 1 >= line.size()) return false;
      char e = line[p + 1];
      if (e == '"' || e == '\\') {
        out->push_back(e);
        p += 2;
      } else if (e == 'x' && p + 3 < line.size() && HexValue(line[p + 2]) >= 0 &&
                 HexValue(line[p + 3]) >= 0) {
        // Both digits are known to be valid here: \x41 gives 4 * 16 + 1 = 65, the letter A.
        out->push_back(static_cast<char>(HexValue(line[p + 2]) * 16 + HexValue(line[p + 3])));
        p += 4;
      } else {
        return false;
      }
    } else if ((c >= 0x20 && c <= 0x7E) || c >= 0x80) {
      // Bytes from 0x80 up are taken as they are, although the writer escapes them, so UTF-8 typed
      // by hand inside quotes is kept.
      out->push_back(static_cast<char>(c));
      ++p;
    } else {
      return false;  // control bytes are always escaped by the writer
    }
  }
  return false;  // no closing quote
}

// Names are handed to callers as zero-terminated strings: they cannot be empty or hold a 0.
bool UsableName(const std::string& name) {
  return !name.empty() && name.find('\0') == std::string::npos;
}

size_t SkipSpaces(std::string_view line, size_t p) {
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
  return p;
}

// "0aff" gives the two bytes 0x0A and 0xFF. No digits at all is valid and gives an empty value; an
// odd count is refused before any pair is read.
bool ReadHex(std::string_view text, std::string* out) {
  if (text.size() % 2 != 0) return false;
  out->clear();
  out->reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

}  // namespace

// The pointer leads into apps_, so adding or deleting an application can leave it dangling.
const ProfileApp* Profile::FindApp(std::string_view name) const {
  auto it = appIndex_.find(std::string(name));
  return it == appIndex_.end() ? nullptr : &apps_[it->second];
}

ProfileApp* Profile::MutableApp(std::string_view name) {
  auto it = appIndex_.find(std::string(name));
  return it == appIndex_.end() ? nullptr : &apps_[it->second];
}

// Null stands for a missing application as well as for a missing key.
const ProfileEntry* Profile::Find(std::string_view app, std::string_view key) const {
  const ProfileApp* a = FindApp(app);
  if (a == nullptr) return nullptr;
  auto it = a->keyIndex.find(std::string(key));
  return it == a->keyIndex.end() ? nullptr : &a->entries[it->second];
}

void Profile::ReindexApps() {
  // Erasing from apps_ moves the later applications down by one, so the old positions are dropped
  // and counted afresh.
  appIndex_.clear();
  for (size_t i = 0; i < apps_.size(); ++i) appIndex_.emplace(apps_[i].name, i);
}

void Profile::Clear() {
  apps_.clear();
  appIndex_.clear();
}

bool Profile::AddApp(std::string name) {
  // The size before the push is the position the new application will get. A duplicate name makes
  // emplace fail before apps_ is touched, so index and vector still agree.
  if (!appIndex_.emplace(name, apps_.size()).second) return false;
  apps_.push_back(ProfileApp{std::move(name), {}, {}});
  return true;
}

// Needs at least one application, since back() of an empty vector is undefined; ParseProfile
// refuses a key that comes before the first [name].
bool Profile::AddEntry(ProfileEntry entry) {
  ProfileApp& a = apps_.back();
  if (!a.keyIndex.emplace(entry.key, a.entries.size()).second) return false;
  a.entries.push_back(std::move(entry));
  return true;
}

bool Profile::Set(std::string_view app, std::string_view key, std::string_view value,
                  bool binary) {
  ProfileApp* a = MutableApp(app);
  if (a == nullptr) {
    AddApp(std::string(app));
    // Taken after AddApp because the push may reallocate apps_. The lookup has just failed, so the
    // add succeeds and the new application is the last one.
    a = &apps_.back();
  }
  if (auto it = a->keyIndex.find(std::string(key)); it != a->keyIndex.end()) {
    ProfileEntry& e = a->entries[it->second];
    // The same bytes with another binary flag count as a change, because the flag decides how the
    // value is written to the file.
    if (e.value == value && e.binary == binary) return false;
    e.value = std::string(value);
    e.binary = binary;
    return true;
  }
  a->keyIndex.emplace(std::string(key), a->entries.size());
  a->entries.push_back(ProfileEntry{std::string(key), std::string(value), binary});
  return true;
}

bool Profile::DeleteKey(std::string_view app, std::string_view key) {
  ProfileApp* a = MutableApp(app);
  if (a == nullptr) return false;
  auto it = a->keyIndex.find(std::string(key));
  if (it == a->keyIndex.end()) return false;
  // An application does not stay behind without keys: SerializeProfile would leave it out, so
  // memory and file would differ.
  if (a->entries.size() == 1) return DeleteApp(app);
  a->entries.erase(a->entries.begin() + static_cast<std::ptrdiff_t>(it->second));
  // Later entries have moved down: with keys a, b, c, deleting a takes b from position 1 to 0. The
  // iterator into keyIndex is invalid from here on.
  a->keyIndex.clear();
  for (size_t i = 0; i < a->entries.size(); ++i) a->keyIndex.emplace(a->entries[i].key, i);
  return true;
}

bool Profile::DeleteApp(std::string_view app) {
  auto it = appIndex_.find(std::string(app));
  if (it == appIndex_.end()) return false;
  apps_.erase(apps_.begin() + static_cast<std::ptrdiff_t>(it->second));
  ReindexApps();
  return true;
}

// Keys a and b give the five bytes a, 0, b, 0, 0. An unknown application and one without keys both
// give an empty string, without the final 0.
std::string Profile::KeyList(std::string_view app) const {
  std::string list;
  const ProfileApp* a = FindApp(app);
  if (a == nullptr || a->entries.empty()) return list;
  for (const auto& e : a->entries) {
    list += e.key;
    list.push_back('\0');
  }
  list.push_back('\0');
  return list;
}

std::string Profile::AppList() const {
  std::string list;
  for (const auto& a : apps_) {
    list += a.name;
    list.push_back('\0');
  }
  if (!list.empty()) list.push_back('\0');
  return list;
}

namespace {

// What is wrong with a file, and where.
bool Refuse(std::string* problem, size_t line, const std::string& what) {
  // The result is false in all cases, so that a caller can report and leave in one return
  // statement.
  if (problem != nullptr) *problem = "line " + std::to_string(line) + ": " + what;
  return false;
}

// A carriage return is not trimmed here; ParseProfile takes it off beforehand, and only for
// hand-written files.
std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// A name or value written as the writer writes it (quoted) or as people write INI files
// (bare, spaces around it dropped). Quoted text must be followed by nothing but spaces.
bool ReadText(std::string_view text, std::string* out, std::string* what) {
  text = Trim(text);
  if (!text.empty() && text[0] == '"') {
    size_t p = 0;
    if (!ReadQuoted(text, &p, out)) {
      *what = "a quoted text is not closed, or holds a bad escape (\\\", \\\\ and \\xHH are known) or a control byte";
      return false;
    }
    if (SkipSpaces(text, p) != text.size()) {
      *what = "text after the closing quote";
      return false;
    }
    return true;
  }
  // In bare text a backslash is an ordinary character, so C:\temp stays as typed, and a quote
  // counts only as the first character. Empty text is accepted here; names are checked by
  // UsableName afterwards.
  for (unsigned char c : text) {
    if (c < 0x20 && c != '\t') {
      *what = "a control byte (write it as \\xHH inside quotes)";
      return false;
    }
  }
  out->assign(text);
  return true;
}

}  // namespace

bool ParseProfile(std::string_view text, Profile* out, std::string* problem) {
  // Cleared first and filled last, so a refused file leaves the caller with an empty profile.
  out->Clear();
  if (text.empty()) return true;
  // A file that begins as the writer's files begin is one of them: it must be whole, up to
  // the trailer, which is how a file cut short is told from a hand-written one.
  const size_t firstEnd = std::min(text.find('\n'), text.size());
  const std::string_view first = text.substr(0, firstEnd);
  const bool written = first == kHeader || (first.size() < kHeader.size() && kHeader.substr(0, first.size()) == first) ||
                       first.substr(0, 11) == "#QELPROFILE";
  std::vector<std::string_view> lines;
  // A final line feed adds no empty line: "a\nb\n" gives two lines, which lets the trailer be the
  // last one. The views point into text and copy nothing.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  size_t from = 0, to = lines.size();
  if (written) {
    // The length picks the message: "#QELPROF" is shorter than the 13 characters of the header and
    // counts as cut short, "#QELPROFILE 2" is as long and counts as another version.
    if (first != kHeader)
      return Refuse(problem, 1, first.size() < kHeader.size() ? "the file is cut short inside its first line"
                                                             : "not a profile of version 1 (\"" + std::string(first) + "\")");
    if (text.back() != '\n' || lines.size() < 2 || lines.back() != kTrailer) {
      // Where the text ends: its last line, cut or not.
      return Refuse(problem, lines.size(), "the file ends without its last line #END (cut short?)");
    }
    // Header and trailer are left out of the loop, but i still counts from the first line of the
    // file, so reported line numbers stay right.
    from = 1;
    to = lines.size() - 1;
  }

  Profile read;
  bool inApp = false;
  std::string what;
  for (size_t i = from; i < to; ++i) {
    const size_t number = i + 1;
    std::string_view line = lines[i];
    // Hand-written files may come with CR LF line ends.
    if (!written && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = Trim(line);
    // In the writer's form '#' starts no comment, so a stray #END in the middle goes on to the
    // checks below and is refused.
    if (trimmed.empty() || trimmed[0] == ';' || (!written && trimmed[0] == '#')) continue;
    // A key that begins with '[' or ';' has to be quoted, as the writer does with its keys. The
    // closing bracket is the last character of the line, so a name may itself contain ].
    if (trimmed[0] == '[') {
      if (trimmed.back() != ']' || trimmed.size() < 2) return Refuse(problem, number, "an application's [name] is not closed by ]");
      std::string name;
      if (!ReadText(trimmed.substr(1, trimmed.size() - 2), &name, &what)) return Refuse(problem, number, what);
      if (!UsableName(name)) return Refuse(problem, number, "an application name is empty or holds a 0 byte");
      if (!read.AddApp(name)) return Refuse(problem, number, "application [" + name + "] appears a second time");
      inApp = true;
      continue;
    }
    if (!inApp) return Refuse(problem, number, "a key before the first [application]");
    // The key ends at the first '=' outside quotes.
    size_t eq = std::string_view::npos;
    bool quoted = false;
    // In "a=b"=c the '=' at position 2 lies inside quotes and is passed over; the one at 5 ends
    // the key. Skipping the character after a backslash keeps an escaped quote from ending the
    // quoted part.
    for (size_t k = 0; k < line.size(); ++k) {
      if (line[k] == '\\' && quoted) {
        ++k;
      } else if (line[k] == '"') {
        quoted = !quoted;
      } else if (line[k] == '=' && !quoted) {
        eq = k;
        break;
      }
    }
    if (eq == std::string_view::npos) return Refuse(problem, number, "not key=value (no '=')");
    ProfileEntry entry;
    if (!ReadText(line.substr(0, eq), &entry.key, &what)) return Refuse(problem, number, "the key: " + what);
    if (!UsableName(entry.key)) return Refuse(problem, number, "a key is empty or holds a 0 byte");
    const std::string_view rest = Trim(line.substr(eq + 1));
    // Only a bare hex: marks binary data. A string that begins with hex: is written in quotes, so
    // it starts with a quote here and stays a string.
    if (rest.substr(0, 4) == "hex:") {
      if (!ReadHex(rest.substr(4), &entry.value))
        return Refuse(problem, number, "hex: takes two hex digits per byte");
      entry.binary = true;
    } else if (!ReadText(rest, &entry.value, &what)) {
      return Refuse(problem, number, "the value: " + what);
    }
    // Copied because the entry is moved away before the message may need its key.
    const std::string key = entry.key;
    if (!read.AddEntry(std::move(entry)))
      return Refuse(problem, number, "key " + key + " appears a second time in its application");
  }
  // An application written with no keys holds nothing; drop it so lists stay consistent.
  for (auto& a : read.apps_) {
    // Dropping an application shifts those after it, so appIndex_ is built anew: after an empty
    // [a], [b] goes from position 1 to 0. Each keyIndex moves along unchanged, as positions inside
    // an application stay the same.
    if (a.entries.empty()) continue;
    out->appIndex_.emplace(a.name, out->apps_.size());
    out->apps_.push_back(std::move(a));
  }
  return true;
}

// An empty profile gives just the header and trailer lines, which ParseProfile reads back as
// empty.
std::string SerializeProfile(const Profile& profile) {
  std::string out;
  out.append(kHeader).push_back('\n');
  for (const auto& a : profile.apps()) {
    if (a.entries.empty()) continue;
    out.push_back('[');
    AppendQuoted(&out, a.name);
    out.append("]\n");
    for (const auto& e : a.entries) {
      AppendQuoted(&out, e.key);
      out.push_back('=');
      if (e.binary) {
        out.append("hex:");
        for (unsigned char c : e.value) {
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        }
      } else {
        AppendQuoted(&out, e.value);
      }
      out.push_back('\n');
    }
  }
  // Written last, with its line feed, because ParseProfile takes a file lacking either as cut
  // short.
  out.append(kTrailer).push_back('\n');
  return out;
}

}  // namespace qelhost
