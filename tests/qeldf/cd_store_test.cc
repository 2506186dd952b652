// cd_store_test.cc - attachments and hotspots as the store sequence makes them through the
// exported functions: an icon hotspot in the body for every file, QELDnnn names up to
// MaxAttached + 1 files, and the store ending with 343 at the file after that.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_test_util.h"

namespace {

using namespace qeldf_test;

class QeldfCdStore : public StoreFixture {
protected:
    // A limit of 2 keeps the boundary close: files 0, 1 and 2 are accepted and the fourth is
    // refused.
    void Configure(qeltest::Environment& env) override {
        env.setSetting("QELDNOTES", "MaxAttached", "2");
    }
    // Signatures of the body's records (one-byte signatures as their low byte).
    std::vector<uint16_t> BodySignatures(NotesNoteId id) {
        // Failures to open or export return what was gathered so far, normally nothing, so they
        // surface as a mismatch in the caller's comparison.
        std::vector<uint16_t> out;
        NotesDbHandle db = 0;
        NotesNoteHandle note = 0;
        if (NSFDbOpen(FolderDb().c_str(), &db) != NOTES_OK) return out;
        const std::string file = env().root() + "/body.cd";
        if (NSFNoteOpen(db, id, 0, &note) == NOTES_OK &&
            MailGetMessageBodyComposite(note, "Body", file.c_str(), nullptr) == NOTES_OK) {
            EnumCompositeFile(
                file.c_str(),
                [](const char*, uint16_t type, uint32_t, void* context) -> NotesStatus {
                    // The callback captures nothing, so the result vector has to travel through
                    // the context pointer.
                    static_cast<std::vector<uint16_t>*>(context)->push_back(type);
                    return NOTES_OK;
                },
                &out);
        }
        // Both handles are released on this one path, and a note that never opened is still 0 and
        // skipped.
        if (note) NSFNoteClose(note);
        NSFDbClose(db);
        return out;
    }
};

// Three files fill the limit of MaxAttached + 1, and only the last call sets the end flag and
// receives the note id.
TEST_F(QeldfCdStore, ThreeFilesGetNamesAndIconHotspots) {
    int32_t h = 0, id = 0;
    ASSERT_EQ(Open(&h), DF_SUCCESS);
    ASSERT_EQ(Describe(h, QELDF_FORMAT_BMP), DF_SUCCESS);
    EXPECT_EQ(Data(h, 1, 1, 0, "one"), DF_SUCCESS);
    EXPECT_EQ(Data(h, 1, 1, 0, "two"), DF_SUCCESS);
    EXPECT_EQ(Data(h, 1, 1, 1, "three", &id), DF_SUCCESS);
    StoredNote note = ReadNote(FolderDb(), static_cast<NotesNoteId>(id));
    ASSERT_EQ(note.attachments.size(), 3u);
    EXPECT_EQ(note.attachments[0].name, "QELD000.BMP");
    EXPECT_EQ(note.attachments[1].name, "QELD001.BMP");
    EXPECT_EQ(note.attachments[2].name, "QELD002.BMP");
    // These are the records of one file in order. 0x81 and 0x83 are the paragraph and its
    // reference, 0xFFA9 and 0xAA bracket the hotspot, and 0xFF85 is the text after the icon's
    // records. Three files must repeat the nine signatures to 27, with nothing between or after
    // them.
    const std::vector<uint16_t> icon = {0x81, 0x83, 0xFFA9, 0x99, 0x95, 0x96, 0x97, 0xFF85, 0xAA};
    std::vector<uint16_t> expect;
    for (int i = 0; i < 3; ++i) expect.insert(expect.end(), icon.begin(), icon.end());
    EXPECT_EQ(BodySignatures(static_cast<NotesNoteId>(id)), expect);
    EXPECT_TRUE(FilesIn(env().storeDir()).empty());
}

// Exceeding the limit abandons the whole store: no document remains, the store directory is
// emptied, and the handle is dead, so even a final call with the end flag gets DF_INVALID_HANDLE.
TEST_F(QeldfCdStore, FourthFileEndsTheStoreWith343) {
    int32_t h = 0;
    ASSERT_EQ(Open(&h), DF_SUCCESS);
    ASSERT_EQ(Describe(h, QELDF_FORMAT_BMP), DF_SUCCESS);
    for (const char* data : {"a", "b", "c"}) EXPECT_EQ(Data(h, 1, 1, 0, data), DF_SUCCESS);
    EXPECT_EQ(Data(h, 1, 1, 0, "d"), DF_ATTACH_ERROR);
    EXPECT_EQ(CountDocuments(FolderDb()), 0);
    EXPECT_TRUE(FilesIn(env().storeDir()).empty());
    EXPECT_EQ(Data(h, 1, 1, 1, "e"), DF_INVALID_HANDLE);
}

}  // namespace
