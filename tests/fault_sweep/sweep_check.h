// sweep_check.h - what the fault sweeps look at after every run, from outside the library:
// the SQLite files of every database below a folder (PRAGMA integrity_check), the library's
// temporary files left anywhere below it, and the open file descriptors of this process.
#pragma once

#include <string>
#include <vector>

#include "qeltest_dbcheck.h"

namespace sweep {

// The integrity check of every database file below a folder (tests/support).
using qeltest::IntegrityProblems;

// Paths of the library's temporary files ("QEL" ... ".TMP") anywhere below root.
std::vector<std::string> TemporaryFiles(const std::string& root);

// Open file descriptors of this process (entries of /proc/self/fd).
int OpenDescriptors();

}  // namespace sweep
