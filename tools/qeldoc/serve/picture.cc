// BMP and PCX decoding (see picture.h) on the shared readers of the two formats
// (platform/imageformat: headers, colour tables, row layout, run-length decoding). What this
// reader takes is its own: every depth a picture viewer shows, in colour. Everything becomes
// RGB rows.
#include "picture.h"

#include <cstring>
#include <vector>

#include "bmp_format.h"
#include "pcx_format.h"

namespace qeldoc::serve {
namespace {

// Turns BMP and PCX bytes into RGB rows, three bytes a pixel, top row first. Both decoders read
// the header, refuse depths they do not handle, and call this function to limit the size before it
// allocates zeroed rows. They then fill the raster row by row from the file or from a decoded scan
// line. A decoder can still fail after the rows are allocated, so the raster counts only when true
// is returned.
bool StartRgb(uint64_t width, uint64_t height, Raster& out, std::string& error) {
  if (width == 0 || height == 0) {
    error = "the picture has no pixels";
    return false;
  }
  if (width * height > kMaxPicturePixels) {
    error = "the picture is too large to show";
    return false;
  }
  out.kind = Raster::Kind::kRgb;
  out.width = static_cast<uint32_t>(width);
  out.height = static_cast<uint32_t>(height);
  out.stride = size_t{out.width} * 3;
  out.rows.assign(out.stride * out.height, 0);
  return true;
}

}  // namespace

bool DecodeBmp(std::span<const uint8_t> f, Raster& out, std::string& error) {
  qelfmt::BmpHeader h;
  if (!qelfmt::ReadBmpHeader(f, 0, h)) {
    error = "not a BMP file";
    return false;
  }
  const unsigned bits = h.bits;
  // BI_BITFIELDS with 32 bits is read as the usual BGRA layout.
  if (h.compression != 0 && !(h.compression == 3 && bits == 32)) {
    error = "compressed BMP files are not shown";
    return false;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
    error = "BMP of " + std::to_string(bits) + " bits per pixel is not shown";
    return false;
  }
  // A negative height marks rows stored from the top down; its absolute value is the row count.
  const bool topDown = h.height < 0;
  const uint64_t width = h.width > 0 ? static_cast<uint64_t>(h.width) : 0;
  const uint64_t height = static_cast<uint64_t>(topDown ? -h.height : h.height);
  if (!StartRgb(width, height, out, error)) return false;
  uint64_t colours = 0;
  if (bits <= 8) {
    // A count of 0 means the full table, and a larger one is cut to what the depth can index: at 4
    // bits both 0 and 300 give 16.
    colours = h.colorsUsed == 0 || h.colorsUsed > (1u << bits) ? (1u << bits) : h.colorsUsed;
    if (h.tableAt() + colours * h.entrySize() > f.size()) {
      error = "the BMP colour table is cut short";
      return false;
    }
  }
  const uint64_t rowBytes = qelfmt::BmpRowSize(width, bits);
  // The offset is tested first, so that the subtraction after it cannot wrap below zero.
  if (h.dataOffset > f.size() || rowBytes * height > f.size() - h.dataOffset) {
    error = "the BMP pixels are cut short";
    return false;
  }
  for (uint32_t y = 0; y < out.height; ++y) {
    // Bottom-up files hold the last row first: with 3 rows, y = 0 reads stored row 2.
    const uint8_t* src = f.data() + h.dataOffset + rowBytes * (topDown ? y : out.height - 1 - y);
    uint8_t* dst = out.rows.data() + out.stride * y;
    for (uint32_t x = 0; x < out.width; ++x, dst += 3) {
      if (bits >= 24) {
        // Pixels are stored blue, green, red, so the order is turned round; the fourth byte of a
        // 32-bit pixel is ignored.
        const uint8_t* p = src + size_t{x} * (bits / 8);
        dst[0] = p[2], dst[1] = p[1], dst[2] = p[0];
        continue;
      }
      // The leftmost pixel sits in the high bits. At 4 bits, x = 3 starts at bit 12: byte 1,
      // shifted by 8 - 4 - 4 = 0, which is the low half.
      const uint32_t bit = x * bits;
      const uint32_t index = (src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      if (index >= colours) continue;  // an index past the table stays black
      const qelfmt::BmpColour c = qelfmt::BmpTableEntry(f, h, index);
      dst[0] = c.red, dst[1] = c.green, dst[2] = c.blue;
    }
  }
  return true;
}

bool DecodePcx(std::span<const uint8_t> f, Raster& out, std::string& error) {
  qelfmt::PcxHeader h;
  if (!qelfmt::ReadPcxHeader(f, h) || h.encoding != qelfmt::kPcxRunLength) {
    error = "not a run-length coded PCX file";
    return false;
  }
  const bool paletted1 = h.bits == 1 && h.planes >= 1 && h.planes <= 4;
  const bool paletted8 = h.bits == 8 && h.planes == 1;
  const bool rgb = h.bits == 8 && h.planes == 3;
  if (!paletted1 && !paletted8 && !rgb) {
    error = "PCX of " + std::to_string(h.bits) + " bits in " + std::to_string(h.planes) + " planes is not shown";
    return false;
  }
  if (h.xMax < h.xMin || h.yMax < h.yMin) {
    error = "PCX of no size";
    return false;
  }
  // Both corners belong to the picture, hence the + 1: 0 to 639 is 640 pixels wide.
  const uint64_t width = uint64_t{h.xMax} - h.xMin + 1, height = uint64_t{h.yMax} - h.yMin + 1;
  const size_t lineBytes = h.bytesPerLine;
  // Lines may be longer than the pixels need but not shorter, as the loops below index scan by x
  // without a further check. Ten pixels at 1 bit need (10 + 7) / 8 = 2 bytes.
  if (lineBytes < (width * h.bits + 7) / 8) {
    error = "PCX lines shorter than the picture";
    return false;
  }
  if (!StartRgb(width, height, out, error)) return false;
  const uint8_t* palette = h.palette;
  // One-plane black-and-white files often leave the header palette empty: 0 black, 1 white.
  static constexpr uint8_t kBlackWhite[6] = {0, 0, 0, 255, 255, 255};
  // Two equal first entries would make both pixel values the same colour, so they count as an
  // empty palette.
  if (h.bits == 1 && h.planes == 1 && std::memcmp(palette, palette + 3, 3) == 0) palette = kBlackWhite;
  std::span<const uint8_t> coded = f.subspan(qelfmt::kPcxHeaderSize);
  if (paletted8) {
    // The 256-colour palette closes the file, after a 12.
    if (f.size() < qelfmt::kPcxHeaderSize + 769 || f[f.size() - 769] != 0x0C) {
      error = "the PCX palette is missing";
      return false;
    }
    palette = f.data() + f.size() - 768;
    // Takes the marker and palette off the coded data, so that they are not decoded as pixels.
    coded = coded.first(coded.size() - 769);
  }
  qelfmt::PcxRunDecoder decoder(coded);
  // Holds one line of all planes, one after the other: plane p starts at p * lineBytes.
  std::vector<uint8_t> scan(lineBytes * h.planes);
  for (uint32_t y = 0; y < out.height; ++y) {
    if (!decoder.Decode(scan)) {
      error = "the PCX pixels are cut short";
      return false;
    }
    uint8_t* dst = out.rows.data() + out.stride * y;
    for (uint32_t x = 0; x < out.width; ++x, dst += 3) {
      if (rgb) {
        for (size_t c = 0; c < 3; ++c) dst[c] = scan[c * lineBytes + x];
        continue;
      }
      uint32_t index = 0;
      if (paletted8) {
        index = scan[x];
      } else {
        // Each plane gives one bit of the index, plane 0 the lowest: a pixel set in planes 0 and 2
        // gets index 5. Four planes reach at most 15.
        for (uint8_t p = 0; p < h.planes; ++p)
          index |= ((scan[p * lineBytes + x / 8] >> (7 - x % 8)) & 1u) << p;
      }
      const uint8_t* c = palette + 3 * index;
      dst[0] = c[0], dst[1] = c[1], dst[2] = c[2];
    }
  }
  return true;
}

}  // namespace qeldoc::serve
