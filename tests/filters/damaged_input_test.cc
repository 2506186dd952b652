// Damaged, refused and missing inputs and bad calls: a nonzero result, no crash and no file
// left under the output name (also when one was there before the call).
#include <gtest/gtest.h>

#include <string>

#include "filter_support.h"

namespace qelfilter_test {
namespace {

// Stores the low byte first and overwrites in place, so both at and at + 1 must already lie inside
// the vector; indexing does not grow or check it.
void Put16(Bytes* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Low word first: 0xFFFFFFF0 at offset 10 becomes F0 FF FF FF in bytes 10 to 13.
void Put32(Bytes* b, size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v));
  Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// A sound 8 x 2 bitmap of 8 bits, 40-byte header, 256 colours.
Bytes GoodBmp() {
  // File header 14, information header 40, 256 table entries of 4 bytes and two rows of 8 pixels:
  // 1094 bytes. A row of 8 needs no fill to reach a multiple of 4. Fields not set below stay zero,
  // among them the compression at 30 and the colour count at 46, where 0 means the full 256.
  Bytes b(14 + 40 + 1024 + 16, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(&b, 2, static_cast<uint32_t>(b.size()));
  Put32(&b, 10, 14 + 40 + 1024);
  Put32(&b, 14, 40);
  Put32(&b, 18, 8);
  Put32(&b, 22, 2);
  Put16(&b, 26, 1);
  Put16(&b, 28, 8);
  return b;
}

// A sound 8 x 2 bilevel PCX: one byte a line, no runs.
Bytes GoodPcx() {
  // The edges at 8 and 10 are inclusive, so 7 and 1 give 8 x 2 pixels. Each line is declared as 2
  // bytes, so two lines use up exactly the four data bytes. Those are all below 0xC0 and therefore
  // stand for themselves instead of starting a run.
  Bytes b(128, 0);
  b[0] = 0x0A;
  b[1] = 5;
  b[2] = 1;
  b[3] = 1;
  Put16(&b, 8, 7);
  Put16(&b, 10, 1);
  b[65] = 1;
  Put16(&b, 66, 2);
  for (uint8_t v : {0x12, 0x34, 0x56, 0x78}) b.push_back(v);
  return b;
}

// Each damaged case starts from a sound file and changes as little as possible, and the controls
// prove that the unchanged builders are accepted. Without them a filter that refuses everything
// would pass most of the table.
TEST(DamagedInputTest, PicturesAreRefusedWithoutOutput) {
  LoadedFilter filter("IPICT");
  ASSERT_TRUE(filter.ok());
  TempDir dir;
  struct Case {
    const char* name;
    Bytes bytes;
    uint16_t result;
  };
  std::vector<Case> cases;
  cases.push_back({"sound bitmap (control)", GoodBmp(), QEL_IMPORT_OK});
  cases.push_back({"sound PCX (control)", GoodPcx(), QEL_IMPORT_OK});
  cases.push_back({"empty file", {}, QEL_IMPORT_BAD_INPUT});
  cases.push_back({"unknown kind", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}, QEL_IMPORT_BAD_INPUT});
  {
    Bytes b = GoodBmp();
    b.resize(b.size() - 1);
    cases.push_back({"bitmap one pixel byte short", b, QEL_IMPORT_BAD_INPUT});
  }
  {
    Bytes b = GoodBmp();
    // Byte 20 lies inside the information header, which spans bytes 14 to 53.
    b.resize(20);
    cases.push_back({"bitmap cut in its header", b, QEL_IMPORT_BAD_INPUT});
  }
  {
    Bytes b = GoodBmp();
    // The colour table starts at byte 54, so only one and a half of its 256 entries remain.
    b.resize(60);
    cases.push_back({"bitmap cut in its colour table", b, QEL_IMPORT_BAD_INPUT});
  }
  {
    Bytes b = GoodBmp();
    Put16(&b, 28, 24);
    cases.push_back({"24-bit bitmap", b, QEL_IMPORT_BAD_INPUT});
  }
  {
    Bytes b = GoodBmp();
    // Offset 30 is the compression field; 1 means 8-bit run-length coding.
    Put32(&b, 30, 1);
    cases.push_back({"run-length compressed bitmap", b, QEL_IMPORT_BAD_INPUT});
  }
  {
    Bytes b = GoodBmp();
    Put32(&b, 14, 0xFFFFFFF0u);
    cases.push_back({"information header size past the file", b, QEL_IMPORT_BAD_INPUT});
  }
  {
    Bytes b = GoodBmp();
    // This offset plus the 16 pixel bytes is exactly 2 to the power 32, which wraps to 0 in 32-bit
    // arithmetic. A bounds check that adds in 32 bits would let it pass.
    Put32(&b, 10, 0xFFFFFFF0u);
    cases.push_back({"pixel offset past the file", b, QEL_IMPORT_BAD_INPUT});
  }
  {
    Bytes b = GoodBmp();
    Put32(&b, 46, 300);
    cases.push_back({"more colours than the depth has", b, QEL_IMPORT_BAD_INPUT});
  }
  {
    Bytes b = GoodBmp();
    Put32(&b, 18, 0);
    cases.push_back({"bitmap of width 0", b, QEL_IMPORT_BAD_INPUT});
  }
  {
    Bytes b = GoodBmp();
    // The file is also far too short for this width, so the case fixes the order of the answers:
    // the size limit is reported ahead of the missing data.
    Put32(&b, 18, 70000);
    cases.push_back({"bitmap wider than 65,535", b, QEL_IMPORT_TOO_LARGE});
  }
  {
    Bytes b = GoodBmp();
    // Read as a signed number the height is -2147483647, and a negative height means rows stored
    // top first. Width times height overflows 32 bits.
    Put32(&b, 18, 0x7FFFFFFF);
    Put32(&b, 22, 0x80000001u);
    cases.push_back({"bitmap of absurd size", b, QEL_IMPORT_TOO_LARGE});
  }
  {
    Bytes b = GoodBmp();
    // Both sides are below 65,535, so it is the total of 900,000,000 pixels that has to be refused
    // here.
    Put32(&b, 18, 30000);
    Put32(&b, 22, 30000);
    cases.push_back({"bitmap claiming 900 M pixels", b, QEL_IMPORT_TOO_LARGE});
  }
  {
    Bytes b = GoodPcx();
    b.pop_back();
    cases.push_back({"PCX data cut short", b, QEL_IMPORT_BAD_INPUT});
  }
  {
    Bytes b = GoodPcx();
    // Drops all picture data. 0xC5 then announces a run of 5, its low six bits, and the file ends
    // where the value should follow.
    b.resize(128);
    b.push_back(0xC5);
    cases.push_back({"PCX run without its value byte", b, QEL_IMPORT_BAD_INPUT});
  }
  {
    Bytes b = GoodPcx();
    b[2] = 0;
    cases.push_back({"PCX not run-length coded", b, QEL_IMPORT_BAD_INPUT});
  }
  {
    Bytes b = GoodPcx();
    b[3] = 8;
    b[65] = 3;
    Put16(&b, 66, 8);
    cases.push_back({"24-bit PCX", b, QEL_IMPORT_BAD_INPUT});
  }
  {
    Bytes b = GoodPcx();
    b[3] = 8;
    Put16(&b, 66, 8);
    cases.push_back({"8-bit PCX without its palette", b, QEL_IMPORT_BAD_INPUT});
  }
  {
    Bytes b = GoodPcx();
    Put16(&b, 66, 0);
    cases.push_back({"PCX line shorter than the width", b, QEL_IMPORT_BAD_INPUT});
  }
  {
    Bytes b = GoodPcx();
    // Left edge 9 and right edge 7 give a width of 7 - 9 + 1 = -1, which would become huge in
    // unsigned arithmetic.
    Put16(&b, 4, 9);
    cases.push_back({"PCX right edge left of the left edge", b, QEL_IMPORT_BAD_INPUT});
  }
  {
    Bytes b = GoodPcx();
    Put16(&b, 8, 60000);
    Put16(&b, 10, 60000);
    Put16(&b, 66, 7500);
    cases.push_back({"PCX far larger than its data", b, QEL_IMPORT_TOO_LARGE});
  }
  {
    Bytes b = GoodPcx();
    // 4001 x 4001 is about 16 million pixels and counts as bad input, while the 60001-square
    // picture above is too large; change the limit only with both cases in mind.
    Put16(&b, 8, 4000);
    Put16(&b, 10, 4000);
    Put16(&b, 66, 500);
    cases.push_back({"PCX larger than its data", b, QEL_IMPORT_BAD_INPUT});
  }
  // The directory offset 8 points exactly at the end of the file.
  cases.push_back({"TIFF header only", Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}, QEL_IMPORT_BAD_INPUT});
  cases.push_back({"TIFF directory offset past the end", Bytes{'M', 'M', 0, 42, 0x7F, 0, 0, 0, 0, 0},
                   QEL_IMPORT_BAD_INPUT});
  {
    // A sound bilevel TIFF from the tools, then cut in the middle of its data or directory.
    if (HaveTool("pbmmake") && HaveTool("pnmtotiff")) {
      const std::string tif = dir.Path("src.tif");
      ASSERT_TRUE(Shell("pbmmake -g 64 64 | pnmtotiff -none > " + tif));
      Bytes full = ReadBytes(tif);
      cases.push_back({"sound TIFF (control)", full, QEL_IMPORT_OK});
      // 64 x 64 uncompressed bits alone take 512 bytes, so 200 bytes cut into the file wherever
      // its directory lies.
      Bytes cut(full.begin(), full.begin() + 200);
      cases.push_back({"TIFF cut short", cut, QEL_IMPORT_BAD_INPUT});
      Bytes rgb = full;
      // Samples per pixel 3 in a one-sample picture: refused.
      for (size_t i = 8; i + 12 <= rgb.size(); i += 2)
        if (rgb[i] == 0x15 && rgb[i + 1] == 0x01 && rgb[i + 2] == 3) {
          // The match is the little-endian tag 0x0115 with type 3 in a 12-byte directory entry,
          // whose value sits 8 bytes in. If no entry matched, the picture would stay sound and the
          // case below would fail.
          rgb[i + 8] = 3;
          break;
        }
      cases.push_back({"TIFF of three samples", rgb, QEL_IMPORT_BAD_INPUT});
    }
  }

