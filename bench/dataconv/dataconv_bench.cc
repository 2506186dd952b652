// Converter benchmark: MH, MR and MMR encode and decode throughput of libqeldnhcv on a set of
// fine-resolution pages (1728 x 2292), with 64 KB and with 1024-byte target buffers, against
// libtiff's fax codec on the same pages in the same run. Prints pages per second, the
// ratios to libtiff, nanoseconds per changing element, and how the ratios stand against the
// project's targets.
// Usage: dataconv_bench [seconds per measurement, default 0.3] [MH|MR|MMR|all] [page name|all]
// [encode|decode] (a coding name measures only that coding, a page name only that page, an
// operation only that direction, e.g. to run under a profiler).
#include <qeldnhcv.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_pages.h"
#include "tiff_memory.h"

namespace {

using bench::FaxCoding;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1728, kHeight = 2292;

struct BenchPage {
  std::string name;
  testpages::Page page;       // 1 = black, what libtiff takes
  std::vector<uint8_t> raw;   // 1 = white, 32-bit aligned rows (1728 / 8 = 216 bytes)
  uint64_t changes = 0;
};

// A sparse technical drawing: frames, thin horizontal, vertical and slanted lines, circles
// and a few lines of small lettering on a white page (about 2 % black).
testpages::Page LineDrawing(uint32_t w, uint32_t h) {
  testpages::Page p = testpages::Blank(w, h);
  auto dot = [&p, w, h](int x, int y, int t) {
    for (int dy = 0; dy < t; ++dy)
      for (int dx = 0; dx < t; ++dx)
        if (x + dx >= 0 && y + dy >= 0 && uint32_t(x + dx) < w && uint32_t(y + dy) < h)
          p.set(uint32_t(x + dx), uint32_t(y + dy), true);
  };
  auto line = [&dot](int x0, int y0, int x1, int y1, int t) {
    const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= n; ++i) dot(x0 + (x1 - x0) * i / std::max(n, 1), y0 + (y1 - y0) * i / std::max(n, 1), t);
  };
  const int W = int(w), H = int(h);
  line(60, 60, W - 60, 60, 4);
  line(60, H - 60, W - 60, H - 60, 4);
  line(60, 60, 60, H - 60, 4);
  line(W - 60, 60, W - 60, H - 60, 4);
  for (int i = 0; i < 14; ++i) {
    const int y = 200 + i * 130;
    line(120 + (i % 3) * 40, y, W - 200 - (i % 4) * 60, y, 2);
    line(300 + i * 80, 150, 300 + i * 80, std::min(H - 150, 600 + i * 90), 2);
    line(150 + i * 30, H - 300, 700 + i * 60, 400 + i * 50, 2);
  }
  for (int k = 0; k < 9; ++k) {
    const double cx = 400 + (k % 3) * 450, cy = 700 + (k / 3) * 500, r = 60 + k * 15;
    for (int a = 0; a < 720; ++a)
      dot(int(cx + r * std::cos(a * M_PI / 360)), int(cy + r * std::sin(a * M_PI / 360)), 2);
  }
  const testpages::Page text = testpages::Text(w, 260, 1, 105);
  for (uint32_t y = 0; y < 260; ++y)
    for (uint32_t x = 0; x < w; ++x)
      if (text.black(x, y)) p.set(x, h - 330 + y, true);
  return p;
}

std::vector<BenchPage> MakePages() {
  std::vector<BenchPage> v;
  auto add = [&v](const char* name, testpages::Page page) {
    BenchPage p;
    p.name = name;
    p.page = std::move(page);
    v.push_back(std::move(p));
  };
  add("dense text", testpages::Text(kWidth, kHeight, 2, 101));
  testpages::Page noisy = testpages::Text(kWidth, kHeight, 3, 102);
  testpages::AddNoise(noisy, 100, 103);
  add("text + noise", noisy);
  add("mostly white", testpages::Text(kWidth, kHeight, 3, 104, 0, 5));
  add("error diffused", testpages::ErrorDiffused(kWidth, kHeight));
  add("clustered dot", testpages::ClusteredDot(kWidth, kHeight));
  add("line drawing", LineDrawing(kWidth, kHeight));
  for (auto& p : v) {
    p.raw = p.page.rows;
    for (auto& b : p.raw) b = static_cast<uint8_t>(~b);
    p.changes = testpages::ChangingElements(p.page);
  }
  return v;
}

uint8_t EncodingOf(FaxCoding c) {
  return c == FaxCoding::kMh ? ENC_MH : c == FaxCoding::kMr ? ENC_MR : ENC_MMR;
}
const char* NameOf(FaxCoding c) {
  return c == FaxCoding::kMh ? "MH" : c == FaxCoding::kMr ? "MR" : "MMR";
}

