// Picture records of a composite-data file, read back into colour indices.
//
// Records are walked by their header form (told by the high byte of the first word); the
// picture's own records are checked against each other: the header's segment count and
// height against the segments, every row's packets against the width, every index against
// the colour table. Records of other kinds between them are passed over.
#include "picture_reader.h"

#include <optional>

#include "qelexport.h"

namespace qelixtiff {
namespace {

constexpr uint16_t kSigGraphic = 0x0099;
constexpr uint16_t kSigBitmapHeader = 0x0095;
constexpr uint16_t kSigBitmapSegment = 0x0096;
constexpr uint16_t kSigColorTable = 0x0097;
constexpr size_t kBitmapHeaderSize = 38;
constexpr size_t kSegmentHeaderSize = 18;
constexpr size_t kColorTableHeaderSize = 6;
constexpr unsigned kMaxPacket = 63;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return U16(p) | (uint32_t{U16(p + 2)} << 16); }

struct RecordView {
  uint16_t signature = 0;
  std::span<const uint8_t> bytes;  // the whole record, header included, without pad
};

// The record at *pos, advancing past it and its pad byte; nothing when the header or the
// length does not fit the file.
std::optional<RecordView> NextRecord(std::span<const uint8_t> file, size_t* pos) {
  const size_t start = *pos;
  const size_t left = file.size() - start;
  if (left < 2) return std::nullopt;
  const uint8_t* p = file.data() + start;
  const uint16_t word = U16(p);
  size_t header = 2, length = 0;
  uint16_t signature = word;
  if ((word >> 8) == 0x00) {
    header = 6;
    if (left < header) return std::nullopt;
    length = U32(p + 2);
  } else if ((word >> 8) == 0xFF) {
    header = 4;
    if (left < header) return std::nullopt;
    length = U16(p + 2);
  } else {
    signature = word & 0xFF;
    length = word >> 8;
  }
  if (length < header || length > left) return std::nullopt;
  *pos += length;
  if (length % 2 != 0 && *pos < file.size()) ++*pos;  // the pad byte (may be missing at the end)
  return RecordView{signature, file.subspan(start, length)};
}

// Unpacks the rows of one segment, appending width indices per row.
bool UnpackSegment(std::span<const uint8_t> data, uint16_t rows, uint32_t width,
                   std::vector<uint8_t>* pixels) {
  size_t pos = 0;
  for (uint16_t row = 0; row < rows; ++row) {
    uint32_t got = 0;
    while (got < width) {
      if (pos >= data.size()) return false;
      const unsigned count = data[pos++];
      if (count == 0 || count > kMaxPacket || count > width - got || count > data.size() - pos)
        return false;
      pixels->insert(pixels->end(), data.begin() + pos, data.begin() + pos + count);
      pos += count;
      got += count;
    }
    // A row may end with an empty packet (an odd-width 4-bit source row whose last packet
    // held only the padding pixel).
    while (pos < data.size() && data[pos] == 0) ++pos;
  }
  return pos == data.size();
}

}  // namespace

uint16_t ReadPicture(std::span<const uint8_t> file, Picture* out) {
  if (file.size() < 2 || U16(file.data()) != 1) return QEL_EXPORT_BAD_INPUT;
  size_t pos = 2;
  bool graphic = false, header = false, table = false;
  uint16_t segments = 0, segmentsSeen = 0, colors = 0;
  uint32_t lines = 0;
  Picture pic;
  while (pos < file.size()) {
    const auto rec = NextRecord(file, &pos);
    if (!rec) return QEL_EXPORT_BAD_INPUT;
    const uint8_t* r = rec->bytes.data();
    switch (rec->signature) {
      case kSigGraphic:
        if (graphic) return QEL_EXPORT_BAD_INPUT;  // a second picture in one block
        graphic = true;
        break;
      case kSigBitmapHeader: {
        if (!graphic || header || rec->bytes.size() < kBitmapHeaderSize)
          return QEL_EXPORT_BAD_INPUT;
        header = true;
        pic.width = U16(r + 22);
        pic.height = U16(r + 24);
        // Only one colour index byte per pixel is a form the writers of these records use.
        if (U16(r + 26) != 8 || U16(r + 28) != 1 || U16(r + 30) != 8) return QEL_EXPORT_BAD_INPUT;
        segments = U16(r + 32);
        colors = U16(r + 34);
        if (pic.width == 0 || pic.height == 0 || segments == 0 || colors == 0 || colors > 256)
          return QEL_EXPORT_BAD_INPUT;
        if (uint64_t{pic.width} * pic.height > kMaxPixels) return QEL_EXPORT_TOO_LARGE;
        break;
      }
      case kSigBitmapSegment: {
        if (!header || rec->bytes.size() < kSegmentHeaderSize || segmentsSeen == segments)
          return QEL_EXPORT_BAD_INPUT;
        const uint16_t rows = U16(r + 14), n = U16(r + 16);
        if (kSegmentHeaderSize + n != rec->bytes.size() || rows == 0 || lines + rows > pic.height)
          return QEL_EXPORT_BAD_INPUT;
        if (!UnpackSegment(rec->bytes.subspan(kSegmentHeaderSize), rows, pic.width, &pic.pixels))
          return QEL_EXPORT_BAD_INPUT;
        lines += rows;
        ++segmentsSeen;
        break;
      }
      case kSigColorTable: {
        if (!header || table || rec->bytes.size() != kColorTableHeaderSize + 3 * size_t{colors})
          return QEL_EXPORT_BAD_INPUT;
        table = true;
        for (size_t i = 0; i < colors; ++i) {
          const uint8_t* e = r + kColorTableHeaderSize + 3 * i;
          pic.palette.push_back(Rgb{e[0], e[1], e[2]});
        }
        break;
      }
      default:
        break;  // records that do not describe the picture
    }
  }
  if (!header || !table || segmentsSeen != segments || lines != pic.height)
    return QEL_EXPORT_BAD_INPUT;
  for (uint8_t index : pic.pixels)
    if (index >= colors) return QEL_EXPORT_BAD_INPUT;
  *out = std::move(pic);
  return QEL_EXPORT_OK;
}

}  // namespace qelixtiff
