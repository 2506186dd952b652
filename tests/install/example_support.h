// example_support.h - helpers shared by the example and install tests: shell quoting,
// NOTES.INI made from the template for a throw-away environment, and an independent look at
// the archive through the library (so a test does not take the example's word for it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qeltest_env.h"
#include "shell_run.h"

namespace qelinstall {

// 'text' for /bin/sh, single quotes inside escaped.
std::string Quote(const std::string& text);

// Replaces NOTES.INI of the environment with the template at templatePath, its placeholders
// filled from the environment (so the import filter lines come from the template). Returns
// false when the template cannot be read or still holds a placeholder afterwards.
bool WriteNotesIniFromTemplate(const qeltest::Environment& env, const std::string& templatePath);

// A folder as the library lists it.
struct FolderSeen {
    std::string owner;
    std::string title;
    int32_t documentCount = 0;
};

// The folder of that ID, read in this process through qelDfGetFolderDescription; nullopt
// when the library does not start or the folder is not listed.
std::optional<FolderSeen> FindFolder(int32_t folderId);

// The number after `prefix` in text (e.g. "created folder " -> 1); -1 when absent.
long NumberAfter(const std::string& text, const std::string& prefix);

}  // namespace qelinstall

namespace qelinstall {

// Runs the example at `example` with a text file in a fresh environment whose LIBPATH is
// moduleDir and whose NOTES.INI comes from templatePath, and checks what it says against
// what the library then lists: a new folder holding exactly the one stored document.
void ExpectStoresAndLists(const std::string& example, const std::string& moduleDir,
                          const std::string& templatePath);

}  // namespace qelinstall
