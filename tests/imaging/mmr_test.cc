// mmr_test.cc - qelDnMMR: every readable format into a group 4 TIFF whose pixels, decoded by
// the libtiff and netpbm tools, equal the source as those tools see it.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstring>

#include "imaging_support.h"
#include "qeldnmmr.h"

using namespace imgtest;

namespace {

// Fixture for qelDnMMR. Each test prepares input files in its own folder, passes them through
// Compress and compares the returned pages with a picture known beforehand. Google Test builds a
// new fixture object for each test, so neither the folder nor the source picture carries over;
// within one test, however, repeated calls of Compress share the name out.tif.
class MmrTest : public ::testing::Test {
 protected:
  // Runs before each test body. A failed ASSERT here makes Google Test skip the body, so the tests
  // can rely on src.pbm and on a width above 0.
  void SetUp() override {
    source_ = MakeTextPicture(dir_, "src.pbm", "Bilevel 123\nsecond line");
    ASSERT_GT(source_.width, 0u);
    ASSERT_NE(source_.width % 8, 0u) << "a width that is no multiple of 8 shows padding faults";
  }

  // Compresses file with the descriptor and returns the pages of the result.
  std::vector<Pixels> Compress(const std::string& file, const QelDfDdd& ddd,
                               uint16_t expectPages = 1) {
    // The name is fixed, so each call replaces the result of the one before. A test that reads
    // tags after Compress therefore sees the last file written.
    const std::string out = dir_.Path("out.tif");
    // 99 matches no page count the tests expect, so a call that never stores a count is noticed.
    uint16_t pages = 99;
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. The helper goes
    // on after a failure, so callers must check the number of pages before they index the result.
    EXPECT_EQ(qelDnMMR(file.c_str(), out.c_str(), &pages, &ddd), 0);
    EXPECT_EQ(pages, expectPages);
    // The page count is checked twice: as qelDnMMR reports it and as the number of pages libtiff
    // finds in the file.
    const std::vector<uint16_t> comp = TiffCompressions(out);
    EXPECT_EQ(comp.size(), expectPages);
    for (uint16_t c : comp) EXPECT_EQ(c, COMPRESSION_CCITTFAX4);
    return TiffPagesByTools(dir_, out);
  }

  TempDir dir_;
  Pixels source_;
};

// All rows start from the same src.pbm, so one expected picture serves them all; only the
// container, compression, bit order or tiling differs.
TEST_F(MmrTest, EveryFormatGivesTheSourcePixels) {
  struct Case {
    const char* name;
    const char* command;  // makes in.x from src.pbm
    int32_t format;
  };
  // The tiffcp rows go through an uncompressed t.tif and then change a single property. The 16 by
  // 16 tiles obey the TIFF rule that tile sides are multiples of 16.
  const Case cases[] = {
      {"TIFF uncompressed min-is-black", "pnmtotiff -none src.pbm > in.x", QELDF_FORMAT_TIF},
      {"TIFF G3 1-D", "pnmtotiff -g3 src.pbm > in.x", QELDF_FORMAT_TIF},
      {"TIFF G3 2-D", "pnmtotiff -g3 -2d src.pbm > in.x", QELDF_FORMAT_TIF},
      {"TIFF G4", "pnmtotiff -g4 src.pbm > in.x", QELDF_FORMAT_TIF},
      {"TIFF LZW",
       "pnmtotiff -none src.pbm > t.tif && tiffcp -c lzw t.tif in.x", QELDF_FORMAT_TIF},
      {"TIFF G3 lsb-first fill order",
       "pnmtotiff -none src.pbm > t.tif && tiffcp -f lsb2msb -c g3 t.tif in.x", QELDF_FORMAT_TIF},
      {"TIFF tiled", "pnmtotiff -none src.pbm > t.tif && tiffcp -t -w 16 -l 16 t.tif in.x",
       QELDF_FORMAT_TIF},
      {"BMP 40-byte header", "ppmtobmp -windows src.pbm > in.x", QELDF_FORMAT_BMP},
      {"BMP 12-byte core header", "ppmtobmp -os2 src.pbm > in.x", QELDF_FORMAT_BMP},
      {"PCX", "ppmtopcx src.pbm > in.x", QELDF_FORMAT_PCX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The commands use bare file names and so depend on the cd; && keeps them from running
    // elsewhere if it fails. Every case writes in.x anew.
    ASSERT_TRUE(Shell("cd " + dir_.Path("") + " && " + c.command));
    const std::vector<Pixels> pages = Compress(dir_.Path("in.x"), Ddd(c.format));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], source_);
  }
}

