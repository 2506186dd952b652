// Cross-checks of hoecnv against codecs no one here wrote: pages coded by hoecnv must
// decode with libtiff (tiffcp, fax2tiff, tifftopnm) and netpbm (g3topbm) to the page, and
// pages coded by those tools must decode with hoecnv to the page. Bitmaps are compared as
// PBM rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_pages.h"
#include "tool_runner.h"

namespace {

using testpages::Page;
using toolrun::Outcome;

struct PageCase {
  std::string name;
  Page page;
  bool fax2tiffCopes = true;  // fax2tiff overflows on pages with thousands of changes per row
  bool libtiff1D = true;      // libtiff's 1-D decoder overflows on a change at every pixel
};

const std::vector<PageCase>& Pages() {
  static const std::vector<PageCase> pages = [] {
    std::vector<PageCase> v;
    v.push_back({"text", testpages::Text(1728, 180, 2, 11)});
    v.push_back({"dense", testpages::Noise(1728, 40, 50, 12)});
    v.push_back({"white", testpages::Blank(1728, 24)});
    v.push_back({"black", testpages::Blank(1728, 24, true)});
    v.push_back({"checkerboard", testpages::Checkerboard(1728, 16), false, false});
    v.push_back({"one-pixel", testpages::Noise(1, 64, 40, 13)});
    Page wide = testpages::Text(8192, 70, 3, 14);
    testpages::AddNoise(wide, 500, 15);
    v.push_back({"wide-8192", wide, false});
    v.push_back({"odd-width", testpages::Text(1003, 90, 2, 16)});
    return v;
  }();
  return pages;
}

struct Coding {
  const char* name;      // hoecnv's name
  const char* tiffcp;    // tiffcp -c value
  const char* faxIn;     // fax2tiff input coding switch
  const char* faxOut;    // fax2tiff output coding switch
};
// Blank rows fax2tiff may add at the end of a page (see the fax2tiff checks).
constexpr uint32_t kFax2tiffTrailingRows = 8;

constexpr Coding kCodings[] = {
    {"mh", "g3", "-1", "-5"}, {"mr", "g3:2d", "-2", "-6"}, {"mmr", "g4", "-4", "-8"}};

class OracleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"tiffcp", "fax2tiff", "tifftopnm", "pamtotiff", "g3topbm", "pbmtog3"}) {
      Outcome o = toolrun::Run({"sh", "-c", std::string("command -v ") + tool}, dir_.file(""));
      if (o.exitCode != 0) GTEST_SKIP() << tool << " is not installed";
    }
  }

  Outcome Tool(std::vector<std::string> argv, const std::string& stdinFile = "",
               const std::string& stdoutFile = "") {
    argv.insert(argv.begin(), {"timeout", "120"});
    return toolrun::Run(argv, dir_.file(""), stdinFile, stdoutFile);
  }
  Outcome Hoecnv(std::vector<std::string> args) {
    args.insert(args.begin(), HOECNV_PATH);
    return Tool(args);
  }
  std::string WritePage(const Page& p) {
    const std::string path = dir_.file("page.pbm");
    toolrun::WriteBytes(path, p.pbm());
    return path;
  }
  // Decodes any bilevel TIFF with libtiff into a PBM and reads it.
  std::optional<toolrun::Pbm> LibtiffDecode(const std::string& tiff) {
    const std::string plain = dir_.file("plain.tif"), pbm = dir_.file("libtiff.pbm");
    Outcome a = Tool({"tiffcp", "-c", "none", tiff, plain});
    if (a.exitCode != 0) {
      ADD_FAILURE() << "tiffcp: " << a.err;
      return std::nullopt;
    }
    Outcome b = Tool({"tifftopnm", plain}, "", pbm);
    if (b.exitCode != 0) {
      ADD_FAILURE() << "tifftopnm: " << b.err;
      return std::nullopt;
    }
    return toolrun::ParsePbm(toolrun::ReadBytes(pbm));
  }
  std::optional<toolrun::Pbm> ReadPbm(const std::string& path) {
    return toolrun::ParsePbm(toolrun::ReadBytes(path));
  }

  toolrun::TempDir dir_;
};