  const std::string in = dir.Path("in.pic"), out = dir.Path("out.cd");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(in, c.bytes);
    // Planted before each run, so a refusal has to remove an older file and not merely avoid
    // writing a new one.
    WriteBytes(out, Bytes{'o', 'l', 'd'});
    EXPECT_EQ(filter.Run(in, out), c.result);
    EXPECT_EQ(Exists(out), c.result == QEL_IMPORT_OK);
  }
}

TEST(DamagedInputTest, BadCallsAndMissingInputs) {
  TempDir dir;
  const std::string out = dir.Path("out.cd"), txt = dir.Path("in.txt");
  WriteBytes(txt, Bytes{'a'});
  for (const char* module : {"ITEXT", "IPICT"}) {
    SCOPED_TRACE(module);
    LoadedFilter filter(module);
    ASSERT_TRUE(filter.ok());
    WriteBytes(out, Bytes{'o', 'l', 'd'});
    EXPECT_EQ(filter.Run(dir.Path("missing.file"), out), QEL_IMPORT_READ_ERROR);
    EXPECT_FALSE(Exists(out));
    // Only failure is asked for here; which code an output that cannot be created gives is left
    // open.
    EXPECT_NE(filter.Run(txt, dir.Path("no/such/dir/out.cd")), QEL_IMPORT_OK);
    // For IPICT this text is not a picture either, so the result also shows that the names are
    // compared before the content is judged.
    EXPECT_EQ(filter.Run(txt, txt), QEL_IMPORT_BAD_ARGUMENT);
    EXPECT_TRUE(Exists(txt)) << "the input is not touched";
    EXPECT_EQ(filter.Run(txt, ""), QEL_IMPORT_BAD_ARGUMENT);
    EXPECT_EQ(filter.Run("", out), QEL_IMPORT_BAD_ARGUMENT);
  }
}

