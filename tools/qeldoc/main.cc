// qeldoc: the image document archive from the shell. main() keeps the real standard output
// for the tool's own results, registers the command groups, runs the one command asked for
// and turns its outcome into an exit status: 0 success, 1 a local failure, 2 wrong usage,
// 3 no usable environment, 9 and up a library code (see `qeldoc codes`).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <sstream>

#include "codes.h"
#include "qeldf.h"
#include "qeldoc.h"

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

int main(int argc, char** argv) {
  qeldoc::SeparateLibraryOutput();
  CLI::App app{
      "The image document archive from the shell: set up an environment, create and list "
      "folders, store files as documents, list, retrieve, copy, move, delete and change them.",
      "qeldoc"};
  app.require_subcommand(1);
  app.fallthrough();
  app.add_flag("--json", qeldoc::Options().json, "print results and listings as JSON");
  app.add_option("--home", qeldoc::Options().home,
                 "the environment to use (made by `qeldoc setup`); default: $QELDOC_HOME, else "
                 "the process environment (PATH, QEL_USER_PROFILE, LIBPATH)");
  app.footer(
      "Exit status: 0 success, 1 a local failure, 2 wrong usage, 3 no usable environment, "
      "9 and up a library code (`qeldoc codes` lists them).");
  RegisterEnvironmentCommands(app);
  RegisterFolderCommands(app);
  RegisterDocumentCommands(app);
  RegisterCodeCommands(app);

  int status = 0;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help goes to the results channel, errors to standard error.
    std::ostringstream out, err;
    const int code = app.exit(e, out, err);
    fmt::print(qeldoc::Out(), "{}", out.str());
    fmt::print(stderr, "{}", err.str());
    status = code == 0 ? 0 : qeldoc::kExitUsage;
  } catch (const qeldoc::ToolError& e) {
    fmt::print(stderr, "qeldoc: {}\n", e.what());
    status = e.status;
  } catch (const qeldoc::LibraryError& e) {
    const qeldoc::CodeInfo* info = qeldoc::FindCode(e.code);
    fmt::print(stderr, "qeldoc: {} failed: {}\n", e.what(), qeldoc::CodeLabel(e.code));
    if (info) fmt::print(stderr, "qeldoc: {}\n", info->hint);
    status = qeldoc::ExitStatusFor(e.code);
  } catch (const std::exception& e) {
    fmt::print(stderr, "qeldoc: {}\n", e.what());
    status = qeldoc::kExitFailure;
  }
  std::fflush(stdout);
  std::fflush(qeldoc::Out());
  return status;
}
