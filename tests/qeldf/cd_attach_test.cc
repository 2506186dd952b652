// cd_attach_test.cc - a finished data file becomes an attachment with its hotspot: icon and
// bitmap hotspots read back from the note's body, compression, image counts, attachment
// names, import filters and loadCD, the fall-backs, and that no temporary file stays behind.
// Stand-in modules (an import filter, qelDnMMR, qelDnX2P) are loaded from their own folder.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "internal_fixture.h"
#include "store/qeldnscd.h"
#include "store/qeldnsd1.h"

namespace qeldf_test {
namespace {

using Bytes = std::vector<uint8_t>;

// One composite record as Walk cuts it out. The bytes start at the signature, so offsets into them
// include the header.
struct Record {
    uint16_t type;  // one-byte signature, or the 16-bit signature
    Bytes bytes;    // the whole record without pad
    std::string text() const {  // the text of a CDTEXT
        // A CDTEXT starts with 8 bytes, which are signature word, length word and four font bytes,
        // so the characters begin at offset 8 and run to the unpadded end. Other types give an
        // empty string.
        return type == 0xFF85 ? std::string(bytes.begin() + 8, bytes.end()) : "";
    }
};

// A path that cannot be opened gives an empty vector, so callers see a missing file as a size
// mismatch.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Splits composite data into records, starting at offset from. The callers pass 2 to step over the
// file type word. The walk depends on the high byte of each signature word, which tells how the
// length is stored.
std::vector<Record> Walk(const Bytes& data, size_t from) {
    std::vector<Record> out;
    size_t at = from;
    while (at + 2 <= data.size()) {
        const uint16_t sig = static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
        uint32_t length;
        uint16_t type;
        // High byte 0xFF means a word length follows the signature. High byte 0 means a four-byte
        // length follows, as in 99 00 1C 00 00 00, type 0x99 with 28 bytes. Any other high byte is
        // itself the length, so 81 02 is type 0x81 with 2 bytes.
        if ((sig >> 8) == 0xFF) {
            type = sig;
            length = data[at + 2] | (data[at + 3] << 8);
        } else if ((sig >> 8) == 0) {
            type = sig;
            length = data[at + 2] | (data[at + 3] << 8) | (data[at + 4] << 16) |
                     (uint32_t(data[at + 5]) << 24);
        } else {
            type = data[at];
            length = data[at + 1];
        }
        // A length of 0 would leave the position where it is and loop without end, and a length
        // past the data would copy beyond it. Either marks the test as failed, and the records
        // found so far are returned.
        if (length < 2 || at + length > data.size()) {
            ADD_FAILURE() << "bad record at " << at;
            break;
        }
        out.push_back({type, Bytes(data.begin() + at, data.begin() + at + length)});
        // Records start at even offsets, so an odd length is rounded up to skip its pad byte: 23
        // moves on by 24, while 28 moves on by 28.
        at += (length + 1) & ~1u;
    }
    return out;
}

// Turns records into labels so that a whole body can be compared as one list and a mismatch prints
// readably. Text records carry their text. An unlisted type becomes "?" and its decimal number,
// which fails the comparison instead of being dropped.
std::vector<std::string> Names(const std::vector<Record>& records) {
    std::vector<std::string> names;
    for (const Record& r : records) {
        switch (r.type) {
            case 0x81: names.push_back("PARAGRAPH"); break;
            case 0x83: names.push_back("PABREF"); break;
            case 0xFFA9: names.push_back("BEGIN"); break;
            case 0xAA: names.push_back("END"); break;
            case 0xFF85: names.push_back("TEXT:" + r.text()); break;
            case 0x99: names.push_back("GRAPHIC"); break;
            case 0x95: names.push_back("BMHEADER"); break;
            case 0x96: names.push_back("BMSEGMENT"); break;
            case 0x97: names.push_back("COLORTABLE"); break;
            default: names.push_back("?" + std::to_string(r.type));
        }
    }
    return names;
}

class CdAttachTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(Init(), 0);
        // Held by pointer so that TearDown can drop it before the base class cleans up. Tests that
        // need other modules put their own ScopedVariable over it.
        libPath_ = std::make_unique<qeltest::ScopedVariable>("LIBPATH", QELDF_CD_STUB_DIR);
        path_ = env().dataDir() + "/cd.nsf";
        ASSERT_EQ(NSFDbCreate(path_.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
        ASSERT_EQ(NSFDbOpen(path_.c_str(), &db_), NOTES_OK);
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOTES_OK);
        cd_.noteHandle = note_;
        std::strcpy(cd_.extension, "BMP");
        std::strcpy(cd_.importFilter, "CDTFILT");
        std::strcpy(cd_.pcxImportFilter, "CDTFILT");
    }
    void TearDown() override {
        // The note is closed before the database that holds it. A handle of 0 means SetUp stopped
        // before opening it, so there is nothing to close.
        if (note_) NSFNoteClose(note_);
        if (db_) NSFDbClose(db_);
        libPath_.reset();
        LibraryTest::TearDown();
    }
    // Writes a data file into the store directory as the store sequence would.
    void DataFile(const std::string& content, const char* name = "QELT9000.TMP") {
        const std::string path = env().storeDir() + "/" + name;
        qeltest::WriteFile(path, content);
        std::strcpy(cd_.dataFileName, path.c_str());
    }
    // Runs the store step on cd_. The tests use mode 0 for the icon hotspot and mode 1 for picture
    // hotspots that fall back to the icon. Standard output is captured on each call, and the trace
    // is handed over only when console is given.
    int32_t SetCd(int32_t mode, std::string* console = nullptr) {
        qeltest::StdoutCapture capture;
        const int32_t rc = qeldf::qelSetCDRecord(cd_, mode, nullptr);
        const std::string text = capture.finish();
        if (console) *console = text;
        return rc;
    }
    // Exports the note's body to a file and reads it back. The file goes to the root directory,
    // not the store directory, so Leftovers does not count it. A note without a readable body
    // gives no bytes.
    Bytes BodyBytes() {
        const std::string out = env().root() + "/body.cd";
        if (MailGetMessageBodyComposite(note_, "Body", out.c_str(), nullptr) != NOTES_OK)
            return {};
        return ReadBytes(out);
    }
    std::vector<std::string> Body() {
        const Bytes b = BodyBytes();
        // A body too short for the type word gives an empty list, which keeps the walk from
        // starting behind the end.
        return b.size() < 2 ? std::vector<std::string>{} : Names(Walk(b, 2));
    }
    std::string Attachment(const char* name) {
        const std::string out = env().root() + "/extracted";
        if (NSFNoteExtractFileByName(note_, name, out.c_str()) != NOTES_OK) return "<none>";
        return qeltest::ReadFile(out);
    }
    // The compression field of the file object of the attachment item (the first one).
    int AttachmentCompression() {
        NotesBlockRef value;
        uint32_t length = 0;
        uint16_t type = 0;
        // The -1 for a missing item cannot be mistaken for a stored value, since two bytes give 0
        // to 65535.
        if (NSFItemInfo(note_, "$FILE", 5, nullptr, &type, &value, &length) != NOTES_OK) return -1;
        const auto* p = static_cast<const uint8_t*>(NotesBlockLock(value));
        // The field is read low byte first and copied into c while the block is locked, because p
        // must not be used after the unlock.
        const int c = p[NOTES_FILEOBJECT_OFFSET_COMPRESSION] |
                      (p[NOTES_FILEOBJECT_OFFSET_COMPRESSION + 1] << 8);
        NotesBlockUnlock(value);
        return c;
    }
    // Files of the store directory other than the data file itself.
    std::vector<std::string> Leftovers() {
        std::vector<std::string> names;
        DIR* d = opendir(env().storeDir().c_str());
        while (dirent* e = d ? readdir(d) : nullptr) {
            const std::string n = e->d_name;
            if (n != "." && n != ".." && env().storeDir() + "/" + n != cd_.dataFileName)
                names.push_back(n);
        }
        if (d) closedir(d);
        return names;
    }
    // The default of -1 tells a missing item from a stored count of 0.
    double ImageCountItem() { return NSFItemGetNumber(note_, "qelNumOfImages", -1); }

