// libtiff-based page reading and writing (see tiff_file.h).
#include "tiff_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "file_descriptor.h"
#include "image.h"
#include "tool_error.h"

namespace hoecnv {

// Reads TIFF pages into TiffPage and writes them out, with libtiff doing its file access through
// callbacks on the caller's descriptor. The callbacks leave errno and error text in this record,
// from which TiffHandle::LastError builds the text of exceptions. ReadPage takes one of three
// ways: fax or uncompressed strips are handed over as stored, uncompressed bilevel tiles are
// assembled, and everything else goes through libtiff's RGBA decoding. The last two give packed
// rows marked kDecoded. For writing, WritePage is called once per page and Finish after the last
// one, since only Finish reports failures of the closing writes.
struct TiffHandle::Io {
  int fd = -1;
  // Nothing here resets it: once set, it takes precedence in LastError and makes Close return
  // false.
  int lastErrno = 0;       // the last failure of a read, write or seek
  std::string lastMessage; // the last error libtiff reported
};

namespace {

TiffHandle::Io& IoOf(thandle_t h) { return *static_cast<TiffHandle::Io*>(h); }

// Repeats until the request is filled, because a single read may deliver less. At the end of the
// input the smaller count is returned; an error gives -1 even if some bytes had arrived.
tmsize_t ReadProc(thandle_t h, void* data, tmsize_t size) {
  auto& io = IoOf(h);
  auto* p = static_cast<uint8_t*>(data);
  tmsize_t done = 0;
  while (done < size) {
    const ptrdiff_t n = ReadSome(io.fd, p + done, static_cast<size_t>(size - done));
    if (n < 0) {
      io.lastErrno = errno;
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

tmsize_t WriteProc(thandle_t h, void* data, tmsize_t size) {
  auto& io = IoOf(h);
  if (!WriteFully(io.fd, data, static_cast<size_t>(size))) {
    io.lastErrno = errno;
    return -1;
  }
  return size;
}

// A failed seek returns -1 converted to the unsigned toff_t, so libtiff sees the largest possible
// offset.
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto& io = IoOf(h);
  const off_t at = ::lseek(io.fd, static_cast<off_t>(offset), whence);
  if (at < 0) io.lastErrno = errno;
  return static_cast<toff_t>(at);
}

int CloseProc(thandle_t) { return 0; }  // the descriptor belongs to the caller

// A failed fstat is reported as size 0 and does not set lastErrno.
toff_t SizeProc(thandle_t h) {
  struct stat st {};
  return ::fstat(IoOf(h).fd, &st) == 0 ? static_cast<toff_t>(st.st_size) : 0;
}

// No mapping: libtiff reads what it needs, so a large input does not count as resident.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// Keeps only the latest message, cut to 511 characters by the buffer. Returning 1 tells libtiff
// that the error is dealt with, so its global handler does not print it too.
int ErrorProc(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  auto& io = *static_cast<TiffHandle::Io*>(user);
  io.lastMessage = module && *module ? std::string(module) + ": " + text : std::string(text);
  return 1;
}

// Warnings are dropped; the 1 keeps them from libtiff's global handler, which would print them.
int WarningProc(TIFF*, void*, const char*, const char*, va_list) { return 1; }

uint16_t ToDpi(float value, uint16_t unit) {
  // Written as a negation so that NaN is caught along with zero and negative values; 0 stands for
  // an unknown resolution.
  if (!(value > 0)) return 0;
  // 78.74 dots per centimetre become 200 dpi. Any unit other than the centimetre is taken as
  // inches.
  double dpi = unit == RESUNIT_CENTIMETER ? value * 2.54 : value;
  if (dpi > 65535) return 0;
  return static_cast<uint16_t>(std::lround(dpi));
}

}  // namespace

TiffHandle::TiffHandle() : io_(std::make_unique<Io>()) {}

// Covers the paths on which Close was not reached, such as an exception; write errors at this
// point go unreported. The body runs before io_ is destroyed, so the callbacks still find their
// record.
TiffHandle::~TiffHandle() {
  if (tif_) TIFFClose(tif_);
}

bool TiffHandle::Open(int fd, const std::string& name, const char* mode, std::string& error) {
  io_->fd = fd;
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  // The handlers belong to this one handle, with its Io as user data, so messages of several open
  // files do not mix.
  TIFFOpenOptionsSetErrorHandlerExtR(opts, ErrorProc, io_.get());
  TIFFOpenOptionsSetWarningHandlerExtR(opts, WarningProc, io_.get());
  tif_ = TIFFClientOpenExt(name.c_str(), mode, io_.get(), ReadProc, WriteProc, SeekProc, CloseProc,
                           SizeProc, MapProc, UnmapProc, opts);
  // libtiff has copied the handlers by now, so the options can go whether or not the open
  // succeeded.
  TIFFOpenOptionsFree(opts);
  if (!tif_) error = LastError();
  return tif_ != nullptr;
}

std::string TiffHandle::LastError() const {
  // The system's reason comes first, as libtiff knows only that a callback failed, not why.
  if (io_->lastErrno) return std::strerror(io_->lastErrno);
  return io_->lastMessage.empty() ? "libtiff refused the file" : io_->lastMessage;
}

bool TiffHandle::Close() {
  if (!tif_) return true;
  // TIFFClose returns nothing, so the flush is made separately to get a result. Closing may still
  // write, which is why lastErrno is examined after it.
  const bool flushed = TIFFFlush(tif_) == 1;
  TIFFClose(tif_);
  tif_ = nullptr;
  return flushed && io_->lastErrno == 0;
}

TiffReader::TiffReader(int fd, const std::string& name) : name_(name) {
  std::string error;
  if (!tif_.Open(fd, name, "r", error))
    throw ToolError(kExitFile, "cannot read TIFF file " + name + ": " + error);
  // Counting walks the whole chain of directories but leaves the first one current, so ReadPage(0)
  // needs no step.
  pages_ = TIFFNumberOfDirectories(tif_.get());
  if (pages_ == 0) throw ToolError(kExitFile, name + ": no page in the TIFF file");
}

// The index counts from 0 while messages count from 1. The call moves libtiff's current directory,
// on which the helper methods then work.
TiffPage TiffReader::ReadPage(size_t index) {
  TIFF* tif = tif_.get();
  const std::string where = "page " + std::to_string(index + 1) + ": ";
  // Pages read in order step from one directory to the next instead of starting over.
  const size_t current = TIFFCurrentDirectory(tif);
  // With directory 3 current, index 3 needs no move, index 4 reads the next directory, and any
  // other index makes libtiff look it up.
  const bool ok = index == current ? true
                  : index == current + 1 ? TIFFReadDirectory(tif) == 1
                                         : TIFFSetDirectory(tif, static_cast<tdir_t>(index)) == 1;
  if (!ok)
    throw ToolError(kExitFile, where + "cannot read its directory: " + tif_.LastError());
  TiffPage page;
  uint16_t bits = 1, samples = 1, compression = COMPRESSION_NONE, fill = FILLORDER_MSB2LSB;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
  // A missing photometric tag is tolerated and read as min-is-white.
  const bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) == 1;
  if (!hasPhotometric) photometric = PHOTOMETRIC_MINISWHITE;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width) ||
      !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.height) || page.width == 0 || page.height == 0)
    throw ToolError(kExitFile, where + "no width or height");
  float xres = 0, yres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres)) page.xres = ToDpi(xres, unit);
  if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres)) page.yres = ToDpi(yres, unit);

  // Stays 0 for other compressions, so the two-dimensional flag set below can be true only for
  // Group 3.
  uint32_t t4 = 0;
  if (compression == COMPRESSION_CCITTFAX3) TIFFGetFieldDefaulted(tif, TIFFTAG_GROUP3OPTIONS, &t4);
  const bool bilevel = bits == 1 && samples == 1 &&
                       (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
  // Group 3 data that may use the uncompressed mode is left to libtiff's own decoder.
  const bool faxOrRaw = compression == COMPRESSION_NONE || compression == COMPRESSION_CCITTFAX4 ||
                        (compression == COMPRESSION_CCITTFAX3 && !(t4 & GROUP3OPT_UNCOMPRESSED));
  // Must come before the next test, which would send every tiled page to ReadDecodedPage.
  if (bilevel && compression == COMPRESSION_NONE && TIFFIsTiled(tif)) {
    ReadUncompressedTiles(page, fill == FILLORDER_LSB2MSB, photometric == PHOTOMETRIC_MINISBLACK);
    return page;
  }
  if (!bilevel || !faxOrRaw || TIFFIsTiled(tif)) {
    ReadDecodedPage(page);
    return page;
  }

  page.coding = compression == COMPRESSION_NONE    ? TiffCoding::kNone
                : compression == COMPRESSION_CCITTFAX4 ? TiffCoding::kGroup4
                                                       : TiffCoding::kGroup3;
  page.twoDimensional = (t4 & GROUP3OPT_2DENCODING) != 0;
  // Raw strips arrive in the file's own bit order, so the order has to travel with the page.
  page.lsbFirst = fill == FILLORDER_LSB2MSB;
  page.minIsBlack = photometric == PHOTOMETRIC_MINISBLACK;
  page.rowsPerStrip = page.height;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &page.rowsPerStrip);
  // The TIFF default is 4294967295, meaning one strip for the whole image. Limiting the value to 1
  // up to the height matters to SourceFromTiff, which subtracts it from the rows left.
  if (page.rowsPerStrip == 0 || page.rowsPerStrip > page.height) page.rowsPerStrip = page.height;

  const uint32_t count = TIFFNumberOfStrips(tif);
  // Points into memory owned by libtiff, so it is not freed here and must not be used after moving
  // to another directory.
  const uint64_t* sizes = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &sizes) || sizes == nullptr)
    throw ToolError(kExitFile, where + "no strip byte counts");
  for (uint32_t s = 0; s < count; ++s) {
    // Checked before the allocation, so a damaged byte count cannot ask for more than 1 GiB per
    // strip.
    if (sizes[s] > (uint64_t{1} << 30))
      throw ToolError(kExitFile, where + "strip " + std::to_string(s) + " is implausibly large");
    std::vector<uint8_t> strip(static_cast<size_t>(sizes[s]));
    // An empty strip is not read but still gets its entry, which keeps the later strips at their
    // right positions.
    const tmsize_t got =
        strip.empty() ? 0 : TIFFReadRawStrip(tif, s, strip.data(), static_cast<tmsize_t>(strip.size()));
    if (got < 0)
      throw ToolError(kExitFile, where + "cannot read strip " + std::to_string(s) + ": " + tif_.LastError());
    strip.resize(static_cast<size_t>(got));
    page.strips.push_back(std::move(strip));
  }
  return page;
}

