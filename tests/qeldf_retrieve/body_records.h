// body_records.h - rich-text records for the block tests (text, paragraph, a small picture,
// file hotspots) and a fixture that appends them to the body of the retrieve tests' document.
#pragma once

#include <string>
#include <vector>

#include "filter_support.h"
#include "ixtiff_support.h"
#include "retrieve_test_util.h"

namespace qeldf_retrieve_test {

using qelixtiff_test::Bytes;

inline Bytes TextRecord(const std::string& text) {
    const uint16_t length = static_cast<uint16_t>(8 + text.size());
    Bytes r = {0x85, 0xFF, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
               0, 0, 0, 0};
    r.insert(r.end(), text.begin(), text.end());
    return r;
}

inline Bytes ParagraphRecord() { return {0x81, 0x02}; }

// A 9 x 2 bilevel picture: indices alternate, black and white.
inline std::vector<Bytes> PictureRecords() {
    Bytes packed;
    for (int y = 0; y < 2; ++y) {
        packed.push_back(9);
        for (int x = 0; x < 9; ++x) packed.push_back(static_cast<uint8_t>((x + y) % 2));
    }
    return {qelixtiff_test::GraphicRecord(), qelixtiff_test::BitmapHeader(9, 2, 1, 2),
            qelixtiff_test::Segment(2, packed),
            qelixtiff_test::ColourTable({{0, 0, 0}, {255, 255, 255}})};
}

// A file attachment hotspot naming an attachment (the name written twice, as stored
// documents have it), and its end.
inline Bytes FileHotspotBegin(const std::string& name) {
    const uint16_t length = static_cast<uint16_t>(12 + 2 * (name.size() + 1));
    Bytes r = {0xA9, 0xFF, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
               4, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 2; ++i) {
        r.insert(r.end(), name.begin(), name.end());
        r.push_back(0);
    }
    return r;
}
inline Bytes HotspotEnd() { return {0xAA, 0x02}; }

// Bytes a record takes in the body (odd lengths padded).
inline size_t Occupied(const Bytes& r) { return r.size() + (r.size() & 1); }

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

}  // namespace qeldf_retrieve_test
