// objects.cc - attachment data objects in chunk rows: plain, or compressed as independent
// pieces (and, for objects stored earlier, one zlib stream).
#include "objects.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "objects_deflate.h"
#include "objects_pieces.h"
#include "objects_stream.h"

namespace notes {
namespace {

// Commit pending chunks every this many stored bytes.
constexpr size_t kBatchBytes = 8 * 1024 * 1024;

NotesStatus fromRc(int rc) { return (rc == kDone || rc == NOTES_OK) ? NOTES_OK : StatusOf(rc); }

// The data of an object not yet claimed by a saved note need not reach the disk before the
// note does, so the transactions that write it commit without waiting for the disk (the
// save that claims it waits for it and for everything written before). A crash can lose such
// data but never damages the database; data lost that way belonged to a note that was not
// saved yet. Waits for the disk again when the scope ends.
class DeferredSync {
public:
    explicit DeferredSync(Connection& conn) : conn_(conn) {
        EndSearchRead(conn_);
        relaxed_ = conn_.deferSync(true) == NOTES_OK;
    }
    ~DeferredSync() {
        if (relaxed_) {
            EndSearchRead(conn_);
            conn_.deferSync(false);
        }
    }
    DeferredSync(const DeferredSync&) = delete;
    DeferredSync& operator=(const DeferredSync&) = delete;

private:
    Connection& conn_;
    bool relaxed_ = false;
};

NotesStatus insertPendingObject(Database& db, uint16_t compression, int64_t* id);
NotesStatus finishObject(Database& db, int64_t id, uint16_t compression, uint64_t size,
                         uint64_t stored);

// Writes one new object: its pending row, its chunk rows and at the end its sizes, committing
// every kBatchBytes. The row goes in with the first batch and the sizes with the last, so a
// small object costs one transaction, and chunks that are committed always have their row
// (which names the owner process for the orphan collection).
class ChunkWriter {
public:
    explicit ChunkWriter(Database& db) : db_(db) {}
    ~ChunkWriter() = default;
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // Opens the first batch with the object's pending row; *id gets the object's ID.
    NotesStatus begin(uint16_t compression, int64_t* id) {
        if (NotesStatus s = openBatch()) {
            return s;
        }
        if (NotesStatus s = insertPendingObject(db_, compression, &id_)) {
            return s;
        }
        *id = id_;
        return NOTES_OK;
    }

    // Writes the object's remaining bytes straight from data: full chunk rows, then the
    // shorter last one. Only finish() may follow.
    NotesStatus addLast(const unsigned char* data, size_t n) {
        if (NotesStatus s = flush()) {
            return s;
        }
        while (n > 0) {
            const size_t take = std::min(n, kChunkSize);
            if (NotesStatus s = insertChunk(data, take)) {
                return s;
            }
            data += take;
            n -= take;
        }
        return NOTES_OK;
    }

    // Appends bytes; every kChunkSize of them make a chunk row (written straight from data
    // when no bytes wait in the buffer).
    NotesStatus add(const unsigned char* data, size_t n) {
        while (n > 0) {
            if (buffer_.empty() && n >= kChunkSize) {
                if (NotesStatus s = insertChunk(data, kChunkSize)) {
                    return s;
                }
                data += kChunkSize;
                n -= kChunkSize;
                continue;
            }
            if (buffer_.capacity() < kChunkSize) {
                buffer_.reserve(kChunkSize);
            }
            size_t take = std::min(n, kChunkSize - buffer_.size());
            buffer_.insert(buffer_.end(), data, data + take);
            data += take;
            n -= take;
            if (buffer_.size() == kChunkSize) {
                if (NotesStatus s = flush()) {
                    return s;
                }
            }
        }
        return NOTES_OK;
    }

    // Writes the last chunk, the object's stored form (which may differ from the one begin()
    // was given: a file's size decides it) and its sizes (size: bytes of the original file)
    // and commits. With a required stored size, a different one is NOTES_ERR_OBJECT_DAMAGED.
    NotesStatus finish(uint16_t compression, uint64_t size,
                       std::optional<uint64_t> requiredStored = std::nullopt) {
        if (NotesStatus s = flush()) {
            return s;
        }
        if (requiredStored && stored_ != *requiredStored) {
            return NOTES_ERR_OBJECT_DAMAGED;
        }
        if (NotesStatus s = openBatch()) {
            return s;
        }
        if (NotesStatus s = finishObject(db_, id_, compression, size, stored_)) {
            return s;
        }
        return commit();
    }

