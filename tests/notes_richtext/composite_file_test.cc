// Unit tests of composite-data files: walking a file on disk, loading and checking it, cutting
// records into item values and writing a file back.
#include "composite_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace inotes::cd {
namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Gives each test a scratch directory of its own, named from the gtest seed and the test's name,
// so files of two tests in one run do not meet. SetUp creates it and TearDown removes it with its
// contents. Write puts input bytes there and Read brings output back, so the code under test works
// on real files.
class CompositeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("cdfile_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The stream is a temporary that closes at the end of its statement, so the bytes are on file
  // before the path is returned. Opening truncates, which lets a test reuse one name, as the
  // bad-file cases do with bad.cd.
  std::string Write(const std::string& name, const Bytes& bytes) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // A path that cannot be opened gives an empty vector, so a missing file shows up as a failed
  // comparison with the wanted bytes.
  static Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::path dir_;
};

// Puts the two-byte data type, 1 with the low byte first, in front of the records. Every record
// therefore lies two bytes further on in the file than in the record buffer. The argument is a
// copy, so the caller's records stay as they are.
Bytes WithWord(Bytes records) {
  records.insert(records.begin(), {0x01, 0x00});
  return records;
}

TEST_F(CompositeFileTest, WalksAFileRecordByRecord) {
  // The length field says 0x0B = 11, but 12 bytes are written: the last one, 0xCC, is the pad
  // after an odd record and must not reach the visitor.
  Bytes text = {0x85, 0xFF, 0x0B, 0x00, 1, 0, 0, 12, 'a', 'b', 'c', 0xCC};
  Bytes file = WithWord({0x81, 0x02});
  file.insert(file.end(), text.begin(), text.end());
  file.insert(file.end(), {0xAA, 0x02});
  std::vector<std::pair<uint16_t, uint32_t>> seen;
  std::vector<uint64_t> offsets;
  FileOutcome o = WalkCompositeFile(Write("a.cd", file), [&](const RecordView& r) {
    seen.emplace_back(r.header.signature, r.header.length);
    offsets.push_back(r.offset);
    EXPECT_EQ(r.bytes.size(), r.header.length);
    return true;
  });
  EXPECT_EQ(o.result, FileResult::kOk);
  EXPECT_EQ(o.records, 3u);
  EXPECT_EQ(seen, (std::vector<std::pair<uint16_t, uint32_t>>{
                      {kSigParagraph, 2}, {kSigText, 11}, {kSigHotspotEnd, 2}}));
  // Offsets count from the start of the file: 2 after the data type, 4 after the two-byte
  // paragraph, and 4 + 11 + 1 pad = 16 for the last record.
  EXPECT_EQ(offsets, (std::vector<uint64_t>{2, 4, 16}));
}

