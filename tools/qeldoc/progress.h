// Progress of a transfer on standard error: shown only when standard error is a terminal and
// the transfer has run for more than a second, redrawn at most ten times a second, and
// erased at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qeldoc {

class Progress {
 public:
  Progress(std::string label, uint64_t total);  // total 0: unknown
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void Add(uint64_t bytes);
  // Erases the line (before the results are printed); also done at destruction.
  void Finish();

 private:
  std::string label_;
  uint64_t total_;
  uint64_t done_ = 0;
  bool terminal_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace qeldoc
