// Buffered input of hoecnv (see input_file.h).
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tool_error.h"

namespace hoecnv {
namespace {

// Reads a file or pipe through one buffer, in which begin_ to end_ marks the bytes read ahead but
// not yet taken. Peek and GetByte refill it through Fill, while Read, Skip and ReadAll use up what
// it holds and then go past it. consumed_ counts bytes taken, not bytes read ahead, so the
// descriptor's own offset can be further on; repositioning has to go through SeekTo, which drops
// the buffer and sets both.
constexpr size_t kChunk = 1 << 16;

}  // namespace

InputFile::InputFile(const std::string& path) : buffer_(kChunk) {
  if (path == "-") {
    name_ = "standard input";
    standardInput_ = true;
    // Standard input stays out of own_, so the destructor does not close it.
    fd_ = STDIN_FILENO;
  } else {
    name_ = path;
    own_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!own_) throw ToolError(kExitFile, WithReason("cannot open input file " + path, errno));
    fd_ = own_.get();
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw ToolError(kExitFile, WithReason("cannot read " + name_, errno));
  // Opening a directory read-only succeeds, so it is caught here rather than at the first read.
  if (S_ISDIR(st.st_mode)) throw ToolError(kExitFile, "cannot read input file " + name_ + ": it is a directory");
  seekable_ = S_ISREG(st.st_mode) && ::lseek(fd_, 0, SEEK_CUR) >= 0;
}

bool InputFile::Fill(size_t want) {
  if (end_ - begin_ >= want) return true;
  // Unread bytes move to the front first: with 3 left at offset 100 and want 8, they land at 0 and
  // reading goes on until end_ is at least 8. A pointer handed out by Peek therefore holds only
  // until the next call that refills.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() < want) buffer_.resize(want);
  while (end_ < want && !eof_) {
    const ptrdiff_t n = ReadSome(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n < 0) throw ToolError(kExitFile, WithReason("cannot read " + name_, errno));
    if (n == 0) eof_ = true;
    end_ += static_cast<size_t>(n);
  }
  return end_ - begin_ >= want;
}

size_t InputFile::Peek(size_t n, const uint8_t*& data) {
  Fill(n);
  data = buffer_.data() + begin_;
  return std::min(n, end_ - begin_);
}

int InputFile::GetByte() {
  if (begin_ == end_ && !Fill(1)) return -1;
  ++consumed_;
  return buffer_[begin_++];
}

bool InputFile::Read(uint8_t* out, size_t n) {
  const size_t buffered = std::min(n, end_ - begin_);
  std::memcpy(out, buffer_.data() + begin_, buffered);
  begin_ += buffered;
  consumed_ += buffered;
  out += buffered;
  n -= buffered;
  // What the buffer does not hold goes straight into `out`: a page is not copied twice.
  while (n > 0) {
    if (eof_) return false;
    const ptrdiff_t got = ReadSome(fd_, out, n);
    if (got < 0) throw ToolError(kExitFile, WithReason("cannot read " + name_, errno));
    if (got == 0) {
      // The bytes found before the end are already in out and counted in consumed_.
      eof_ = true;
      return false;
    }
    out += got;
    n -= static_cast<size_t>(got);
    consumed_ += static_cast<uint64_t>(got);
  }
  return true;
}

bool InputFile::Skip(size_t n) {
  const size_t buffered = std::min(n, end_ - begin_);
  begin_ += buffered;
  consumed_ += buffered;
  n -= buffered;
  if (n == 0) return true;
  if (seekable_) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw ToolError(kExitFile, WithReason("cannot read " + name_, errno));
    // lseek would accept a position past the end, so the file size decides; landing exactly on it
    // is allowed. For Skip(100) with 30 bytes buffered, consumed_ has already moved by 30 and the
    // remaining 70 are added here.
    if (consumed_ + n > static_cast<uint64_t>(st.st_size)) return false;
    SeekTo(consumed_ + n);
    return true;
  }
  std::vector<uint8_t> scratch(std::min(n, kChunk));
  while (n > 0) {
    const size_t part = std::min(n, scratch.size());
    if (!Read(scratch.data(), part)) return false;
    n -= part;
  }
  return true;
}

std::vector<uint8_t> InputFile::ReadAll() {
  std::vector<uint8_t> all(buffer_.begin() + static_cast<ptrdiff_t>(begin_),
                           buffer_.begin() + static_cast<ptrdiff_t>(end_));
  consumed_ += end_ - begin_;
  begin_ = end_ = 0;
  while (!eof_) {
    const size_t at = all.size();
    all.resize(at + kChunk);
    const ptrdiff_t n = ReadSome(fd_, all.data() + at, kChunk);
    if (n < 0) throw ToolError(kExitFile, WithReason("cannot read " + name_, errno));
    // A short read keeps only its own bytes: 4096 read into the 65536 added leaves at + 4096.
    all.resize(at + static_cast<size_t>(n));
    consumed_ += static_cast<uint64_t>(n);
    if (n == 0) eof_ = true;
  }
  return all;
}

void InputFile::SeekTo(uint64_t position) {
  // On an input that is not seekable lseek is not tried and errno would be stale, hence ESPIPE in
  // the message.
  if (!seekable_ || ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0)
    throw ToolError(kExitFile, WithReason("cannot seek in " + name_, seekable_ ? errno : ESPIPE));
  begin_ = end_ = 0;
  eof_ = false;
  consumed_ = position;
}

int InputFile::SeekableDescriptor() {
  if (seekable_) {
    SeekTo(0);
    return fd_;
  }
  // A second call returns the same copy, with its offset wherever the reader left it.
  if (spool_) return spool_.get();
  // A pipe: what was read ahead and what is still to come go into a temporary copy.
  FileDescriptor copy = AnonymousTemporaryFile("reading " + name_);
  // Only bytes not yet taken reach the copy, so it holds the whole input only if nothing was taken
  // before this call.
  if (!WriteFully(copy.get(), buffer_.data() + begin_, end_ - begin_) ||
      (!eof_ && !CopyAll(fd_, copy.get())))
    throw ToolError(kExitFile, WithReason("cannot take a copy of " + name_, errno));
  // The pipe is drained, so later reads through this object report the end.
  begin_ = end_ = 0;
  eof_ = true;
  if (::lseek(copy.get(), 0, SEEK_SET) < 0)
    throw ToolError(kExitFile, WithReason("cannot read back the copy of " + name_, errno));
  spool_ = std::move(copy);
  return spool_.get();
}

}  // namespace hoecnv
