// objects_deflate.h - the compression primitives of attachment data.
//
// Every compressed file is stored as independent pieces (see objects_pieces.h), each
// compressed in one call of raw DEFLATE at the fastest setting of the one-shot compressor: a
// small file (up to kWholeObjectLimit) read whole, a larger one a batch at a time
// (objects_stream.h), so the memory an attachment takes stays bounded whatever its size.
// Objects stored earlier as one zlib stream read back as before: small ones through
// InflateWhole, larger ones through zlib's streamed inflate.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zlib.h>

#include "inotes.h"

namespace notes {

// Files up to this many bytes are read whole and compressed in one go (two buffers of about
// this size per attachment at most).
inline constexpr size_t kWholeObjectLimit = 1024 * 1024;

// The zlib level of the pieces where libdeflate is not there.
inline constexpr int kZlibPieceLevel = Z_BEST_SPEED;

// Compresses data[0..n) as one raw DEFLATE stream (no zlib header or checksum) into
// out[0..capacity). Returns the bytes written, or 0 when the result would not fit in capacity
// (the caller then keeps the data as they are) or the compressor could not be made.
size_t DeflateRaw(const unsigned char* data, size_t n, unsigned char* out, size_t capacity);

// Inflates in[0..n), which must be exactly one complete raw DEFLATE stream of exactly size
// bytes, into out (size bytes, size > 0). NOTES_OK, NOTES_ERR_OBJECT_DAMAGED or
// NOTES_ERR_MEMORY.
NotesStatus InflateRaw(const unsigned char* in, size_t n, unsigned char* out, size_t size);

// The Adler-32 checksum of data[0..n) (the checksum of a zlib stream).
uint32_t Adler32(const unsigned char* data, size_t n);

// Inflates in[0..n), which must be exactly one complete zlib stream of exactly size bytes, into
// out (size bytes). NOTES_OK, NOTES_ERR_OBJECT_DAMAGED (anything else: bad data, shorter or
// longer output, bytes after the stream's end) or NOTES_ERR_MEMORY.
NotesStatus InflateWhole(const unsigned char* in, size_t n, unsigned char* out, size_t size);

}  // namespace notes
