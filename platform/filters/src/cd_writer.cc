// Composite-data file writer and the record images of the import filters.
#include "cd_writer.h"

#include <algorithm>
#include <cstdio>

namespace qelfilter {

// Builds record images in memory and appends them to an output file that survives only a
// successful commit. The record functions fill little-endian byte vectors and touch no file, while
// CdFile does the writing. Open must succeed first, then records go out whole through Record or in
// pieces through Raw and Pad, and Commit comes last. The first failed write sets a lasting flag
// that makes later writes and the commit fail too.
std::vector<uint8_t> ParagraphRecord() { return {0x81, 0x02}; }

std::vector<uint8_t> TextRecord(const uint8_t font[4], std::span<const uint8_t> text) {
  std::vector<uint8_t> r(kTextHeaderSize + text.size());
  Put16(r.data(), kSigText);
  // The length counts the 8 header bytes and must fit 16 bits: 65527 text bytes give 65535, one
  // more would wrap to 0.
  Put16(r.data() + 2, static_cast<uint16_t>(r.size()));
  for (int i = 0; i < 4; ++i) r[4 + i] = font[i];
  std::copy(text.begin(), text.end(), r.begin() + kTextHeaderSize);
  return r;
}

std::vector<uint8_t> GraphicRecord() {
  std::vector<uint8_t> r(kGraphicSize, 0);
  Put16(r.data(), kSigGraphic);
  Put32(r.data() + 2, kGraphicSize);
  // Display size 0 x 0 and resize flag 0: the picture is shown at its own size.
  r[24] = 1;  // version
  return r;
}

std::vector<uint8_t> BitmapHeaderRecord(uint16_t width, uint16_t height, uint16_t segments,
                                        uint16_t colors) {
  std::vector<uint8_t> r(kBitmapHeaderSize, 0);
  Put16(r.data(), kSigBitmapHeader);
  Put32(r.data() + 2, kBitmapHeaderSize);
  Put16(r.data() + 14, 1);   // flags
  Put16(r.data() + 22, width);
  Put16(r.data() + 24, height);
  Put16(r.data() + 26, 8);   // bits per pixel: one colour index byte per pixel
  Put16(r.data() + 28, 1);   // samples per pixel
  Put16(r.data() + 30, 8);   // bits per sample
  Put16(r.data() + 32, segments);
  Put16(r.data() + 34, colors);
  Put16(r.data() + 36, 0);   // patterns
  return r;
}

std::vector<uint8_t> SegmentHeader(uint16_t scanLines, uint16_t packedBytes) {
  std::vector<uint8_t> r(kSegmentHeaderSize, 0);
  Put16(r.data(), kSigBitmapSegment);
  // Covers data the caller appends separately: 64000 packed bytes give 64018.
  Put32(r.data() + 2, static_cast<uint32_t>(kSegmentHeaderSize + packedBytes));
  Put16(r.data() + 14, scanLines);
  Put16(r.data() + 16, packedBytes);
  return r;
}

CdFile::~CdFile() {
  if (file_ != nullptr) std::fclose(file_);
  // Runs even if Open was never called or failed.
  if (!path_.empty() && !committed_) std::remove(path_.c_str());
}

bool CdFile::Open() {
  file_ = std::fopen(path_.c_str(), "wb");
  if (file_ == nullptr) return false;
  const uint8_t word[2] = {1, 0};
  return Raw(word);
}

bool CdFile::Raw(std::span<const uint8_t> bytes) {
  if (!ok_ || file_ == nullptr) return false;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    ok_ = false;
  return ok_;
}

bool CdFile::Pad(size_t recordLength) {
  // Takes the length of the whole record, not of its last piece: 28 adds nothing, 7 adds one zero.
  if (recordLength % 2 == 0) return ok_;
  const uint8_t zero[1] = {0};
  return Raw(zero);
}

bool CdFile::Record(std::span<const uint8_t> record) { return Raw(record) && Pad(record.size()); }

bool CdFile::Commit() {
  if (file_ == nullptr) return false;
  const bool flushed = std::fflush(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  // Keeps the destructor from closing the file again, and makes further writes fail.
  file_ = nullptr;
  committed_ = ok_ && flushed && closed;
  return committed_;
}

}  // namespace qelfilter
