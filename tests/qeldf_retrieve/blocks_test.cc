// blocks_test.cc - the kinds of block a retrieve delivers besides attached files: a run of
// rich text comes back through the text export, a picture held in the body through the real
// IXTIFF export filter (loaded along LIBPATH); and the folder's pre-process agent and the
// read-access check as the retrieve meets them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "body_records.h"

namespace {

using namespace qeldf_retrieve_test;
using qelixtiff_test::Bytes;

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
