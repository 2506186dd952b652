// The run-wide options and the results channel.
#include "run.h"

#include <unistd.h>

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

}  // namespace qeldoc
