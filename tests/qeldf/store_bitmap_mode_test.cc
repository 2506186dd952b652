// store_bitmap_mode_test.cc - storing pictures into a folder made with ImageMode 1 (bitmap
// hotspots) through the exported functions, with the real imaging helpers and filters: what
// the store returns, what it attaches and what its trace says about the hotspot.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "store_test_util.h"

namespace {

using namespace qeldf_test;

// An uncompressed bitmap file of 4 x 2 pixels with a grey palette of 256 entries.
std::string EightBitBmp() {
    std::string b;
    auto u16 = [&b](unsigned v) { b += char(v & 0xFF); b += char((v >> 8) & 0xFF); };
    auto u32 = [&](unsigned v) { u16(v & 0xFFFF); u16(v >> 16); };
    const unsigned offset = 14 + 40 + 256 * 4, rows = 2, rowBytes = 4;
    b += "BM";
    u32(offset + rows * rowBytes);
    u32(0);
    u32(offset);
    u32(40);   // information header
    u32(4);    // width
    u32(rows); // height
    u16(1);    // planes
    u16(8);    // bits per pixel
    u32(0);    // no compression
    u32(rows * rowBytes);
    u32(2835);
    u32(2835);
    u32(256);
    u32(0);
    for (unsigned i = 0; i < 256; ++i) u32(i | (i << 8) | (i << 16));
    b += std::string("\x00\x40\x80\xFF\xFF\x80\x40\x00", 8);
    return b;
}

class QeldfBitmapMode : public StoreFixture {
protected:
    void Configure(qeltest::Environment& env) override {
        env.setSetting("QELDNOTES", "ImageMode", "1");
        // The picture filter of the build, as a set-up environment's NOTES.INI names it.
        std::vector<std::string> lines;
        std::istringstream ini(qeltest::ReadFile(env.notesIni()));
        for (std::string line; std::getline(ini, line);) lines.push_back(line);
        lines.push_back("EDITIMP2=Pictures,0,_PICT,,.PCX,.BMP,.TIF,");
        env.writeNotesIni(lines);
        trace_ = env.root() + "/trace.log";
        levels_ = std::make_unique<qeltest::ScopedVariable>("QELF4LOG_LEVELS", "2,3,4");
        file_ = std::make_unique<qeltest::ScopedVariable>("QELF4LOG_FILE", trace_);
    }
    void TearDown() override {
        StoreFixture::TearDown();
        file_.reset();
        levels_.reset();
    }
    std::string trace_;
    std::unique_ptr<qeltest::ScopedVariable> levels_, file_;
};

TEST_F(QeldfBitmapMode, PicturesTheConverterCannotSplitAreNoFailure) {
    struct Case {
        const char* name;
        int32_t format;
        std::string data;
        bool bitmapHotspot;  // false: the store falls back to the icon hotspot
    };
    const Case cases[] = {
        // qelDnX2P takes bilevel pictures only: the 8-bit picture goes whole through the
        // bitmap filter, which reads it.
        {"valid 8-bit bitmap", QELDF_FORMAT_BMP, EightBitBmp(), true},
        // Neither the converter nor the filter can read it: the icon hotspot follows.
        {"damaged TIFF", QELDF_FORMAT_TIF, std::string("II*\0\x08\0\0\0garbage", 15), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qeltest::WriteFile(trace_, "");
        const int32_t id = StoreOne(c.data, c.format);
        ASSERT_NE(id, 0);
        StoredNote note = ReadNote(FolderDb(), static_cast<NotesNoteId>(id));
        ASSERT_EQ(note.attachments.size(), 1u);
        EXPECT_EQ(ExtractAttachment(FolderDb(), static_cast<NotesNoteId>(id),
                                    note.attachments[0].name),
                  c.data);
        const std::string trace = qeltest::ReadFile(trace_);
        EXPECT_NE(trace.find("setAttachmentHotSpotBitmap():"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("memory allocation error"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("cannot make a bitmap hotspot") == std::string::npos,
                  c.bitmapHotspot)
            << trace;
        // The real failure of the damaged file is the filter's, and it is traced as such.
        EXPECT_EQ(trace.find("setAttachmentHotSpotBitmap(): importCD") == std::string::npos,
                  c.bitmapHotspot)
            << trace;
    }
}

}  // namespace
