// qeldnhsc.cc - placement and scaling of lines. Both work on the runs of a line: placement
// shifts and clips changing elements; scaling maps each black run through a precomputed
// position table and clears the matching span of the accumulator line, so whole runs cost
// one span clear whatever the ratio.
#include "qeldnhsc.h"

#include <cstring>

#include "qeldnt4c_row.h"

namespace hcv {

void PlaceLine(const Changes &src, Changes &out, int32_t xOffset, uint32_t targetWidth) {
  uint32_t n = 0;
  const int64_t w = targetWidth;
  for (uint32_t i = 0; i < src.n; i += 2) {
    int64_t a = int64_t(src.c[i]) + xOffset;
    int64_t b = int64_t(i + 1 < src.n ? src.c[i + 1] : src.c[src.n]) + xOffset;
    if (a < 0) a = 0;
    if (b > w) b = w;
    if (a >= b) continue;
    out.c[n++] = static_cast<uint32_t>(a);
    out.c[n++] = static_cast<uint32_t>(b);
  }
  if (n && out.c[n - 1] >= targetWidth) --n;
  out.n = n;
  CloseChanges(out, targetWidth);
}

void ScaleSetup(Scaler &s) {
  if (s.uw > s.sw) {
    // Reduction: map[x] = the target pixel that source pixel x falls into; target pixel k
    // takes source pixels k*uw/sw .. (k+1)*uw/sw - 1.
    for (uint32_t k = 0; k < s.sw; ++k) {
      const uint32_t from = static_cast<uint32_t>(uint64_t(k) * s.uw / s.sw);
      const uint32_t to = static_cast<uint32_t>(uint64_t(k + 1) * s.uw / s.sw);
      for (uint32_t x = from; x < to; ++x) s.map[x] = k;
    }
    s.map[s.uw] = s.sw;
  } else {
    // Enlargement (or equal widths): source pixel k covers target pixels map[k] .. map[k+1)-1.
    for (uint32_t k = 0; k <= s.uw; ++k)
      s.map[k] = static_cast<uint32_t>(uint64_t(k) * s.sw / s.uw);
  }
  std::memset(s.acc, 0xFF, s.rowBytes);
  s.lineNo = 0;
  s.produced = 0;
}

uint32_t ScaleLine(Scaler &s, const Changes &src, uint8_t *out, size_t stride) {
  const uint32_t n = ++s.lineNo;
  if (n == 1) {
    std::memset(s.acc, 0xFF, s.rowBytes);
    s.produced = 0;
  }
  const uint32_t due = static_cast<uint32_t>(uint64_t(n) * s.sh / s.uh);
  const bool reduce = s.uw > s.sw;
  for (uint32_t i = 0; i < src.n; i += 2) {
    const uint32_t a = src.c[i];
    const uint32_t b = i + 1 < src.n ? src.c[i + 1] : s.uw;
    if (a >= b) continue;
    if (reduce)
      ClearSpan(s.acc, s.map[a], s.map[b - 1] + 1);
    else
      ClearSpan(s.acc, s.map[a], s.map[b]);
  }
  uint32_t made = 0;
  if (s.produced < due) {
    while (s.produced < due) {
      std::memcpy(out + made * stride, s.acc, s.rowBytes);
      ++made;
      ++s.produced;
    }
    std::memset(s.acc, 0xFF, s.rowBytes);
  }
  return made;
}

}  // namespace hcv
