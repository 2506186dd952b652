// Round trips: pictures made by netpbm tools go through the import filter IPICT into picture
// records and through IXTIFF back into TIFF files whose pixels, as tifftopnm decodes them,
// equal the original pictures.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "ixtiff_support.h"

namespace qelixtiff_test {
namespace {

using qelfilter_test::Image;
using qelfilter_test::LoadedFilter;
using qelfilter_test::ReadPnm;
using qelfilter_test::Shell;
using qelfilter_test::TempDir;

// A picture of n distinct colours in a diagonal pattern, so rows and columns differ.
Image ColourPattern(uint32_t w, uint32_t h, unsigned n) {
  Image img{w, h, {}};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // One step right adds 3 and one step down adds 5 before the modulo, so a swapped or shifted
      // axis shows up. With n = 12, pixel (1,0) gets colour 3 and pixel (0,1) gets colour 5.
      const unsigned i = (x * 3 + y * 5) % n;
      // The middle component keeps the colours apart: for i from 0 to 199 it runs from 200 down to
      // 1 without a repeat. The other two wrap at 256 (i = 24 gives 264, stored as 8), so n must
      // not exceed 200 if all the colours are to be distinct.
      img.pixels.push_back(Rgb{static_cast<uint8_t>(i * 11), static_cast<uint8_t>(200 - i % 200),
                               static_cast<uint8_t>(i * 37)});
    }
  return img;
}

class RoundTripTest : public ::testing::Test {
 protected:
  LoadedFilter import_{"IPICT"};
  ExportFilter export_;
  TempDir dir_;

  void SetUp() override {
    // The filters are checked before the tools, so a filter that does not load is a failure even
    // on a machine without netpbm. A missing tool skips the test instead.
    ASSERT_TRUE(import_.ok());
    ASSERT_TRUE(export_.ok());
    for (const char* tool : {"pbmtext", "pbmmake", "ppmtobmp", "ppmtopcx", "pnmtotiff",
                             "tifftopnm", "pgmramp"})
      if (!qelfilter_test::HaveTool(tool)) GTEST_SKIP() << tool << " not installed";
  }

  // Imports picture, exports the records again; the TIFF's pixels must equal original's.
  void RoundTrip(const std::string& original, const std::string& picture, uint16_t bits,
                 uint16_t photometric, uint16_t compression) {
    // These three paths are the same on each call, so in the table test every case writes over the
    // files of the case before.
    const std::string cd = dir_.Path("pic.cd"), tif = dir_.Path("out.tif"),
                      back = dir_.Path("back.pnm");
    ASSERT_EQ(import_.Run(picture, cd), 0);
    ASSERT_EQ(export_.Run(cd, tif), QEL_EXPORT_OK);
    const TiffInfo info = ReadTiff(tif);
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.bits, bits);
    EXPECT_EQ(info.samples, 1);
    EXPECT_EQ(info.photometric, photometric);
    EXPECT_EQ(info.compression, compression);
    // A separate program decodes the TIFF, so an error that the export filter made consistently
    // would still be noticed.
    ASSERT_TRUE(Shell("tifftopnm " + tif + " > " + back));
    Image expected, got;
    ASSERT_TRUE(ReadPnm(original, &expected));
    ASSERT_TRUE(ReadPnm(back, &got));
    EXPECT_EQ(got.width, expected.width);
    EXPECT_EQ(got.height, expected.height);
    // Must be an ASSERT: the loop below indexes got.pixels with the size of expected.pixels.
    ASSERT_EQ(got.pixels.size(), expected.pixels.size());
    // Differing pixels are counted and checked once, so a wrong picture gives one failure with a
    // number rather than one message per pixel.
    size_t differing = 0;
    for (size_t i = 0; i < expected.pixels.size(); ++i)
      if (!(got.pixels[i] == expected.pixels[i])) ++differing;
    EXPECT_EQ(differing, 0u);
  }
};

