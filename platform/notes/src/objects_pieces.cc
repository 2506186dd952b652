// objects_pieces.cc - writing and reading attachment data as independent pieces (layout in
// objects_pieces.h).
#include "objects_pieces.h"

#include <cmath>
#include <cstring>
#include <new>

#include "note.h"
#include "objects_deflate.h"

namespace notes {

// Splits data into pieces that each carry a header and checksum, and turns them back into the
// original bytes. EncodePieces cuts the input and has EncodePiece deflate each piece, or copy it
// raw when the byte-count estimate here or the deflate result shows too little gain. DecodePieces
// walks the pieces in order: ReadPieceHeader must accept a header before DecodePiece touches the
// body, since DecodePiece does no bounds checks of its own.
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
        // A count of 0 has no finite logarithm and a count of 1 contributes nothing. For 4 bytes
        // holding two values twice each, bits goes 8 - 2 - 2 = 4, half a byte.
        if (c > 1) {
            bits -= c * std::log2(static_cast<double>(c));
        }
    }
    return bits / 8 >= static_cast<double>(PieceDeflateLimit(n));
}

// The caller provides room for the header plus n bytes, because the raw fallback stores all n.
size_t EncodePiece(const unsigned char* data, size_t n, unsigned char* out) {
    size_t stored = 0;
    if (PieceDeflateLimit(n) > 0 && !PieceLooksIncompressible(data, n)) {
        stored = DeflateRaw(data, n, out + kPieceHeaderSize, PieceDeflateLimit(n));
    }
    // DeflateRaw returns 0 both when the result does not fit and when there is no compressor, so
    // either case falls back to raw instead of failing.
    const uint8_t method = stored > 0 ? kPieceDeflate : kPieceRaw;
    if (method == kPieceRaw) {
        std::memcpy(out + kPieceHeaderSize, data, n);
        stored = n;
    }
    // Clears the reserved bytes too, which ReadPieceHeader requires to be zero.
    std::memset(out, 0, kPieceHeaderSize);
    out[kPieceOffsetMethod] = method;
    PutU32(out + kPieceOffsetOriginal, static_cast<uint32_t>(n));
    PutU32(out + kPieceOffsetStored, static_cast<uint32_t>(stored));
    // Taken over the original bytes, so one check after decoding serves both methods.
    PutU32(out + kPieceOffsetAdler, Adler32(data, n));
    return kPieceHeaderSize + stored;
}

NotesStatus EncodePieces(const unsigned char* data, size_t n, std::vector<unsigned char>* out) {
    try {
        // Sized for the worst case first, since EncodePiece gets no capacity and p must stay valid
        // throughout the loop.
        out->resize(PiecesBound(n));
    } catch (const std::bad_alloc&) {
        return NOTES_ERR_MEMORY;
    }
    unsigned char* p = out->data();
    for (size_t at = 0; at < n;) {
        const size_t take = std::min(kPieceSource, n - at);
        p += EncodePiece(data + at, take, p);
        at += take;
    }
    out->resize(static_cast<size_t>(p - out->data()));
    return NOTES_OK;
}

NotesStatus ReadPieceHeader(const unsigned char* h, size_t original, size_t available,
                            PieceHeader* out) {
    out->method = h[kPieceOffsetMethod];
    out->original = GetU32(h + kPieceOffsetOriginal);
    out->stored = GetU32(h + kPieceOffsetStored);
    out->adler = GetU32(h + kPieceOffsetAdler);
    const bool reservedClear = h[kPieceOffsetReserved] == 0 && GetU16(h + kPieceOffsetReserved + 1) == 0;
    // The length comes from the caller's position, not from the header, so a damaged header cannot
    // make decoding write past the output.
    const bool lengthHolds = original > 0 && out->original == original;
    // With 100 original bytes, a raw piece must store exactly 100 and a deflated one 1 to 99;
    // unknown methods are refused.
    const bool storedHolds = out->method == kPieceRaw ? out->stored == out->original
                             : out->method == kPieceDeflate ? out->stored > 0 && out->stored < out->original
                                                            : false;
    return reservedClear && lengthHolds && storedHolds && out->stored <= available
               ? NOTES_OK
               : NOTES_ERR_OBJECT_DAMAGED;
}

NotesStatus DecodePiece(const PieceHeader& header, const unsigned char* body, unsigned char* dest) {
    if (header.method == kPieceRaw) {
        std::memcpy(dest, body, header.original);
    } else if (NotesStatus s = InflateRaw(body, header.stored, dest, header.original)) {
        return s;
    }
    return Adler32(dest, header.original) == header.adler ? NOTES_OK : NOTES_ERR_OBJECT_DAMAGED;
}

NotesStatus DecodePieces(const unsigned char* in, size_t n, unsigned char* out, size_t size) {
    size_t pos = 0, produced = 0;
    while (pos < n) {
        if (n - pos < kPieceHeaderSize) {
            return NOTES_ERR_OBJECT_DAMAGED;  // a piece cut short in its header
        }
        // Every piece gives a full kPieceSource but the last, which gives the rest.
        PieceHeader header;
        if (NotesStatus s = ReadPieceHeader(in + pos, PieceOriginalAt(produced, size),
                                            n - pos - kPieceHeaderSize, &header)) {
            return s;
        }
        if (NotesStatus s = DecodePiece(header, in + pos + kPieceHeaderSize, out + produced)) {
            return s;
        }
        // Cannot pass n, as the header check bounded stored by the bytes left.
        pos += kPieceHeaderSize + header.stored;
        produced += header.original;
    }
    // Catches input that ends early on a piece boundary; empty input is valid only for size 0.
    return produced == size ? NOTES_OK : NOTES_ERR_OBJECT_DAMAGED;
}

}  // namespace notes
