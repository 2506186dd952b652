// Picture record files built byte by byte: the form the archive library writes for its icon
// pictures (16 or 256 colours, one segment, rows ending in an empty packet), colour tables
// of black and white in either order, damaged files, and bad calls.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ixtiff_support.h"

namespace qelixtiff_test {
namespace {

using qelfilter_test::Exists;
using qelfilter_test::TempDir;
using qelfilter_test::WriteBytes;

// The 16-colour table of the archive library's built-in icon picture.
std::vector<Rgb> SixteenColours() {
  return {{0, 0, 0},       {0, 0, 128},     {0, 128, 0},   {0, 128, 128},
          {128, 0, 0},     {128, 0, 128},   {128, 128, 0}, {128, 128, 128},
          {204, 204, 204}, {0, 0, 255},     {0, 255, 0},   {0, 255, 255},
          {255, 0, 0},     {255, 0, 255},   {255, 255, 0}, {255, 255, 255}};
}

// Rows 63 pixels wide as an odd-width 4-bit source gives them: a packet of 63 indices and an
// empty packet; pixel (x, y) has index (x + y) % 16.
Bytes OddWidthRows(uint16_t rows) {
  Bytes packed;
  for (uint16_t y = 0; y < rows; ++y) {
    packed.push_back(63);
    for (unsigned x = 0; x < 63; ++x) packed.push_back(static_cast<uint8_t>((x + y) % 16));
    packed.push_back(0);
  }
  return packed;
}

Bytes ArchiveIcon() {
  return CompositeFile({GraphicRecord(), BitmapHeader(63, 3, 1, 16), Segment(3, OddWidthRows(3)),
                        ColourTable(SixteenColours())});
}

class RecordsTest : public ::testing::Test {
 protected:
  ExportFilter filter_;
  TempDir dir_;
  std::string cd_ = dir_.Path("in.cd"), tif_ = dir_.Path("out.tif");

  void SetUp() override { ASSERT_TRUE(filter_.ok()); }

  // Files in the test's folder.
  size_t Entries() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.Path(""))) ++n;
    return n;
  }
};

TEST_F(RecordsTest, ArchiveIconPictureWithEmptyPacketsAtRowEnds) {
  WriteBytes(cd_, ArchiveIcon());
  ASSERT_EQ(filter_.Run(cd_, tif_), QEL_EXPORT_OK);
  const TiffInfo info = ReadTiff(tif_);
  ASSERT_TRUE(info.ok);
  EXPECT_EQ(info.width, 63u);
  EXPECT_EQ(info.height, 3u);
  EXPECT_EQ(info.bits, 8);
  EXPECT_EQ(info.photometric, PHOTOMETRIC_PALETTE);
  const auto colours = SixteenColours();
  ASSERT_EQ(info.pixels.size(), 63u * 3);
  for (unsigned y = 0; y < 3; ++y)
    for (unsigned x = 0; x < 63; ++x)
      ASSERT_EQ(info.pixels[y * 63 + x], colours[(x + y) % 16]) << x << "," << y;
  EXPECT_EQ(Entries(), 2u) << "the source and the TIFF, no temporary file";
}

TEST_F(RecordsTest, BlackAndWhiteInEitherOrderIsBilevel) {
  // Indices 0 1 0 1 ... in a 9 x 2 picture; the table decides which index is black.
  Bytes packed;
  for (int y = 0; y < 2; ++y) {
    packed.push_back(9);
    for (int x = 0; x < 9; ++x) packed.push_back(static_cast<uint8_t>((x + y) % 2));
  }
  struct Case {
    const char* name;
    std::vector<Rgb> table;
    uint16_t bits;
  };
  const std::vector<Case> cases = {
      {"black first", {{0, 0, 0}, {255, 255, 255}}, 1},
      {"white first", {{255, 255, 255}, {0, 0, 0}}, 1},
      {"two other colours", {{255, 0, 0}, {0, 0, 255}}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(cd_, CompositeFile({GraphicRecord(), BitmapHeader(9, 2, 1, 2), Segment(2, packed),
                                   ColourTable(c.table)}));
    ASSERT_EQ(filter_.Run(cd_, tif_), QEL_EXPORT_OK);
    const TiffInfo info = ReadTiff(tif_);
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.bits, c.bits);
    if (c.bits == 1) {
      EXPECT_EQ(info.compression, COMPRESSION_CCITTFAX4);
    }
    ASSERT_EQ(info.pixels.size(), 18u);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 9; ++x)
        ASSERT_EQ(info.pixels[y * 9 + x], c.table[(x + y) % 2]) << x << "," << y;
  }
}

