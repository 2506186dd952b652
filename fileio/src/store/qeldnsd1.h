// qeldnsd1.h - the picture of an icon hotspot: qelPutBmp writes a bitmap file (plain bitmap,
// bitmap array, colour icon or colour pointer with 4 or 8 bits per pixel), or the picture
// built into the library, as rich-text graphic, bitmap header, bitmap segment and colour table
// records. The routines below it are declared here so that their byte layouts can be tested.
#pragma once

#include <array>
#include <cstdint>

#include "store/qeldnscd.h"
#include "qelhost_types.h"

namespace qeldf {

// What GetBmpInfo learns of a bitmap file (ten 32-bit fields, in this order).
struct BmpInfo {
    uint32_t longForm;       // 1: 64-byte information header, 0: 12-byte form
    uint32_t colorTablePos;  // file position just after the information header
    uint32_t dataOffset;     // pixel data offset from the file header
    uint32_t maskOffset;     // pixel data of a colour icon's or pointer's mask; 0 without
    uint32_t width;
    uint32_t height;
    uint32_t planes;
    uint32_t bitCount;       // bits per pixel as read
    uint32_t outBitCount;    // set by PutBitmapHeader: 1 or 8
    uint32_t rowSize;        // bytes of one stored row (padded to 4)
};
static_assert(sizeof(BmpInfo) == 40);

inline constexpr uint32_t kGraphicRecordSize = 28;
inline constexpr uint32_t kBitmapHeaderSize = 38;
inline constexpr uint32_t kBitmapSegmentHeader = 18;
inline constexpr uint32_t kBuiltInPictureSize = 1166;

// Writes the picture from bitmapFile (null or empty: the built-in one) into place; returns
// the bytes written, pad bytes included, or -1.
int32_t qelPutBmp(uint8_t* place, uint32_t room, const char* bitmapFile,
                  const CdDisplaySize* displaySize);

// The built-in picture block: bitmap header, segment (32 x 32, 8 bits) and 16-colour table.
const std::array<uint8_t, kBuiltInPictureSize>& BuiltInPicture();

// The routines of qelPutBmp; 1 on success, 0 on failure; *used gets the bytes used (even).
uint32_t GetBmpInfo(QelHFile file, BmpInfo* info);
uint32_t ReadInfo(QelHFile file, BmpInfo* info);
uint32_t PutGraphic(uint8_t* place, uint32_t room, uint32_t* used, const CdDisplaySize* size);
uint32_t PutBitmapHeader(uint8_t* place, uint32_t room, uint32_t* used, QelHFile file,
                         BmpInfo* info);
uint32_t PutBitmapSegment(uint8_t* place, uint32_t room, uint32_t* used, QelHFile file,
                          BmpInfo* info);
uint32_t PutColorTable(uint8_t* place, uint32_t room, uint32_t* used, QelHFile file,
                       BmpInfo* info);
// Packs the stored rows (bottom row first in pixels) top row first into place, never more
// than room bytes; *produced gets the bytes written.
uint32_t ConvertBmp(const uint8_t* pixels, uint32_t size, uint8_t* place, uint32_t room,
                    uint32_t* produced, const BmpInfo* info);
// Applies an icon's mask (two halves of width * height / 8 bytes each) to the pixels.
void MaskBmp(uint8_t* pixels, const uint8_t* firstHalf, const uint8_t* secondHalf,
             const BmpInfo* info);

}  // namespace qeldf
