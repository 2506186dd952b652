// Field reading of the bitmap file and information headers (layout in bmp_format.h).
#include "bmp_format.h"

namespace qelfmt {
namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (uint32_t{Le16(p + 2)} << 16); }

}  // namespace

bool ReadBmpHeader(std::span<const uint8_t> file, size_t start, BmpHeader& out) {
  out = BmpHeader{};
  out.start = start;
  if (file.size() < start || file.size() - start < kBmpFileHeaderSize + kBmpCoreInfoSize)
    return false;
  const uint8_t* d = file.data() + start;
  if (d[0] != 'B' || d[1] != 'M') return false;
  out.dataOffset = Le32(d + 10);
  out.infoSize = Le32(d + 14);
  const uint8_t* info = d + kBmpFileHeaderSize;
  if (out.core()) {
    out.width = Le16(info + 4);
    out.height = Le16(info + 6);
    out.planes = Le16(info + 8);
    out.bits = Le16(info + 10);
    return true;
  }
  // The long layout: a field is there when both the header and the file reach its end.
  const uint64_t room = file.size() - out.infoAt();
  auto holds = [&](size_t end) { return out.infoSize >= end && room >= end; };
  if (holds(16)) {
    out.width = static_cast<int32_t>(Le32(info + 4));
    out.height = static_cast<int32_t>(Le32(info + 8));
    out.planes = Le16(info + 12);
    out.bits = Le16(info + 14);
  }
  if (holds(20)) out.compression = Le32(info + 16);
  if (holds(32)) {
    out.xPelsPerMetre = Le32(info + 24);
    out.yPelsPerMetre = Le32(info + 28);
  }
  if (holds(36)) out.colorsUsed = Le32(info + 32);
  return true;
}

}  // namespace qelfmt