// The decoded image equals the page; `extraWhiteRows` more rows are allowed when they are
// white (decoders that turn the end-of-page code into blank rows).
void ExpectSamePage(const Page& page, const std::optional<toolrun::Pbm>& got,
                    uint32_t extraWhiteRows = 0) {
  ASSERT_TRUE(got.has_value()) << "no readable PBM";
  ASSERT_EQ(got->width, page.width);
  ASSERT_GE(got->height, page.height);
  ASSERT_LE(got->height, page.height + extraWhiteRows);
  const size_t stride = page.stride();
  const uint8_t tailMask = page.width % 8 ? static_cast<uint8_t>(0xFF << (8 - page.width % 8)) : 0xFF;
  for (uint32_t y = 0; y < got->height; ++y) {
    for (size_t i = 0; i < stride; ++i) {
      const uint8_t mask = i + 1 == stride ? tailMask : 0xFF;
      const uint8_t want = y < page.height ? page.rows[y * stride + i] & mask : 0;
      const uint8_t have = got->rows[y * stride + i] & mask;
      if (want != have) {
        FAIL() << "first difference in row " << y << " byte " << i << ": want 0x" << std::hex
               << int(want) << " got 0x" << int(have);
      }
    }
  }
}

TEST_F(OracleTest, HoecnvTiffDecodesWithLibtiff) {
  for (const auto& pc : Pages())
    for (const char* coding : {"none", "mh", "mr", "mmr"})
      for (bool lsb : {false, true}) {
        if (!pc.libtiff1D && std::string(coding) == "mh") continue;
        SCOPED_TRACE(pc.name + " " + coding + (lsb ? " lsb-first" : " msb-first"));
        const std::string in = WritePage(pc.page), out = dir_.file("hoecnv.tif");
        std::vector<std::string> args = {in, out, "--to", "tiff", "--tiff-coding", coding, "-q"};
        if (lsb) args.push_back("--lsb-first");
        Outcome o = Hoecnv(args);
        ASSERT_EQ(o.exitCode, 0) << o.err;
        ExpectSamePage(pc.page, LibtiffDecode(out));
      }
}

TEST_F(OracleTest, HoecnvStreamsDecodeWithFax2tiff) {
  for (const auto& pc : Pages()) {
    if (!pc.fax2tiffCopes) continue;
    for (const Coding& c : kCodings)
      for (bool lsb : {false, true}) {
        if (!pc.libtiff1D && c.name == kCodings[0].name) continue;
        SCOPED_TRACE(pc.name + " " + c.name + (lsb ? " lsb-first" : " msb-first"));
        const std::string in = WritePage(pc.page), out = dir_.file("hoecnv.fax");
        std::vector<std::string> args = {in, out, "--to", c.name, "-q"};
        if (lsb) args.push_back("--lsb-first");
        Outcome o = Hoecnv(args);
        ASSERT_EQ(o.exitCode, 0) << o.err;
        const std::string tif = dir_.file("fax2tiff.tif");
        Outcome f = Tool({"fax2tiff", c.faxIn, lsb ? "-L" : "-M", "-X",
                          std::to_string(pc.page.width), "-o", tif, out});
        ASSERT_EQ(f.exitCode, 0) << f.err;
        // fax2tiff does not know the end-of-page code: it turns each of its EOLs, and the
        // fill after it, into blank rows.
        ExpectSamePage(pc.page, LibtiffDecode(tif), kFax2tiffTrailingRows);
      }
  }
}

