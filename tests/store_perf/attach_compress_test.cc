// attach_compress_test.cc - compressed attachments: files below, at and above the size that is
// compressed whole come back whole; the whole ones are stored as independent pieces (raw where
// compression does not pay), the larger ones as one ordinary zlib stream, in full chunk rows;
// the file object still says "compressed" with the file's size; objects stored as one zlib
// stream (small ones too, at any zlib level) read back the same, and refuse damage alike.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "attach_support.h"

using namespace notes_test;
using namespace store_perf_test;

namespace {

// Checks that stored holds exactly the pieces of bytes: each header's fields, the raw pieces
// byte for byte, the compressed ones inflating to their source; pieces that do not shrink by a
// sixteenth raw, the others compressed.
void ExpectPiecesOf(const std::string& stored, const std::string& bytes, Fill fill) {
    std::vector<Piece> pieces;
    ASSERT_TRUE(SplitPieces(stored, &pieces)) << "the headers do not add up to the stored data";
    ASSERT_EQ(pieces.size(), (bytes.size() + kPiece - 1) / kPiece);
    for (size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE("piece " + std::to_string(i));
        const Piece& p = pieces[i];
        const std::string source = bytes.substr(i * kPiece, kPiece);
        EXPECT_EQ(p.reserved1, 0);
        EXPECT_EQ(p.reserved2, 0);
        EXPECT_EQ(p.original, source.size());
        EXPECT_EQ(p.adler, Adler(source));
        const bool raw = fill == Fill::kRandom || fill == Fill::kSymbols176 ||
                         (fill == Fill::kMixed && (i * kPiece) % 0x10000 < 0x8000);
        const int method = raw || source.size() == 1 ? 0 : 1;
        EXPECT_EQ(p.method, method) << (method == 0 ? "kept raw" : "compressed");
        if (p.method == 0) {
            EXPECT_EQ(p.stored, p.original);
            EXPECT_TRUE(p.body == source) << "raw piece differs from its source";
        } else {
            EXPECT_LE(p.stored, p.original - p.original / 16) << "kept though it saves too little";
            bool ok = false;
            EXPECT_TRUE(PieceBytes(p, &ok) == source && ok) << "does not inflate to its source";
        }
    }
}

class AttachCompressTest : public AttachFixture {};

TEST_F(AttachCompressTest, FilesOnBothSidesOfTheWholeFileSizeRoundTripInTheirStoredForm) {
    struct Case {
        const char* name;
        size_t size;
        Fill fill;
    };
    const Case cases[] = {
        {"empty", 0, Fill::kMixed},
        {"one byte", 1, Fill::kText},
        {"exactly one piece", kPiece, Fill::kText},
        {"one piece and one byte", kPiece + 1, Fill::kMixed},
        {"all random", 100 * 1024, Fill::kRandom},
        {"all text", 100 * 1024, Fill::kText},
        {"mixed", 100 * 1024, Fill::kMixed},
        {"128 byte values: shrinks by an eighth", 100 * 1024, Fill::kSymbols128},
        {"176 byte values: shrinks by less than a sixteenth", 100 * 1024, Fill::kSymbols176},
        {"over one chunk row", kChunk + 1, Fill::kRandom},
        {"largest compressed whole", kOnePiece, Fill::kMixed},
        {"one byte more: streamed", kOnePiece + 1, Fill::kMixed},
        {"streamed over several batches", 20 * 1024 * 1024 + 3, Fill::kMixed},
    };
    Sql sql(env.path("cmp.nsf"));
    ASSERT_TRUE(sql.ok());
    uint64_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = Bytes(c.size, seed++, c.fill);
        const std::string src = env.path("src.bin");
        WriteBytes(src, bytes);
        const NotesNoteId id = attachAndSave(src);
        ASSERT_NE(id, 0u);
        NotesStatus s = NOTES_OK;
        EXPECT_TRUE(extract(id, &s) == bytes) << "extracted bytes differ";
        EXPECT_EQ(Code(s), "0");

        // The file object says compressed, with the file's size, whatever the stored form.
        NotesNoteHandle note = 0;
        ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOTES_OK);
        NotesBlockRef item, value;
        uint32_t length = 0;
        ASSERT_EQ(NSFItemInfo(note, "$FILE", 5, &item, nullptr, &value, &length), NOTES_OK);
        ASSERT_GE(length, 22u);
        const auto* v = static_cast<const unsigned char*>(NotesBlockLock(value));
        EXPECT_EQ(v[12] | (v[13] << 8), NOTES_COMPRESS_ZLIB);
        uint32_t size = 0;
        std::memcpy(&size, v + 18, 4);
        EXPECT_EQ(size, c.size);
        NotesBlockUnlock(value);
        NSFNoteClose(note);

