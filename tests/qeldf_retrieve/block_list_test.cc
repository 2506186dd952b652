// block_list_test.cc - qelDfGetBlockDescription: a document's blocks listed with kind, size,
// name and descriptor as a retrieve would deliver them, without retrieving anything; the
// caller's buffer filled only as far as it reaches; blocks a retrieve cannot deliver marked;
// and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "body_records.h"

namespace {

using namespace qeldf_retrieve_test;

// The whole listing of a document of folder 0 (the call's result in *rc).
std::vector<QelDfBlockDesc> List(int32_t noteId, int32_t* rc, int32_t folder = 0) {
    // Asks twice: a count of 0 with no buffer only fetches the number of blocks, and the second
    // call fills a buffer of exactly that size.
    int32_t count = 0;
    qeltest::StdoutCapture quiet;
    *rc = qelDfGetBlockDescription(&folder, noteId, &count, nullptr);
    if (*rc != DF_SUCCESS) return {};
    std::vector<QelDfBlockDesc> blocks(static_cast<size_t>(count));
    *rc = qelDfGetBlockDescription(&folder, noteId, &count, blocks.data());
    // The second call must report the same number, or the returned vector would hold records that
    // were not filled or lack some.
    EXPECT_EQ(static_cast<size_t>(count), blocks.size());
    return blocks;
}

// Takes the descriptor as raw bytes of its full size, embedded zeros included, so it can be
// compared with a default descriptor or a retrieved piece.
std::string DddBytes(const QelDfBlockDesc& b) {
    return std::string(reinterpret_cast<const char*>(&b.ddd), sizeof b.ddd);
}

using BlockList = RetrieveFixture;

// Checks the listing twice: against the files that were stored, then against what a retrieve of
// the same document hands out.
TEST_F(BlockList, StoredFilesWithTheSizesAndDescriptorsARetrieveDelivers) {
    int32_t rc = 0;
    const std::vector<QelDfBlockDesc> blocks = List(noteId_, &rc);
    ASSERT_EQ(rc, DF_SUCCESS);
    ASSERT_EQ(blocks.size(), files_.size());
    const char* types[] = {".TIF", ".BMP", ".TXT"};
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        const QelDfBlockDesc& b = blocks[i];
        // Block numbers start at 1, so the record at index 0 is block 1.
        EXPECT_EQ(b.block, static_cast<int32_t>(i + 1));
        EXPECT_EQ(b.kind, QELDF_BLOCK_FILE);
        EXPECT_EQ(b.size, files_[i].data.size());
        EXPECT_EQ(b.problems, 0);
        // The length is bounded by the field, and the assertion below then proves that a NUL lies
        // inside it.
        const std::string name(b.name, strnlen(b.name, sizeof b.name));
        ASSERT_LT(name.size(), sizeof b.name);
        EXPECT_EQ(name.substr(0, 4), "QELD");
        EXPECT_EQ(name.substr(name.size() - 4), types[i]);
        EXPECT_EQ(DddBytes(b), DefaultDdd(files_[i].format));
    }
    // The retrieve of the same document gives the same descriptors and sizes.
    int32_t h = 0;
    ASSERT_EQ(Start(&h, 1, 0), DF_SUCCESS);
    std::vector<std::string> ddds;
    std::vector<size_t> sizes;
    // A descriptor piece opens a new block with size 0, and the data pieces after it add to that
    // block. The sum relies on each block's descriptor arriving before its data.
    for (const Piece& p : Drain(h, 1 << 16)) {
        if (p.kind == QELDF_KIND_DDD) {
            ddds.push_back(p.data);
            sizes.push_back(0);
        } else {
            sizes.back() += p.data.size();
        }
    }
    // Stops here on a mismatch, since the loop below indexes both lists by the same number.
    ASSERT_EQ(ddds.size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(ddds[i], DddBytes(blocks[i]));
        EXPECT_EQ(sizes[i], blocks[i].size);
    }
    // Nothing was extracted into the retrieve directory for the listing.
    EXPECT_TRUE(LeftOver().empty());
}

