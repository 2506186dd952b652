// The shared image-format reader: which bitmap header fields it reads for each information
// header size and where the file ends, and the PCX run-length stream read in pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bmp_format.h"
#include "pcx_format.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v);
  Put16(b, at + 2, v >> 16);
}

// File header and an information header of infoSize bytes with every field set, in a file
// of fileSize bytes.
Bytes Bitmap(uint32_t infoSize, size_t fileSize) {
  Bytes b(std::max<size_t>(fileSize, 54), 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 10, 62);
  Put32(b, 14, infoSize);
  if (infoSize == 12) {
    Put16(b, 18, 640);
    Put16(b, 20, 480);
    Put16(b, 22, 1);
    Put16(b, 24, 4);
  } else {
    Put32(b, 18, 640);
    Put32(b, 22, uint32_t(-480));
    Put16(b, 26, 1);
    Put16(b, 28, 8);
    Put32(b, 30, 2);
    Put32(b, 38, 7874);
    Put32(b, 42, 3937);
    Put32(b, 46, 17);
  }
  b.resize(fileSize);
  return b;
}

TEST(BmpHeader, FieldsOfEachLayoutAndOnlyThoseTheHeaderAndTheFileHold) {
  struct Case {
    const char* name;
    uint32_t infoSize;
    size_t fileSize;
    int64_t width, height;
    uint16_t bits;
    uint32_t compression, xPpm, colours;
  };
  const Case cases[] = {
      {"core header: 16-bit sides", 12, 26, 640, 480, 4, 0, 0, 0},
      {"long header of 40 bytes", 40, 54, 640, -480, 8, 2, 7874, 17},
      {"16 bytes: sides and depth only", 16, 54, 640, -480, 8, 0, 0, 0},
      {"32 bytes: no colours used", 32, 54, 640, -480, 8, 2, 7874, 0},
      {"header longer than the file: what the file holds", 40, 46, 640, -480, 8, 2, 7874, 0},
      {"file ends inside the sides", 40, 26, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qelfmt::BmpHeader h;
    ASSERT_TRUE(qelfmt::ReadBmpHeader(Bitmap(c.infoSize, c.fileSize), 0, h));
    EXPECT_EQ(h.dataOffset, 62u);
    EXPECT_EQ(h.infoSize, c.infoSize);
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, c.height);
    EXPECT_EQ(h.bits, c.bits);
    EXPECT_EQ(h.compression, c.compression);
    EXPECT_EQ(h.xPelsPerMetre, c.xPpm);
    EXPECT_EQ(h.colorsUsed, c.colours);
    EXPECT_EQ(h.entrySize(), c.infoSize == 12 ? 3u : 4u);
    EXPECT_EQ(h.tableAt(), 14u + c.infoSize);
  }
}