TEST_F(CompositeFileTest, FileWalkMatchesMemoryWalkAcrossWindowEdges) {
  // Records of many odd and even sizes, so that headers, records and pad bytes fall on every
  // side of the reader's window edges, and records larger than the window in between.
  RecordWriter w;
  // With the 4-byte header the text records are 8 to 15 bytes long in turn, so half of them are
  // odd and get a pad byte. The two-byte record in between shifts the positions further.
  for (int i = 0; i < 3000; ++i) {
    const uint8_t text[] = {1, 0, 0, 12, 'a', 'b', 'c', 'd', 'e', 'f', 'g'};
    ASSERT_TRUE(w.AddWordRecord(kSigText, std::span<const uint8_t>(text, 4 + i % 8)));
    ASSERT_TRUE(w.AddByteRecord(0x81, {}));
    // Happens at i = 999, 1999 and 2999, with payloads of 71000, 72000 and 73000 bytes.
    if (i % 1000 == 999) {
      ASSERT_TRUE(w.AddLongRecord(kSigBitmapSegment, Bytes(70001 + i, uint8_t(i))));
    }
    // At multiples of 300 the payload is empty, which gives a record of nothing but its 6-byte
    // header; i = 0 is the first of these.
    if (i % 7 == 0) {
      ASSERT_TRUE(w.AddLongRecord(kSigGraphic, Bytes(i % 300, 3)));
    }
  }
  // The defaulted comparison covers signature, offset and bytes, so a record that is right in
  // content but reported at the wrong place still fails the test.
  struct Seen {
    uint16_t signature;
    size_t offset;
    Bytes bytes;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> in_memory, from_file;
  // The walk in memory serves as the reference. Its offsets lack the data type word, so 2 is added
  // to each, and the bytes are copied so that nothing depends on how long a view stays valid.
  ASSERT_EQ(WalkRecords(w.bytes(), [&](const RecordView& r) {
              in_memory.push_back({r.header.signature, r.offset + 2, Bytes(r.bytes.begin(), r.bytes.end())});
              return true;
            }).result,
            WalkResult::kDone);
  FileOutcome o = WalkCompositeFile(Write("many.cd", WithWord(w.bytes())), [&](const RecordView& r) {
    from_file.push_back({r.header.signature, r.offset, Bytes(r.bytes.begin(), r.bytes.end())});
    return true;
  });
  ASSERT_EQ(o.result, FileResult::kOk);
  // After a full walk the offset is the end of the file: the records plus the two bytes of the
  // data type.
  EXPECT_EQ(o.offset, w.size() + 2);
  ASSERT_EQ(from_file.size(), in_memory.size());
  EXPECT_TRUE(from_file == in_memory);
}

TEST_F(CompositeFileTest, BadFilesGetAnOutcome) {
  struct Case {
    const char* name;
    Bytes bytes;
    FileResult result;
    WalkResult walk;
    uint64_t offset;
  };
  // Offsets point at the start of the bad record. In "short length" that is 2 for the data type
  // plus 2 for the good record, and the length 2 is less than the 4-byte header it stands in.
  // "past end" declares 0x80000000 bytes, a length that would turn negative in a signed 32-bit
  // number.
  const Case cases[] = {
      {"empty", {}, FileResult::kNotComposite, WalkResult::kDone, 0},
      {"one byte", {0x01}, FileResult::kNotComposite, WalkResult::kDone, 0},
      {"wrong data type", {0x02, 0x00, 0x81, 0x02}, FileResult::kNotComposite, WalkResult::kDone, 0},
      {"short length", WithWord({0x81, 0x02, 0x85, 0xFF, 0x02, 0x00}), FileResult::kDamaged,
       WalkResult::kLengthTooShort, 4},
      {"zero length", WithWord({0x99, 0x00, 0, 0, 0, 0}), FileResult::kDamaged,
       WalkResult::kLengthTooShort, 2},
      {"past end", WithWord({0x99, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00}),
       FileResult::kDamaged, WalkResult::kPastEnd, 2},
      {"cut header", WithWord({0x81, 0x02, 0x85}), FileResult::kDamaged,
       WalkResult::kTruncatedHeader, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileOutcome o = WalkCompositeFile(Write("bad.cd", c.bytes), [](const RecordView&) { return true; });
    EXPECT_EQ(o.result, c.result);
    // The walk result and offset are compared for damaged files alone; in the kNotComposite rows
    // these two columns are just fillers.
    if (c.result == FileResult::kDamaged) {
      EXPECT_EQ(o.walk, c.walk);
      EXPECT_EQ(o.offset, c.offset);
    }
    // Starts with a byte in it, so the check for empty proves that a failed load clears the output
    // instead of leaving it untouched.
    Bytes records = {0xFF};
    EXPECT_EQ(LoadCompositeFile(Write("bad.cd", c.bytes), &records).result, c.result);
    EXPECT_TRUE(records.empty());
  }
  EXPECT_EQ(WalkCompositeFile((dir_ / "missing.cd").string(), [](const RecordView&) { return true; })
                .result,
            FileResult::kOpenFailed);
  // A directory must also count as a failed open. On Linux, opening one for reading can succeed
  // and the error comes only with the first read.
  EXPECT_EQ(WalkCompositeFile(dir_.string(), [](const RecordView&) { return true; }).result,
            FileResult::kOpenFailed);
}

TEST_F(CompositeFileTest, VisitorStopsTheFileWalk) {
  std::string path = Write("s.cd", WithWord({0x81, 0x02, 0x83, 0x04, 1, 0, 0x81, 0x02}));
  int calls = 0;
  // Returns true for the first record and false for the second, so the third is not visited. The
  // offset stays at 4, the start of the record that was refused, not the end of it.
  FileOutcome o = WalkCompositeFile(path, [&](const RecordView&) { return ++calls < 2; });
  EXPECT_EQ(o.result, FileResult::kStopped);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(o.offset, 4u);
}

TEST_F(CompositeFileTest, LoadAddsAMissingLastPad) {
  Bytes records;
  // The text record is 9 bytes long and the file ends right after it. The loaded records leave out
  // the data type word and gain a zero pad: 2 + 9 + 1 = 12 bytes.
  FileOutcome o = LoadCompositeFile(
      Write("p.cd", WithWord({0x81, 0x02, 0x85, 0xFF, 0x09, 0x00, 1, 0, 0, 12, 'z'})), &records);
  ASSERT_EQ(o.result, FileResult::kOk);
  EXPECT_EQ(records, (Bytes{0x81, 0x02, 0x85, 0xFF, 0x09, 0x00, 1, 0, 0, 12, 'z', 0x00}));
}

TEST_F(CompositeFileTest, LoadAndSplitKeepPadBytesAsTheyAre) {
  // Pad bytes of any value go through unchanged, so a body reads back byte for byte.
  const Bytes records = {0x85, 0xFF, 0x09, 0x00, 1, 0, 0, 12, 'a', 0xEE,
                         0x85, 0xFF, 0x0B, 0x00, 1, 0, 0, 12, 'b', 'c', 'd', 0x7F};
  Bytes loaded;
  ASSERT_EQ(LoadCompositeFile(Write("pads.cd", WithWord(records)), &loaded).result, FileResult::kOk);
  EXPECT_EQ(loaded, records);
  // The first value takes 2 + 9 + 1 = 12 bytes and the second 2 + 11 + 1 = 14, exactly the limit.
  // The pad counts towards the size and stays with its record.
  auto values = SplitIntoItemValues(loaded, 14);  // one record per value
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0], (Bytes{0x01, 0x00, 0x85, 0xFF, 0x09, 0x00, 1, 0, 0, 12, 'a', 0xEE}));
  EXPECT_EQ(values[1].back(), 0x7F);
}

