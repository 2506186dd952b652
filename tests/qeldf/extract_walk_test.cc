// extract_walk_test.cc - data extraction through the static build: bodies built record by
// record walked into their blocks (text, pictures, attachments, descriptor hotspots), each
// block's data file and descriptor, over-long names refused, Notes failures, and no
// temporary file left in the retrieve directory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "inotes.h"
#include "inotes_fault.h"
#include "internal_fixture.h"
#include "retrieve/qeldngd0.h"
#include "qeltest_body.h"
#include "qeltest_env.h"
#include "store_test_util.h"

namespace {

using namespace qeldf;
using namespace qeltest::body;

// A file hotspot as the store writes it around an attachment.
Bytes FileHotspot(const std::string& name) {
    // The leading paragraph counts toward any text block in front of the hotspot. The label
    // between HotBegin and HotEnd belongs to the file, and the empty texts make no block, so one
    // call adds exactly one block to a body.
    return Para() + Text("") + PabRef() + HotBegin(name, name) + Text(" - " + name + " ") +
           HotEnd() + Text("");
}
// A stored descriptor item value (after its type word): key length, key, 32 bytes.
Bytes DddValue(const std::string& key, uint8_t fill) {
    // Key "001" with fill 0x5A gives 1 + 3 + 32 = 36 bytes: the count 3, the three digits, then
    // the descriptor.
    Bytes b(1, static_cast<char>(key.size()));
    b += key + Bytes(32, static_cast<char>(fill));
    return b;
}

class Extract : public qeldf_test::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(Init(), 0);
        libPath_ = std::make_unique<qeltest::ScopedVariable>("LIBPATH", QELDF_EXTRACT_STUB_DIR);
        const std::string db = env().dataDir() + "/extract.nsf";
        ASSERT_EQ(NSFDbCreate(db.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
        ASSERT_EQ(NSFDbOpen(db.c_str(), &db_), NOTES_OK);
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOTES_OK);
    }
    void TearDown() override {
        if (note_) NSFNoteClose(note_);
        if (db_) NSFDbClose(db_);
        libPath_.reset();
        LibraryTest::TearDown();
    }
    void SetBody(const Bytes& body) {
        ASSERT_EQ(NSFItemAppend(note_, 0, "Body", 4, NOTES_TYPE_COMPOSITE, body.data(),
                                static_cast<uint32_t>(body.size())),
                  NOTES_OK);
    }
    void Attach(const std::string& name, const std::string& content) {
        const std::string path = env().dataDir() + "/" + name + ".src";
        qeltest::WriteFile(path, content);
        ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, path.c_str(), name.c_str(), 3841),
                  NOTES_OK);
    }
    void AddDdd(const std::string& key, uint8_t fill) {
        const Bytes v = DddValue(key, fill);
        ASSERT_EQ(NSFItemAppend(note_, 0, "DDD", 3, NOTES_TYPE_TEXT, v.data(),
                                static_cast<uint32_t>(v.size())),
                  NOTES_OK);
    }
    ExtractSource Source() const { return ExtractSource{note_, "Body"}; }
    // The data of a block, or "<r>" with the result when the extraction fails; from the body
    // exported for this call, or from the given source's.
    std::string Data(int32_t block, int32_t* result, const ExtractSource* from = nullptr) {
        const std::string out = env().dataDir() + "/block.out";
        std::remove(out.c_str());
        *result = qelGetData(from ? *from : Source(), block, out.c_str());
        return qeltest::ReadFile(out);
    }
    std::vector<uint8_t> Ddd(int32_t block, int32_t* result, const ExtractSource* from = nullptr) {
        std::vector<uint8_t> d(32, 0);
        int32_t size = 32;
        *result = qelGetDDD(from ? *from : Source(), block, d.data(), &size);
        if (*result == 0) {
            EXPECT_EQ(size, 32);
        }
        return d;
    }
    void ExpectNoTemporaryFile() {
        EXPECT_TRUE(qeldf_test::FilesIn(env().retrieveDir()).empty());
    }
    static std::vector<uint8_t> Default(int32_t code) {
        std::vector<uint8_t> d(32, 0);
        for (int i = 0; i < 4; ++i) d[i] = static_cast<uint8_t>(static_cast<uint32_t>(code) >> (8 * i));
        for (int i = 4; i < 8; ++i) d[i] = 0xFF;
        return d;
    }

    NotesDbHandle db_ = 0;
    NotesNoteHandle note_ = 0;
    std::unique_ptr<qeltest::ScopedVariable> libPath_;
};

