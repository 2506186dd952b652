// bmp_test.cc - the picture records of an icon hotspot: the built-in picture block, bitmap
// files written by netpbm's ppmtobmp (checked pixel by pixel against bmptopnm's own reading
// of the same file), packet splitting, colour icons with a mask, bitmap arrays, refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "internal_fixture.h"
#include "store/qeldnsd1.h"

namespace qeldf_test {
namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (Get16(p + 2) << 16); }

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
void WriteBytes(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// A picture of rgb pixels, rows top first.
struct Image {
    uint32_t width = 0, height = 0;
    std::vector<Rgb> pixels;
};

// Writes image as a plain PPM file.
void WritePpm(const std::string& path, const Image& img) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << img.width << " " << img.height << "\n255\n";
    for (const Rgb& p : img.pixels) out.put(char(p.r)).put(char(p.g)).put(char(p.b));
}

// bmptopnm's reading of a bitmap file (as a P6 image).
Image ReadWithBmptopnm(const std::string& bmp) {
    const std::string ppm = bmp + ".ppm";
    const std::string cmd = "bmptopnm '" + bmp + "' > '" + ppm + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    Bytes data = ReadBytes(ppm);
    Image img;
    // Header "P6\n<w> <h>\n255\n".
    unsigned maxval = 0;
    int consumed = 0;
    if (std::sscanf(reinterpret_cast<const char*>(data.data()), "P6 %u %u %u%n", &img.width,
                    &img.height, &maxval, &consumed) != 3) {
        ADD_FAILURE() << "bmptopnm wrote no P6 image";
        return img;
    }
    const size_t start = static_cast<size_t>(consumed) + 1;
    for (size_t i = start; i + 2 < data.size() + 2 && i + 2 < data.size() + 1; i += 3)
        img.pixels.push_back({data[i], data[i + 1], data[i + 2]});
    return img;
}

bool HaveNetpbm() { return std::system("command -v ppmtobmp >/dev/null 2>&1") == 0; }

// Has ppmtobmp write image in the 12-byte-header form with the given depth. That tool puts
// the file's size into the field this library reads as the header size (26 for the short
// form), so that one field is set to 26 afterwards; everything else is the tool's.
std::string MakeBmp(const std::string& dir, const std::string& name, const Image& img, int bpp) {
    const std::string ppm = dir + "/" + name + ".src.ppm";
    const std::string bmp = dir + "/" + name + ".bmp";
    WritePpm(ppm, img);
    const std::string cmd = "ppmtobmp -os2 -bpp=" + std::to_string(bpp) + " '" + ppm +
                            "' > '" + bmp + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    Bytes b = ReadBytes(bmp);
    EXPECT_GE(b.size(), 26u);
    if (b.size() >= 26) {
        b[2] = 26;
        b[3] = b[4] = b[5] = 0;
    }
    WriteBytes(bmp, b);
    return bmp;
}

// A picture with `colours` distinct colours spread over the rows and columns.
Image Pattern(uint32_t w, uint32_t h, uint32_t colours) {
    Image img{w, h, {}};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t c = (x * 3 + y * 7 + x * y) % colours;
            img.pixels.push_back({uint8_t(c * 37), uint8_t(255 - c * 11), uint8_t(c * 5 + 1)});
        }
    return img;
}

// The decoded picture records.
struct Decoded {
    uint32_t segmentLength = 0, byteCount = 0, scanLines = 0;
    std::vector<std::vector<uint32_t>> packets;  // per row, the packet counts
    std::vector<std::vector<uint8_t>> rows;      // per row, the indices
    std::vector<Rgb> colours;
};

