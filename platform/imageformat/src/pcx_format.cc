// PCX header fields and run-length decoding (layout in pcx_format.h).
#include "pcx_format.h"

#include <algorithm>
#include <cstring>

namespace qelfmt {
namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool ReadPcxHeader(std::span<const uint8_t> file, PcxHeader& out) {
  out = PcxHeader{};
  // The size check covers each fixed offset read below; on failure out keeps its defaults, with a
  // null palette.
  if (file.size() < kPcxHeaderSize || file[0] != kPcxManufacturer) return false;
  const uint8_t* h = file.data();
  out.version = h[1];
  out.encoding = h[2];
  out.bits = h[3];
  out.xMin = Le16(h + 4);
  out.yMin = Le16(h + 6);
  out.xMax = Le16(h + 8);
  out.yMax = Le16(h + 10);
  out.xResolution = Le16(h + 12);
  out.yResolution = Le16(h + 14);
  out.palette = h + 16;
  out.planes = h[65];
  out.bytesPerLine = Le16(h + 66);
  return true;
}

bool PcxRunDecoder::Decode(std::span<uint8_t> out) {
  size_t n = 0;
  while (n < out.size()) {
    if (pending_ == 0) {
      if (at_ >= coded_.size()) return false;
      const uint8_t b = coded_[at_++];
      // For example, C5 FF yields five FF bytes, while 41 yields itself once.
      if ((b & 0xC0) == 0xC0) {
        if (at_ >= coded_.size()) return false;
        pending_ = b & 0x3Fu;
        value_ = coded_[at_++];
        // A zero count leaves pending_ at 0, so the loop goes on to the next code.
        continue;
      }
      pending_ = 1;
      value_ = b;
    }
    // With 10 bytes pending and room for 4, 4 are written and 6 stay in pending_ for the next
    // call.
    const size_t take = std::min<size_t>(pending_, out.size() - n);
    std::memset(out.data() + n, value_, take);
    n += take;
    pending_ -= static_cast<uint32_t>(take);
  }
  return true;
}

}  // namespace qelfmt
