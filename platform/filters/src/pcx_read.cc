// PCX file decoder for the picture import filter: run-length coded pictures of 1 bit in 1 to
// 4 planes (bilevel, or up to 16 colours, from the header's palette), 4 bits in one plane
// (header palette) and 8 bits in one plane (the 256-colour palette that ends the file).
// 24-bit (three 8-bit planes) and other layouts are refused.
//
// The header and the run-length coding are read by the shared format reader
// (platform/imageformat). What is taken is this filter's own, and differs from the image
// helpers' PCX reader (platform/imaging), which makes black-and-white pages of 1-bit, 1-plane
// pictures only: the filter keeps the colours, so it takes the colour layouts and the palette
// at the end of the file, and refuses a coded stream too short for the picture before it takes
// the picture's memory; every refusal is the filter's one code for bad input.
#include "pcx_format.h"
#include "picture.h"
#include "qelfilter.h"

namespace qelfilter {
namespace {

constexpr size_t kPaletteTail = 769;  // marker byte 12 and 256 entries of red, green, blue

}  // namespace

uint16_t DecodePcx(const std::vector<uint8_t>& file, Picture* out) {
  const size_t size = file.size();
  qelfmt::PcxHeader hdr;
  if (!qelfmt::ReadPcxHeader(file, hdr) || hdr.encoding != qelfmt::kPcxRunLength)
    return QEL_IMPORT_BAD_INPUT;
  const uint8_t* d = file.data();
  const unsigned bits = hdr.bits;
  const uint16_t xMin = hdr.xMin, yMin = hdr.yMin, xMax = hdr.xMax, yMax = hdr.yMax;
  const unsigned planes = hdr.planes;
  const unsigned bytesPerLine = hdr.bytesPerLine;
  if (xMax < xMin || yMax < yMin) return QEL_IMPORT_BAD_INPUT;
  const uint64_t w = uint64_t{xMax} - xMin + 1, h = uint64_t{yMax} - yMin + 1;
  if (const uint16_t rc = CheckSize(w, h); rc != QEL_IMPORT_OK) return rc;
  const bool planar = bits == 1 && planes >= 1 && planes <= 4;
  const bool chunky = (bits == 4 || bits == 8) && planes == 1;
  if (!planar && !chunky) return QEL_IMPORT_BAD_INPUT;
  if (uint64_t{bytesPerLine} * 8 < w * bits) return QEL_IMPORT_BAD_INPUT;

  size_t dataEnd = size;
  const unsigned depth = planar ? planes : bits;
  if (depth == 8) {
    if (size < qelfmt::kPcxHeaderSize + kPaletteTail || d[size - kPaletteTail] != 12)
      return QEL_IMPORT_BAD_INPUT;
    dataEnd = size - kPaletteTail;
    out->palette.resize(256);
    const uint8_t* p = d + dataEnd + 1;
    for (int i = 0; i < 256; ++i) out->palette[i] = Rgb{p[3 * i], p[3 * i + 1], p[3 * i + 2]};
  } else if (depth == 1) {
    // Two header colours when the writer set them apart, else black for 0 and white for 1
    // (many writers leave the header palette zero for bilevel pictures).
    const uint8_t* p = hdr.palette;
    const Rgb c0{p[0], p[1], p[2]}, c1{p[3], p[4], p[5]};
    const bool distinct = c0.r != c1.r || c0.g != c1.g || c0.b != c1.b;
    out->palette = distinct ? std::vector<Rgb>{c0, c1}
                            : std::vector<Rgb>{Rgb{0, 0, 0}, Rgb{255, 255, 255}};
  } else {
    out->palette.assign(16, Rgb{});
    const uint8_t* p = hdr.palette;
    for (int i = 0; i < 16; ++i) out->palette[i] = Rgb{p[3 * i], p[3 * i + 1], p[3 * i + 2]};
  }

  // Decode the run-length stream: all scan lines, plane after plane within each line.
  const uint64_t lineBytes = uint64_t{bytesPerLine} * planes;
  const uint64_t total = lineBytes * h;
  // A run byte pair yields at most 63 bytes: a stream too short for the picture is damaged,
  // and is refused before the picture's memory is taken.
  const size_t codedSize = dataEnd - qelfmt::kPcxHeaderSize;
  if (total > uint64_t{codedSize} * 63 / 2 + 63) return QEL_IMPORT_BAD_INPUT;
  std::vector<uint8_t> raw(total);
  qelfmt::PcxRunDecoder runs(
      std::span<const uint8_t>(file).subspan(qelfmt::kPcxHeaderSize, codedSize));
  if (!runs.Decode(raw)) return QEL_IMPORT_BAD_INPUT;

  out->width = static_cast<uint32_t>(w);
  out->height = static_cast<uint32_t>(h);
  out->pixels.resize(w * h);
  for (uint64_t y = 0; y < h; ++y) {
    const uint8_t* line = raw.data() + y * lineBytes;
    uint8_t* dst = out->pixels.data() + y * w;
    for (uint64_t x = 0; x < w; ++x) {
      uint8_t v = 0;
      if (planar) {
        for (unsigned p = 0; p < planes; ++p)
          v |= static_cast<uint8_t>(((line[p * bytesPerLine + x / 8] >> (7 - x % 8)) & 1) << p);
      } else if (bits == 8) {
        v = line[x];
      } else {
        v = (x % 2 == 0) ? line[x / 2] >> 4 : line[x / 2] & 0x0F;
      }
      dst[x] = v;
    }
  }
  return QEL_IMPORT_OK;
}

}  // namespace qelfilter
