// A file part of an upload, kept in an unnamed temporary file while the request comes in, so
// that an upload costs a segment of memory however large it is. The request may give the
// fields that describe the document (owner, comment, type, format) after its files, so the
// files cannot go to the store before the whole request is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qeldoc::serve {

class SpoolFile {
 public:
  // An unnamed file in $TMPDIR (or /tmp), gone when it is closed. Throws runtime_error.
  SpoolFile();
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // Appends bytes; the first 16 are also kept in head() (to tell the format). Throws.
  void Append(const char* data, size_t length);
  // Reads up to length bytes from offset at; the bytes read. Throws runtime_error.
  size_t Read(uint64_t at, char* into, size_t length) const;
  uint64_t size() const { return size_; }
  const std::string& head() const { return head_; }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  std::string head_;
};

}  // namespace qeldoc::serve
