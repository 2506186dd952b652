// attach_compress_test.cc - compressed attachments: files below, at and above the size that is
// compressed in one piece come back whole and are stored as one ordinary zlib stream in full
// chunk rows; objects whose stream was made at other zlib levels read back the same; small and
// large objects whose stream or sizes do not agree are refused alike.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "inotes.h"
#include "notes_env.h"

using namespace notes_test;

namespace {

constexpr size_t kChunk = 256 * 1024;       // bytes per chunk row
constexpr size_t kOnePiece = 1024 * 1024;  // largest file compressed in one piece

// Per 64 KB: half pseudo-random bytes, half repeated text, like scanned pages beside text.
std::string MixedBytes(size_t n, uint64_t seed) {
    std::string out(n, '\0');
    uint64_t state = 0x9e3779b97f4a7c15ull ^ (seed * 0xff51afd7ed558ccdull);
    static const char kText[] = "page of a stored document, ";
    for (size_t i = 0; i < n; ++i) {
        if ((i & 0xFFFF) < 0x8000) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            out[i] = static_cast<char>(state);
        } else {
            out[i] = kText[i % (sizeof kText - 1)];
        }
    }
    return out;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

// A direct connection to a database file, for reading and rewriting object rows.
class Sql {
public:
    explicit Sql(const std::string& file) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
        }
        if (db_) sqlite3_busy_timeout(db_, 5000);
    }
    ~Sql() { sqlite3_close(db_); }
    Sql(const Sql&) = delete;
    Sql& operator=(const Sql&) = delete;
    bool ok() const { return db_ != nullptr; }

    // The chunk rows of an object in order.
    std::vector<std::string> chunks(int64_t objectId) {
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_, "SELECT data FROM object_chunks WHERE object_id = ? ORDER BY seq",
                           -1, &st, nullptr);
        sqlite3_bind_int64(st, 1, objectId);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const char* p = static_cast<const char*>(sqlite3_column_blob(st, 0));
            out.emplace_back(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, 0)));
        }
        sqlite3_finalize(st);
        return out;
    }

    // Replaces an object's stored stream by stream, cut into chunk rows as the library cuts
    // them. True when every statement succeeded.
    bool replaceStream(int64_t objectId, const std::string& stream) {
        bool ok = exec("BEGIN IMMEDIATE");
        ok = ok && run("DELETE FROM object_chunks WHERE object_id = ?", objectId, 0, nullptr, 0);
        int64_t seq = 0;
        for (size_t at = 0; ok && at < stream.size(); at += kChunk, ++seq) {
            const size_t n = std::min(kChunk, stream.size() - at);
            ok = run("INSERT INTO object_chunks(object_id, seq, data) VALUES (?, ?, ?)", objectId,
                     seq, stream.data() + at, n);
        }
        ok = ok && run("UPDATE objects SET stored_size = ?2 WHERE id = ?1", objectId,
                       static_cast<int64_t>(stream.size()), nullptr, 0);
        return exec(ok ? "COMMIT" : "ROLLBACK") && ok;
    }

    // Sets an object's recorded original size.
    bool setSize(int64_t objectId, int64_t size) {
        return run("UPDATE objects SET size = ?2 WHERE id = ?1", objectId, size, nullptr, 0);
    }

private:
    bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    bool run(const char* sql, int64_t a, int64_t b, const char* blob, size_t n) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) return false;
        sqlite3_bind_int64(st, 1, a);
        if (sqlite3_bind_parameter_count(st) >= 2) sqlite3_bind_int64(st, 2, b);
        if (blob) sqlite3_bind_blob64(st, 3, blob, n, SQLITE_TRANSIENT);
        const bool ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
        return ok;
    }
    sqlite3* db_ = nullptr;
};

// Inflates a whole zlib stream; false when it is not one complete stream of exactly expect
// bytes.
bool Inflates(const std::string& stream, const std::string& expect) {
    std::string out(expect.size() + 1, '\0');
    uLongf size = out.size();
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                   reinterpret_cast<const Bytef*>(stream.data()), stream.size()) != Z_OK) {
        return false;
    }
    out.resize(size);
    return out == expect;
}

std::string Deflate(const std::string& data, int level) {
    std::string out(compressBound(data.size()), '\0');
    uLongf size = out.size();
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), data.size(), level) != Z_OK) {
        return "";
    }
    out.resize(size);
    return out;
}

class AttachCompressTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = CreateOpen("cmp.nsf");
        ASSERT_NE(db, 0);
    }
    void TearDown() override {
        if (db) NSFDbClose(db);
    }
    // Attaches src compressed as "DATA.BIN" to a new note and saves it; its note ID.
    NotesNoteId attachAndSave(const std::string& src) {
        NotesNoteHandle note = 0;
        NotesNoteId id = 0;
        EXPECT_EQ(Code(NSFNoteCreate(db, &note)), "0");
        EXPECT_EQ(Code(NSFNoteAttachFile(note, "$FILE", 5, src.c_str(), "DATA.BIN",
                                         NOTES_ATTACH_ENCODING_COMPRESS)),
                  "0");
        EXPECT_EQ(Code(NSFNoteUpdate(note, 0)), "0");
        NSFNoteGetId(note, &id);
        NSFNoteClose(note);
        return id;
    }
    // The attachment of the note, extracted.
    std::string extract(NotesNoteId id, NotesStatus* status) {
        NotesNoteHandle note = 0;
        *status = NSFNoteOpen(db, id, 0, &note);
        if (*status != NOTES_OK) return "";
        const std::string out = env.path("out.bin");
        *status = NSFNoteExtractFileByName(note, "DATA.BIN", out.c_str());
        NSFNoteClose(note);
        return *status == NOTES_OK ? ReadFile(out) : "";
    }
    int64_t objectOf(NotesNoteId id) {
        return std::stoll(Query(env.path("cmp.nsf"),
                                "SELECT id FROM objects WHERE note_id = " + std::to_string(id)));
    }
    NotesEnv env;
    NotesDbHandle db = 0;
};

