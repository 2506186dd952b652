// Shared pieces of the qeldoc commands: the failures a command throws and their exit codes,
// the channel for the tool's own results, and the run-wide options.
//
// A command does its work and throws ToolError when it cannot finish; main() prints the
// message on standard error and exits with the error's status. Results go to Out(), never to
// standard output directly: while the archive library runs, file descriptor 1 points at
// standard error so that the library's own console lines do not mix with the results.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace qeldoc {

// Exit statuses of the tool's own failures; library codes have their own (codes.h).
inline constexpr int kExitFailure = 1;      // a local file or check failed
inline constexpr int kExitUsage = 2;        // wrong arguments
inline constexpr int kExitEnvironment = 3;  // no usable environment

struct ToolError : std::runtime_error {
  ToolError(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

// A library call answered with a nonzero code; what says which operation.
struct LibraryError : std::runtime_error {
  LibraryError(int32_t code, const std::string& what) : std::runtime_error(what), code(code) {}
  int32_t code;
};

[[noreturn]] inline void Usage(const std::string& message) { throw ToolError(kExitUsage, message); }
[[noreturn]] inline void Fail(const std::string& message) { throw ToolError(kExitFailure, message); }

// Options every command sees.
struct RunOptions {
  bool json = false;    // listings and results as JSON
  std::string home;     // environment folder (--home or QELDOC_HOME); empty: the process's own
};
RunOptions& Options();

// The real standard output, kept for the tool's results (see above).
std::FILE* Out();
// Points file descriptor 1 at standard error for the rest of the run, keeping the real
// standard output for Out(). Called once by main().
void SeparateLibraryOutput();

}  // namespace qeldoc

// One registration function per command group.
void RegisterEnvironmentCommands(CLI::App& app);
void RegisterFolderCommands(CLI::App& app);
void RegisterDocumentCommands(CLI::App& app);
void RegisterCodeCommands(CLI::App& app);
