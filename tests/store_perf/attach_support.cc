// attach_support.cc - helpers of the compressed-attachment tests (see attach_support.h).
#include "attach_support.h"

#include <zlib.h>

#include <cstdio>

using namespace notes_test;

namespace store_perf_test {

// The same size, seed and fill give the same bytes. A mixed fill alternates by position: offsets 0
// to 0x7FFF are noise, 0x8000 to 0xFFFF text, and 0x10000 starts with noise again.
std::string Bytes(size_t n, uint64_t seed, Fill fill) {
    std::string out(n, '\0');
    // Xorshift never leaves a zero state; mixing the seed into a non-zero constant lets seed 0
    // work too.
    uint64_t state = 0x9e3779b97f4a7c15ull ^ (seed * 0xff51afd7ed558ccdull);
    static const char kText[] = "page of a stored document, ";
    for (size_t i = 0; i < n; ++i) {
        const bool noise = fill != Fill::kText && (fill != Fill::kMixed || (i & 0xFFFF) < 0x8000);
        if (noise) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            // Fewer values mean shorter Huffman codes. 128 even values need 7 bits instead of 8,
            // saving an eighth. For 176, 80 codes take 7 bits and 96 take 8, about 7.55 on
            // average, which saves some 5.7 percent, less than a sixteenth.
            const uint64_t values = fill == Fill::kSymbols128 ? 128 : fill == Fill::kSymbols176 ? 176 : 256;
            out[i] = static_cast<char>(state % values);
        } else {
            // The minus one keeps the terminating NUL out of the repeated text.
            out[i] = kText[i % (sizeof kText - 1)];
        }
    }
    return out;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    // Buffered data may not be written until the close, so a full disk can show up here first.
    ASSERT_EQ(std::fclose(f), 0);
}

std::string Deflate(const std::string& data, int level) {
    // compressBound is the worst case for this length, so a single call has room enough. Even
    // empty input gives a non-empty stream, which leaves "" free to mean failure.
    std::string out(compressBound(data.size()), '\0');
    uLongf size = out.size();
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), data.size(), level) != Z_OK) {
        return "";
    }
    out.resize(size);
    return out;
}

namespace {

// Reads little-endian from the highest byte down: 01 02 00 00 gives 0x0201, or 513. The cast
// prevents sign extension of bytes from 0x80 up, and the caller makes sure that four bytes are
// there.
uint32_t Le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

// Writes the low bytes of v, lowest first, and drops what does not fit: 0x0201 in two bytes
// becomes 01 02.
void PutLe(std::string* s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
}

}  // namespace

// Follows the headers from one body to the next and checks just that they add up to the data.
// Methods, reserved fields and checksums are handed on unjudged. On false, the pieces read so far
// remain in the vector.
bool SplitPieces(const std::string& stored, std::vector<Piece>* pieces) {
    pieces->clear();
    size_t at = 0;
    while (at < stored.size()) {
        if (stored.size() - at < kHeader) return false;
        Piece p;
        p.method = static_cast<unsigned char>(stored[at]);
        p.reserved1 = static_cast<unsigned char>(stored[at + 1]);
        p.reserved2 = static_cast<unsigned char>(stored[at + 2]) |
                      (static_cast<unsigned char>(stored[at + 3]) << 8);
        p.original = Le32(stored, at + 4);
        p.stored = Le32(stored, at + 8);
        p.adler = Le32(stored, at + 12);
        // Comparing with what is left, rather than adding to the offset, cannot overflow; the
        // check above ensures that the subtraction does not go below zero.
        if (p.stored > stored.size() - at - kHeader) return false;
        p.body = stored.substr(at + kHeader, p.stored);
        at += kHeader + p.stored;
        pieces->push_back(std::move(p));
    }
    return true;
}

// Undoes SplitPieces. It does not compare the stored length with the body, so a mutated header is
// written out as it is.
std::string JoinPieces(const std::vector<Piece>& pieces) {
    std::string out;
    for (const Piece& p : pieces) {
        PutLe(&out, static_cast<uint32_t>(p.method), 1);
        PutLe(&out, static_cast<uint32_t>(p.reserved1), 1);
        PutLe(&out, static_cast<uint32_t>(p.reserved2), 2);
        PutLe(&out, p.original, 4);
        PutLe(&out, p.stored, 4);
        PutLe(&out, p.adler, 4);
        out += p.body;
    }
    return out;
}