TEST(BmpHeader, ReadAtAnOffsetAndRefusedWithoutMagicOrRoom) {
  Bytes array = {'B', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes bitmap = Bitmap(40, 54);
  array.insert(array.end(), bitmap.begin(), bitmap.end());
  qelfmt::BmpHeader h;
  ASSERT_TRUE(qelfmt::ReadBmpHeader(array, 14, h));
  EXPECT_EQ(h.width, 640);
  EXPECT_EQ(h.tableAt(), 14u + 14 + 40);
  // Offsets stay counted from the start of the file.
  EXPECT_EQ(h.dataOffset, 62u);

  EXPECT_FALSE(qelfmt::ReadBmpHeader(array, 0, h));  // "BA" is no bitmap
  EXPECT_FALSE(qelfmt::ReadBmpHeader(Bitmap(12, 25), 0, h));
  EXPECT_FALSE(qelfmt::ReadBmpHeader(bitmap, 60, h));  // start past the end
}

TEST(BmpTable, EntriesAreStoredBlueGreenRed) {
  Bytes b = Bitmap(12, 32);
  b[26] = 1, b[27] = 2, b[28] = 3;  // entry 0
  b[29] = 4, b[30] = 5, b[31] = 6;  // entry 1: 3 bytes after it in the core layout
  qelfmt::BmpHeader h;
  ASSERT_TRUE(qelfmt::ReadBmpHeader(b, 0, h));
  const qelfmt::BmpColour c = qelfmt::BmpTableEntry(b, h, 1);
  EXPECT_EQ(c.red, 6);
  EXPECT_EQ(c.green, 5);
  EXPECT_EQ(c.blue, 4);
  EXPECT_EQ(qelfmt::BmpRowSize(1, 1), 4u);
  EXPECT_EQ(qelfmt::BmpRowSize(33, 1), 8u);
  EXPECT_EQ(qelfmt::BmpRowSize(3, 8), 4u);
  EXPECT_EQ(qelfmt::BmpRowSize(9, 4), 8u);
}

TEST(PcxHeader, FieldsAtTheirOffsets) {
  Bytes b(128, 0);
  b[0] = 0x0A, b[1] = 5, b[2] = 1, b[3] = 1;
  Put16(b, 4, 2), Put16(b, 6, 3), Put16(b, 8, 101), Put16(b, 10, 52);
  Put16(b, 12, 300), Put16(b, 14, 150);
  b[16] = 0xAB;
  b[65] = 4;
  Put16(b, 66, 14);
  qelfmt::PcxHeader h;
  ASSERT_TRUE(qelfmt::ReadPcxHeader(b, h));
  EXPECT_EQ(h.version, 5);
  EXPECT_EQ(h.encoding, 1);
  EXPECT_EQ(h.bits, 1);
  EXPECT_EQ(h.xMin, 2);
  EXPECT_EQ(h.yMin, 3);
  EXPECT_EQ(h.xMax, 101);
  EXPECT_EQ(h.yMax, 52);
  EXPECT_EQ(h.xResolution, 300);
  EXPECT_EQ(h.yResolution, 150);
  EXPECT_EQ(h.palette, b.data() + 16);
  EXPECT_EQ(h.planes, 4);
  EXPECT_EQ(h.bytesPerLine, 14);

  b[0] = 0x0B;
  EXPECT_FALSE(qelfmt::ReadPcxHeader(b, h));
  b[0] = 0x0A;
  b.resize(127);
  EXPECT_FALSE(qelfmt::ReadPcxHeader(b, h));
}

TEST(PcxRuns, ARunCarriesOnIntoTheNextPieceAndEmptyRunsAreSkipped) {
  // 5 x 0x11, an empty run, the literal 0x22, 2 x 0xC5 (a value with the top bits set must
  // be coded as a run), 0x33.
  const Bytes coded = {0xC5, 0x11, 0xC0, 0x99, 0x22, 0xC2, 0xC5, 0x33};
  qelfmt::PcxRunDecoder runs(coded);
  Bytes a(3), b(4), c(2);
  ASSERT_TRUE(runs.Decode(a));
  ASSERT_TRUE(runs.Decode(b));
  ASSERT_TRUE(runs.Decode(c));
  EXPECT_EQ(a, (Bytes{0x11, 0x11, 0x11}));
  EXPECT_EQ(b, (Bytes{0x11, 0x11, 0x22, 0xC5}));
  EXPECT_EQ(c, (Bytes{0xC5, 0x33}));
  Bytes more(1);
  EXPECT_FALSE(runs.Decode(more));  // nothing left
}

TEST(PcxRuns, ACountWithoutItsValueEndsTheStream) {
  const Bytes coded = {0x44, 0xC3};
  qelfmt::PcxRunDecoder runs(coded);
  Bytes out(2);
  EXPECT_FALSE(runs.Decode(out));
  const Bytes onlyEmptyRuns = {0xC0, 0x01, 0xC0, 0x02};
  qelfmt::PcxRunDecoder emptyRuns(onlyEmptyRuns);
  Bytes one(1);
  EXPECT_FALSE(emptyRuns.Decode(one));
}

}  // namespace
