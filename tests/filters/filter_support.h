// Helpers of the import filter tests: loading a filter the way the archive library does,
// running it, reading its composite-data file back, making pictures with outside tools and
// turning the picture records back into pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "qelfilter.h"
#include "qelhost_dos.h"

namespace qelfilter_test {

using Bytes = std::vector<uint8_t>;

// A filter module loaded through LIBPATH, freed at the end of the scope.
class LoadedFilter {
 public:
  explicit LoadedFilter(const char* moduleName);
  ~LoadedFilter();
  LoadedFilter(const LoadedFilter&) = delete;
  LoadedFilter& operator=(const LoadedFilter&) = delete;

  bool ok() const { return proc_ != nullptr; }
  // Runs the filter with the archive library's arguments (3, 0, option 0) and font 1,0,0,10.
  uint16_t Run(const std::string& input, const std::string& output) const;

 private:
  QelHModule module_{};
  bool loaded_ = false;
  QelImportProc proc_ = nullptr;
};

// A fresh directory under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);
bool Exists(const std::string& path);

// One record of a composite-data file.
struct Record {
  uint16_t type = 0;
  Bytes bytes;  // the record without pad
};

// Records as the stand-in's EnumCompositeFile walks them; *status gets its result.
std::vector<Record> EnumRecords(const std::string& path, uint16_t* status);

// Runs a shell command line (paths are the test's own); true when it exits with 0.
bool Shell(const std::string& command);
// True when the named program is found along PATH.
bool HaveTool(const std::string& name);

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Image {
  uint32_t width = 0, height = 0;
  std::vector<Rgb> pixels;
};

// Reads a binary PBM, PGM or PPM file (maxval 255 or less, scaled to 0..255).
bool ReadPnm(const std::string& path, Image* image);
// Writes a binary PPM.
void WritePpm(const std::string& path, const Image& image);

// What the picture records of a filter output say.
struct DecodedPicture {
  Image image;
  uint16_t segmentCount = 0;     // from the bitmap header
  std::vector<uint16_t> segmentBytes;  // byte count of each segment record
  std::vector<uint16_t> segmentLines;  // scan lines of each segment record
  uint16_t colorCount = 0;
  std::string error;             // empty when the records were consistent
};

DecodedPicture DecodePictureRecords(const std::vector<Record>& records);

}  // namespace qelfilter_test