// Patches the bytes of one tool-made BMP in three ways and expects the same picture each time:
// rows reversed, resolution set, palette and bits both inverted.
TEST_F(MmrTest, TopDownBmpAndSwappedPaletteGiveTheSourcePixels) {
  ASSERT_TRUE(Shell("ppmtobmp -windows " + dir_.Path("src.pbm") + " > " + dir_.Path("b.bmp")));
  const std::vector<uint8_t> bottomUp = ReadAll(dir_.Path("b.bmp"));
  // 62 bytes are the 14-byte file header, the 40-byte info header and two palette entries of 4
  // bytes. The patches below write into this range, and pixel data must follow it.
  ASSERT_GT(bottomUp.size(), 62u);
  uint32_t offset;
  // Byte 10 of the file header holds the position of the pixel data. memcpy is used because that
  // position is not aligned for a 32-bit read; the bytes are taken in host order, which has to be
  // little-endian like the file.
  std::memcpy(&offset, &bottomUp[10], 4);
  // BMP rows are padded to whole 4-byte units: a width of 33 gives (33 + 31) / 32 = 2 units, so 8
  // bytes.
  const size_t stride = ((source_.width + 31) / 32) * 4;

  // Top-down: the rows in the other order and a negative height.
  std::vector<uint8_t> topDown = bottomUp;
  // With 3 rows, row 0 takes old row 2, row 1 stays and row 2 takes old row 0. Reading from the
  // untouched copy keeps a row from being overwritten before it is used.
  for (uint32_t y = 0; y < source_.height; ++y)
    std::memcpy(&topDown[offset + y * stride],
                &bottomUp[offset + (source_.height - 1 - y) * stride], stride);
  // The cast comes before the minus sign, as negating the unsigned height would not give a signed
  // value. The height field lies at byte 22, 8 bytes into the info header.
  const int32_t negative = -int32_t(source_.height);
  std::memcpy(&topDown[22], &negative, 4);
  WriteAll(dir_.Path("td.bmp"), topDown);
  {
    SCOPED_TRACE("top-down");
    const std::vector<Pixels> pages = Compress(dir_.Path("td.bmp"), Ddd(QELDF_FORMAT_BMP));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], source_);
  }

  // Pixels per metre in the header give the TIFF's resolution (11811/m = 300 dpi).
  std::vector<uint8_t> withRes = bottomUp;
  // 11811 * 0.0254 is 299.9994 and 5906 * 0.0254 is 150.0124, so the exact 300 and 150 expected
  // below need rounding to whole dpi. Two different values also reveal exchanged axes.
  const uint32_t xPpm = 11811, yPpm = 5906;
  std::memcpy(&withRes[38], &xPpm, 4);
  std::memcpy(&withRes[42], &yPpm, 4);
  WriteAll(dir_.Path("res.bmp"), withRes);
  {
    SCOPED_TRACE("resolution");
    const std::vector<Pixels> pages = Compress(dir_.Path("res.bmp"), Ddd(QELDF_FORMAT_BMP));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], source_);
    TIFF* t = TIFFOpen(dir_.Path("out.tif").c_str(), "r");
    ASSERT_NE(t, nullptr);
    // Zero stays in place when a tag is absent, so a missing resolution fails the comparison.
    float xr = 0, yr = 0;
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &xr);
    TIFFGetField(t, TIFFTAG_YRESOLUTION, &yr);
    TIFFClose(t);
    EXPECT_EQ(xr, 300.0f);
    EXPECT_EQ(yr, 150.0f);
  }

  // Swapped palette with inverted bits: the same picture, so the same result.
  std::vector<uint8_t> swapped = bottomUp;
  // The two palette entries start at bytes 54 and 58; all 4 bytes of each change places.
  for (int k = 0; k < 4; ++k) std::swap(swapped[54 + k], swapped[58 + k]);
  // Inverting everything from the pixel offset onward also flips the padding, which must have no
  // effect on the picture.
  for (size_t i = offset; i < swapped.size(); ++i) swapped[i] = uint8_t(~swapped[i]);
  WriteAll(dir_.Path("sw.bmp"), swapped);
  ASSERT_TRUE(Shell("bmptopnm " + dir_.Path("sw.bmp") + " > " + dir_.Path("sw.pnm")));
  ASSERT_EQ(ReadPnm(dir_.Path("sw.pnm")), source_) << "the oracle reads the swapped file";
  {
    SCOPED_TRACE("swapped palette");
    const std::vector<Pixels> pages = Compress(dir_.Path("sw.bmp"), Ddd(QELDF_FORMAT_BMP));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], source_);
  }
}