    uint64_t stored() const { return stored_; }

private:
    NotesStatus openBatch() {
        if (tx_) {
            return NOTES_OK;
        }
        tx_ = std::make_unique<Transaction>(db_.conn(), Begin::kOwnRows);
        if (int rc = tx_->beginRc(); rc != NOTES_OK) {
            tx_.reset();
            return StatusOf(rc);
        }
        return NOTES_OK;
    }

    NotesStatus flush() {
        if (buffer_.empty()) {
            return NOTES_OK;
        }
        NotesStatus s = insertChunk(buffer_.data(), buffer_.size());
        buffer_.clear();
        return s;
    }

    // One chunk row; commits the batch once it holds kBatchBytes.
    NotesStatus insertChunk(const unsigned char* data, size_t n) {
        if (NotesStatus s = openBatch()) {
            return s;
        }
        if (int rc = db_.conn().writePiece(id_, seq_++, data, n)) {
            return StatusOf(rc);
        }
        stored_ += n;
        inBatch_ += n;
        if (inBatch_ >= kBatchBytes) {
            return commit();
        }
        return NOTES_OK;
    }

    NotesStatus commit() {
        inBatch_ = 0;
        if (!tx_) {
            return NOTES_OK;
        }
        int rc = tx_->commit();
        tx_.reset();
        return fromRc(rc);
    }

