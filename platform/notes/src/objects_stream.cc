// objects_stream.cc - large attachments as pieces, a batch at a time, compressed and decoded
// by a PiecePool.
#include "objects_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "inotes_fault.h"
#include "objects_pool.h"
#include "storage/storage.h"

namespace notes {
namespace {

// Reads the file's bytes: the prefix first, then the descriptor.
class SourceReader {
public:
    explicit SourceReader(const FileSource& s) : pre_(s.prefix), preLeft_(s.prefixSize), fd_(s.fd) {}

    // Fills buf[0..n) as far as the file goes: the bytes read, or -1 on a read error.
    ssize_t fill(unsigned char* buf, size_t n) {
        size_t have = 0;
        if (preLeft_ > 0) {
            have = std::min(n, preLeft_);
            std::memcpy(buf, pre_, have);
            pre_ += have;
            preLeft_ -= have;
        }
        while (have < n) {
            ssize_t got = ::read(fd_, buf + have, n - have);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return -1;
            }
            if (got == 0) {
                break;
            }
            have += static_cast<size_t>(got);
        }
        return static_cast<ssize_t>(have);
    }

private:
    const unsigned char* pre_;
    size_t preLeft_;
    int fd_;
};

// The buffers of the two batches, kept by each thread from one large attachment to the next:
// made afresh every time, their pages (about 9 MB) would be faulted in and cleared again for
// every file, which cost about a third of a 10 MB extraction.
struct KeptBuffers {
    std::vector<unsigned char> in[2], out[2];
};

// The most a kept buffer holds past the end of an attachment: what two batches need, a chunk
// row of slack included. One that grew past it (rows of unusual size) is given back.
constexpr size_t kKeptLimit = kBatchPieces * kPieceMaxStored + 256 * 1024;

// The calling thread's buffers for one attachment; trims them when it ends.
class KeptScope {
public:
    KeptScope() : kept_(held()) {}
    ~KeptScope() {
        for (int i = 0; i < 2; ++i) {
            for (std::vector<unsigned char>* v : {&kept_.in[i], &kept_.out[i]}) {
                if (v->capacity() > kKeptLimit) {
                    std::vector<unsigned char>().swap(*v);
                }
            }
        }
    }
    KeptScope(const KeptScope&) = delete;
    KeptScope& operator=(const KeptScope&) = delete;
    KeptBuffers& buffers() { return kept_; }

private:
    static KeptBuffers& held() {
        thread_local KeptBuffers kept;
        return kept;
    }
    KeptBuffers& kept_;
};

// One batch of a write: up to kBatchPieces pieces of the file and their stored form, each
// piece in a slot of its own.
struct WriteBatch {
    WriteBatch(std::vector<unsigned char>& i, std::vector<unsigned char>& o) : in(i), out(o) {}
    std::vector<unsigned char>& in;   // kBatchSource
    std::vector<unsigned char>& out;  // kBatchPieces slots of kPieceMaxStored
    size_t bytes = 0;                // file bytes in `in`
    size_t stored[kBatchPieces] = {};
    NotesStatus fault[kBatchPieces] = {};

    size_t pieces() const { return (bytes + kPieceSource - 1) / kPieceSource; }
};

}  // namespace

NotesStatus WritePiecesStreamed(const FileSource& source, uint64_t maxSize, const BytesSink& sink,
                                uint64_t* size) {
    KeptScope scope;
    KeptBuffers& kept = scope.buffers();
    WriteBatch batches[2] = {{kept.in[0], kept.out[0]}, {kept.in[1], kept.out[1]}};
    try {
        for (WriteBatch& b : batches) {
            b.in.resize(std::max(b.in.size(), kBatchSource));
            b.out.resize(std::max(b.out.size(), kBatchPieces * kPieceMaxStored));
        }
    } catch (const std::bad_alloc&) {
        return NOTES_ERR_MEMORY;
    }
    SourceReader reader(source);
    *size = 0;
    auto fill = [&](WriteBatch* b) -> NotesStatus {
        const ssize_t got = reader.fill(b->in.data(), kBatchSource);
        if (got < 0) {
            return NOTES_ERR_FILE_READ;
        }
        b->bytes = static_cast<size_t>(got);
        *size += b->bytes;
        return *size > maxSize ? NOTES_ERR_FILE_TOO_LARGE : NOTES_OK;
    };
    // Destroyed before the batches: a batch still being compressed when a failure returns
    // early is finished first.
    PiecePool pool(PieceWorkersForMachine());
    auto launch = [&pool](WriteBatch* b) {
        for (size_t i = 0; i < b->pieces(); ++i) {
            b->fault[i] = NotesFaultCheck("CompressPiece");
        }
        pool.start(b->pieces(), [b](size_t i) -> NotesStatus {
            if (b->fault[i] != NOTES_OK) {
                return b->fault[i];
            }
            const size_t at = i * kPieceSource;
            b->stored[i] = EncodePiece(b->in.data() + at, std::min(kPieceSource, b->bytes - at),
                                       b->out.data() + i * kPieceMaxStored);
            return NOTES_OK;
        });
    };
    WriteBatch* current = &batches[0];
    WriteBatch* next = &batches[1];
    if (NotesStatus s = fill(current)) {
        return s;
    }
    if (current->bytes == 0) {
        return NOTES_OK;
    }
    launch(current);
    for (;;) {
        const NotesStatus readStatus = fill(next);  // while the current batch is compressed
        if (NotesStatus s = pool.wait()) {
            return s;
        }
        if (readStatus != NOTES_OK) {
            return readStatus;
        }
        if (next->bytes > 0) {
            launch(next);
        }
        for (size_t i = 0; i < current->pieces(); ++i) {
            if (NotesStatus s = sink(current->out.data() + i * kPieceMaxStored, current->stored[i])) {
                return s;
            }
        }
        if (next->bytes == 0) {
            return NOTES_OK;
        }
        std::swap(current, next);
    }
}