// Uncompressed bilevel tiles are put together here: libtiff's decoding of them fails when it
// reads the file rather than mapping it (as this tool does, to keep memory low).
void TiffReader::ReadUncompressedTiles(TiffPage& page, bool lsbFirst, bool minIsBlack) {
  TIFF* tif = tif_.get();
  uint32_t tw = 0, tl = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
  // A tile width divisible by 8 makes each tile start on a byte boundary of the page row, so whole
  // bytes can be copied without shifting.
  if (tw == 0 || tl == 0 || tw % 8 != 0 || tw > (1u << 20) || tl > (1u << 20))
    throw ToolError(kExitFile, "tiles of " + std::to_string(tw) + "x" + std::to_string(tl) + " are not usable");
  const size_t stride = PackedStride(page.width), tileStride = tw / 8;
  std::vector<uint8_t> rows(stride * page.height, 0), tile(tileStride * tl);
  for (uint32_t ty = 0; ty < page.height; ty += tl)
    for (uint32_t tx = 0; tx < page.width; tx += tw) {
      const ttile_t number = TIFFComputeTile(tif, tx, ty, 0, 0);
      // Cleared for each tile, so that one with too little data does not show the remains of the
      // previous tile.
      std::fill(tile.begin(), tile.end(), 0);
      if (TIFFReadRawTile(tif, number, tile.data(), static_cast<tmsize_t>(tile.size())) < 0)
        throw ToolError(kExitFile, "cannot read tile " + std::to_string(number) + ": " + tif_.LastError());
      // Tiles may reach past the right edge: for a page 100 pixels wide with tiles of 64, the
      // second tile starts at byte 8 of 13 and only 5 of its 8 bytes are copied.
      const size_t bytes = std::min(tileStride, stride - tx / 8);
      for (uint32_t y = 0; y < tl && ty + y < page.height; ++y)
        std::copy_n(tile.begin() + static_cast<ptrdiff_t>(y * tileStride), bytes,
                    rows.begin() + static_cast<ptrdiff_t>((ty + y) * stride + tx / 8));
    }
  if (lsbFirst) ReverseBitsInBytes(rows);
  if (minIsBlack) InvertBytes(rows);  // min-is-white rows already have 1 = black
  // Clears the padding after the last pixel. It has to follow both steps above: the mask expects
  // the leftmost pixel in the high bit, and inversion would set cleared padding again. Width 10
  // leaves 2 pixels in the last byte, so the mask is 0xC0.
  if (page.width % 8) {
    const uint8_t keep = static_cast<uint8_t>(0xFF << (8 - page.width % 8));
    for (uint32_t y = 0; y < page.height; ++y) rows[y * stride + stride - 1] &= keep;
  }
  page.coding = TiffCoding::kDecoded;
  page.rowsPerStrip = page.height;
  page.strips.push_back(std::move(rows));
}

