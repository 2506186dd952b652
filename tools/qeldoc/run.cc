// The run-wide options and the results channel.
#include "run.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>

namespace qeldoc {

RunOptions& Options() {
  static RunOptions options;
  return options;
}

namespace {
std::FILE* g_out = stdout;
}

std::FILE* Out() { return g_out; }

void SeparateLibraryOutput() {
  std::fflush(stdout);
  const int saved = dup(1);
  if (saved < 0) return;  // nothing to keep apart: results and library lines share fd 1
  std::FILE* out = fdopen(saved, "w");
  if (!out) {
    close(saved);
    return;
  }
  g_out = out;
  dup2(2, 1);
  // The library's lines now sit beside qeldoc's messages on standard error; line buffering
  // keeps them in order.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
}

void RouteLibraryOutput() {
  if (Options().verbose || g_out == stdout) return;
  std::fflush(stdout);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  dup2(null, 1);
  close(null);
}

std::string VersionText() {
  return std::string("qeldoc ") + QEL_VERSION + "\nlibqeldf " + QEL_VERSION + "\nSQLite " +
         sqlite3_libversion();
}

}  // namespace qeldoc
