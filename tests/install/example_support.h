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

// A file for the example to store: its name inside the environment, its bytes (or, when
// content is empty and makeCommand is set, the shell command that writes it to "$1"), and
// the data format code its extension stands for.
struct StoredFile {
    std::string name = "first note.txt";
    std::string content = "Hello from the first program.\nA second line.\n";
    std::string makeCommand;
    int32_t format = 1400;
};

// Runs the example at `example` with the file in a fresh environment whose LIBPATH is
// moduleDir and whose NOTES.INI comes from templatePath, and checks what it says against
// what the library then lists: a new folder holding exactly the one stored document, read
// back with the file's bytes.
void ExpectStoresAndLists(const std::string& example, const std::string& moduleDir,
                          const std::string& templatePath, const StoredFile& file = {});

}  // namespace qelinstall
