// store_ddd_test.cc - data descriptors of a store through the exported functions: the file
// extension each format code gives, the "DDD" items of the raw image formats with their index
// texts, and the descriptor rules of the first segment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_test_util.h"

namespace {

using namespace qeldf_test;

// Each test opens a store with Open, gives a descriptor with Describe and sends segments with
// Data. The segment that ends the document yields the note ID, and ReadNote then returns the
// attachment names and "DDD" items to compare. A store that is refused must instead leave no note
// and no temporary file.
class QeldfStoreDdd : public StoreFixture {};

// The stored value of a "DDD" item: length byte, index text, the 32 descriptor bytes.
std::string DddValue(const std::string& index, const QelDfDdd& d) {
    // For the index "001" this is the byte 3, the three digits and the 32 descriptor bytes, 36 in
    // all.
    std::string v(1, static_cast<char>(index.size()));
    v += index;
    v.append(reinterpret_cast<const char*>(&d), sizeof d);
    return v;
}

TEST_F(QeldfStoreDdd, FormatCodesGiveTheirExtensions) {
    struct Case {
        int32_t format;
        const char* extension;
    };
    // Codes without an extension of their own, here 2, -5 and 1004, fall back to DAT. A row's
    // position matters too, since it becomes the number in the attachment's name.
    const Case cases[] = {
        {127, "NOT"},  {1000, "IMG"}, {1001, "BLA"}, {1002, "BLT"}, {1003, "BLP"},
        {1010, "MS"},  {1011, "TIF"}, {1012, "BMP"}, {1013, "PCX"}, {1014, "DCX"},
        {1015, "WMF"}, {1016, "MET"}, {1203, "PCL"}, {1204, "201"}, {1205, "PJL"},
        {1206, "PS"},  {1209, "ESC"}, {1239, "LPS"}, {1250, "IPD"}, {1251, "PGS"},
        {1252, "MOD"}, {1260, "RPD"}, {1270, "ART"}, {1400, "TXT"}, {2, "DAT"},
        {-5, "DAT"},   {1004, "DAT"},
    };
    int32_t h = 0, id = 0;
    ASSERT_EQ(Open(&h), DF_SUCCESS);
    for (const auto& c : cases) {
        ASSERT_EQ(Describe(h, c.format), DF_SUCCESS);
        // The flags 1, 1, 0 make a whole file and keep the document open, so all rows end up as
        // attachments of one note.
        ASSERT_EQ(Data(h, 1, 1, 0, "data"), DF_SUCCESS);
    }
    // One more file is needed to end the document and get the note ID, hence one attachment more
    // than there are rows.
    ASSERT_EQ(Describe(h, QELDF_FORMAT_TIF), DF_SUCCESS);
    ASSERT_EQ(Data(h, 1, 1, 1, "end", &id), DF_SUCCESS);
    StoredNote note = ReadNote(FolderDb(), static_cast<NotesNoteId>(id));
    ASSERT_EQ(note.attachments.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].format);
        char expected[32];
        // The number counts files from 0 in the order they were stored: format 1000 is the second
        // row and gives QELD001.IMG.
        std::snprintf(expected, sizeof expected, "QELD%03zu.%s", i, cases[i].extension);
        EXPECT_EQ(note.attachments[i].name, expected);
    }
    // Only the four raw image formats left a descriptor item, indexed by their attachment.
    const std::vector<std::string> expectedDdd = {
        DddValue("001", Ddd(1000)), DddValue("002", Ddd(1001)), DddValue("003", Ddd(1002)),
        DddValue("004", Ddd(1003))};
    // The items keep the order of the files. The first file, of format 127, used up number 000
    // without leaving an item, so the first index is "001".
    EXPECT_EQ(note.ddd, expectedDdd);
}

TEST_F(QeldfStoreDdd, RawImageFileGetsA36ByteItemWithIndex000) {
    int32_t h = 0, id = 0;
    ASSERT_EQ(Open(&h), DF_SUCCESS);
    QelDfDdd d = Ddd(QELDF_FORMAT_IMG, 0xA0);
    {
        qeltest::StdoutCapture quiet;
        // The exported function is called directly so that the test keeps its own descriptor to
        // compare with the stored bytes.
        ASSERT_EQ(qelDfStoreDDD(h, 0, 0, &d), DF_SUCCESS);
    }
    ASSERT_EQ(Data(h, 1, 1, 1, "raw", &id), DF_SUCCESS);
    StoredNote note = ReadNote(FolderDb(), static_cast<NotesNoteId>(id));
    ASSERT_EQ(note.ddd.size(), 1u);
    ASSERT_EQ(note.ddd[0].size(), 36u);
    EXPECT_EQ(note.ddd[0][0], 3);
    EXPECT_EQ(note.ddd[0].substr(1, 3), "000");
    // After the length byte and the three digits, the caller's descriptor must follow byte for
    // byte.
    EXPECT_EQ(note.ddd[0].substr(4), std::string(reinterpret_cast<const char*>(&d), 32));
    ASSERT_EQ(note.attachments.size(), 1u);
    EXPECT_EQ(note.attachments[0].name, "QELD000.IMG");
}

