// What every command of a run shares: the run-wide options and the channel for the tool's
// own results.
//
// Results go to Out(), never to standard output directly: while the archive library runs,
// file descriptor 1 points at standard error so that the library's own console lines do not
// mix with the results.
#pragma once

#include <cstdio>
#include <string>

namespace qeldoc {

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