TEST_F(AttachCompressTest, FilesOnBothSidesOfTheOnePieceSizeRoundTrip) {
    struct Case {
        const char* name;
        size_t size;
    };
    const Case cases[] = {
        {"empty", 0},
        {"one byte", 1},
        {"100 KB", 100 * 1024},
        {"one chunk and one byte", kChunk + 1},
        {"largest compressed in one piece", kOnePiece},
        {"one byte more: streamed", kOnePiece + 1},
        {"streamed over several batches", 20 * 1024 * 1024 + 3},
    };
    Sql sql(env.path("cmp.nsf"));
    ASSERT_TRUE(sql.ok());
    uint64_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = MixedBytes(c.size, seed++);
        const std::string src = env.path("src.bin");
        WriteBytes(src, bytes);
        const NotesNoteId id = attachAndSave(src);
        ASSERT_NE(id, 0u);
        NotesStatus s = NOTES_OK;
        EXPECT_TRUE(extract(id, &s) == bytes) << "extracted bytes differ";
        EXPECT_EQ(Code(s), "0");

        // Stored: the sizes, full chunk rows but the last, one zlib stream of the file.
        const int64_t object = objectOf(id);
        const std::string row = " FROM objects WHERE id = " + std::to_string(object);
        EXPECT_EQ(Query(env.path("cmp.nsf"), "SELECT compression" + row), "1");
        EXPECT_EQ(Query(env.path("cmp.nsf"), "SELECT size" + row), std::to_string(c.size));
        const std::vector<std::string> chunks = sql.chunks(object);
        ASSERT_FALSE(chunks.empty()) << "even an empty file has a stream";
        std::string stream;
        for (size_t i = 0; i < chunks.size(); ++i) {
            if (i + 1 < chunks.size()) {
                EXPECT_EQ(chunks[i].size(), kChunk) << "chunk " << i;
            }
            stream += chunks[i];
        }
        EXPECT_EQ(Query(env.path("cmp.nsf"), "SELECT stored_size" + row),
                  std::to_string(stream.size()));
        EXPECT_TRUE(Inflates(stream, bytes)) << "not one zlib stream of the file";
        if (c.size >= 100 * 1024) {
            EXPECT_LT(stream.size(), c.size * 3 / 4) << "the text halves were not compressed";
        }
    }
}

TEST_F(AttachCompressTest, StreamsOfOtherZlibLevelsReadBackTheSame) {
    // Objects written before, at zlib's default level, and at its extremes.
    const std::string bytes = MixedBytes(700 * 1024 + 5, 42);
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
        ASSERT_TRUE(sql.replaceStream(objectOf(id), stream));
        EXPECT_GT(sql.chunks(objectOf(id)).size(), 1u) << "a stream over several chunk rows";
        NotesStatus s = NOTES_OK;
        EXPECT_TRUE(extract(id, &s) == bytes) << "extracted bytes differ";
        EXPECT_EQ(Code(s), "0");
    }
    // The reader still refuses a stream that stops short.
    const NotesNoteId id = attachAndSave(src);
    std::string cut = Deflate(bytes, Z_DEFAULT_COMPRESSION);
    cut.resize(cut.size() - 1);
    ASSERT_TRUE(sql.replaceStream(objectOf(id), cut));
    NotesStatus s = NOTES_OK;
    extract(id, &s);
    EXPECT_EQ(Code(s), Code(NOTES_ERR_OBJECT_DAMAGED));
}

TEST_F(AttachCompressTest, DamagedStreamsAreRefusedBySmallAndLargeObjectsAlike) {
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
        const std::string bytes = MixedBytes(size, size);
        const std::string src = env.path("src.bin");
        WriteBytes(src, bytes);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " bytes");
            const NotesNoteId id = attachAndSave(src);
            ASSERT_NE(id, 0u);
            std::string stream = Deflate(bytes, Z_DEFAULT_COMPRESSION);
            if (c.cut > 0) stream.resize(stream.size() - static_cast<size_t>(c.cut));
            if (c.cut < 0) stream.append(static_cast<size_t>(-c.cut), '\x01');
            ASSERT_TRUE(sql.replaceStream(objectOf(id), stream));
            ASSERT_TRUE(sql.setSize(objectOf(id), static_cast<int64_t>(size) + c.sizeDelta));
            NotesStatus s = NOTES_OK;
            const std::string out = extract(id, &s);
            if (c.whole) {
                EXPECT_EQ(Code(s), "0");
                EXPECT_TRUE(out == bytes) << "extracted bytes differ";
            } else {
                EXPECT_EQ(Code(s), Code(NOTES_ERR_OBJECT_DAMAGED));
                EXPECT_EQ(ReadFile(env.path("out.bin")).size(), 0u) << "no half file";
            }
        }
    }
}

}  // namespace