// Walks graphic, header, segment and colour table at the given offsets of out.
Decoded Decode(const uint8_t* out, uint32_t width) {
    Decoded d;
    const uint8_t* seg = out + 28 + 38;
    EXPECT_EQ(Get16(seg), 0x0096u);
    d.segmentLength = Get32(seg + 2);
    d.scanLines = Get16(seg + 14);
    d.byteCount = Get16(seg + 16);
    const uint8_t* p = seg + 18;
    const uint8_t* end = p + d.byteCount;
    for (uint32_t r = 0; r < d.scanLines && p < end; ++r) {
        std::vector<uint32_t> counts;
        std::vector<uint8_t> row;
        do {
            const uint32_t c = *p++;
            counts.push_back(c);
            row.insert(row.end(), p, p + c);
            p += c;
        } while (row.size() < width && p < end);
        // A row may end with an empty packet (a 4-bit row whose pad pixel was alone in it);
        // no row of pixels starts with one.
        if (width > 0 && p < end && *p == 0) counts.push_back(*p++);
        d.packets.push_back(counts);
        d.rows.push_back(row);
    }
    EXPECT_EQ(p, end);
    const uint8_t* table = seg + ((d.segmentLength + 1) & ~1u);
    if (Get16(table) == 0x0097) {
        const uint32_t n = (Get32(table + 2) - 6) / 3;
        for (uint32_t i = 0; i < n; ++i)
            d.colours.push_back({table[6 + 3 * i], table[7 + 3 * i], table[8 + 3 * i]});
    }
    return d;
}

class BmpTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        dir_ = env().root();
    }
    // Runs qelPutBmp with the room of an icon hotspot and returns its output and result.
    int32_t Put(const std::string& file, Bytes* out, const qeldf::CdDisplaySize* size = nullptr,
                std::string* console = nullptr, uint32_t room = 64000) {
        out->assign(room, 0xEE);
        qeltest::StdoutCapture capture;
        const int32_t n =
            qeldf::qelPutBmp(out->data(), room, file.empty() ? nullptr : file.c_str(), size);
        const std::string text = capture.finish();
        if (console != nullptr) *console = text;
        return n;
    }
    // Checks that the picture from bmp shows what bmptopnm sees in the same file.
    void ExpectSamePixels(const std::string& bmp, const Bytes& out, uint32_t width) {
        const Image ref = ReadWithBmptopnm(bmp);
        const Decoded d = Decode(out.data(), width);
        ASSERT_EQ(d.rows.size(), ref.height);
        for (uint32_t y = 0; y < ref.height; ++y) {
            ASSERT_EQ(d.rows[y].size(), ref.width) << "row " << y;
            for (uint32_t x = 0; x < ref.width; ++x) {
                const uint8_t index = d.rows[y][x];
                ASSERT_LT(index, d.colours.size());
                ASSERT_EQ(d.colours[index], ref.pixels[y * ref.width + x])
                    << "pixel " << x << "," << y;
            }
        }
    }
    std::string dir_;
};

TEST_F(BmpTest, BuiltInPictureBlock) {
    Bytes out;
    ASSERT_EQ(Put("", &out), 28 + 1166);
    const Bytes graphic = {0x99, 0, 28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           0,    0, 0,  0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 28), graphic);
    const uint8_t* b = out.data() + 28;
    const Bytes header = {0x95, 0, 38, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
                          0,    0, 0,  32, 0, 32, 0, 8, 0, 1, 0, 8, 0, 1, 0, 16, 0, 0, 0};
    EXPECT_EQ(Bytes(b, b + 38), header);
    EXPECT_EQ(Get16(b + 38), 0x96u);
    EXPECT_EQ(Get32(b + 40), 1074u);
    EXPECT_EQ(Get16(b + 38 + 14), 32u);
    EXPECT_EQ(Get16(b + 38 + 16), 1056u);
    std::set<uint8_t> used;
    for (int y = 0; y < 32; ++y) {
        const uint8_t* row = b + 38 + 18 + y * 33;
        ASSERT_EQ(row[0], 32) << "row " << y;
        used.insert(row + 1, row + 33);
    }
    EXPECT_EQ(used, (std::set<uint8_t>{0, 7, 8, 15}));
    // Ground white at the corners; black outline somewhere on the left.
    EXPECT_EQ(b[38 + 18 + 1], 15);
    const uint8_t* table = b + 38 + 1074;
    const Bytes expect = {0x97, 0, 54, 0, 0, 0,                                   //
                          0, 0, 0, 0, 0, 128, 0, 128, 0, 0, 128, 128,             //
                          128, 0, 0, 128, 0, 128, 128, 128, 0, 128, 128, 128,     //
                          204, 204, 204, 0, 0, 255, 0, 255, 0, 0, 255, 255,       //
                          255, 0, 0, 255, 0, 255, 255, 255, 0, 255, 255, 255};
    EXPECT_EQ(Bytes(table, table + 54), expect);
    EXPECT_EQ(out[28 + 1166], 0xEE) << "nothing written past the block";
}