TEST_F(Extract, TextBeforeTheFirstHotspotIsBlockOne) {
    // The expected text follows record by record: each paragraph gives a line break, and so does
    // the zero byte inside "Wor\0ld". The explicit length 6 is what keeps that byte in the record.
    SetBody(Para() + Text("Hello") + Para() + Text(Bytes("Wor\0ld", 6)) +
            FileHotspot("QELD001.TIF") + FileHotspot("QELD002.BMP"));
    Attach("QELD001.TIF", Bytes("II*\0tiff bytes", 14));
    Attach("QELD002.BMP", "BM bitmap");
    // Only the first file gets a stored descriptor, so blocks 2 and 3 show the stored and the
    // default case side by side.
    AddDdd("001", 0x5A);
    EXPECT_EQ(qelGetBlockNumber(Source()), 3);
    int32_t r = 0;
    // The paragraph in front of the first hotspot still belongs to the text block.
    EXPECT_EQ(Data(1, &r), "\r\nHello\r\nWor\r\nld\r\n");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Data(2, &r), Bytes("II*\0tiff bytes", 14));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Data(3, &r), "BM bitmap");
    EXPECT_EQ(r, 1);
    Data(4, &r);
    EXPECT_EQ(r, -1);
    // Numbering starts at 1, so 0 is refused in the same way as a number past the end.
    Data(0, &r);
    EXPECT_EQ(r, -1);
    // Descriptors: the text block's default, the stored one keyed 001, the default of BMP.
    EXPECT_EQ(Ddd(1, &r), Default(1400));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Ddd(2, &r), std::vector<uint8_t>(32, 0x5A));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Ddd(3, &r), Default(1012));
    EXPECT_EQ(r, 0);
    Ddd(4, &r);
    EXPECT_EQ(r, -1);
    Ddd(0, &r);
    EXPECT_EQ(r, -1);
    ExpectNoTemporaryFile();
}

TEST_F(Extract, PicturesAndBlankTextMakeTheBlocksOfTheBody) {
    const Bytes a = Graphic("picture A");
    const Bytes b = Graphic("picture B!");
    const Bytes c = Graphic("picture C");
    // Spaces, a tab, zero bytes and an empty record together make no text block, so the first
    // picture is block 1. Neighbouring pictures stay separate, and "tail" with its paragraph is
    // one block, which gives four.
    SetBody(Text(" \t ") + Text(Bytes("\0\0", 2)) + Text("") + a + b + Text("tail") + Para() +
            c);
    EXPECT_EQ(qelGetBlockNumber(Source()), 4);
    int32_t r = 0;
    // Pictures go through the export filter, which sees exactly the picture's records.
    EXPECT_EQ(Data(1, &r), "TIF:" + Bytes("\x01\x00", 2) + a);
    EXPECT_EQ(r, 0);
    // The two bytes 01 00 are the type word at the head of the composite file, followed by the
    // records of this picture and none of its neighbour's.
    EXPECT_EQ(Data(2, &r), "TIF:" + Bytes("\x01\x00", 2) + b);
    EXPECT_EQ(Data(3, &r), "tail\r\n");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Data(4, &r), "TIF:" + Bytes("\x01\x00", 2) + c);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(Ddd(1, &r), Default(1011));
    EXPECT_EQ(Ddd(3, &r), Default(1400));
    ExpectNoTemporaryFile();
}

