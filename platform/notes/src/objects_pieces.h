// objects_pieces.h - the stored form of a compressed attachment: the file as independent
// pieces, each compressed on its own or, where compression does not pay, kept as it is.
// Small files are read and written whole; larger ones stream through it a batch of pieces at
// a time (objects_stream.h), each piece compressed or decoded on a core of its own.
//
// Much archived data does not shrink (fax-coded or JPEG pages): coded anyway, it costs the
// reader a slow Huffman decode for nothing. Kept raw, such a piece reads back with one copy,
// and a piece that shrinks inflates on its own straight into its place in the output.
//
// Byte layout of the stored data (the object's chunk rows joined in order): pieces, one after
// the other, nothing before, between or after them. An empty file has no pieces. Each piece is
// a header of kPieceHeaderSize bytes, all fields little-endian:
//    0  uint8   method: kPieceRaw (the bytes as they are) or kPieceDeflate (raw DEFLATE, no
//               zlib header or checksum)
//    1  uint8   0 (reserved)
//    2  uint16  0 (reserved)
//    4  uint32  original length: the bytes the piece gives, 1 to kPieceSource; every piece but
//               the last gives exactly kPieceSource
//    8  uint32  stored length: the bytes following the header; equal to the original length for
//               kPieceRaw, 1 to original length - 1 for kPieceDeflate
//   12  uint32  Adler-32 of the piece's original bytes
// followed by the stored bytes. The object's recorded size is the sum of the original lengths,
// its stored size the sum of header and stored lengths (all bytes in its chunk rows).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "inotes.h"

namespace notes {

// The value of the objects table's compression column for an object in this form (beside
// NOTES_COMPRESS_NONE and NOTES_COMPRESS_ZLIB, which keep their meaning).
inline constexpr uint16_t kObjectPieces = 2;

inline constexpr size_t kPieceSource = 32 * 1024;  // original bytes per piece
inline constexpr size_t kPieceHeaderSize = 16;
inline constexpr size_t kPieceOffsetMethod = 0;
inline constexpr size_t kPieceOffsetReserved = 1;
inline constexpr size_t kPieceOffsetOriginal = 4;
inline constexpr size_t kPieceOffsetStored = 8;
inline constexpr size_t kPieceOffsetAdler = 12;
inline constexpr uint8_t kPieceRaw = 0;
inline constexpr uint8_t kPieceDeflate = 1;

static_assert(kPieceOffsetReserved + 3 == kPieceOffsetOriginal, "three reserved bytes");
static_assert(kPieceOffsetAdler + 4 == kPieceHeaderSize, "the checksum ends the header");
static_assert(kPieceSource <= 0xFFFFFFFFu, "a piece length fits its field");

// The most bytes one piece takes stored: its header and its bytes kept raw.
inline constexpr size_t kPieceMaxStored = kPieceHeaderSize + kPieceSource;

// A piece is compressed only when that saves at least 1/kPieceGainShare of it (and one byte).
inline constexpr size_t kPieceGainShare = 16;

// The most the compressed form of a piece of n > 0 bytes may take to be kept: anything longer
// is stored raw.
constexpr size_t PieceDeflateLimit(size_t n) {
    return n - std::max<size_t>(n / kPieceGainShare, 1);
}
static_assert(PieceDeflateLimit(1) == 0 && PieceDeflateLimit(16) == 15 &&
                  PieceDeflateLimit(kPieceSource) == kPieceSource - kPieceSource / 16,
              "a kept compressed piece is always shorter than its source");

// The stored size of a file of n bytes in the worst case (every piece raw).
constexpr size_t PiecesBound(size_t n) {
    return n + (n + kPieceSource - 1) / kPieceSource * kPieceHeaderSize;
}

// True when the byte statistics of data[0..n) say that coding it cannot save 1/kPieceGainShare
// (its order-0 entropy is too high); such a piece is stored raw without trying. Cheap next to
// compressing: repeats of high-entropy bytes within a piece, which only the string matcher
// would find, are rare in archived files and then merely stored raw.
bool PieceLooksIncompressible(const unsigned char* data, size_t n);

// Encodes the piece data[0..n) (1 <= n <= kPieceSource) into out, which has room for
// kPieceHeaderSize + n bytes: its header, then its bytes compressed or raw. Returns the bytes
// written. Never fails: a piece the compressor cannot shrink (or cannot be made for) is raw.
size_t EncodePiece(const unsigned char* data, size_t n, unsigned char* out);

// A piece's header, read and checked where the piece stands.
struct PieceHeader {
    uint8_t method = kPieceRaw;
    size_t original = 0;  // bytes it gives
    size_t stored = 0;    // bytes after its header
    uint32_t adler = 0;
};

// Reads the header at h (kPieceHeaderSize bytes) of a piece that must give exactly `original`
// bytes and of which at most `available` bytes follow the header. NOTES_OK, or
// NOTES_ERR_OBJECT_DAMAGED when a field does not hold (reserved bytes set, another length, a
// stored length that does not fit its method, more stored bytes than are there).
NotesStatus ReadPieceHeader(const unsigned char* h, size_t original, size_t available,
                            PieceHeader* out);

// Decodes the stored bytes of a piece (body: header.stored bytes) into dest
// (header.original bytes) and checks its checksum. NOTES_OK, NOTES_ERR_OBJECT_DAMAGED or
// NOTES_ERR_MEMORY.
NotesStatus DecodePiece(const PieceHeader& header, const unsigned char* body, unsigned char* dest);

// The original length the piece beginning after `produced` bytes of a file of `size` bytes
// must give (0 when no piece may follow).
constexpr size_t PieceOriginalAt(uint64_t produced, uint64_t size) {
    return produced >= size ? 0 : static_cast<size_t>(std::min<uint64_t>(kPieceSource, size - produced));
}

// Writes data[0..n) into *out in the layout above (out is replaced). NOTES_OK or
// NOTES_ERR_MEMORY.
NotesStatus EncodePieces(const unsigned char* data, size_t n, std::vector<unsigned char>* out);

// Decodes in[0..n), which must be exactly the pieces of a file of size bytes, into out (size
// bytes). NOTES_OK, NOTES_ERR_OBJECT_DAMAGED (a header that does not hold, a piece that does
// not give its original length or checksum, bytes after the last piece or too few of them)
// or NOTES_ERR_MEMORY.
NotesStatus DecodePieces(const unsigned char* in, size_t n, unsigned char* out, size_t size);

}  // namespace notes
