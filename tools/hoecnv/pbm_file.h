// PBM files: reading binary (P4) and plain (P1) images one after another from an input, and
// the header of a P4 image for writing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image.h"
#include "input_file.h"

namespace hoecnv {

// One PBM image: byte-aligned rows, 1 = black (the PBM convention).
struct PbmImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rows;
};

// The images of a PBM input, taken one at a time so that only one is in memory. A file may
// hold several images, of either kind, one after the other.
class PbmReader {
 public:
  explicit PbmReader(InputFile& input) : in_(input) {}

  // Whether another image follows (whitespace and comments after the last one are passed).
  bool AtEnd();
  // Reads the next image. Throws ToolError (kExitFile) on malformed data.
  PbmImage Next();
  // Passes over the next image without keeping its rows.
  void SkipNext();
  // The number of images in the input, counted ahead without reading it for good; nullopt
  // when the input cannot be read twice (a pipe).
  std::optional<size_t> CountImages();

 private:
  struct Header {
    bool plain = false;
    uint32_t width = 0, height = 0;
  };
  Header ReadHeader();
  void SkipSpaceAndComments();
  uint32_t ReadNumber();
  void ReadPlainRows(const Header& h, uint8_t* rows);
  std::string Where() const;

  InputFile& in_;
  size_t images_ = 0;  // images read or passed so far
};

// "P4\nW H\n": what precedes the rows of a binary PBM image.
std::string PbmHeader(uint32_t width, uint32_t height);

}  // namespace hoecnv
