// attach_compress_test.cc - compressed attachments: files below, at and above the size that is
// compressed whole, read from files that report their size or not, come back whole and are stored as
// independent pieces (raw where compression does not pay) in full chunk rows, the larger ones
// compressed a batch at a time on several cores into the same pieces; the file object still
// says "compressed" with the file's size; objects stored earlier as one zlib stream (small and
// large, at any zlib level) read back the same, and refuse damage alike.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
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

class AttachCompressTest : public AttachFixture {
protected:
    // Checks the stored form of a saved note's attachment of bytes: the sizes, full chunk rows but
    // the last, exactly the pieces of bytes.
    void expectStoredAsPieces(Sql& sql, NotesNoteId id, const std::string& bytes, Fill fill) {
        const int64_t object = objectOf(id);
        EXPECT_EQ(objectField(object, "compression"), std::to_string(kKindPieces));
        EXPECT_EQ(objectField(object, "size"), std::to_string(bytes.size()));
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
        ExpectPiecesOf(stored, bytes, fill);
        if (bytes.size() >= 100 * 1024 && fill == Fill::kMixed) {
            EXPECT_LT(stored.size(), bytes.size() * 3 / 4) << "the text halves were not compressed";
        }
    }
};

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
        {"streamed: exactly one batch", kBatch, Fill::kText},
        {"streamed: one batch and one byte", kBatch + 1, Fill::kMixed},
        {"streamed: all random", 3 * kBatch + kPiece, Fill::kRandom},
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

        expectStoredAsPieces(sql, id, bytes, c.fill);
    }
}

// A file whose size says less than it holds (one growing while it is read; here a file of
// /proc, which reports size 0) is read up to the whole-file limit first; past it, what was read
// begins the streamed pieces. Either way the pieces are those of a file of the same bytes. The
// file is the environment of a child process, so its bytes are known exactly.
TEST_F(AttachCompressTest, FilesLargerThanTheirSizeSaysAreStoredAsTheSamePieces) {
    struct Case {
        const char* name;
        size_t strings;  // environment strings of 100,000 bytes each (and their NUL)
    };
    const Case cases[] = {
        {"within the whole-file limit", 3},
        {"past the whole-file limit", 12},
    };
    Sql sql(env.path("cmp.nsf"));
    ASSERT_TRUE(sql.ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> strings;
        std::string bytes;
        for (size_t i = 0; i < c.strings; ++i) {
            std::string text = Bytes(100000, i, Fill::kText);
            for (char& ch : text) {
                if (ch == '\0' || ch == '=') ch = '.';
            }
            strings.push_back("V" + std::to_string(i) + "=" + text);
            bytes += strings.back();
            bytes += '\0';
        }
        std::vector<char*> envp;
        for (std::string& e : strings) envp.push_back(e.data());
        envp.push_back(nullptr);
        char sleepPath[] = "/bin/sleep";
        char seconds[] = "60";
        char* argv[] = {sleepPath, seconds, nullptr};
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::execve(sleepPath, argv, envp.data());
            ::_exit(127);
        }
        const std::string file = "/proc/" + std::to_string(child) + "/environ";
        // The environment is there once the child runs the new program.
        std::string seen;
        for (int tries = 0; tries < 500 && seen != bytes; ++tries) {
            ::usleep(2000);
            seen = notes_test::ReadFile(file);
        }
        struct stat st{};
        const bool sizeSaysLess = ::stat(file.c_str(), &st) == 0 && st.st_size == 0;
        const NotesNoteId id = seen == bytes ? attachAndSave(file) : 0;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ASSERT_TRUE(seen == bytes) << "the child's environment did not appear";
        ASSERT_TRUE(sizeSaysLess) << "the file reports its size";
        ASSERT_NE(id, 0u);
        NotesStatus s = NOTES_OK;
        EXPECT_TRUE(extract(id, &s) == bytes) << "extracted bytes differ";
        EXPECT_EQ(Code(s), "0");
        expectStoredAsPieces(sql, id, bytes, Fill::kText);
    }
}

// However many threads compress and decode a large attachment (the NOTES.INI setting; none: the
// caller alone), its stored bytes are the same and it reads back whole.
TEST_F(AttachCompressTest, TheThreadsDoNotChangeTheStoredForm) {
    const std::string bytes = Bytes(5 * kBatch + 3 * kPiece + 1000, 77, Fill::kMixed);
    const std::string src = env.path("src.bin");
    WriteBytes(src, bytes);
    Sql sql(env.path("cmp.nsf"));
    ASSERT_TRUE(sql.ok());
    std::string first;
    for (const char* threads : {"0", "1", "3", "7", "many"}) {
        SCOPED_TRACE(std::string("AttachmentThreads=") + threads);
        env.writeIni({"[Notes]", "Directory=" + env.dataDir(), "ServersDirectory=" + env.serversDir(),
                      "UserName=CN=Test User/O=Acme", std::string("AttachmentThreads=") + threads});
        const NotesNoteId id = attachAndSave(src);
        ASSERT_NE(id, 0u);
        const std::string stored = sql.stored(objectOf(id));
        if (first.empty()) {
            first = stored;
            ExpectPiecesOf(stored, bytes, Fill::kMixed);
        }
        EXPECT_TRUE(stored == first) << "stored bytes differ";
        NotesStatus s = NOTES_OK;
        EXPECT_TRUE(extract(id, &s) == bytes) << "extracted bytes differ";
        EXPECT_EQ(Code(s), "0");
    }
}

// Objects stored as one zlib stream by earlier versions, large ones too, read back as before.
TEST_F(AttachCompressTest, LargeObjectsStoredAsOneZlibStreamReadBackTheSame) {
    const std::string bytes = Bytes(3 * kBatch + 777, 43);
    const std::string src = env.path("src.bin");
    WriteBytes(src, bytes);
    Sql sql(env.path("cmp.nsf"));
    ASSERT_TRUE(sql.ok());
    for (int level : {Z_BEST_SPEED, Z_DEFAULT_COMPRESSION}) {
        SCOPED_TRACE(level);
        const NotesNoteId id = attachAndSave(src);
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(sql.replaceStored(objectOf(id), Deflate(bytes, level), kKindZlib));
        NotesStatus s = NOTES_OK;
        EXPECT_TRUE(extract(id, &s) == bytes) << "extracted bytes differ";
        EXPECT_EQ(Code(s), "0");
    }
}

TEST_F(AttachCompressTest, ObjectsStoredAsOneZlibStreamOfAnyLevelReadBackTheSame) {
    // Small objects written before the pieces form, at zlib's default level and its extremes.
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