// The document has three blocks, and each room tried is smaller than that. A short buffer is no
// error: the call succeeds and fills what fits.
TEST_F(BlockList, AShortBufferGetsTheCountAndOnlyTheRecordsThatFit) {
    int32_t folder = 0;
    qeltest::StdoutCapture quiet;
    for (int32_t room : {0, 1, 2}) {
        SCOPED_TRACE(room);
        // One record more than the document has blocks, so a write past the full count would show
        // as well.
        std::vector<QelDfBlockDesc> blocks(4);
        // A fill pattern marks untouched memory. With room for 1, record 0 must hold block 1 while
        // records 1 to 3 keep 0x5A in every byte.
        std::memset(blocks.data(), 0x5A, blocks.size() * sizeof blocks[0]);
        int32_t count = room;
        ASSERT_EQ(qelDfGetBlockDescription(&folder, noteId_, &count,
                                           room == 0 ? nullptr : blocks.data()),
                  DF_SUCCESS);
        // The count returned is the document's total, not the number of records written, so a
        // caller can tell that its buffer was too short.
        EXPECT_EQ(count, 3);
        for (int32_t i = 0; i < 4; ++i) {
            if (i < room) {
                EXPECT_EQ(blocks[static_cast<size_t>(i)].block, i + 1);
            } else {
                const auto* b = reinterpret_cast<const uint8_t*>(&blocks[static_cast<size_t>(i)]);
                for (size_t k = 0; k < sizeof(QelDfBlockDesc); ++k) ASSERT_EQ(b[k], 0x5A) << i;
            }
        }
    }
}

// The body's blocks are numbered after the three stored files: the text is block 4 and the picture
// block 5. Both paragraphs go into one text block.
TEST_F(BodyBlocks, TextAndPictureBlocksAreListedWithTheirRichTextBytes) {
    std::vector<Bytes> records = {ParagraphRecord(), TextRecord("Hello world"),
                                  ParagraphRecord(), TextRecord("second line")};
    const std::vector<Bytes> picture = PictureRecords();
    records.insert(records.end(), picture.begin(), picture.end());
    AppendToBody(records);

    int32_t rc = 0;
    const std::vector<QelDfBlockDesc> blocks = List(noteId_, &rc);
    ASSERT_EQ(rc, DF_SUCCESS);
    ASSERT_EQ(blocks.size(), 5u);
    const QelDfBlockDesc& text = blocks[3];
    const QelDfBlockDesc& graphic = blocks[4];
    EXPECT_EQ(text.block, 4);
    EXPECT_EQ(text.kind, QELDF_BLOCK_TEXT);
    EXPECT_STREQ(text.name, "QELDxxx.TXT");
    EXPECT_EQ(DddBytes(text), DefaultDdd(QELDF_FORMAT_TXT));
    size_t textBytes = 0;
    // Only the first four records are text; the picture's records were appended to the same vector
    // behind them and are summed separately below.
    for (size_t i = 0; i < 4; ++i) textBytes += Occupied(records[i]);
    EXPECT_EQ(text.size, textBytes);
    EXPECT_EQ(graphic.block, 5);
    EXPECT_EQ(graphic.kind, QELDF_BLOCK_GRAPHIC);
    EXPECT_STREQ(graphic.name, "QELDxxx.TIF");
    EXPECT_EQ(DddBytes(graphic), DefaultDdd(QELDF_FORMAT_TIF));
    size_t pictureBytes = 0;
    for (const Bytes& r : picture) pictureBytes += Occupied(r);
    EXPECT_EQ(graphic.size, pictureBytes);
    for (const QelDfBlockDesc& b : blocks) EXPECT_EQ(b.problems, 0) << b.block;
    EXPECT_TRUE(LeftOver().empty());
}

