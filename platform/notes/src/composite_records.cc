// Header decoding, walking and writing of composite-data records (see composite_records.h).
#include "composite_records.h"

#include <limits>

namespace inotes::cd {

// Decodes, walks and writes records whose second byte selects the header shape. On the reading
// side FormOf picks the shape, HeaderSizeOf gives its size, ReadHeader decodes the fields, and
// WalkRecords repeats this at each record start, passing only records that lie wholly within the
// data to the visitor. The writer's typed Add methods do the reverse, refusing a signature or
// length that would not decode as their own shape, and pad after each record so that the next
// starts at an even offset.
const char* WalkResultText(WalkResult result) {
  switch (result) {
    case WalkResult::kDone: return "all records read";
    case WalkResult::kStopped: return "stopped by the caller";
    case WalkResult::kTruncatedHeader: return "record header cut off at the end of the data";
    case WalkResult::kLengthTooShort: return "record length shorter than its header";
    case WalkResult::kPastEnd: return "record length runs past the end of the data";
  }
  return "unknown walk result";
}

HeaderForm FormOf(uint8_t second_byte) {
  if (second_byte == 0x00) return HeaderForm::kLong;
  if (second_byte == 0xFF) return HeaderForm::kWord;
  return HeaderForm::kByte;
}

size_t HeaderSizeOf(HeaderForm form) {
  switch (form) {
    case HeaderForm::kLong: return kLongHeaderSize;
    case HeaderForm::kWord: return kWordHeaderSize;
    case HeaderForm::kByte: break;
  }
  return kByteHeaderSize;
}

WalkResult ReadHeader(std::span<const uint8_t> data, RecordHeader* out) {
  // Two bytes settle the shape; the wider fields are read only after the size check for that
  // shape.
  if (data.size() < kByteHeaderSize) return WalkResult::kTruncatedHeader;
  RecordHeader h;
  h.form = FormOf(data[1]);
  h.header_size = HeaderSizeOf(h.form);
  if (data.size() < h.header_size) return WalkResult::kTruncatedHeader;
  switch (h.form) {
    case HeaderForm::kByte:
      h.signature = data[0];
      h.length = data[1];
      break;
    case HeaderForm::kWord:
      h.signature = GetU16(data.data());
      h.length = GetU16(data.data() + 2);
      break;
    case HeaderForm::kLong:
      h.signature = GetU16(data.data());
      h.length = GetU32(data.data() + 2);
      break;
  }
  *out = h;
  // The header is already stored in out, so the caller can see the bad length. Refusing it also
  // keeps a walk moving: a length of 0 would leave it at the same record forever.
  if (h.length < h.header_size) return WalkResult::kLengthTooShort;
  return WalkResult::kDone;
}

WalkOutcome WalkRecords(std::span<const uint8_t> data, const RecordVisitor& visit) {
  WalkOutcome outcome;
  size_t pos = 0;
  while (pos < data.size()) {
    RecordHeader h;
    WalkResult r = ReadHeader(data.subspan(pos), &h);
    if (r != WalkResult::kDone) {
      outcome.result = r;
      outcome.offset = pos;
      return outcome;
    }
    // The loop keeps pos below the size, so the subtraction cannot wrap.
    if (h.length > data.size() - pos) {
      outcome.result = WalkResult::kPastEnd;
      outcome.offset = pos;
      return outcome;
    }
    RecordView view{h, pos, data.subspan(pos, h.length)};
    // Counted before the call, so a record at which the visitor stops is included.
    ++outcome.records;
    if (!visit(view)) {
      outcome.result = WalkResult::kStopped;
      outcome.offset = pos;
      return outcome;
    }
    // The pad byte of a last odd record may be missing; the walk simply ends there.
    uint64_t next = pos + OccupiedLength(h.length);
    // With 15 bytes of data, a record of length 5 at offset 10 gives next = 16, which is cut back
    // to 15 and ends the loop.
    pos = next > data.size() ? data.size() : static_cast<size_t>(next);
  }
  outcome.offset = pos;
  return outcome;
}

void RecordWriter::Pad() {
  if (bytes_.size() % 2 != 0) bytes_.push_back(0);
}

bool RecordWriter::AddByteRecord(uint8_t signature, std::span<const uint8_t> payload) {
  // The largest payload is 252 bytes, as 2 + 252 = 254 (0xFE).
  const size_t length = kByteHeaderSize + payload.size();
  // Lengths 0 and 255 as the second byte would be read as the other header shapes.
  if (length > 0xFE) return false;
  bytes_.push_back(signature);
  bytes_.push_back(static_cast<uint8_t>(length));
  bytes_.insert(bytes_.end(), payload.begin(), payload.end());
  Pad();
  return true;
}

bool RecordWriter::AddWordRecord(uint16_t signature, std::span<const uint8_t> payload) {
  const size_t length = kWordHeaderSize + payload.size();
  // The signature's high byte lands second in the record, where FormOf looks for 0xFF.
  if (length > 0xFFFF || (signature >> 8) != 0xFF) return false;
  PutU16(bytes_, signature);
  PutU16(bytes_, static_cast<uint16_t>(length));
  bytes_.insert(bytes_.end(), payload.begin(), payload.end());
  Pad();
  return true;
}

bool RecordWriter::AddLongRecord(uint16_t signature, std::span<const uint8_t> payload) {
  const size_t length = kLongHeaderSize + payload.size();
  if (length > std::numeric_limits<uint32_t>::max() || (signature >> 8) != 0x00) return false;
  PutU16(bytes_, signature);
  PutU32(bytes_, static_cast<uint32_t>(length));
  bytes_.insert(bytes_.end(), payload.begin(), payload.end());
  Pad();
  return true;
}

// Nothing is checked here; a wrong length inside the record would misplace every later one in a
// walk.
void RecordWriter::AddEncoded(std::span<const uint8_t> record) {
  bytes_.insert(bytes_.end(), record.begin(), record.end());
  Pad();
}

}  // namespace inotes::cd