    std::unique_ptr<qeltest::ScopedVariable> libPath_;
    std::string path_;
    NotesDbHandle db_ = 0;
    NotesNoteHandle note_ = 0;
    // Carries state from call to call: attachCount selects the number in the next attachment name,
    // and compression can change extension. A test that expects QELD000 again has to set
    // attachCount back to 0.
    qeldf::CdStoreContext cd_;
};

// The icon hotspot byte by byte: paragraph, reference 1, begin, graphic and built-in block,
// caption, end; then the attachment as received.
TEST_F(CdAttachTest, IconHotspotBytes) {
    DataFile("PAGES 3\n");
    ASSERT_EQ(SetCd(0), 0);
    // The begin record is 36 bytes long: 12 bytes of header and 24 of data. The 24 are two copies
    // of the 11-character name, each with its terminating null.
    Bytes expect = {1, 0,                     // composite file type word
                    0x81, 2, 0x83, 4, 1, 0,   // paragraph, reference 1
                    0xA9, 0xFF, 36, 0, 4, 0, 1, 0, 0, 0, 24, 0};
    const std::string name = "QELD000.BMP";
    // Copying 12 characters from c_str() takes the terminating null along with the 11 of the name.
    for (int i = 0; i < 2; ++i) expect.insert(expect.end(), name.c_str(), name.c_str() + 12);
    const Bytes graphic = {0x99, 0, 28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           0,    0, 0,  0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    expect.insert(expect.end(), graphic.begin(), graphic.end());
    const auto& block = qeldf::BuiltInPicture();
    expect.insert(expect.end(), block.begin(), block.end());
    const std::string caption = " - QELD000.BMP ";
    // The caption has 15 characters, so the record length is 8 + 15 = 23. It is odd, hence the pad
    // byte further down, which the length does not include.
    expect.insert(expect.end(), {0x85, 0xFF, uint8_t(8 + caption.size()), 0, 1, 0, 0, 12});
    expect.insert(expect.end(), caption.begin(), caption.end());
    expect.push_back(0);  // pad byte after the odd-length caption (the work buffer starts zeroed)
    expect.insert(expect.end(), {0xAA, 2});
    const Bytes body = BodyBytes();
    // The sizes must agree before the loop, because it indexes expect by the length of body.
    ASSERT_EQ(body.size(), expect.size());
    for (size_t i = 0; i < body.size(); ++i) ASSERT_EQ(body[i], expect[i]) << "byte " << i;
    EXPECT_EQ(Attachment("QELD000.BMP"), "PAGES 3\n");
    EXPECT_EQ(AttachmentCompression(), NOTES_COMPRESS_ZLIB);  // 3841: Notes compresses it
    EXPECT_EQ(ImageCountItem(), 3.0);
    EXPECT_EQ(cd_.imageCount, 3);
    EXPECT_EQ(cd_.attachCount, 1);
    EXPECT_TRUE(Leftovers().empty());
}

// Asks for compression in each case and checks that name, content and Notes' own compression
// change together. A compressed file is renamed to TIF and stored as it is, while a file that
// stays as received is left to Notes to compress.
TEST_F(CdAttachTest, CompressionAndText) {
    struct Case {
        const char* name;
        const char* extension;
        const char* data;
        const char* attachment;
        const char* content;
        int compression;
        double count;
        const char* extensionAfter;
    };
    const Case cases[] = {
        {"compressed", "BMP", "PAGES 2\n", "QELD000.TIF", "TIFF:PAGES 2\n", NOTES_COMPRESS_NONE,
         2, "TIF"},
        {"compression fails", "BMP", "PAGES 2 NOMMR\n", "QELD000.BMP", "PAGES 2 NOMMR\n",
         NOTES_COMPRESS_ZLIB, 2, "BMP"},
        {"text is never compressed", "txt", "PAGES 4\n", "QELD000.txt", "PAGES 4\n",
         NOTES_COMPRESS_ZLIB, 0, "txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new note for each case, because AttachmentCompression reads the first $FILE item and
        // would otherwise see the one from the case before.
        NSFNoteClose(note_);
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOTES_OK);
        // A fresh context puts attachCount back to 0, so each case gets QELD000, and drops the
        // extension that the case before may have changed.
        cd_ = qeldf::CdStoreContext{};
        cd_.noteHandle = note_;
        cd_.dataCompression = 1;
        std::strcpy(cd_.extension, c.extension);
        DataFile(c.data);
        ASSERT_EQ(SetCd(0), 0);
        EXPECT_EQ(Attachment(c.attachment), c.content);
        EXPECT_EQ(AttachmentCompression(), c.compression);
        EXPECT_EQ(ImageCountItem(), c.count);
        EXPECT_STREQ(cd_.extension, c.extensionAfter);
        EXPECT_TRUE(Leftovers().empty());
    }
}

// With the project's own imaging module: a bilevel "BMP" (written by netpbm) becomes a TIFF
// attachment "QELD000.TIF" that Notes stores as given (3840), with its image counted.
TEST_F(CdAttachTest, RealImagingModuleCompressesBmpIntoTif) {
    const std::string libDir = QELDF_BUILD_LIB_DIR;
    if (!qeltest::FileExists(libDir + "/libQELDNMMR.so") ||
        !qeltest::FileExists(libDir + "/libqelDnX2P.so"))
        GTEST_SKIP() << "imaging modules not in this build";
    if (std::system("command -v ppmtobmp >/dev/null 2>&1") != 0) GTEST_SKIP() << "no netpbm";
    qeltest::ScopedVariable modules("LIBPATH", libDir);
    const std::string pbm = env().root() + "/page.pbm";
    std::string art = "P1\n16 4\n";
    // Sets a pixel where x + y is divisible by 3, so row 0 has them at x = 0, 3, 6, 9, 12 and 15.
    // The diagonals give both colours in each row.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) art += ((x + y) % 3 == 0) ? "1 " : "0 ";
    qeltest::WriteFile(pbm, art);
    const std::string bmp = env().storeDir() + "/QELT9001.TMP";
    ASSERT_EQ(std::system(("ppmtobmp -os2 -bpp=1 '" + pbm + "' > '" + bmp + "' 2>/dev/null").c_str()), 0);
    std::strcpy(cd_.dataFileName, bmp.c_str());
    cd_.dataCompression = 1;
    const int32_t format = QELDF_FORMAT_BMP;
    // Copied as raw bytes, so the number lands in the first four bytes of ddd whatever the
    // alignment of that field.
    std::memcpy(cd_.ddd, &format, sizeof format);
    ASSERT_EQ(SetCd(0), 0);
    EXPECT_STREQ(cd_.extension, "TIF");
    const std::string tif = Attachment("QELD000.TIF");
    ASSERT_GE(tif.size(), 4u);
    // TIFF files begin with II or MM depending on their byte order, and either is accepted. The
    // explicit length 4 is needed because the signature contains a null byte that would end a
    // plain C string.
    EXPECT_TRUE(tif.compare(0, 4, std::string("II*\0", 4)) == 0 ||
                tif.compare(0, 4, std::string("MM\0*", 4)) == 0);
    EXPECT_EQ(AttachmentCompression(), NOTES_COMPRESS_NONE);
    EXPECT_EQ(ImageCountItem(), 1.0);
    EXPECT_TRUE(Leftovers().empty());
}

// With the project's own imaging modules and import filters: each page of a two-page TIFF
// (made by netpbm and libtiff's tools) becomes a picture of the hotspot, in page order; a
// text file is shown through the text filter.
TEST_F(CdAttachTest, RealFiltersShowPagesAndText) {
    const std::string libDir = QELDF_BUILD_LIB_DIR;
    for (const char* lib : {"/libqelDnX2P.so", "/IPICT.so", "/ITEXT.so"})
        if (!qeltest::FileExists(libDir + lib)) GTEST_SKIP() << lib << " not in this build";
    if (std::system("command -v pnmtotiff >/dev/null && command -v tiffcp >/dev/null") != 0)
        GTEST_SKIP() << "no netpbm or libtiff tools";
    qeltest::ScopedVariable modules("LIBPATH", libDir);
    const std::string dir = env().root();
    // The 64 ones fill 16 by 4 pixels, a fully black page. Its inverse becomes the second page, so
    // the two pages differ.
    qeltest::WriteFile(dir + "/p.pbm", "P1\n16 4\n" + std::string(64, '1') + "\n");
    const std::string tif = env().storeDir() + "/QELT9002.TMP";
    // The single-page files are made in the root directory. Only the joined TIFF goes to the store
    // directory, where a stray page file would count as a leftover.
    const std::string cmd = "cd '" + dir + "' && pnmtotiff p.pbm > p1.tif 2>/dev/null && "
                            "pnminvert p.pbm | pnmtotiff > p2.tif 2>/dev/null && "
                            "tiffcp p1.tif p2.tif '" + tif + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::strcpy(cd_.dataFileName, tif.c_str());
    std::strcpy(cd_.extension, "TIF");
    std::strcpy(cd_.importFilter, "IPICT");
    std::strcpy(cd_.pcxImportFilter, "IPICT");
    const int32_t format = QELDF_FORMAT_TIF;
    std::memcpy(cd_.ddd, &format, sizeof format);
    ASSERT_EQ(SetCd(1), 0);
    EXPECT_EQ(cd_.imageCount, 2);
    std::vector<std::string> body = Body();
    // Four records open the hotspot and three close it. The size check keeps the two slices below
    // within the list, and the pictures lie between them.
    ASSERT_GE(body.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(body.begin(), body.begin() + 4),
              (std::vector<std::string>{"PARAGRAPH", "TEXT:", "PABREF", "BEGIN"}));
    EXPECT_EQ(std::vector<std::string>(body.end() - 3, body.end()),
              (std::vector<std::string>{"TEXT: - QELD000.TIF ", "END", "TEXT:"}));
    EXPECT_EQ(std::count(body.begin(), body.end(), "BMSEGMENT"), 2) << "one picture a page";
    EXPECT_TRUE(Leftovers().empty());

    NSFNoteClose(note_);
    ASSERT_EQ(NSFNoteCreate(db_, &note_), NOTES_OK);
    // The context is reused, so the count of attachments is reset by hand. ddd still holds the TIF
    // format; the extension and the import filter are what change for the text.
    cd_.noteHandle = note_;
    cd_.attachCount = 0;
    std::strcpy(cd_.extension, "TXT");
    std::strcpy(cd_.importFilter, "ITEXT");
    std::remove(tif.c_str());  // the store deletes its data file itself
    DataFile("first line\n");
    ASSERT_EQ(SetCd(1), 0);
    body = Body();
    EXPECT_EQ(cd_.imageCount, 0);
    // Searches for the line instead of comparing the whole list, so the test does not depend on
    // how the text filter divides its output into records.
    EXPECT_NE(std::find_if(body.begin(), body.end(),
                           [](const std::string& r) { return r.find("first line") != std::string::npos; }),
              body.end());
    EXPECT_TRUE(Leftovers().empty());
}

// Without the image modules the file is attached as received, with the count 0.
TEST_F(CdAttachTest, ImageModulesMissing) {
    const std::string empty = env().root() + "/nomodules";
    ASSERT_EQ(system(("mkdir -p '" + empty + "'").c_str()), 0);
    qeltest::ScopedVariable noModules("LIBPATH", empty);
    cd_.dataCompression = 1;
    DataFile("PAGES 2\n");
    std::string console;
    // Failed compression is only traced. The call still succeeds, and the image count is written
    // as 0 instead of being left out.
    ASSERT_EQ(SetCd(0, &console), 0);
    EXPECT_NE(console.find("qelSetCDRecord() : compress data fail."), std::string::npos);
    EXPECT_EQ(Attachment("QELD000.BMP"), "PAGES 2\n");
    EXPECT_EQ(AttachmentCompression(), NOTES_COMPRESS_ZLIB);
    EXPECT_EQ(ImageCountItem(), 0.0);
    EXPECT_TRUE(Leftovers().empty());
}

// Shows when pages are imported one by one and when the file is imported whole. The expected text
// tells the two apart: "PCX page 1" comes from a converted page, while the data's own words come
// from a direct import.
TEST_F(CdAttachTest, BitmapHotspots) {
    struct Case {
        const char* name;
        const char* extension;
        const char* data;
        std::vector<std::string> pictures;  // the records between begin and caption
    };
    // Pages are all or nothing. With "PAGES 3 BAD 2" the first page would convert, but the failure
    // at page two drops it, and the file is imported once as a whole. Data without images and text
    // files take that direct way too.
    const Case cases[] = {
        {"three pages", "TIF", "PAGES 3\n",
         {"TEXT:IMP:PCX page 1", "TEXT:IMP:PCX page 2", "TEXT:IMP:PCX page 3"}},
        {"page two fails", "TIF", "PAGES 3 BAD 2\n", {"TEXT:IMP:PAGES 3 BAD 2"}},
        {"no images", "TIF", "nothing to count\n", {"TEXT:IMP:nothing to count"}},
        {"text", "TXT", "PAGES 3 plain text\n", {"TEXT:IMP:PAGES 3 plain text"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NSFNoteClose(note_);
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOTES_OK);
        cd_.noteHandle = note_;
        cd_.attachCount = 0;
        std::strcpy(cd_.extension, c.extension);
        DataFile(c.data);
        ASSERT_EQ(SetCd(1), 0);
        const std::string name = std::string("QELD000.") + c.extension;
        // A picture hotspot has an empty text after the paragraph and another after the end
        // record. The icon hotspot has neither, so the list also proves which kind was built.
        std::vector<std::string> expect = {"PARAGRAPH", "TEXT:", "PABREF", "BEGIN"};
        expect.insert(expect.end(), c.pictures.begin(), c.pictures.end());
        expect.insert(expect.end(), {"TEXT: - " + name + " ", "END", "TEXT:"});
        EXPECT_EQ(Body(), expect);
        EXPECT_EQ(Attachment(name.c_str()), c.data);
        EXPECT_TRUE(Leftovers().empty());
    }
}

// When even the direct import fails the icon hotspot follows; when that fails too, nothing
// is attached and the result is 345.
TEST_F(CdAttachTest, FallBacks) {
    DataFile("FAIL to import\n");
    std::string console;
    ASSERT_EQ(SetCd(1, &console), 0);
    EXPECT_NE(console.find("setAttachmentHotSpotBitmap(): importCD"), std::string::npos);
    // The three bitmap records are the built-in picture, used as long as no icon file is set.
    const std::vector<std::string> icon = {"PARAGRAPH", "PABREF", "BEGIN", "GRAPHIC",
                                           "BMHEADER", "BMSEGMENT", "COLORTABLE",
                                           "TEXT: - QELD000.BMP ", "END"};
    EXPECT_EQ(Body(), icon);
    EXPECT_EQ(Attachment("QELD000.BMP"), "FAIL to import\n");
    EXPECT_TRUE(Leftovers().empty()) << "the failed filter's output is gone too";

    // An icon file that is no bitmap: no hotspot at all.
    const std::string bad = env().root() + "/bad.bmp";
    qeltest::WriteFile(bad, "IC not a picture");
    // A configured icon file takes the place of the built-in picture. The data file still makes
    // the import fail, so both ways of building a hotspot are now closed.
    std::strcpy(qeldf::Fio().settings.iconFile, bad.c_str());
    NSFNoteClose(note_);
    ASSERT_EQ(NSFNoteCreate(db_, &note_), NOTES_OK);
    cd_.noteHandle = note_;
    EXPECT_EQ(SetCd(1, &console), 345);
    EXPECT_NE(console.find("qelSetCDRecord() : cannot make an icon hotspot."), std::string::npos);
    // attachCount was not reset after the first call, so QELD001 is the name this call would have
    // used.
    EXPECT_EQ(Attachment("QELD001.BMP"), "<none>");
    EXPECT_TRUE(Leftovers().empty());
}

// With maxAttached 2 the numbers 0, 1 and 2 are given out, three names in all. The fourth call is
// refused with 343 and leaves attachCount at 3.
TEST_F(CdAttachTest, AttachmentNamesUpToMaxAttachedPlusOne) {
    qeldf::Fio().settings.maxAttached = 2;
    DataFile("PAGES 1\n");
    for (const char* name : {"QELD000.BMP", "QELD001.BMP", "QELD002.BMP"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(SetCd(0), 0);
        EXPECT_EQ(Attachment(name), "PAGES 1\n");
    }
    std::string console;
    EXPECT_EQ(SetCd(0, &console), 343);
    EXPECT_NE(console.find("newQELDName(): file count error"), std::string::npos);
    EXPECT_EQ(cd_.attachCount, 3);

    // The count is still 3, beyond the limit for maxAttached 0, so asking for a name directly
    // gives -1.
    qeldf::Fio().settings.maxAttached = 0;
    char name[16];
    qeltest::StdoutCapture quiet;
    EXPECT_EQ(qeldf::newQELDName(cd_, name), -1);
}

TEST_F(CdAttachTest, AttachFailureAndBadPath) {
    DataFile("PAGES 1\n");
    NotesFaultSet("NSFNoteAttachFile", 1, NOTES_ERR_DB_IO);
    std::string console;
    EXPECT_EQ(SetCd(0, &console), 343);
    EXPECT_NE(console.find("qelSetCDRecord() : file attach error."), std::string::npos);
    // The fault is cleared first, so the second 343 can only come from the empty path. The two
    // causes share a result and differ only in their trace.
    NotesFaultReset();
    std::strcpy(cd_.dataFileName, "");
    EXPECT_EQ(SetCd(0, &console), 343);
    EXPECT_NE(console.find("qelSetCDRecord() : cannot find attachment file."), std::string::npos);
}

// loadCD: a failure at the second of three files ends the hotspot there and still deletes
// all three files; with no files the hotspot is empty.
TEST_F(CdAttachTest, LoadCdFilesAndFailure) {
    // loadCD takes its files as one flat block of fixed-size entries. Entry i starts at i *
    // kCdFileEntrySize, and the zero fill ends each path.
    std::vector<char> list(3 * qeldf::kCdFileEntrySize, '\0');
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(env().storeDir() + "/part" + std::to_string(i) + ".cd");
        // Each part is a type word and one paragraph record. The length 4 is given because the
        // second byte is null.
        qeltest::WriteFile(files.back(), std::string("\x01\x00\x81\x02", 4));
        std::strcpy(list.data() + i * qeldf::kCdFileEntrySize, files.back().c_str());
    }
    NotesFaultSet("MailAddMessageBodyComposite", 2, NOTES_ERR_CD_FILE_IO);
    {
        qeltest::StdoutCapture quiet;
        EXPECT_EQ(qeldf::loadCD(note_, list.data(), "Body", "QELD000.TIF", 3), -6);
    }
    NotesFaultReset();
    for (const std::string& f : files) EXPECT_FALSE(qeltest::FileExists(f)) << f;
    // The last PARAGRAPH is the content of the first file. Caption and end record are absent
    // because the failure stops the hotspot before them.
    EXPECT_EQ(Body(), (std::vector<std::string>{"PARAGRAPH", "TEXT:", "PABREF", "BEGIN",
                                                "PARAGRAPH"}));

    NSFNoteClose(note_);
    ASSERT_EQ(NSFNoteCreate(db_, &note_), NOTES_OK);
    // A null list is accepted together with a count of 0, and the hotspot still gets its caption
    // and its end.
    EXPECT_EQ(qeldf::loadCD(note_, nullptr, "Body", "QELD000.TIF", 0), 0);
    EXPECT_EQ(Body(), (std::vector<std::string>{"PARAGRAPH", "TEXT:", "PABREF", "BEGIN",
                                                "TEXT: - QELD000.TIF ", "END", "TEXT:"}));
}

TEST_F(CdAttachTest, ImportCdResults) {
    DataFile("hello\n");
    struct Case {
        const char* name;
        const char* module;
        const char* input;
        int32_t result;
        const char* trace;
    };
    const std::string input = cd_.dataFileName;
    const std::string failing = env().storeDir() + "/failing.txt";
    qeltest::WriteFile(failing, "FAIL\n");
    // Each stage of the import has its own result: -1 when the library cannot be loaded, -3 when
    // it loads but lacks the filter's entry point, and -4 when the filter itself reports an error.
    // A null and an empty module name both give -1 but trace differently.
    const Case cases[] = {
        {"no module", nullptr, input.c_str(), -1, "importCD(): import library is not specified."},
        {"empty module", "", input.c_str(), -1, "importCD(): cannot load import library(1)."},
        {"unknown module", "NOSUCH", input.c_str(), -1, "importCD(): cannot load import library(1)."},
        {"no entry point", "QELDNMMR", input.c_str(), -3, "importCD(): cannot load import library(2)."},
        {"filter fails", "CDTFILT", failing.c_str(), -4, "importCD(): import library error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[260] = "";
        qeltest::StdoutCapture capture;
        EXPECT_EQ(qeldf::importCD(c.module, c.input, out, 0), c.result);
        EXPECT_NE(capture.finish().find(c.trace), std::string::npos);
        // failing.txt is in the store directory on purpose and is not the current data file, so it
        // is the one name expected. A temporary output left by a failed import would appear beside
        // it.
        EXPECT_EQ(Leftovers(), std::vector<std::string>{"failing.txt"});
    }
    char out[260] = "";
    ASSERT_EQ(qeldf::importCD("CDTFILT", input.c_str(), out, 0), 0);
    const Bytes made = ReadBytes(out);
    EXPECT_EQ(Names(Walk(made, 2)), std::vector<std::string>{"TEXT:IMP:hello"});
    // rfind with position 0 matches only at the start, so this checks that the output was created
    // in the store directory under a QELT name. It still exists after the call, since it was read
    // back above.
    EXPECT_EQ(std::string(out).rfind(env().storeDir() + "/QELT", 0), 0u) << out;
}

}  // namespace
}  // namespace qeldf_test