TEST_F(OracleTest, HoecnvMhDecodesWithG3topbm) {
  for (const auto& pc : Pages())
    for (bool lsb : {false, true}) {
      SCOPED_TRACE(pc.name + (lsb ? " lsb-first" : " msb-first"));
      const std::string in = WritePage(pc.page), out = dir_.file("hoecnv.g3");
      std::vector<std::string> args = {in, out, "--to", "mh", "-q"};
      if (lsb) args.push_back("--lsb-first");
      ASSERT_EQ(Hoecnv(args).exitCode, 0);
      const std::string pbm = dir_.file("g3topbm.pbm");
      std::vector<std::string> g3 = {"g3topbm"};
      if (lsb) g3.push_back("-reversebits");
      g3.push_back(out);
      Outcome o = Tool(g3, "", pbm);
      ASSERT_EQ(o.exitCode, 0) << o.err;
      ExpectSamePage(pc.page, ReadPbm(pbm));
    }
}

// tiffcp codes an uncompressed TIFF (written by netpbm) as group 3 / group 4, in one strip
// and in strips of 16 rows, with either fill order and photometric interpretation.
TEST_F(OracleTest, TiffcpTiffsDecodeWithHoecnv) {
  for (const auto& pc : Pages())
    for (const Coding& c : kCodings)
      for (bool lsb : {false, true})
        for (bool strips : {false, true}) {
          const bool minIsBlack = lsb == strips;  // vary photometric across the runs
          SCOPED_TRACE(pc.name + " " + c.name + (lsb ? " lsb2msb" : " msb2lsb") +
                       (strips ? " 16-row strips" : " one strip") +
                       (minIsBlack ? " min-is-black" : " min-is-white"));
          const std::string plain = dir_.file("netpbm.tif"), coded = dir_.file("tiffcp.tif");
          Outcome a = Tool({"pamtotiff", "-none", minIsBlack ? "-minisblack" : "-miniswhite",
                            WritePage(pc.page)}, "", plain);
          ASSERT_EQ(a.exitCode, 0) << a.err;
          if (c.name == kCodings[0].name && !strips) {  // netpbm's uncompressed TIFF itself
            Outcome u = Hoecnv({plain, dir_.file("plain.pbm"), "-q"});
            ASSERT_EQ(u.exitCode, 0) << u.err;
            ExpectSamePage(pc.page, ReadPbm(dir_.file("plain.pbm")));
          }
          std::vector<std::string> cp = {"tiffcp", "-c", c.tiffcp, "-f", lsb ? "lsb2msb" : "msb2lsb"};
          if (strips) cp.insert(cp.end(), {"-r", "16"});
          cp.insert(cp.end(), {plain, coded});
          Outcome b = Tool(cp);
          ASSERT_EQ(b.exitCode, 0) << b.err;
          const std::string out = dir_.file("hoecnv.pbm");
          Outcome o = Hoecnv({coded, out, "-q"});
          ASSERT_EQ(o.exitCode, 0) << o.err;
          ExpectSamePage(pc.page, ReadPbm(out));
        }
}

// netpbm codes the page as a bare MH stream; fax2tiff re-codes it as a TIFF in every coding.
TEST_F(OracleTest, Pbmtog3AndFax2tiffDecodeWithHoecnv) {
  for (const auto& pc : Pages())
    for (bool lsb : {false, true}) {
      SCOPED_TRACE(pc.name + (lsb ? " lsb-first" : " msb-first"));
      const std::string g3 = dir_.file("netpbm.g3");
      std::vector<std::string> args = {"pbmtog3", "-nofixedwidth"};
      if (lsb) args.push_back("-reversebits");
      Outcome a = Tool(args, WritePage(pc.page), g3);
      ASSERT_EQ(a.exitCode, 0) << a.err;

      const std::string out = dir_.file("hoecnv.pbm");
      std::vector<std::string> h = {g3, out, "--from", "mh", "--width", std::to_string(pc.page.width), "-q"};
      if (lsb) h.push_back("--src-lsb-first");
      Outcome o = Hoecnv(h);
      ASSERT_EQ(o.exitCode, 0) << o.err;
      ExpectSamePage(pc.page, ReadPbm(out));

      if (!pc.fax2tiffCopes) continue;
      for (const Coding& c : kCodings) {
        SCOPED_TRACE(std::string("fax2tiff ") + c.name);
        const std::string tif = dir_.file("fax2tiff.tif");
        Outcome f = Tool({"fax2tiff", lsb ? "-L" : "-M", "-X", std::to_string(pc.page.width),
                          c.faxOut, "-o", tif, g3});
        ASSERT_EQ(f.exitCode, 0) << f.err;
        Outcome d = Hoecnv({tif, out, "-q"});
        ASSERT_EQ(d.exitCode, 0) << d.err;
        ExpectSamePage(pc.page, ReadPbm(out), kFax2tiffTrailingRows);
      }
    }
}

}  // namespace

