// hoecnv run as a user would: round trips through every coding and container, streaming
// with small pieces and buffers, placement, scaling, inversion, multi-page files, and the
// exit codes and messages of bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_pages.h"
#include "tool_runner.h"

namespace {

using testpages::Page;
using toolrun::Outcome;

// Fixture shared by the tests below. GoogleTest builds a new object for each test, so fixed names
// such as page.pbm or mid.bin cannot clash between tests, while inside one test a later write to
// the same name replaces the earlier file. FailureKeepsTheOldTarget relies on this too: it lists
// the directory and expects its own files alone.
class HoecnvCli : public ::testing::Test {
 protected:
  Outcome Hoecnv(std::vector<std::string> args) {
    // The timeout command ends a hung converter after 120 seconds with exit code 124, so a hang
    // shows up as a wrong exit code instead of blocking the test run.
    args.insert(args.begin(), {"timeout", "120", HOECNV_PATH});
    return toolrun::Run(args, dir_.file(""));
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir_.file(name);
    toolrun::WriteBytes(path, bytes);
    return path;
  }
  // Returns the full path, ready to use as an argument. With the default name a second call
  // overwrites the first page, so a test that needs two pages at once has to name them.
  std::string WritePage(const Page& p, const std::string& name = "page.pbm") {
    return Write(name, p.pbm());
  }
  std::optional<toolrun::Pbm> ReadPbm(const std::string& name) {
    return toolrun::ParsePbm(toolrun::ReadBytes(dir_.file(name)));
  }
  // Converts `page` to `coding` with the extra arguments and back to PBM with defaults.
  std::optional<toolrun::Pbm> RoundTrip(const Page& page, const std::string& coding,
                                        std::vector<std::string> extra,
                                        std::vector<std::string> backExtra = {}) {
    // The coding is named with --to because the extension .bin tells the tool nothing; without it
    // the run ends with "cannot tell the target format".
    std::vector<std::string> there = {WritePage(page), dir_.file("mid.bin"), "--to", coding, "-q"};
    there.insert(there.end(), extra.begin(), extra.end());
    Outcome a = Hoecnv(there);
    // EXPECT rather than ASSERT: the ASSERT macros return without a value, which does not compile
    // in a function that returns one. The way back therefore runs even after a failed first
    // conversion.
    EXPECT_EQ(a.exitCode, 0) << a.err;
    // A bare stream such as MH does not carry its width, so the page's own width is handed over
    // for the way back.
    std::vector<std::string> back = {dir_.file("mid.bin"), dir_.file("back.pbm"), "--from", coding,
                                     "--width", std::to_string(page.width), "-q"};
    back.insert(back.end(), backExtra.begin(), backExtra.end());
    Outcome b = Hoecnv(back);
    EXPECT_EQ(b.exitCode, 0) << b.err;
    return ReadPbm("back.pbm");
  }