TEST_F(BmpTest, DisplaySizeInGraphicRecord) {
    Bytes out;
    const qeldf::CdDisplaySize size{64, 64};
    ASSERT_EQ(Put("", &out, &size), 1194);
    EXPECT_EQ(Get16(out.data() + 6), 64u);
    EXPECT_EQ(Get16(out.data() + 8), 64u);
    EXPECT_EQ(Get16(out.data() + 22), 1u);
    EXPECT_EQ(out[24], 1);
}

TEST_F(BmpTest, RoomAndBufferChecks) {
    Bytes out(2000, 0);
    std::string console;
    {
        qeltest::StdoutCapture capture;
        EXPECT_EQ(qeldf::qelPutBmp(nullptr, 100, nullptr, nullptr), -1);
        EXPECT_EQ(qeldf::qelPutBmp(out.data(), 0, nullptr, nullptr), -1);
        EXPECT_EQ(qeldf::qelPutBmp(out.data(), 1193, nullptr, nullptr), -1);
        console = capture.finish();
    }
    EXPECT_NE(console.find("qelPutBmp() : parameter error, buffer NULL"), std::string::npos);
    EXPECT_NE(console.find("qelPutBmp() : PutGraphic fail"), std::string::npos);
    EXPECT_EQ(qeldf::qelPutBmp(out.data(), 1194, nullptr, nullptr), 1194);
}

TEST_F(BmpTest, FourBitBitmapFromPpmtobmp) {
    if (!HaveNetpbm()) GTEST_SKIP() << "netpbm not installed";
    const std::string bmp = MakeBmp(dir_, "four", Pattern(32, 32, 9), 4);
    Bytes out;
    ASSERT_EQ(Put(bmp, &out), 28 + 38 + 1074 + 54);
    const uint8_t* h = out.data() + 28;
    EXPECT_EQ(Get16(h), 0x95u);
    EXPECT_EQ(Get16(h + 22), 32u);
    EXPECT_EQ(Get16(h + 24), 32u);
    EXPECT_EQ(Get16(h + 26), 8u);
    EXPECT_EQ(Get16(h + 34), 16u);
    const Decoded d = Decode(out.data(), 32);
    EXPECT_EQ(d.segmentLength, 1074u);
    EXPECT_EQ(d.byteCount, 1056u);
    for (const auto& counts : d.packets) EXPECT_EQ(counts, std::vector<uint32_t>{32});
    EXPECT_EQ(d.colours.size(), 16u);
    ExpectSamePixels(bmp, out, 32);
}

TEST_F(BmpTest, EightBitBitmapFromPpmtobmp) {
    if (!HaveNetpbm()) GTEST_SKIP() << "netpbm not installed";
    const std::string bmp = MakeBmp(dir_, "eight", Pattern(10, 10, 40), 8);
    Bytes out;
    ASSERT_EQ(Put(bmp, &out), 968);
    const Decoded d = Decode(out.data(), 10);
    EXPECT_EQ(d.segmentLength, 128u);
    EXPECT_EQ(d.colours.size(), 256u);
    ExpectSamePixels(bmp, out, 10);
}

