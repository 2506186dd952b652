// prf_format.cc - parsing and writing profile files (format in qelhost_prf.h).
#include "prf_format.h"

#include <cstddef>
#include <utility>

namespace qelhost {
namespace {

constexpr std::string_view kHeader = "#QELPROFILE 1";
constexpr std::string_view kTrailer = "#END";
constexpr char kHex[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendQuoted(std::string* out, std::string_view bytes) {
  out->push_back('"');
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
        out->push_back(static_cast<char>(HexValue(line[p + 2]) * 16 + HexValue(line[p + 3])));
        p += 4;
      } else {
        return false;
      }
    } else if ((c >= 0x20 && c <= 0x7E) || c >= 0x80) {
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

const ProfileApp* Profile::FindApp(std::string_view name) const {
  auto it = appIndex_.find(std::string(name));
  return it == appIndex_.end() ? nullptr : &apps_[it->second];
}

ProfileApp* Profile::MutableApp(std::string_view name) {
  auto it = appIndex_.find(std::string(name));
  return it == appIndex_.end() ? nullptr : &apps_[it->second];
}

const ProfileEntry* Profile::Find(std::string_view app, std::string_view key) const {
  const ProfileApp* a = FindApp(app);
  if (a == nullptr) return nullptr;
  auto it = a->keyIndex.find(std::string(key));
  return it == a->keyIndex.end() ? nullptr : &a->entries[it->second];
}

void Profile::ReindexApps() {
  appIndex_.clear();
  for (size_t i = 0; i < apps_.size(); ++i) appIndex_.emplace(apps_[i].name, i);
}

void Profile::Clear() {
  apps_.clear();
  appIndex_.clear();
}

bool Profile::AddApp(std::string name) {
  if (!appIndex_.emplace(name, apps_.size()).second) return false;
  apps_.push_back(ProfileApp{std::move(name), {}, {}});
  return true;
}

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
    a = &apps_.back();
  }
  if (auto it = a->keyIndex.find(std::string(key)); it != a->keyIndex.end()) {
    ProfileEntry& e = a->entries[it->second];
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
  if (a->entries.size() == 1) return DeleteApp(app);
  a->entries.erase(a->entries.begin() + static_cast<std::ptrdiff_t>(it->second));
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

bool ParseProfile(std::string_view text, Profile* out) {
  out->Clear();
  if (text.empty()) return true;
  if (text.back() != '\n') return false;  // cut off inside the last line
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() < 2 || lines.front() != kHeader || lines.back() != kTrailer) return false;

  Profile read;
  bool inApp = false;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t p = 1;
      std::string name;
      if (!ReadQuoted(line, &p, &name) || !UsableName(name)) return false;
      if (p + 1 != line.size() || line[p] != ']') return false;
      if (!read.AddApp(std::move(name))) return false;
      inApp = true;
      continue;
    }
    if (!inApp) return false;  // a key outside any application
    size_t p = 0;
    ProfileEntry entry;
    if (!ReadQuoted(line, &p, &entry.key) || !UsableName(entry.key)) return false;
    p = SkipSpaces(line, p);
    if (p >= line.size() || line[p] != '=') return false;
    p = SkipSpaces(line, p + 1);
    std::string_view rest = line.substr(p);
    if (rest.substr(0, 4) == "hex:") {
      size_t e = rest.size();
      while (e > 4 && (rest[e - 1] == ' ' || rest[e - 1] == '\t')) --e;
      if (!ReadHex(rest.substr(4, e - 4), &entry.value)) return false;
      entry.binary = true;
    } else {
      size_t q = 0;
      if (!ReadQuoted(rest, &q, &entry.value)) return false;
      if (SkipSpaces(rest, q) != rest.size()) return false;
    }
    if (!read.AddEntry(std::move(entry))) return false;
  }
  // An application written with no keys holds nothing; drop it so lists stay consistent.
  for (auto& a : read.apps_) {
    if (a.entries.empty()) continue;
    out->appIndex_.emplace(a.name, out->apps_.size());
    out->apps_.push_back(std::move(a));
  }
  return true;
}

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
  out.append(kTrailer).push_back('\n');
  return out;
}

}  // namespace qelhost
