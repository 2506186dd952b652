// The picture import filter IPICT: pictures written by netpbm and libtiff tools come out as
// picture records whose pixels equal the tools' own decoding.
#include <gtest/gtest.h>

#include <string>

#include "filter_support.h"

namespace qelfilter_test {
namespace {

// A colour picture of n distinct colours in a diagonal pattern, so rows and columns differ.
Image ColourPattern(uint32_t w, uint32_t h, unsigned n) {
  Image img{w, h, {}};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // Neighbours differ by 3 across and 5 down, so swapped axes or a shifted row change the
      // pixels.
      const unsigned i = (x * 3 + y * 5) % n;
      // i * 7 modulo 256 differs for every i below 256, so the red part alone keeps up to 256
      // colours apart. In the green part % binds before the minus: i = 20 gives 255 - 4 = 251.
      img.pixels.push_back(Rgb{static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i * 13 % 256),
                               static_cast<uint8_t>(i * 29)});
    }
  return img;
}

// Each test gets its own loaded filter and empty directory, so file names can repeat between
// tests. SetUp fails when the filter is missing but skips when a tool is, because only the first
// is a fault of the code under test.
class PictureFilterTest : public ::testing::Test {
 protected:
  LoadedFilter filter_{"IPICT"};
  TempDir dir_;

  void SetUp() override {
    ASSERT_TRUE(filter_.ok());
    for (const char* tool : {"pbmtext", "pbmmake", "ppmtobmp", "bmptopnm", "ppmtopcx", "pcxtoppm",
                             "pnmtotiff", "tifftopnm", "tiffcp", "pbmtog3", "fax2tiff", "pgmramp", "pnmdepth"})
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " not installed";
    // Source pictures: text in bilevel, 12 and 200 colours, a grey ramp.
    ASSERT_TRUE(Shell("pbmtext -builtin fixed 'Filter 42' > " + dir_.Path("text.pbm")));
    // Widths 37 and 101 are multiples of neither 4 nor 8, so the rows in the files end in fill
    // that must not turn up as pixels.
    WritePpm(dir_.Path("c12.ppm"), ColourPattern(37, 23, 12));
    WritePpm(dir_.Path("c200.ppm"), ColourPattern(101, 19, 200));
    ASSERT_TRUE(Shell("pgmramp -lr 70 9 > " + dir_.Path("ramp.pgm")));
  }

  // Imports the file; checks the records against the tool decoder's output for the file.
  void ExpectSameAsTool(const std::string& file, const std::string& decoder,
                        uint16_t expectedColours, DecodedPicture* result = nullptr) {
    const std::string out = dir_.Path("out.cd"), ref = dir_.Path("ref.pnm");
    // The reference is decoded from the very file the filter gets, so colour changes made by the
    // encoding tool do not count as differences.
    ASSERT_TRUE(Shell(decoder + " " + file + " > " + ref)) << decoder;
    Image expected;
    ASSERT_TRUE(ReadPnm(ref, &expected));
    ASSERT_EQ(filter_.Run(file, out), QEL_IMPORT_OK);
    // Starts as a failure value, so the check below cannot pass by default.
    uint16_t status = 1;
    const auto records = EnumRecords(out, &status);
    ASSERT_EQ(status, 0);
    const DecodedPicture pic = DecodePictureRecords(records);
    ASSERT_EQ(pic.error, "");
    EXPECT_EQ(pic.colorCount, expectedColours);
    // Compares the count the header declares with the segment records really found.
    EXPECT_EQ(pic.segmentCount, pic.segmentBytes.size());
    EXPECT_EQ(pic.image.width, expected.width);
    EXPECT_EQ(pic.image.height, expected.height);
    // Has to stop here on a mismatch, since the loop indexes both pictures by the expected size.
    ASSERT_EQ(pic.image.pixels.size(), expected.pixels.size());
    size_t differing = 0;
    // Counts the differences so that a wrong picture gives one message and not one for each pixel.
    for (size_t i = 0; i < expected.pixels.size(); ++i)
      if (!(pic.image.pixels[i] == expected.pixels[i])) ++differing;
    EXPECT_EQ(differing, 0u);
    // A failed ASSERT above leaves only this helper, not the calling test; the caller then goes on
    // with its picture unchanged.
    if (result != nullptr) *result = pic;
  }
};

