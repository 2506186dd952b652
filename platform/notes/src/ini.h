// ini.h - reading NOTES.INI, found along PATH.
#pragma once

#include <optional>
#include <string>

namespace notes {

// Path of the NOTES.INI in use (first directory of PATH holding "NOTES.INI" or "notes.ini").
std::optional<std::string> FindIniFile();

// Value of a key (case-blind), trimmed; nullopt when the file or the key is missing.
std::optional<std::string> IniValue(const std::string& key);

// The calling thread's hold (NotesIniHold, NotesIniRelease; they nest).
void HoldIni();
void ReleaseIni();

}  // namespace notes
