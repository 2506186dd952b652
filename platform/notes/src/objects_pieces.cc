// objects_pieces.cc - writing and reading attachment data as independent pieces (layout in
// objects_pieces.h).
#include "objects_pieces.h"

#include <cmath>
#include <cstring>
#include <new>

#include "note.h"
#include "objects_deflate.h"

namespace notes {

// Turns attachment bytes into a run of self-describing pieces and back. EncodePieces slices the
// source, asks PieceLooksIncompressible whether a slice deserves a DEFLATE attempt, and stores it
// compressed or raw behind a header holding both lengths and a checksum. DecodePieces walks those
// headers, checks each before using its lengths, and writes the bodies straight into their place.
// The estimate affects only speed and size: after a wrong guess the data still decode, because the
// header records the method used.
bool PieceLooksIncompressible(const unsigned char* data, size_t n) {
    if (n == 0) {
        return true;
    }
    // Four tables, so that runs of one byte value do not stall on one counter.
    uint32_t counts[4][256] = {};
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++counts[0][data[i]];
        ++counts[1][data[i + 1]];
        ++counts[2][data[i + 2]];
        ++counts[3][data[i + 3]];
    }
    for (; i < n; ++i) {
        ++counts[0][data[i]];
    }
    // Bits an ideal order-0 code needs: n log2 n - sum of c log2 c over the byte counts c.
    double bits = static_cast<double>(n) * std::log2(static_cast<double>(n));
    for (int b = 0; b < 256; ++b) {
        const uint32_t c = counts[0][b] + counts[1][b] + counts[2][b] + counts[3][b];
        // A count of 0 must be skipped: 0 times log2(0) is NaN, which would make the final
        // comparison false. A count of 1 contributes nothing.
        if (c > 1) {
            bits -= c * std::log2(static_cast<double>(c));
        }
    }
    // For a full piece the limit is 30720 bytes, so an estimate of 7.5 bits or more per byte skips
    // the compressor.
    return bits / 8 >= static_cast<double>(PieceDeflateLimit(n));
}

NotesStatus EncodePieces(const unsigned char* data, size_t n, std::vector<unsigned char>* out) {
    try {
        // Reserving the worst case up front keeps p valid through the loop: 70000 bytes make three
        // pieces, at most 70000 + 48 bytes.
        out->resize(PiecesBound(n));
    } catch (const std::bad_alloc&) {
        return NOTES_ERR_MEMORY;
    }
    unsigned char* p = out->data();
    for (size_t at = 0; at < n;) {
        const size_t take = std::min(kPieceSource, n - at);
        const unsigned char* piece = data + at;
        size_t stored = 0;
        // A one-byte piece has limit 0, so it goes straight to raw.
        if (PieceDeflateLimit(take) > 0 && !PieceLooksIncompressible(piece, take)) {
            stored = DeflateRaw(piece, take, p + kPieceHeaderSize, PieceDeflateLimit(take));
        }
        const uint8_t method = stored > 0 ? kPieceDeflate : kPieceRaw;
        if (method == kPieceRaw) {
            std::memcpy(p + kPieceHeaderSize, piece, take);
            stored = take;
        }
        std::memset(p, 0, kPieceHeaderSize);
        p[kPieceOffsetMethod] = method;
        PutU32(p + kPieceOffsetOriginal, static_cast<uint32_t>(take));
        PutU32(p + kPieceOffsetStored, static_cast<uint32_t>(stored));
        PutU32(p + kPieceOffsetAdler, Adler32(piece, take));
        p += kPieceHeaderSize + stored;
        at += take;
    }
    out->resize(static_cast<size_t>(p - out->data()));
    return NOTES_OK;
}

NotesStatus DecodePieces(const unsigned char* in, size_t n, unsigned char* out, size_t size) {
    size_t pos = 0, produced = 0;
    while (pos < n) {
        if (n - pos < kPieceHeaderSize) {
            return NOTES_ERR_OBJECT_DAMAGED;  // a piece cut short in its header
        }
        const unsigned char* h = in + pos;
        const uint8_t method = h[kPieceOffsetMethod];
        const size_t original = GetU32(h + kPieceOffsetOriginal);
        const size_t stored = GetU32(h + kPieceOffsetStored);
        const bool reservedClear = h[kPieceOffsetReserved] == 0 && GetU16(h + kPieceOffsetReserved + 1) == 0;
        // Every piece gives a full kPieceSource but the last, which gives the rest.
        const bool lengthHolds = produced < size && original == std::min(kPieceSource, size - produced);
        const bool storedHolds = method == kPieceRaw ? stored == original
                                 : method == kPieceDeflate ? stored > 0 && stored < original
                                                           : false;
        // Checked before any body byte is used: original is bounded by the room left in out,
        // stored by the input left. The subtraction cannot wrap, since a whole header is known to
        // be present.
        if (!reservedClear || !lengthHolds || !storedHolds ||
            stored > n - pos - kPieceHeaderSize) {
            return NOTES_ERR_OBJECT_DAMAGED;
        }
        const unsigned char* body = h + kPieceHeaderSize;
        unsigned char* dest = out + produced;
        if (method == kPieceRaw) {
            std::memcpy(dest, body, original);
        } else if (NotesStatus s = InflateRaw(body, stored, dest, original)) {
            return s;
        }
        if (Adler32(dest, original) != GetU32(h + kPieceOffsetAdler)) {
            return NOTES_ERR_OBJECT_DAMAGED;
        }
        pos += kPieceHeaderSize + stored;
        produced += original;
    }
    // Input ending exactly between pieces can still be short: two full pieces give 65536 of 70000
    // expected bytes.
    return produced == size ? NOTES_OK : NOTES_ERR_OBJECT_DAMAGED;
}

}  // namespace notes
