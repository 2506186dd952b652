// qeldnsd1_pixels.cc - the pixel work of an icon picture: packing stored bitmap rows into the
// rich-text bitmap form (one byte per pixel, packets of at most 63), applying a colour icon's
// mask, and the picture built into the library.
#include <algorithm>
#include <cstring>
#include <vector>

#include "store/qeldnsd1.h"
#include "frame/qeldntrc.h"

namespace qeldf {
namespace {

constexpr const char* kSource = "qeldnsd1.cc";
constexpr uint32_t kPacket = 63;

// Writes count pixels from row (already one byte per pixel) as packets, the last packet's
// count byte at *last; false when they do not fit.
bool PackRow(const uint8_t* row, uint32_t count, uint8_t* place, uint32_t room, uint32_t* at,
             uint32_t* last) {
    uint32_t done = 0;
    do {
        const uint32_t c = std::min(kPacket, count - done);
        if (*at > room || room - *at < c + 1) return false;
        *last = *at;
        place[(*at)++] = static_cast<uint8_t>(c);
        if (c > 0) std::memcpy(place + *at, row + done, c);
        *at += c;
        done += c;
    } while (done < count);
    return true;
}

}  // namespace

uint32_t ConvertBmp(const uint8_t* pixels, uint32_t size, uint8_t* place, uint32_t room,
                    uint32_t* produced, const BmpInfo* info) {
    static constexpr const char* fn = "ConvertBmp";
    *produced = 0;
    switch (info->bitCount) {
        case 4:
        case 8:
            break;
        case 1:
            FIO_TRACE(kTraceError, fn, "ConvertBmp() : monochrome not supported");
            return 0;
        case 24:
            FIO_TRACE(kTraceError, fn, "ConvertBmp() : 24bit color not supported");
            return 0;
        default:
            FIO_TRACE(kTraceError, fn, "ConvertBmp() : unsupported color");
            return 0;
    }
    const uint64_t width = info->width;
    if (static_cast<uint64_t>(info->height) * info->rowSize > size) return 0;
    // For 4 bits the row is widened two pixels at a time, then an odd width's padding
    // pixel is dropped from the final packet.
    const uint64_t widened = info->bitCount == 4 ? (width + 1) / 2 * 2 : width;
    if (widened > 0xFFFFFFu) return 0;
    std::vector<uint8_t> row(widened);
    uint32_t at = 0;
    for (uint32_t r = info->height; r-- > 0;) {
        const uint8_t* stored = pixels + static_cast<uint64_t>(r) * info->rowSize;
        if (info->bitCount == 8) {
            if (width > 0) std::memcpy(row.data(), stored, width);
        } else {
            for (uint64_t i = 0; i < widened / 2; ++i) {
                row[2 * i] = stored[i] >> 4;
                row[2 * i + 1] = stored[i] & 0x0F;
            }
        }
        uint32_t last = 0;
        if (!PackRow(row.data(), static_cast<uint32_t>(widened), place, room, &at, &last))
            return 0;
        if (widened != width) {
            // The pad pixel of an odd 4-bit width is the last one of the final packet; a
            // packet that held only it stays as a packet of count 0.
            --place[last];
            --at;
        }
    }
    *produced = at;
    return 1;
}

void MaskBmp(uint8_t* pixels, const uint8_t* firstHalf, const uint8_t* secondHalf,
             const BmpInfo* info) {
    static constexpr const char* fn = "MaskBmp";
    const uint32_t bits = info->bitCount;
    if (bits == 1) {
        FIO_TRACE(kTraceError, fn, "MaskBmp() : monochrome not supported");
        return;
    }
    if (bits == 24) {
        FIO_TRACE(kTraceError, fn, "MaskBmp() : 24bit color not supported");
        return;
    }
    if (bits != 4 && bits != 8) {
        FIO_TRACE(kTraceError, fn, "MaskBmp() : unsupported color");
        return;
    }
    const uint64_t k = static_cast<uint64_t>(info->width) * info->height;
    if (k < 8) return;
    const uint64_t count = k / 8 * 8;
    const uint8_t highest = bits == 4 ? 0x0F : 0xFF;
    for (uint64_t p = 0; p < count; ++p) {
        const uint8_t bit = static_cast<uint8_t>(0x80u >> (p % 8));
        if ((secondHalf[p / 8] & bit) == 0) continue;
        const uint8_t value = (firstHalf[p / 8] & bit) ? 0 : highest;
        if (bits == 8) {
            pixels[p] = value;
        } else if (p % 2 == 0) {
            pixels[p / 2] = static_cast<uint8_t>((pixels[p / 2] & 0x0F) | (value << 4));
        } else {
            pixels[p / 2] = static_cast<uint8_t>((pixels[p / 2] & 0xF0) | value);
        }
    }
}

}  // namespace qeldf
