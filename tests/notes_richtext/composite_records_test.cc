// Unit tests of the composite-record walker and writer over hand-built byte fixtures: each
// header shape, the pad byte after odd records, damaged data and a visitor that stops.
#include "composite_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace inotes::cd {
namespace {

using Bytes = std::vector<uint8_t>;

// Holds a copy of what the visitor was shown, so a test can look at the records after the walk is
// over.
struct Seen {
  uint16_t signature;
  HeaderForm form;
  uint32_t length;
  size_t offset;
  Bytes bytes;
};

// The visitor never stops the walk, so the outcome depends on the data alone. With damaged data
// the result still holds the records that came before the damage.
std::vector<Seen> WalkAll(const Bytes& data, WalkOutcome* outcome) {
  std::vector<Seen> seen;
  *outcome = WalkRecords(data, [&](const RecordView& r) {
    seen.push_back({r.header.signature, r.header.form, r.header.length, r.offset,
                    Bytes(r.bytes.begin(), r.bytes.end())});
    return true;
  });
  return seen;
}

TEST(CompositeRecords, EachHeaderShapeIsDecoded) {
  // A paragraph (byte header), a 5-byte text (word header, odd: pad 0xEE follows), a
  // reference (byte header), a graphic (long header, 28 bytes).
  Bytes data = {0x81, 0x02,                                   // CDPARAGRAPH
                0x85, 0xFF, 0x0D, 0x00, 1, 0, 0, 12, 'H', 'e', 'l', 'l', 'o', 0xEE,
                0x83, 0x04, 0x01, 0x00};                     // CDPABREFERENCE 1
  // The length 28 is stored in four bytes, low byte first, and the resize below fills the record
  // up to it. Change both together, or the walk ends past the end or finds stray bytes after the
  // record.
  Bytes graphic = {0x99, 0x00, 28, 0, 0, 0};
  graphic.resize(28, 0);
  graphic[24] = 1;
  data.insert(data.end(), graphic.begin(), graphic.end());

  WalkOutcome outcome;
  auto seen = WalkAll(data, &outcome);
  EXPECT_EQ(outcome.result, WalkResult::kDone);
  EXPECT_EQ(outcome.records, 4u);
  // The end offset counts the pad byte too: 2 + 13 + 1 + 4 + 28 = 48.
  EXPECT_EQ(outcome.offset, data.size());
  ASSERT_EQ(seen.size(), 4u);

  EXPECT_EQ(seen[0].signature, kSigParagraph);
  EXPECT_EQ(seen[0].form, HeaderForm::kByte);
  EXPECT_EQ(seen[0].length, 2u);
  EXPECT_EQ(seen[0].offset, 0u);

  EXPECT_EQ(seen[1].signature, kSigText);
  EXPECT_EQ(seen[1].form, HeaderForm::kWord);
  EXPECT_EQ(seen[1].length, 13u);
  EXPECT_EQ(seen[1].offset, 2u);
  // The record's bytes stop before the pad byte.
  EXPECT_EQ(std::string(seen[1].bytes.begin() + 8, seen[1].bytes.end()), "Hello");

  EXPECT_EQ(seen[2].signature, kSigPabReference);
  EXPECT_EQ(seen[2].offset, 16u);  // 2 + 13 + pad
  EXPECT_EQ(seen[2].bytes, (Bytes{0x83, 0x04, 0x01, 0x00}));

  EXPECT_EQ(seen[3].signature, kSigGraphic);
  EXPECT_EQ(seen[3].form, HeaderForm::kLong);
  EXPECT_EQ(seen[3].length, 28u);
  EXPECT_EQ(seen[3].bytes, graphic);
}

TEST(CompositeRecords, LongLengthUsesAllFourBytes) {
  // A 32-bit length above 65535 must not be read as 16 bits.
  Bytes data = {0x96, 0x00, 0x06, 0x00, 0x01, 0x00};  // length 65542
  data.resize(65542, 0x5A);
  WalkOutcome outcome;
  auto seen = WalkAll(data, &outcome);
  EXPECT_EQ(outcome.result, WalkResult::kDone);
  ASSERT_EQ(seen.size(), 1u);
  // The low 16 bits alone would give 6, which is a valid length for a long header, so a shortened
  // read would not be refused but would carry on inside the filler.
  EXPECT_EQ(seen[0].length, 65542u);
  EXPECT_EQ(seen[0].bytes.size(), 65542u);
}

TEST(CompositeRecords, OddLastRecordWithoutPadIsAccepted) {
  // Declares 9 bytes and has exactly 9. The pad byte serves to align a following record, so its
  // absence at the very end is no damage.
  Bytes data = {0x85, 0xFF, 0x09, 0x00, 1, 0, 0, 12, 'x'};
  WalkOutcome outcome;
  auto seen = WalkAll(data, &outcome);
  EXPECT_EQ(outcome.result, WalkResult::kDone);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].length, 9u);
}

