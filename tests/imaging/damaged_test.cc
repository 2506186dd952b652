// damaged_test.cc - damaged, absurd and unsupported input: both helpers refuse it with the
// expected code, never crash, and leave no usable destination behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "imaging_support.h"
#include "qeldnmmr.h"
#include "qeldnx2p.h"

using namespace imgtest;

namespace {

// Takes small valid pictures made by command-line tools, changes them in memory and hands the
// result to qelDnMMR and qelDnX2P. Each test gets a fresh fixture with its own temporary folder
// and base files; a table row gives a base file, a mutation, a descriptor and the expected code,
// and Check runs that row through both calls. The mutations write at fixed header offsets, so they
// depend on the layout the tools produce. Two tests go further than Check: one spoils a single
// page of a three-page TIFF, the other also asks for a page count in formats that have no reader.
constexpr int32_t kAnyFailure = -1;

using Bytes = std::vector<uint8_t>;

// Stores the low byte first, as BMP, PCX and little-endian TIFF do. The index is unchecked, so at
// + 1 must lie inside b.
void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
// Low byte first: 0x7FFFFFFF becomes FF FF FF 7F. The four bytes must already exist, as nothing
// grows b.
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Drops the last n bytes.
void CutEnd(Bytes& b, size_t n) {
  // The clamp to b.size() makes a too large n empty the vector instead of stepping before its
  // start.
  b.erase(b.end() - std::ptrdiff_t(std::min(n, b.size())), b.end());
}

// Finds the single strip of page `page` of a little-endian TIFF of one-strip pages (tags 273
// and 279 with one value) and either fills it with zero bytes or makes its byte count run
// past the end of the file.
void ZeroStrip(Bytes& b, bool overlong, uint32_t page = 0) {
  // at() throws on an offset outside the file, so a wrong walk through the directories ends the
  // test instead of reading stray memory.
  auto le16 = [&b](size_t at) { return uint32_t(b.at(at) | b.at(at + 1) << 8); };
  auto le32 = [&](size_t at) { return le16(at) | le16(at + 2) << 16; };
  size_t ifd = le32(4);
  // A directory is a 2-byte entry count, 12 bytes per entry, then the 4-byte offset of the next
  // directory. With 10 entries that offset sits at ifd + 122.
  for (uint32_t p = 0; p < page; ++p) ifd = le32(ifd + 2 + 12 * le16(ifd));
  const uint32_t n = le16(ifd);
  uint32_t offset = 0, count = 0;
  size_t countAt = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    // Field type 3 is a 16-bit value held in the first two bytes of the value field; other types
    // are read here as 32 bits.
    const uint32_t value = le16(e + 2) == 3 ? le16(e + 8) : le32(e + 8);
    if (le16(e) == 273) offset = value;
    if (le16(e) == 279) {
      count = value;
      countAt = e + 8;
    }
  }
  // Zero means that tag 279 was not found or the strip is empty, and the mutation would then
  // change nothing. The assertion leaves only this function; the caller runs on with the test
  // marked as failed.
  ASSERT_GT(count, 0u);
  if (overlong) {
    // Four times the file size runs past the end wherever the strip starts.
    Put32(b, countAt, uint32_t(b.size()) * 4);
  } else {
    std::memset(&b.at(offset), 0, count);
  }
}

// One row of a test table; Check reads the base file anew for each row, so mutations do not add
// up.
struct Case {
  const char* name;
  const char* base;  // file the mutation starts from
  // 0 makes Check pass on ddd as it stands; another value gives a descriptor with just that format
  // set.
  int32_t format;
  std::function<void(Bytes&)> mutate;
  int32_t code;  // expected result, kAnyFailure: some nonzero code
  QelDfDdd ddd{};  // raw cases only
};

class DamagedTest : public ::testing::Test {
 protected:
  // The && chain makes one failing tool fail the setup, so no test runs on a missing base file.
  // s.tif is Group 4 coded, n.tif holds the same picture uncompressed.
  void SetUp() override {
    ASSERT_TRUE(Shell("cd " + dir_.Path("") +
                      " && pbmtext 'Damage' > s.pbm && ppmtobmp -windows s.pbm > s.bmp &&"
                      " ppmtopcx s.pbm > s.pcx && pnmtotiff -g4 s.pbm > s.tif &&"
                      " pnmtotiff -none s.pbm > n.tif"));
  }