TEST_F(BmpTest, PacketSplitting) {
    if (!HaveNetpbm()) GTEST_SKIP() << "netpbm not installed";
    struct Case {
        uint32_t width;
        int bpp;
        std::vector<uint32_t> packets;
    };
    const Case cases[] = {
        {100, 8, {63, 37}}, {126, 8, {63, 63}}, {63, 4, {63, 0}},
        {5, 4, {5}},        {125, 4, {63, 62}}, {64, 4, {63, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + " bpp " + std::to_string(c.bpp));
        const std::string bmp = MakeBmp(dir_, "split" + std::to_string(c.width) + "_" +
                                                  std::to_string(c.bpp),
                                        Pattern(c.width, 3, c.bpp == 4 ? 12 : 100), c.bpp);
        Bytes out;
        ASSERT_GT(Put(bmp, &out), 0);
        const Decoded d = Decode(out.data(), c.width);
        ASSERT_EQ(d.packets.size(), 3u);
        for (const auto& counts : d.packets) EXPECT_EQ(counts, c.packets);
        ExpectSamePixels(bmp, out, c.width);
    }
}

// A bitmap of the system's own format written field by field, for the kinds the tool above
// does not write (colour icons and pointers, arrays, the 64-byte form, refused headers).
struct RawBitmap {
    std::string type = "BM";
    bool longForm = false;
    uint32_t width = 8, height = 8, bits = 4;
    uint32_t headerSizeField = 0;  // 0: 26 or 78 by the form
    std::vector<uint8_t> rowsBottomUp;  // stored rows, padded
    std::vector<Rgb> palette;
};

uint32_t RowSize(uint32_t bits, uint32_t width) { return (bits * width + 31) / 32 * 4; }

// Appends file header + information header + palette; the pixel data offset is patched by
// the caller (returned: the position of the offset field).
size_t AppendHeaders(Bytes& f, const RawBitmap& b) {
    auto p16 = [&f](uint32_t v) { f.push_back(uint8_t(v)); f.push_back(uint8_t(v >> 8)); };
    auto p32 = [&](uint32_t v) { p16(v & 0xFFFF); p16(v >> 16); };
    f.push_back(uint8_t(b.type[0]));
    f.push_back(uint8_t(b.type[1]));
    p32(b.headerSizeField ? b.headerSizeField : (b.longForm ? 78 : 26));
    p16(0);
    p16(0);
    const size_t offsetAt = f.size();
    p32(0);
    if (b.longForm) {
        p32(64); p32(b.width); p32(b.height); p16(1); p16(b.bits);
        f.insert(f.end(), 48, 0);
    } else {
        p32(12); p16(b.width); p16(b.height); p16(1); p16(b.bits);
    }
    for (const Rgb& c : b.palette) {
        f.push_back(c.b); f.push_back(c.g); f.push_back(c.r);
        if (b.longForm) f.push_back(0);
    }
    return offsetAt;
}

void SetOffset(Bytes& f, size_t at, size_t value) {
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(value >> (8 * i));
}

Bytes PlainFile(const RawBitmap& b) {
    Bytes f;
    const size_t at = AppendHeaders(f, b);
    SetOffset(f, at, f.size());
    f.insert(f.end(), b.rowsBottomUp.begin(), b.rowsBottomUp.end());
    return f;
}

std::vector<Rgb> Grey16() {
    std::vector<Rgb> p;
    for (uint8_t i = 0; i < 16; ++i) p.push_back({uint8_t(i * 16), uint8_t(i * 16), uint8_t(i * 16)});
    return p;
}

// A 4-bit colour icon (or pointer) of 32 x 32, every pixel index 3, whose mask makes the
// four 4 x 4 corners transparent: first half 0 there (bit clear: highest index), second
// half 1 there. One pixel in the middle is inverted (both bits set: index 0).
Bytes ColourIcon(const std::string& type, bool longForm) {
    const uint32_t w = 32, h = 32;
    RawBitmap mask{type, longForm, w, h * 2, 1, 0, {}, {{0, 0, 0}, {255, 255, 255}}};
    RawBitmap colour{type, longForm, w, h, 4, 0, {}, Grey16()};
    Bytes f;
    const size_t maskAt = AppendHeaders(f, mask);
    const size_t colourAt = AppendHeaders(f, colour);
    // Mask data: halves of w*h/8 bytes, bits counted from the first byte's top bit.
    std::vector<uint8_t> first(w * h / 8, 0xFF), second(w * h / 8, 0);
    auto set = [](std::vector<uint8_t>& v, uint32_t p, bool on) {
        if (on) v[p / 8] |= uint8_t(0x80 >> (p % 8));
        else v[p / 8] &= uint8_t(~(0x80 >> (p % 8)));
    };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const bool corner = (x < 4 || x >= w - 4) && (y < 4 || y >= h - 4);
            if (corner) {
                set(first, y * w + x, false);
                set(second, y * w + x, true);
            }
        }
    set(second, 16 * w + 16, true);  // first half bit stays set: becomes 0
    SetOffset(f, maskAt, f.size());
    f.insert(f.end(), first.begin(), first.end());
    f.insert(f.end(), second.begin(), second.end());
    SetOffset(f, colourAt, f.size());
    f.insert(f.end(), RowSize(4, w) * h, 0x33);
    return f;
}