namespace {

// Pages in codings the converter does not decode itself (LZW, Deflate, PackBits, tiles) are
// decoded by libtiff and come out the same.
TEST_F(OracleTest, OtherTiffCodingsAndTilesDecodeThroughLibtiff) {
  const Page text = testpages::Text(1003, 90, 2, 51);
  const std::string plain = dir_.file("plain.tif");
  for (bool minIsBlack : {false, true}) {
    ASSERT_EQ(Tool({"pamtotiff", "-none", minIsBlack ? "-minisblack" : "-miniswhite", WritePage(text)}, "",
                   plain).exitCode, 0);
    const std::vector<std::vector<std::string>> recodings = {
        {"-c", "lzw"}, {"-c", "zip"}, {"-c", "packbits"}, {"-c", "none", "-t", "-w", "64", "-l", "32"},
        {"-c", "g4", "-t", "-w", "256", "-l", "48"}, {"-c", "lzw", "-r", "7"}};
    for (const auto& how : recodings) {
      std::string name = minIsBlack ? "min-is-black" : "min-is-white";
      for (const auto& a : how) name += " " + a;
      SCOPED_TRACE(name);
      std::vector<std::string> cp = {"tiffcp"};
      cp.insert(cp.end(), how.begin(), how.end());
      cp.insert(cp.end(), {plain, dir_.file("coded.tif")});
      Outcome c = Tool(cp);
      ASSERT_EQ(c.exitCode, 0) << c.err;
      Outcome o = Hoecnv({dir_.file("coded.tif"), dir_.file("out.pbm")});
      ASSERT_EQ(o.exitCode, 0) << o.err;
      ExpectSamePage(text, ReadPbm(dir_.file("out.pbm")));
    }
  }
}

// Grey and colour pages are made black and white by luminance (below half is black).
TEST_F(OracleTest, GreyAndColourTiffsAreThresholded) {
  const uint32_t w = 13, h = 5;
  std::string pgm = "P2\n13 5\n255\n", ppm = "P3\n13 5\n255\n";
  Page want = testpages::Blank(w, h);
  const int greys[] = {0, 40, 127, 128, 210, 255};
  const int colours[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {20, 20, 20}};
  Page wantColour = testpages::Blank(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const int g = greys[(x + 2 * y) % 6];
      pgm += std::to_string(g) + " ";
      want.set(x, y, g < 128);
      const int* c = colours[(x * 3 + y) % 5];
      ppm += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + " ";
      wantColour.set(x, y, (c[0] * 299 + c[1] * 587 + c[2] * 114) / 1000 < 128);
    }
  struct Case {
    const char* name;
    std::string picture;
    const Page& want;
  };
  const Case cases[] = {{"grey", pgm, want}, {"colour", ppm, wantColour}};
  for (const Case& c : cases)
    for (const char* coding : {"-none", "-lzw"}) {
      SCOPED_TRACE(std::string(c.name) + " " + coding);
      toolrun::WriteBytes(dir_.file("picture.pnm"), std::vector<uint8_t>(c.picture.begin(), c.picture.end()));
      ASSERT_EQ(Tool({"pamtotiff", coding, dir_.file("picture.pnm")}, "", dir_.file("picture.tif")).exitCode, 0);
      Outcome o = Hoecnv({dir_.file("picture.tif"), dir_.file("out.pbm")});
      ASSERT_EQ(o.exitCode, 0) << o.err;
      ExpectSamePage(c.want, ReadPbm(dir_.file("out.pbm")));
    }
}

}  // namespace