// One whole conversion through the four calls, the source in one piece, output taken from
// target buffers of `bufferSize` bytes into `out`. Returns false on any library failure.
bool Convert(uint8_t from, uint8_t to, const std::vector<uint8_t>& src, int32_t bufferSize,
             std::vector<uint8_t>& buffer, std::vector<uint8_t>& out) {
  HoeCnvParam p{};
  p.srcWidth = kWidth;
  p.srcHeight = kHeight;
  p.srcEncoding = from;
  p.trgEncoding = to;
  p.kFactor = to == ENC_MR ? 4 : 0;
  HoeCnvStatus st{};
  st.srcXRes = st.trgXRes = 204;
  st.srcYRes = st.trgYRes = 196;
  int32_t h = 0;
  if (HoeCnvOpen(&h, &st, &p, 0) != HOECNV_OK) return false;
  bool ok = HoeCnvPutSrc(h, src.data(), static_cast<int32_t>(src.size())) == HOECNV_OK;
  out.clear();
  bool ended = false;
  while (ok) {
    int32_t rc = HoeCnvPrepTrg(h, buffer.data(), bufferSize);
    while (rc == HOECNV_OK && st.state == HOECNV_STATE_NEED_SOURCE && !ended) {
      ended = true;
      rc = HoeCnvPutSrc(h, src.data(), 0);
    }
    if (rc != HOECNV_OK || st.state == HOECNV_STATE_NEED_SOURCE) {
      ok = false;
      break;
    }
    out.insert(out.end(), buffer.begin(), buffer.begin() + st.targetBytes);
    if (st.state == HOECNV_STATE_COMPLETE) break;
  }
  HoeCnvClose(h);
  return ok;
}

// Seconds per run of `fn`: the best of repeated runs over at least `budget` seconds.
template <typename Fn>
double Measure(double budget, Fn&& fn) {
  double best = 1e30, spent = 0;
  int runs = 0;
  while (runs < 3 || spent < budget) {
    const auto t0 = Clock::now();
    if (!fn()) {
      std::fprintf(stderr, "dataconv_bench: a measured run failed\n");
      std::exit(1);
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    best = std::min(best, s);
    spent += s;
    ++runs;
  }
  return best;
}

struct Timing {
  double ours64 = 0, ours1k = 0, libtiff = 0;  // seconds per page
};

}  // namespace

