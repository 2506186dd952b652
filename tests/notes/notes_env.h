// notes_env.h - a throw-away Notes environment for tests: a temporary folder with a NOTES.INI
// (found through PATH), a data directory, a servers directory and a chosen user name.
#pragma once

#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "inotes.h"

namespace notes_test {

class NotesEnv {
public:
    // Settings written into NOTES.INI besides the defaults (Directory, ServersDirectory,
    // UserName, MAILSERVER); an empty value removes a default.
    explicit NotesEnv(std::map<std::string, std::string> extra = {});
    ~NotesEnv();
    NotesEnv(const NotesEnv&) = delete;
    NotesEnv& operator=(const NotesEnv&) = delete;

    const std::string& root() const { return root_; }
    std::string dataDir() const { return root_ + "/data"; }
    std::string serversDir() const { return root_ + "/servers"; }
    std::string path(const std::string& name) const { return dataDir() + "/" + name; }
    // Rewrites NOTES.INI with these lines.
    void writeIni(const std::vector<std::string>& lines);

private:
    std::string root_;
    std::string oldPath_;
};

// Text of a status for assertions: "0", "546", ...
std::string Code(NotesStatus s);

// Runs one SQL query on a database file directly and returns the first column of the first
// row as text ("" when none).
std::string Query(const std::string& file, const std::string& sql);

// Writes a file of n bytes (pattern: compressible when text is true, else pseudo-random).
void WriteFile(const std::string& path, size_t n, bool text, unsigned seed = 1);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// Creates and opens a database at name (relative to the data directory).
NotesDbHandle CreateOpen(const std::string& name);

// Saves a new document with a text item "Subject"; returns its note ID (0 on failure).
NotesNoteId SaveDoc(NotesDbHandle db, const std::string& subject);

}  // namespace notes_test
