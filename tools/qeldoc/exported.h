// The retrieves exported for another process to continue, read from the export directory's
// two profiles as the library writes them: shared by `exports` and `check`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qeldoc {

struct Exported {
  int32_t handle = 0;
  bool whole = false;  // a stored entry of the right size
  int32_t firstBlock = 0, lastBlock = 0;
  std::string database;
  long long exportedAt = -1;        // seconds since 1970; -1: not recorded
  std::vector<std::string> files;   // the descriptor and data files recorded for it
};

// The export directory of the settings, ending in '/'.
std::string ExportDirectory();
// Every exported retrieve; throws Failure when the exported-handle profile cannot be opened.
std::vector<Exported> ReadExports();
// Seconds since the export, -1 when unknown; "90s", "15m 4s", "2h 5m", "3d 1h", "unknown".
long long AgeOf(const Exported& e, long long now);
std::string ShowAge(long long seconds);

}  // namespace qeldoc
