// x2p_test.cc - qelDnX2P: counting the images of a file and writing one as PCX, checked
// byte by byte at the header and by pcxtoppm for the pixels.
#include <gtest/gtest.h>

#include "imaging_support.h"
#include "qeldnx2p.h"

using namespace imgtest;

namespace {

// Fixture for the two forms of qelDnX2P: with no destination it counts the images, with one it
// writes the image whose number is passed in. Count and Convert wrap these forms, and the pictures
// in pages_ are what a converted image has to match once pcxtoppm has decoded it.
class X2pTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pages_.push_back(MakeTextPicture(dir_, "p1.pbm", "first page"));
    pages_.push_back(MakeTextPicture(dir_, "p2.pbm", "the second\npage"));
    pages_.push_back(MakeTextPicture(dir_, "p3.pbm", "3"));
    for (const Pixels& p : pages_) ASSERT_GT(p.width, 0u);
    // The order of the tiffcp inputs must follow pages_, because the tests take image n to be
    // pages_[n - 1]. The single-image files are all made from the first picture. The && chain
    // makes any failed step fail the setup.
    ASSERT_TRUE(Shell("cd " + dir_.Path("") +
                      " && pnmtotiff -g4 p1.pbm > a.tif && pnmtotiff -none p2.pbm > b.tif &&"
                      " pnmtotiff -g3 p3.pbm > c.tif && tiffcp a.tif b.tif c.tif multi.tif &&"
                      " ppmtobmp p1.pbm > one.bmp && ppmtopcx p1.pbm > one.pcx"));
  }

  int32_t Count(const std::string& file, const QelDfDdd& ddd, uint16_t& n) {
    // Preset to a value no test expects, so both a count and the 0 after a failure must have been
    // stored by the call.
    n = 99;
    return qelDnX2P(dir_.Path(file).c_str(), nullptr, &n, 0, 0, 0, 0, &ddd);
  }

  // Writes image n as PCX and returns its pixels as pcxtoppm reads them.
  Pixels Convert(const std::string& file, const QelDfDdd& ddd, uint16_t n) {
    const std::string out = dir_.Path("out.pcx");
    uint16_t number = n;
    EXPECT_EQ(qelDnX2P(dir_.Path(file).c_str(), out.c_str(), &number, 0, 0, 0, 0, &ddd), 0);
    EXPECT_EQ(number, n) << "the image number is an input of the conversion form";
    // An empty picture stands for a decoding failure. It cannot equal an expected page, since
    // SetUp insists on widths above 0.
    if (!Shell("pcxtoppm " + out + " > " + dir_.Path("out.ppm"))) return {};
    return ReadPnm(dir_.Path("out.ppm"));
  }

  TempDir dir_;
  std::vector<Pixels> pages_;
};