        // Stored: the sizes, full chunk rows but the last, pieces or one zlib stream.
        const int64_t object = objectOf(id);
        const bool whole = c.size <= kOnePiece;
        EXPECT_EQ(objectField(object, "compression"), std::to_string(whole ? kKindPieces : kKindZlib));
        EXPECT_EQ(objectField(object, "size"), std::to_string(c.size));
        const std::vector<std::string> chunks = sql.chunks(object);
        std::string stored;
        for (size_t i = 0; i < chunks.size(); ++i) {
            if (i + 1 < chunks.size()) {
                EXPECT_EQ(chunks[i].size(), kChunk) << "chunk " << i;
            }
            EXPECT_FALSE(chunks[i].empty()) << "chunk " << i;
            stored += chunks[i];
        }
        EXPECT_EQ(objectField(object, "stored_size"), std::to_string(stored.size()));
        if (whole) {
            ExpectPiecesOf(stored, bytes, c.fill);
        } else {
            std::string back(bytes.size() + 1, '\0');
            uLongf got = back.size();
            EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &got,
                                 reinterpret_cast<const Bytef*>(stored.data()), stored.size()),
                      Z_OK);
            back.resize(got);
            EXPECT_TRUE(back == bytes) << "not one zlib stream of the file";
        }
        if (c.size >= 100 * 1024 && c.fill == Fill::kMixed) {
            EXPECT_LT(stored.size(), c.size * 3 / 4) << "the text halves were not compressed";
        }
    }
}

TEST_F(AttachCompressTest, ObjectsStoredAsOneZlibStreamOfAnyLevelReadBackTheSame) {
    // Small objects written before the pieces form, at zlib's default level and its extremes
    // (large ones are still written as one stream: the streamed cases above read them back).
    const std::string bytes = Bytes(700 * 1024 + 5, 42);
    const std::string src = env.path("src.bin");
    WriteBytes(src, bytes);
    Sql sql(env.path("cmp.nsf"));
    ASSERT_TRUE(sql.ok());
    for (int level : {Z_DEFAULT_COMPRESSION, Z_NO_COMPRESSION, Z_BEST_SPEED, Z_BEST_COMPRESSION}) {
        SCOPED_TRACE(level);
        const NotesNoteId id = attachAndSave(src);
        ASSERT_NE(id, 0u);
        const std::string stream = Deflate(bytes, level);
        ASSERT_FALSE(stream.empty());
        ASSERT_TRUE(sql.replaceStored(objectOf(id), stream, kKindZlib));
        EXPECT_GT(sql.chunks(objectOf(id)).size(), 1u) << "a stream over several chunk rows";
        NotesStatus s = NOTES_OK;
        EXPECT_TRUE(extract(id, &s) == bytes) << "extracted bytes differ";
        EXPECT_EQ(Code(s), "0");
    }
    // The reader still refuses a stream that stops short.
    const NotesNoteId id = attachAndSave(src);
    std::string cut = Deflate(bytes, Z_DEFAULT_COMPRESSION);
    cut.resize(cut.size() - 1);
    ASSERT_TRUE(sql.replaceStored(objectOf(id), cut, kKindZlib));
    NotesStatus s = NOTES_OK;
    extract(id, &s);
    EXPECT_EQ(Code(s), Code(NOTES_ERR_OBJECT_DAMAGED));
}

TEST_F(AttachCompressTest, DamagedZlibStreamsAreRefusedBySmallAndLargeObjectsAlike) {
    // A small object is read back in one piece, a large one streamed: both refuse the same.
    struct Case {
        const char* name;
        int cut;        // bytes taken off the stream's end (negative: bytes added after it)
        int sizeDelta;  // change of the recorded original size
        bool whole;     // the data come back
    };
    const Case cases[] = {
        {"intact", 0, 0, true},
        {"one byte short", 1, 0, false},
        {"a byte after the end", -1, 0, false},
        {"recorded size one less", 0, -1, false},
        {"recorded size one more", 0, 1, false},
    };
    Sql sql(env.path("cmp.nsf"));
    ASSERT_TRUE(sql.ok());
    for (size_t size : {size_t{300 * 1024}, kOnePiece + 4096}) {
        const std::string bytes = Bytes(size, size);
        const std::string src = env.path("src.bin");
        WriteBytes(src, bytes);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " bytes");
            const NotesNoteId id = attachAndSave(src);
            ASSERT_NE(id, 0u);
            std::string stream = Deflate(bytes, Z_DEFAULT_COMPRESSION);
            if (c.cut > 0) stream.resize(stream.size() - static_cast<size_t>(c.cut));
            if (c.cut < 0) stream.append(static_cast<size_t>(-c.cut), '\x01');
            ASSERT_TRUE(sql.replaceStored(objectOf(id), stream, kKindZlib));
            ASSERT_TRUE(sql.setSize(objectOf(id), static_cast<int64_t>(size) + c.sizeDelta));
            expectExtracted(id, bytes, c.whole);
        }
    }
}

}  // namespace
