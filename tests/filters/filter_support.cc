// Helpers of the import filter tests.
#include "filter_support.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "inotes.h"

namespace qelfilter_test {

// Failure is not thrown: proc_ stays null and ok() reports it, whether the module or its ordinal 1
// was not found. LIBPATH is changed for the whole process and stays set afterwards.
LoadedFilter::LoadedFilter(const char* moduleName) {
  ::setenv("LIBPATH", QEL_FILTER_DIR, 1);
  char failName[80] = {};
  if (DosLoadModule(failName, sizeof failName, moduleName, &module_) != QEL_HOST_OK) return;
  // Kept apart from proc_, so that a module which loads but lacks ordinal 1 is still freed.
  loaded_ = true;
  QelProc proc = nullptr;
  if (DosQueryProcAddr(module_, 1, nullptr, &proc) == QEL_HOST_OK)
    proc_ = reinterpret_cast<QelImportProc>(proc);
}

LoadedFilter::~LoadedFilter() {
  if (loaded_) DosFreeModule(module_);
}

// Call only after ok() returned true, since proc_ is used unchecked.
uint16_t LoadedFilter::Run(const std::string& input, const std::string& output) const {
  QelImportBlock block{};
  // A name too long for the field is cut and still terminated, so the filter would then write
  // under a different path than the caller looks at.
  std::snprintf(block.outputFile, sizeof block.outputFile, "%s", output.c_str());
  const uint8_t font[4] = {1, 0, 0, 10};
  std::memcpy(block.font, font, 4);
  return proc_(&block, 3, 0, 0, input.c_str());
}

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char tmpl[] = "/tmp/qelfilter_test_XXXXXX";
  if (::mkdtemp(tmpl) != nullptr) dir_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error-code form keeps the destructor from throwing on a failed removal. dir_ is empty when
  // mkdtemp failed, and then there is nothing to remove.
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

// A file that cannot be opened gives an empty result, the same as an empty file; use Exists where
// the difference matters.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream closes on return, so a filter called next sees the complete file.
void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

namespace {
NotesStatus Collect(const char* record, uint16_t type, uint32_t length, void* context) {
  auto* out = static_cast<std::vector<Record>*>(context);
  // Copies the bytes, so the records can be used after the enumeration has ended.
  out->push_back(Record{type, Bytes(record, record + length)});
  return NOTES_OK;
}
}  // namespace

std::vector<Record> EnumRecords(const std::string& path, uint16_t* status) {
  std::vector<Record> records;
  *status = EnumCompositeFile(path.c_str(), Collect, &records);
  return records;
}

bool Shell(const std::string& command) {
  // In a pipeline the redirection and the exit status belong to the last command. A failure
  // further left shows only through what it makes the last one do.
  const std::string line = command + " 2>/dev/null";
  return std::system(line.c_str()) == 0;
}

bool HaveTool(const std::string& name) { return Shell("command -v " + name + " >/dev/null"); }

namespace {
// Next header token of a PNM file (skipping white space and comments).
bool Token(const Bytes& d, size_t* pos, unsigned* value) {
  // A comment is skipped up to its newline, which the next turn takes as white space. On success
  // the position is left just behind the last digit.
  while (*pos < d.size()) {
    if (d[*pos] == '#') {
      while (*pos < d.size() && d[*pos] != '\n') ++*pos;
    } else if (std::isspace(d[*pos])) {
      ++*pos;
    } else {
      break;
    }
  }
  if (*pos >= d.size() || !std::isdigit(d[*pos])) return false;
  *value = 0;
  while (*pos < d.size() && std::isdigit(d[*pos])) *value = *value * 10 + (d[(*pos)++] - '0');
  return true;
}
}  // namespace

bool ReadPnm(const std::string& path, Image* image) {
  const Bytes d = ReadBytes(path);
  if (d.size() < 3 || d[0] != 'P' || d[1] < '4' || d[1] > '6') return false;
  const char kind = static_cast<char>(d[1]);
  size_t pos = 2;
  unsigned w = 0, h = 0, maxval = 1;
  if (!Token(d, &pos, &w) || !Token(d, &pos, &h)) return false;
  // P4 has no maximum value in its header. Above 255 the samples would take two bytes each, which
  // the loops below do not read.
  if (kind != '4' && (!Token(d, &pos, &maxval) || maxval == 0 || maxval > 255)) return false;
  ++pos;  // the single white-space byte before the raster
  image->width = w;
  image->height = h;
  image->pixels.assign(size_t{w} * h, Rgb{});
  // Bilevel rows are filled up to whole bytes: 37 pixels take 5.
  const size_t pbmRow = (w + 7) / 8;
  const size_t need = kind == '4' ? pbmRow * h : size_t{w} * h * (kind == '5' ? 1 : 3);
  // This one check covers the indexing in the loops below. The image has already been resized
  // here, so its content means nothing after a false return.
  if (d.size() < pos + need) return false;
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      Rgb& p = image->pixels[size_t{y} * w + x];
      if (kind == '4') {
        // The leftmost pixel is the highest bit, and a set bit is black.
        const bool black = (d[pos + y * pbmRow + x / 8] >> (7 - x % 8)) & 1;
        const uint8_t v = black ? 0 : 255;
        p = {v, v, v};
      } else if (kind == '5') {
        // Scales to the full range: with a maximum of 3, sample 2 becomes 2 * 255 / 3 = 170.
        const auto v = static_cast<uint8_t>(d[pos + size_t{y} * w + x] * 255 / maxval);
        p = {v, v, v};
      } else {
        const uint8_t* s = &d[pos + (size_t{y} * w + x) * 3];
        p = {static_cast<uint8_t>(s[0] * 255 / maxval), static_cast<uint8_t>(s[1] * 255 / maxval),
             static_cast<uint8_t>(s[2] * 255 / maxval)};
      }
    }
  }
  return true;
}

