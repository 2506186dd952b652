// objects_deflate.cc - the one-shot raw DEFLATE of attachment pieces and the one-shot inflate
// of pieces and of small objects stored as one zlib stream.
#include "objects_deflate.h"

#include <memory>

#if QEL_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace notes {

#if QEL_HAVE_LIBDEFLATE
namespace {

// The fastest level of the one-shot compressor; on text it packs as tightly as zlib's default
// level in well under half the time.
constexpr int kWholeLevel = 1;

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// One compressor per thread, made on first use: its tables are large enough that making them
// for every attachment would cost more than small files take to compress.
libdeflate_compressor* Compressor() {
    thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> c(
        libdeflate_alloc_compressor(kWholeLevel));
    return c.get();
}

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor* Decompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(
        libdeflate_alloc_decompressor());
    return d.get();
}

}  // namespace

NotesStatus InflateWhole(const unsigned char* in, size_t n, unsigned char* out, size_t size) {
    libdeflate_decompressor* d = Decompressor();
    if (d == nullptr) {
        return NOTES_ERR_MEMORY;
    }
    unsigned char none = 0;  // a place to point at for an empty file
    size_t used = 0, produced = 0;
    const libdeflate_result rc = libdeflate_zlib_decompress_ex(
        d, in, n, size > 0 ? out : &none, size, &used, &produced);
    return rc == LIBDEFLATE_SUCCESS && used == n && produced == size ? NOTES_OK
                                                                      : NOTES_ERR_OBJECT_DAMAGED;
}

size_t DeflateRaw(const unsigned char* data, size_t n, unsigned char* out, size_t capacity) {
    libdeflate_compressor* c = Compressor();
    return c == nullptr ? 0 : libdeflate_deflate_compress(c, data, n, out, capacity);
}

NotesStatus InflateRaw(const unsigned char* in, size_t n, unsigned char* out, size_t size) {
    libdeflate_decompressor* d = Decompressor();
    if (d == nullptr) {
        return NOTES_ERR_MEMORY;
    }
    size_t used = 0, produced = 0;
    const libdeflate_result rc =
        libdeflate_deflate_decompress_ex(d, in, n, out, size, &used, &produced);
    return rc == LIBDEFLATE_SUCCESS && used == n && produced == size ? NOTES_OK
                                                                      : NOTES_ERR_OBJECT_DAMAGED;
}

uint32_t Adler32(const unsigned char* data, size_t n) { return libdeflate_adler32(1, data, n); }

#else

namespace {

// zlib's raw streams (negative window bits: no header, no checksum) over the largest window.
constexpr int kRawWindowBits = -15;

// One raw compressor and one raw inflater per thread, reset before each piece.
struct RawDeflater {
    z_stream z{};
    bool on = false;
    RawDeflater() {
        on = deflateInit2(&z, kZlibPieceLevel, Z_DEFLATED, kRawWindowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~RawDeflater() {
        if (on) deflateEnd(&z);
    }
};

struct RawInflater {
    z_stream z{};
    bool on = false;
    RawInflater() { on = inflateInit2(&z, kRawWindowBits) == Z_OK; }
    ~RawInflater() {
        if (on) inflateEnd(&z);
    }
};

}  // namespace

NotesStatus InflateWhole(const unsigned char* in, size_t n, unsigned char* out, size_t size) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        return NOTES_ERR_MEMORY;
    }
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = static_cast<uInt>(n);
    unsigned char none = 0;
    z.next_out = size > 0 ? out : &none;
    z.avail_out = static_cast<uInt>(size);
    const int rc = inflate(&z, Z_FINISH);
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0 && z.avail_out == 0;
    inflateEnd(&z);
    return whole ? NOTES_OK : NOTES_ERR_OBJECT_DAMAGED;
}

size_t DeflateRaw(const unsigned char* data, size_t n, unsigned char* out, size_t capacity) {
    thread_local RawDeflater d;
    if (!d.on || deflateReset(&d.z) != Z_OK) {
        return 0;
    }
    d.z.next_in = const_cast<unsigned char*>(data);
    d.z.avail_in = static_cast<uInt>(n);
    d.z.next_out = out;
    d.z.avail_out = static_cast<uInt>(capacity);
    if (deflate(&d.z, Z_FINISH) != Z_STREAM_END) {
        return 0;  // out is full before the stream ends: it does not fit
    }
    return capacity - d.z.avail_out;
}

NotesStatus InflateRaw(const unsigned char* in, size_t n, unsigned char* out, size_t size) {
    thread_local RawInflater f;
    if (!f.on || inflateReset(&f.z) != Z_OK) {
        return NOTES_ERR_MEMORY;
    }
    f.z.next_in = const_cast<unsigned char*>(in);
    f.z.avail_in = static_cast<uInt>(n);
    f.z.next_out = out;
    f.z.avail_out = static_cast<uInt>(size);
    const int rc = inflate(&f.z, Z_FINISH);
    return rc == Z_STREAM_END && f.z.avail_in == 0 && f.z.avail_out == 0 ? NOTES_OK
                                                                         : NOTES_ERR_OBJECT_DAMAGED;
}

uint32_t Adler32(const unsigned char* data, size_t n) {
    return static_cast<uint32_t>(adler32(adler32(0L, Z_NULL, 0), data, static_cast<uInt>(n)));
}

#endif

}  // namespace notes