// libtiff decodes the page into RGBA pixels a band of rows at a time; a pixel is black when
// its luminance, over a white background where it is transparent, is below half.
void TiffReader::ReadDecodedPage(TiffPage& page) {
  char message[1024] = "";
  TIFFRGBAImage img;
  // The 0 lets libtiff carry on after decoding errors in the image data instead of stopping at the
  // first.
  if (!TIFFRGBAImageOK(tif_.get(), message) || !TIFFRGBAImageBegin(&img, tif_.get(), 0, message))
    throw ToolError(kExitFile, "libtiff cannot decode it: " + std::string(message));
  // Releases the image on every way out, including the exception in the loop. It is created only
  // after TIFFRGBAImageBegin has succeeded.
  struct End {
    TIFFRGBAImage* img;
    ~End() { TIFFRGBAImageEnd(img); }
  } end{&img};
  // libtiff's default puts the bottom row first; with this, raster row 0 is the top row of the
  // band.
  img.req_orientation = ORIENTATION_TOPLEFT;
  const uint32_t width = page.width, height = page.height;
  const size_t stride = PackedStride(width);
  page.coding = TiffCoding::kDecoded;
  page.rowsPerStrip = height;
  std::vector<uint8_t> rows(stride * height, 0);
  // Bounds the pixel memory: at width 2480 a band takes 634880 bytes, whatever the page height.
  constexpr uint32_t kBand = 64;
  std::vector<uint32_t> raster(static_cast<size_t>(width) * kBand);
  for (uint32_t top = 0; top < height; top += kBand) {
    // The last band may be smaller: 100 rows are read as 64 and 36.
    const uint32_t n = std::min(kBand, height - top);
    img.row_offset = static_cast<int>(top);
    img.col_offset = 0;
    if (!TIFFRGBAImageGet(&img, raster.data(), width, n))
      throw ToolError(kExitFile, "libtiff cannot decode rows " + std::to_string(top + 1) + " to " +
                                     std::to_string(top + n) + ": " + tif_.LastError());
    for (uint32_t y = 0; y < n; ++y) {
      uint8_t* row = rows.data() + (top + y) * stride;
      const uint32_t* px = raster.data() + static_cast<size_t>(y) * width;
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t p = px[x];
        const uint32_t a = TIFFGetA(p);
        const uint32_t luma = (TIFFGetR(p) * 299 + TIFFGetG(p) * 587 + TIFFGetB(p) * 114) / 1000;
        // For an opaque pixel this is the luminance itself, so 127 becomes black and 128 white;
        // with alpha 0 the result is 255.
        const uint32_t onWhite = (luma * a + 255 * (255 - a)) / 255;
        // Rows start out as all white, so only black pixels are set, leftmost in the high bit: x =
        // 10 sets 0x20 in byte 1.
        if (onWhite < 128) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  page.strips.push_back(std::move(rows));
}

TiffWriter::TiffWriter(int fd, const std::string& name) : name_(name) {
  std::string error;
  if (!tif_.Open(fd, name, "w", error))
    throw ToolError(kExitFile, "cannot write TIFF file " + name + ": " + error);
}

// Expects p to hold min-is-white data in a single strip; minIsBlack and rowsPerStrip are not
// consulted. TIFFWriteDirectory ends the page and starts an empty directory, so each call sets all
// its tags anew.
void TiffWriter::WritePage(const TiffPage& p, size_t index, size_t pageCount, bool multiPage) {
  TIFF* t = tif_.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  // The enumerator's number goes into the file as the compression tag. It must be set before the
  // Group 3 options and the fax mode, which libtiff knows only once the fax codec is chosen.
  TIFFSetField(t, TIFFTAG_COMPRESSION, static_cast<uint16_t>(p.coding));
  if (p.coding == TiffCoding::kGroup3)
    TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, p.twoDimensional ? GROUP3OPT_2DENCODING : 0u);
  if (p.coding != TiffCoding::kNone) {
    // The strips are complete; libtiff must not append an end-of-page code of its own.
    TIFFSetField(t, TIFFTAG_FAXMODE, FAXMODE_NORTC);
  }
  // Only describes the bytes; a raw strip is written as it stands, without reordering bits.
  TIFFSetField(t, TIFFTAG_FILLORDER, p.lsbFirst ? FILLORDER_LSB2MSB : FILLORDER_MSB2LSB);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.height);
  // With either value unknown, no resolution is written at all.
  if (p.xres && p.yres) {
    TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(p.xres));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(p.yres));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  if (multiPage) {
    // The page number is stored counting from 0, and a count above 65535 is written as 65535.
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    // A count of 0 tells a reader that the number of pages was not known when writing.
    TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(index),
                 static_cast<uint16_t>(std::min<size_t>(pageCount, 0xFFFF)));
  }
  const std::vector<uint8_t>& data = p.strips.at(0);
  // An empty vector may return a null data pointer, so libtiff gets the address of a real byte
  // with length 0.
  static uint8_t empty = 0;
  if (TIFFWriteRawStrip(t, 0, data.empty() ? &empty : const_cast<uint8_t*>(data.data()),
                        static_cast<tmsize_t>(data.size())) < 0 ||
      !TIFFWriteDirectory(t))
    throw ToolError(kExitFile, "cannot write page " + std::to_string(index + 1) + " of " + name_ + ": " +
                                   tif_.LastError());
}

// LastError still works after the close, because it reads the Io record and not the libtiff
// handle.
void TiffWriter::Finish() {
  if (!tif_.Close()) throw ToolError(kExitFile, "cannot write " + name_ + ": " + tif_.LastError());
}

}  // namespace hoecnv