TEST(CompositeSplit, KeepsRecordsWholeAndInOrder) {
  // Records of 1000 bytes (long form), 9 of them, into values of at most 2 + 3000 bytes.
  RecordWriter w;
  // The payload of 994 plus the 6-byte long header makes 1000. The fill byte is the record's
  // number, so swapped records would show in the joined bytes.
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(w.AddLongRecord(kSigBitmapSegment, Bytes(994, uint8_t(i))));
  // Three records and the data type word come to exactly 3002, so the limit is inclusive. If a
  // full value were refused, only two records would fit in each and there would be five values.
  auto values = SplitIntoItemValues(w.bytes(), 3002);
  ASSERT_EQ(values.size(), 3u);
  Bytes joined;
  for (const auto& v : values) {
    ASSERT_GE(v.size(), 2u);
    EXPECT_EQ(v[0], 0x01);
    EXPECT_EQ(v[1], 0x00);
    EXPECT_LE(v.size(), 3002u);
    EXPECT_EQ(v.size(), 3002u);
    // Each value carries its own data type word, which has to be dropped before joining to get the
    // original records back.
    joined.insert(joined.end(), v.begin() + 2, v.end());
  }
  EXPECT_EQ(joined, w.bytes());
}

TEST(CompositeSplit, OversizedRecordGetsItsOwnValue) {
  RecordWriter w;
  ASSERT_TRUE(w.AddByteRecord(0x81, {}));
  ASSERT_TRUE(w.AddLongRecord(kSigBitmapSegment, Bytes(5000, 1)));
  ASSERT_TRUE(w.AddByteRecord(0xAA, {}));
  // The record of 5006 bytes cannot be cut, so its value goes over the limit of 100 and shares
  // nothing with its neighbours. The small records end up in values of 2 + 2 = 4 bytes.
  auto values = SplitIntoItemValues(w.bytes(), 100);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].size(), 4u);
  EXPECT_EQ(values[1].size(), 2u + 5006u);
  EXPECT_EQ(values[2].size(), 4u);
  // No records give no values, rather than one value with a bare data type word.
  EXPECT_TRUE(SplitIntoItemValues({}, 100).empty());
}

