// objects_stream.h - attachments larger than a file read whole, in the pieces form of
// objects_pieces.h, streamed a batch of pieces at a time.
//
// Writing: the owner reads the next batch of the file while a PiecePool compresses the last
// one, each piece on a core of its own, then hands the batch's stored pieces on in order.
// Reading: the owner gathers the stored rows of the next batch while the pool decodes (and
// checks) the pieces of the last one, then writes it out. Two batches are held at a time, so
// the memory an attachment takes is bounded whatever its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "inotes.h"
#include "objects_pieces.h"

namespace notes {

class PieceReader;

// Pieces in one batch: 2 MB of the file.
inline constexpr size_t kBatchPieces = 64;
inline constexpr size_t kBatchSource = kBatchPieces * kPieceSource;

// Bytes handed on in order; returns NOTES_OK or the failure that stops the work.
using BytesSink = std::function<NotesStatus(const unsigned char*, size_t)>;

// The bytes of a file to store: first prefix[0..prefixSize) (already read from it), then what
// is left to read from fd.
struct FileSource {
    const unsigned char* prefix = nullptr;
    size_t prefixSize = 0;
    int fd = -1;
};

// Stores the file as pieces: the stored bytes go to sink in order. Each piece's compression
// first asks the fault switch under the name "CompressPiece" (in the order of the pieces, on
// the calling thread), so that tests can fail any one of them. *size gets the file's bytes.
// NOTES_OK, NOTES_ERR_FILE_READ, NOTES_ERR_FILE_TOO_LARGE (more than maxSize bytes),
// NOTES_ERR_MEMORY, or the failure of sink or of a piece.
NotesStatus WritePiecesStreamed(const FileSource& source, uint64_t maxSize, const BytesSink& sink,
                                uint64_t* size);

// Decodes the pieces of an object of size original and storedSize stored bytes, read from
// rows, and hands the file's bytes to out in order. NOTES_OK, NOTES_ERR_OBJECT_DAMAGED (any
// piece that does not hold, bytes missing or left over, other sizes than recorded),
// NOTES_ERR_MEMORY, the rows' failure or out's.
NotesStatus ReadPiecesStreamed(PieceReader& rows, uint64_t size, uint64_t storedSize,
                               const BytesSink& out);

}  // namespace notes
