// attach_pieces_test.cc - attachments stored as independent pieces: every kind of damage to the
// pieces or to the object's row, in a small object or in any batch of a large one, is refused
// with the damaged-object status and leaves no half file; copies of such an object (small or
// streamed), to another database and within one, keep its stored form and bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "attach_support.h"

using namespace notes_test;
using namespace store_perf_test;

namespace {

// The source of the damage cases: pieces 0 and 2 random (raw), 1 and 3 text (compressed), the
// last one short.
constexpr size_t kSourceSize = 3 * kPiece + 4101;

using Mutation = void (*)(std::vector<Piece>&);

// Leaves the pieces as the store wrote them, for the control case and for the cases that change
// nothing but the object's row.
void Intact(std::vector<Piece>&) {}

// Replaces the compressed piece p by a valid stream of one byte less than it promises.
void InflatesShort(Piece& p) {
    bool ok = false;
    std::string bytes = PieceBytes(p, &ok);
    bytes.pop_back();
    p.body = RawDeflate(bytes);
    // The stored length follows the new body, so the next header is still found where it should
    // be. The original length and checksum stay those of the full piece, which makes the missing
    // byte the thing to detect.
    p.stored = static_cast<uint32_t>(p.body.size());
}

class AttachPiecesTest : public AttachFixture {
protected:
    void SetUp() override {
        AttachFixture::SetUp();
        bytes = Bytes(kSourceSize, 7);
        src = env.path("src.bin");
        WriteBytes(src, bytes);
    }

    // Attaches file (of size bytes, in count pieces: those of even number raw, the others
    // compressed), applies mutate to its stored pieces and writes them back in rows of chunk
    // bytes as stored form kind, its recorded size changed by sizeDelta. *id gets the note.
    void attachDamaged(Sql& sql, const std::string& file, size_t size, size_t count, Mutation mutate,
                       int kind, int64_t sizeDelta, size_t chunk, NotesNoteId* id) {
        *id = attachAndSave(file);
        ASSERT_NE(*id, 0u);
        const int64_t object = objectOf(*id);
        std::vector<Piece> pieces;
        ASSERT_TRUE(SplitPieces(sql.stored(object), &pieces));
        ASSERT_EQ(pieces.size(), count);
        for (size_t i = 0; i < count; ++i) {
            ASSERT_EQ(pieces[i].method, static_cast<int>(i % 2)) << "piece " << i;
        }
        mutate(pieces);
        ASSERT_TRUE(sql.replaceStored(object, JoinPieces(pieces), kind, chunk));
        ASSERT_TRUE(sql.setSize(object, static_cast<int64_t>(size) + sizeDelta));
    }