TEST_F(CompositeFileTest, WriteJoinsPiecesAfterTheDataType) {
  Bytes a = {0x81, 0x02}, b = {0x83, 0x04, 0x01, 0x00};
  uint64_t size = 0;
  std::string path = (dir_ / "out.cd").string();
  ASSERT_EQ(WriteCompositeFile(path, {a, b}, &size), FileResult::kOk);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(Read(path), (Bytes{0x01, 0x00, 0x81, 0x02, 0x83, 0x04, 0x01, 0x00}));
  // Missing parent directories are not created. The size still holds 8 from the write before, so
  // the check for 0 proves that a failed write resets it.
  EXPECT_EQ(WriteCompositeFile((dir_ / "no" / "such" / "x.cd").string(), {a}, &size),
            FileResult::kOpenFailed);
  EXPECT_EQ(size, 0u);
}

// More pieces than one system write takes, and pieces of every size, come out whole and in
// order.
TEST_F(CompositeFileTest, WriteKeepsEveryPieceInOrder) {
  std::vector<Bytes> owned;
  // Sizes run from 0 to 6, so empty pieces are among them. The fill byte is the low byte of the
  // index, which makes a lost or swapped piece visible.
  for (size_t i = 0; i < 3000; ++i) owned.push_back(Bytes(i % 7, static_cast<uint8_t>(i)));
  owned.push_back(Bytes(300000, 0x5A));
  // The spans point into the vectors in owned, so these must stay alive and unchanged until the
  // write is done.
  std::vector<std::span<const uint8_t>> pieces(owned.begin(), owned.end());
  Bytes wanted = {0x01, 0x00};
  for (const Bytes& piece : owned) wanted.insert(wanted.end(), piece.begin(), piece.end());
  uint64_t size = 0;
  const std::string path = (dir_ / "many.cd").string();
  ASSERT_EQ(WriteCompositeFile(path, pieces, &size), FileResult::kOk);
  EXPECT_EQ(size, wanted.size());
  EXPECT_EQ(Read(path), wanted);
}

// A file that already exists is replaced whole, whether it was longer, empty or shorter.
TEST_F(CompositeFileTest, WriteReplacesAnExistingFile) {
  const Bytes a = {0x81, 0x02};
  const Bytes wanted = {0x01, 0x00, 0x81, 0x02};
  const struct {
    const char* name;
    Bytes before;
  } cases[] = {
      {"longer", Bytes(300, 0xEE)},
      {"empty", Bytes{}},
      {"shorter", Bytes{0x7F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(std::string(c.name) + ".cd", c.before);
    uint64_t size = 0;
    ASSERT_EQ(WriteCompositeFile(path, {a}, &size), FileResult::kOk);
    EXPECT_EQ(size, wanted.size());
    EXPECT_EQ(Read(path), wanted);
  }
}

}  // namespace
}  // namespace inotes::cd
