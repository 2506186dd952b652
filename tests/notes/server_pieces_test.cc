// server_pieces_test.cc - large compressed attachments on a PostgreSQL server (QEL_TEST_PG):
// stored as the same pieces as in a database file, streamed a batch at a time both ways; a
// changed byte of a piece in a later batch is refused as damage; a piece that fails to
// compress leaves nothing on the server; an object stored earlier as one zlib stream reads
// back as before. The rows are read and changed through libpq.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "inotes.h"
#include "inotes_fault.h"
#include "notes_env.h"

using namespace notes_test;

namespace {

constexpr char kServer[] = "CN=Archive/O=Acme";
constexpr size_t kChunk = 256 * 1024;   // bytes per chunk row
constexpr size_t kPiece = 32 * 1024;    // original bytes per piece
constexpr size_t kHeader = 16;          // bytes of a piece header
constexpr size_t kBatch = 64 * kPiece;  // pieces compressed together

struct PgFree {
    void operator()(PGconn* c) const { PQfinish(c); }
    void operator()(PGresult* r) const { PQclear(r); }
};
using Conn = std::unique_ptr<PGconn, PgFree>;
using Result = std::unique_ptr<PGresult, PgFree>;

class ServerPieces : public ::testing::Test {
protected:
    void SetUp() override {
        const char* server = std::getenv("QEL_TEST_PG");
        if (server == nullptr) {
            GTEST_SKIP() << "QEL_TEST_PG is not set (scripts/test.sh starts a server and sets it)";
        }
        env_ = std::make_unique<NotesEnv>(std::map<std::string, std::string>{
            {"PostgresServer_CN%3DArchive%2FO%3DAcme", server}, {"AttachmentThreads", "7"}});
        pg_.reset(PQconnectdb(server));
        ASSERT_EQ(PQstatus(pg_.get()), CONNECTION_OK);
        file_ = "t" + std::to_string(::getpid()) + "-pieces.nsf";
        path_ = std::string(kServer) + "!!" + file_;
        ASSERT_EQ(NSFDbCreate(path_.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
        ASSERT_EQ(NSFDbOpen(path_.c_str(), &db_), NOTES_OK);
        const char* values[] = {file_.c_str()};
        Result r(PQexecParams(pg_.get(), "SELECT schema_name FROM qel_catalogue WHERE path LIKE '%' || $1",
                              1, nullptr, values, nullptr, nullptr, 0));
        ASSERT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK);
        ASSERT_EQ(PQntuples(r.get()), 1);
        schema_ = PQgetvalue(r.get(), 0, 0);
    }
    void TearDown() override {
        if (db_ != 0) NSFDbClose(db_);
        if (!path_.empty()) NSFDbDelete(path_.c_str());
        env_.reset();
    }

    // Attaches src compressed to a new saved note; its ID and its object's.
    void attach(const std::string& src, NotesNoteId* id, std::string* object) {
        NotesNoteHandle note = 0;
        ASSERT_EQ(NSFNoteCreate(db_, &note), NOTES_OK);
        ASSERT_EQ(NSFNoteAttachFile(note, "$FILE", 5, src.c_str(), "DATA.BIN", NOTES_ATTACH_ENCODING_COMPRESS),
                  NOTES_OK);
        ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
        NSFNoteGetId(note, id);
        NSFNoteClose(note);
        *object = one("SELECT id FROM " + schema_ + ".objects WHERE note_id = " + std::to_string(*id));
    }
    // The attachment of a note extracted; *status gets the outcome.
    std::string extract(NotesNoteId id, NotesStatus* status) {
        NotesNoteHandle note = 0;
        *status = NSFNoteOpen(db_, id, 0, &note);
        if (*status != NOTES_OK) return "";
        const std::string out = env_->path("out.bin");
        *status = NSFNoteExtractFileByName(note, "DATA.BIN", out.c_str());
        NSFNoteClose(note);
        return ReadFile(out);
    }
    // The one value a query gives ("" on failure).
    std::string one(const std::string& sql) {
        Result r(PQexec(pg_.get(), sql.c_str()));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1) return "";
        return PQgetvalue(r.get(), 0, 0);
    }
    bool run(const std::string& sql) {
        Result r(PQexec(pg_.get(), sql.c_str()));
        return PQresultStatus(r.get()) == PGRES_COMMAND_OK;
    }

