// Session, checks and argument parsing shared by the archive commands.
#include "library.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "environment.h"
#include "inotes.h"
#include "run.h"

namespace qeldoc {

// Callers pass each library result through here, so a failure leaves as an exception that carries
// the code.
void Check(int32_t code, const std::string& what) {
  if (code != DF_SUCCESS) throw LibraryError(code, what);
}

// The environment comes first because the library is to start with the variables set there. If any
// step throws, the destructor does not run, so qelDfTermFIO is called only after a successful
// start.
Session::Session() {
  UseEnvironment();
  RouteLibraryOutput();
  Check(qelDfInitFIO(), "starting the archive library (qelDfInitFIO)");
}

Session::~Session() { qelDfTermFIO(); }

// A failed lookup gives an empty name instead of an exception.
std::string EnvironmentUser() {
  char name[1024] = "";
  if (NotesUserNameGet(name, sizeof name) != NOTES_OK) return "";
  return name;
}

namespace {

int32_t ParseNumber(const std::string& text, const char* what, bool allowHex) {
  const char* s = text.c_str();
  int base = 10;
  if (allowHex && (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0)) {
    base = 16;
    s += 2;
  }
  // strtoll would skip a blank and take a sign, so both are refused first, also after the prefix,
  // as in "0x-5".
  if (*s == '\0' || *s == '-' || *s == '+' || *s == ' ')
    Usage(std::string("not a ") + what + ": '" + text + "'");
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s, &end, base);
  // 2147483647 is the largest value accepted; "0x1F" gives 31 where hexadecimal is allowed.
  if (*end != '\0' || errno == ERANGE || v > INT32_MAX)
    Usage(std::string("not a ") + what + ": '" + text + "'");
  return static_cast<int32_t>(v);
}

}  // namespace

int32_t ParseFolderId(const std::string& text) { return ParseNumber(text, "folder ID", false); }
int32_t ParseNoteId(const std::string& text) { return ParseNumber(text, "note ID", true); }

// For fixed-size fields that may be full and lack a closing NUL.
std::string FieldText(const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  return std::string(field, n);
}

// Fourteen digits without a NUL: "20240305140709" becomes "2024-03-05 14:07:09", and an all-NUL
// field becomes empty.
std::string FormatCreated(const char (&c)[14]) {
  bool empty = true;
  for (char ch : c) empty = empty && ch == '\0';
  if (empty) return "";
  std::string s(c, 14);
  return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2) + " " + s.substr(8, 2) +
         ":" + s.substr(10, 2) + ":" + s.substr(12, 2);
}

std::string FormatCreatedIso(const char (&c)[14]) {
  const std::string plain = FormatCreated(c);
  if (plain.empty()) return "";
  // The library keeps local time; the offset is the one in force at that time here.
  std::tm tm{};
  tm.tm_year = std::atoi(plain.substr(0, 4).c_str()) - 1900;
  tm.tm_mon = std::atoi(plain.substr(5, 2).c_str()) - 1;
  tm.tm_mday = std::atoi(plain.substr(8, 2).c_str());
  tm.tm_hour = std::atoi(plain.substr(11, 2).c_str());
  tm.tm_min = std::atoi(plain.substr(14, 2).c_str());
  tm.tm_sec = std::atoi(plain.substr(17, 2).c_str());
  // A negative value lets mktime decide whether summer time applied.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  std::tm local{};
  char offset[8] = "";
  // Only a five-character offset such as "+0100" can be split into "+01:00"; otherwise the time is
  // given without one.
  if (t == static_cast<std::time_t>(-1) || !localtime_r(&t, &local) ||
      std::strftime(offset, sizeof offset, "%z", &local) != 5)
    return plain.substr(0, 10) + "T" + plain.substr(11);
  return plain.substr(0, 10) + "T" + plain.substr(11) + std::string(offset, 3) + ":" + std::string(offset + 3, 2);
}

}  // namespace qeldoc
