// Reading, walking, splitting and writing composite-data files (see composite_file.h).
#include "composite_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace inotes::cd {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool FileSize(std::FILE* file, uint64_t* size) {
  if (std::fseek(file, 0, SEEK_END) != 0) return false;
  long end = std::ftell(file);
  if (end < 0 || std::fseek(file, 0, SEEK_SET) != 0) return false;
  *size = static_cast<uint64_t>(end);
  return true;
}

FileOutcome Damaged(WalkResult walk, uint64_t offset, size_t records) {
  FileOutcome o;
  o.result = FileResult::kDamaged;
  o.walk = walk;
  o.offset = offset;
  o.records = records;
  return o;
}

}  // namespace

FileOutcome WalkCompositeFile(std::FILE* file, const RecordVisitor& visit) {
  FileOutcome outcome;
  uint64_t size = 0;
  if (file == nullptr) {
    outcome.result = FileResult::kOpenFailed;
    return outcome;
  }
  if (!FileSize(file, &size)) {
    outcome.result = FileResult::kIoFailed;
    return outcome;
  }
  uint8_t word[2];
  if (size < 2 || std::fread(word, 1, 2, file) != 2 || GetU16(word) != kCompositeDataType) {
    outcome.result = FileResult::kNotComposite;
    return outcome;
  }
  std::vector<uint8_t> record;
  uint64_t pos = 2;
  while (pos < size) {
    uint8_t head[kMaxHeaderSize];
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kMaxHeaderSize, size - pos));
    if (std::fread(head, 1, want, file) != want) {
      outcome.result = FileResult::kIoFailed;
      return outcome;
    }
    RecordHeader h;
    WalkResult r = ReadHeader(std::span<const uint8_t>(head, want), &h);
    if (r != WalkResult::kDone) return Damaged(r, pos, outcome.records);
    if (h.length > size - pos) return Damaged(WalkResult::kPastEnd, pos, outcome.records);
    record.resize(h.length);
    const size_t have = std::min<size_t>(want, h.length);
    std::copy(head, head + have, record.begin());
    if (have < h.length) {
      if (std::fread(record.data() + have, 1, h.length - have, file) != h.length - have) {
        outcome.result = FileResult::kIoFailed;
        return outcome;
      }
    }
    RecordView view{h, static_cast<size_t>(pos), std::span<const uint8_t>(record)};
    ++outcome.records;
    if (!visit(view)) {
      outcome.result = FileResult::kStopped;
      outcome.offset = pos;
      return outcome;
    }
    pos = std::min(size, pos + OccupiedLength(h.length));
    // The header read may have run ahead of the record's end; go to the next record exactly.
    if (std::fseek(file, static_cast<long>(pos), SEEK_SET) != 0) {
      outcome.result = FileResult::kIoFailed;
      return outcome;
    }
  }
  outcome.offset = pos;
  return outcome;
}

FileOutcome WalkCompositeFile(const std::string& path, const RecordVisitor& visit) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  struct stat st {};
  if (!file || fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
    FileOutcome o;
    o.result = FileResult::kOpenFailed;
    return o;
  }
  return WalkCompositeFile(file.get(), visit);
}

FileOutcome LoadCompositeFile(const std::string& path, std::vector<uint8_t>* records) {
  records->clear();
  FileOutcome outcome = WalkCompositeFile(path, [&](const RecordView& r) {
    records->insert(records->end(), r.bytes.begin(), r.bytes.end());
    if (records->size() % 2 != 0) records->push_back(0);
    return true;
  });
  if (outcome.result != FileResult::kOk) records->clear();
  return outcome;
}

std::vector<std::vector<uint8_t>> SplitIntoItemValues(std::span<const uint8_t> records,
                                                      size_t limit) {
  std::vector<std::vector<uint8_t>> values;
  std::vector<uint8_t> current;
  auto start_value = [&] {
    current.clear();
    PutU16(current, kCompositeDataType);
  };
  start_value();
  WalkRecords(records, [&](const RecordView& r) {
    const size_t occupied = static_cast<size_t>(OccupiedLength(r.header.length));
    if (current.size() > 2 && current.size() + occupied > limit) {
      values.push_back(std::move(current));
      start_value();
    }
    current.insert(current.end(), r.bytes.begin(), r.bytes.end());
    if (current.size() % 2 != 0) current.push_back(0);
    return true;
  });
  if (current.size() > 2) values.push_back(std::move(current));
  return values;
}

FileResult WriteCompositeFile(const std::string& path,
                              const std::vector<std::span<const uint8_t>>& pieces,
                              uint64_t* size) {
  *size = 0;
  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) return FileResult::kOpenFailed;
  const uint8_t word[2] = {static_cast<uint8_t>(kCompositeDataType), 0};
  bool ok = std::fwrite(word, 1, 2, file.get()) == 2;
  uint64_t written = ok ? 2 : 0;
  for (const auto& piece : pieces) {
    if (!ok) break;
    ok = piece.empty() || std::fwrite(piece.data(), 1, piece.size(), file.get()) == piece.size();
    if (ok) written += piece.size();
  }
  ok = (std::fflush(file.get()) == 0) && ok;
  ok = (std::fclose(file.release()) == 0) && ok;
  if (!ok) {
    std::remove(path.c_str());
    return FileResult::kIoFailed;
  }
  *size = written;
  return FileResult::kOk;
}

}  // namespace inotes::cd