TEST_F(BmpTest, MaskedColourIconCorners) {
    for (const char* type : {"CI", "CP"}) {
        for (bool longForm : {false, true}) {
            SCOPED_TRACE(std::string(type) + (longForm ? " long" : " short"));
            const std::string path = dir_ + "/icon.bmp";
            WriteBytes(path, ColourIcon(type, longForm));
            Bytes out;
            ASSERT_EQ(Put(path, &out), 28 + 38 + 1074 + 54);
            const Decoded d = Decode(out.data(), 32);
            ASSERT_EQ(d.rows.size(), 32u);
            for (uint32_t y = 0; y < 32; ++y)
                for (uint32_t x = 0; x < 32; ++x) {
                    const bool corner = (x < 4 || x >= 28) && (y < 4 || y >= 28);
                    // Mask bits run through the stored data, bottom row first.
                    const uint32_t storedRow = 31 - y;
                    uint8_t want = corner ? 15 : 3;
                    if (storedRow == 16 && x == 16) want = 0;
                    ASSERT_EQ(d.rows[y][x], want) << x << "," << y;
                }
            EXPECT_EQ(d.colours[15], (Rgb{240, 240, 240}));
        }
    }
}

TEST_F(BmpTest, BitmapArrayUsesFirstBitmap) {
    RawBitmap b{"BM", true, 8, 2, 8, 0, {}, {}};
    for (int i = 0; i < 256; ++i) b.palette.push_back({uint8_t(i), 0, uint8_t(255 - i)});
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t x = 0; x < 8; ++x) b.rowsBottomUp.push_back(uint8_t(r * 10 + x));
    Bytes inner = PlainFile(b);
    // The array's own 14-byte header, then the bitmap; offsets count from the file start.
    Bytes f = {'B', 'A', 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const uint32_t dataOffset = Get32(inner.data() + 10) + 14;
    f.insert(f.end(), inner.begin(), inner.end());
    SetOffset(f, 14 + 10, dataOffset);
    const std::string path = dir_ + "/array.bmp";
    WriteBytes(path, f);
    Bytes out;
    ASSERT_EQ(Put(path, &out), 28 + 38 + 18 + 18 + 774);
    const Decoded d = Decode(out.data(), 8);
    ASSERT_EQ(d.rows.size(), 2u);
    EXPECT_EQ(d.rows[0], (std::vector<uint8_t>{10, 11, 12, 13, 14, 15, 16, 17}));  // top row
    EXPECT_EQ(d.rows[1], (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(d.colours[5], (Rgb{5, 0, 250}));
}

TEST_F(BmpTest, RefusedFiles) {
    RawBitmap four{"BM", false, 8, 2, 4, 0, Bytes(8, 0x12), Grey16()};
    auto with = [&](auto change) { RawBitmap b = four; change(b); return PlainFile(b); };
    Bytes arrayInArray = {'B', 'A', 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          'B', 'A', 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes truncated = PlainFile(four);
    truncated.resize(truncated.size() - 3);
    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::string> traces;
    };
    const Case cases[] = {
        {"monochrome icon", with([](RawBitmap& b) { b.type = "IC"; }),
         {"GetBmpInfo() : monochrome Icon/Pointer not supported", "qelPutBmp() : GetBmpInfo fail"}},
        {"monochrome pointer", with([](RawBitmap& b) { b.type = "PT"; }),
         {"GetBmpInfo() : monochrome Icon/Pointer not supported"}},
        {"unknown type", with([](RawBitmap& b) { b.type = "XY"; }),
         {"GetBmpInfo() : Bitmap file format error"}},
        {"header size 40", with([](RawBitmap& b) { b.headerSizeField = 40; }),
         {"GetBmpInfo() : unknown data format"}},
        {"1 bit", with([](RawBitmap& b) { b.bits = 1; b.palette.resize(2); b.rowsBottomUp = Bytes(8, 0); }),
         {"ConvertBmp() : monochrome not supported", "PutBitmapSegment() : ConvertBmp fail",
          "qelPutBmp() : PutBitmapSegment fail"}},
        {"24 bit", with([](RawBitmap& b) { b.bits = 24; b.palette.clear(); b.rowsBottomUp = Bytes(48, 0); }),
         {"ConvertBmp() : 24bit color not supported"}},
        {"16 bit", with([](RawBitmap& b) { b.bits = 16; b.palette.clear(); b.rowsBottomUp = Bytes(32, 0); }),
         {"ConvertBmp() : unsupported color"}},
        {"array in an array", arrayInArray,
         {"GetBmpInfo() : Bitmap file format error", "GetBmpInfo() : GetBmpInfo fail"}},
        {"cut off pixels", truncated, {"PutBitmapSegment() : DosRead fail"}},
        {"cut off header", Bytes{'B', 'M', 26, 0}, {"GetBmpInfo() : DosRead fail"}},
    };
    const std::string path = dir_ + "/refused.bmp";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path, c.file);
        Bytes out;
        std::string console;
        EXPECT_EQ(Put(path, &out, nullptr, &console), -1);
        for (const std::string& t : c.traces) EXPECT_NE(console.find(t), std::string::npos) << t;
    }
    Bytes out;
    std::string console;
    EXPECT_EQ(Put(dir_ + "/missing.bmp", &out, nullptr, &console), -1);
    EXPECT_NE(console.find("qelPutBmp() : DosOpen fail"), std::string::npos);
}

TEST_F(BmpTest, SegmentRoomTooSmall) {
    if (!HaveNetpbm()) GTEST_SKIP() << "netpbm not installed";
    const std::string bmp = MakeBmp(dir_, "room", Pattern(32, 32, 9), 4);
    Bytes out;
    std::string console;
    // Graphic and header fit, the segment's room check (rows x 2 + packets + 18) does not.
    EXPECT_EQ(Put(bmp, &out, nullptr, &console, 28 + 38 + 1074 - 1), -1);
    EXPECT_NE(console.find("qelPutBmp() : PutBitmapSegment fail"), std::string::npos);
    // Room for the segment but not for the colour table.
    EXPECT_EQ(Put(bmp, &out, nullptr, &console, 28 + 38 + 1074 + 53), -1);
    EXPECT_NE(console.find("PutBitmapSegment() : not enough space in buffer"), std::string::npos);
}

}  // namespace
}  // namespace qeldf_test