// Returns the source bytes of a piece. Since "" can also be valid content, ok is what tells
// success from failure. The checksum is not checked here.
std::string PieceBytes(const Piece& p, bool* ok) {
    *ok = false;
    if (p.method == 0) {
        *ok = p.body.size() == p.original;
        return *ok ? p.body : "";
    }
    z_stream z{};
    // Negative window bits select raw deflate, without zlib header or trailer.
    if (inflateInit2(&z, -15) != Z_OK) return "";
    // The spare byte exposes a stream that gives more than promised: the output then passes
    // p.original instead of stopping exactly there.
    std::string out(p.original + 1, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p.body.data()));
    z.avail_in = static_cast<uInt>(p.body.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const size_t produced = out.size() - z.avail_out;
    // The stream must reach its end, use up the whole body and give exactly the promised length,
    // so both trailing bytes and a short result fail.
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0 && produced == p.original;
    inflateEnd(&z);
    if (!whole) return "";
    out.resize(produced);
    *ok = true;
    return out;
}

uint32_t Adler(const std::string& data) {
    // The inner call returns Adler-32's starting value, 1, which is also the result for empty
    // data.
    return static_cast<uint32_t>(adler32(adler32(0L, Z_NULL, 0),
                                         reinterpret_cast<const Bytef*>(data.data()),
                                         static_cast<uInt>(data.size())));
}

std::string RawDeflate(const std::string& data) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return "";
    }
    // The bound depends on the stream's settings, so it is asked for after deflateInit2; with that
    // much room one Z_FINISH call can complete.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const bool whole = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return whole ? out : "";
}

Sql::Sql(const std::string& file) {
    // Without SQLITE_OPEN_CREATE a wrong path is an error instead of a new, empty database.
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it still has to be
        // closed.
        sqlite3_close(db_);
        db_ = nullptr;
    }
    // Waits up to five seconds for a lock held by another connection to the same file.
    if (db_) sqlite3_busy_timeout(db_, 5000);
}

Sql::~Sql() { sqlite3_close(db_); }

std::vector<std::string> Sql::chunks(int64_t objectId) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "SELECT data FROM object_chunks WHERE object_id = ? ORDER BY seq", -1,
                       &st, nullptr);
    sqlite3_bind_int64(st, 1, objectId);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const char* p = static_cast<const char*>(sqlite3_column_blob(st, 0));
        // SQLite returns a null pointer for an empty blob. The bytes are copied because the
        // pointer does not outlive the next step.
        out.emplace_back(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, 0)));
    }
    sqlite3_finalize(st);
    return out;
}

std::string Sql::stored(int64_t objectId) {
    std::string all;
    for (const std::string& c : chunks(objectId)) all += c;
    return all;
}

// Swaps the chunk rows and the stored size in one transaction, so a failure leaves the old object
// in place. A negative kind keeps the recorded form. The chunk size must be above zero, since the
// loop advances by it.
bool Sql::replaceStored(int64_t objectId, const std::string& bytes, int kind, size_t chunk) {
    bool ok = exec("BEGIN IMMEDIATE");
    ok = ok && run("DELETE FROM object_chunks WHERE object_id = ?", objectId, 0, nullptr, 0);
    int64_t seq = 0;
    // 2500 bytes at 1000 a row become rows 0, 1 and 2 of 1000, 1000 and 500 bytes; empty input
    // writes no row.
    for (size_t at = 0; ok && at < bytes.size(); at += chunk, ++seq) {
        const size_t n = std::min(chunk, bytes.size() - at);
        ok = run("INSERT INTO object_chunks(object_id, seq, data) VALUES (?, ?, ?)", objectId, seq,
                 bytes.data() + at, n);
    }
    ok = ok && run("UPDATE objects SET stored_size = ?2 WHERE id = ?1", objectId,
                   static_cast<int64_t>(bytes.size()), nullptr, 0);
    if (kind >= 0) ok = ok && setKind(objectId, kind);
    // A successful rollback must not count as success, hence the second test of ok.
    return exec(ok ? "COMMIT" : "ROLLBACK") && ok;
}

