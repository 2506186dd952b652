// Shared pieces of the notesdb commands: failures and their exit codes, status texts, handles
// that close themselves, and parsing of note IDs and access levels.
//
// A command's callback does its work and throws Failure (exit 1) when an operation fails or
// UsageError (exit 2) when its arguments are wrong; main() prints the message as
// "notesdb: <message>" on standard error. Results go to standard output.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "inotes.h"

namespace notesdb {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "The database file does not exist (status 288)".
std::string StatusText(NotesStatus status);

// Throws Failure("<what>: <status text>") when status is not NOTES_OK.
void Check(NotesStatus status, const std::string& what);

// An open database, closed when it goes.
class Database {
 public:
  explicit Database(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  NotesDbHandle handle() const { return db_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  NotesDbHandle db_ = NOTES_NULL_HANDLE;
};

// A note in memory, closed (unsaved changes dropped) when it goes.
class Note {
 public:
  Note(const Database& db, NotesNoteId id);  // opens a saved note
  explicit Note(const Database& db);    // creates a new one
  ~Note();
  Note(const Note&) = delete;
  Note& operator=(const Note&) = delete;
  NotesNoteHandle handle() const { return note_; }
  NotesNoteId id() const;
  void Save();

 private:
  NotesNoteHandle note_ = NOTES_NULL_HANDLE;
};

// Every note of the database (all classes), in ascending note-ID order; returns how many.
size_t ForEachNote(const Database& db, const std::function<void(NotesNoteId)>& visit);

// Note IDs are written in decimal or as 0x-hex; 0 and anything else is a UsageError.
NotesNoteId ParseNoteId(const std::string& text);
std::string FormatNoteId(NotesNoteId id);

// Access levels 0-6, by number or by name (no-access, depositor, reader, author, editor,
// designer, manager; case does not matter).
uint16_t ParseAccessLevel(const std::string& text);
const char* AccessLevelName(uint16_t level);

// Names of note classes and item data types for listings.
std::string NoteClassName(uint16_t noteClass);
std::string DataTypeName(uint16_t dataType);

// A local time as "YYYY-MM-DD HH:MM:SS", or "-" for no time.
std::string FormatTime(const NotesTime& time);
// The same in ISO 8601 with the offset ("2027-01-03T15:00:51+01:00"), "" for no time: for JSON.
std::string FormatTimeIso(const NotesTime& time);

// --json: listings as JSON on standard output instead of tables.
bool& JsonOutput();

}  // namespace notesdb

// One registration function per command group (see command_groups.def).
#define NOTESDB_COMMAND_GROUP(Group) void Register##Group##Commands(CLI::App& app);
#include "command_groups.def"
#undef NOTESDB_COMMAND_GROUP
