// imaging_support.cc - helpers of the image helper tests.
#include "imaging_support.h"

#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace imgtest {

// Gives the image tests a scratch folder, whole-file reading and writing, descriptors and a view
// of pictures that does not depend on the code under test. Pictures are compared as Pixels, one
// byte per pixel with 1 for black: ReadPnm builds them from what command-line tools write, and
// WritePbm turns them back into a file. TIFF output is split and converted by such tools and then
// goes through ReadPnm, while libtiff itself reports the compression of each page. Failures mostly
// show as empty results, so callers have to check for those.
TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "qelimgXXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
}

// The error_code overload keeps a failed removal from throwing out of the destructor, which would
// end the program.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

// True only for exit status 0. The text goes to the shell as it is, so paths and words in it must
// need no further quoting.
bool Shell(const std::string& command) {
  return std::system((command + " 2>/dev/null").c_str()) == 0;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

namespace {

// Reads header numbers and plain samples. It holds a reference, so the byte vector must outlive
// it.
struct Cursor {
  const std::vector<uint8_t>& b;
  size_t at = 0;
  void SkipSpace() {
    while (at < b.size()) {
      // A comment runs up to the newline, which the next round skips as white space.
      if (b[at] == '#') {
        while (at < b.size() && b[at] != '\n') ++at;
      } else if (std::isspace(b[at])) {
        ++at;
      } else {
        break;
      }
    }
  }
  // Returns 0 when no digit follows, including at the end of the data.
  uint32_t Number() {
    SkipSpace();
    uint32_t v = 0;
    while (at < b.size() && std::isdigit(b[at])) v = v * 10 + uint32_t(b[at++] - '0');
    return v;
  }
};

}  // namespace

Pixels ReadPnm(const std::string& path) {
  const std::vector<uint8_t> b = ReadAll(path);
  Pixels p;
  if (b.size() < 3 || b[0] != 'P') return p;
  const char kind = char(b[1]);
  Cursor c{b, 2};
  p.width = c.Number();
  p.height = c.Number();
  // Bitmaps (P1, P4) have no maximum value in their header; reading one would swallow pixel data.
  uint32_t maxval = 1;
  if (kind != '1' && kind != '4') maxval = c.Number();
  const uint32_t samples = (kind == '3' || kind == '6') ? 3 : 1;
  const size_t n = size_t{p.width} * p.height;
  p.black.assign(n, 0);
  // Exactly one byte is skipped: SkipSpace could eat pixel bytes that happen to equal a space or
  // '#'.
  if (kind == '4' || kind == '5' || kind == '6') ++c.at;  // the single white space
  if (kind == '4') {
    // Rows are padded to whole bytes. With width 10 a row takes 2 bytes, and x = 9 is bit 6 of the
    // second.
    const size_t rowBytes = (p.width + 7) / 8;
    for (uint32_t y = 0; y < p.height; ++y)
      for (uint32_t x = 0; x < p.width; ++x) {
        const size_t at = c.at + y * rowBytes + x / 8;
        // Pixels past the end of the data stay 0, that is white.
        if (at < b.size()) p.black[size_t{y} * p.width + x] = (b[at] >> (7 - x % 8)) & 1;
      }
    return p;
  }
  // Samples above 255 take two bytes, high byte first.
  const size_t bytesPerSample = maxval > 255 ? 2 : 1;
  for (size_t i = 0; i < n; ++i) {
    bool allZero = true;
    for (uint32_t s = 0; s < samples; ++s) {
      uint32_t v = 0;
      if (kind <= '3') {
        v = c.Number();
      } else {
        for (size_t k = 0; k < bytesPerSample; ++k)
          v = v << 8 | (c.at < b.size() ? b[c.at++] : 0);
      }
      allZero = allZero && v == 0;
    }
    // In a P1 bitmap 1 means black; in grey and colour files black is the pixel whose samples are
    // all 0.
    p.black[i] = (kind == '1') ? uint8_t(!allZero) : uint8_t(allZero);
  }
  return p;
}

// Inverse of the P4 branch of ReadPnm: x = 10 sets 0x20 in the second byte. p.black must hold
// width x height entries.
void WritePbm(const std::string& path, const Pixels& p) {
  std::string head = "P4\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  const size_t rowBytes = (p.width + 7) / 8;
  for (uint32_t y = 0; y < p.height; ++y) {
    std::vector<uint8_t> row(rowBytes, 0);
    for (uint32_t x = 0; x < p.width; ++x)
      if (p.black[size_t{y} * p.width + x]) row[x / 8] |= uint8_t(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  WriteAll(path, out);
}

// The text is put between single quotes, so it must not contain one. A failing tool gives an empty
// picture.
Pixels MakeTextPicture(const TempDir& dir, const std::string& name, const std::string& text) {
  const std::string path = dir.Path(name);
  if (!Shell("pbmtext '" + text + "' > " + path)) return {};
  return ReadPnm(path);
}

QelDfDdd Ddd(int32_t format) {
  QelDfDdd d{};
  d.dataFormat = format;
  return d;
}

QelDfDdd RawDdd(uint32_t width, uint32_t height, uint32_t rowBytes, uint32_t offset,
                uint8_t flags, uint16_t xDpi, uint16_t yDpi) {
  QelDfDdd d = Ddd(QELDF_FORMAT_IMG);
  // Offsets count from the start of the descriptor, whose first 4 bytes are the format; hence the
  // - 4, which puts the width at description[0].
  auto put32 = [&d](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d.description[at - 4 + i] = uint8_t(v >> (8 * i));
  };
  put32(4, width);
  put32(8, height);
  put32(12, rowBytes);
  put32(16, offset);
  d.description[20 - 4] = flags;
  d.description[22 - 4] = uint8_t(xDpi);
  d.description[23 - 4] = uint8_t(xDpi >> 8);
  d.description[24 - 4] = uint8_t(yDpi);
  d.description[25 - 4] = uint8_t(yDpi >> 8);
  return d;
}

std::vector<Pixels> TiffPagesByTools(const TempDir& dir, const std::string& tiff) {
  std::vector<Pixels> pages;
  const std::string prefix = dir.Path("split_");
  // Pieces of an earlier call are deleted first, or they would be taken for pages of this file.
  if (!Shell("rm -f " + prefix + "* && tiffsplit " + tiff + " " + prefix)) return pages;
  std::vector<std::string> parts;
  // The names are collected before any .pnm file is written, so the list holds only the split
  // pages.
  for (const auto& e : std::filesystem::directory_iterator(dir.Path("")))
    if (e.path().filename().string().rfind("split_", 0) == 0) parts.push_back(e.path());
  // Directory order is unspecified; tiffsplit's suffixes rise alphabetically, so sorting restores
  // page order.
  std::sort(parts.begin(), parts.end());
  for (const std::string& part : parts) {
    const std::string pnm = part + ".pnm";
    if (!Shell("tifftopnm " + part + " > " + pnm)) return {};
    pages.push_back(ReadPnm(pnm));
  }
  return pages;
}

std::vector<uint16_t> TiffCompressions(const std::string& tiff) {
  std::vector<uint16_t> out;
  TIFF* t = TIFFOpen(tiff.c_str(), "r");
  if (t == nullptr) return out;
  // TIFFOpen has already loaded the first directory, so it is read before moving on.
  do {
    uint16_t c = 0;
    TIFFGetField(t, TIFFTAG_COMPRESSION, &c);
    out.push_back(c);
  } while (TIFFReadDirectory(t));
  TIFFClose(t);
  return out;
}

}  // namespace imgtest

namespace imgtest {

// GoogleTest finds this by its name and argument type and uses it to show a picture in a failed
// comparison.
void PrintTo(const Pixels& p, std::ostream* os) {
  *os << p.width << "x" << p.height;
  // Guards the indexing below; an inconsistent picture prints its size only.
  if (p.black.size() != size_t{p.width} * p.height) return;
  for (uint32_t y = 0; y < p.height && y < 40; ++y) {
    *os << "\n";
    // At most 120 columns and 40 rows are drawn, which keeps failure messages readable.
    for (uint32_t x = 0; x < p.width && x < 120; ++x)
      *os << (p.black[size_t{y} * p.width + x] ? '#' : '.');
  }
}

}  // namespace imgtest