  // Runs one row through both functions on the same spoiled file. The base must be non-empty
  // before the mutation, which may itself clear it.
  void Check(const Case& c) {
    SCOPED_TRACE(c.name);
    Bytes b = ReadAll(dir_.Path(c.base));
    ASSERT_FALSE(b.empty());
    c.mutate(b);
    const std::string in = dir_.Path("in.bad");
    WriteAll(in, b);
    const QelDfDdd ddd = c.format != 0 ? Ddd(c.format) : c.ddd;

    const std::string tif = dir_.Path("out.tif");
    // A leftover byte stands in the destination beforehand. Without it, a call that never touched
    // the destination would pass the emptiness check below.
    WriteAll(tif, {1});
    // Starts nonzero so that the check for 0 proves the call wrote the count.
    uint16_t pages = 5;
    const int32_t mmr = qelDnMMR(in.c_str(), tif.c_str(), &pages, &ddd);
    if (c.code == kAnyFailure) {
      EXPECT_NE(mmr, 0);
    } else {
      EXPECT_EQ(mmr, c.code);
    }
    EXPECT_EQ(pages, 0);
    // ReadAll gives an empty vector for a missing file too, so a removed and an emptied
    // destination both pass.
    EXPECT_TRUE(ReadAll(tif).empty());

    const std::string pcx = dir_.Path("out.pcx");
    WriteAll(pcx, {1});
    // Asks for the first page; 0 would ask for the page count instead.
    uint16_t number = 1;
    const int32_t conv = qelDnX2P(in.c_str(), pcx.c_str(), &number, 0, 0, 0, 0, &ddd);
    EXPECT_NE(conv, 0);
    // With kAnyFailure the two functions may fail with different codes; otherwise both must return
    // the same one.
    if (c.code != kAnyFailure) {
      EXPECT_EQ(conv, c.code);
    }
    EXPECT_TRUE(ReadAll(pcx).empty());
  }

  TempDir dir_;
};

// Offsets patched here: 10 pixel data offset, 14 information header size, 18 width, 22 height, 26
// planes, 28 bits per pixel, 30 compression. Height 0x80000000 is the lowest int32, which has no
// positive counterpart, so a reader cannot simply negate it for a top-down picture.
TEST_F(DamagedTest, Bmp) {
  const Case cases[] = {
      {"10 bytes", "s.bmp", QELDF_FORMAT_BMP, [](Bytes& b) { b.resize(10); }, QELIMG_DAMAGED},
      {"information header cut", "s.bmp", QELDF_FORMAT_BMP, [](Bytes& b) { b.resize(30); },
       QELIMG_DAMAGED},
      {"rows cut", "s.bmp", QELDF_FORMAT_BMP, [](Bytes& b) { CutEnd(b, 5); },
       QELIMG_DAMAGED},
      {"no magic", "s.bmp", QELDF_FORMAT_BMP, [](Bytes& b) { b[0] = 'X'; }, QELIMG_DAMAGED},
      {"header size absurd", "s.bmp", QELDF_FORMAT_BMP,
       [](Bytes& b) { Put32(b, 14, 0xFFFFFFFF); }, QELIMG_DAMAGED},
      {"data offset beyond file", "s.bmp", QELDF_FORMAT_BMP,
       [](Bytes& b) { Put32(b, 10, 0xFFFFFFF0); }, QELIMG_DAMAGED},
      {"width huge", "s.bmp", QELDF_FORMAT_BMP, [](Bytes& b) { Put32(b, 18, 0x7FFFFFFF); },
       QELIMG_TOO_LARGE},
      {"height most negative", "s.bmp", QELDF_FORMAT_BMP,
       [](Bytes& b) { Put32(b, 22, 0x80000000); }, QELIMG_TOO_LARGE},
      {"width 0", "s.bmp", QELDF_FORMAT_BMP, [](Bytes& b) { Put32(b, 18, 0); }, QELIMG_DAMAGED},
      {"pixel budget", "s.bmp", QELDF_FORMAT_BMP,
       [](Bytes& b) {
         // 20000 x 20000 is 400,000,000 pixels: the case aims at the product, not at one extreme
         // side.
         Put32(b, 18, 20000);
         Put32(b, 22, 20000);
       },
       QELIMG_TOO_LARGE},
      {"sides within limit, rows missing", "s.bmp", QELDF_FORMAT_BMP,
       [](Bytes& b) { Put32(b, 22, 5000); }, QELIMG_DAMAGED},
      {"8 bits per pixel", "s.bmp", QELDF_FORMAT_BMP, [](Bytes& b) { Put16(b, 28, 8); },
       QELIMG_UNSUPPORTED},
      {"RLE compressed", "s.bmp", QELDF_FORMAT_BMP, [](Bytes& b) { Put32(b, 30, 1); },
       QELIMG_UNSUPPORTED},
      {"0 planes", "s.bmp", QELDF_FORMAT_BMP, [](Bytes& b) { Put16(b, 26, 0); },
       QELIMG_DAMAGED},
      {"empty file", "s.bmp", QELDF_FORMAT_BMP, [](Bytes& b) { b.clear(); }, QELIMG_DAMAGED},
  };
  for (const Case& c : cases) Check(c);
}

