// Records of composite (rich-text) data: decoding their headers, walking a run of records laid
// end to end, and writing records with the padding the format asks for. Pure C++ over byte
// buffers; the item and file level (rich-text items of a note, composite-data files) is built
// on it in richtext_*.cc.
//
// A record starts with its signature and its total length (header included) in one of three
// header shapes, told apart by the second byte of the record, which is the high byte of a
// 16-bit signature:
//   0x00        16-bit signature, 32-bit length   (6-byte header)
//   0xFF        16-bit signature, 16-bit length   (4-byte header)
//   any other   one-byte signature, one-byte length (2-byte header; the length is that byte)
// All numbers are little-endian. A record of odd length is followed by one pad byte that its
// length does not count, so every record starts at an even offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace inotes::cd {

// Data-type word that opens a composite-data file and every rich-text item value.
inline constexpr uint16_t kCompositeDataType = 1;

// Signatures of the records this system writes or reads (one-byte signatures carry their
// byte value).
inline constexpr uint16_t kSigParagraph = 0x81;
inline constexpr uint16_t kSigPabReference = 0x83;
inline constexpr uint16_t kSigHotspotEnd = 0xAA;
inline constexpr uint16_t kSigText = 0xFF85;
inline constexpr uint16_t kSigHotspotBegin = 0xFFA9;
inline constexpr uint16_t kSigGraphic = 0x0099;
inline constexpr uint16_t kSigBitmapHeader = 0x0095;
inline constexpr uint16_t kSigBitmapSegment = 0x0096;
inline constexpr uint16_t kSigColorTable = 0x0097;

enum class HeaderForm : uint8_t { kByte, kWord, kLong };

inline constexpr size_t kByteHeaderSize = 2;
inline constexpr size_t kWordHeaderSize = 4;
inline constexpr size_t kLongHeaderSize = 6;
inline constexpr size_t kMaxHeaderSize = kLongHeaderSize;

struct RecordHeader {
  uint16_t signature = 0;
  HeaderForm form = HeaderForm::kByte;
  uint32_t length = 0;       // whole record, header included, pad byte not counted
  size_t header_size = 0;
};

// Why a walk or a header decode ended.
enum class WalkResult {
  kDone,             // every record visited
  kStopped,          // the visitor asked to stop
  kTruncatedHeader,  // fewer bytes left than the record's header needs
  kLengthTooShort,   // the record's length is smaller than its own header (0 included)
  kPastEnd,          // the record's length runs past the end of the data
};

const char* WalkResultText(WalkResult result);

// Header shape selected by a record's second byte.
HeaderForm FormOf(uint8_t second_byte);
size_t HeaderSizeOf(HeaderForm form);

// Decodes the header at the start of data and checks its length against the header size.
// Checks nothing about the bytes after the header.
WalkResult ReadHeader(std::span<const uint8_t> data, RecordHeader* out);

// Bytes a record occupies: its length rounded up to an even number.
inline uint64_t OccupiedLength(uint32_t length) { return (uint64_t{length} + 1) & ~uint64_t{1}; }

struct RecordView {
  RecordHeader header;
  size_t offset = 0;                // of the record within the walked data
  std::span<const uint8_t> bytes;   // the whole record (length bytes), without the pad byte
};

struct WalkOutcome {
  WalkResult result = WalkResult::kDone;
  size_t offset = 0;    // where the walk ended: end of data, or the record that stopped it
  size_t records = 0;   // records handed to the visitor
};

// Visits the records of data in order; the visitor returns false to stop. A last record of odd
// length whose pad byte is missing at the very end of data is accepted.
using RecordVisitor = std::function<bool(const RecordView&)>;
WalkOutcome WalkRecords(std::span<const uint8_t> data, const RecordVisitor& visit);

// Collects records into a buffer, each at an even offset with a zero pad byte after an odd
// length.
class RecordWriter {
 public:
  // One-byte signature and length; payload up to 253 bytes. Returns false when it does not fit.
  bool AddByteRecord(uint8_t signature, std::span<const uint8_t> payload);
  // 16-bit signature (high byte 0xFF) and 16-bit length.
  bool AddWordRecord(uint16_t signature, std::span<const uint8_t> payload);
  // 16-bit signature (high byte 0x00) and 32-bit length.
  bool AddLongRecord(uint16_t signature, std::span<const uint8_t> payload);
  // A record that is already encoded (length bytes, no pad): copied, then padded.
  void AddEncoded(std::span<const uint8_t> record);

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }
  size_t size() const { return bytes_.size(); }

 private:
  void Pad();
  std::vector<uint8_t> bytes_;
};

// Little-endian helpers shared by the readers and writers of records.
inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace inotes::cd
