// attach_support.h - helpers of the compressed-attachment tests: file contents like archived
// data, direct access to an object's stored rows, a reader of the pieces form written here on
// its own (zlib's raw inflate and checksum), and a fixture that attaches and extracts.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "inotes.h"
#include "notes_env.h"

namespace store_perf_test {

inline constexpr size_t kChunk = 256 * 1024;       // bytes per chunk row
inline constexpr size_t kOnePiece = 1024 * 1024;  // largest file compressed whole
inline constexpr size_t kPiece = 32 * 1024;       // original bytes per stored piece
inline constexpr size_t kHeader = 16;              // bytes of a piece header
inline constexpr size_t kBatch = 64 * kPiece;      // file bytes compressed together when streamed

// The objects table's compression column: one zlib stream, independent pieces.
inline constexpr int kKindZlib = 1;
inline constexpr int kKindPieces = 2;

// kSymbols128 and kSymbols176: bytes drawn evenly from the first 128 or 176 values. Coded,
// the first shrinks to about 7/8, the second only to about 15.1/16 (too little to keep).
enum class Fill { kMixed, kRandom, kText, kSymbols128, kSymbols176 };

// n bytes: pseudo-random, repeated text, per 64 KB half of each (like scanned pages beside
// text), or drawn from a smaller set of values.
std::string Bytes(size_t n, uint64_t seed, Fill fill = Fill::kMixed);

void WriteBytes(const std::string& path, const std::string& bytes);

// A zlib stream of data at a zlib level ("" when zlib refuses).
std::string Deflate(const std::string& data, int level);

// One stored piece as the tests read it: the header's fields and the bytes after it.
struct Piece {
    int method = 0;
    int reserved1 = 0;   // byte 1
    int reserved2 = 0;   // bytes 2-3
    uint32_t original = 0;
    uint32_t stored = 0;
    uint32_t adler = 0;
    std::string body;
};

// Splits stored data into pieces by their headers; false when the headers do not add up to
// exactly the data.
bool SplitPieces(const std::string& stored, std::vector<Piece>* pieces);

// Joins pieces into stored data, each header written from its fields as they are.
std::string JoinPieces(const std::vector<Piece>& pieces);

// The original bytes of one piece (raw: its body; deflate: its body inflated by zlib), "" with
// *ok false when it does not inflate to exactly its original length.
std::string PieceBytes(const Piece& p, bool* ok);

uint32_t Adler(const std::string& data);

// data as one raw DEFLATE stream (no zlib header or checksum), by zlib.
std::string RawDeflate(const std::string& data);

// A direct connection to a database file, for reading and rewriting object rows.
class Sql {
public:
    explicit Sql(const std::string& file);
    ~Sql();
    Sql(const Sql&) = delete;
    Sql& operator=(const Sql&) = delete;
    bool ok() const { return db_ != nullptr; }

    // The chunk rows of an object in order.
    std::vector<std::string> chunks(int64_t objectId);
    // All of an object's stored bytes.
    std::string stored(int64_t objectId);
    // Replaces an object's stored bytes, cut into chunk rows as the library cuts them (or of
    // chunk bytes each), and
    // records their length as its stored size (and kind as its stored form, when given). True
    // when every statement succeeded.
    bool replaceStored(int64_t objectId, const std::string& bytes, int kind = -1,
                       size_t chunk = kChunk);
    // Adds a chunk row after the object's others, its recorded sizes left as they are.
    bool addChunk(int64_t objectId, const std::string& bytes);
    // Sets an object's recorded original size, or its stored form.
    bool setSize(int64_t objectId, int64_t size);
    bool setKind(int64_t objectId, int kind);

private:
    bool exec(const char* sql);
    bool run(const char* sql, int64_t a, int64_t b, const char* blob, size_t n);
    sqlite3* db_ = nullptr;
};

class AttachFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Attaches src compressed as "DATA.BIN" to a new note of database d and saves it; its
    // note ID.
    NotesNoteId attachAndSave(const std::string& src, NotesDbHandle d = 0);
    // The attachment of the note, extracted (*status gets the outcome).
    std::string extract(NotesNoteId id, NotesStatus* status, NotesDbHandle d = 0);
    // Extracts the note's attachment: whole, it must give bytes; else it must be refused as
    // damaged, leaving no half file.
    void expectExtracted(NotesNoteId id, const std::string& bytes, bool whole);
    // The object of a saved note and its row's fields, in database file.
    int64_t objectOf(NotesNoteId id, const std::string& file = "cmp.nsf");
    std::string objectField(int64_t object, const char* column, const std::string& file = "cmp.nsf");

    // Large attachments on a pool of 7 threads whatever the machine's load.
    notes_test::NotesEnv env{{{"AttachmentThreads", "7"}}};
    NotesDbHandle db = 0;
};

}  // namespace store_perf_test