// A block that cannot be delivered does not make the listing fail; it is listed with its problems
// marked.
TEST_F(BodyBlocks, BlocksThatARetrieveCannotDeliverAreMarked) {
    // A hotspot naming an attachment the note does not have, of a type without a descriptor.
    AppendToBody({FileHotspotBegin("QELD009.XYZ"), HotspotEnd()});
    int32_t rc = 0;
    const std::vector<QelDfBlockDesc> blocks = List(noteId_, &rc);
    ASSERT_EQ(rc, DF_SUCCESS);
    ASSERT_EQ(blocks.size(), 4u);
    const QelDfBlockDesc& odd = blocks[3];
    EXPECT_EQ(odd.kind, QELDF_BLOCK_FILE);
    EXPECT_STREQ(odd.name, "QELD009.XYZ");
    // Both marks are set together: the type has no descriptor and the attachment has no data.
    // Accordingly the size is 0 and the descriptor is 32 zero bytes.
    EXPECT_EQ(odd.problems, QELDF_BLOCK_NO_DDD | QELDF_BLOCK_NO_DATA);
    EXPECT_EQ(odd.size, 0u);
    EXPECT_EQ(DddBytes(odd), std::string(32, '\0'));
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(blocks[i].problems, 0) << i;
    // What the listing says, the retrieve meets.
    int32_t h = 0;
    // Asking for block 4 alone fails, while blocks 1 to 3 of the same document can still be
    // started. That second start leaves a live handle, which is aborted to end it.
    EXPECT_NE(Start(&h, 4, 4), DF_SUCCESS);
    EXPECT_EQ(Start(&h, 1, 3), DF_SUCCESS);
    qelDfAbortHandle(h);
}

TEST_F(BlockList, Refusals) {
    // A second folder without this document: the note ID exists in folder 0 only, so looking it up
    // here must not find it.
    const int32_t other = NewFolder();
    struct Case {
        const char* what;
        bool nullFolder;
        int32_t folder;
        int32_t note;
        bool nullCount;
        int32_t count;
        bool nullBlocks;
        int32_t expect;
    };
    // Each row spoils one argument and keeps the others valid, so the code can only come from that
    // argument.
    const Case cases[] = {
        {"null folder", true, 0, noteId_, false, 1, false, DF_INVALID_HANDLE},
        {"null count", false, 0, noteId_, true, 1, false, DF_INVALID_HANDLE},
        {"negative count", false, 0, noteId_, false, -1, false, DF_INVALID_HANDLE},
        {"negative note", false, 0, -5, false, 1, false, DF_INVALID_HANDLE},
        {"null blocks with room", false, 0, noteId_, false, 1, true, DF_INVALID_HANDLE},
        {"no such folder", false, 77, noteId_, false, 1, false, DF_FOLDER_NOT_FOUND},
        {"no such document", false, 0, 0x7FF0, false, 1, false, DF_DOCUMENT_NOT_FOUND},
        {"document of another folder", false, other, noteId_, false, 1, false,
         DF_DOCUMENT_NOT_FOUND},
    };
    qeltest::StdoutCapture quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QelDfBlockDesc block{};
        int32_t count = c.count;
        EXPECT_EQ(qelDfGetBlockDescription(c.nullFolder ? nullptr : &c.folder, c.note,
                                           c.nullCount ? nullptr : &count,
                                           c.nullBlocks ? nullptr : &block),
                  c.expect);
    }
    SetUserAccess(FolderDb(), env().options().userName, NOTES_ACCESS_NONE);
    // A count of 0 without a buffer is a valid request, so the refusal below comes from the access
    // level alone. Reader access is enough to make the same call succeed.
    int32_t folder = 0, count = 0;
    EXPECT_EQ(qelDfGetBlockDescription(&folder, noteId_, &count, nullptr), DF_ACCESS_REJECTED);
    SetUserAccess(FolderDb(), env().options().userName, NOTES_ACCESS_READER);
    EXPECT_EQ(qelDfGetBlockDescription(&folder, noteId_, &count, nullptr), DF_SUCCESS);
    EXPECT_EQ(count, 3);
    // Not started: refused without a change.
    qelDfTermFIO();
    // The count still holds 3 from the call before while the buffer is null, which would be an
    // invalid argument on a started library. The status code shows that the start is checked
    // first.
    EXPECT_EQ(qelDfGetBlockDescription(&folder, noteId_, &count, nullptr), DF_INVALID_STATUS);
}

}  // namespace
