// BMP and PCX decoding (see picture.h). Everything becomes RGB rows.
#include "picture.h"

#include <cstring>
#include <vector>

namespace qeldoc::serve {
namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }

bool StartRgb(uint32_t width, uint32_t height, Raster& out, std::string& error) {
  if (width == 0 || height == 0) {
    error = "the picture has no pixels";
    return false;
  }
  if (uint64_t{width} * height > kMaxPicturePixels) {
    error = "the picture is too large to show";
    return false;
  }
  out.kind = Raster::Kind::kRgb;
  out.width = width;
  out.height = height;
  out.stride = size_t{width} * 3;
  out.rows.assign(out.stride * height, 0);
  return true;
}

}  // namespace

bool DecodeBmp(std::span<const uint8_t> f, Raster& out, std::string& error) {
  if (f.size() < 54 || f[0] != 'B' || f[1] != 'M') {
    error = "not a BMP file";
    return false;
  }
  const uint32_t dataAt = Le32(&f[10]), headerSize = Le32(&f[14]);
  if (headerSize < 40 || 14 + uint64_t{headerSize} > f.size()) {
    error = "BMP header of an unknown kind";
    return false;
  }
  const int32_t width = static_cast<int32_t>(Le32(&f[18]));
  const int32_t rawHeight = static_cast<int32_t>(Le32(&f[22]));
  const uint16_t bits = Le16(&f[28]);
  const uint32_t compression = Le32(&f[30]);
  uint32_t colours = Le32(&f[46]);
  // BI_BITFIELDS with 32 bits is read as the usual BGRA layout.
  if (compression != 0 && !(compression == 3 && bits == 32)) {
    error = "compressed BMP files are not shown";
    return false;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
    error = "BMP of " + std::to_string(bits) + " bits per pixel is not shown";
    return false;
  }
  if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) {
    error = "BMP of no size";
    return false;
  }
  const bool topDown = rawHeight < 0;
  const uint32_t height = static_cast<uint32_t>(topDown ? -rawHeight : rawHeight);
  if (!StartRgb(static_cast<uint32_t>(width), height, out, error)) return false;
  if (bits <= 8 && (colours == 0 || colours > (1u << bits))) colours = 1u << bits;
  const uint64_t paletteAt = 14 + uint64_t{headerSize};
  if (bits <= 8 && paletteAt + 4 * uint64_t{colours} > f.size()) {
    error = "the BMP palette is cut short";
    return false;
  }
  const uint64_t rowBytes = (uint64_t{static_cast<uint32_t>(width)} * bits + 31) / 32 * 4;
  if (dataAt > f.size() || rowBytes * height > f.size() - dataAt) {
    error = "the BMP pixels are cut short";
    return false;
  }
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = f.data() + dataAt + rowBytes * (topDown ? y : height - 1 - y);
    uint8_t* dst = out.rows.data() + out.stride * y;
    for (uint32_t x = 0; x < static_cast<uint32_t>(width); ++x, dst += 3) {
      if (bits >= 24) {
        const uint8_t* p = src + size_t{x} * (bits / 8);
        dst[0] = p[2], dst[1] = p[1], dst[2] = p[0];
        continue;
      }
      const uint32_t bit = x * bits;
      const uint32_t index = (src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      if (index >= colours) continue;  // an index past the palette stays black
      const uint8_t* p = f.data() + paletteAt + 4 * index;
      dst[0] = p[2], dst[1] = p[1], dst[2] = p[0];
    }
  }
  return true;
}

bool DecodePcx(std::span<const uint8_t> f, Raster& out, std::string& error) {
  if (f.size() < 128 || f[0] != 0x0A || f[2] != 1) {
    error = "not an RLE-coded PCX file";
    return false;
  }
  const uint8_t bits = f[3], planes = f[65];
  const uint16_t xmin = Le16(&f[4]), ymin = Le16(&f[6]), xmax = Le16(&f[8]), ymax = Le16(&f[10]);
  const uint32_t lineBytes = Le16(&f[66]);
  const bool paletted1 = bits == 1 && planes >= 1 && planes <= 4;
  const bool paletted8 = bits == 8 && planes == 1;
  const bool rgb = bits == 8 && planes == 3;
  if (!paletted1 && !paletted8 && !rgb) {
    error = "PCX of " + std::to_string(bits) + " bits in " + std::to_string(planes) + " planes is not shown";
    return false;
  }
  if (xmax < xmin || ymax < ymin) {
    error = "PCX of no size";
    return false;
  }
  const uint32_t width = uint32_t{xmax} - xmin + 1u, height = uint32_t{ymax} - ymin + 1u;
  if (lineBytes < (width * bits + 7) / 8) {
    error = "PCX lines shorter than the picture";
    return false;
  }
  if (!StartRgb(width, height, out, error)) return false;
  const uint8_t* palette = &f[16];
  // One-plane black-and-white files often leave the header palette empty: 0 black, 1 white.
  static constexpr uint8_t kBlackWhite[6] = {0, 0, 0, 255, 255, 255};
  if (bits == 1 && planes == 1 && std::memcmp(palette, palette + 3, 3) == 0) palette = kBlackWhite;
  if (paletted8) {
    if (f.size() < 128 + 769 || f[f.size() - 769] != 0x0C) {
      error = "the PCX palette is missing";
      return false;
    }
    palette = f.data() + f.size() - 768;
  }
  // RLE runs may cross lines; the planes of a line follow one another.
  const size_t scanBytes = size_t{lineBytes} * planes;
  std::vector<uint8_t> scan(scanBytes);
  size_t at = 128;
  const size_t end = paletted8 ? f.size() - 769 : f.size();
  uint8_t runValue = 0;
  uint32_t runLeft = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (size_t i = 0; i < scanBytes; ++i) {
      if (runLeft == 0) {
        if (at >= end) {
          error = "the PCX pixels are cut short";
          return false;
        }
        const uint8_t b = f[at++];
        if ((b & 0xC0) == 0xC0) {
          if (at >= end) {
            error = "the PCX pixels are cut short";
            return false;
          }
          runLeft = b & 0x3F;
          runValue = f[at++];
        } else {
          runLeft = 1;
          runValue = b;
        }
        if (runLeft == 0) {
          --i;  // a run of no bytes
          continue;
        }
      }
      scan[i] = runValue;
      --runLeft;
    }
    uint8_t* dst = out.rows.data() + out.stride * y;
    for (uint32_t x = 0; x < width; ++x, dst += 3) {
      if (rgb) {
        for (size_t c = 0; c < 3; ++c) dst[c] = scan[c * lineBytes + x];
        continue;
      }
      uint32_t index = 0;
      if (paletted8) {
        index = scan[x];
      } else {
        for (uint8_t p = 0; p < planes; ++p)
          index |= ((scan[size_t{p} * lineBytes + x / 8] >> (7 - x % 8)) & 1u) << p;
      }
      const uint8_t* c = palette + 3 * index;
      dst[0] = c[0], dst[1] = c[1], dst[2] = c[2];
    }
  }
  return true;
}

}  // namespace qeldoc::serve
