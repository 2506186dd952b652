// qeldnsd1.cc - qelPutBmp and the routines that read a bitmap file's headers and write the
// graphic, bitmap header, bitmap segment and colour table records of its picture.
#include "store/qeldnsd1.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "frame/qeldntrc.h"
#include "qelhost_dos.h"

namespace qeldf {
namespace {

// Turns a bitmap file, or the built-in picture, into consecutive little-endian records in a buffer
// the caller supplies. qelPutBmp opens the file, lets GetBmpInfo and ReadInfo fill one BmpInfo
// from its headers, then runs the Put routines, each writing at the place where the one before it
// stopped. That BmpInfo is their shared state: file positions and sizes come from the headers, and
// PutBitmapHeader adds the output depth that the segment and colour table steps depend on, so
// their order is fixed. The routines return 0 on failure, which qelPutBmp turns into -1.
constexpr const char* kSource = "qeldnsd1.cc";

// Each value goes into the first two bytes of its record, low byte first, so 0x0099 is stored as
// 99 00.
constexpr uint16_t kSigGraphic = 0x0099;
constexpr uint16_t kSigBitmapHeader = 0x0095;
constexpr uint16_t kSigBitmapSegment = 0x0096;
constexpr uint16_t kSigColorTable = 0x0097;

// The type field and the 12 bytes read after it. It is also where the first bitmap inside an array
// starts.
constexpr uint32_t kFileHeaderSize = 14;
// This and the next value are compared with the 32-bit field at offset 2 of the file header, which
// tells the two information header forms apart.
constexpr uint32_t kShortHeaderSize = 26;  // file header + 12-byte information header
constexpr uint32_t kLongHeaderSize = 78;   // file header + 64-byte information header

// Bytes are stored one by one, so the result depends neither on the host's byte order nor on
// alignment. Bits above the low 16 are dropped without notice.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
    // The top byte is widened to unsigned before the shift, because moving a value of 128 or more
    // into bit 31 of an int would touch the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// Rounds up to the next even number: 21 becomes 22, and 22 stays 22.
uint32_t Even(uint32_t n) { return (n + 1) & ~1u; }

// Reads exactly length bytes; a short read counts as a failure (a cut-off file).
bool ReadAll(QelHFile file, void* buffer, uint32_t length) {
    uint32_t actual = 0;
    return DosRead(file, buffer, length, &actual) == QEL_HOST_OK && actual == length;
}

bool Seek(QelHFile file, int64_t distance, uint32_t origin, uint64_t* position = nullptr) {
    return DosSetFilePtr(file, distance, origin, position) == QEL_HOST_OK;
}

// The open bitmap file, closed on every path.
class BitmapFile {
public:
    explicit BitmapFile(const char* name) {
        const QelHostStatus st =
            DosOpen(name, &file_, nullptr, QEL_FILE_NORMAL, QEL_OPEN_ACTION_OPEN_IF_EXISTS,
                    QEL_OPEN_ACCESS_READONLY | QEL_OPEN_SHARE_DENYWRITE |
                        QEL_OPEN_FLAGS_SEQUENTIAL | QEL_OPEN_FLAGS_NOINHERIT |
                        QEL_OPEN_FLAGS_FAIL_ON_ERROR);
        open_ = st == QEL_HOST_OK;
    }
    ~BitmapFile() {
        // A failed open leaves no handle to give back, so open_ decides whether the close is made.
        if (open_) DosClose(file_);
    }
    // A copy would hold the same handle and close it a second time.
    BitmapFile(const BitmapFile&) = delete;
    BitmapFile& operator=(const BitmapFile&) = delete;
    bool open() const { return open_; }
    QelHFile handle() const { return file_; }

private:
    QelHFile file_ = 0;
    bool open_ = false;
};

// Where GetBmpInfo is called from: a bitmap array may not hold another array (that would
// lead back to offset 14 for ever), and the bitmap after an icon's mask is the colour one.
enum class Nesting { kTop, kInArray, kAfterMask, kInArrayAfterMask };

bool InArray(Nesting n) { return n == Nesting::kInArray || n == Nesting::kInArrayAfterMask; }
bool AfterMask(Nesting n) {
    return n == Nesting::kAfterMask || n == Nesting::kInArrayAfterMask;
}

// Reads one file header at the current position and calls itself for what is nested in it. The
// nesting value only moves forward, so the deepest path is array, then mask, then colour bitmap:
// three calls. On success info describes the bitmap read last, with maskOffset kept from the mask
// before it.
uint32_t GetBmpInfoAt(QelHFile file, BmpInfo* info, Nesting nesting) {
    static constexpr const char* fn = "GetBmpInfo";
    uint8_t type[2];
    if (!ReadAll(file, type, 2)) {
        FIO_TRACE(kTraceError, fn, "GetBmpInfo() : DosRead fail");
        return 0;
    }
    auto is = [&](const char* t) { return type[0] == t[0] && type[1] == t[1]; };
    if (is("BA")) {
        // The test after a mask matters as well: an array there would also seek back to offset 14
        // and read the same mask again.
        if (InArray(nesting) || AfterMask(nesting)) {
            FIO_TRACE(kTraceError, fn, "GetBmpInfo() : Bitmap file format error");
            return 0;
        }
        // The seek is absolute and goes to the first bitmap of the array; any later ones are not
        // looked at.
        if (!Seek(file, kFileHeaderSize, QEL_FILE_BEGIN)) {
            FIO_TRACE(kTraceError, fn, "GetBmpInfo() : DosSetFilePtr fail");
            return 0;
        }
        if (GetBmpInfoAt(file, info, Nesting::kInArray) == 0) {
            FIO_TRACE(kTraceError, fn, "GetBmpInfo() : GetBmpInfo fail");
            return 0;
        }
        return 1;
    }
    if (is("IC") || is("PT")) {
        FIO_TRACE(kTraceError, fn, "GetBmpInfo() : monochrome Icon/Pointer not supported");
        return 0;
    }
    const bool icon = is("CI") || is("CP");
    if (!icon && !is("BM")) {
        FIO_TRACE(kTraceError, fn, "GetBmpInfo() : Bitmap file format error");
        return 0;
    }
    uint8_t rest[kFileHeaderSize - 2];
    if (!ReadAll(file, rest, sizeof rest)) {
        FIO_TRACE(kTraceError, fn, "GetBmpInfo() : DosRead fail");
        return 0;
    }
    // rest begins at file offset 2, so rest + 8 is offset 10, where the pixel data offset is
    // stored.
    const uint32_t headerSize = Get32(rest);
    info->dataOffset = Get32(rest + 8);
    if (headerSize == kLongHeaderSize) {
        info->longForm = 1;
    } else if (headerSize == kShortHeaderSize) {
        info->longForm = 0;
    } else {
        FIO_TRACE(kTraceError, fn, "GetBmpInfo() : unknown data format");
        return 0;
    }
    // longForm must be set by now, since ReadInfo takes the header length and the field widths
    // from it.
    if (ReadInfo(file, info) == 0) {
        FIO_TRACE(kTraceError, fn, "GetBmpInfo() : ReadInfo fail");
        return 0;
    }
    if (icon && info->bitCount == 1 && !AfterMask(nesting)) {
        // The mask comes first; the colour bitmap follows its two-entry colour table.
        info->maskOffset = info->dataOffset;
        // ReadInfo stops just after the information header. Skipping two colour entries, of 4
        // bytes in the long form or 3 in the short one, lands on the next file header.
        if (!Seek(file, info->longForm ? 8 : 6, QEL_FILE_CURRENT)) {
            FIO_TRACE(kTraceError, fn, "GetBmpInfo() : DosSetFilePtr fail");
            return 0;
        }
        const Nesting next = InArray(nesting) ? Nesting::kInArrayAfterMask : Nesting::kAfterMask;
        // This overwrites the mask's size, depth and offsets with those of the colour bitmap. Only
        // maskOffset survives, because it is not set again after a mask.
        if (GetBmpInfoAt(file, info, next) == 0) {
            FIO_TRACE(kTraceError, fn, "GetBmpInfo() : GetBmpInfo fail");
            return 0;
        }
    }
    return 1;
}

}  // namespace

// Starts at the file's current position, so the caller must seek to the start first. info should
// arrive zeroed, because maskOffset is written only when a mask is found and PutBitmapSegment
// takes 0 to mean there is none.
uint32_t GetBmpInfo(QelHFile file, BmpInfo* info) {
    return GetBmpInfoAt(file, info, Nesting::kTop);
}

// Expects the file to stand just after the 14-byte file header and leaves it just after the
// information header, a position GetBmpInfoAt relies on to step over a mask's colour table.
uint32_t ReadInfo(QelHFile file, BmpInfo* info) {
    static constexpr const char* fn = "ReadInfo";
    uint8_t header[64];
    const uint32_t size = info->longForm ? 64 : 12;
    if (!ReadAll(file, header, size)) {
        FIO_TRACE(kTraceError, fn, "ReadInfo() : DosRead fail");
        return 0;
    }
    if (info->longForm) {
        // The long form has 32-bit width and height, the short form 16-bit ones, so the planes and
        // depth fields sit 4 bytes further on.
        info->width = Get32(header + 4);
        info->height = Get32(header + 8);
        info->planes = Get16(header + 12);
        info->bitCount = Get16(header + 14);
    } else {
        info->width = Get16(header + 4);
        info->height = Get16(header + 6);
        info->planes = Get16(header + 8);
        info->bitCount = Get16(header + 10);
    }
    uint64_t position = 0;
    if (!Seek(file, 0, QEL_FILE_CURRENT, &position)) {
        FIO_TRACE(kTraceError, fn, "ReadInfo() : DosSetFilePtr fail");
        return 0;
    }
    info->colorTablePos = static_cast<uint32_t>(position);
    // Rounds the row up to whole 32-bit units, in 64 bits so that the product cannot wrap. A width
    // of 33 at 4 bits gives 132 + 31 = 163, which is 5 units or 20 bytes.
    const uint64_t rowBits = static_cast<uint64_t>(info->bitCount) * info->width + 31;
    info->rowSize = static_cast<uint32_t>((rowBits / 32) * 4);
    return 1;
}

uint32_t PutGraphic(uint8_t* place, uint32_t room, uint32_t* used, const CdDisplaySize* size) {
    if (room < kGraphicRecordSize) return 0;
    std::memset(place, 0, kGraphicRecordSize);
    Put16(place, kSigGraphic);
    Put32(place + 2, kGraphicRecordSize);
    // Without a display size the width, the height and the field at offset 22 stay zero from the
    // memset.
    if (size != nullptr) {
        Put16(place + 6, size->width);
        Put16(place + 8, size->height);
        Put16(place + 22, 1);
    }
    place[24] = 1;  // version
    *used = kGraphicRecordSize;
    return 1;
}

uint32_t PutBitmapHeader(uint8_t* place, uint32_t room, uint32_t* used, QelHFile /*file*/,
                         BmpInfo* info) {
    if (room < kBitmapHeaderSize) return 0;
    // A 4-bit picture is announced as 8-bit because ConvertBmp widens each pixel to a byte.
    const uint32_t bits = info->bitCount == 1 ? 1 : 8;
    std::memset(place, 0, kBitmapHeaderSize);
    Put16(place, kSigBitmapHeader);
    Put32(place + 2, kBitmapHeaderSize);
    Put16(place + 14, 1);  // flags
    Put16(place + 22, info->width);
    Put16(place + 24, info->height);
    Put16(place + 26, bits);
    Put16(place + 28, 1);     // samples per pixel
    Put16(place + 30, bits);  // bits per sample
    Put16(place + 32, 1);     // segments
    // The number of colours: 16 for 4 bits and 256 for 8. From 16 bits on it is 0, which also
    // keeps the shift in range.
    Put16(place + 34, info->bitCount < 16 ? (1u << info->bitCount) : 0);
    // PutBitmapSegment sizes its output by this value and PutColorTable decides by it whether to
    // write a table, so this routine has to run before both.
    info->outBitCount = bits;
    *used = kBitmapHeaderSize;
    return 1;
}

uint32_t PutBitmapSegment(uint8_t* place, uint32_t room, uint32_t* used, QelHFile file,
                          BmpInfo* info) {
    static constexpr const char* fn = "PutBitmapSegment";
    // Output bytes per stored byte: 2 for 4-bit pixels, 1 for 8-bit ones. Deeper pixels give 0 by
    // integer division and are turned down later by ConvertBmp.
    const uint64_t factor = info->bitCount != 0 ? info->outBitCount / info->bitCount : 0;
    const uint64_t stored = static_cast<uint64_t>(info->height) * info->rowSize;
    // Pixels, one count byte for each packet of up to 63 pixels, and the record header. For 32 x
    // 32 at 4 bits, rows take 16 bytes: 512 * 2 + 1 * 32 + 18 = 1074.
    const uint64_t needed = stored * factor +
                            ((static_cast<uint64_t>(info->width) + 62) / 63) * info->height +
                            kBitmapSegmentHeader;
    if (room < needed) return 0;

    std::vector<uint8_t> pixels;
    // Only depths that can be converted are read: for the others the room check above says
    // nothing about the size of their pixel data.
    if (info->bitCount == 4 || info->bitCount == 8) {
        if (stored > 0) {
            try {
                pixels.assign(stored, 0);
            } catch (const std::bad_alloc&) {
                FIO_TRACE(kTraceError, fn, "PutBitmapSegment() : DosAllocMem fail");
                return 0;
            }
            if (!Seek(file, info->dataOffset, QEL_FILE_BEGIN)) {
                FIO_TRACE(kTraceError, fn, "PutBitmapSegment() : DosSetFilePtr fail");
                return 0;
            }
            if (!ReadAll(file, pixels.data(), static_cast<uint32_t>(stored))) {
                FIO_TRACE(kTraceError, fn, "PutBitmapSegment() : DosRead fail");
                return 0;
            }
        }
        if (info->maskOffset != 0) {
            // A mask that cannot be read only loses the mask.
            const uint64_t half = static_cast<uint64_t>(info->height) * info->width / 8;
            std::vector<uint8_t> mask;
            if (half > 0) mask.assign(2 * half, 0);
            if (mask.empty()) {
                FIO_TRACE(kTraceError, fn, "PutBitmapSegment() : DosAllocMem fail");
            } else if (!Seek(file, info->maskOffset, QEL_FILE_BEGIN)) {
                FIO_TRACE(kTraceError, fn, "PutBitmapSegment() : DosSetFilePtr fail");
            } else if (!ReadAll(file, mask.data(), static_cast<uint32_t>(mask.size()))) {
                FIO_TRACE(kTraceError, fn, "PutBitmapSegment() : DosRead fail");
            } else {
                // Must come before ConvertBmp: the mask addresses pixels in their stored layout,
                // which is gone once rows are reordered and count bytes put between them.
                MaskBmp(pixels.data(), mask.data(), mask.data() + half, info);
            }
        }
    }
    uint32_t produced = 0;
    // The record keeps its data length in 16 bits, so the output is capped at 65535 however large
    // the buffer is. The subtraction cannot wrap, as the room check already required at least the
    // header size.
    const uint32_t limit = static_cast<uint32_t>(
        std::min<uint64_t>(room - kBitmapSegmentHeader, 0xFFFFu));
    if (ConvertBmp(pixels.data(), static_cast<uint32_t>(pixels.size()),
                   place + kBitmapSegmentHeader, limit, &produced, info) == 0) {
        FIO_TRACE(kTraceError, fn, "PutBitmapSegment() : ConvertBmp fail");
        return 0;
    }
    // The pad byte after an odd length is part of what the record occupies: it is written,
    // so that no byte of the caller's buffer is left as it was.
    if (produced % 2 != 0) {
        // The room check did not count the pad byte, so it needs its own test.
        if (room - kBitmapSegmentHeader <= produced) return 0;
        place[kBitmapSegmentHeader + produced] = 0;
    }
    // The header is written last because its lengths are known only after packing. The memset
    // covers just the 18 bytes in front of the pixels.
    std::memset(place, 0, kBitmapSegmentHeader);
    Put16(place, kSigBitmapSegment);
    // The record length leaves out the pad byte, while *used includes it. One row of 2 pixels
    // packs into 3 bytes, giving a length of 21 and 22 bytes used.
    Put32(place + 2, kBitmapSegmentHeader + produced);
    Put16(place + 14, info->height);
    Put16(place + 16, produced);
    *used = Even(kBitmapSegmentHeader + produced);
    return 1;
}

uint32_t PutColorTable(uint8_t* place, uint32_t room, uint32_t* used, QelHFile file,
                       BmpInfo* info) {
    static constexpr const char* fn = "PutColorTable";
    *used = 0;
    // Monochrome output has no colour table; that counts as success with nothing written.
    if (info->outBitCount != 8) return 1;
    if (info->bitCount >= 16) return 0;  // no table of that size exists
    const uint32_t n = 1u << info->bitCount;
    // Three bytes per colour plus a 6-byte head: 54 bytes for 16 colours, 774 for 256.
    if (room < 3 * n + 6) {
        FIO_TRACE(kTraceError, fn, "PutBitmapSegment() : not enough space in buffer");
        return 0;
    }
    // Long-form files store a fourth byte per colour, which is read but not copied.
    const uint32_t entry = info->longForm ? 4 : 3;
    std::vector<uint8_t> table(entry * n, 0);
    // The pixel and mask reads have moved the file position, so the table is found again from
    // where ReadInfo noted it.
    if (!Seek(file, info->colorTablePos, QEL_FILE_BEGIN)) {
        FIO_TRACE(kTraceError, fn, "PutColorTable() : DosSetFilePtr fail");
        return 0;
    }
    if (!ReadAll(file, table.data(), static_cast<uint32_t>(table.size()))) {
        FIO_TRACE(kTraceError, fn, "PutColorTable() : DosRead fail");
        return 0;
    }
    Put16(place, kSigColorTable);
    Put32(place + 2, 3 * n + 6);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* bgr = table.data() + i * entry;
        // The file holds blue, green, red; the record wants red, green, blue.
        place[6 + 3 * i] = bgr[2];
        place[7 + 3 * i] = bgr[1];
        place[8 + 3 * i] = bgr[0];
    }
    *used = Even(3 * n + 6);
    return 1;
}

