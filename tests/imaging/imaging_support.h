// imaging_support.h - shared pieces of the image helper tests: a throw-away folder, running
// the netpbm and libtiff tools that make and check the oracle files, a PNM reader, and
// descriptor builders.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "qeldf.h"

namespace imgtest {

// A bilevel picture as the tests compare it: one byte per pixel, 1 = black.
struct Pixels {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> black;
  bool operator==(const Pixels&) const = default;
};

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// Runs a shell command line; true when it exited with 0.
bool Shell(const std::string& command);

std::vector<uint8_t> ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes);

// Reads P1/P4 (bit 1 black), P2/P5 and P3/P6 (black when every sample is 0) files.
Pixels ReadPnm(const std::string& path);
void WritePbm(const std::string& path, const Pixels& p);

// A test picture of text made by pbmtext, kept as name in the folder.
Pixels MakeTextPicture(const TempDir& dir, const std::string& name, const std::string& text);

QelDfDdd Ddd(int32_t format);
// Raw-rows descriptor.
QelDfDdd RawDdd(uint32_t width, uint32_t height, uint32_t rowBytes, uint32_t offset,
                uint8_t flags, uint16_t xDpi = 0, uint16_t yDpi = 0);

// Pixels of every page of a TIFF file, decoded by tiffsplit + tifftopnm.
std::vector<Pixels> TiffPagesByTools(const TempDir& dir, const std::string& tiff);

// Compression tag of every page, read with libtiff.
std::vector<uint16_t> TiffCompressions(const std::string& tiff);

}  // namespace imgtest

namespace imgtest {
// Prints a picture as rows of '#' and '.' in failure messages.
void PrintTo(const Pixels& p, std::ostream* os);
}  // namespace imgtest