TEST_F(X2pTest, CountsPagesOfTiffAndOneForSingleImageFormats) {
  struct Case {
    const char* file;
    int32_t format;
    uint16_t count;
  };
  const Case cases[] = {{"multi.tif", QELDF_FORMAT_TIF, 3},
                        {"a.tif", QELDF_FORMAT_TIF, 1},
                        {"one.bmp", QELDF_FORMAT_BMP, 1},
                        {"one.pcx", QELDF_FORMAT_PCX, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    uint16_t n;
    EXPECT_EQ(Count(c.file, Ddd(c.format), n), 0);
    EXPECT_EQ(n, c.count);
  }
  // Raw rows: the PBM body behind its header.
  const size_t body = size_t{(pages_[0].width + 7) / 8} * pages_[0].height;
  // What remains of the file size after the packed rows is the PBM's text header, which the
  // descriptor then skips.
  const uint32_t header = uint32_t(ReadAll(dir_.Path("p1.pbm")).size() - body);
  uint16_t n;
  // The height is passed as 0, so counting has to work without a stated height.
  EXPECT_EQ(Count("p1.pbm", RawDdd(pages_[0].width, 0, 0, header, 0), n), 0);
  EXPECT_EQ(n, 1);
}

TEST_F(X2pTest, CountingAnUnreadableFileFailsWithCountZero) {
  // A TIFF begins with "II" or "MM", so 64 bytes of 'A' cannot be taken for one.
  WriteAll(dir_.Path("junk.tif"), std::vector<uint8_t>(64, 0x41));
  uint16_t n;
  EXPECT_NE(Count("junk.tif", Ddd(QELDF_FORMAT_TIF), n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(Count("missing.bmp", Ddd(QELDF_FORMAT_BMP), n), QELIMG_READ_ERROR);
  EXPECT_EQ(n, 0);
  // The file itself is a good TIFF; the format in the descriptor is what gets refused.
  EXPECT_EQ(Count("a.tif", Ddd(QELDF_FORMAT_TXT), n), QELIMG_UNSUPPORTED);
  EXPECT_EQ(n, 0);
}

TEST_F(X2pTest, EveryPageOfAMultiPageTiffConvertsToItsPixels) {
  // Image numbers start at 1, while the vector starts at 0.
  for (uint16_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Convert("multi.tif", Ddd(QELDF_FORMAT_TIF), n), pages_[n - 1]);
  }
}

TEST_F(X2pTest, SingleImageFormatsConvert) {
  EXPECT_EQ(Convert("one.bmp", Ddd(QELDF_FORMAT_BMP), 1), pages_[0]);
  EXPECT_EQ(Convert("one.pcx", Ddd(QELDF_FORMAT_PCX), 1), pages_[0]);
}

TEST_F(X2pTest, PcxHeaderIsVersion5RleOneBitOnePlane) {
  // The returned pixels are not needed here; the call is made for the out.pcx it leaves behind.
  Convert("a.tif", Ddd(QELDF_FORMAT_TIF), 1);
  const std::vector<uint8_t> pcx = ReadAll(dir_.Path("out.pcx"));
  // 128 bytes is the fixed PCX header size. The check covers the header reads below and the start
  // of the pixel data.
  ASSERT_GE(pcx.size(), 128u);
  // Joins two bytes, low one first: 0x2C and 0x01 give 44 + 256 = 300. The shift binds tighter
  // than the |.
  auto le16 = [&pcx](size_t at) { return uint32_t(pcx[at] | pcx[at + 1] << 8); };
  EXPECT_EQ(pcx[0], 0x0A);
  EXPECT_EQ(pcx[1], 5);
  EXPECT_EQ(pcx[2], 1);
  EXPECT_EQ(pcx[3], 1);
  EXPECT_EQ(le16(4), 0u);
  EXPECT_EQ(le16(6), 0u);
  // PCX stores the last column and row, not the size: a width of 200 is written as 199.
  EXPECT_EQ(le16(8), pages_[0].width - 1);
  EXPECT_EQ(le16(10), pages_[0].height - 1);
  // Two palette entries of three bytes: index 0 is black and index 1 white.
  const std::vector<uint8_t> palette(pcx.begin() + 16, pcx.begin() + 22);
  EXPECT_EQ(palette, (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));
  EXPECT_EQ(pcx[65], 1);
  const uint32_t lineBytes = le16(66);
  EXPECT_EQ(lineBytes % 2, 0u);
  // Lines are rounded up to whole 16-bit units: a width of 16 gives 2 bytes, a width of 17 gives
  // 4.
  EXPECT_EQ(lineBytes, (pages_[0].width + 15) / 16 * 2);
  EXPECT_EQ(le16(68), 1u);
  // Every RLE run stays within one line: decode line by line.
  size_t at = 128;
  for (uint32_t y = 0; y < pages_[0].height; ++y) {
    uint32_t got = 0;
    while (got < lineBytes) {
      ASSERT_LT(at, pcx.size());
      const uint8_t b = pcx[at++];
      // A byte with both top bits set is a run: its low six bits are the length and the next byte,
      // skipped here by at++, is the value. 0xC5 thus counts 5 bytes. Any other byte stands for
      // itself.
      got += (b & 0xC0) == 0xC0 ? (at++, b & 0x3Fu) : 1u;
    }
    // If a 4-byte line has 3 bytes decoded and a run of 2 follows, the sum is 5 and the check
    // fails.
    ASSERT_EQ(got, lineBytes) << "a run crosses the end of line " << y;
  }
  // The last line has to end exactly at the end of the file, with nothing after it.
  EXPECT_EQ(at, pcx.size());
}

TEST_F(X2pTest, ResolutionOfTheSourceGoesIntoThePcx) {
  ASSERT_TRUE(Shell("cd " + dir_.Path("") + " && pnmtotiff -g4 -xresolution 300 -yresolution 150"
                    " p1.pbm > r.tif"));
  Convert("r.tif", Ddd(QELDF_FORMAT_TIF), 1);
  const std::vector<uint8_t> pcx = ReadAll(dir_.Path("out.pcx"));
  ASSERT_GE(pcx.size(), 128u);
  EXPECT_EQ(pcx[12] | pcx[13] << 8, 300);
  EXPECT_EQ(pcx[14] | pcx[15] << 8, 150);
}

TEST_F(X2pTest, ImageNumberZeroOrBeyondTheCountFails) {
  struct Case {
    const char* file;
    int32_t format;
    uint16_t number;
  };
  // The numbers lie on both sides of the valid range: 0 is below the first image, 4 is just past
  // the three pages, and 65535 is the largest value the type holds.
  const Case cases[] = {{"multi.tif", QELDF_FORMAT_TIF, 0},
                        {"multi.tif", QELDF_FORMAT_TIF, 4},
                        {"multi.tif", QELDF_FORMAT_TIF, 65535},
                        {"one.bmp", QELDF_FORMAT_BMP, 2},
                        {"one.pcx", QELDF_FORMAT_PCX, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " image " + std::to_string(c.number));
    const std::string out = dir_.Path("out.pcx");
    // Leftover bytes would survive a call that fails without touching the destination.
    WriteAll(out, {9, 9, 9});
    uint16_t number = c.number;
    const QelDfDdd ddd = Ddd(c.format);
    EXPECT_EQ(qelDnX2P(dir_.Path(c.file).c_str(), out.c_str(), &number, 0, 0, 0, 0, &ddd),
              QELIMG_NO_SUCH_IMAGE);
    EXPECT_TRUE(ReadAll(out).empty()) << "a failed conversion leaves no picture behind";
  }
}

TEST_F(X2pTest, MissingArguments) {
  const QelDfDdd ddd = Ddd(QELDF_FORMAT_TIF);
  const std::string tif = dir_.Path("a.tif");
  uint16_t n = 5;
  EXPECT_EQ(qelDnX2P(nullptr, nullptr, &n, 0, 0, 0, 0, &ddd), QELIMG_BAD_ARGUMENT);
  // The count is cleared even though the call is refused for its missing file name.
  EXPECT_EQ(n, 0);
  EXPECT_EQ(qelDnX2P(tif.c_str(), nullptr, nullptr, 0, 0, 0, 0, &ddd), QELIMG_BAD_ARGUMENT);
  EXPECT_EQ(qelDnX2P(tif.c_str(), nullptr, &n, 0, 0, 0, 0, nullptr), QELIMG_BAD_ARGUMENT);
  // A valid image number is restored, so the refusal that follows is due to source and destination
  // being the same file.
  n = 1;
  const std::vector<uint8_t> before = ReadAll(tif);
  EXPECT_EQ(qelDnX2P(tif.c_str(), tif.c_str(), &n, 0, 0, 0, 0, &ddd), QELIMG_BAD_ARGUMENT);
  EXPECT_EQ(ReadAll(tif), before) << "the data file is not written over";
  // As a conversion, image number 0 would fail; success with a count of 1 shows that an empty name
  // selects counting.
  n = 0;
  EXPECT_EQ(qelDnX2P(tif.c_str(), "", &n, 0, 0, 0, 0, &ddd), 0) << "empty destination counts";
  EXPECT_EQ(n, 1);
}

}  // namespace
