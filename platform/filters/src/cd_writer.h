// The composite-data file an import filter writes: the data-type word, then rich-text records
// in their stored little-endian layouts, each padded to an even length. The file is removed
// again unless the filter commits it, so a failed import leaves nothing behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qelfilter {

inline constexpr uint16_t kSigParagraph = 0x81;
inline constexpr uint16_t kSigText = 0xFF85;
inline constexpr uint16_t kSigGraphic = 0x0099;
inline constexpr uint16_t kSigBitmapHeader = 0x0095;
inline constexpr uint16_t kSigBitmapSegment = 0x0096;
inline constexpr uint16_t kSigColorTable = 0x0097;

inline constexpr size_t kTextHeaderSize = 8;
// Most text bytes one text record holds (its length field is 16 bits).
inline constexpr size_t kMaxTextBytes = 0xFFFF - kTextHeaderSize;
inline constexpr size_t kGraphicSize = 28;
inline constexpr size_t kBitmapHeaderSize = 38;
inline constexpr size_t kSegmentHeaderSize = 18;
inline constexpr size_t kColorTableHeaderSize = 6;

// Little-endian stores into a byte buffer.
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v));
  Put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// Record images (without pad byte), built in memory.
std::vector<uint8_t> ParagraphRecord();
std::vector<uint8_t> TextRecord(const uint8_t font[4], std::span<const uint8_t> text);
std::vector<uint8_t> GraphicRecord();
std::vector<uint8_t> BitmapHeaderRecord(uint16_t width, uint16_t height, uint16_t segments,
                                        uint16_t colors);
// Header of a segment record whose packed data (n bytes) follows it.
std::vector<uint8_t> SegmentHeader(uint16_t scanLines, uint16_t packedBytes);

class CdFile {
 public:
  // The file the import writes; from here on it is removed again unless committed, also
  // when the import fails before opening it (so no stale file is left under that name).
  explicit CdFile(std::string path) : path_(std::move(path)) {}
  CdFile(const CdFile&) = delete;
  CdFile& operator=(const CdFile&) = delete;
  ~CdFile();  // removes the file unless Commit() succeeded

  // Creates (or truncates) the file and writes the data-type word.
  bool Open();
  // Appends one record: its bytes, then a zero pad byte when its length is odd.
  bool Record(std::span<const uint8_t> record);
  // Appends raw bytes (a record written in pieces), and the pad byte that follows a record
  // of odd length.
  bool Raw(std::span<const uint8_t> bytes);
  bool Pad(size_t recordLength);
  // Flushes and closes; true when every byte reached the file. The file then stays.
  bool Commit();

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  bool ok_ = true;
  bool committed_ = false;
};

}  // namespace qelfilter
