// prf_format.h - the in-memory form of a profile and its line-based text file format.
//
// The format itself is described for users in qelhost_prf.h; this module turns file text into
// a Profile and back. Parsing accepts what people write in INI files but nothing it does not
// understand: such a file is "damaged" as a whole, so that a write never replaces content it
// could not read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qelhost {

struct ProfileEntry {
  std::string key;
  std::string value;   // the value's bytes (a string's without a terminating zero)
  bool binary = false; // written as binary data rather than as a string
};

struct ProfileApp {
  std::string name;
  std::vector<ProfileEntry> entries;  // in the order the keys were first written
  std::unordered_map<std::string, size_t> keyIndex;  // key -> its position in entries
};

// A lookup by name costs the same whatever the number of applications and keys, so that a
// caller walking every key of a large profile does linear work in all.
class Profile {
 public:
  const ProfileApp* FindApp(std::string_view name) const;
  const ProfileEntry* Find(std::string_view app, std::string_view key) const;

  // Sets a value, adding the application and key at the end when new. True if it changed.
  bool Set(std::string_view app, std::string_view key, std::string_view value, bool binary);
  // Removes a key (and its application when that was the last key). True if it existed.
  bool DeleteKey(std::string_view app, std::string_view key);
  // Removes an application with all its keys. True if it existed.
  bool DeleteApp(std::string_view app);

  // The names of the keys of app / of all applications, each followed by a 0 byte, then one
  // more 0 byte; empty when there is nothing to list.
  std::string KeyList(std::string_view app) const;
  std::string AppList() const;

  // Adds an application or a key at the end; false when the name is already there.
  bool AddApp(std::string name);
  bool AddEntry(ProfileEntry entry);  // to the last application

  void Clear();
  const std::vector<ProfileApp>& apps() const { return apps_; }

 private:
  friend bool ParseProfile(std::string_view text, Profile* out, std::string* problem);
  ProfileApp* MutableApp(std::string_view name);
  void ReindexApps();

  std::vector<ProfileApp> apps_;
  std::unordered_map<std::string, size_t> appIndex_;  // name -> its position in apps_
};

// Reads file text: the writer's form (header to trailer, which must be whole) or an INI file
// written by hand (bare or quoted names and values, '#' comments too, CR LF line ends, no
// header). Empty text is an empty profile. False when the text is damaged or cannot be
// understood; then *problem (when given) says "line N: what is wrong".
bool ParseProfile(std::string_view text, Profile* out, std::string* problem = nullptr);

// The file text of a profile, ready to be written.
std::string SerializeProfile(const Profile& profile);

}  // namespace qelhost