// The header takes 128 bytes, so resize(133) leaves five bytes of coded data. Offsets patched: 3
// bits per pixel, 4 left edge, 8 right edge, 10 bottom edge, 65 planes, 66 bytes per line.
TEST_F(DamagedTest, Pcx) {
  const Case cases[] = {
      {"header cut", "s.pcx", QELDF_FORMAT_PCX, [](Bytes& b) { b.resize(100); },
       QELIMG_DAMAGED},
      {"RLE data cut", "s.pcx", QELDF_FORMAT_PCX, [](Bytes& b) { b.resize(133); },
       QELIMG_DAMAGED},
      {"run count without its byte", "s.pcx", QELDF_FORMAT_PCX,
       [](Bytes& b) {
         // 0xC5 has its top two bits set and so announces a run of 5, but the byte to repeat is
         // absent.
         b.resize(128);
         b.push_back(0xC5);
       },
       QELIMG_DAMAGED},
      {"only empty runs", "s.pcx", QELDF_FORMAT_PCX,
       [](Bytes& b) {
         // 0xC0 is a run of length 0, and the byte after it is taken as its value. The 4096 bytes
         // form 2048 runs that yield no output, so input is used up while the picture never fills.
         b.resize(128);
         b.insert(b.end(), 4096, 0xC0);
       },
       QELIMG_DAMAGED},
      {"not a PCX", "s.pcx", QELDF_FORMAT_PCX, [](Bytes& b) { b[0] = 0x0B; }, QELIMG_DAMAGED},
      {"window upside down", "s.pcx", QELDF_FORMAT_PCX, [](Bytes& b) { Put16(b, 4, 60000); },
       QELIMG_DAMAGED},
      {"line shorter than the width", "s.pcx", QELDF_FORMAT_PCX,
       [](Bytes& b) { Put16(b, 66, 1); }, QELIMG_DAMAGED},
      {"sides at the limit", "s.pcx", QELDF_FORMAT_PCX,
       [](Bytes& b) {
         // Edges are inclusive, so a window from 0 to 65534 is 65535 wide. That needs 8192 bytes
         // per line, which is what offset 66 gets; the line length is therefore consistent and the
         // size alone is refused.
         Put16(b, 8, 65534);
         Put16(b, 10, 65534);
         Put16(b, 66, 8192);
       },
       QELIMG_TOO_LARGE},
      {"lines far longer than the picture", "s.pcx", QELDF_FORMAT_PCX,
       [](Bytes& b) {
         // The width stays small, but 65535 lines of 65534 bytes make 4,294,770,690 decoded bytes,
         // just below 2^32. The limit must cover line bytes as well as pixels.
         Put16(b, 10, 65534);
         Put16(b, 66, 65534);
       },
       QELIMG_TOO_LARGE},
      {"8 bits per pixel", "s.pcx", QELDF_FORMAT_PCX, [](Bytes& b) { b[3] = 8; },
       QELIMG_UNSUPPORTED},
      {"4 planes", "s.pcx", QELDF_FORMAT_PCX, [](Bytes& b) { b[65] = 4; }, QELIMG_UNSUPPORTED},
  };
  for (const Case& c : cases) Check(c);
}

