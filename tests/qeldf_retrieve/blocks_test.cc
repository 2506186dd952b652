// blocks_test.cc - the kinds of block a retrieve delivers besides attached files: a run of
// rich text comes back through the text export, a picture held in the body through the real
// IXTIFF export filter (loaded along LIBPATH); and the folder's pre-process agent and the
// read-access check as the retrieve meets them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ixtiff_support.h"
#include "retrieve_test_util.h"

namespace {

using namespace qeldf_retrieve_test;
using qelixtiff_test::Bytes;

Bytes TextRecord(const std::string& text) {
    const uint16_t length = static_cast<uint16_t>(8 + text.size());
    Bytes r = {0x85, 0xFF, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
               0, 0, 0, 0};
    r.insert(r.end(), text.begin(), text.end());
    return r;
}

Bytes ParagraphRecord() { return {0x81, 0x02}; }

// A 9 x 2 bilevel picture: indices alternate, black and white.
std::vector<Bytes> PictureRecords() {
    Bytes packed;
    for (int y = 0; y < 2; ++y) {
        packed.push_back(9);
        for (int x = 0; x < 9; ++x) packed.push_back(static_cast<uint8_t>((x + y) % 2));
    }
    return {qelixtiff_test::GraphicRecord(), qelixtiff_test::BitmapHeader(9, 2, 1, 2),
            qelixtiff_test::Segment(2, packed),
            qelixtiff_test::ColourTable({{0, 0, 0}, {255, 255, 255}})};
}

class BodyBlocks : public RetrieveFixture {
protected:
    // Appends composite records to the body of the test document, saved.
    void AppendToBody(const std::vector<Bytes>& records) {
        const std::string cd = env().root() + "/append.cd";
        qelfilter_test::WriteBytes(cd, qelixtiff_test::CompositeFile(records));
        OpenDb db(FolderDb());
        ASSERT_TRUE(db.ok());
        NotesNoteHandle note = 0;
        ASSERT_EQ(NSFNoteOpen(db.get(), static_cast<NotesNoteId>(noteId_), 0, &note), NOTES_OK);
        EXPECT_EQ(MailAddMessageBodyComposite(note, "Body", cd.c_str()), NOTES_OK);
        EXPECT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
        NSFNoteClose(note);
    }
};

TEST_F(BodyBlocks, TextAndPictureBlocksComeBackAsTextAndTiff) {
    std::vector<Bytes> records = {ParagraphRecord(), TextRecord("Hello world"), ParagraphRecord(),
                                  TextRecord("second line")};
    for (const Bytes& r : PictureRecords()) records.push_back(r);
    AppendToBody(records);

    // What the export filter makes of the picture on its own is what block 5 must hold.
    const std::string pictureCd = env().root() + "/picture.cd";
    const std::string expectedTiff = env().root() + "/expected.tif";
    qelfilter_test::WriteBytes(pictureCd, qelixtiff_test::CompositeFile(PictureRecords()));
    {
        qelixtiff_test::ExportFilter filter;
        ASSERT_TRUE(filter.ok());
        ASSERT_EQ(filter.Run(pictureCd, expectedTiff), 0);
    }
    const std::string tiff = qeltest::ReadFile(expectedTiff);
    ASSERT_FALSE(tiff.empty());

    int32_t h = 0;
    ASSERT_EQ(Start(&h, 4, 0), DF_SUCCESS);
    std::vector<std::string> ddds = {DefaultDdd(QELDF_FORMAT_TXT), DefaultDdd(QELDF_FORMAT_TIF)};
    std::vector<std::string> blocks = {"\r\nHello world\r\nsecond line", tiff};
    ExpectSequence(Drain(h, 100), ddds, blocks, 100);
    EXPECT_TRUE(LeftOver().empty());

    // The delivered picture is a real bilevel TIFF of the picture's pixels.
    const std::string got = env().root() + "/got.tif";
    int32_t r = 0;
    ASSERT_EQ(Start(&r, 5, 5), DF_SUCCESS);
    std::string data;
    for (const Piece& p : Drain(r, 1 << 20)) {
        if (p.kind == QELDF_KIND_DATA) data += p.data;
    }
    qeltest::WriteFile(got, data);
    const qelixtiff_test::TiffInfo info = qelixtiff_test::ReadTiff(got);
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.width, 9u);
    EXPECT_EQ(info.height, 2u);
    ASSERT_EQ(info.pixels.size(), 18u);
    for (int i = 0; i < 18; ++i) {
        const int index = (i % 9 + i / 9) % 2;
        EXPECT_EQ(info.pixels[static_cast<size_t>(i)].r, index == 0 ? 0 : 255) << i;
    }
}

TEST_F(BodyBlocks, PreProcessAgentWorksOnTheNoteInMemoryOnly) {
    SetEntryText(env(), 0, "PreProcessAgent", qeltest::kTemplateAgent);
    int32_t h = 0;
    ASSERT_EQ(Start(&h, 1, 0), DF_SUCCESS);
    ExpectSequence(Drain(h, 4096), Ddds(1, 3), Blocks(1, 3), 4096);
    // The agent set its item on the note in memory; a retrieve never saves the note.
    EXPECT_EQ(NoteText(FolderDb(), static_cast<NotesNoteId>(noteId_), qeltest::kTemplateAgentItem),
              "");

    SetEntryText(env(), 0, "PreProcessAgent", "NoSuchAgent");
    EXPECT_EQ(Start(&h, 1, 0), DF_FAILURE);
    EXPECT_EQ(h, 0);
    EXPECT_TRUE(LeftOver().empty());
}

TEST_F(BodyBlocks, ReadAccessIsRequired) {
    SetUserAccess(FolderDb(), env().options().userName, NOTES_ACCESS_NONE);
    int32_t h = 0;
    EXPECT_EQ(Start(&h, 1, 0), DF_ACCESS_REJECTED);
    EXPECT_TRUE(LeftOver().empty());
    SetUserAccess(FolderDb(), env().options().userName, NOTES_ACCESS_READER);
    ASSERT_EQ(Start(&h, 1, 1), DF_SUCCESS);
    EXPECT_EQ(Drain(h, 1 << 20).back().flags.endOfRange, 1);
}

}  // namespace
