// dos_env.cc - environment variables and the search of a file along a directory list.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fault.h"
#include "status.h"
#include "qelhost_dos.h"

namespace {

// Looks up environment variables and finds a regular file along a ':'-separated directory list.
// The search tests each candidate with stat, which follows symbolic links, and copies the first
// hit into the caller's buffer. Nothing is kept between calls, so a list taken from the
// environment is read again for each search.
bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The extra byte is for the terminating zero: a path of 9 bytes needs a size of 10. On overflow
// nothing is copied.
QelHostStatus Found(const std::string& path, char* buffer, uint32_t size) {
  if (path.size() + 1 > size) return QEL_HOST_ERROR_BUFFER_OVERFLOW;
  path.copy(buffer, path.size());
  buffer[path.size()] = '\0';
  return QEL_HOST_OK;
}

}  // namespace

extern "C" QelHostStatus DosScanEnv(const char* name, const char** value) {
  if (uint32_t st = qelhost::FaultCheck("DosScanEnv")) return st;
  if (name == nullptr || value == nullptr) return QEL_HOST_ERROR_INVALID_PARAMETER;
  const char* v = std::getenv(name);
  if (v == nullptr) return QEL_HOST_ERROR_ENVVAR_NOT_FOUND;
  *value = v;
  return QEL_HOST_OK;
}

static QelHostStatus DosSearchPathBody(uint32_t control, const char* pathRef,
                                       const char* fileName, char* buffer, uint32_t size) {
  if (uint32_t st = qelhost::FaultCheck("DosSearchPath")) return st;
  if (pathRef == nullptr || fileName == nullptr || buffer == nullptr || size == 0 ||
      (control & ~(QEL_SEARCH_CUR_DIRECTORY | QEL_SEARCH_ENVIRONMENT)) != 0)
    return QEL_HOST_ERROR_INVALID_PARAMETER;
  // Emptied before the search, so each later failure leaves the caller an empty string.
  buffer[0] = '\0';
  if (fileName[0] == '\0') return QEL_HOST_ERROR_INVALID_NAME;
  std::string list;
  if (control & QEL_SEARCH_ENVIRONMENT) {
    const char* v = std::getenv(pathRef);
    if (v == nullptr) return QEL_HOST_ERROR_ENVVAR_NOT_FOUND;
    list = v;
  } else {
    list = pathRef;
  }
  // A hit here is returned as fileName itself, with no directory put in front.
  if ((control & QEL_SEARCH_CUR_DIRECTORY) && IsRegularFile(fileName))
    return Found(fileName, buffer, size);
  size_t start = 0;
  // "/a::/b" gives the parts "/a", "" and "/b"; start then becomes 7, past the size of 6, and the
  // loop ends.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
    std::string path = dir.back() == '/' ? dir + fileName : dir + "/" + fileName;
    // A match too long for the buffer ends the search; later directories are not tried.
    if (IsRegularFile(path)) return Found(path, buffer, size);
  }
  return QEL_HOST_ERROR_FILE_NOT_FOUND;
}

extern "C" QelHostStatus DosSearchPath(uint32_t control, const char* pathRef,
                                       const char* fileName, char* buffer, uint32_t size) {
  return qelhost::Guarded([&] { return DosSearchPathBody(control, pathRef, fileName, buffer, size); });
}
