// objects_deflate.h - the compression primitives of attachment data.
//
// A small file (up to kWholeObjectLimit) is read whole and stored as independent pieces (see
// objects_pieces.h), each compressed in one call of raw DEFLATE at the fastest setting of the
// one-shot compressor; a larger one is streamed through zlib at its fastest level, so the
// memory an attachment takes stays bounded whatever its size. Objects stored earlier as one
// zlib stream (small ones too) read back through InflateWhole or the streamed inflate.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zlib.h>

#include "inotes.h"

namespace notes {

// Files up to this many bytes are read whole and compressed in one piece (two buffers of about
// this size per attachment at most).
inline constexpr size_t kWholeObjectLimit = 1024 * 1024;

// The zlib level of the streamed path.
inline constexpr int kStreamLevel = Z_BEST_SPEED;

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

// A zlib stream written piece by piece; ends itself when destroyed.
class DeflateStream {
public:
    DeflateStream() = default;
    ~DeflateStream();
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    // NOTES_OK or NOTES_ERR_MEMORY.
    NotesStatus init();
    // Feeds n bytes (finish: the last call, n may be 0) and hands every produced piece to
    // sink(const unsigned char*, size_t), which returns a NotesStatus; the first failure stops
    // the work and is returned. NOTES_ERR_INTERNAL when zlib refuses.
    template <typename Sink>
    NotesStatus feed(const unsigned char* data, size_t n, bool finish, Sink&& sink);

private:
    z_stream z_{};
    bool on_ = false;
    unsigned char out_[64 * 1024];
};

template <typename Sink>
NotesStatus DeflateStream::feed(const unsigned char* data, size_t n, bool finish, Sink&& sink) {
    z_.next_in = const_cast<unsigned char*>(data);
    z_.avail_in = static_cast<uInt>(n);
    const int flush = finish ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
        z_.next_out = out_;
        z_.avail_out = sizeof out_;
        rc = deflate(&z_, flush);
        if (rc == Z_STREAM_ERROR) {
            return NOTES_ERR_INTERNAL;
        }
        if (NotesStatus s = sink(out_, sizeof out_ - z_.avail_out)) {
            return s;
        }
    } while (z_.avail_out == 0);
    if (finish && rc != Z_STREAM_END) {
        return NOTES_ERR_INTERNAL;
    }
    return NOTES_OK;
}

}  // namespace notes