TEST_F(PictureFilterTest, BitmapsOfEveryAcceptedDepthAndHeader) {
  struct Case {
    const char* name;
    const char* source;
    const char* options;
    uint16_t colours;
  };
  // The expected number is the size of the table for the depth, not the colours in use: the
  // 12-colour source is stored with 4 bits and gives 16, the 200-colour one gives 256.
  const std::vector<Case> cases = {
      {"bilevel, 12-byte header", "text.pbm", "-os2", 2},
      {"bilevel, 40-byte header", "text.pbm", "-windows", 2},
      {"16 colours, 12-byte header", "c12.ppm", "-os2", 16},
      {"16 colours, 40-byte header", "c12.ppm", "-windows", 16},
      {"256 colours, 12-byte header", "c200.ppm", "-os2", 256},
      {"256 colours, 40-byte header", "c200.ppm", "-windows", 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bmp = dir_.Path("pic.bmp");
    ASSERT_TRUE(Shell(std::string("ppmtobmp ") + c.options + " " + dir_.Path(c.source) + " > " + bmp));
    ExpectSameAsTool(bmp, "bmptopnm", c.colours);
  }
}

TEST_F(PictureFilterTest, PcxOfEveryAcceptedLayout) {
  struct Case {
    const char* name;
    const char* source;
    const char* options;
    uint16_t colours;
  };
  // The same 12 colours are stored once as four planes of 1 bit and once as one plane of 4 bits;
  // both must give the same 16-entry table. Forcing the bilevel text to 8 bits raises its table
  // from 2 to 256.
  const std::vector<Case> cases = {
      {"bilevel, one plane", "text.pbm", "", 2},
      {"12 colours in four planes", "c12.ppm", "", 16},
      {"12 colours packed, 4 bits in one plane", "c12.ppm", "-packed", 16},
      {"200 colours, 8 bits and a palette", "c200.ppm", "", 256},
      {"bilevel forced to 8 bits", "text.pbm", "-8bit", 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pcx = dir_.Path("pic.pcx");
    ASSERT_TRUE(Shell(std::string("ppmtopcx ") + c.options + " " + dir_.Path(c.source) + " > " + pcx));
    ExpectSameAsTool(pcx, "pcxtoppm", c.colours);
  }
}

TEST_F(PictureFilterTest, BilevelPcxColoursFromItsHeaderOrBlackAndWhite) {
  const std::string pcx = dir_.Path("mono.pcx");
  ASSERT_TRUE(Shell("ppmtopcx " + dir_.Path("text.pbm") + " > " + pcx));
  const Bytes tool = ReadBytes(pcx);
  // Makes sure the full 128-byte header is there before bytes 16 to 21 are replaced.
  ASSERT_GT(tool.size(), 128u);
  struct Case {
    const char* name;
    Bytes palette;  // the first two header colours
  };
  // Each entry is two colours of three bytes. The last swaps the usual order, so a filter that
  // ignored the header would show the picture inverted.
  const std::vector<Case> cases = {{"red and green", {255, 0, 0, 0, 255, 0}},
                                   {"left zero", {0, 0, 0, 0, 0, 0}},
                                   {"white and black", {255, 255, 255, 0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes edited = tool;
    // Edits a fresh copy of the tool's file, so one case's colours do not carry over into the
    // next.
    std::copy(c.palette.begin(), c.palette.end(), edited.begin() + 16);
    WriteBytes(pcx, edited);
    ExpectSameAsTool(pcx, "pcxtoppm", 2);
  }
}

TEST_F(PictureFilterTest, TiffOfEveryAcceptedKind) {
  struct Case {
    const char* name;
    std::string make;  // command writing pic.tif
    uint16_t colours;
  };
  // Declared ahead of the table because the commands in it already contain this path.
  const std::string tif = dir_.Path("pic.tif");
  // A grey picture gets one table entry for each level of its depth: 2 bits give 4, 4 bits 16 and
  // 8 bits 256, however many levels the ramp uses.
  const std::vector<Case> cases = {
      {"bilevel, uncompressed", "pnmtotiff -none " + dir_.Path("text.pbm") + " > " + tif, 2},
      {"bilevel, group 4", "pnmtotiff -g4 " + dir_.Path("text.pbm") + " > " + tif, 2},
      {"bilevel, copied to LZW by tiffcp",
       "pnmtotiff " + dir_.Path("text.pbm") + " > " + dir_.Path("a.tif") + " && tiffcp -c lzw " +
           dir_.Path("a.tif") + " " + tif, 2},
      {"bilevel, from a group 3 fax stream",
       "pbmtog3 " + dir_.Path("text.pbm") + " > " + dir_.Path("a.g3") + " && fax2tiff -M -o " + tif +
           " " + dir_.Path("a.g3"), 2},
      {"2-bit grey", "pgmramp -lr 70 9 | pnmdepth 3 | pnmtotiff -none > " + tif, 4},
      {"4-bit grey", "pgmramp -lr 70 9 | pnmdepth 15 | pnmtotiff -none > " + tif, 16},
      {"8-bit grey", "pnmtotiff -none " + dir_.Path("ramp.pgm") + " > " + tif, 256},
      {"8-bit palette", "pnmtotiff -none " + dir_.Path("c200.ppm") + " > " + tif, 256},
      {"4-bit palette", "pnmtotiff -none -indexbits=4 " + dir_.Path("c12.ppm") + " > " + tif, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Shell(c.make));
    ExpectSameAsTool(tif, "tifftopnm", c.colours);
  }
}

TEST_F(PictureFilterTest, LargePictureIsSplitIntoSeveralSegments) {
  // 2000 pixels a row pack into 2000 + 32 bytes: 31 rows fit one segment, so 300 rows need 10.
  const std::string pbm = dir_.Path("big.pbm"), bmp = dir_.Path("big.bmp");
  ASSERT_TRUE(Shell("pbmmake -g 2000 300 > " + pbm + " && ppmtobmp " + pbm + " > " + bmp));
  DecodedPicture pic;
  // Besides handing back the segment layout, this compares all 600,000 pixels, so a row lost or
  // doubled at a segment border would show.
  ExpectSameAsTool(bmp, "bmptopnm", 2, &pic);
  EXPECT_EQ(pic.segmentCount, 10u);
  // Must stop on a different count, because the checks below index up to entry 9.
  ASSERT_EQ(pic.segmentLines.size(), 10u);
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(pic.segmentLines[i], 31u);
    // 2000 pixels need 32 packets, 31 of 63 and one of 47, each with a count byte: 2032 bytes a
    // row and 62,992 for 31 rows.
    EXPECT_EQ(pic.segmentBytes[i], 31u * 2032);
  }
  // Nine full segments hold 279 rows, which leaves 21.
  EXPECT_EQ(pic.segmentLines[9], 300u - 9 * 31);
}

TEST_F(PictureFilterTest, RecordsOfASmallBitmapByteForByte) {
  // 3 x 2 pixels of 1 bit, 12-byte header: rows stored bottom first, 4 bytes each.
  const Bytes bmp = {'B', 'M', 40, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0,   // file header
                     12, 0, 0, 0, 3, 0, 2, 0, 1, 0, 1, 0,              // information header
                     0, 0, 0, 255, 255, 255,                            // black, white
                     0xA0, 0, 0, 0,                                     // bottom row 1 0 1
                     0x40, 0, 0, 0};                                    // top row 0 1 0
  const std::string in = dir_.Path("tiny.bmp"), out = dir_.Path("out.cd");
  WriteBytes(in, bmp);
  ASSERT_EQ(filter_.Run(in, out), QEL_IMPORT_OK);
  // The file opens with this word; the records follow it directly. All four have an even length,
  // so no pad bytes appear between them.
  Bytes expected = {0x01, 0x00};
  const Bytes graphic = {0x99, 0, 28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, 1, 0, 0, 0};
  // From offset 22 on: width 3, height 2, 8 bits, 1 sample, 8 bits a sample, 1 segment and 2
  // colours. The 1-bit source is therefore widened to one byte a pixel.
  const Bytes header = {0x95, 0, 38, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                        3, 0, 2, 0, 8, 0, 1, 0, 8, 0, 1, 0, 2, 0, 0, 0};
  // Length 26 is 18 header bytes and two rows of 4. The rows come top first, 0 1 0 and then 1 0 1,
  // the reverse of their order in the bitmap.
  const Bytes segment = {0x96, 0, 26, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 8, 0,
                         3, 0, 1, 0, 3, 1, 0, 1};
  // Length 12 is 6 header bytes and two colours of 3.
  const Bytes table = {0x97, 0, 12, 0, 0, 0, 0, 0, 0, 255, 255, 255};
  for (const Bytes* r : {&graphic, &header, &segment, &table}) expected.insert(expected.end(), r->begin(), r->end());
  EXPECT_EQ(ReadBytes(out), expected);
}

TEST_F(PictureFilterTest, FirstBitmapOfABitmapArray) {
  // A bitmap array header of 14 bytes, then a bitmap from the tool whose offsets now count
  // from the start of the array, then a second bitmap that must not be taken.
  const std::string bmp = dir_.Path("one.bmp"), other = dir_.Path("two.bmp");
  ASSERT_TRUE(Shell("ppmtobmp -os2 " + dir_.Path("c12.ppm") + " > " + bmp));
  ASSERT_TRUE(Shell("ppmtobmp -os2 " + dir_.Path("text.pbm") + " > " + other));
  Bytes first = ReadBytes(bmp);
  const Bytes second = ReadBytes(other);
  ASSERT_GT(first.size(), 14u);
  // The offset of the pixel data, stored low byte first in bytes 10 to 13 of the file header.
  const uint32_t offset = first[10] | (first[11] << 8) | (first[12] << 16) | (first[13] << 24);
  // The array header pushes the bitmap 14 bytes further back; without the correction the pixels
  // would be read 14 bytes too early.
  const uint32_t moved = offset + 14;
  for (int i = 0; i < 4; ++i) first[10 + i] = static_cast<uint8_t>(moved >> (8 * i));
  // Position of the second array header: the first header's 14 bytes plus the whole first bitmap.
  const uint32_t next = static_cast<uint32_t>(14 + first.size());
  Bytes array = {'B', 'A', 14, 0, 0, 0, static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8),
                 static_cast<uint8_t>(next >> 16), static_cast<uint8_t>(next >> 24), 0, 0, 0, 0};
  array.insert(array.end(), first.begin(), first.end());
  // A next offset of 0 marks this as the last entry.
  array.insert(array.end(), {'B', 'A', 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  array.insert(array.end(), second.begin(), second.end());
  const std::string ba = dir_.Path("array.bmp"), out = dir_.Path("out.cd");
  WriteBytes(ba, array);

  const std::string ref = dir_.Path("ref.pnm");
  // Decodes the bitmap on its own, so the reference does not depend on how the tool treats arrays.
  ASSERT_TRUE(Shell("bmptopnm " + bmp + " > " + ref));
  Image expected;
  ASSERT_TRUE(ReadPnm(ref, &expected));
  ASSERT_EQ(filter_.Run(ba, out), QEL_IMPORT_OK);
  uint16_t status = 1;
  const DecodedPicture pic = DecodePictureRecords(EnumRecords(out, &status));
  ASSERT_EQ(status, 0);
  ASSERT_EQ(pic.error, "");
  // The second bitmap is bilevel and would give 2, so this number alone tells which one was taken.
  EXPECT_EQ(pic.colorCount, 16u);
  EXPECT_EQ(pic.image.width, expected.width);
  EXPECT_EQ(pic.image.height, expected.height);
  EXPECT_TRUE(pic.image.pixels == expected.pixels);

  // An array whose first entry is an array again is refused.
  Bytes nested = {'B', 'A', 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  nested.insert(nested.end(), array.begin(), array.end());
  WriteBytes(ba, nested);
  EXPECT_EQ(filter_.Run(ba, out), QEL_IMPORT_BAD_INPUT);
  // The successful run above left a file under this name, so the refusal must have removed it.
  EXPECT_FALSE(Exists(out));
}

TEST_F(PictureFilterTest, OddSegmentIsPaddedAndAWideRowGoesInPackets) {
  // 62 x 1 pixels of 8 bits: one packet of 62, a segment of 18 + 63 = 81 bytes, padded.
  Image img{62, 1, {}};
  // 62 different reds, from 0 to 244, are too many for a 4-bit table, so the bitmap needs 8 bits.
  for (int x = 0; x < 62; ++x) img.pixels.push_back(Rgb{static_cast<uint8_t>(x * 4), 0, 0});
  const std::string ppm = dir_.Path("row.ppm"), bmp = dir_.Path("row.bmp"), out = dir_.Path("out.cd");
  WritePpm(ppm, img);
  ASSERT_TRUE(Shell("ppmtobmp " + ppm + " > " + bmp));
  ASSERT_EQ(filter_.Run(bmp, out), QEL_IMPORT_OK);
  const Bytes file = ReadBytes(out);
  // Type word, graphic 28, header 38, segment 81 + pad, colour table 6 + 768.
  ASSERT_EQ(file.size(), 2u + 28 + 38 + 82 + 774);
  // The segment starts at 68 and its 81 bytes end at 148, so the pad is byte 149.
  EXPECT_EQ(file[2 + 28 + 38 + 81], 0) << "pad byte after the odd segment";
  // The colour table follows at the even offset 150.
  EXPECT_EQ(file[2 + 28 + 38 + 82], 0x97);

  Image wide{100, 1, {}};
  for (int x = 0; x < 100; ++x) wide.pixels.push_back(Rgb{0, static_cast<uint8_t>(x), 0});
  WritePpm(ppm, wide);
  ASSERT_TRUE(Shell("ppmtobmp " + ppm + " > " + bmp));
  DecodedPicture pic;
  ExpectSameAsTool(bmp, "bmptopnm", 256, &pic);
  ASSERT_EQ(pic.segmentBytes.size(), 1u);
  // A packet holds at most 63 indices, so 100 pixels go out as 63 and 37, each behind a count
  // byte: 102 bytes.
  EXPECT_EQ(pic.segmentBytes[0], 1u + 63 + 1 + 37);
}

}  // namespace
}  // namespace qelfilter_test
