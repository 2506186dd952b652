// The archive library as the commands use it: a session that starts and ends it, a check
// that turns a nonzero code into a LibraryError, and the entry points that arrive in later
// builds of the library.
//
// Every entry point is bound weakly, so that qeldoc links against a library that lacks some
// of them; a command whose entry point is missing at run time says so instead of crashing.
#pragma once

#include <cstdint>
#include <string>

#include "qeldf.h"
#include "qeldoc.h"

#pragma weak qelDfGetDocDescription
#pragma weak qelDfRetrieveDoc
#pragma weak qelDfRetrieveNext
#pragma weak qelDfCopyDoc
#pragma weak qelDfMoveDoc
#pragma weak qelDfDeleteDoc
#pragma weak qelDfChangeDocDesc

namespace qeldoc {

// Fails with kExitFailure when the running library does not provide the entry point.
void RequireEntry(bool present, const char* name);
#define QELDOC_REQUIRE(fn) ::qeldoc::RequireEntry(&(fn) != nullptr, #fn)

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

// Folder ID and note ID arguments: decimal (note IDs also 0x-hex), 0 or more.
int32_t ParseFolderId(const std::string& text);
int32_t ParseNoteId(const std::string& text);

// A text of a fixed field: the bytes up to the first zero, at most size.
std::string FieldText(const char* field, size_t size);
// "YYYYMMDDhhmmss" as "YYYY-MM-DD hh:mm:ss" ("" when all zero bytes).
std::string FormatCreated(const char (&created)[14]);

}  // namespace qeldoc
