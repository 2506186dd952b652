// qeltest_dbcheck.h - SQLite's own verdict on the database files of an environment, read from
// outside the library: the check the crash, fault-sweep and reliability tests run after every
// kill or failed call.
#pragma once

#include <string>
#include <vector>

namespace qeltest {

// One text per database file (*.nsf, *.box, any case) below root that does not answer "ok"
// to PRAGMA integrity_check or cannot be opened; *checked receives how many were looked at.
std::vector<std::string> IntegrityProblems(const std::string& root, int* checked);

}  // namespace qeltest