namespace {

// One batch of a read: the stored bytes of up to kBatchPieces complete pieces (and after them
// the beginning of the next piece), their headers, and the bytes they give.
struct ReadBatch {
    ReadBatch(std::vector<unsigned char>& i, std::vector<unsigned char>& o) : in(i), out(o) {}
    std::vector<unsigned char>& in;
    std::vector<unsigned char>& out;  // kBatchSource
    size_t used = 0;                 // bytes of `in` taken by the batch's complete pieces
    size_t bytes = 0;                // file bytes the pieces give
    size_t pieces = 0;
    size_t offsets[kBatchPieces] = {};
    PieceHeader headers[kBatchPieces];
};

}  // namespace

NotesStatus ReadPiecesStreamed(PieceReader& rows, uint64_t size, uint64_t storedSize,
                               const BytesSink& out) {
    KeptScope scope;
    KeptBuffers& kept = scope.buffers();
    ReadBatch batches[2] = {{kept.in[0], kept.out[0]}, {kept.in[1], kept.out[1]}};
    try {
        for (ReadBatch& b : batches) {
            b.in.clear();
            b.in.reserve(kKeptLimit);
            b.out.resize(std::max(b.out.size(), kBatchSource));
        }
    } catch (const std::bad_alloc&) {
        return NOTES_ERR_MEMORY;
    }
    uint64_t produced = 0;  // file bytes of the pieces found so far
    uint64_t stored = 0;    // bytes of the rows read so far
    // Finds the complete pieces at the end of b's bytes, up to a full batch.
    auto parse = [&](ReadBatch* b) -> NotesStatus {
        while (b->pieces < kBatchPieces && b->in.size() - b->used >= kPieceHeaderSize) {
            const size_t original = PieceOriginalAt(produced, size);
            if (original == 0) {
                return NOTES_ERR_OBJECT_DAMAGED;  // bytes after the last piece
            }
            PieceHeader& h = b->headers[b->pieces];
            if (NotesStatus s = ReadPieceHeader(b->in.data() + b->used, original, kPieceSource, &h)) {
                return s;
            }
            if (b->in.size() - b->used - kPieceHeaderSize < h.stored) {
                break;  // the rest of the piece is in the next rows
            }
            b->offsets[b->pieces++] = b->used;
            b->used += kPieceHeaderSize + h.stored;
            b->bytes += h.original;
            produced += h.original;
        }
        return NOTES_OK;
    };
    // Destroyed before the batches: a batch still being decoded when a failure returns early
    // is finished first.
    PiecePool pool(PieceWorkersForMachine());
    auto launch = [&pool](ReadBatch* b) {
        pool.start(b->pieces, [b](size_t i) {
            return DecodePiece(b->headers[i], b->in.data() + b->offsets[i] + kPieceHeaderSize,
                               b->out.data() + i * kPieceSource);
        });
    };
    ReadBatch* current = &batches[0];
    ReadBatch* other = &batches[1];
    ReadBatch* busy = nullptr;  // the batch the pool decodes (always `other`)
    // Hands the current batch to the pool and takes the other one up for the following
    // pieces: the bytes after the current batch's pieces begin it.
    auto rotate = [&]() -> NotesStatus {
        if (busy != nullptr) {
            if (NotesStatus s = pool.wait()) {
                return s;
            }
        }
        try {
            other->in.assign(current->in.begin() + static_cast<ptrdiff_t>(current->used),
                             current->in.end());
        } catch (const std::bad_alloc&) {
            return NOTES_ERR_MEMORY;
        }
        current->in.resize(current->used);
        launch(current);
        if (busy != nullptr) {
            if (NotesStatus s = out(busy->out.data(), busy->bytes)) {
                return s;
            }
        }
        other->used = other->bytes = other->pieces = 0;
        busy = current;
        std::swap(current, other);
        return NOTES_OK;
    };
    int rc;
    while ((rc = rows.next()) == kRow) {
        const size_t n = rows.size();
        stored += n;
        if (stored > storedSize) {
            return NOTES_ERR_OBJECT_DAMAGED;  // more bytes stored than recorded
        }
        try {
            current->in.insert(current->in.end(), rows.data(), rows.data() + n);
        } catch (const std::bad_alloc&) {
            return NOTES_ERR_MEMORY;
        }
        for (;;) {
            if (NotesStatus s = parse(current)) {
                return s;
            }
            if (current->pieces < kBatchPieces) {
                break;
            }
            if (NotesStatus s = rotate()) {
                return s;
            }
        }
    }
    if (rc != kDone) {
        return StatusOf(rc);
    }
    if (current->used != current->in.size() || produced != size || stored != storedSize) {
        return NOTES_ERR_OBJECT_DAMAGED;  // a piece cut short, or pieces missing
    }
    if (current->pieces > 0) {
        if (NotesStatus s = rotate()) {
            return s;
        }
    }
    if (busy == nullptr) {
        return NOTES_OK;
    }
    if (NotesStatus s = pool.wait()) {
        return s;
    }
    return out(busy->out.data(), busy->bytes);
}

}  // namespace notes
