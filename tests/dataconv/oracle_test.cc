// oracle_test.cc - the expected rows of the converter's bad-line cases are those libtiff makes
// of the same coded data (wrapped in a one-strip TIFF and decoded by tiffcp), where libtiff's
// handling of damaged lines is sound (see bad_line_cases.h).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bad_line_cases.h"
#include "hcv_pages.h"
#include "tool_runner.h"

using namespace hcvtest;

namespace {

void Put16(std::vector<uint8_t> &v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t> &v, uint32_t x) {
  Put16(v, static_cast<uint16_t>(x));
  Put16(v, static_cast<uint16_t>(x >> 16));
}

// A little-endian TIFF of one strip holding `data` as it stands: group 3 (options 0 for MH,
// 1 for MR) or group 4, min-is-white, most significant bit first.
std::vector<uint8_t> FaxTiff(const std::vector<uint8_t> &data, uint8_t encoding, uint32_t width,
                             uint32_t height) {
  struct Tag {
    uint16_t id, type;
    uint32_t value;
  };
  const uint16_t compression = encoding == ENC_MMR ? 4 : 3;
  std::vector<Tag> tags = {{256, 4, width},       {257, 4, height}, {258, 3, 1},
                           {259, 3, compression}, {262, 3, 0},      {266, 3, 1},
                           {273, 4, 0},           {277, 3, 1},      {278, 4, height},
                           {279, 4, static_cast<uint32_t>(data.size())}};
  if (encoding != ENC_MMR) tags.push_back({292, 4, encoding == ENC_MR ? 1u : 0u});
  const uint32_t dataOffset = 8 + 2 + 12 * static_cast<uint32_t>(tags.size()) + 4;
  std::vector<uint8_t> t = {'I', 'I', 42, 0};
  Put32(t, 8);
  Put16(t, static_cast<uint16_t>(tags.size()));
  for (const Tag &tag : tags) {
    Put16(t, tag.id);
    Put16(t, tag.type);
    Put32(t, 1);
    const uint32_t value = tag.id == 273 ? dataOffset : tag.value;
    if (tag.type == 3) {
      Put16(t, static_cast<uint16_t>(value));
      Put16(t, 0);
    } else {
      Put32(t, value);
    }
  }
  Put32(t, 0);
  t.insert(t.end(), data.begin(), data.end());
  return t;
}

TEST(Oracle, BadLineRowsAreLibtiffs) {
  toolrun::TempDir dir;
  for (const char *tool : {"tiffcp", "tifftopnm"}) {
    const toolrun::Outcome o =
        toolrun::Run({"sh", "-c", std::string("command -v ") + tool}, dir.file(""));
    if (o.exitCode != 0) GTEST_SKIP() << tool << " is not installed";
  }
  int compared = 0;
  for (const BadLineCase &c : BadLineCases()) {
    if (!c.libtiffAgrees) continue;
    SCOPED_TRACE(c.what);
    const uint32_t height = static_cast<uint32_t>(c.rows.size());
    const std::string in = dir.file("in.tif"), plain = dir.file("plain.tif"),
                      pbm = dir.file("out.pbm");
    toolrun::WriteBytes(in, FaxTiff(FromBits(c.bits), c.encoding, c.width, height));
    const toolrun::Outcome cp = toolrun::Run({"tiffcp", "-c", "none", in, plain}, dir.file(""));
    ASSERT_EQ(cp.exitCode, 0) << cp.err;
    const toolrun::Outcome pnm = toolrun::Run({"tifftopnm", plain}, dir.file(""), "", pbm);
    ASSERT_EQ(pnm.exitCode, 0) << pnm.err;
    const auto got = toolrun::ParsePbm(toolrun::ReadBytes(pbm));
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->width, c.width);
    ASSERT_EQ(got->height, height);
    // libtiff's rows (1 = black, byte-aligned) against the expected raw rows (1 = white).
    const std::vector<uint8_t> want = RawRows(c.width, c.rows);
    const uint32_t rb = ((c.width + 31) / 32) * 4, stride = (c.width + 7) / 8;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < c.width; ++x) {
        const bool libtiffBlack = got->rows[y * stride + x / 8] & (0x80 >> (x % 8));
        const bool wantBlack = !(want[y * rb + x / 8] & (0x80 >> (x % 8)));
        ASSERT_EQ(libtiffBlack, wantBlack) << "row " << y << " pixel " << x;
      }
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
