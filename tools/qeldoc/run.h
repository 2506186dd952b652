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
  bool verbose = false; // the library's own console lines (start-up, traces) on standard error
  bool quiet = false;   // no progress and no report of success, only results asked for and errors
  std::string home;     // environment folder (--home or QELDOC_HOME); empty: the process's own
};
RunOptions& Options();

// The real standard output, kept for the tool's results (see above).
std::FILE* Out();
// Points file descriptor 1 at standard error for the rest of the run, keeping the real
// standard output for Out(). Called once by main().
void SeparateLibraryOutput();
// Where the library's console lines go once it starts: standard error with --verbose, else
// nowhere (a failure is reported by the tool's own message). Called before the library starts.
void RouteLibraryOutput();

// What --version prints: the tool and the libraries it runs on.
std::string VersionText();

}  // namespace qeldoc
