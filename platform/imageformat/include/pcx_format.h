// The PCX picture format as laid out in the file: a 128-byte header, then the scan lines
// run-length coded, each line holding its planes one after the other at bytesPerLine bytes
// a plane.
//
// Header fields (offsets): 0 manufacturer 10, 1 version, 2 encoding (1 run-length), 3 bits per
// pixel in a plane, 4..11 window xmin ymin xmax ymax, 12/14 resolution, 16..63 the 16-colour
// palette (red, green, blue), 65 planes, 66 bytes per line and plane, 68 palette kind.
// Run-length coding: a byte with both top bits set holds a count (its low 6 bits) for the
// byte after it, any other byte stands for itself. Writers end runs at each line's end, but
// some let them run on into the next line, so the coded bytes are read as one stream.
//
// This reads the header's fields and decodes the stream; which layouts a reader takes is the
// reader's own choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qelfmt {

inline constexpr size_t kPcxHeaderSize = 128;
inline constexpr uint8_t kPcxManufacturer = 0x0A;
inline constexpr uint8_t kPcxRunLength = 1;

struct PcxHeader {
  uint8_t version = 0;
  uint8_t encoding = 0;
  uint8_t bits = 0;  // per pixel in one plane
  uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  uint16_t xResolution = 0, yResolution = 0;
  const uint8_t* palette = nullptr;  // the header's 16 entries of red, green, blue
  uint8_t planes = 0;
  uint16_t bytesPerLine = 0;  // of one plane
};

// Reads the header. False when the file is shorter than the header or does not start with
// the manufacturer byte. The palette points into file.
bool ReadPcxHeader(std::span<const uint8_t> file, PcxHeader& out);

// Decodes run-length coded bytes, a piece at a time: a run that goes past the end of one
// piece carries on into the next. A run of count 0 yields nothing and is skipped.
class PcxRunDecoder {
 public:
  explicit PcxRunDecoder(std::span<const uint8_t> coded) : coded_(coded) {}
  // Fills out with the next out.size() decoded bytes. False when the coded bytes end first
  // (a count byte without the byte it repeats included).
  bool Decode(std::span<uint8_t> out);

 private:
  std::span<const uint8_t> coded_;
  size_t at_ = 0;
  uint32_t pending_ = 0;  // bytes of the current run still to hand out
  uint8_t value_ = 0;
};

}  // namespace qelfmt
