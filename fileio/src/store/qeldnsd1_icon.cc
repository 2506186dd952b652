// qeldnsd1_icon.cc - the picture an icon hotspot shows when no icon file is set: three
// sheets of paper in black outline on a white ground, stacked towards the lower left, each
// with its upper right corner turned down in grey and light grey. It is kept as the finished
// block of records (bitmap header, one segment of 32 rows, 16-colour table), made once at
// compile time.
#include <array>

#include "store/qeldnsd1.h"

namespace qeldf {
namespace {

constexpr int kSide = 32;
constexpr uint8_t kBlack = 0, kGrey = 7, kLightGrey = 8, kWhite = 15;
constexpr int kSheetWidth = 18, kSheetHeight = 22, kFold = 5;

using Picture = std::array<std::array<uint8_t, kSide>, kSide>;

// Draws one sheet whose top left corner is at (left, top); rows count from the top.
constexpr void DrawSheet(Picture& pic, int left, int top) {
    const int right = left + kSheetWidth - 1, bottom = top + kSheetHeight - 1;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const int intoFold = x - (right - kFold);  // > 0 inside the fold's columns
            const int down = y - top;
            if (intoFold > 0 && intoFold > down) continue;  // the corner that is turned down
            uint8_t v = kWhite;
            if (x == left || y == top || y == bottom || x == right) v = kBlack;
            if (intoFold > 0 && intoFold == down) v = kBlack;              // the fold's edge
            if (intoFold >= 0 && down <= kFold && intoFold < down) v = kLightGrey;
            if (intoFold == 0 && down <= kFold) v = kGrey;                  // the fold's crease
            if (down == kFold && intoFold >= 0) v = kGrey;
            if (x == left) v = kBlack;
            pic[y][x] = v;
        }
    }
}

constexpr Picture MakePicture() {
    Picture pic{};
    for (auto& row : pic)
        for (auto& px : row) px = kWhite;
    DrawSheet(pic, 12, 1);
    DrawSheet(pic, 8, 5);
    DrawSheet(pic, 4, 9);
    return pic;
}

constexpr uint8_t kColors[16][3] = {
    {0, 0, 0},     {0, 0, 128},   {0, 128, 0},   {0, 128, 128},
    {128, 0, 0},   {128, 0, 128}, {128, 128, 0}, {128, 128, 128},
    {204, 204, 204}, {0, 0, 255}, {0, 255, 0},   {0, 255, 255},
    {255, 0, 0},   {255, 0, 255}, {255, 255, 0}, {255, 255, 255},
};

constexpr std::array<uint8_t, kBuiltInPictureSize> MakeBlock() {
    std::array<uint8_t, kBuiltInPictureSize> b{};
    auto put16 = [&b](int at, uint32_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&put16](int at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    // Bitmap header: 32 x 32, 8 bits, 1 sample of 8 bits, 1 segment, 16 colours, flags 1.
    put16(0, 0x0095);
    put32(2, kBitmapHeaderSize);
    put16(14, 1);
    put16(22, kSide);
    put16(24, kSide);
    put16(26, 8);
    put16(28, 1);
    put16(30, 8);
    put16(32, 1);
    put16(34, 16);
    // One segment: 32 scan lines, each one packet of 32 pixels.
    constexpr int seg = kBitmapHeaderSize;
    constexpr int bytes = kSide * (kSide + 1);
    put16(seg, 0x0096);
    put32(seg + 2, kBitmapSegmentHeader + bytes);
    put16(seg + 14, kSide);
    put16(seg + 16, bytes);
    const Picture pic = MakePicture();
    int at = seg + kBitmapSegmentHeader;
    for (int y = 0; y < kSide; ++y) {
        b[at++] = kSide;
        for (int x = 0; x < kSide; ++x) b[at++] = pic[y][x];
    }
    // Colour table: 16 entries of red, green, blue.
    const int table = at;
    put16(table, 0x0097);
    put32(table + 2, 6 + 3 * 16);
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) b[table + 6 + 3 * i + c] = kColors[i][c];
    return b;
}

constexpr std::array<uint8_t, kBuiltInPictureSize> kBlock = MakeBlock();
static_assert(kBitmapHeaderSize + kBitmapSegmentHeader + 32 * 33 + 54 == kBuiltInPictureSize);

}  // namespace

const std::array<uint8_t, kBuiltInPictureSize>& BuiltInPicture() { return kBlock; }

}  // namespace qeldf