// Calls the entry point directly, because LoadedFilter::Run passes a block whose name is
// terminated and cannot produce these arguments.
TEST(DamagedInputTest, NullBlockAndUnterminatedNameAreRefused) {
  TempDir dir;
  const std::string txt = dir.Path("in.txt");
  WriteBytes(txt, Bytes{'a'});
  for (const char* module : {"ITEXT", "IPICT"}) {
    SCOPED_TRACE(module);
    ::setenv("LIBPATH", QEL_FILTER_DIR, 1);
    QelHModule mod{};
    ASSERT_EQ(DosLoadModule(nullptr, 0, module, &mod), QEL_HOST_OK);
    QelProc proc = nullptr;
    ASSERT_EQ(DosQueryProcAddr(mod, 1, nullptr, &proc), QEL_HOST_OK);
    auto entry = reinterpret_cast<QelImportProc>(proc);
    EXPECT_EQ(entry(nullptr, 3, 0, 0, txt.c_str()), QEL_IMPORT_BAD_ARGUMENT);
    QelImportBlock block{};
    // Fills the whole array and leaves no room for a terminating zero; the filter must find this
    // without reading past the field.
    for (char& c : block.outputFile) c = 'x';
    EXPECT_EQ(entry(&block, 3, 0, 0, txt.c_str()), QEL_IMPORT_BAD_ARGUMENT);
    EXPECT_EQ(entry(&block, 3, 0, 0, nullptr), QEL_IMPORT_BAD_ARGUMENT);
    // Only ordinal 1 is there.
    QelProc other = nullptr;
    EXPECT_NE(DosQueryProcAddr(mod, 2, nullptr, &other), QEL_HOST_OK);
    // The entry pointer is not to be used after this, so it follows the last call.
    DosFreeModule(mod);
  }
}

}  // namespace
}  // namespace qelfilter_test
