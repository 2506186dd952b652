// The archive library's codes as the tool reports them: each code's number, its DF_ name, the
// exit status that stands for it and a short hint of what to do.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qeldoc {

struct CodeInfo {
  int32_t code;
  int exitStatus;    // distinct for every code, 9 and up
  const char* hint;  // what the user can do about it
};

// Every code the library can return, in the order of its header.
std::span<const CodeInfo> AllCodes();
// The entry of a code, or null for a number the library does not define.
const CodeInfo* FindCode(int32_t code);
// Exit status for a library code (an unknown code gets the status of DF_FAILURE).
int ExitStatusFor(int32_t code);
// "322 DF_FOLDER_NOT_FOUND" (an unknown code: "<number> (unknown code)").
std::string CodeLabel(int32_t code);

}  // namespace qeldoc
