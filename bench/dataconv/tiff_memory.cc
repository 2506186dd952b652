// In-memory TIFF client procedures for libtiff and the encode/decode calls the benchmark
// times (see tiff_memory.h).
#include "tiff_memory.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace bench {
namespace {

// Lets libtiff encode and decode a one-bit page as a TIFF held in a byte vector instead of a disk
// file. Both entry functions put a MemoryFile on the stack and pass its address as the client
// handle, which the callbacks cast back. The callbacks for reading, writing and seeking share its
// position. The caller owns the vector, and the MemoryFile must live until TIFFClose returns.
struct MemoryFile {
  std::vector<uint8_t>* data;
  uint64_t pos = 0;
};

// Clamps to what is left: at position 90 of 100 bytes, a request for 20 returns 10.
tsize_t ReadProc(thandle_t h, tdata_t buf, tsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  const uint64_t avail = f->pos < f->data->size() ? f->data->size() - f->pos : 0;
  const uint64_t take = std::min<uint64_t>(avail, static_cast<uint64_t>(n));
  std::memcpy(buf, f->data->data() + f->pos, take);
  f->pos += take;
  return static_cast<tsize_t>(take);
}
// Grows the vector only when the write passes its end, so going back to patch earlier bytes keeps
// the rest.
tsize_t WriteProc(thandle_t h, tdata_t buf, tsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  if (f->pos + n > f->data->size()) f->data->resize(f->pos + n);
  std::memcpy(f->data->data() + f->pos, buf, static_cast<size_t>(n));
  f->pos += n;
  return n;
}
toff_t SeekProc(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  const uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->data->size() : 0;
  f->pos = base + off;
  return f->pos;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->data->size(); }
// Gives libtiff a direct pointer into the vector, valid only while the vector is not reallocated.
int MapProc(thandle_t h, tdata_t* base, toff_t* size) {
  auto* f = static_cast<MemoryFile*>(h);
  *base = f->data->data();
  *size = f->data->size();
  return 1;
}
void UnmapProc(thandle_t, tdata_t, toff_t) {}
void Quiet(const char*, const char*, va_list) {}

}  // namespace

bool LibtiffEncode(FaxCoding coding, uint32_t width, uint32_t height, const uint8_t* rows,
                   std::vector<uint8_t>& tiff) {
  TIFFSetWarningHandler(Quiet);
  tiff.clear();
  MemoryFile f{&tiff};
  TIFF* t = TIFFClientOpen("bench", "w", &f, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                           MapProc, UnmapProc);
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  // One strip holds the whole page, so a single call on strip 0 codes it.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 196.0f);  // fine resolution: K = 4 for 2-D coding
  TIFFSetField(t, TIFFTAG_COMPRESSION, coding == FaxCoding::kMmr ? COMPRESSION_CCITTFAX4
                                                                 : COMPRESSION_CCITTFAX3);
  if (coding != FaxCoding::kMmr)
    TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, coding == FaxCoding::kMr ? GROUP3OPT_2DENCODING : 0u);
  // Rows are padded to whole bytes: 1728 pixels take 216 bytes, times 2292 rows is 495072.
  const tsize_t size = static_cast<tsize_t>((width + 7) / 8) * height;
  const bool ok = TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(rows), size) == size;
  TIFFClose(t);
  return ok;
}

bool LibtiffDecode(const std::vector<uint8_t>& tiff, std::vector<uint8_t>& rows) {
  TIFFSetWarningHandler(Quiet);
  std::vector<uint8_t>& data = const_cast<std::vector<uint8_t>&>(tiff);
  MemoryFile f{&data};
  TIFF* t = TIFFClientOpen("bench", "r", &f, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                           MapProc, UnmapProc);
  if (!t) return false;
  // The caller must size rows beforehand; a strip that yields fewer bytes counts as failure.
  const tsize_t got = TIFFReadEncodedStrip(t, 0, rows.data(), static_cast<tsize_t>(rows.size()));
  TIFFClose(t);
  return got == static_cast<tsize_t>(rows.size());
}

}  // namespace bench