    std::unique_ptr<NotesEnv> env_;
    Conn pg_;
    std::string file_, path_, schema_;
    NotesDbHandle db_ = 0;
};

TEST_F(ServerPieces, LargeFilesComeBackWholeAndDamageInALaterBatchIsRefused) {
    // Random data: every piece is kept raw, so the stored data are the file's bytes with a
    // header before every 32 KB.
    const std::string src = env_->path("large.bin");
    WriteFile(src, 3 * kBatch + 5000, false, 9);
    const std::string bytes = ReadFile(src);
    NotesNoteId id = 0;
    std::string object;
    ASSERT_NO_FATAL_FAILURE(attach(src, &id, &object));
    ASSERT_FALSE(object.empty());
    EXPECT_EQ(one("SELECT compression FROM " + schema_ + ".objects WHERE id = " + object), "2");
    const size_t pieces = (bytes.size() + kPiece - 1) / kPiece;
    EXPECT_EQ(one("SELECT stored_size FROM " + schema_ + ".objects WHERE id = " + object),
              std::to_string(bytes.size() + pieces * kHeader));
    NotesStatus s = NOTES_OK;
    EXPECT_TRUE(extract(id, &s) == bytes) << "extracted bytes differ";
    EXPECT_EQ(s, NOTES_OK);

    // A byte of piece 100 (the second batch) changed where the server keeps it.
    const size_t at = 100 * (kHeader + kPiece) + kHeader + 77;
    const std::string where = " WHERE object_id = " + object + " AND seq = (SELECT seq FROM " + schema_ +
                              ".object_chunks WHERE object_id = " + object + " ORDER BY seq OFFSET " +
                              std::to_string(at / kChunk) + " LIMIT 1)";
    const std::string offset = std::to_string(at % kChunk);
    ASSERT_TRUE(run("UPDATE " + schema_ + ".object_chunks SET data = set_byte(data, " + offset +
                    ", get_byte(data, " + offset + ") # 1)" + where));
    extract(id, &s);
    EXPECT_EQ(s, NOTES_ERR_OBJECT_DAMAGED) << "the changed byte was not seen";
}

// Whichever piece of a large attachment fails to compress (on the pool's threads), the attach
// fails and leaves no object row or chunk on the server; once no piece fails it is whole.
TEST_F(ServerPieces, AFailedPieceLeavesNothingOnTheServer) {
    const std::string src = env_->path("mixed.bin");
    WriteFile(src, kBatch + 7 * kPiece + 100, true, 5);
    const std::string bytes = ReadFile(src);
    const size_t pieces = (bytes.size() + kPiece - 1) / kPiece;
    const std::string rows = "SELECT (SELECT count(*) FROM " + schema_ + ".objects) + (SELECT count(*) FROM " +
                             schema_ + ".object_chunks)";
    for (uint32_t nth = 1;; ++nth) {
        SCOPED_TRACE("piece " + std::to_string(nth) + " fails");
        ASSERT_LE(nth, pieces + 1) << "more pieces than the file has";
        NotesNoteHandle note = 0;
        ASSERT_EQ(NSFNoteCreate(db_, &note), NOTES_OK);
        NotesFaultReset();
        NotesFaultSet("CompressPiece", nth, NOTES_ERR_MEMORY);
        const NotesStatus s =
            NSFNoteAttachFile(note, "$FILE", 5, src.c_str(), "DATA.BIN", NOTES_ATTACH_ENCODING_COMPRESS);
        const uint32_t fired = NotesFaultFired();
        NotesFaultReset();
        if (fired == 0) {
            ASSERT_EQ(s, NOTES_OK);
            EXPECT_EQ(nth, pieces + 1) << "every piece asked the fault switch once";
            ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
            NotesNoteId id = 0;
            NSFNoteGetId(note, &id);
            NSFNoteClose(note);
            NotesStatus got = NOTES_OK;
            EXPECT_TRUE(extract(id, &got) == bytes) << "extracted bytes differ";
            EXPECT_EQ(got, NOTES_OK);
            break;
        }
        EXPECT_EQ(s, NOTES_ERR_MEMORY);
        NSFNoteClose(note);
        EXPECT_EQ(one(rows), "0") << "attachment data left on the server";
    }
}

TEST_F(ServerPieces, ALargeObjectStoredAsOneZlibStreamReadsBackAsBefore) {
    const std::string src = env_->path("text.bin");
    WriteFile(src, 2 * kBatch + 123, true, 3);
    const std::string bytes = ReadFile(src);
    NotesNoteId id = 0;
    std::string object;
    ASSERT_NO_FATAL_FAILURE(attach(src, &id, &object));
    ASSERT_FALSE(object.empty());
    // The object's rows replaced by one zlib stream of the file, as earlier versions stored it.
    std::string stream(compressBound(bytes.size()), '\0');
    uLongf n = stream.size();
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(stream.data()), &n,
                        reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), Z_BEST_SPEED),
              Z_OK);
    stream.resize(n);
    ASSERT_TRUE(run("DELETE FROM " + schema_ + ".object_chunks WHERE object_id = " + object));
    for (size_t at = 0, seq = 0; at < stream.size(); at += kChunk, ++seq) {
        const std::string sql = "INSERT INTO " + schema_ + ".object_chunks(object_id, seq, data) VALUES (" +
                                object + ", " + std::to_string(seq) + ", $1)";
        const std::string part = stream.substr(at, kChunk);
        const char* values[] = {part.data()};
        const int lengths[] = {static_cast<int>(part.size())};
        const int formats[] = {1};
        Result r(PQexecParams(pg_.get(), sql.c_str(), 1, nullptr, values, lengths, formats, 0));
        ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << PQerrorMessage(pg_.get());
    }
    ASSERT_TRUE(run("UPDATE " + schema_ + ".objects SET compression = 1, stored_size = " +
                    std::to_string(stream.size()) + " WHERE id = " + object));
    NotesStatus s = NOTES_OK;
    EXPECT_TRUE(extract(id, &s) == bytes) << "extracted bytes differ";
    EXPECT_EQ(s, NOTES_OK);
}

}  // namespace