TEST_F(RoundTripTest, ToolPicturesComeBackPixelForPixel) {
  // The widths 37 and 101 are not multiples of four, so rows need padding in BMP and a mistake
  // there would shift the pixels.
  qelfilter_test::WritePpm(dir_.Path("c12.ppm"), ColourPattern(37, 23, 12));
  qelfilter_test::WritePpm(dir_.Path("c200.ppm"), ColourPattern(101, 19, 200));
  struct Case {
    const char* name;
    std::string original;  // the picture as netpbm holds it
    std::string make;      // makes pic.in from it
    // What the TIFF must look like: the black and white pictures come out with 1 bit and fax
    // compression, all others as an 8-bit LZW palette, including the grey ramp and the picture of
    // just 12 colours.
    uint16_t bits, photometric, compression;
  };
  const std::string in = dir_.Path("pic.in");
  const std::vector<Case> cases = {
      {"text, TIFF group 4", "text.pbm", "pnmtotiff -g4 text.pbm > " + in, 1,
       PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4},
      {"text, BMP", "text.pbm", "ppmtobmp -windows text.pbm > " + in, 1, PHOTOMETRIC_MINISWHITE,
       COMPRESSION_CCITTFAX4},
      {"white page 50 x 30, PCX", "white.pbm", "ppmtopcx white.pbm > " + in, 1,
       PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4},
      {"black box 17 x 5, BMP", "black.pbm", "ppmtobmp -os2 black.pbm > " + in, 1,
       PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4},
      {"12 colours, BMP", "c12.ppm", "ppmtobmp -windows c12.ppm > " + in, 8, PHOTOMETRIC_PALETTE,
       COMPRESSION_LZW},
      {"200 colours, PCX", "c200.ppm", "ppmtopcx -8bit c200.ppm > " + in, 8, PHOTOMETRIC_PALETTE,
       COMPRESSION_LZW},
      {"grey ramp, TIFF", "ramp.pgm", "pnmtotiff -none ramp.pgm > " + in, 8, PHOTOMETRIC_PALETTE,
       COMPRESSION_LZW},
  };
  // The commands name their files relative to the temporary directory, so each one carries this
  // prefix.
  const std::string cdDir = "cd " + dir_.Path("") + " && ";
  ASSERT_TRUE(Shell(cdDir + "pbmtext -builtin fixed 'Export 7' > text.pbm"));
  ASSERT_TRUE(Shell(cdDir + "pbmmake -white 50 30 > white.pbm"));
  ASSERT_TRUE(Shell(cdDir + "pbmmake -black 17 5 > black.pbm"));
  ASSERT_TRUE(Shell(cdDir + "pgmramp -lr 70 9 > ramp.pgm"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Shell(cdDir + c.make));
    // An ASSERT that fails inside RoundTrip leaves that helper alone; the loop still goes on to
    // the next case.
    RoundTrip(dir_.Path(c.original), in, c.bits, c.photometric, c.compression);
  }
}

TEST_F(RoundTripTest, PictureOfSeveralSegments) {
  // 400 pixels a row pack into 407 bytes, so 157 rows fill a segment: three segments.
  const std::string ppm = dir_.Path("big.ppm"), bmp = dir_.Path("big.bmp"),
                    cd = dir_.Path("big.cd");
  qelfilter_test::WritePpm(ppm, ColourPattern(400, 400, 200));
  ASSERT_TRUE(Shell("ppmtobmp " + ppm + " > " + bmp));
  ASSERT_EQ(import_.Run(bmp, cd), 0);
  // Starts at 1 so that the check for 0 below proves the value was written.
  uint16_t status = 1;
  const auto pic = qelfilter_test::DecodePictureRecords(qelfilter_test::EnumRecords(cd, &status));
  ASSERT_EQ(status, 0);
  ASSERT_EQ(pic.error, "");
  // 400 rows split into 157 + 157 + 86.
  EXPECT_EQ(pic.segmentCount, 3);
  // Imports the same BMP once more, into the helper's own file; big.cd served for counting the
  // segments.
  RoundTrip(ppm, bmp, 8, PHOTOMETRIC_PALETTE, COMPRESSION_LZW);
}

}  // namespace
}  // namespace qelixtiff_test