TEST(CompositeRecords, DamagedDataEndsWithAStatus) {
  struct Case {
    const char* name;
    Bytes data;
    WalkResult result;
    size_t offset;      // of the damaged record
    size_t visited;     // good records before it
  };
  // A length is too short when it is less than its own header: 2, 4 or 6 bytes by shape. In "long
  // length past end" the record starts at 2 and claims 0xFFFFFFFF bytes; a 32-bit sum of the two
  // would wrap to 1 and seem to fit, so the bound has to be checked without wrapping.
  const Case cases[] = {
      {"byte header, length 1", {0x81, 0x02, 0x81, 0x01}, WalkResult::kLengthTooShort, 2, 1},
      {"word header, length 3", {0x85, 0xFF, 0x03, 0x00}, WalkResult::kLengthTooShort, 0, 0},
      {"word header, zero length", {0x81, 0x02, 0x85, 0xFF, 0x00, 0x00},
       WalkResult::kLengthTooShort, 2, 1},
      {"long header, zero length", {0x99, 0x00, 0, 0, 0, 0}, WalkResult::kLengthTooShort, 0, 0},
      {"long header, length 5", {0x99, 0x00, 5, 0, 0, 0}, WalkResult::kLengthTooShort, 0, 0},
      {"word length past end", {0x85, 0xFF, 0x0A, 0x00, 1, 0, 0, 12}, WalkResult::kPastEnd, 0, 0},
      {"long length past end", {0x81, 0x02, 0x99, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
       WalkResult::kPastEnd, 2, 1},
      {"byte length past end", {0x81, 0x02, 0x83, 0x04, 0x01}, WalkResult::kPastEnd, 2, 1},
      {"header cut after one byte", {0x81, 0x02, 0x81}, WalkResult::kTruncatedHeader, 2, 1},
      {"long header cut", {0x99, 0x00, 28, 0}, WalkResult::kTruncatedHeader, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WalkOutcome outcome;
    auto seen = WalkAll(c.data, &outcome);
    EXPECT_EQ(outcome.result, c.result) << WalkResultText(outcome.result);
    EXPECT_EQ(outcome.offset, c.offset);
    // Good records reach the visitor before the damage is found, so a caller that acts during the
    // walk has already acted on them.
    EXPECT_EQ(seen.size(), c.visited);
  }
}

TEST(CompositeRecords, VisitorStopsTheWalk) {
  Bytes data = {0x81, 0x02, 0x81, 0x02, 0xAA, 0x02, 0x81, 0x02};
  int calls = 0;
  WalkOutcome outcome = WalkRecords(data, [&](const RecordView& r) {
    ++calls;
    // Refuses the third record, at offset 4. It is counted as a call, the fourth is not visited,
    // and the offset stays at the start of the refused one.
    return r.header.signature != kSigHotspotEnd;
  });
  EXPECT_EQ(outcome.result, WalkResult::kStopped);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(outcome.offset, 4u);
}

TEST(CompositeRecords, WriterPadsAndRoundTrips) {
  RecordWriter w;
  const uint8_t text[] = {1, 0, 0, 12, 'a', 'b', 'c'};
  const uint8_t ref[] = {1, 0};
  Bytes big(300, 7);
  ASSERT_TRUE(w.AddByteRecord(0x81, {}));
  ASSERT_TRUE(w.AddWordRecord(kSigText, text));
  ASSERT_TRUE(w.AddByteRecord(0x83, ref));
  ASSERT_TRUE(w.AddLongRecord(kSigBitmapSegment, big));
  // The text length is 4 + 7 = 11, so the writer adds a zero pad that the length does not count.
  // The long record's length is 6 + 300 = 306, stored as 0x32, 0x01, 0, 0.
  const Bytes expected_head = {0x81, 0x02, 0x85, 0xFF, 0x0B, 0x00, 1, 0, 0, 12,
                               'a', 'b', 'c', 0x00, 0x83, 0x04, 0x01, 0x00,
                               0x96, 0x00, 0x32, 0x01, 0x00, 0x00};
  ASSERT_EQ(w.size(), expected_head.size() + 300);
  EXPECT_EQ(Bytes(w.bytes().begin(), w.bytes().begin() + expected_head.size()), expected_head);

  WalkOutcome outcome;
  auto seen = WalkAll(w.bytes(), &outcome);
  EXPECT_EQ(outcome.result, WalkResult::kDone);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3].length, 306u);
}

TEST(CompositeRecords, WriterRefusesWhatCannotBeEncoded) {
  RecordWriter w;
  // The largest payload of a byte-header record: 252 plus the 2-byte header gives 254.
  Bytes payload(252, 0);
  EXPECT_TRUE(w.AddByteRecord(0x81, payload));
  payload.push_back(0);  // length 255 would be read back as the 16-bit header shape
  EXPECT_FALSE(w.AddByteRecord(0x81, payload));
  EXPECT_FALSE(w.AddWordRecord(0x0099, {}));             // high byte must be 0xFF
  EXPECT_FALSE(w.AddLongRecord(0xFF85, {}));             // high byte must be 0x00
  // 0xFFFC plus the 4-byte header is 0x10000, one more than a 16-bit length can hold.
  EXPECT_FALSE(w.AddWordRecord(kSigText, Bytes(0xFFFC, 0)));
}

}  // namespace
}  // namespace inotes::cd
