// qeldoc: the image document archive from the shell. main() keeps the real standard output
// for the tool's own results, registers the command groups, runs the one command asked for
// and turns its outcome into an exit status: 0 success, 1 a local failure, 2 wrong usage,
// 3 no usable environment, 9 and up a library code (see `qeldoc codes`).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <sstream>

#include "codes.h"
#include "commands.h"
#include "failure.h"
#include "run.h"
#include "storage_state.h"

namespace qeldoc {
namespace {

// CLI11 reports a misspelt command as a missing one; name it instead. Follows the command
// words of argv down the command tree and returns the first that names no command, or "".
std::string UnknownCommand(CLI::App& app, int argc, char** argv) {
  CLI::App* level = &app;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--home" || word == "--home=") {
      ++i;  // its value is no command
      continue;
    }
    if (word.empty() || word[0] == '-') continue;
    if (level->get_subcommands({}).empty()) return "";
    CLI::App* next = nullptr;
    try {
      next = level->get_subcommand(word);
    } catch (const CLI::OptionNotFound&) {
      return path + word;
    }
    path += word + " ";
    level = next;
  }
  return "";
}

}  // namespace
}  // namespace qeldoc

int main(int argc, char** argv) {
  qeldoc::SeparateLibraryOutput();
  CLI::App app{
      "The image document archive from the shell: set up an environment, create and list "
      "folders, store files as documents, list, retrieve, copy, move, delete and change them.",
      "qeldoc"};
  app.require_subcommand(1);
  app.fallthrough();
  app.set_version_flag("-V,--version", qeldoc::VersionText(),
                       "print the versions of the tool and its libraries and exit");
  app.add_flag("--json", qeldoc::Options().json, "print results and listings as JSON");
  app.add_flag("-v,--verbose", qeldoc::Options().verbose,
               "show the library's own console lines (start-up and trace lines) on standard error");
  app.add_flag("-q,--quiet", qeldoc::Options().quiet, "no progress and no report of success");
  app.add_option("--home", qeldoc::Options().home,
                 "the environment to use (made by `qeldoc setup`); default: $QELDOC_HOME, else "
                 "the process environment (PATH, QEL_USER_PROFILE, LIBPATH)");
  app.footer(
      "Exit status: 0 success, 1 a local failure, 2 wrong usage, 3 no usable environment, "
      "9 and up a library code (`qeldoc codes` lists them).");
  for (const qeldoc::RegisterFunction add : qeldoc::kCommandGroups) add(app);

  if (const std::string unknown = qeldoc::UnknownCommand(app, argc, argv); !unknown.empty()) {
    fmt::print(stderr, "qeldoc: unknown command '{}' (see qeldoc --help)\n", unknown);
    return qeldoc::kExitUsage;
  }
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
    if (const std::string state = qeldoc::StorageStateHint(); !state.empty())
      fmt::print(stderr, "qeldoc: {}\n", state);
    if (const std::string settings = qeldoc::SettingsProblemHint(); !settings.empty())
      fmt::print(stderr, "qeldoc: {}\n", settings);
    status = qeldoc::ExitStatusFor(e.code);
  } catch (const std::exception& e) {
    fmt::print(stderr, "qeldoc: {}\n", e.what());
    status = qeldoc::kExitFailure;
  }
  std::fflush(stdout);
  std::fflush(qeldoc::Out());
  return status;
}
