// The bitmap file format as laid out in the file: the 14-byte file header ("BM", file size,
// reserved, offset of the pixel rows) and the information header after it, in its two
// layouts (12 bytes with 16-bit sides and 3-byte colour table entries; 16 bytes or more with
// 32-bit signed sides, where a negative height means the rows are stored top first, and
// 4-byte entries), then the colour table and the rows, each padded to 4 bytes.
//
// This reads the fields and addresses the table and the rows; which depths, header sizes and
// damaged tables a reader takes is the reader's own choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qelfmt {

inline constexpr size_t kBmpFileHeaderSize = 14;
inline constexpr size_t kBmpCoreInfoSize = 12;

struct BmpHeader {
  size_t start = 0;         // offset of the file header in the file
  uint32_t dataOffset = 0;  // of the first stored row, from the start of the file
  uint32_t infoSize = 0;    // as the information header gives it
  // Fields of the information header, 0 where the header (by infoSize) or the file is too
  // short to hold them.
  int64_t width = 0;
  int64_t height = 0;  // as stored: negative for rows stored top first (long header only)
  uint16_t planes = 0;
  uint16_t bits = 0;
  uint32_t compression = 0;
  uint32_t xPelsPerMetre = 0;
  uint32_t yPelsPerMetre = 0;
  uint32_t colorsUsed = 0;

  bool core() const { return infoSize == kBmpCoreInfoSize; }
  size_t infoAt() const { return start + kBmpFileHeaderSize; }
  // Offset of the colour table, right after the information header.
  uint64_t tableAt() const { return uint64_t{infoAt()} + infoSize; }
  size_t entrySize() const { return core() ? 3 : 4; }
};

// Reads the file header at start and the information header's fields. False when the file
// is too short for the file header and a core information header, or holds no "BM" there.
bool ReadBmpHeader(std::span<const uint8_t> file, size_t start, BmpHeader& out);

// Bytes of one stored row of width pixels at bits per pixel (padded to 4 bytes).
inline uint64_t BmpRowSize(uint64_t width, unsigned bits) { return (bits * width + 31) / 32 * 4; }

// Red, green and blue of colour table entry i (stored blue, green, red); the caller has
// checked that the entry lies in the file.
struct BmpColour {
  uint8_t red, green, blue;
};
inline BmpColour BmpTableEntry(std::span<const uint8_t> file, const BmpHeader& h, uint32_t i) {
  const uint8_t* e = file.data() + h.tableAt() + uint64_t{i} * h.entrySize();
  return {e[2], e[1], e[0]};
}

}  // namespace qelfmt