TEST_F(QeldfStoreDdd, TwoRawFilesGiveIndexes000And001) {
    int32_t h = 0, id = 0;
    ASSERT_EQ(Open(&h), DF_SUCCESS);
    ASSERT_EQ(Describe(h, QELDF_FORMAT_BLT), DF_SUCCESS);
    ASSERT_EQ(Data(h, 1, 1, 0, "one"), DF_SUCCESS);
    // No new descriptor is given: the one in force outlives the end of a file, and the second file
    // gets its own item from it.
    ASSERT_EQ(Data(h, 1, 1, 1, "two", &id), DF_SUCCESS);
    StoredNote note = ReadNote(FolderDb(), static_cast<NotesNoteId>(id));
    EXPECT_EQ(note.ddd, (std::vector<std::string>{DddValue("000", Ddd(QELDF_FORMAT_BLT)),
                                                  DddValue("001", Ddd(QELDF_FORMAT_BLT))}));
}

TEST_F(QeldfStoreDdd, DescriptorGivenDuringAFileChangesItsExtensionNotItsItem) {
    int32_t h = 0, id = 0;
    ASSERT_EQ(Open(&h), DF_SUCCESS);
    ASSERT_EQ(Describe(h, QELDF_FORMAT_BLA), DF_SUCCESS);
    ASSERT_EQ(Data(h, 1, 0, 0, "part one "), DF_SUCCESS);
    // The "DDD" item was already made from the BLA descriptor when the first segment came. The
    // extension is chosen only when the file is attached, so it follows this later descriptor.
    ASSERT_EQ(Describe(h, QELDF_FORMAT_BMP), DF_SUCCESS);
    ASSERT_EQ(Data(h, 0, 1, 1, "part two", &id), DF_SUCCESS);
    StoredNote note = ReadNote(FolderDb(), static_cast<NotesNoteId>(id));
    ASSERT_EQ(note.attachments.size(), 1u);
    EXPECT_EQ(note.attachments[0].name, "QELD000.BMP");
    EXPECT_EQ(note.ddd, std::vector<std::string>{DddValue("000", Ddd(QELDF_FORMAT_BLA))});
}

TEST_F(QeldfStoreDdd, FirstSegmentNeedsAUsableDescriptor) {
    struct Case {
        const char* name;
        bool describe;
    };
    for (const Case& c : {Case{"no descriptor at all", false}, Case{"format code 0", true}}) {
        SCOPED_TRACE(c.name);
        int32_t h = 0;
        ASSERT_EQ(Open(&h), DF_SUCCESS);
        if (c.describe) {
            // A descriptor with format code 0 is itself accepted; it is the first segment that
            // gets refused.
            ASSERT_EQ(Describe(h, QELDF_FORMAT_NONE), DF_SUCCESS);
        }
        EXPECT_EQ(Data(h, 1, 1, 1, "abc"), DF_INVALID_STATUS);
        // The refusal has released the handle, so the same call now fails on the handle and no
        // longer on the state.
        EXPECT_EQ(Data(h, 1, 1, 1, "abc"), DF_INVALID_HANDLE);
        EXPECT_TRUE(FilesIn(env().storeDir()).empty());
        EXPECT_EQ(CountDocuments(FolderDb()), 0);
    }
}

TEST_F(QeldfStoreDdd, DescriptorCallNeedsAStoreHandle) {
    QelDfDdd d = Ddd(QELDF_FORMAT_TIF);
    qeltest::StdoutCapture quiet;
    // The descriptor is valid, so the code can only come from the handle, which no call has given
    // out.
    EXPECT_EQ(qelDfStoreDDD(4242, 0, 0, &d), DF_INVALID_HANDLE);
    EXPECT_EQ(qelDfStoreDDD(0, 0, 0, &d), DF_INVALID_HANDLE);
}

}  // namespace