    Database& db_;
    int64_t id_ = 0;
    int64_t seq_ = 0;
    uint64_t stored_ = 0;
    size_t inBatch_ = 0;
    std::vector<unsigned char> buffer_;
    std::unique_ptr<Transaction> tx_;
};

// With an ID known ahead, the object's statements go to the store together with its insert.
NotesStatus insertPendingObject(Database& db, uint16_t compression, int64_t* id) {
    const Owner me = db.conn().owner();
    const int64_t drawn = db.conn().takeObjectId();
    ScopedStmt ins(db, drawn != 0 ? "INSERT INTO objects(note_id, compression, size, stored_size, owner_boot,"
                                    " owner_pid, owner_start, id) VALUES (NULL, ?, 0, 0, ?, ?, ?, ?)"
                                  : "INSERT INTO objects(note_id, compression, size, stored_size, owner_boot,"
                                    " owner_pid, owner_start) VALUES (NULL, ?, 0, 0, ?, ?, ?)");
    if (drawn != 0) {
        ins->bind(5, drawn);
    }
    int rc = ins->bind(1, compression).bind(2, me.boot).bind(3, me.pid).bind(4, me.start).run();
    if (rc != kDone) {
        return StatusOf(rc);
    }
    if (drawn != 0) {
        *id = drawn;
        return NOTES_OK;
    }
    return StatusOf(db.conn().lastInsertId(id));
}

NotesStatus finishObject(Database& db, int64_t id, uint16_t compression, uint64_t size,
                         uint64_t stored) {
    ScopedStmt upd(db, "UPDATE objects SET compression = ?, size = ?, stored_size = ? WHERE id = ?");
    int rc = upd->bind(1, compression)
                 .bind(2, static_cast<int64_t>(size))
                 .bind(3, static_cast<int64_t>(stored))
                 .bind(4, id)
                 .run();
    return fromRc(rc);
}

}  // namespace

PendingObject::~PendingObject() {
    if (!claimed_ && db_) {
        // Outside any transaction of ours: remove it on its own (best effort; an object that
        // cannot be removed now is collected as an orphan once this process has ended).
        Transaction tx(db_->conn(), Begin::kOwnRows);
        if (tx.beginRc() == NOTES_OK && DeleteObjectRows(*db_, id_) == NOTES_OK) {
            tx.commit();
        }
    }
}

int DeleteObjectRows(Database& db, int64_t objectId) {
    int rc = db.conn().deletePieces(objectId);
    if (rc != NOTES_OK) {
        return rc;
    }
    ScopedStmt delObject(db, "DELETE FROM objects WHERE id = ?");
    rc = delObject->bind(1, objectId).run();
    return rc == kDone ? NOTES_OK : rc;
}

namespace {

// Reads once into buf (EINTR retried): bytes read, 0 at the end, -1 on an error.
ssize_t readSome(int fd, unsigned char* buf, size_t n) {
    for (;;) {
        ssize_t got = ::read(fd, buf, n);
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

constexpr uint64_t kMaxObjectSize = 0xFFFFFFFFull;

// The file's bytes as they are.
NotesStatus writePlain(int fd, ChunkWriter& writer, uint64_t* size) {
    std::vector<unsigned char> in(kChunkSize);
    for (;;) {
        ssize_t n = readSome(fd, in.data(), in.size());
        if (n < 0) {
            return NOTES_ERR_FILE_READ;
        }
        if (n == 0) {
            return NOTES_OK;
        }
        *size += static_cast<uint64_t>(n);
        if (*size > kMaxObjectSize) {
            return NOTES_ERR_FILE_TOO_LARGE;
        }
        if (NotesStatus s = writer.add(in.data(), static_cast<size_t>(n))) {
            return s;
        }
    }
}

// The buffers of writeCompressed, kept by each thread from one attachment to the next so that
// small files reuse memory already in place instead of faulting in fresh pages every time;
// buffers grown past kKeptScratch are given back after the attachment.
constexpr size_t kKeptScratch = 256 * 1024;

class Scratch {
public:
    Scratch() : bufs_(held()) {}
    ~Scratch() {
        for (std::vector<unsigned char>* v : {&bufs_.in, &bufs_.packed}) {
            if (v->capacity() > kKeptScratch) {
                std::vector<unsigned char>().swap(*v);
            }
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::vector<unsigned char>& in() { return bufs_.in; }
    std::vector<unsigned char>& packed() { return bufs_.packed; }

private:
    struct Buffers {
        std::vector<unsigned char> in, packed;
    };
    static Buffers& held() {
        thread_local Buffers b;
        return b;
    }
    Buffers& bufs_;
};

// The file's bytes compressed as independent pieces: read and encoded whole when the file fits
// in kWholeObjectLimit, else streamed a batch of pieces at a time. *kind gets the stored form.
NotesStatus writeCompressed(int fd, ChunkWriter& writer, uint64_t* size, uint16_t* kind) {
    struct stat st{};
    const bool known = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    Scratch scratch;
    std::vector<unsigned char>& in = scratch.in();
    in.clear();
    if (!known || static_cast<uint64_t>(st.st_size) <= kWholeObjectLimit) {
        // Read up to one byte past the limit: reaching the end first means it fits.
        const size_t expected = known ? static_cast<size_t>(st.st_size) : kChunkSize;
        try {
            in.resize(expected + 1);
        } catch (const std::bad_alloc&) {
            return NOTES_ERR_MEMORY;
        }
        size_t have = 0;
        for (;;) {
            if (have == in.size()) {
                if (have > kWholeObjectLimit) {
                    break;  // grew past the limit: stream it
                }
                try {
                    in.resize(std::min(2 * have, kWholeObjectLimit + 1));
                } catch (const std::bad_alloc&) {
                    return NOTES_ERR_MEMORY;
                }
            }
            ssize_t n = readSome(fd, in.data() + have, in.size() - have);
            if (n < 0) {
                return NOTES_ERR_FILE_READ;
            }
            if (n == 0) {
                in.resize(have);
                std::vector<unsigned char>& packed = scratch.packed();
                if (NotesStatus s = EncodePieces(in.data(), in.size(), &packed)) {
                    return s;
                }
                *size = have;
                *kind = kObjectPieces;
                return writer.addLast(packed.data(), packed.size());
            }
            have += static_cast<size_t>(n);
        }
    }
    // Larger: streamed as pieces, beginning with the bytes read so far.
    *kind = kObjectPieces;
    const FileSource source{in.data(), in.size(), fd};
    return WritePiecesStreamed(
        source, kMaxObjectSize, [&writer](const unsigned char* p, size_t n) { return writer.add(p, n); },
        size);
}

// Takes a half-written object (id, once it has one) away again unless disarmed: a write that
// fails after a batch was committed leaves no piece of it behind.
struct HalfObjectCleanup {
    Database& db;
    const int64_t& id;
    bool armed = true;
    ~HalfObjectCleanup() {
        if (armed && id != 0) {
            Transaction tx(db.conn(), Begin::kOwnRows);
            if (tx.beginRc() == NOTES_OK && DeleteObjectRows(db, id) == NOTES_OK) {
                tx.commit();
            }
        }
    }
};

}  // namespace

NotesStatus WriteObjectFromFile(Database& db, int fd, bool compress, ObjectInfo* info) {
    uint16_t compression = compress ? NOTES_COMPRESS_ZLIB : NOTES_COMPRESS_NONE;
    DeferredSync deferred(db.conn());
    int64_t id = 0;
    // A failure after a batch was committed must take the half-written object away again.
    HalfObjectCleanup cleanup{db, id};
    ChunkWriter writer(db);  // destroyed first: an unfinished batch is rolled back before
    if (NotesStatus s = writer.begin(compression, &id)) {
        return s;
    }
    uint64_t size = 0;
    if (NotesStatus s = compress ? writeCompressed(fd, writer, &size, &compression)
                                 : writePlain(fd, writer, &size)) {
        return s;
    }
    if (NotesStatus s = writer.finish(compression, size)) {
        return s;
    }
    cleanup.armed = false;
    info->id = id;
    info->noteId = 0;
    info->compression = compression;
    info->size = size;
    info->storedSize = writer.stored();
    return NOTES_OK;
}

NotesStatus GetObjectInfo(Database& db, int64_t objectId, ObjectInfo* info) {
    ScopedStmt q(db, "SELECT note_id, compression, size, stored_size FROM objects WHERE id = ?");
    int rc = q->bind(1, objectId).step();
    if (rc == kDone) {
        return NOTES_ERR_OBJECT_NOT_FOUND;
    }
    if (rc != kRow) {
        return StatusOf(rc);
    }
    info->id = objectId;
    info->noteId = q->isNull(0) ? 0 : q->int64(0);
    info->compression = static_cast<uint16_t>(q->int64(1));
    info->size = static_cast<uint64_t>(q->int64(2));
    info->storedSize = static_cast<uint64_t>(q->int64(3));
    return NOTES_OK;
}

NotesStatus FileWriteStatus(int e) {
    switch (e) {
        case ENOSPC:
        case EDQUOT: return NOTES_ERR_DB_FULL;
        case EROFS: return NOTES_ERR_DB_READONLY;
        default: return NOTES_ERR_FILE_WRITE;
    }
}

namespace {

NotesStatus writeAll(int fd, const unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return FileWriteStatus(errno);
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return NOTES_OK;
}

// A small compressed object: its stored bytes decoded in one go (pieces: each straight into
// its place; one zlib stream: in one call), where SQLite holds them when they are one chunk
// row, else gathered first; then written. The same checks as the
// streamed walk: every stored byte used, nothing after the end, exactly the sizes recorded.
NotesStatus readSmallCompressed(PieceReader& q, const ObjectInfo& info, int fd) {
    Scratch scratch;
    std::vector<unsigned char>& packed = scratch.in();
    std::vector<unsigned char>& data = scratch.packed();
    const size_t storedSize = static_cast<size_t>(info.storedSize);
    try {
        data.resize(static_cast<size_t>(info.size));
    } catch (const std::bad_alloc&) {
        return NOTES_ERR_MEMORY;
    }
    auto decode = [&](const unsigned char* bytes, size_t n) {
        return info.compression == kObjectPieces ? DecodePieces(bytes, n, data.data(), data.size())
                                                 : InflateWhole(bytes, n, data.data(), data.size());
    };
    size_t stored = 0;
    // Decoded: the object held in one chunk row is decoded where the store holds the row,
    // without gathering it first (the usual case: a chunk row holds up to 256 KB).
    bool decoded = false;
    NotesStatus s = NOTES_OK;
    int rc;
    while ((rc = q.next()) == kRow) {
        const size_t n = q.size();
        if (n > storedSize - stored) {
            return NOTES_ERR_OBJECT_DAMAGED;  // more bytes stored than recorded
        }
        if (stored == 0 && n == storedSize && n > 0) {
            s = decode(q.data(), n);
            decoded = true;
        } else if (n > 0) {
            // Gathered: only objects in several rows need the room.
            if (packed.size() < storedSize) {
                try {
                    packed.resize(storedSize);
                } catch (const std::bad_alloc&) {
                    return NOTES_ERR_MEMORY;
                }
            }
            std::memcpy(packed.data() + stored, q.data(), n);
        }
        stored += n;
    }
    if (rc != kDone) {
        return StatusOf(rc);
    }
    if (stored != storedSize) {
        return NOTES_ERR_OBJECT_DAMAGED;
    }
    if (!decoded) {
        s = decode(packed.data(), stored);
    }
    if (s != NOTES_OK) {
        return s;
    }
    return writeAll(fd, data.data(), data.size());
}

}  // namespace

NotesStatus ObjectRead::open(int64_t objectId) {
    // One read transaction: the object cannot change between its description and its pieces
    // (and through the connection's prepared statements: every retrieve reads an object).
    tx_.emplace(db_.conn(), false);
    if (tx_->beginRc() != NOTES_OK) {
        return StatusOf(tx_->beginRc());
    }
    pieces_ = db_.conn().readPieces(objectId);
    return GetObjectInfo(db_, objectId, &info_);
}

NotesStatus ObjectRead::toFile(int fd) {
    if (!pieces_) {
        return NOTES_ERR_OBJECT_NOT_FOUND;
    }
    const ObjectInfo& info = info_;
    // Read once: the reader is done with when this returns.
    std::unique_ptr<PieceReader> q = std::move(pieces_);
    const bool pieces = info.compression == kObjectPieces;
    if (info.compression != NOTES_COMPRESS_NONE && info.compression != NOTES_COMPRESS_ZLIB && !pieces) {
        return NOTES_ERR_OBJECT_DAMAGED;
    }
    // Pieces never take more than their raw bytes and headers, and an empty file has none.
    if (pieces && (info.size > kMaxObjectSize || info.storedSize > PiecesBound(info.size) ||
                   (info.size == 0) != (info.storedSize == 0))) {
        return NOTES_ERR_OBJECT_DAMAGED;
    }
    const bool zlib = info.compression == NOTES_COMPRESS_ZLIB;
    if (pieces && info.size > kWholeObjectLimit) {
        NotesStatus s = ReadPiecesStreamed(*q, info.size, info.storedSize,
                                           [fd](const unsigned char* p, size_t n) { return writeAll(fd, p, n); });
        if (s != NOTES_OK) {
            return s;
        }
        q.reset();
        tx_->commit();
        return NOTES_OK;
    }
    if (pieces || (zlib && info.size <= kWholeObjectLimit && info.storedSize <= 2 * kWholeObjectLimit)) {
        if (NotesStatus s = readSmallCompressed(*q, info, fd)) {
            return s;
        }
        q.reset();
        tx_->commit();
        return NOTES_OK;
    }
    z_stream z{};
    bool zInit = false;
    if (zlib) {
        if (inflateInit(&z) != Z_OK) {
            return NOTES_ERR_MEMORY;
        }
        zInit = true;
    }
    struct ZEnd {
        z_stream* z;
        bool* on;
        ~ZEnd() {
            if (*on) {
                inflateEnd(z);
            }
        }
    } zEnd{&z, &zInit};
    std::vector<unsigned char> out(kChunkSize);
    uint64_t written = 0;
    uint64_t stored = 0;
    bool ended = !zlib;
    int rc;
    while ((rc = q->next()) == kRow) {
        const unsigned char* data = q->data();
        size_t n = q->size();
        stored += n;
        if (!zlib) {
            if (NotesStatus s = writeAll(fd, data, n)) {
                return s;
            }
            written += n;
            continue;
        }
        if (ended) {
            return NOTES_ERR_OBJECT_DAMAGED;  // bytes after the end of the compressed stream
        }
        z.next_in = const_cast<unsigned char*>(data);
        z.avail_in = static_cast<uInt>(n);
        while (z.avail_in > 0 && !ended) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            int zrc = inflate(&z, Z_NO_FLUSH);
            if (zrc != Z_OK && zrc != Z_STREAM_END && zrc != Z_BUF_ERROR) {
                return NOTES_ERR_OBJECT_DAMAGED;
            }
            size_t produced = out.size() - z.avail_out;
            if (NotesStatus s = writeAll(fd, out.data(), produced)) {
                return s;
            }
            written += produced;
            if (zrc == Z_STREAM_END) {
                ended = true;
            } else if (zrc == Z_BUF_ERROR && produced == 0) {
                return NOTES_ERR_OBJECT_DAMAGED;
            }
        }
        if (ended && z.avail_in > 0) {
            return NOTES_ERR_OBJECT_DAMAGED;  // bytes after the end, in the stream's last chunk
        }
    }
    if (rc != kDone) {
        return StatusOf(rc);
    }
    if (!ended || written != info.size || stored != info.storedSize) {
        return NOTES_ERR_OBJECT_DAMAGED;
    }
    q.reset();
    tx_->commit();
    return NOTES_OK;
}

NotesStatus CopyObject(Database& source, int64_t objectId, Database& dest, int64_t* newId) {
    ObjectInfo info;
    if (NotesStatus s = GetObjectInfo(source, objectId, &info)) {
        return s;
    }
    DeferredSync deferred(dest.conn());
    int64_t id = 0;
    HalfObjectCleanup cleanup{dest, id};
    ChunkWriter writer(dest);  // destroyed first: an unfinished batch is rolled back before
    if (NotesStatus s = writer.begin(info.compression, &id)) {
        return s;
    }

    // Read the source rows one at a time (a row id cursor), so that the source and the
    // destination may be one and the same connection.
    int64_t seq = -1;
    for (;;) {
        std::vector<unsigned char> chunk;
        {
            ScopedStmt q(source,
                         "SELECT seq, data FROM object_chunks WHERE object_id = ? AND seq > ?"
                         " ORDER BY seq LIMIT 1");
            int rc = q->bind(1, objectId).bind(2, seq).step();
            if (rc == kDone) {
                break;
            }
            if (rc != kRow) {
                return StatusOf(rc);
            }
            seq = q->int64(0);
            const auto* data = static_cast<const unsigned char*>(q->blob(1));
            chunk.assign(data, data + q->blobSize(1));
        }
        if (NotesStatus s = writer.add(chunk.data(), chunk.size())) {
            return s;
        }
    }
    if (NotesStatus s = writer.finish(info.compression, info.size, info.storedSize)) {
        return s;
    }
    cleanup.armed = false;
    *newId = id;
    return NOTES_OK;
}

namespace {

// IDs of the pending objects whose owner process no longer exists.
NotesStatus deadPendingObjects(Database& db, std::vector<int64_t>* dead) {
    ScopedStmt q(db, "SELECT id, owner_boot, owner_pid, owner_start FROM objects WHERE note_id IS NULL");
    int rc;
    while ((rc = q->step()) == kRow) {
        if (!db.conn().ownerAlive(Owner{q->text(1), q->int64(2), q->int64(3)})) {
            dead->push_back(q->int64(0));
        }
    }
    return fromRc(rc);
}

}  // namespace

// A first look outside any transaction finds, nearly always, nothing to collect. Otherwise
// the pending objects are read, their owners judged and the dead ones deleted within one
// write transaction: while it holds the write lock no owner can save the note that claims
// its object, so an owner found dead has not saved it and never will. The deletion still
// takes only an object that no note holds.
NotesStatus CollectOrphanObjects(Database& db) {
    std::vector<int64_t> dead;
    if (NotesStatus s = deadPendingObjects(db, &dead)) {
        return s;
    }
    if (dead.empty()) {
        return NOTES_OK;
    }
    dead.clear();
    Transaction tx(db.conn(), true);
    if (tx.beginRc() != NOTES_OK) {
        return StatusOf(tx.beginRc());
    }
    if (NotesStatus s = deadPendingObjects(db, &dead)) {
        return s;
    }
    for (int64_t id : dead) {
        ScopedStmt del(db, "DELETE FROM objects WHERE id = ? AND note_id IS NULL");
        if (int rc = del->bind(1, id).run(); rc != kDone) {
            return StatusOf(rc);
        }
        if (db.conn().changes() != 1) {
            continue;
        }
        if (int rc = db.conn().deletePieces(id)) {
            return StatusOf(rc);
        }
    }
    return fromRc(tx.commit());
}

}  // namespace notes