bool Sql::addChunk(int64_t objectId, const std::string& bytes) {
    // The aggregate gives one row even when the object has no chunks: max is then null and the new
    // seq is 0. After rows 0 to 2 it is 3.
    return run("INSERT INTO object_chunks(object_id, seq, data) SELECT ?1, coalesce(max(seq), -1) + 1, ?3"
               " FROM object_chunks WHERE object_id = ?1",
               objectId, 0, bytes.data(), bytes.size());
}

bool Sql::setSize(int64_t objectId, int64_t size) {
    return run("UPDATE objects SET size = ?2 WHERE id = ?1", objectId, size, nullptr, 0);
}

bool Sql::setKind(int64_t objectId, int kind) {
    return run("UPDATE objects SET compression = ?2 WHERE id = ?1", objectId, kind, nullptr, 0);
}

bool Sql::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Binds a and b to the first two parameters and the blob to the third. True means that the
// statement ran to its end, not that a row matched.
bool Sql::run(const char* sql, int64_t a, int64_t b, const char* blob, size_t n) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) return false;
    sqlite3_bind_int64(st, 1, a);
    if (sqlite3_bind_parameter_count(st) >= 2) sqlite3_bind_int64(st, 2, b);
    if (blob) sqlite3_bind_blob64(st, 3, blob, n, SQLITE_TRANSIENT);
    const bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    return ok;
}

void AttachFixture::SetUp() {
    db = CreateOpen("cmp.nsf");
    ASSERT_NE(db, 0);
}

void AttachFixture::TearDown() {
    // After a failed SetUp, TearDown still runs, with no open database.
    if (db) NSFDbClose(db);
}

// A zero d stands for the fixture's own database. Failures are recorded without stopping, so
// callers check the returned id against 0.
NotesNoteId AttachFixture::attachAndSave(const std::string& src, NotesDbHandle d) {
    NotesNoteHandle note = 0;
    NotesNoteId id = 0;
    EXPECT_EQ(Code(NSFNoteCreate(d ? d : db, &note)), "0");
    EXPECT_EQ(Code(NSFNoteAttachFile(note, "$FILE", 5, src.c_str(), "DATA.BIN",
                                     NOTES_ATTACH_ENCODING_COMPRESS)),
              "0");
    EXPECT_EQ(Code(NSFNoteUpdate(note, 0)), "0");
    NSFNoteGetId(note, &id);
    NSFNoteClose(note);
    return id;
}

std::string AttachFixture::extract(NotesNoteId id, NotesStatus* status, NotesDbHandle d) {
    NotesNoteHandle note = 0;
    *status = NSFNoteOpen(d ? d : db, id, 0, &note);
    if (*status != NOTES_OK) return "";
    // Extractions share this one path, so each overwrites the last.
    const std::string out = env.path("out.bin");
    *status = NSFNoteExtractFileByName(note, "DATA.BIN", out.c_str());
    NSFNoteClose(note);
    return *status == NOTES_OK ? ReadFile(out) : "";
}

void AttachFixture::expectExtracted(NotesNoteId id, const std::string& bytes, bool whole) {
    NotesStatus s = NOTES_OK;
    const std::string out = extract(id, &s);
    if (whole) {
        EXPECT_EQ(Code(s), "0");
        EXPECT_TRUE(out == bytes) << "extracted bytes differ";
    } else {
        EXPECT_EQ(Code(s), Code(NOTES_ERR_OBJECT_DAMAGED));
        // out.bin may hold an earlier extraction, so this also demands that a refusal leaves none
        // of that data behind.
        EXPECT_EQ(ReadFile(env.path("out.bin")).size(), 0u) << "no half file";
    }
}

int64_t AttachFixture::objectOf(NotesNoteId id, const std::string& file) {
    // std::stoll throws when the query gives no number, so the note must own an object.
    return std::stoll(
        Query(env.path(file), "SELECT id FROM objects WHERE note_id = " + std::to_string(id)));
}

std::string AttachFixture::objectField(int64_t object, const char* column, const std::string& file) {
    // A column name cannot be a bound parameter, so it is put into the SQL text. Values come back
    // as text, which is why the tests compare them with std::to_string.
    return Query(env.path(file), std::string("SELECT ") + column +
                                     " FROM objects WHERE id = " + std::to_string(object));
}

}  // namespace store_perf_test
