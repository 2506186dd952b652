// rows_test.cc - bit rows and changing elements, against a pixel-by-pixel reference: rendering
// (sparse rows by spans, dense rows by toggles) writes exactly the row's bytes, and rows of
// every density, with long one-coloured stretches, give back their changes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "hcv_internal.h"
#include "qeldnt4c_row.h"

using namespace hcv;

namespace {

// A random line of `width` pixels: runs of random lengths up to maxRun (1 black, 0 white).
std::vector<uint8_t> RandomPixels(uint32_t width, uint32_t maxRun, std::mt19937 &rng) {
  std::vector<uint8_t> px(width);
  uint8_t colour = rng() & 1;
  for (uint32_t x = 0; x < width;) {
    const uint32_t run = 1 + rng() % maxRun;
    for (uint32_t i = 0; i < run && x < width; ++i) px[x++] = colour;
    colour ^= 1;
  }
  return px;
}

std::vector<uint32_t> ChangesOf(const std::vector<uint8_t> &px) {
  std::vector<uint32_t> c;
  uint8_t prev = 0;
  for (uint32_t x = 0; x < px.size(); ++x)
    if (px[x] != prev) c.push_back(x), prev = px[x];
  return c;
}

TEST(RowCodec, RenderAndScanEveryDensity) {
  std::mt19937 rng(7);
  for (uint32_t width : {1u, 7u, 63u, 64u, 65u, 200u, 1003u, 1728u, 8192u}) {
    for (uint32_t maxRun : {1u, 3u, 40u, 700u, 9000u}) {
      for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(testing::Message() << "width " << width << " runs up to " << maxRun);
        const std::vector<uint8_t> px = RandomPixels(width, maxRun, rng);
        const std::vector<uint32_t> want = ChangesOf(px);
        std::vector<uint32_t> store(ChangesCapacity(width) + 3);
        Changes line{store.data(), static_cast<uint32_t>(want.size())};
        std::copy(want.begin(), want.end(), store.begin());
        CloseChanges(line, width);
        // Both the exact byte count and 32-bit aligned rows; guard bytes around the row.
        for (uint32_t rowBytes : {(width + 7) / 8, ((width + 31) / 32) * 4}) {
          std::vector<uint8_t> buf(rowBytes + 2 * kRowSlack, 0x5A);
          uint8_t *row = buf.data() + kRowSlack;
          ChangesToBits(line, width, row, rowBytes);
          for (uint32_t i = 0; i < kRowSlack; ++i) {
            ASSERT_EQ(buf[i], 0x5A);
            ASSERT_EQ(row[rowBytes + i], 0x5A) << "written past the row";
          }
          for (uint32_t x = 0; x < rowBytes * 8; ++x) {
            const bool white = row[x / 8] & (0x80 >> (x % 8));
            ASSERT_EQ(white, x >= width || !px[x]) << "pixel " << x << " of " << rowBytes;
          }
          // And back: the changes of the rendered row (padding bits ignored).
          std::vector<uint8_t> padded(row, row + rowBytes);
          padded.resize(((width + 63) / 64) * 8 + 8, 0x00);  // black past the row: ignored
          std::vector<uint32_t> back(ChangesCapacity(width) + 3);
          Changes scanned{back.data(), 0};
          BitsToChanges(padded.data(), width, scanned);
          ASSERT_EQ(std::vector<uint32_t>(back.begin(), back.begin() + scanned.n), want);
          EXPECT_EQ(back[scanned.n], width);
        }
      }
    }
  }
}

}  // namespace
