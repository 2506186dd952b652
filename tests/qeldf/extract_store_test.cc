// extract_store_test.cc - a document stored through the exported store functions walked back
// into its blocks: one block per stored file, each block's data equal to the file stored and
// its descriptor the default of its type, and nothing left in the retrieve directory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "inotes.h"
#include "qeldf.h"
#include "folders/qeldnfth.h"
#include "retrieve/qeldngd0.h"
#include "startup/qeldnint.h"
#include "store_test_util.h"

namespace {

using namespace qeldf;
using namespace qeldf_test;

// Stores a document through Open, Describe and Data, then opens the resulting note directly and
// reads it back with qelGetBlockNumber, qelGetData and qelGetDDD. The last Data call hands over
// the note ID that links the two halves, and the entry of folder 0 names the item holding the
// content. An ExtractSource carries the bare note handle, so the note stays open until the last
// extraction call.
class ExtractStored : public StoreFixture {
protected:
    void SetUp() override {
        qeldf::qeldndll(0);
        StoreFixture::SetUp();
    }
};

TEST_F(ExtractStored, TypeOneDocumentComesBackFileByFile) {
    // The explicit lengths keep the zero bytes inside the literals. The bitmap also ends in a
    // zero, so losing a trailing one would fail the comparison.
    const std::string tiff = std::string("II*\0\x08\0\0\0", 8) + std::string(300, '\x5A');
    const std::string bmp = std::string("BM", 2) + std::string(61, '\x01') + std::string(1, '\0');
    const std::string text = "first line\r\nsecond line\r\n";
    struct File {
        int32_t format;
        std::string data;
        const char* name;
    } files[] = {{QELDF_FORMAT_TIF, tiff, "QELD000.TIF"},
                 {QELDF_FORMAT_BMP, bmp, "QELD001.BMP"},
                 {QELDF_FORMAT_TXT, text, "QELD002.TXT"}};
    int32_t h = 0, id = 0;
    ASSERT_EQ(Open(&h), DF_SUCCESS);
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(Describe(h, files[i].format), DF_SUCCESS);
        // Each file in two segments, the last one ending the document.
        const std::string& d = files[i].data;
        // The three flags mark the first segment of a file, its last segment and the end of the
        // document. The 25 bytes of text split into 12 and 13, right after the first line break.
        ASSERT_EQ(Data(h, 1, 0, 0, d.substr(0, d.size() / 2)), DF_SUCCESS);
        ASSERT_EQ(Data(h, 0, 1, i == 2 ? 1 : 0, d.substr(d.size() / 2), i == 2 ? &id : nullptr),
                  DF_SUCCESS);
    }
    ASSERT_NE(id, 0);
    ASSERT_EQ(ReadNote(FolderDb(), static_cast<NotesNoteId>(id)).attachments.size(), 3u);

    FolderRecord folder{};
    ASSERT_EQ(qelDnftGetTableByFolderId(0, &folder), 0);
    OpenDb db(FolderDb());
    ASSERT_TRUE(db.ok());
    NotesNoteHandle note = 0;
    ASSERT_EQ(NSFNoteOpen(db.get(), static_cast<NotesNoteId>(id), 0, &note), NOTES_OK);
    const ExtractSource source{note, folder.docContentItem};
    EXPECT_EQ(qelGetBlockNumber(source), 3);
    const std::string out = env().dataDir() + "/block.out";
    for (int32_t block = 1; block <= 3; ++block) {
        const File& f = files[block - 1];
        SCOPED_TRACE(f.name);
        // All blocks use the same path, so a leftover file could pass for this block's data.
        std::remove(out.c_str());
        EXPECT_EQ(qelGetData(source, block, out.c_str()), block == 3 ? 1 : 0);
        EXPECT_EQ(qeltest::ReadFile(out), f.data);
        uint8_t ddd[32] = {};
        int32_t size = 32;
        ASSERT_EQ(qelGetDDD(source, block, ddd, &size), 0);
        EXPECT_EQ(size, 32);
        // The format code is in the first four bytes, lowest byte first. The top byte is made
        // unsigned before the shift, because 128 or more shifted by 24 does not fit a signed int.
        const int32_t format = static_cast<int32_t>(ddd[0] | (ddd[1] << 8) | (ddd[2] << 16) |
                                                    (static_cast<uint32_t>(ddd[3]) << 24));
        EXPECT_EQ(format, f.format);
        EXPECT_EQ(std::vector<uint8_t>(ddd + 4, ddd + 8), std::vector<uint8_t>(4, 0xFF));
        EXPECT_EQ(std::vector<uint8_t>(ddd + 8, ddd + 32), std::vector<uint8_t>(24, 0));
    }
    EXPECT_EQ(qelGetData(source, 4, out.c_str()), -1);
    NSFNoteClose(note);
    EXPECT_TRUE(FilesIn(env().retrieveDir()).empty());
}

TEST_F(ExtractStored, RawImageGetsTheDescriptorStoredWithIt) {
    int32_t h = 0, id = 0;
    ASSERT_EQ(Open(&h), DF_SUCCESS);
    ASSERT_EQ(Describe(h, QELDF_FORMAT_TIF), DF_SUCCESS);
    ASSERT_EQ(Data(h, 1, 1, 0, "tiff"), DF_SUCCESS);
    QelDfDdd raw = Ddd(QELDF_FORMAT_IMG, 0x40);
    {
        qeltest::StdoutCapture quiet;
        ASSERT_EQ(qelDfStoreDDD(h, 0, 0, &raw), DF_SUCCESS);
    }
    ASSERT_EQ(Data(h, 1, 1, 1, "raw pixels", &id), DF_SUCCESS);
    FolderRecord folder{};
    ASSERT_EQ(qelDnftGetTableByFolderId(0, &folder), 0);
    OpenDb db(FolderDb());
    NotesNoteHandle note = 0;
    ASSERT_EQ(NSFNoteOpen(db.get(), static_cast<NotesNoteId>(id), 0, &note), NOTES_OK);
    const ExtractSource source{note, folder.docContentItem};
    ASSERT_EQ(qelGetBlockNumber(source), 2);
    uint8_t ddd[32] = {};
    int32_t size = 32;
    ASSERT_EQ(qelGetDDD(source, 2, ddd, &size), 0);
    // The caller's own descriptor must come back byte for byte, not a default made from the type.
    EXPECT_EQ(std::memcmp(ddd, &raw, sizeof raw), 0);
    const std::string out = env().dataDir() + "/block.out";
    EXPECT_EQ(qelGetData(source, 2, out.c_str()), 1);
    EXPECT_EQ(qeltest::ReadFile(out), "raw pixels");
    // Removing the stored descriptor leaves the raw image without one.
    ASSERT_EQ(NSFItemDelete(note, "DDD", 3), NOTES_OK);
    // The item was deleted from the open note without an update, and the lookup uses that same
    // handle, so the loss shows at once. A raw image has no default to fall back on, unlike the
    // three types in the test above.
    EXPECT_EQ(qelGetDDD(source, 2, ddd, &size), -1);
    NSFNoteClose(note);
    EXPECT_TRUE(FilesIn(env().retrieveDir()).empty());
}

}  // namespace