// On failure place may already hold the records of the steps that succeeded, so its content counts
// only when the result is not -1.
int32_t qelPutBmp(uint8_t* place, uint32_t room, const char* bitmapFile,
                  const CdDisplaySize* displaySize) {
    static constexpr const char* fn = "qelPutBmp";
    if (place == nullptr || room == 0) {
        FIO_TRACE(kTraceError, fn, "qelPutBmp() : parameter error, buffer NULL");
        return -1;
    }
    uint32_t used = 0;
    if (bitmapFile == nullptr || bitmapFile[0] == '\0') {
        // PutGraphic is tested first: it sets used, and its success guarantees room >= used, so
        // the subtraction cannot wrap. The built-in picture needs 28 + 1166 = 1194 bytes.
        if (PutGraphic(place, room, &used, displaySize) == 0 ||
            room - used < kBuiltInPictureSize) {
            FIO_TRACE(kTraceError, fn, "qelPutBmp() : PutGraphic fail");
            return -1;
        }
        std::memcpy(place + used, BuiltInPicture().data(), kBuiltInPictureSize);
        return static_cast<int32_t>(used + kBuiltInPictureSize);
    }
    BitmapFile file(bitmapFile);
    if (!file.open()) {
        FIO_TRACE(kTraceError, fn, "qelPutBmp() : DosOpen fail");
        return -1;
    }
    if (!Seek(file.handle(), 0, QEL_FILE_BEGIN)) {
        FIO_TRACE(kTraceError, fn, "qelPutBmp() : DosSetFilePtr fail");
        return -1;
    }
    // Zeroed so that maskOffset reads as no mask unless GetBmpInfo finds one.
    BmpInfo info{};
    if (GetBmpInfo(file.handle(), &info) == 0) {
        FIO_TRACE(kTraceError, fn, "qelPutBmp() : GetBmpInfo fail");
        return -1;
    }
    uint32_t total = 0;
    struct Step {
        const char* failure;
        uint32_t (*run)(uint8_t*, uint32_t, uint32_t*, QelHFile, BmpInfo*);
    };
    if (PutGraphic(place, room, &used, displaySize) == 0) {
        FIO_TRACE(kTraceError, fn, "qelPutBmp() : PutGraphic fail");
        return -1;
    }
    total += used;
    // The order is that of the records in the output and also that of the data: the header step
    // sets outBitCount for the two after it.
    static constexpr Step kSteps[] = {
        {"qelPutBmp() : PutBitmapHeader fail", PutBitmapHeader},
        {"qelPutBmp() : PutBitmapSegment fail", PutBitmapSegment},
        {"qelPutBmp() : PutColorTable fail", PutColorTable},
    };
    for (const Step& step : kSteps) {
        // Cleared so that a step's count cannot carry over into the next one.
        used = 0;
        if (step.run(place + total, room > total ? room - total : 0, &used, file.handle(), &info) == 0) {
            FIO_TRACE(kTraceError, fn, step.failure);
            return -1;
        }
        // Moves the next record past this one, pad byte included, so each record starts at an even
        // offset from place.
        total += used;
    }
    return static_cast<int32_t>(total);
}

}  // namespace qeldf
