// objects_deflate.cc - one-shot and streamed zlib compression of attachment data, and the
// one-shot inflate of small objects.
#include "objects_deflate.h"

#include <memory>
#include <new>

#if QEL_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace notes {

#if QEL_HAVE_LIBDEFLATE
namespace {

// The fastest level of the one-shot compressor; on mixed data (half noise, half text) it packs
// as tightly as zlib's default level in well under half the time.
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

NotesStatus DeflateWhole(const unsigned char* data, size_t n, std::vector<unsigned char>* out) {
    libdeflate_compressor* c = Compressor();
    if (c == nullptr) {
        return NOTES_ERR_MEMORY;
    }
    try {
        out->resize(libdeflate_zlib_compress_bound(c, n));
    } catch (const std::bad_alloc&) {
        return NOTES_ERR_MEMORY;
    }
    const size_t used = libdeflate_zlib_compress(c, data, n, out->data(), out->size());
    if (used == 0) {
        return NOTES_ERR_INTERNAL;  // cannot happen with a buffer of the bound's size
    }
    out->resize(used);
    return NOTES_OK;
}

#else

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

NotesStatus DeflateWhole(const unsigned char* data, size_t n, std::vector<unsigned char>* out) {
    uLongf size = compressBound(static_cast<uLong>(n));
    try {
        out->resize(size);
    } catch (const std::bad_alloc&) {
        return NOTES_ERR_MEMORY;
    }
    const int rc = compress2(out->data(), &size, data, static_cast<uLong>(n), kStreamLevel);
    if (rc == Z_MEM_ERROR) {
        return NOTES_ERR_MEMORY;
    }
    if (rc != Z_OK) {
        return NOTES_ERR_INTERNAL;
    }
    out->resize(size);
    return NOTES_OK;
}

#endif

DeflateStream::~DeflateStream() {
    if (on_) {
        deflateEnd(&z_);
    }
}

NotesStatus DeflateStream::init() {
    if (deflateInit(&z_, kStreamLevel) != Z_OK) {
        return NOTES_ERR_MEMORY;
    }
    on_ = true;
    return NOTES_OK;
}

}  // namespace notes
