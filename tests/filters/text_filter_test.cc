// The text import filter ITEXT: lines to paragraphs, byte by byte and through the stand-in's
// composite-file walk.
#include <gtest/gtest.h>

#include <string>

#include "filter_support.h"

namespace qelfilter_test {
namespace {

// Checks the ITEXT filter by writing a text file, running the filter on it and looking at the
// composite-data file that comes out. Some tests compare the whole output with literal bytes,
// which fixes the type word, record headers and pad bytes. The others go through Import, which
// walks the records with EnumRecords and joins the text records of each paragraph, so expected
// values can be plain lists of lines. Long lines get tests of their own, because a text record's
// 16-bit length forces them to continue in further records.
class TextFilterTest : public ::testing::Test {
 protected:
  LoadedFilter filter_{"ITEXT"};
  TempDir dir_;

  // Imports text and returns the paragraphs as the walk sees them: each paragraph the
  // concatenated text of its text records. Fails the test on anything unexpected.
  std::vector<std::string> Import(const std::string& text, std::vector<Record>* records = nullptr) {
    const std::string in = dir_.Path("in.txt"), out = dir_.Path("out.cd");
    WriteBytes(in, Bytes(text.begin(), text.end()));
    EXPECT_EQ(filter_.Run(in, out), QEL_IMPORT_OK);
    // Starts nonzero so that the check for 0 passes only if the walk really stored a success
    // status.
    uint16_t status = 1;
    std::vector<Record> recs = EnumRecords(out, &status);
    EXPECT_EQ(status, 0);
    std::vector<std::string> paragraphs;
    for (const Record& r : recs) {
      // A paragraph record only opens a new, empty string. A paragraph with no text record after
      // it therefore comes back as "", which is how kept empty lines appear.
      if (r.type == 0x81) {
        EXPECT_EQ(r.bytes, (Bytes{0x81, 0x02}));
        paragraphs.emplace_back();
      } else if (r.type == 0xFF85) {
        EXPECT_FALSE(paragraphs.empty()) << "text before any paragraph";
        EXPECT_GE(r.bytes.size(), 8u);
        // The first four bytes are type and length, the next four the fixed text attributes; the
        // characters start at offset 8.
        EXPECT_EQ(Bytes(r.bytes.begin() + 4, r.bytes.begin() + 8), (Bytes{1, 0, 0, 10}));
        // EXPECT_FALSE above records a failure but does not stop, so this test keeps back() from
        // being called on an empty vector.
        if (!paragraphs.empty()) paragraphs.back().append(r.bytes.begin() + 8, r.bytes.end());
      } else {
        ADD_FAILURE() << "unexpected record type " << r.type;
      }
    }
    if (records != nullptr) *records = recs;
    return paragraphs;
  }
};

TEST_F(TextFilterTest, ModuleLoadsThroughLibpathWithOrdinalOne) { ASSERT_TRUE(filter_.ok()); }

TEST_F(TextFilterTest, OneLineIsOneParagraphByteForByte) {
  ASSERT_TRUE(filter_.ok());
  const std::string in = dir_.Path("in.txt"), out = dir_.Path("out.cd");
  WriteBytes(in, Bytes{'a', 'b', 'c'});
  ASSERT_EQ(filter_.Run(in, out), QEL_IMPORT_OK);
  // Type word; paragraph; text record of 11 bytes (face 1, plain, colour 0, 10 point) + pad.
  EXPECT_EQ(ReadBytes(out), (Bytes{0x01, 0x00, 0x81, 0x02, 0x85, 0xFF, 0x0B, 0x00, 1, 0, 0, 10,
                                   'a', 'b', 'c', 0x00}));
}

TEST_F(TextFilterTest, EmptyFileHoldsTheTypeWordOnly) {
  ASSERT_TRUE(filter_.ok());
  const std::string in = dir_.Path("in.txt"), out = dir_.Path("out.cd");
  WriteBytes(in, Bytes{});
  ASSERT_EQ(filter_.Run(in, out), QEL_IMPORT_OK);
  EXPECT_EQ(ReadBytes(out), (Bytes{0x01, 0x00}));
  uint16_t status = 1;
  EXPECT_TRUE(EnumRecords(out, &status).empty());
  EXPECT_EQ(status, 0);
}

TEST_F(TextFilterTest, LineEndsMakeParagraphs) {
  ASSERT_TRUE(filter_.ok());
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> paragraphs;
  };
  // The literal is split before the "e" because a hex escape would otherwise take that letter as
  // another digit. The NUL case passes explicit lengths, as construction from a plain literal
  // would end at the NUL. In "x\r\r\n" the first CR ends "x" and the CRLF ends one empty line, not
  // two.
  const std::vector<Case> cases = {
      {"LF lines", "one\ntwo\nthree\n", {"one", "two", "three"}},
      {"last line without end", "one\ntwo", {"one", "two"}},
      {"CRLF", "one\r\ntwo\r\n", {"one", "two"}},
      {"lone CR", "one\rtwo\r", {"one", "two"}},
      {"mixed, empty lines kept", "a\r\n\nb\r\rc", {"a", "", "b", "", "c"}},
      {"a single line end", "\n", {""}},
      {"CR then CRLF", "x\r\r\n", {"x", ""}},
      {"UTF-8 taken as it stands", "Gr\xC3\xBC\xC3\x9F" "e\n\xE2\x82\xAC 5\n",
       {"Gr\xC3\xBC\xC3\x9F" "e", "\xE2\x82\xAC 5"}},
      {"tabs and a NUL byte", std::string("a\tb\0c\n", 6), {std::string("a\tb\0c", 5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Import(c.text), c.paragraphs);
  }
}

TEST_F(TextFilterTest, EveryRecordIsPaddedToAnEvenOffset) {
  ASSERT_TRUE(filter_.ok());
  const std::string in = dir_.Path("in.txt"), out = dir_.Path("out.cd");
  WriteBytes(in, Bytes{'a', '\n', 'b', 'c', '\n', 'd', 'e', 'f'});
  ASSERT_EQ(filter_.Run(in, out), QEL_IMPORT_OK);
  // The text records are 9, 10 and 11 bytes long, so the first and third get a pad byte and the
  // second does not. The pad is not counted in the stored length.
  EXPECT_EQ(ReadBytes(out),
            (Bytes{0x01, 0x00,
                   0x81, 0x02, 0x85, 0xFF, 0x09, 0x00, 1, 0, 0, 10, 'a', 0x00,
                   0x81, 0x02, 0x85, 0xFF, 0x0A, 0x00, 1, 0, 0, 10, 'b', 'c',
                   0x81, 0x02, 0x85, 0xFF, 0x0B, 0x00, 1, 0, 0, 10, 'd', 'e', 'f', 0x00}));
}

TEST_F(TextFilterTest, LongLineContinuesInFurtherTextRecords) {
  ASSERT_TRUE(filter_.ok());
  const std::string line(70000, 'x');
  std::vector<Record> records;
  EXPECT_EQ(Import(line + "\nend\n", &records), (std::vector<std::string>{line, "end"}));
  ASSERT_EQ(records.size(), 5u);  // paragraph, two texts, paragraph, text
  // 65535 is the largest 16-bit length; less the 8 header bytes it leaves 65527 for text. The
  // remaining 4473 characters make a second record of 4481 bytes.
  EXPECT_EQ(records[1].bytes.size(), 65535u);
  EXPECT_EQ(records[2].bytes.size(), 8u + 70000 - 65527);
}

TEST_F(TextFilterTest, LineThatJustFillsOneRecordTakesOneRecord) {
  ASSERT_TRUE(filter_.ok());
  // Both sides of the limit: 65527 bytes give one paragraph and one text record, and one byte more
  // needs a second text record.
  for (const size_t n : {size_t{65527}, size_t{65528}}) {
    SCOPED_TRACE(n);
    const std::string line(n, 'z');
    std::vector<Record> records;
    EXPECT_EQ(Import(line + "\n", &records), (std::vector<std::string>{line}));
    EXPECT_EQ(records.size(), n == 65527 ? 2u : 3u);
  }
}

TEST_F(TextFilterTest, LongLineIsNotCutInsideACharacter) {
  ASSERT_TRUE(filter_.ok());
  struct Case {
    const char* name;
    std::string unit;
  };
  // 65527 is a multiple of none of these sizes (remainders 1, 1 and 3), so a cut at the full
  // record size would split a character in every case.
  const std::vector<Case> cases = {{"two-byte", "\xC3\xA9"}, {"three-byte", "\xE2\x82\xAC"},
                                   {"four-byte", "\xF0\x9F\x98\x80"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line;
    while (line.size() < 140000) line += c.unit;
    std::vector<Record> records;
    EXPECT_EQ(Import(line, &records), (std::vector<std::string>{line}));
    ASSERT_GE(records.size(), 4u);  // paragraph and at least three text records
    for (size_t i = 1; i < records.size(); ++i) {
      const Bytes& b = records[i].bytes;
      ASSERT_GT(b.size(), 8u);
      EXPECT_LE(b.size(), 65535u);
      // The line repeats one character from its start, so a text length that is a multiple of the
      // character's size means the cut fell between characters.
      EXPECT_EQ((b.size() - 8) % c.unit.size(), 0u) << "record " << i << " splits a character";
    }
  }
}

}  // namespace
}  // namespace qelfilter_test
