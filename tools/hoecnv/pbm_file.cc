// P4 parser and writer. The header is "P4", whitespace, width, whitespace, height, one
// whitespace byte, then the rows; '#' starts a comment up to the end of the line.
#include "pbm_file.h"

#include <cctype>
#include <cstring>

namespace hoecnv {
namespace {

class HeaderReader {
 public:
  HeaderReader(const std::vector<uint8_t>& b, size_t pos) : bytes_(b), pos_(pos) {}

  void SkipSpaceAndComments() {
    while (pos_ < bytes_.size()) {
      if (bytes_[pos_] == '#') {
        while (pos_ < bytes_.size() && bytes_[pos_] != '\n') ++pos_;
      } else if (std::isspace(bytes_[pos_])) {
        ++pos_;
      } else {
        break;
      }
    }
  }
  bool ReadNumber(uint32_t& value) {
    SkipSpaceAndComments();
    uint64_t v = 0;
    size_t digits = 0;
    while (pos_ < bytes_.size() && std::isdigit(bytes_[pos_])) {
      v = v * 10 + (bytes_[pos_++] - '0');
      if (v > 0xFFFFFFFFu) return false;
      ++digits;
    }
    value = static_cast<uint32_t>(v);
    return digits > 0;
  }
  size_t pos() const { return pos_; }
  void advance(size_t n) { pos_ += n; }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t pos_;
};

}  // namespace

bool ParsePbm(const std::vector<uint8_t>& bytes, std::vector<PbmImage>& images, std::string& error) {
  size_t pos = 0;
  images.clear();
  while (true) {
    HeaderReader r(bytes, pos);
    r.SkipSpaceAndComments();
    if (r.pos() >= bytes.size()) break;  // trailing whitespace after the last image
    if (r.pos() + 2 > bytes.size() || bytes[r.pos()] != 'P' || bytes[r.pos() + 1] != '4') {
      error = images.empty() ? "not a binary PBM (P4) file" : "garbage after PBM image " +
                                                                 std::to_string(images.size());
      return false;
    }
    r.advance(2);
    PbmImage img;
    if (!r.ReadNumber(img.width) || !r.ReadNumber(img.height)) {
      error = "malformed PBM header";
      return false;
    }
    if (r.pos() >= bytes.size() || !std::isspace(bytes[r.pos()])) {
      error = "malformed PBM header";
      return false;
    }
    r.advance(1);
    if (img.width == 0 || img.height == 0) {
      error = "PBM image of zero width or height";
      return false;
    }
    const uint64_t size = static_cast<uint64_t>(PackedStride(img.width)) * img.height;
    if (size > bytes.size() - r.pos()) {
      error = "PBM file is truncated (image " + std::to_string(images.size() + 1) + ")";
      return false;
    }
    img.rows.assign(bytes.begin() + r.pos(), bytes.begin() + r.pos() + size);
    pos = r.pos() + size;
    images.push_back(std::move(img));
  }
  if (images.empty()) {
    error = "empty PBM file";
    return false;
  }
  return true;
}

std::vector<uint8_t> FormatPbm(const PbmImage& image) {
  std::string header = "P4\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
  std::vector<uint8_t> out(header.begin(), header.end());
  out.insert(out.end(), image.rows.begin(), image.rows.end());
  return out;
}

}  // namespace hoecnv