// These rows ask for failure without fixing the code, so the two functions need not agree on one.
TEST_F(DamagedTest, Tiff) {
  const Case cases[] = {
      {"8 bytes", "s.tif", QELDF_FORMAT_TIF, [](Bytes& b) { b.resize(8); }, kAnyFailure},
      {"empty", "s.tif", QELDF_FORMAT_TIF, [](Bytes& b) { b.clear(); }, kAnyFailure},
      {"directory offset beyond file", "s.tif", QELDF_FORMAT_TIF,
       [](Bytes& b) { Put32(b, 4, 0x7FFFFFF0); }, kAnyFailure},
      {"not a TIFF", "s.tif", QELDF_FORMAT_TIF, [](Bytes& b) { std::memset(b.data(), 'Z', 4); },
       kAnyFailure},
      {"coded strip of zero bytes (no code matches)", "s.tif", QELDF_FORMAT_TIF,
       [](Bytes& b) { ZeroStrip(b, false); }, kAnyFailure},
      {"strip longer than the file", "s.tif", QELDF_FORMAT_TIF,
       [](Bytes& b) { ZeroStrip(b, true); }, kAnyFailure},
      {"uncompressed strip cut", "n.tif", QELDF_FORMAT_TIF,
       [](Bytes& b) { CutEnd(b, 40); }, kAnyFailure},
      {"BMP named as TIFF", "s.bmp", QELDF_FORMAT_TIF, [](Bytes&) {}, kAnyFailure},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(DamagedTest, OneDamagedPageFailsTheCompressionButNotTheOtherPages) {
  ASSERT_TRUE(Shell("cd " + dir_.Path("") + " && tiffcp s.tif s.tif s.tif m.tif"));
  Bytes b = ReadAll(dir_.Path("m.tif"));
  // ZeroStrip counts pages from 0, so 1 is the page that qelDnX2P calls 2.
  ZeroStrip(b, false, 1);
  WriteAll(dir_.Path("m.tif"), b);
  const QelDfDdd ddd = Ddd(QELDF_FORMAT_TIF);
  const std::string m = dir_.Path("m.tif"), out = dir_.Path("out");
  uint16_t pages = 9;
  EXPECT_NE(qelDnMMR(m.c_str(), out.c_str(), &pages, &ddd), 0) << "no page may be dropped";
  EXPECT_EQ(pages, 0);
  EXPECT_TRUE(ReadAll(out).empty());
  // Page number 0 with no destination asks for the page count; the spoiled page still counts.
  uint16_t n = 0;
  EXPECT_EQ(qelDnX2P(m.c_str(), nullptr, &n, 0, 0, 0, 0, &ddd), 0);
  EXPECT_EQ(n, 3);
  for (uint16_t page : {1, 3}) {
    // Set again before each call, because the function also writes through this pointer.
    n = page;
    EXPECT_EQ(qelDnX2P(m.c_str(), out.c_str(), &n, 0, 0, 0, 0, &ddd), 0) << page;
  }
  n = 2;
  EXPECT_NE(qelDnX2P(m.c_str(), out.c_str(), &n, 0, 0, 0, 0, &ddd), 0);
}

// Raw rows have no header, so the descriptor carries the geometry and even the PBM header bytes
// count as pixels. 64 pixels need 8 bytes, so a row of 7 is refused; 800 x 900 needs 100 x 900 =
// 90,000 bytes, more than the file holds.
TEST_F(DamagedTest, RawRows) {
  auto keep = [](Bytes&) {};
  auto empty = [](Bytes& b) { b.clear(); };
  const Case cases[] = {
      {"width 0", "s.pbm", 0, keep, QELIMG_DAMAGED, RawDdd(0, 1, 0, 0, 0)},
      {"width beyond 65535", "s.pbm", 0, keep, QELIMG_TOO_LARGE, RawDdd(70000, 1, 0, 0, 0)},
      {"height beyond 65535", "s.pbm", 0, keep, QELIMG_TOO_LARGE, RawDdd(8, 70000, 0, 0, 0)},
      {"pixel budget", "s.pbm", 0, keep, QELIMG_TOO_LARGE, RawDdd(65535, 65535, 0, 0, 0)},
      {"row shorter than the width", "s.pbm", 0, keep, QELIMG_DAMAGED, RawDdd(64, 1, 7, 0, 0)},
      {"offset beyond file", "s.pbm", 0, keep, QELIMG_DAMAGED,
       RawDdd(8, 1, 0, 0xFFFFFFFF, 0)},
      {"fewer rows than named", "s.pbm", 0, keep, QELIMG_DAMAGED, RawDdd(800, 900, 0, 0, 0)},
      {"unknown flag", "s.pbm", 0, keep, QELIMG_UNSUPPORTED, RawDdd(8, 1, 0, 0, 0x80)},
      {"no whole row, height from size", "s.pbm", 0, empty, QELIMG_DAMAGED,
       RawDdd(8, 0, 0, 0, 0)},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(DamagedTest, FormatsWithoutReaderAreRefused) {
  const int32_t formats[] = {QELDF_FORMAT_NONE, QELDF_FORMAT_NOT, QELDF_FORMAT_MS,
                             QELDF_FORMAT_DCX, QELDF_FORMAT_WMF, QELDF_FORMAT_TXT, -5};
  for (int32_t f : formats) {
    // The format goes in through ddd with the format field at 0, so Check passes on each value
    // unchanged.
    Case c{"format", "s.bmp", 0, [](Bytes&) {}, QELIMG_UNSUPPORTED, Ddd(f)};
    SCOPED_TRACE(f);
    Check(c);
    // The count request must be refused as well, and must reset n from 3 to 0.
    uint16_t n = 3;
    const QelDfDdd ddd = Ddd(f);
    EXPECT_EQ(qelDnX2P(dir_.Path("s.bmp").c_str(), nullptr, &n, 0, 0, 0, 0, &ddd),
              QELIMG_UNSUPPORTED);
    EXPECT_EQ(n, 0);
  }
}

}  // namespace
