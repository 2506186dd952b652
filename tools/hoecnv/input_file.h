// The tool's input: a named file or standard input ("-"), read through a buffer that lets the
// format be told from the first bytes and lets PBM images be taken one after another without
// the whole file in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "file_descriptor.h"

namespace hoecnv {

class InputFile {
 public:
  // Opens `path` for reading ("-": standard input). Throws ToolError when it cannot.
  explicit InputFile(const std::string& path);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // How messages name the input: its path, or "standard input".
  const std::string& name() const { return name_; }
  bool isStandardInput() const { return standardInput_; }

  // Up to `n` next bytes without taking them (fewer only at the end of the input).
  size_t Peek(size_t n, const uint8_t*& data);
  // The next byte, or -1 at the end of the input.
  int GetByte();
  // Takes exactly `n` bytes into `out`; false when the input ends first.
  bool Read(uint8_t* out, size_t n);
  // Passes over `n` bytes (seeking when the input is a regular file); false at the end.
  bool Skip(size_t n);
  // Everything from here to the end.
  std::vector<uint8_t> ReadAll();

  // Where the next byte comes from, counted from the start of the input.
  uint64_t position() const { return consumed_; }
  // For inputs that are regular files: starts over at `position` (as told by position()).
  bool seekable() const { return seekable_; }
  void SeekTo(uint64_t position);

  // A descriptor of a seekable file holding the whole input from its first byte, for readers
  // that seek (libtiff): the file itself, or, for a pipe, a temporary copy taken now. The
  // descriptor stays owned by this object.
  int SeekableDescriptor();

 private:
  bool Fill(size_t want);  // makes `want` bytes buffered if the input has them

  std::string name_;
  bool standardInput_ = false;
  bool seekable_ = false;
  FileDescriptor own_;
  int fd_ = -1;
  FileDescriptor spool_;
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0, end_ = 0;  // unread bytes of buffer_
  uint64_t consumed_ = 0;
  bool eof_ = false;
};

}  // namespace hoecnv