void WritePpm(const std::string& path, const Image& image) {
  const std::string head = "P6\n" + std::to_string(image.width) + " " +
                           std::to_string(image.height) + "\n255\n";
  Bytes out(head.begin(), head.end());
  for (const Rgb& p : image.pixels) out.insert(out.end(), {p.r, p.g, p.b});
  WriteBytes(path, out);
}

namespace {
// No bounds check: callers test the record's size first.
uint16_t U16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t U32(const Bytes& b, size_t at) { return U16(b, at) | (uint32_t{U16(b, at + 2)} << 16); }
}  // namespace

// Checks the records strictly in file order: graphic, bitmap header, one or more segments, colour
// table. The first inconsistency ends the walk with error set; fields filled before it keep their
// values, so look at error first.
DecodedPicture DecodePictureRecords(const std::vector<Record>& records) {
  DecodedPicture out;
  size_t i = 0;
  auto fail = [&](const std::string& why) {
    out.error = why;
    return out;
  };
  if (records.size() < 4) return fail("fewer than four records");
  if (records[i].type != 0x0099 || records[i].bytes.size() != 28) return fail("no graphic record");
  ++i;
  const Bytes& hdr = records[i++].bytes;
  if (records[1].type != 0x0095 || hdr.size() != 38) return fail("no bitmap header");
  const uint16_t w = U16(hdr, 22), h = U16(hdr, 24);
  if (U16(hdr, 26) != 8 || U16(hdr, 28) != 1 || U16(hdr, 30) != 8) return fail("not 8-bit indices");
  out.segmentCount = U16(hdr, 32);
  out.colorCount = U16(hdr, 34);
  std::vector<uint8_t> indices;
  uint32_t lines = 0;
  while (i < records.size() && records[i].type == 0x0096) {
    const Bytes& seg = records[i++].bytes;
    // The length field counts the 18 header bytes but no pad byte.
    if (seg.size() < 18 || U32(seg, 2) != seg.size()) return fail("segment length");
    const uint16_t scan = U16(seg, 14), n = U16(seg, 16);
    if (size_t{n} + 18 != seg.size()) return fail("segment byte count");
    out.segmentBytes.push_back(n);
    out.segmentLines.push_back(scan);
    size_t pos = 18;
    for (uint16_t row = 0; row < scan; ++row) {
      uint32_t got = 0;
      // A row is a chain of packets, each a count byte and that many indices. A width of 100 may
      // come as 63 + 37.
      while (got < w) {
        if (pos >= seg.size()) return fail("row runs past its segment");
        const uint8_t c = seg[pos++];
        if (c == 0 || c > 63 || pos + c > seg.size()) return fail("bad packet");
        indices.insert(indices.end(), seg.begin() + pos, seg.begin() + pos + c);
        pos += c;
        got += c;
      }
      // The loop also ends when a packet overshoots the width, so a packet shared by two rows is
      // caught here.
      if (got != w) return fail("row longer than the width");
    }
    if (pos != seg.size()) return fail("bytes after the last row of a segment");
    lines += scan;
  }
  // Together with the exact row widths this guarantees width times height indices.
  if (lines != h) return fail("scan lines do not add up to the height");
  if (i + 1 != records.size() || records[i].type != 0x0097) return fail("no colour table last");
  const Bytes& tab = records[i].bytes;
  // Six header bytes and three per colour: 256 colours make 774 bytes.
  if (U32(tab, 2) != tab.size() || tab.size() != 6 + 3 * size_t{out.colorCount})
    return fail("colour table size");
  out.image.width = w;
  out.image.height = h;
  for (uint8_t idx : indices) {
    if (idx >= out.colorCount) return fail("index beyond the colour table");
    out.image.pixels.push_back(Rgb{tab[6 + 3 * idx], tab[7 + 3 * idx], tab[8 + 3 * idx]});
  }
  return out;
}

}  // namespace qelfilter_test
