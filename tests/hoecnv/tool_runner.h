// Helpers for tests that run programs as a user would: a throw-away directory, running a
// command with its output captured, and reading/writing files and PBM images.
#pragma once

#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace toolrun {

// Runs a program the way a user's shell would and hands its results back for checking. A test
// makes a scratch directory, writes input files into it, and passes an argument list to Run, which
// quotes it, redirects the streams into files and reads them back as text. ParsePbm turns image
// bytes, such as those from ReadBytes, into packed rows, so that P1 and P4 files can be compared
// in one form. The directory and its contents go away with the object, so anything still needed
// must be read before then.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "hoecnv-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer,
    // and path_ can only be set afterwards.
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  // A copy would remove the same tree in its destructor while the first object still used it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A file that cannot be opened gives an empty vector, the same result as an empty file.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string Quote(const std::string& arg) {
  std::string q = "'";
  // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped quote
  // added and the text reopened: it's becomes 'it'\''s'.
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Outcome {
  int exitCode = -1;
  std::string out, err;
};

// Runs argv[0] with the arguments through the shell, stdin from `stdinFile` (if any), and
// stdout/stderr captured (stdout to `stdoutFile` when given).
inline Outcome Run(const std::vector<std::string>& argv, const std::string& scratchDir,
                   const std::string& stdinFile = "", const std::string& stdoutFile = "") {
  std::string cmd;
  for (const auto& a : argv) cmd += Quote(a) + " ";
  // The capture files have fixed names, so each call overwrites the last capture, and calls
  // running at the same time need separate scratch directories.
  const std::string outPath = stdoutFile.empty() ? scratchDir + "/.stdout" : stdoutFile;
  const std::string errPath = scratchDir + "/.stderr";
  if (!stdinFile.empty()) cmd += "< " + Quote(stdinFile) + " ";
  cmd += "> " + Quote(outPath) + " 2> " + Quote(errPath);
  Outcome o;
  const int status = std::system(cmd.c_str());
  // Stays -1 when system() itself fails or the shell does not exit normally.
  o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  auto text = [](const std::string& p) {
    auto b = ReadBytes(p);
    return std::string(b.begin(), b.end());
  };
  if (stdoutFile.empty()) o.out = text(outPath);
  o.err = text(errPath);
  return o;
}

// The names in a directory, sorted, without the captured output files of Run().
inline std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name != ".stdout" && name != ".stderr") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A PBM (P4 or P1) image as byte-aligned rows, 1 = black; nullopt when malformed.
struct Pbm {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rows;
};

inline std::optional<Pbm> ParsePbm(const std::vector<uint8_t>& b) {
  size_t pos = 0;
  auto skip = [&] {
    while (pos < b.size()) {
      if (b[pos] == '#') {
        while (pos < b.size() && b[pos] != '\n') ++pos;
      } else if (b[pos] == ' ' || b[pos] == '\n' || b[pos] == '\r' || b[pos] == '\t') {
        ++pos;
      } else {
        break;
      }
    }
  };
  auto number = [&](uint32_t& v) {
    skip();
    size_t start = pos;
    v = 0;
    while (pos < b.size() && b[pos] >= '0' && b[pos] <= '9') v = v * 10 + (b[pos++] - '0');
    return pos > start;
  };
  if (b.size() < 2 || b[0] != 'P' || (b[1] != '4' && b[1] != '1')) return std::nullopt;
  const bool plain = b[1] == '1';
  pos = 2;
  Pbm p;
  if (!number(p.width) || !number(p.height)) return std::nullopt;
  // Rows are rounded up to whole bytes: width 10 gives (10 + 7) / 8 = 2.
  const size_t stride = (p.width + 7) / 8;
  p.rows.assign(stride * p.height, 0);
  if (plain) {
    for (uint32_t y = 0; y < p.height; ++y)
      for (uint32_t x = 0; x < p.width; ++x) {
        // Skipping before each pixel accepts digits that are packed together as well as spaced
        // ones.
        skip();
        if (pos >= b.size()) return std::nullopt;
        // The leftmost pixel is the high bit: x = 10 sets 0x80 >> 2 = 0x20 in the row's second
        // byte.
        if (b[pos++] == '1') p.rows[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    return p;
  }
  ++pos;  // the single whitespace byte after the height
  // Checked before the copy so that truncated data is refused; bytes after the last row are
  // ignored.
  if (b.size() < pos + p.rows.size()) return std::nullopt;
  std::copy(b.begin() + pos, b.begin() + pos + p.rows.size(), p.rows.begin());
  return p;
}

}  // namespace toolrun