TEST_F(MmrTest, RawRowsInEveryLayout) {
  // The PBM body is exactly MSB-first rows with 1 = black behind a header.
  const std::vector<uint8_t> pbm = ReadAll(dir_.Path("src.pbm"));
  const uint32_t rowBytes = (source_.width + 7) / 8;
  // The PBM header is text of varying length, so its size is found from the end: whatever precedes
  // the rows is header.
  const uint32_t header = uint32_t(pbm.size() - size_t{rowBytes} * source_.height);
  // Mirrors a byte: bit i moves to bit 7 - i, so 0x01 becomes 0x80 and 0xB0 becomes 0x0D.
  auto reverse = [](uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = uint8_t(r | (((b >> i) & 1) << (7 - i)));
    return r;
  };
  struct Case {
    const char* name;
    uint8_t flags;
    uint32_t stride;  // 0: packed
    // When false, the descriptor carries height 0 and the rows have to be counted from the file
    // size, after the header is taken off.
    bool givenHeight;
  };
  const Case cases[] = {{"packed, header skipped", 0, 0, true},
                        {"height from file size", 0, 0, false},
                        {"one is white", QELIMG_RAW_ONE_IS_WHITE, 0, true},
                        {"lsb first", QELIMG_RAW_LSB_FIRST, 0, true},
                        {"both flags, padded rows", 3, rowBytes + 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t stride = c.stride ? c.stride : rowBytes;
    std::vector<uint8_t> file(pbm.begin(), pbm.begin() + header);
    for (uint32_t y = 0; y < source_.height; ++y) {
      for (uint32_t i = 0; i < stride; ++i) {
        // Only rowBytes bytes come from the PBM, since reading on would run into the next row. The
        // filler 0x5A mixes ones and zeros, so padding taken for pixels would show.
        uint8_t b = i < rowBytes ? pbm[header + y * rowBytes + i] : 0x5A;
        // Mirroring and inverting can be done in either order with the same result. Both also
        // apply to the filler bytes.
        if (c.flags & QELIMG_RAW_LSB_FIRST) b = reverse(b);
        if (c.flags & QELIMG_RAW_ONE_IS_WHITE) b = uint8_t(~b);
        file.push_back(b);
      }
    }
    if (!c.givenHeight) file.resize(file.size() + stride / 2, 0xFF);  // a partial row: ignored
    WriteAll(dir_.Path("raw.img"), file);
    // The stride goes in as the table has it, so 0 reaches the library for packed rows, while the
    // loop above worked with the real row length.
    const QelDfDdd ddd = RawDdd(source_.width, c.givenHeight ? source_.height : 0,
                                c.stride, header, c.flags, 300, 150);
    const std::vector<Pixels> pages = Compress(dir_.Path("raw.img"), ddd);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], source_);
  }
  // The resolution of the descriptor reaches the TIFF.
  TIFF* t = TIFFOpen(dir_.Path("out.tif").c_str(), "r");
  ASSERT_NE(t, nullptr);
  // The open file is the last case's result; as every case passes 300 and 150, any of them would
  // serve.
  float xr = 0, yr = 0;
  TIFFGetField(t, TIFFTAG_XRESOLUTION, &xr);
  TIFFGetField(t, TIFFTAG_YRESOLUTION, &yr);
  TIFFClose(t);
  EXPECT_EQ(xr, 300.0f);
  EXPECT_EQ(yr, 150.0f);
}