TEST_F(Extract, PictureInsideAFileHotspotBelongsToTheFile) {
    // A bitmap hotspot: the picture shown for the attachment is no block of its own.
    SetBody(Text("before") + HotBegin("QELD001.TIF", "QELD001.TIF") + Graphic("shown") +
            HotEnd() + Graphic("after"));
    Attach("QELD001.TIF", "attached");
    // The three blocks are the text, the attachment and the picture after the hotspot. Counting
    // "shown" as well would give four.
    EXPECT_EQ(qelGetBlockNumber(Source()), 3);
    int32_t r = 0;
    EXPECT_EQ(Data(1, &r), "before");
    EXPECT_EQ(Data(2, &r), "attached");
    EXPECT_EQ(Data(3, &r), "TIF:" + Bytes("\x01\x00", 2) + Graphic("after"));
    EXPECT_EQ(r, 1);
}

TEST_F(Extract, DescriptorHotspotsAreSkipped) {
    // Five hotspots give three blocks. "DDD.001" with "DDD" is skipped as a descriptor, and the
    // one made with the third argument 2 is passed over too, while "DDD.X" with "DDDX" counts as
    // an ordinary file.
    SetBody(FileHotspot("QELD001.BMP") + HotBegin("DDD.001", "DDD") + HotEnd() +
            HotBegin("DDD.X", "DDDX") + HotEnd() + HotBegin("x", "y", 2) + HotEnd() +
            FileHotspot("QELD002"));
    Attach("QELD001.BMP", "bmp");
    Attach("DDD.X", "not a descriptor");
    Attach("QELD002", "no type");
    // Only the first name beginning "DDD." with the second name "DDD" is a descriptor.
    EXPECT_EQ(qelGetBlockNumber(Source()), 3);
    int32_t r = 0;
    EXPECT_EQ(Data(1, &r), "bmp");
    EXPECT_EQ(Data(2, &r), "not a descriptor");
    EXPECT_EQ(Data(3, &r), "no type");
    EXPECT_EQ(r, 1);
    EXPECT_EQ(Ddd(1, &r), Default(1012));
    Ddd(2, &r);  // type "X" has no default
    EXPECT_EQ(r, -1);
    Ddd(3, &r);  // no dot: no type
    EXPECT_EQ(r, -1);
    ExpectNoTemporaryFile();
}

// A body exported once is walked whole for the count; the later calls on it answer from what
// that walk found. Every answer must be the one a walk of a freshly exported body gives.
TEST_F(Extract, AKeptBodyAnswersEveryCallAsAFreshWalk) {
    SetBody(Text("lead") + Para() + Text("on") + Graphic("picture A") + Graphic("picture B") +
            FileHotspot("QELD001.TIF") + HotBegin("DDD.001", "DDD") + HotEnd() + Text(" \t ") +
            Text("middle") + HotBegin("QELD002.BMP", "QELD002.BMP") + Graphic("shown") +
            HotEnd() + Graphic("picture C") + FileHotspot("QELD003.IMG") + Text("tail"));
    Attach("QELD001.TIF", Bytes("II*\0tiff", 8));
    Attach("QELD002.BMP", "BM bitmap");
    AddDdd("001", 0x5A);
    AddDdd("003", 0x33);  // QELD003.IMG has no attachment: its extraction fails
    ExportedBody body;
    ASSERT_TRUE(body.make(note_, "Body", "test"));
    const ExtractSource kept{note_, "Body", &body};
    const int32_t count = qelGetBlockNumber(Source());
    ASSERT_EQ(count, 9);
    EXPECT_EQ(qelGetBlockNumber(kept), count);
    EXPECT_EQ(qelGetBlockNumber(kept), count);  // asked again: from what the walk kept
    for (int32_t block = -1; block <= count + 1; ++block) {
        SCOPED_TRACE(block);
        int32_t fresh = 0, again = 0;
        const std::string want = Data(block, &fresh);
        EXPECT_EQ(Data(block, &again, &kept), want);
        EXPECT_EQ(again, fresh);
        const std::vector<uint8_t> ddd = Ddd(block, &fresh);
        EXPECT_EQ(Ddd(block, &again, &kept), ddd);
        EXPECT_EQ(again, fresh);
    }
    // Spot checks that the walk is the one meant: text, the pictures, the failing attachment.
    int32_t r = 0;
    EXPECT_EQ(Data(1, &r, &kept), "lead\r\non");
    const std::string picture = "TIF:" + Bytes("\x01\x00", 2) + Graphic("picture B");
    EXPECT_EQ(Data(3, &r, &kept).compare(0, picture.size(), picture), 0);
    EXPECT_EQ(Data(5, &r, &kept), "middle");
    EXPECT_EQ(Data(6, &r, &kept), "BM bitmap");
    EXPECT_EQ(r, 0);
    Data(8, &r, &kept);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(Data(9, &r, &kept), "tail");
    EXPECT_EQ(r, 1);
    ExpectNoTemporaryFile();
}

