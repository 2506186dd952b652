// Reading, walking, splitting and writing composite-data files (see composite_file.h).
#include "composite_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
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

// Reads a file through one window, so that small records cost no system call of their own;
// records larger than the window are read straight into a buffer of their own.
class WindowReader {
 public:
  static constexpr size_t kWindowSize = 64 * 1024;

  explicit WindowReader(std::FILE* file) : file_(file), window_(kWindowSize) {}

  // Makes at least n bytes (n <= kWindowSize) available at data(), fewer only at the end of the
  // file. False on a read error.
  bool Ensure(size_t n) {
    if (end_ - begin_ >= n) return true;
    std::memmove(window_.data(), window_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    while (end_ < n) {
      const size_t got = std::fread(window_.data() + end_, 1, window_.size() - end_, file_);
      if (got == 0) return std::ferror(file_) == 0;
      end_ += got;
    }
    return true;
  }
  size_t available() const { return end_ - begin_; }
  const uint8_t* data() const { return window_.data() + begin_; }
  void Consume(size_t n) { begin_ += std::min(n, available()); }

  // Moves n bytes to out: what the window holds, then the rest straight from the file.
  bool ReadOut(uint8_t* out, size_t n) {
    const size_t from_window = std::min(n, available());
    std::memcpy(out, data(), from_window);
    Consume(from_window);
    const size_t rest = n - from_window;
    return rest == 0 || std::fread(out + from_window, 1, rest, file_) == rest;
  }

  bool Skip(size_t n) {
    if (!Ensure(n) || available() < n) return false;
    Consume(n);
    return true;
  }

 private:
  std::FILE* file_;
  std::vector<uint8_t> window_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

// Writes every buffer in order, however the system cuts the writes (parts is used up).
// False on an error.
bool WriteAll(int fd, std::vector<iovec>* parts) {
  size_t first = 0;
  while (first < parts->size()) {
    const int count = static_cast<int>(std::min<size_t>(parts->size() - first, IOV_MAX));
    const ssize_t n = ::writev(fd, parts->data() + first, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Past what went out; a buffer written in part goes on from where it stopped.
    size_t left = static_cast<size_t>(n);
    while (first < parts->size() && left >= (*parts)[first].iov_len) {
      left -= (*parts)[first].iov_len;
      ++first;
    }
    if (left > 0) {
      iovec& part = (*parts)[first];
      part.iov_base = static_cast<uint8_t*>(part.iov_base) + left;
      part.iov_len -= left;
    }
  }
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
  WindowReader reader(file);
  if (size < 2 || !reader.Ensure(2) || reader.available() < 2 ||
      GetU16(reader.data()) != kCompositeDataType) {
    outcome.result = FileResult::kNotComposite;
    return outcome;
  }
  reader.Consume(2);
  auto io_failed = [&outcome] {
    outcome.result = FileResult::kIoFailed;
    return outcome;
  };
  std::vector<uint8_t> large;  // records that do not fit in the window
  uint64_t pos = 2;
  while (pos < size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kMaxHeaderSize, size - pos));
    if (!reader.Ensure(want) || reader.available() < want) return io_failed();
    RecordHeader h;
    WalkResult r = ReadHeader(std::span<const uint8_t>(reader.data(), want), &h);
    if (r != WalkResult::kDone) return Damaged(r, pos, outcome.records);
    if (h.length > size - pos) return Damaged(WalkResult::kPastEnd, pos, outcome.records);

    const bool in_window = h.length <= WindowReader::kWindowSize;
    std::span<const uint8_t> bytes;
    if (in_window) {
      if (!reader.Ensure(h.length) || reader.available() < h.length) return io_failed();
      bytes = std::span<const uint8_t>(reader.data(), h.length);
    } else {
      large.resize(h.length);
      if (!reader.ReadOut(large.data(), h.length)) return io_failed();
      bytes = large;
    }
    RecordView view{h, static_cast<size_t>(pos), bytes};
    ++outcome.records;
    if (!visit(view)) {
      outcome.result = FileResult::kStopped;
      outcome.offset = pos;
      return outcome;
    }
    if (in_window) reader.Consume(h.length);
    const uint64_t next = std::min(size, pos + OccupiedLength(h.length));
    if (next > pos + h.length && !reader.Skip(1)) return io_failed();
    pos = next;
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
  FileOutcome outcome;
  FilePtr file(std::fopen(path.c_str(), "rb"));
  struct stat st {};
  if (!file || fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
    outcome.result = FileResult::kOpenFailed;
    return outcome;
  }
  uint64_t size = 0;
  if (!FileSize(file.get(), &size)) {
    outcome.result = FileResult::kIoFailed;
    return outcome;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    outcome.result = FileResult::kIoFailed;
    return outcome;
  }
  if (size < 2 || GetU16(bytes.data()) != kCompositeDataType) {
    outcome.result = FileResult::kNotComposite;
    return outcome;
  }
  const std::span<const uint8_t> body(bytes.data() + 2, bytes.size() - 2);
  const WalkOutcome walk = WalkRecords(body, [](const RecordView&) { return true; });
  if (walk.result != WalkResult::kDone) return Damaged(walk.result, walk.offset + 2, walk.records);
  outcome.records = walk.records;
  outcome.offset = size;
  // The records exactly as they stand, pad bytes included.
  bytes.erase(bytes.begin(), bytes.begin() + 2);
  *records = std::move(bytes);
  if (records->size() % 2 != 0) records->push_back(0);  // the last record's missing pad byte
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
    // The record with its pad byte as it stands (a missing last one becomes 0).
    const size_t end = std::min(records.size(), r.offset + occupied);
    current.insert(current.end(), records.begin() + r.offset, records.begin() + end);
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
  // Created, or emptied when it holds something. An empty file (the usual case: a temporary
  // file its caller has just made) is not truncated again, since on some file systems a
  // truncation to zero makes the next close push the new data to the disk at once, which a
  // short-lived copy never needs.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);  // owner only
  if (fd < 0) return FileResult::kOpenFailed;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || (st.st_size != 0 && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return FileResult::kOpenFailed;
  }
  // The data-type word and every piece go out in as few writes as the system takes.
  static const uint8_t word[2] = {static_cast<uint8_t>(kCompositeDataType), 0};
  std::vector<iovec> parts;
  parts.reserve(pieces.size() + 1);
  parts.push_back(iovec{const_cast<uint8_t*>(word), sizeof word});
  uint64_t written = sizeof word;
  for (const auto& piece : pieces) {
    if (piece.empty()) continue;
    parts.push_back(iovec{const_cast<uint8_t*>(piece.data()), piece.size()});
    written += piece.size();
  }
  bool ok = WriteAll(fd, &parts);
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    std::remove(path.c_str());
    return FileResult::kIoFailed;
  }
  *size = written;
  return FileResult::kOk;
}

}  // namespace inotes::cd