// The pages differ in text and in source compression, so a lost or exchanged page, or a decoder
// setting kept from the page before, would change the comparison. tiffcp joins its inputs in the
// order given.
TEST_F(MmrTest, MultiPageTiffKeepsEveryPageInOrder) {
  const Pixels p2 = MakeTextPicture(dir_, "p2.pbm", "page two");
  const Pixels p3 = MakeTextPicture(dir_, "p3.pbm", "3");
  ASSERT_TRUE(Shell("cd " + dir_.Path("") +
                  " && pnmtotiff -g4 src.pbm > a.tif && pnmtotiff -g3 p2.pbm > b.tif &&"
                  " pnmtotiff -none p3.pbm > c.tif && tiffcp a.tif b.tif c.tif multi.tif"));
  const std::vector<Pixels> pages = Compress(dir_.Path("multi.tif"), Ddd(QELDF_FORMAT_TIF), 3);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0], source_);
  EXPECT_EQ(pages[1], p2);
  EXPECT_EQ(pages[2], p3);
}

TEST_F(MmrTest, TwoColourPaletteTiffTakesBlackFromItsColourMap) {
  // Written here with libtiff, as no tool at hand makes a 1-bit palette TIFF. Pixel bits are
  // a diagonal pattern; the colour map decides which bit value is black.
  const uint32_t w = 13, h = 5;
  // The pixel bits are the same in both rounds and only the colour map changes, so the two
  // expected pictures are exact opposites.
  for (bool zeroIsBlack : {true, false}) {
    SCOPED_TRACE(zeroIsBlack ? "index 0 black" : "index 0 white");
    const std::string path = dir_.Path("pal.tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    uint16_t map[2] = {uint16_t(zeroIsBlack ? 0 : 65535), uint16_t(zeroIsBlack ? 65535 : 0)};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    // libtiff takes three arrays, for red, green and blue, each with 2^BitsPerSample entries, here
    // 2. The depth is therefore set before the map. Using one array three times gives pure black
    // and pure white.
    TIFFSetField(t, TIFFTAG_COLORMAP, map, map, map);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    Pixels expect{w, h, {}};
    for (uint32_t y = 0; y < h; ++y) {
      uint8_t row[2] = {0, 0};
      for (uint32_t x = 0; x < w; ++x) {
        const bool bit = (x + y) % 3 == 0;
        // The leftmost pixel is the highest bit: x = 9 sets 0x40 in the second byte. Bits 13 to 15
        // of the row stay 0 as padding.
        if (bit) row[x / 8] |= uint8_t(0x80 >> (x % 8));
        // With index 0 black, a 0 bit is black: false != true gives 1. With index 0 white, false
        // != false gives 0 and only 1 bits are black.
        expect.black.push_back(bit != zeroIsBlack);
      }
      ASSERT_GE(TIFFWriteScanline(t, row, y, 0), 0);
    }
    // Closing writes the TIFF directory, so it has to happen before Compress opens the file.
    TIFFClose(t);
    const std::vector<Pixels> pages = Compress(path, Ddd(QELDF_FORMAT_TIF));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], expect);
  }
}

TEST_F(MmrTest, GreyTiffIsThresholdedAtHalfBrightness) {
  // A grey ramp: samples below 128 are black.
  Pixels expect{40, 3, {}};
  std::string pgm = "P5\n40 3\n255\n";
  std::vector<uint8_t> bytes(pgm.begin(), pgm.end());
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 40; ++x) {
      // The ramp steps from 124 at x = 19 to 130 at x = 20, plus y. At x = 39 the sum exceeds 255
      // in the lower rows and wraps: 255 + 1 becomes 0, hence black. The expectation uses the
      // wrapped value, so it agrees with the file.
      const uint8_t v = uint8_t((x * 255) / 39 + y);
      bytes.push_back(v);
      expect.black.push_back(v < 128);
    }
  WriteAll(dir_.Path("g.pgm"), bytes);
  ASSERT_TRUE(Shell("pnmtotiff " + dir_.Path("g.pgm") + " > " + dir_.Path("g.tif")));
  const std::vector<Pixels> pages = Compress(dir_.Path("g.tif"), Ddd(QELDF_FORMAT_TIF));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0], expect);
}

