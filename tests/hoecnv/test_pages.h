// Deterministic bilevel test pages for the converter's cross-checks and benchmark: text-like
// pages, noise, halftones, solid pages. Pages are PBM-style: byte-aligned rows, first pixel
// in the most significant bit, 1 = black.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace testpages {

struct Page {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rows;  // height rows of stride() bytes, 1 = black

  size_t stride() const { return (width + 7) / 8; }
  bool black(uint32_t x, uint32_t y) const {
    return (rows[y * stride() + x / 8] >> (7 - x % 8)) & 1;
  }
  void set(uint32_t x, uint32_t y, bool isBlack) {
    uint8_t& b = rows[y * stride() + x / 8];
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
    b = isBlack ? (b | bit) : (b & ~bit);
  }
  // The page as a binary PBM file.
  std::vector<uint8_t> pbm() const {
    const std::string header = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
  }
};

inline Page Blank(uint32_t width, uint32_t height, bool isBlack = false) {
  Page p;
  p.width = width;
  p.height = height;
  p.rows.assign(p.stride() * height, 0);
  if (isBlack)
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) p.set(x, y, true);
  return p;
}

// Small fast deterministic generator (splitmix64).
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }

 private:
  uint64_t s_;
};

// Lines of 5 x 7 "glyphs" (random patterns, one per character code) drawn `scale` times
// enlarged, with word gaps and a left margin: runs and changing elements like typed text.
inline Page Text(uint32_t width, uint32_t height, uint32_t scale, uint64_t seed,
                 uint32_t firstLine = 0, uint32_t lastLine = 0xFFFFFFFF) {
  Page p = Blank(width, height);
  Rng rng(seed);
  uint32_t glyphs[64];
  for (auto& g : glyphs) g = static_cast<uint32_t>(rng.next()) & 0x7FFFFFFF;
  const uint32_t cellW = 6 * scale, cellH = 10 * scale;
  const uint32_t margin = std::min<uint32_t>(width / 10, 8 * scale);
  uint32_t lineNo = 0;
  for (uint32_t top = margin; top + cellH <= height; top += cellH, ++lineNo) {
    if (lineNo < firstLine || lineNo > lastLine) continue;
    for (uint32_t left = margin; left + cellW + margin <= width; left += cellW) {
      if (rng.below(7) == 0) continue;  // a space
      const uint32_t g = glyphs[rng.below(64)];
      for (uint32_t gy = 0; gy < 7; ++gy)
        for (uint32_t gx = 0; gx < 5; ++gx) {
          if (!((g >> (gy * 5 + gx) % 31) & 1)) continue;
          for (uint32_t dy = 0; dy < scale; ++dy)
            for (uint32_t dx = 0; dx < scale; ++dx)
              p.set(left + gx * scale + dx, top + gy * scale + dy, true);
        }
    }
  }
  return p;
}

// Every pixel black with probability percent / 100.
inline Page Noise(uint32_t width, uint32_t height, uint32_t percent, uint64_t seed) {
  Page p = Blank(width, height);
  Rng rng(seed);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      if (rng.below(100) < percent) p.set(x, y, true);
  return p;
}

// Every other pixel black, shifted by one on every row: the most changing elements a page
// can have, the worst case of every coding.
inline Page Checkerboard(uint32_t width, uint32_t height) {
  Page p = Blank(width, height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = (y & 1); x < width; x += 2) p.set(x, y, true);
  return p;
}

// Flips pixels of `page` with probability 1 / oneIn.
inline void AddNoise(Page& page, uint32_t oneIn, uint64_t seed) {
  Rng rng(seed);
  for (uint32_t y = 0; y < page.height; ++y)
    for (uint32_t x = 0; x < page.width; ++x)
      if (rng.below(oneIn) == 0) page.set(x, y, !page.black(x, y));
}

// A smooth grey picture (0 = white, 1 = black) for the halftones.
inline double Grey(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
  const double r = std::sqrt((u - 0.5) * (u - 0.5) + (v - 0.4) * (v - 0.4));
  double g = 0.5 + 0.35 * std::sin(r * 18.0) * (1.0 - u * 0.5) + 0.15 * (v - 0.5);
  return g < 0 ? 0 : g > 1 ? 1 : g;
}

// Error-diffused (Floyd-Steinberg) halftone of the grey picture.
inline Page ErrorDiffused(uint32_t width, uint32_t height) {
  Page p = Blank(width, height);
  std::vector<double> cur(width + 2), nxt(width + 2);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) cur[x + 1] += Grey(x, y, width, height);
    std::fill(nxt.begin(), nxt.end(), 0.0);
    for (uint32_t x = 0; x < width; ++x) {
      const double v = cur[x + 1];
      const bool b = v >= 0.5;
      p.set(x, y, b);
      const double e = v - (b ? 1.0 : 0.0);
      cur[x + 2] += e * 7 / 16;
      nxt[x] += e * 3 / 16;
      nxt[x + 1] += e * 5 / 16;
      nxt[x + 2] += e * 1 / 16;
    }
    std::swap(cur, nxt);
  }
  return p;
}

// Clustered-dot (8 x 8 cell, dots growing from the centre) halftone of the grey picture.
inline Page ClusteredDot(uint32_t width, uint32_t height) {
  static const uint8_t kCell[8][8] = {
      {24, 10, 12, 26, 35, 47, 49, 37}, {8, 0, 2, 14, 45, 59, 61, 51},
      {22, 6, 4, 16, 43, 57, 63, 53}, {30, 20, 18, 28, 33, 41, 55, 39},
      {34, 46, 48, 36, 25, 11, 13, 27}, {44, 58, 60, 50, 9, 1, 3, 15},
      {42, 56, 62, 52, 23, 7, 5, 17}, {32, 40, 54, 38, 31, 21, 19, 29}};
  Page p = Blank(width, height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      p.set(x, y, Grey(x, y, width, height) * 64 > kCell[y % 8][x % 8] + 0.5);
  return p;
}

// Changing elements of a page: colour changes along each row, counting a black first pixel.
inline uint64_t ChangingElements(const Page& p) {
  uint64_t n = 0;
  for (uint32_t y = 0; y < p.height; ++y) {
    bool prev = false;
    for (uint32_t x = 0; x < p.width; ++x) {
      const bool b = p.black(x, y);
      n += b != prev;
      prev = b;
    }
  }
  return n;
}

}  // namespace testpages
