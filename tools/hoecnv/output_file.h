// Where hoecnv's result goes, written so that nothing is harmed on the way:
// - "-" is standard output, written in place;
// - a path naming a device, FIFO, terminal or socket (also through links, such as
//   /dev/stdout) is written in place, as `cat` would;
// - a regular file, or a name not yet taken, is written to a uniquely named temporary file in
//   the directory of the file the path finally names (symbolic links followed, so a link stays
//   a link), which takes the old file's mode (and owner, where allowed) and replaces it only on
//   Commit(). Until then, and on any failure, the old file is untouched.
// The output is opened before any conversion starts, so an output that cannot be written is
// reported before anything else is done.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "file_descriptor.h"

namespace hoecnv {

class OutputFile {
 public:
  // Throws ToolError (kExitFile) when the output cannot be written.
  explicit OutputFile(const std::string& path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // An output not committed leaves no temporary file behind.
  ~OutputFile();

  // How messages name the output: its path, or "standard output".
  const std::string& name() const { return name_; }

  // Appends bytes. Throws ToolError with the system's reason (a full disk says so).
  void Write(std::span<const uint8_t> bytes);

  // A descriptor of a seekable file at offset 0 for writers that seek (libtiff). For a
  // replaced file that is the temporary file itself; for an output written in place, a
  // temporary copy that Commit() sends on. Use either this or Write(), not both.
  int SeekableDescriptor();

  // Makes the output final: flushed to disk and renamed over the target, or the temporary
  // copy sent to the output written in place. Throws ToolError on failure.
  void Commit();

 private:
  std::string name_;
  bool inPlace_ = false;
  std::string temp_, final_;  // the temporary file and the name it replaces
  FileDescriptor own_;        // the temporary file, or the in-place output when opened here
  int fd_ = -1;               // where Write() goes
  FileDescriptor spool_;      // seekable stand-in of an in-place output
  bool committed_ = false;
};

}  // namespace hoecnv