// The input is a valid TIFF throughout, so the failure can only come from the format number in the
// descriptor.
TEST_F(MmrTest, UnsupportedFormatsFailCleanlyAndLeaveNothingUsable) {
  ASSERT_TRUE(Shell("cd " + dir_.Path("") + " && pnmtotiff -g4 src.pbm > in.tif"));
  const int32_t formats[] = {QELDF_FORMAT_NONE, QELDF_FORMAT_TXT, QELDF_FORMAT_DCX,
                             QELDF_FORMAT_PS, 1012345};
  for (int32_t f : formats) {
    SCOPED_TRACE(f);
    const std::string out = dir_.Path("out.tif");
    // Old content is put in place first, so the check below proves that a refused call does not
    // leave an earlier result to be mistaken for its own.
    WriteAll(out, {1, 2, 3});
    uint16_t pages = 7;
    const QelDfDdd ddd = Ddd(f);
    EXPECT_EQ(qelDnMMR(dir_.Path("in.tif").c_str(), out.c_str(), &pages, &ddd),
              QELIMG_UNSUPPORTED);
    EXPECT_EQ(pages, 0);
    EXPECT_TRUE(ReadAll(out).empty());
  }
}

// The page count pointer is null in every call. The read and write errors further down show that
// this alone is no argument error.
TEST_F(MmrTest, MissingArgumentsAndFiles) {
  const QelDfDdd ddd = Ddd(QELDF_FORMAT_BMP);
  const std::string out = dir_.Path("out.tif");
  EXPECT_EQ(qelDnMMR(nullptr, out.c_str(), nullptr, &ddd), QELIMG_BAD_ARGUMENT);
  EXPECT_EQ(qelDnMMR("", out.c_str(), nullptr, &ddd), QELIMG_BAD_ARGUMENT);
  EXPECT_EQ(qelDnMMR(out.c_str(), nullptr, nullptr, &ddd), QELIMG_BAD_ARGUMENT);
  EXPECT_EQ(qelDnMMR(out.c_str(), out.c_str(), nullptr, nullptr), QELIMG_BAD_ARGUMENT);
  EXPECT_EQ(qelDnMMR(dir_.Path("none.bmp").c_str(), out.c_str(), nullptr, &ddd),
            QELIMG_READ_ERROR);
  const QelDfDdd tif = Ddd(QELDF_FORMAT_TIF);
  EXPECT_EQ(qelDnMMR(dir_.Path("none.tif").c_str(), out.c_str(), nullptr, &tif),
            QELIMG_READ_ERROR);
  // A readable BMP makes sure the source is accepted and only the missing destination folder can
  // cause the error.
  ASSERT_TRUE(Shell("ppmtobmp " + dir_.Path("src.pbm") + " > " + dir_.Path("in.bmp")));
  EXPECT_EQ(qelDnMMR(dir_.Path("in.bmp").c_str(), dir_.Path("no/such/dir.tif").c_str(),
                     nullptr, &ddd),
            QELIMG_WRITE_ERROR);
  // The destination is the source under another name: refused, the source stays as it was.
  const std::vector<uint8_t> before = ReadAll(dir_.Path("in.bmp"));
  // A hard link gives one file two names, so comparing the path strings would not reveal that
  // source and destination are the same.
  ASSERT_TRUE(Shell("ln " + dir_.Path("in.bmp") + " " + dir_.Path("link.bmp")));
  EXPECT_EQ(qelDnMMR(dir_.Path("in.bmp").c_str(), dir_.Path("link.bmp").c_str(), nullptr, &ddd),
            QELIMG_BAD_ARGUMENT);
  EXPECT_EQ(ReadAll(dir_.Path("in.bmp")), before);
}

}  // namespace
