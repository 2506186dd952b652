// The failures a qeldoc command throws and the exit statuses they stand for.
//
// A command does its work and throws ToolError when it cannot finish, or LibraryError when a
// library call answers with a nonzero code; main() prints the message on standard error and
// exits with the status (a library code's status comes from codes.h).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qeldoc {

// Exit statuses of the tool's own failures; library codes have their own (codes.h).
inline constexpr int kExitFailure = 1;      // a local file or check failed
inline constexpr int kExitUsage = 2;        // wrong arguments
inline constexpr int kExitEnvironment = 3;  // no usable environment
inline constexpr int kExitDamaged = 4;      // `check` found damage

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

}  // namespace qeldoc