    std::string bytes, src;
};

TEST_F(AttachPiecesTest, DamagedPiecesAndRowsAreRefused) {
    struct Case {
        const char* name;
        Mutation mutate;
        int64_t sizeDelta = 0;  // change of the recorded original size
        int kind = kKindPieces;  // the recorded stored form
        bool whole = false;      // the data come back
    };
    const Case cases[] = {
        {"intact", Intact, 0, kKindPieces, true},
        {"unknown method", [](std::vector<Piece>& p) { p[0].method = 2; }},
        {"reserved byte set", [](std::vector<Piece>& p) { p[1].reserved1 = 1; }},
        {"reserved word set", [](std::vector<Piece>& p) { p[2].reserved2 = 0x100; }},
        {"raw piece: original length one less", [](std::vector<Piece>& p) { --p[0].original; }},
        {"raw piece: stored length one less, body too",
         [](std::vector<Piece>& p) {
             --p[0].stored;
             p[0].body.pop_back();
         }},
        {"raw piece: original and stored length one less, body too",
         [](std::vector<Piece>& p) {
             --p[0].original;
             --p[0].stored;
             p[0].body.pop_back();
         }},
        {"compressed piece: original length one less", [](std::vector<Piece>& p) { --p[1].original; }},
        {"compressed piece: stored length one more", [](std::vector<Piece>& p) { ++p[1].stored; }},
        {"compressed piece: stored length one less", [](std::vector<Piece>& p) { --p[1].stored; }},
        {"compressed piece cut short",
         [](std::vector<Piece>& p) {
             p[1].body.pop_back();
             --p[1].stored;
         }},
        {"compressed piece: a byte after its stream",
         [](std::vector<Piece>& p) {
             p[1].body.push_back('\0');
             ++p[1].stored;
         }},
        {"compressed piece inflates one byte short", [](std::vector<Piece>& p) { InflatesShort(p[1]); }},
        {"raw piece called compressed", [](std::vector<Piece>& p) { p[0].method = 1; }},
        {"compressed piece called raw", [](std::vector<Piece>& p) { p[3].method = 0; }},
        {"a byte of a raw piece changed", [](std::vector<Piece>& p) { p[2].body[100] ^= 1; }},
        {"checksum of a compressed piece changed", [](std::vector<Piece>& p) { p[1].adler ^= 1; }},
        {"last piece gives one byte more",
         [](std::vector<Piece>& p) {
             bool ok = false;
             std::string bytes = PieceBytes(p[3], &ok) + "x";
             p[3].body = RawDeflate(bytes);
             p[3].stored = static_cast<uint32_t>(p[3].body.size());
             p[3].original = static_cast<uint32_t>(bytes.size());
             p[3].adler = Adler(bytes);
         }},
        {"pieces cut one byte early (every one but the last gives a full piece)",
         [](std::vector<Piece>& p) {
             bool ok = false;
             const std::string bytes = p[0].body.back() + PieceBytes(p[1], &ok);
             p[0].body.pop_back();
             p[0].original = p[0].stored = static_cast<uint32_t>(p[0].body.size());
             p[0].adler = Adler(p[0].body);
             p[1].body = RawDeflate(bytes);
             p[1].stored = static_cast<uint32_t>(p[1].body.size());
             p[1].original = static_cast<uint32_t>(bytes.size());
             p[1].adler = Adler(bytes);
         }},
        {"a piece in the middle missing", [](std::vector<Piece>& p) { p.erase(p.begin() + 2); }},
        {"the last piece missing", [](std::vector<Piece>& p) { p.pop_back(); }},
        {"a piece after the last one", [](std::vector<Piece>& p) { p.push_back(p[3]); }},
        {"a byte after the last piece", [](std::vector<Piece>& p) { p[3].body.push_back('\0'); }},
        {"half a header after the last piece",
         [](std::vector<Piece>& p) { p[3].body.append(kHeader / 2, '\0'); }},
        {"recorded size one less", Intact, -1},
        {"recorded size one more", Intact, 1},
        {"recorded size past the whole-file limit", Intact,
         static_cast<int64_t>(kOnePiece + 1 - kSourceSize)},
        {"recorded size zero", Intact, -static_cast<int64_t>(kSourceSize)},
        {"recorded as one zlib stream", Intact, 0, kKindZlib},
        {"an unknown stored form", Intact, 0, 3},
    };
    Sql sql(env.path("cmp.nsf"));
    ASSERT_TRUE(sql.ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotesNoteId id = 0;
        ASSERT_NO_FATAL_FAILURE(
            attachDamaged(sql, src, kSourceSize, 4, c.mutate, c.kind, c.sizeDelta, kChunk, &id));
        expectExtracted(id, bytes, c.whole);
    }
}

// A large object, streamed in batches of pieces and decoded on several cores, refuses damage in
// any batch as the small one does, and reads back however its rows are cut.
TEST_F(AttachPiecesTest, DamageInAnyBatchOfALargeObjectIsRefused) {
    // Two full batches and five pieces more, the last one short: pieces of even number raw,
    // of odd number compressed.
    constexpr size_t kPieces = 2 * 64 + 5;
    constexpr size_t kLargeSize = (kPieces - 1) * kPiece + 999;
    const std::string large = Bytes(kLargeSize, 11);
    const std::string largeSrc = env.path("large.bin");
    WriteBytes(largeSrc, large);
    struct Case {
        const char* name;
        Mutation mutate;
        int64_t sizeDelta = 0;
        size_t chunk = kChunk;  // bytes per chunk row
        bool whole = false;
    };
    const Case cases[] = {
        {"intact", Intact, 0, kChunk, true},
        {"intact, rows of 1000 bytes", Intact, 0, 1000, true},
        {"intact, rows of a piece and a header", Intact, 0, kPiece + 16, true},
        {"checksum of a compressed piece of the second batch", [](std::vector<Piece>& p) { p[65].adler ^= 1; }},
        {"checksum of the last piece", [](std::vector<Piece>& p) { p.back().adler ^= 0x10000; }},
        {"a byte of a raw piece of the third batch", [](std::vector<Piece>& p) { p[130].body[5] ^= 0x80; }},
        {"a compressed piece of the first batch inflates short", [](std::vector<Piece>& p) { InflatesShort(p[63]); }},
        {"unknown method at the start of a batch", [](std::vector<Piece>& p) { p[64].method = 7; }},
        {"reserved byte set in the last piece", [](std::vector<Piece>& p) { p.back().reserved1 = 1; }},
        {"the first piece of the second batch missing", [](std::vector<Piece>& p) { p.erase(p.begin() + 64); }},
        {"the last piece missing", [](std::vector<Piece>& p) { p.pop_back(); }},
        {"a piece after the last one", [](std::vector<Piece>& p) { p.push_back(p[1]); }},
        {"half a header after the last piece", [](std::vector<Piece>& p) { p.back().body.append(kHeader / 2, '\0'); }},
        {"recorded size one less", Intact, -1},
        {"recorded size one more", Intact, 1},
        {"recorded size a piece less", Intact, -static_cast<int64_t>(kPiece)},
    };
    Sql sql(env.path("cmp.nsf"));
    ASSERT_TRUE(sql.ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotesNoteId id = 0;
        ASSERT_NO_FATAL_FAILURE(attachDamaged(sql, largeSrc, kLargeSize, kPieces, c.mutate, kKindPieces,
                                              c.sizeDelta, c.chunk, &id));
        expectExtracted(id, large, c.whole);
    }
}

// However the stored bytes are cut into chunk rows, they read back the same; a row beyond
// the recorded stored size is damage, whether the rows before it hold that size in one row
// or in several.
TEST_F(AttachPiecesTest, ChunkRowsAreReadHoweverTheBytesAreCut) {
    Sql sql(env.path("cmp.nsf"));
    ASSERT_TRUE(sql.ok());
    struct Case {
        const char* name;
        size_t chunk;     // bytes per row (0: all but the last byte in the first)
        bool extraRow;    // a row after the recorded stored size
    };
    const Case cases[] = {
        {"one row", kChunk, false},
        {"the last byte in a row of its own", 0, false},
        {"rows of 1000 bytes", 1000, false},
        {"rows of a piece and a header", kPiece + 16, false},
        {"one row and a row after it", kChunk, true},
        {"rows of 1000 bytes and a row after them", 1000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NotesNoteId id = attachAndSave(src);
        ASSERT_NE(id, 0u);
        const int64_t object = objectOf(id);
        const std::string stored = sql.stored(object);
        // The cases cut the bytes anew from a known start: one row, which also means that cutting
        // at kChunk gives one row again.
        ASSERT_EQ(sql.chunks(object).size(), 1u) << "made as one row";
        // With 0 the first row takes all but one byte, and the loop in replaceStored then writes
        // the last byte as a second row.
        const size_t chunk = c.chunk == 0 ? stored.size() - 1 : c.chunk;
        // A kind of -1 leaves the recorded stored form as it is.
        ASSERT_TRUE(sql.replaceStored(object, stored, -1, chunk));
        if (c.extraRow) {
            // addChunk does not touch stored_size, so these 16 bytes lie past the recorded end.
            ASSERT_TRUE(sql.addChunk(object, std::string(16, '\0')));
        }
        expectExtracted(id, bytes, !c.extraRow);
    }
}

TEST_F(AttachPiecesTest, CopiesKeepTheStoredFormAndBytes) {
    // A small object and one streamed in batches (three and a half batches).
    const std::string large = Bytes(3 * 64 * kPiece + 17 * kPiece + 5, 21);
    const std::string largeSrc = env.path("large.bin");
    WriteBytes(largeSrc, large);
    NotesDbHandle other = CreateOpen("copy.nsf");
    ASSERT_NE(other, 0);
    Sql source(env.path("cmp.nsf"));
    ASSERT_TRUE(source.ok());
    for (const auto& [file, content] : {std::pair{src, bytes}, std::pair{largeSrc, large}}) {
        SCOPED_TRACE(std::to_string(content.size()) + " bytes");
        const NotesNoteId id = attachAndSave(file);
        ASSERT_NE(id, 0u);
        const int64_t object = objectOf(id);
        const std::string stored = source.stored(object);
        ASSERT_FALSE(stored.empty());
        struct Case {
            const char* name;
            NotesDbHandle dest;
            const char* file;
        };
        const Case cases[] = {{"to another database", other, "copy.nsf"}, {"within one", db, "cmp.nsf"}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            NotesNoteId copied = 0;
            ASSERT_EQ(Code(NSFDbCopyNote(db, nullptr, c.dest, nullptr, id, &copied)), "0");
            const int64_t copy = objectOf(copied, c.file);
            if (c.dest == db) {
                EXPECT_NE(copy, object) << "a new object";
            }
            EXPECT_EQ(objectField(copy, "compression", c.file), std::to_string(kKindPieces));
            EXPECT_EQ(objectField(copy, "size", c.file), std::to_string(content.size()));
            EXPECT_EQ(objectField(copy, "stored_size", c.file), std::to_string(stored.size()));
            Sql dest(env.path(c.file));
            ASSERT_TRUE(dest.ok());
            EXPECT_TRUE(dest.stored(copy) == stored) << "stored bytes differ";
            NotesStatus s = NOTES_OK;
            EXPECT_TRUE(extract(copied, &s, c.dest) == content) << "extracted bytes differ";
            EXPECT_EQ(Code(s), "0");
        }
        // The copies stand on their own once the original is gone.
        ASSERT_EQ(NSFNoteDelete(db, id, NOTES_DELETE_FORCE), NOTES_OK);
        EXPECT_EQ(Query(env.path("cmp.nsf"), "SELECT count(*) FROM objects WHERE id = " +
                                                 std::to_string(object)),
                  "0");
        EXPECT_EQ(Query(env.path("copy.nsf"), "SELECT count(*) FROM objects WHERE note_id IS NULL"), "0");
    }
    NSFDbClose(other);
}

}  // namespace