TEST_F(Extract, TypesThatNeedAStoredDescriptor) {
    // The first type has no default and no stored descriptor, so it fails. The second is rescued
    // by the item keyed 002, and the third falls back to the default of its type.
    SetBody(FileHotspot("QELD001.IMG") + FileHotspot("QELD002.blt") + FileHotspot("QELD003.Tif"));
    AddDdd("002", 0x11);
    int32_t r = 0;
    Ddd(1, &r);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(Ddd(2, &r), std::vector<uint8_t>(32, 0x11));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Ddd(3, &r), Default(1011));  // type compared without case
    EXPECT_EQ(r, 0);
}

// The body announces two files but only the first is attached, so asking for the second must fail
// without leaving data.
TEST_F(Extract, MissingAttachmentFails) {
    SetBody(FileHotspot("QELD001.TIF") + FileHotspot("QELD002.TIF"));
    Attach("QELD001.TIF", "one");
    int32_t r = 0;
    const std::string data = Data(2, &r);
    EXPECT_EQ(r, -1);
    EXPECT_TRUE(data.empty());
    ExpectNoTemporaryFile();
}

TEST_F(Extract, OverLongNamesAreRefused) {
    // Fifteen characters is the longest name accepted. The next two cases add one character to the
    // first and then to the second name, and the whole count fails with -1 instead of skipping
    // that hotspot.
    const std::string fifteen = "QELD001.TIFFFFF";
    ASSERT_EQ(fifteen.size(), 15u);
    struct Case {
        const char* what;
        Bytes body;
        int32_t count;
    } cases[] = {
        {"fifteen characters", FileHotspot(fifteen), 1},
        {"first name of sixteen", HotBegin(fifteen + "X", "QELD001.TIF") + HotEnd(), -1},
        {"second name of sixteen", HotBegin("QELD001.TIF", fifteen + "X") + HotEnd(), -1},
        {"second name unterminated",
         [] {
             Bytes b = HotBegin("QELD001.TIF", "AB");  // 27 bytes and a pad byte
             // The record is 12 + 12 + 3 = 27 bytes, so index 26 holds the terminator of "AB".
             // Overwriting it, with the length kept at 27, leaves the zero pad byte at index 27
             // outside the record, where it must not be taken as the end of the name.
             b[26] = 'C';  // the last byte of the record: no terminator inside it
             b[2] = 27;
             return b + HotEnd();
         }(),
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the body of the previous case. The result is ignored because the first pass has
        // nothing to delete.
        NSFItemDelete(note_, "Body", 4);
        SetBody(c.body);
        EXPECT_EQ(qelGetBlockNumber(Source()), c.count);
        ExpectNoTemporaryFile();
    }
}

TEST_F(Extract, OverLongDescriptorKeyIsRefused) {
    SetBody(FileHotspot("QELD001.TIF"));
    // A TIF block would otherwise get its default, so -1 shows that an over-long key stops the
    // lookup and is not simply passed over as a mismatch.
    AddDdd("0123456789ABCDEF", 0x22);  // 16 characters
    int32_t r = 0;
    Ddd(1, &r);
    EXPECT_EQ(r, -1);
}

TEST_F(Extract, OverLongAttachmentNameIsRefused) {
    // A file object whose name length (offset 8 of the value) is beyond the name buffer.
    Bytes value(36, '\0');
    // The length is written low byte first: 300 is 0x012C, so the bytes are 2C 01. The name itself
    // starts at index 36 of the value.
    value[6] = static_cast<char>(300 & 0xFF);
    value[7] = static_cast<char>(300 >> 8);
    value += Bytes(300, 'N');
    ASSERT_EQ(NSFItemAppend(note_, 0, "XFILE", 5, NOTES_TYPE_TEXT, value.data(),
                            static_cast<uint32_t>(value.size())),
              NOTES_OK);
    NotesBlockRef item{}, v{};
    uint32_t length = 0;
    ASSERT_EQ(NSFItemInfo(note_, "XFILE", 5, &item, nullptr, &v, &length), NOTES_OK);
    char name[kAttachNameSize];
    EXPECT_EQ(attachedFileName(v, length, name), -1);
    // 255 characters fit.
    value[6] = static_cast<char>(255);
    value[7] = 0;
    // The old item goes first so that the next lookup finds the new value, and the block reference
    // is fetched again because the earlier one belonged to the deleted item.
    NSFItemDelete(note_, "XFILE", 5);
    ASSERT_EQ(NSFItemAppend(note_, 0, "XFILE", 5, NOTES_TYPE_TEXT, value.data(),
                            static_cast<uint32_t>(value.size())),
              NOTES_OK);
    ASSERT_EQ(NSFItemInfo(note_, "XFILE", 5, &item, nullptr, &v, &length), NOTES_OK);
    // The value still holds 300 letters, so a result of exactly 255 shows that the length field
    // ends the name and not the end of the data.
    EXPECT_EQ(attachedFileName(v, length, name), 0);
    EXPECT_EQ(std::string(name), std::string(255, 'N'));
    EXPECT_EQ(attachedFileName(NotesBlockRef{}, 0, name), -1);
}

TEST_F(Extract, DamagedBodyFails) {
    // Two bytes cannot even cover the signature and the length field. A good text record stands in
    // front, and the result must still be -1 and not a count of the blocks found so far.
    Bytes bad("\x85\xFF\x02\x00", 4);  // a length below its header
    SetBody(Text("x") + bad);
    EXPECT_EQ(qelGetBlockNumber(Source()), -1);
    ExpectNoTemporaryFile();
}

TEST_F(Extract, NotesAndFilterFailuresLeaveNoFile) {
    // One block of each kind, so that each failure below can be aimed at the step its block needs:
    // export and enumeration for the text, item lookup and file extraction for the attachment, the
    // filter for the picture.
    SetBody(Text("words") + FileHotspot("QELD001.TIF") + Graphic("pic"));
    Attach("QELD001.TIF", "tiff");
    const std::string out = env().dataDir() + "/block.out";
    struct Case {
        const char* operation;
        int32_t block;
    } cases[] = {
        {"MailGetMessageBodyComposite", 1}, {"EnumCompositeFile", 1}, {"NSFItemInfo", 2},
        {"NSFNoteExtractFile", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        NotesFaultSet(c.operation, 1, NOTES_ERR_DB_IO);
        int32_t r = 0;
        Data(c.block, &r);
        EXPECT_EQ(r, -1);
        // Confirms that the planned fault was reached, so the -1 did not come from some other
        // cause.
        EXPECT_EQ(NotesFaultFired(), 1u);
        EXPECT_FALSE(qeltest::FileExists(out));  // no partial data file either
        // The fault is cleared before the next case so that it cannot affect the calls that
        // follow.
        NotesFaultReset();
        ExpectNoTemporaryFile();
    }
    NotesFaultSet("MailGetMessageBodyComposite", 1, NOTES_ERR_DB_IO);
    EXPECT_EQ(qelGetBlockNumber(Source()), -1);
    NotesFaultReset();
    int32_t r = 0;
    {
        qeltest::ScopedVariable fail("QELDF_IXTIFF_FAIL", std::string("1"));
        Data(3, &r);
        EXPECT_EQ(r, -1);
        EXPECT_FALSE(qeltest::FileExists(out));  // the filter's half-written output is gone
    }
    {
        // The data directory holds no filter, so this covers a filter that cannot be loaded, as
        // opposed to one that runs and fails.
        qeltest::ScopedVariable noFilter("LIBPATH", env().dataDir());
        Data(3, &r);
        EXPECT_EQ(r, -1);
    }
    ExpectNoTemporaryFile();
    // After all these failures the same source still counts three blocks, so none of them left
    // lasting state behind.
    EXPECT_EQ(qelGetBlockNumber(Source()), 3);
}

}  // namespace
