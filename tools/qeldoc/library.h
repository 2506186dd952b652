// The archive library as the commands use it: a session that starts and ends it, a check
// that turns a nonzero code into a LibraryError, and parsing and formatting of the values
// that cross its interface.
#pragma once

#include <cstdint>
#include <string>

#include "qeldf.h"
#include "failure.h"

namespace qeldoc {

// Throws LibraryError(code, what) when code is not 0.
void Check(int32_t code, const std::string& what);

// qelDfInitFIO for the life of the object (in the environment chosen by --home), then
// qelDfTermFIO.
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

// The records of the interface are packed: their fields are copied out (braces, by value)
// before anything takes them by reference.

// The environment's user (NOTES.INI UserName, else the login name): the owner of new folders
// and documents unless one is given. Call within a Session.
std::string EnvironmentUser();

// Folder ID and note ID arguments: decimal (note IDs also 0x-hex), 0 or more.
int32_t ParseFolderId(const std::string& text);
int32_t ParseNoteId(const std::string& text);

// A text of a fixed field: the bytes up to the first zero, at most size.
std::string FieldText(const char* field, size_t size);
// "YYYYMMDDhhmmss" as "YYYY-MM-DD hh:mm:ss" ("" when all zero bytes).
std::string FormatCreated(const char (&created)[14]);
// The same as ISO 8601 with the local offset, for JSON: "YYYY-MM-DDThh:mm:ss+hh:mm".
std::string FormatCreatedIso(const char (&created)[14]);

}  // namespace qeldoc