  // file("") yields the directory itself; the bad-input cases use that as an input that is a
  // directory.
  toolrun::TempDir dir_;
};

// Tests compare these bytes whole, padding included. At width 1003 a row takes 126 bytes and the
// last one holds 3 pixels and 5 padding bits, so the padding has to agree as well as the pixels.
std::vector<uint8_t> Rows(const Page& p) { return p.rows; }

TEST_F(HoecnvCli, HelpShowsUsageAndExitCodes) {
  Outcome o = Hoecnv({"--help"});
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_NE(o.out.find("Usage: hoecnv [OPTIONS] input output"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Exit codes"), std::string::npos);
}

// Every stream coding, with the whole source at once and with pieces and buffers small
// enough that the library stops and resumes many times inside lines.
TEST_F(HoecnvCli, StreamRoundTripsWithAnyPieceAndBufferSize) {
  Page page = testpages::Text(1728, 150, 2, 21);
  testpages::AddNoise(page, 200, 22);
  struct Streaming {
    const char* piece;
    const char* buffer;
  };
  // A row of 1728 pixels packs into 216 bytes. None of the nonzero sizes here is a multiple of
  // 216, so the cuts drift through the rows instead of falling on row ends.
  const Streaming streamings[] = {{"0", "65536"}, {"0", "1024"}, {"1", "1024"},
                                  {"7", "1500"},  {"500", "1024"}, {"1000", "1500"}};
  for (const char* coding : {"raw", "mh", "mr", "mmr", "rle"})
    for (const Streaming& s : streamings) {
      SCOPED_TRACE(std::string(coding) + " piece " + s.piece + " buffer " + s.buffer);
      auto back = RoundTrip(page, coding, {"--piece-size", s.piece, "--buffer-size", s.buffer},
                            {"--piece-size", s.piece, "--buffer-size", s.buffer});
      ASSERT_TRUE(back.has_value());
      ASSERT_EQ(back->width, page.width);
      ASSERT_EQ(back->height, page.height);
      EXPECT_EQ(back->rows, Rows(page));
    }
}

// MH and MMR streams do not depend on how they were streamed; MR restarts its K cycle per
// call, so only its decoded image is compared (above).
TEST_F(HoecnvCli, StreamingDoesNotChangeMhOrMmrBytes) {
  const Page page = testpages::Text(1728, 120, 2, 23);
  const std::string in = WritePage(page);
  for (const char* coding : {"mh", "mmr"}) {
    SCOPED_TRACE(coding);
    ASSERT_EQ(Hoecnv({in, dir_.file("whole.bin"), "--to", coding, "-q"}).exitCode, 0);
    ASSERT_EQ(Hoecnv({in, dir_.file("pieces.bin"), "--to", coding, "-q", "--piece-size", "3",
                      "--buffer-size", "1024"}).exitCode, 0);
    EXPECT_EQ(toolrun::ReadBytes(dir_.file("whole.bin")), toolrun::ReadBytes(dir_.file("pieces.bin")));
  }
}

TEST_F(HoecnvCli, CodingOptionsKeepTheImage) {
  const Page page = testpages::Text(1003, 60, 2, 24);
  // The K values cover both ends: 1, the smallest useful one, and 200, more than the 60 rows of
  // the page, so that a cycle is still open when the page ends.
  const std::vector<std::vector<std::string>> variants = {
      {"--to", "mr", "-k", "1"},  {"--to", "mr", "-k", "2"},  {"--to", "mr", "-k", "200"},
      {"--to", "mh", "--min-line-bits", "100"}, {"--to", "mr", "--min-line-bits", "2000"}};
  for (const auto& v : variants) {
    std::string name;
    for (const auto& a : v) name += a + " ";
    SCOPED_TRACE(name);
    // RoundTrip adds --to itself, so the first two entries are split off: {"--to", "mr", "-k",
    // "2"} becomes the coding "mr" with the extra arguments {"-k", "2"}.
    auto back = RoundTrip(page, v[1], std::vector<std::string>(v.begin() + 2, v.end()));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->rows, Rows(page));
  }
  // A minimum line length pads every line: 60 lines of at least 2016 bits.
  ASSERT_EQ(Hoecnv({WritePage(page), dir_.file("long.mh"), "--to", "mh", "-q", "--min-line-bits",
                    "2000"}).exitCode, 0);
  // 2016 is 2000 rounded up to a multiple of 32, and 60 * 2016 / 8 = 15120 bytes. The check is a
  // lower bound because the stream may hold more than its padded lines.
  EXPECT_GE(toolrun::ReadBytes(dir_.file("long.mh")).size(), 60u * 2016 / 8);
}

TEST_F(HoecnvCli, BitOrderOfBareStreams) {
  const Page page = testpages::Text(640, 40, 2, 25);
  const std::string in = WritePage(page);
  ASSERT_EQ(Hoecnv({in, dir_.file("msb.mmr"), "-q"}).exitCode, 0);
  ASSERT_EQ(Hoecnv({in, dir_.file("lsb.mmr"), "-q", "--lsb-first"}).exitCode, 0);
  std::vector<uint8_t> msb = toolrun::ReadBytes(dir_.file("msb.mmr"));
  std::vector<uint8_t> lsb = toolrun::ReadBytes(dir_.file("lsb.mmr"));
  ASSERT_EQ(msb.size(), lsb.size());
  // Reverses the bits inside each byte: bit i moves to bit 7 - i, so 0x16 becomes 0x68. The order
  // of the bytes stays, and afterwards both vectors must be equal. Only the copy in memory
  // changes; lsb.mmr is still needed as it was written for the decoding below.
  for (auto& b : lsb) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | ((b >> i) & 1) << (7 - i));
    b = r;
  }
  EXPECT_EQ(msb, lsb);
  Outcome o = Hoecnv({dir_.file("lsb.mmr"), dir_.file("back.pbm"), "--width", "640",
                      "--src-lsb-first", "-q"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(ReadPbm("back.pbm")->rows, Rows(page));
}

TEST_F(HoecnvCli, RawRowsAndInversion) {
  const Page page = testpages::Text(100, 30, 2, 26);
  const std::string in = WritePage(page);
  // Raw rows are 32-bit aligned, 1 = white.
  ASSERT_EQ(Hoecnv({in, dir_.file("rows.raw"), "-q"}).exitCode, 0);
  std::vector<uint8_t> raw = toolrun::ReadBytes(dir_.file("rows.raw"));
  // 100 pixels need 13 bytes, which 32-bit alignment rounds up to 16, for 30 rows.
  ASSERT_EQ(raw.size(), 16u * 30);
  // Byte 5 * 16 starts row 5 and its top bit is pixel 0. White is 1 here, the opposite of PBM, so
  // a black pixel must read 0.
  EXPECT_EQ(raw[5 * 16] & 0x80, page.black(0, 5) ? 0 : 0x80);
  // Inverted raw target: 0 = white; read back with --src-inverted.
  ASSERT_EQ(Hoecnv({in, dir_.file("inv.raw"), "-q", "--invert"}).exitCode, 0);
  std::vector<uint8_t> inv = toolrun::ReadBytes(dir_.file("inv.raw"));
  ASSERT_EQ(inv.size(), raw.size());
  // Pixels 0 to 99 of each row: bytes 0 to 11 and the high half of byte 12.
  for (size_t row = 0; row < raw.size(); row += 16)
    for (size_t j = 0; j < 13; ++j) {
      // Bits 100 to 127 of a row are padding and are left out of the comparison. The mask is also
      // needed because ~ works on int: ~0x3C is negative, and only after & 0xFF is it 0xC3,
      // comparable with a byte.
      const uint8_t pixels = j == 12 ? 0xF0 : 0xFF;
      ASSERT_EQ(inv[row + j] & pixels, ~raw[row + j] & pixels) << "row " << row / 16 << " byte " << j;
    }
  ASSERT_EQ(Hoecnv({dir_.file("inv.raw"), dir_.file("back.pbm"), "--width", "100",
                    "--src-inverted", "-q"}).exitCode, 0);
  EXPECT_EQ(ReadPbm("back.pbm")->rows, Rows(page));
  // --invert on a PBM target swaps the colours.
  ASSERT_EQ(Hoecnv({in, dir_.file("neg.pbm"), "-q", "--invert"}).exitCode, 0);
  auto neg = ReadPbm("neg.pbm");
  ASSERT_TRUE(neg.has_value());
  // Samples every seventh row and every third column. Pixel x sits in byte x / 8 at bit 7 - x % 8,
  // so pixel 9 is bit 6 of byte 1. PBM has 1 for black, hence an inverted bit must differ from the
  // page's colour.
  for (uint32_t y = 0; y < page.height; y += 7)
    for (uint32_t x = 0; x < page.width; x += 3)
      ASSERT_NE((neg->rows[y * page.stride() + x / 8] >> (7 - x % 8)) & 1, page.black(x, y) ? 1 : 0);
}

TEST_F(HoecnvCli, PlacementPutsThePageAtItsOffset) {
  const Page page = testpages::Noise(50, 20, 40, 27);
  // The place argument with the size expected of the output and the offset of the page's top left
  // corner in it.
  struct Case {
    const char* place;
    uint32_t w, h;
    int x, y;
  };
  // The output takes the full width of the box, but its height ends with the page: the smaller of
  // the box height and offset plus 20 rows. That gives min(40, 5 + 20) = 25, min(12, 20 - 4) = 12
  // and min(30, 0 + 20) = 20.
  const Case cases[] = {{"80x40+8+5", 80, 25, 8, 5}, {"80x12+3-4", 80, 12, 3, -4},
                        {"40x30-5+0", 40, 20, -5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    Outcome o = Hoecnv({WritePage(page), dir_.file("placed.pbm"), "--place", c.place, "-q"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    auto got = ReadPbm("placed.pbm");
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->width, c.w);
    ASSERT_EQ(got->height, c.h);
    const size_t stride = (c.w + 7) / 8;
    for (uint32_t y = 0; y < c.h; ++y)
      for (uint32_t x = 0; x < c.w; ++x) {
        // Maps an output pixel back to the page. The casts come before the subtraction because
        // mixing uint32_t with a negative offset would be computed unsigned. With offset -5,
        // output column 0 shows page column 5, so the five leftmost columns are cut off.
        const int sx = static_cast<int>(x) - c.x, sy = static_cast<int>(y) - c.y;
        // The range tests stand first so that black() is asked only about pixels inside the 50x20
        // page; outside it the output must be white.
        const bool want = sx >= 0 && sy >= 0 && sx < 50 && sy < 20 && page.black(sx, sy);
        ASSERT_EQ((got->rows[y * stride + x / 8] >> (7 - x % 8)) & 1, want ? 1 : 0)
            << "pixel " << x << "," << y;
      }
  }
}

TEST_F(HoecnvCli, ScalingEnlargesAndReducesWithBlackWinning) {
  Page page = testpages::Blank(4, 4);
  page.set(1, 1, true);
  ASSERT_EQ(Hoecnv({WritePage(page), dir_.file("half.pbm"), "--scale", "1:2", "-q"}).exitCode, 0);
  auto half = ReadPbm("half.pbm");
  ASSERT_TRUE(half.has_value());
  ASSERT_EQ(half->width, 2u);
  ASSERT_EQ(half->height, 2u);
  // Two rows of one byte. The single black pixel lies in the top left 2x2 block, and one black
  // pixel out of four is enough to make the reduced pixel black.
  EXPECT_EQ(half->rows, (std::vector<uint8_t>{0x80, 0x00}));

  const Page text = testpages::Text(300, 40, 1, 28);
  Outcome o = Hoecnv({WritePage(text), dir_.file("double.pbm"), "--xscale", "2:1", "--yscale", "3:1", "-q"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  auto big = ReadPbm("double.pbm");
  ASSERT_TRUE(big.has_value());
  ASSERT_EQ(big->width, 600u);
  ASSERT_EQ(big->height, 120u);
  // Each output pixel comes from page pixel (x / 2, y / 3), and a row takes 600 / 8 = 75 bytes.
  // The step of 5 alternates between even and odd columns, so both halves of doubled pixels get
  // checked.
  for (uint32_t y = 0; y < 120; ++y)
    for (uint32_t x = 0; x < 600; x += 5)
      ASSERT_EQ((big->rows[y * 75 + x / 8] >> (7 - x % 8)) & 1, text.black(x / 2, y / 3) ? 1 : 0);
}

TEST_F(HoecnvCli, MultiPageTiffPageByPage) {
  const Page p1 = testpages::Text(400, 50, 2, 29), p2 = testpages::Noise(400, 30, 20, 30);
  std::vector<uint8_t> both = p1.pbm();
  const std::vector<uint8_t> second = p2.pbm();
  // A PBM file may hold several images back to back, so joining the two files makes a two-page
  // source.
  both.insert(both.end(), second.begin(), second.end());
  const std::string in = Write("two.pbm", both);
  Outcome o = Hoecnv({in, dir_.file("two.tif"), "-c", "mr", "--verbose"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_NE(o.err.find("page 2: 400x30 -> 400x30 mr, 30 lines produced, 0 bad lines"), std::string::npos)
      << o.err;
  // Pages count from 1, so this is p2.
  ASSERT_EQ(Hoecnv({dir_.file("two.tif"), dir_.file("p2.pbm"), "--page", "2", "-q"}).exitCode, 0);
  EXPECT_EQ(ReadPbm("p2.pbm")->rows, Rows(p2));
  ASSERT_EQ(Hoecnv({dir_.file("two.tif"), dir_.file("all.pbm"), "-q"}).exitCode, 0);
  // Compares whole files, headers included, so the tool has to write its PBM header exactly as
  // Page::pbm() does.
  EXPECT_EQ(toolrun::ReadBytes(dir_.file("all.pbm")), both);

  // The PBM target above took both pages, but a bare MMR target is refused until one page is
  // chosen. Both this and a page number past the end count as command line errors, exit code 2.
  Outcome bare = Hoecnv({dir_.file("two.tif"), dir_.file("x.mmr")});
  EXPECT_EQ(bare.exitCode, 2);
  EXPECT_NE(bare.err.find("choose it with --page"), std::string::npos) << bare.err;
  Outcome none = Hoecnv({dir_.file("two.tif"), dir_.file("x.pbm"), "--page", "3"});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_NE(none.err.find("has 2 page(s)"), std::string::npos) << none.err;
}

// Plain PBM (P1) reads like binary PBM, also mixed with it in one file and with comments and
// pixels not separated by whitespace.
TEST_F(HoecnvCli, PlainPbmIsRead) {
  const Page a = testpages::Text(37, 21, 1, 33), b = testpages::Noise(9, 4, 50, 34);
  std::string plain = "P1\n# a comment\n37 21\n";
  for (uint32_t y = 0; y < a.height; ++y) {
    // Even rows have a space after each pixel, odd rows have none. The last row, 20, is even, so a
    // space and a line feed stand between its final pixel and the header of the next image.
    for (uint32_t x = 0; x < a.width; ++x) plain += a.black(x, y) ? (y % 2 ? "1" : "1 ") : (y % 2 ? "0" : "0 ");
    plain += "\n";
  }
  std::vector<uint8_t> file(plain.begin(), plain.end());
  const std::vector<uint8_t> second = b.pbm();
  file.insert(file.end(), second.begin(), second.end());
  const std::string in = Write("mixed.pbm", file);
  ASSERT_EQ(Hoecnv({in, dir_.file("all.pbm")}).exitCode, 0);
  // Both pages are expected in the form pbm() writes, whichever form they were read in.
  std::vector<uint8_t> want = a.pbm();
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(toolrun::ReadBytes(dir_.file("all.pbm")), want);

  // A 3x2 image: the first row is 1 0 1, the second starts with 0 and then has the invalid 2. The
  // message counts rows from 1, hence row 2.
  Write("short.pbm", {'P', '1', ' ', '3', ' ', '2', ' ', '1', '0', '1', '0', '2', '1'});
  Outcome bad = Hoecnv({dir_.file("short.pbm"), dir_.file("x.pbm")});
  EXPECT_EQ(bad.exitCode, 3);
  EXPECT_NE(bad.err.find("neither 0 nor 1 (row 2)"), std::string::npos) << bad.err;
}

TEST_F(HoecnvCli, VersionNamesTheLibraries) {
  Outcome o = Hoecnv({"--version"});
  EXPECT_EQ(o.exitCode, 0);
  // Only the major versions are pinned. The leading line feed in the next two checks requires each
  // library to start a line of its own.
  EXPECT_NE(o.out.find("hoecnv 1."), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\nlibqeldnhcv 1."), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\nlibtiff 4."), std::string::npos) << o.out;
}

TEST_F(HoecnvCli, BadLinesAreCountedOrStopTheConversion) {
  const Page page = testpages::Text(1728, 100, 2, 31);
  ASSERT_EQ(Hoecnv({WritePage(page), dir_.file("good.mh"), "-q"}).exitCode, 0);
  std::vector<uint8_t> mh = toolrun::ReadBytes(dir_.file("good.mh"));
  // Keeps the damage below inside the vector: from 2001 bytes on, a third of the size plus 40 is
  // well short of the end.
  ASSERT_GT(mh.size(), 2000u);
  for (size_t i = mh.size() / 3; i < mh.size() / 3 + 40; ++i) mh[i] = 0x5A;  // garbage codes
  const std::string bad = Write("bad.mh", mh);

  Outcome keep = Hoecnv({bad, dir_.file("keep.pbm"), "--width", "1728"});
  ASSERT_EQ(keep.exitCode, 0) << keep.err;
  EXPECT_NE(keep.err.find("did not decode to the full width"), std::string::npos) << keep.err;
  // The comma and space belong to the pattern: "0 bad lines" alone would also match a count such
  // as 10.
  EXPECT_EQ(keep.err.find(", 0 bad lines"), std::string::npos) << keep.err;

  // The first row that differs from the page is the line the stopping run names.
  auto kept = ReadPbm("keep.pbm");
  ASSERT_TRUE(kept.has_value());
  // std::equal below takes no end for the second range, so equal sizes are what keep it inside
  // kept->rows.
  ASSERT_EQ(kept->rows.size(), page.rows.size());
  uint32_t firstBad = 0;
  // Steps over whole rows while they match. Reaching the page height would mean that the damage
  // changed nothing, which the check after the loop rejects.
  while (firstBad < page.height &&
         std::equal(page.rows.begin() + firstBad * page.stride(),
                    page.rows.begin() + (firstBad + 1) * page.stride(),
                    kept->rows.begin() + firstBad * page.stride()))
    ++firstBad;
  ASSERT_LT(firstBad, page.height);

  Outcome stop = Hoecnv({bad, dir_.file("stop.pbm"), "--width", "1728", "--stop-on-bad-line"});
  EXPECT_EQ(stop.exitCode, 1);
  EXPECT_NE(stop.err.find("522 HOECNV_BAD_DATA: source line " + std::to_string(firstBad + 1) +
                          " did not decode"),
            std::string::npos)
      << stop.err;
  EXPECT_FALSE(std::filesystem::exists(dir_.file("stop.pbm")));
}

TEST_F(HoecnvCli, BadCommandLinesAndInputs) {
  const std::string pbm = WritePage(testpages::Text(64, 20, 1, 32));
  // The header promises 99 rows of 13 bytes, 1287 in all, and only two bytes follow.
  Write("junk.pbm", {'P', '4', '\n', '9', '9', ' ', '9', '9', '\n', 0, 0});
  Write("text.pbm", {'h', 'e', 'l', 'l', 'o'});
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  // The exit codes tell the kinds of failure apart: 2 for a command line that cannot be carried
  // out, 3 for files that cannot be opened, created or parsed, and 1 for a conversion that the
  // library refuses. The message is any part of the error output.
  const std::vector<Case> cases = {
      {{dir_.file("missing.pbm"), dir_.file("o.pbm")}, 3, "cannot open input file"},
      {{dir_.file(""), dir_.file("o.pbm")}, 3, "is a directory"},
      {{pbm, dir_.file("o.mh"), "--width", "abc"}, 2, "--width"},
      {{pbm, dir_.file("o.mh"), "--width", "0"}, 2, "--width"},
      {{pbm, dir_.file("o.bin"), "--to", "jbig"}, 2, "unknown format 'jbig'"},
      {{pbm, dir_.file("o.bin")}, 2, "cannot tell the target format"},
      {{pbm, dir_.file("o.tif"), "-c", "lzw"}, 2, "unknown coding 'lzw'"},
      {{pbm, dir_.file("o.tif"), "--place", "10x10+1"}, 2, "--place"},
      {{pbm, dir_.file("o.tif"), "--scale", "0:1"}, 2, "--scale"},
      {{pbm, dir_.file("o.mh"), "--buffer-size", "512"}, 2, "--buffer-size"},
      {{pbm, dir_.file("o.mh"), "--bogus"}, 2, "bogus"},
      {{pbm}, 2, "output"},
      {{dir_.file("text.pbm"), dir_.file("o.mh"), "--from", "pbm"}, 3, "not a PBM file"},
      {{dir_.file("junk.pbm"), dir_.file("o.mh")}, 3, "truncated"},
      {{pbm, dir_.file("o.mh"), "--from", "mh"}, 2, "--width is required"},
      {{pbm, dir_.file("nodir/o.mh")}, 3, "cannot create"},
      {{pbm, dir_.file("o.pbm"), "--place", "1x1+0+0", "--scale", "2:1"}, 1, "521 HOECNV_BAD_GEOMETRY"},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    Outcome o = Hoecnv(c.args);
    // EXPECT lets the remaining cases run after one fails; the trace above names the arguments of
    // the failing one.
    EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
}

// A failed conversion leaves an existing target as it was and no temporary file behind.
TEST_F(HoecnvCli, FailureKeepsTheOldTarget) {
  const std::string target = Write("keep.pbm", {'o', 'l', 'd'});
  const std::string garbage = Write("garbage.mmr", std::vector<uint8_t>(3000, 0x00));
  Outcome o = Hoecnv({garbage, target, "--width", "1728", "--stop-on-bad-line"});
  EXPECT_NE(o.exitCode, 0);
  EXPECT_EQ(toolrun::ReadBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
  // The exact listing catches any extra file left beside the target. The names are expected in
  // alphabetical order, although keep.pbm was written first.
  EXPECT_EQ(toolrun::Listing(dir_.file("")), (std::vector<std::string>{"garbage.mmr", "keep.pbm"}));
}

}  // namespace
