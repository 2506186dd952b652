// The failure every part of hoecnv reports through: a message for the user and the exit
// code the tool ends with.
#pragma once

#include <stdexcept>
#include <string>

namespace hoecnv {

// Exit codes of the tool.
enum ExitCode : int {
  kExitOk = 0,
  kExitConversion = 1,  // the library refused or failed a conversion
  kExitUsage = 2,       // bad command line
  kExitFile = 3,        // input missing or malformed, output not writable
};

// A failure that ends the tool with `exitCode` after printing `what()`.
class ToolError : public std::runtime_error {
 public:
  ToolError(int exitCode, const std::string& message)
      : std::runtime_error(message), exitCode_(exitCode) {}
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

// "what: the system's reason for errno".
std::string WithReason(const std::string& what, int error);

}  // namespace hoecnv
