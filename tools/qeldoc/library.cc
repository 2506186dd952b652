// Session, checks and argument parsing shared by the archive commands.
#include "library.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "environment.h"

namespace qeldoc {

// Gives the archive commands their common base: errors as exceptions, the library's lifetime, and
// conversion of arguments and record fields. Check turns a code other than DF_SUCCESS into a
// LibraryError. A Session must exist while the library is used, since it starts the library and
// ends it again.
void Check(int32_t code, const std::string& what) {
  if (code != DF_SUCCESS) throw LibraryError(code, what);
}

Session::Session() {
  UseEnvironment();
  // If this throws, the object was not completed and its destructor does not run, so a failed
  // start is not followed by qelDfTermFIO.
  Check(qelDfInitFIO(), "starting the archive library (qelDfInitFIO)");
}

Session::~Session() { qelDfTermFIO(); }

namespace {

int32_t ParseNumber(const std::string& text, const char* what, bool allowHex) {
  const char* s = text.c_str();
  int base = 10;
  if (allowHex && (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0)) {
    base = 16;
    s += 2;
  }
  // strtoll would skip a leading space and accept a sign, so both are refused beforehand.
  if (*s == '\0' || *s == '-' || *s == '+' || *s == ' ')
    Usage(std::string("not a ") + what + ": '" + text + "'");
  char* end = nullptr;
  errno = 0;
  // The wider type lets 2147483648 be seen and refused before the cast.
  long long v = std::strtoll(s, &end, base);
  if (*end != '\0' || errno == ERANGE || v > INT32_MAX)
    Usage(std::string("not a ") + what + ": '" + text + "'");
  return static_cast<int32_t>(v);
}

}  // namespace

int32_t ParseFolderId(const std::string& text) { return ParseNumber(text, "folder ID", false); }
// "0x1A" gives 26 here, while ParseFolderId refuses it.
int32_t ParseNoteId(const std::string& text) { return ParseNumber(text, "note ID", true); }

// A field filled to its last byte has no null, so the size bounds the scan.
std::string FieldText(const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  return std::string(field, n);
}

std::string FormatCreated(const char (&c)[14]) {
  bool empty = true;
  for (char ch : c) empty = empty && ch == '\0';
  if (empty) return "";
  // Takes exactly 14 characters, as there is no terminator: 20240131094500 becomes 2024-01-31
  // 09:45:00.
  std::string s(c, 14);
  return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2) + " " + s.substr(8, 2) +
         ":" + s.substr(10, 2) + ":" + s.substr(12, 2);
}

}  // namespace qeldoc