TEST_F(RecordsTest, OtherRecordsAroundThePictureArePassedOver) {
  // A paragraph record (one-byte header, odd length 3 with its pad) and a 16-bit-length
  // record between the picture's own records.
  const Bytes paragraph{0x81, 0x03, 0x00};
  const Bytes shortForm{0x85, 0xFF, 0x08, 0x00, 1, 0, 0, 10};
  WriteBytes(cd_, CompositeFile({paragraph, GraphicRecord(), shortForm, BitmapHeader(63, 3, 1, 16),
                                 Segment(3, OddWidthRows(3)), paragraph,
                                 ColourTable(SixteenColours())}));
  EXPECT_EQ(filter_.Run(cd_, tif_), QEL_EXPORT_OK);
  EXPECT_TRUE(ReadTiff(tif_).ok);
}

TEST_F(RecordsTest, DamagedFilesFailAndLeaveNoOutput) {
  const Bytes good = ArchiveIcon();
  Bytes badIndex = OddWidthRows(3);
  badIndex[5] = 16;  // beyond the 16-entry table
  Bytes longPacket = OddWidthRows(3);
  longPacket[0] = 64;  // more than a packet holds and more than the row
  Bytes shortRow = OddWidthRows(3);
  shortRow.resize(shortRow.size() - 2);  // last row ends early
  Bytes badLength = good;
  badLength[2 + 28 + 2] = 5;  // bitmap header length shorter than its own header
  Bytes pastEnd = good;
  pastEnd[2 + 2] = 0xFF;  // graphic record longer than the file
  struct Case {
    const char* name;
    Bytes file;
    uint16_t expected;
  };
  const auto icon = [](std::vector<Bytes> records) { return CompositeFile(records); };
  const std::vector<Case> cases = {
      {"empty file", {}, QEL_EXPORT_BAD_INPUT},
      {"data-type word only", {1, 0}, QEL_EXPORT_BAD_INPUT},
      {"wrong data-type word", CompositeFile({GraphicRecord()}, 2), QEL_EXPORT_BAD_INPUT},
      {"truncated in a record", Bytes(good.begin(), good.end() - 20), QEL_EXPORT_BAD_INPUT},
      {"truncated in a header", Bytes(good.begin(), good.begin() + 2 + 28 + 3),
       QEL_EXPORT_BAD_INPUT},
      {"record length below its header", badLength, QEL_EXPORT_BAD_INPUT},
      {"record length past the end", pastEnd, QEL_EXPORT_BAD_INPUT},
      {"no bitmap header",
       icon({GraphicRecord(), Segment(3, OddWidthRows(3)), ColourTable(SixteenColours())}),
       QEL_EXPORT_BAD_INPUT},
      {"no graphic record",
       icon({BitmapHeader(63, 3, 1, 16), Segment(3, OddWidthRows(3)), ColourTable(SixteenColours())}),
       QEL_EXPORT_BAD_INPUT},
      {"no colour table", icon({GraphicRecord(), BitmapHeader(63, 3, 1, 16), Segment(3, OddWidthRows(3))}),
       QEL_EXPORT_BAD_INPUT},
      {"colour table of the wrong size",
       icon({GraphicRecord(), BitmapHeader(63, 3, 1, 16), Segment(3, OddWidthRows(3)),
             ColourTable({{0, 0, 0}, {1, 1, 1}})}),
       QEL_EXPORT_BAD_INPUT},
      {"index beyond the colour table",
       icon({GraphicRecord(), BitmapHeader(63, 3, 1, 16), Segment(3, badIndex),
             ColourTable(SixteenColours())}),
       QEL_EXPORT_BAD_INPUT},
      {"packet longer than the row",
       icon({GraphicRecord(), BitmapHeader(63, 3, 1, 16), Segment(3, longPacket),
             ColourTable(SixteenColours())}),
       QEL_EXPORT_BAD_INPUT},
      {"row cut short",
       icon({GraphicRecord(), BitmapHeader(63, 3, 1, 16), Segment(3, shortRow),
             ColourTable(SixteenColours())}),
       QEL_EXPORT_BAD_INPUT},
      {"scan lines short of the height",
       icon({GraphicRecord(), BitmapHeader(63, 4, 1, 16), Segment(3, OddWidthRows(3)),
             ColourTable(SixteenColours())}),
       QEL_EXPORT_BAD_INPUT},
      {"more segments than the header says",
       icon({GraphicRecord(), BitmapHeader(63, 6, 1, 16), Segment(3, OddWidthRows(3)),
             Segment(3, OddWidthRows(3)), ColourTable(SixteenColours())}),
       QEL_EXPORT_BAD_INPUT},
      {"fewer segments than the header says",
       icon({GraphicRecord(), BitmapHeader(63, 3, 2, 16), Segment(3, OddWidthRows(3)),
             ColourTable(SixteenColours())}),
       QEL_EXPORT_BAD_INPUT},
      {"one bit per pixel",
       icon({GraphicRecord(), BitmapHeader(63, 3, 1, 16, 1), Segment(3, OddWidthRows(3)),
             ColourTable(SixteenColours())}),
       QEL_EXPORT_BAD_INPUT},
      {"width 0",
       icon({GraphicRecord(), BitmapHeader(0, 3, 1, 16), Segment(3, Bytes{0, 0, 0}),
             ColourTable(SixteenColours())}),
       QEL_EXPORT_BAD_INPUT},
      {"two pictures", icon({GraphicRecord(), GraphicRecord()}), QEL_EXPORT_BAD_INPUT},
      {"too many pixels",
       icon({GraphicRecord(), BitmapHeader(0xFFFF, 0xFFFF, 1, 16), Segment(3, OddWidthRows(3)),
             ColourTable(SixteenColours())}),
       QEL_EXPORT_TOO_LARGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(cd_, c.file);
    WriteBytes(tif_, Bytes{'o', 'l', 'd'});  // a stale file under the output name goes too
    EXPECT_EQ(filter_.Run(cd_, tif_), c.expected);
    EXPECT_FALSE(Exists(tif_));
    EXPECT_EQ(Entries(), 1u) << "only the source file is left";
  }
}

TEST_F(RecordsTest, BadCallsAreRefused) {
  WriteBytes(cd_, ArchiveIcon());
  QelExportBlock block{};
  std::snprintf(block.sourceFile, sizeof block.sourceFile, "%s", cd_.c_str());
  EXPECT_EQ(filter_.proc()(nullptr, 2, 0, 0, tif_.c_str()), QEL_EXPORT_BAD_ARGUMENT);
  EXPECT_EQ(filter_.proc()(&block, 2, 0, 0, nullptr), QEL_EXPORT_BAD_ARGUMENT);
  EXPECT_EQ(filter_.proc()(&block, 2, 0, 0, ""), QEL_EXPORT_BAD_ARGUMENT);
  EXPECT_EQ(filter_.Run(cd_, tif_, 3), QEL_EXPORT_BAD_ARGUMENT);
  EXPECT_FALSE(Exists(tif_));
  // The output named as the source would destroy it: refused, and the source is kept.
  EXPECT_EQ(filter_.Run(cd_, cd_), QEL_EXPORT_BAD_ARGUMENT);
  EXPECT_EQ(qelfilter_test::ReadBytes(cd_), ArchiveIcon());
  // A source name filling the whole field without a terminator.
  QelExportBlock full{};
  std::memset(full.sourceFile, 'a', sizeof full.sourceFile);
  EXPECT_EQ(filter_.proc()(&full, 2, 0, 0, tif_.c_str()), QEL_EXPORT_BAD_ARGUMENT);
  // A source that does not exist, and an output in a folder that does not exist.
  EXPECT_EQ(filter_.Run(dir_.Path("missing.cd"), tif_), QEL_EXPORT_READ_ERROR);
  EXPECT_EQ(filter_.Run(cd_, dir_.Path("no/such/out.tif")), QEL_EXPORT_WRITE_ERROR);
  EXPECT_FALSE(Exists(tif_));
}

TEST_F(RecordsTest, SourceNameIsReadUpToItsTerminatorOnly) {
  // A long path in a block of just the name's size (AddressSanitizer sees any read beyond).
  const std::string deep = dir_.Path(std::string(200, 'd'));
  std::filesystem::create_directories(deep + "/" + std::string(200, 'e'));
  const std::string source = deep + "/" + std::string(200, 'e') + "/in.cd";
  ASSERT_GT(source.size(), 400u);
  WriteBytes(source, ArchiveIcon());
  auto block = std::make_unique<char[]>(source.size() + 1);
  std::memcpy(block.get(), source.c_str(), source.size() + 1);
  EXPECT_EQ(filter_.proc()(reinterpret_cast<QelExportBlock*>(block.get()), 2, 0, 0, tif_.c_str()),
            QEL_EXPORT_OK);
  EXPECT_TRUE(ReadTiff(tif_).ok);
}

TEST_F(RecordsTest, ExistingOutputIsReplaced) {
  WriteBytes(tif_, Bytes(5000, 'x'));
  WriteBytes(cd_, ArchiveIcon());
  ASSERT_EQ(filter_.Run(cd_, tif_), QEL_EXPORT_OK);
  EXPECT_TRUE(ReadTiff(tif_).ok);
}

}  // namespace
}  // namespace qelixtiff_test
