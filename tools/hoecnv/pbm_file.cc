// PBM reader and header (see pbm_file.h). A header is "P4" or "P1", whitespace, the width,
// whitespace, the height, and one whitespace byte before binary rows; '#' starts a comment up
// to the end of the line. Plain rows are the characters '0' and '1', whitespace between them
// optional.
#include "pbm_file.h"

#include <cctype>

#include "tool_error.h"

namespace hoecnv {
namespace {

// GetByte() returns a negative value at the end of the input, which is no space here, so a header
// cut off before its last separator is refused.
bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// images_ counts the images already finished, so the one being read is number images_ + 1.
std::string PbmReader::Where() const { return "PBM image " + std::to_string(images_ + 1); }

void PbmReader::SkipSpaceAndComments() {
  const uint8_t* p = nullptr;
  while (in_.Peek(1, p) == 1) {
    if (*p == '#') {
      int c;
      while ((c = in_.GetByte()) >= 0 && c != '\n') {
      }
    } else if (IsSpace(*p)) {
      in_.GetByte();
    } else {
      break;
    }
  }
}

uint32_t PbmReader::ReadNumber() {
  SkipSpaceAndComments();
  uint64_t v = 0;
  size_t digits = 0;
  const uint8_t* p = nullptr;
  while (in_.Peek(1, p) == 1 && std::isdigit(*p)) {
    v = v * 10 + static_cast<unsigned>(in_.GetByte() - '0');
    // Checked after each digit: v is at most 0xFFFFFFFF before the next multiplication, so the
    // 64-bit value cannot overflow however long the number is.
    if (v > 0xFFFFFFFFu) throw ToolError(kExitFile, Where() + ": malformed PBM header (number too large)");
    ++digits;
  }
  if (digits == 0) throw ToolError(kExitFile, Where() + ": malformed PBM header");
  return static_cast<uint32_t>(v);
}

bool PbmReader::AtEnd() {
  SkipSpaceAndComments();
  const uint8_t* p = nullptr;
  return in_.Peek(1, p) == 0;
}

PbmReader::Header PbmReader::ReadHeader() {
  const uint8_t* p = nullptr;
  const size_t got = in_.Peek(2, p);
  if (got < 2 || p[0] != 'P' || (p[1] != '4' && p[1] != '1')) {
    throw ToolError(kExitFile, images_ == 0 ? "not a PBM file (P4 or P1)"
                                            : "garbage after PBM image " + std::to_string(images_));
  }
  Header h;
  h.plain = p[1] == '1';
  in_.Skip(2);
  h.width = ReadNumber();
  h.height = ReadNumber();
  if (!h.plain) {
    // Exactly one byte is taken. Skipping all whitespace would eat pixel data, since a first row
    // may well begin with a byte such as 0x20 or 0x0A.
    const int c = in_.GetByte();
    if (!IsSpace(c)) throw ToolError(kExitFile, Where() + ": malformed PBM header");
  }
  if (h.width == 0 || h.height == 0) throw ToolError(kExitFile, Where() + ": zero width or height");
  return h;
}

void PbmReader::ReadPlainRows(const Header& h, uint8_t* rows) {
  const size_t stride = PackedStride(h.width);
  for (uint32_t y = 0; y < h.height; ++y)
    for (uint32_t x = 0; x < h.width; ++x) {
      SkipSpaceAndComments();
      const int c = in_.GetByte();
      if (c != '0' && c != '1')
        throw ToolError(kExitFile, Where() + (c < 0 ? ": PBM file is truncated"
                                                    : ": plain PBM pixel is neither 0 nor 1") +
                                       " (row " + std::to_string(y + 1) + ")");
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1 of its row. Bits are
      // only ever set, so the caller must hand over zeroed rows.
      if (c == '1') rows[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
}

PbmImage PbmReader::Next() {
  const Header h = ReadHeader();
  PbmImage img;
  img.width = h.width;
  img.height = h.height;
  const uint64_t size = static_cast<uint64_t>(PackedStride(h.width)) * h.height;
  if (size > (uint64_t{1} << 32))
    throw ToolError(kExitFile, Where() + ": " + std::to_string(h.width) + "x" +
                                   std::to_string(h.height) + " is too large");
  img.rows.assign(static_cast<size_t>(size), 0);
  if (h.plain) ReadPlainRows(h, img.rows.data());
  else if (!in_.Read(img.rows.data(), img.rows.size()))
    throw ToolError(kExitFile, "PBM file is truncated (image " + std::to_string(images_ + 1) + ")");
  // Counted only once the rows are in, so that errors raised above still name this image.
  ++images_;
  return img;
}

void PbmReader::SkipNext() {
  const Header h = ReadHeader();
  if (h.plain) {
    // Plain rows have no fixed length, because whitespace and comments may stand between pixels.
    // They have to be parsed to find where they end, and the result is dropped.
    std::vector<uint8_t> rows(PackedStride(h.width) * h.height);
    ReadPlainRows(h, rows.data());
  } else if (!in_.Skip(PackedStride(h.width) * static_cast<size_t>(h.height))) {
    throw ToolError(kExitFile, "PBM file is truncated (image " + std::to_string(images_ + 1) + ")");
  }
  ++images_;
}

// Walks through all images and then goes back, so a malformed later image is reported before the
// first is converted. images_ is restored along with the position, or later messages would number
// the images wrongly.
std::optional<size_t> PbmReader::CountImages() {
  if (!in_.seekable()) return std::nullopt;
  const uint64_t start = in_.position();
  const size_t seen = images_;
  size_t count = 0;
  while (!AtEnd()) {
    SkipNext();
    ++count;
  }
  in_.SeekTo(start);
  images_ = seen;
  return count;
}

// The final newline is the single whitespace byte that separates the header from the binary rows,
// so the rows must follow directly.
std::string PbmHeader(uint32_t width, uint32_t height) {
  return "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
}

}  // namespace hoecnv
