// Drawing the progress line of a transfer.
#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <fmt/format.h>

#include "run.h"

namespace qeldoc {

// Keeps a running byte count and draws it as one line on standard error, which Add rewrites in
// place and Finish wipes. Bytes are counted even when nothing is drawn. The destructor calls
// Finish, which does nothing if no line is showing.
Progress::Progress(std::string label, uint64_t total)
    : label_(std::move(label)), total_(total), terminal_(isatty(2) == 1 && !Options().quiet),
      start_(std::chrono::steady_clock::now()), last_(start_) {}

Progress::~Progress() { Finish(); }

void Progress::Finish() {
  if (!shown_) return;
  fmt::print(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
  // Stops a later Add from drawing the line again among the results.
  terminal_ = false;
}

void Progress::Add(uint64_t bytes) {
  done_ += bytes;
  if (!terminal_) return;
  auto now = std::chrono::steady_clock::now();
  // Until the first draw only the one-second wait applies; after it, redraws are spaced by last_.
  if (now - start_ < std::chrono::seconds(1) || (shown_ && now - last_ < std::chrono::milliseconds(100)))
    return;
  last_ = now;
  shown_ = true;
  const double mib = static_cast<double>(done_) / (1024.0 * 1024.0);
  if (total_ > 0)
    fmt::print(stderr, "\r\033[K{}: {:.1f} of {:.1f} MiB ({}%)", label_, mib,
               static_cast<double>(total_) / (1024.0 * 1024.0), done_ * 100 / total_);
  else
    fmt::print(stderr, "\r\033[K{}: {:.1f} MiB", label_, mib);
  std::fflush(stderr);
}

}  // namespace qeldoc
