// Fuzz target of the composite-record walker and the composite-data file layer: any bytes,
// walked in memory and as a file, must end with an outcome, never a crash or an endless walk,
// and what the walk accepts must split into item values and join back unchanged.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "composite_file.h"
#include "composite_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace inotes::cd;
  std::span<const uint8_t> bytes(data, size);
  size_t seen = 0;
  WalkOutcome o = WalkRecords(bytes, [&](const RecordView& r) {
    if (r.bytes.size() != r.header.length || r.header.length < r.header.header_size) std::abort();
    ++seen;
    return true;
  });
  if (seen != o.records || o.offset > size) std::abort();
  if (o.result == WalkResult::kDone) {
    // Pad the accepted records as an item would hold them, split, and join back.
    RecordWriter w;
    WalkRecords(bytes, [&](const RecordView& r) {
      w.AddEncoded(r.bytes);
      return true;
    });
    std::vector<uint8_t> joined;
    for (const auto& v : SplitIntoItemValues(w.bytes(), 64)) joined.insert(joined.end(), v.begin() + 2, v.end());
    if (joined != w.bytes()) std::abort();
  }

  char path[] = "/tmp/cdfuzz-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  const uint8_t word[2] = {1, 0};
  bool written = write(fd, word, 2) == 2 && (size == 0 || write(fd, data, size) == static_cast<ssize_t>(size));
  close(fd);
  if (written) {
    size_t file_seen = 0;
    FileOutcome f = WalkCompositeFile(std::string(path), [&](const RecordView&) {
      ++file_seen;
      return true;
    });
    // The file walk sees what the memory walk sees.
    if (file_seen != seen) std::abort();
    if ((f.result == FileResult::kOk) != (o.result == WalkResult::kDone)) std::abort();
  }
  unlink(path);
  return 0;
}