int main(int argc, char** argv) {
  const double budget = argc > 1 ? std::atof(argv[1]) : 0.3;
  std::string only = argc > 2 ? argv[2] : "";
  if (only == "all") only.clear();
  std::string onlyPage = argc > 3 ? argv[3] : "";
  if (onlyPage == "all") onlyPage.clear();
  const std::string onlyOp = argc > 4 ? argv[4] : "";
  if (!onlyOp.empty() && onlyOp != "encode" && onlyOp != "decode") {
    std::fprintf(stderr, "dataconv_bench: the operation is encode or decode, not %s\n", onlyOp.c_str());
    return 2;
  }
  const bool doEncode = onlyOp != "decode", doDecode = onlyOp != "encode";
  std::vector<BenchPage> pages = MakePages();
  if (!onlyPage.empty())
    pages.erase(std::remove_if(pages.begin(), pages.end(),
                               [&](const BenchPage& p) { return p.name != onlyPage; }),
                pages.end());
  if (pages.empty()) {
    std::fprintf(stderr, "dataconv_bench: no page named %s\n", onlyPage.c_str());
    return 2;
  }
  std::printf("%zu pages of %u x %u\n", pages.size(), kWidth, kHeight);
  std::vector<uint8_t> buffer(65536), out, tiff, coded, rows(pages[0].page.rows.size());

  const FaxCoding codings[] = {FaxCoding::kMh, FaxCoding::kMr, FaxCoding::kMmr};
  // Totals over the page set, per coding, per direction (0 encode, 1 decode).
  Timing total[3][2];
  uint64_t allChanges = 0;
  // Per-page targets: decoding at least 1.8 times libtiff on every page, and 1 KB target
  // buffers within 5 % of 64 KB ones.
  constexpr double kPageDecodeGoal = 1.8, kSmallBufferSlack = 0.05;
  std::vector<std::string> misses;
  for (const auto& p : pages) allChanges += p.changes;

  std::printf("\n%-15s %-4s %-6s %10s %10s %10s %8s %8s %9s %9s\n", "page", "code", "op",
              "ours64K/s", "ours1K/s", "libtiff/s", "x64K", "x1K", "ns/ce64K", "bytes");
  for (const auto& pg : pages) {
    for (int c = 0; c < 3; ++c) {
      const FaxCoding coding = codings[c];
      const uint8_t enc = EncodingOf(coding);
      if (!only.empty() && only != NameOf(coding)) continue;
      // Correctness first (not timed): our stream decodes to the page, libtiff round-trips.
      if (!Convert(ENC_RAW, enc, pg.raw, 65536, buffer, coded) ||
          !Convert(enc, ENC_RAW, coded, 65536, buffer, out) || out != pg.raw) {
        std::printf("%-15s %-4s  MISMATCH: our coding does not round-trip\n", pg.name.c_str(), NameOf(coding));
        continue;
      }
      if (!bench::LibtiffEncode(coding, kWidth, kHeight, pg.page.rows.data(), tiff) ||
          !bench::LibtiffDecode(tiff, rows) || rows != pg.page.rows) {
        std::printf("%-15s %-4s  libtiff round trip failed\n", pg.name.c_str(), NameOf(coding));
        continue;
      }
      Timing enc64;
      if (doEncode) {
        enc64.ours64 = Measure(budget, [&] { return Convert(ENC_RAW, enc, pg.raw, 65536, buffer, out); });
        enc64.ours1k = Measure(budget, [&] { return Convert(ENC_RAW, enc, pg.raw, 1024, buffer, out); });
        enc64.libtiff = Measure(budget, [&] {
          return bench::LibtiffEncode(coding, kWidth, kHeight, pg.page.rows.data(), tiff);
        });
      }
      Timing dec;
      if (doDecode) {
        dec.ours64 = Measure(budget, [&] { return Convert(enc, ENC_RAW, coded, 65536, buffer, out); });
        dec.ours1k = Measure(budget, [&] { return Convert(enc, ENC_RAW, coded, 1024, buffer, out); });
        dec.libtiff = Measure(budget, [&] { return bench::LibtiffDecode(tiff, rows); });
      }
      const Timing* both[2] = {&enc64, &dec};
      for (int d = 0; d < 2; ++d) {
        const Timing& t = *both[d];
        if (t.ours64 == 0) continue;
        total[c][d].ours64 += t.ours64;
        total[c][d].ours1k += t.ours1k;
        total[c][d].libtiff += t.libtiff;
        std::printf("%-15s %-4s %-6s %10.1f %10.1f %10.1f %8.2f %8.2f %9.2f %9zu\n", pg.name.c_str(),
                    NameOf(coding), d == 0 ? "encode" : "decode", 1 / t.ours64, 1 / t.ours1k,
                    1 / t.libtiff, t.libtiff / t.ours64, t.libtiff / t.ours1k,
                    t.ours64 * 1e9 / static_cast<double>(std::max<uint64_t>(pg.changes, 1)),
                    coded.size());
        char what[160];
        if (d == 1 && t.libtiff / t.ours64 < kPageDecodeGoal) {
          std::snprintf(what, sizeof what, "%s %s decode: %.2f x libtiff (goal %.1f)",
                        pg.name.c_str(), NameOf(coding), t.libtiff / t.ours64, kPageDecodeGoal);
          misses.push_back(what);
        }
        if (t.ours1k > t.ours64 * (1 + kSmallBufferSlack)) {
          std::snprintf(what, sizeof what, "%s %s %s: 1 KB buffers %.0f %% slower than 64 KB",
                        pg.name.c_str(), NameOf(coding), d == 0 ? "encode" : "decode",
                        100 * (t.ours1k / t.ours64 - 1));
          misses.push_back(what);
        }
      }
    }
  }

  // Targets: ratio to libtiff over the whole page set with 64 KB buffers; with 1024-byte
  // buffers at least 0.8 of the same figure.
  const double targets[3][2] = {{1.5, 1.5}, {1.5, 1.5}, {2.0, 1.5}};
  std::printf("\nWhole page set (%zu pages, %llu changing elements):\n", pages.size(),
              static_cast<unsigned long long>(allChanges));
  std::printf("%-4s %-6s %10s %10s %10s %8s %8s %9s %8s  %s\n", "code", "op", "ours64K/s", "ours1K/s",
              "libtiff/s", "x64K", "x1K", "ns/ce64K", "target", "verdict");
  const double n = static_cast<double>(pages.size());
  for (int c = 0; c < 3; ++c)
    for (int d = 0; d < 2; ++d) {
      const Timing& t = total[c][d];
      if (t.ours64 == 0) continue;
      const double r64 = t.libtiff / t.ours64, r1k = t.libtiff / t.ours1k, goal = targets[c][d];
      char verdict[96];
      std::snprintf(verdict, sizeof verdict, "64K %s (%.0f%% of target), 1K %s (%.0f%% of %.2f)",
                    r64 >= goal ? "ok" : "MISS", 100 * r64 / goal, r1k >= 0.8 * goal ? "ok" : "MISS",
                    100 * r1k / (0.8 * goal), 0.8 * goal);
      std::printf("%-4s %-6s %10.1f %10.1f %10.1f %8.2f %8.2f %9.2f %8.2f  %s\n", NameOf(codings[c]),
                  d == 0 ? "encode" : "decode", n / t.ours64, n / t.ours1k, n / t.libtiff, r64, r1k,
                  t.ours64 * 1e9 / static_cast<double>(allChanges), goal, verdict);
    }
  std::printf("\nPer page (decode >= %.1f x libtiff, 1 KB within %.0f %% of 64 KB): %s\n",
              kPageDecodeGoal, 100 * kSmallBufferSlack, misses.empty() ? "all met" : "missed:");
  for (const std::string& m : misses) std::printf("  %s\n", m.c_str());
  std::printf("\nxNN: libtiff time / our time (above 1: we are faster). ns/ce: nanoseconds per "
              "changing element.\n");
  return 0;
}
