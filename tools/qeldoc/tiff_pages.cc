// Splitting and joining TIFF pages with libtiff (see tiff_pages.h).
#include "tiff_pages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <memory>

#include "failure.h"
#include "tiff_library.h"

namespace qeldoc {
namespace fs = std::filesystem;
namespace {

// Shared by all open files: Open clears it, KeepError overwrites it, and a failed library load
// leaves the loader's message here.
std::string g_tiffError;  // libtiff's last message, for our own

void KeepError(const char* module, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  g_tiffError = module && *module ? std::string(module) + ": " + text : std::string(text);
}
// Without a handler of ours, libtiff prints its warnings to stderr.
void IgnoreWarning(const char*, const char*, va_list) {}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

Tiff Open(const std::string& path, const char* mode) {
  // Must come first: the TIFF calls below go through the table that this fills.
  if (!LoadTiffLibrary(&g_tiffError)) return Tiff();
  TIFFSetErrorHandler(KeepError);
  TIFFSetWarningHandler(IgnoreWarning);
  g_tiffError.clear();
  return Tiff(TIFFOpen(path.c_str(), mode));
}

// Tags that describe a page's data; copied when present.
void CopyTags(TIFF* in, TIFF* out) {
  // TIFFGetField writes through an untyped pointer, so each tag must be read into a variable of
  // exactly its own type; hence one loop per type.
  uint32_t u32 = 0;
  uint16_t u16 = 0;
  float f = 0;
  for (ttag_t tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP})
    if (TIFFGetField(in, tag, &u32)) TIFFSetField(out, tag, u32);
  // Compression stands before the predictor and the fax options because libtiff accepts a codec's
  // own tags only once that codec is chosen.
  for (ttag_t tag : {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_COMPRESSION, TIFFTAG_PHOTOMETRIC,
                     TIFFTAG_FILLORDER, TIFFTAG_PLANARCONFIG, TIFFTAG_RESOLUTIONUNIT, TIFFTAG_ORIENTATION,
                     TIFFTAG_PREDICTOR})
    if (TIFFGetField(in, tag, &u16)) TIFFSetField(out, tag, u16);
  for (ttag_t tag : {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION})
    if (TIFFGetField(in, tag, &f)) TIFFSetField(out, tag, f);
  if (TIFFGetField(in, TIFFTAG_GROUP3OPTIONS, &u32)) TIFFSetField(out, TIFFTAG_GROUP3OPTIONS, u32);
  if (TIFFGetField(in, TIFFTAG_GROUP4OPTIONS, &u32)) TIFFSetField(out, TIFFTAG_GROUP4OPTIONS, u32);
  // A page without the tag counts as uncompressed.
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compression);
  // The strips are copied whole: libtiff must not add an end-of-page code of its own.
  if (compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4)
    TIFFSetField(out, TIFFTAG_FAXMODE, FAXMODE_NORTC);
}

// Copies the current page of `in` as the next page of `out`.
void CopyPage(TIFF* in, TIFF* out, const std::string& what, size_t index, size_t total) {
  // The loop below copies strip by strip, which a tiled page doesn't have.
  if (TIFFIsTiled(in)) Fail(what + ": tiled pages cannot be copied as they are");
  CopyTags(in, out);
  // Page numbers count from 0: the third of 5 pages is stored as 2 of 5. Splitting passes a total
  // of 1, so its files get neither tag.
  if (total > 1) {
    TIFFSetField(out, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(out, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(index), static_cast<uint16_t>(total));
  }
  // The array belongs to libtiff and holds for the current directory of `in`; it isn't freed here.
  const uint64_t* sizes = nullptr;
  if (!TIFFGetField(in, TIFFTAG_STRIPBYTECOUNTS, &sizes) || sizes == nullptr) Fail(what + ": no strip sizes");
  std::vector<uint8_t> strip;
  for (uint32_t s = 0; s < TIFFNumberOfStrips(in); ++s) {
    // Checked before the resize, so that a damaged byte count can't ask for a huge buffer; exactly
    // 1 GiB still passes.
    if (sizes[s] > (uint64_t{1} << 30)) Fail(what + ": a strip is implausibly large");
    strip.resize(static_cast<size_t>(sizes[s]));
    // An empty strip isn't read but is still written with length 0, so the strips after it keep
    // their numbers.
    const tmsize_t got = strip.empty() ? 0 : TIFFReadRawStrip(in, s, strip.data(), static_cast<tmsize_t>(strip.size()));
    if (got < 0 || TIFFWriteRawStrip(out, s, strip.data(), got) < 0)
      Fail(what + ": cannot copy strip " + std::to_string(s) + ": " + g_tiffError);
  }
  // Ends this page in `out`; the tags set by the next call go to a new directory.
  if (!TIFFWriteDirectory(out)) Fail(what + ": cannot write the page: " + g_tiffError);
}

size_t CountPages(TIFF* in) {
  size_t n = 0;
  // Opening the file has already read the first directory, so the count starts at 1 before any
  // further read.
  do ++n;
  while (TIFFReadDirectory(in));
  TIFFSetDirectory(in, 0);
  return n;
}

}  // namespace

ScratchFolder::ScratchFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/qeldoc-XXXXXX";
  // mkdtemp puts the name it chose into tmpl, replacing the X's.
  if (!mkdtemp(tmpl.data())) Fail(std::string("cannot make a temporary folder: ") + std::strerror(errno));
  path_ = tmpl;
}

ScratchFolder::~ScratchFolder() {
  // With an error code remove_all doesn't throw for a failed removal, which in a destructor would
  // end the program.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::vector<std::string> SplitTiffPages(const std::string& path, const std::string& folder) {
  Tiff in = Open(path, "r");
  if (!in) Fail("cannot read " + path + " as TIFF: " + g_tiffError);
  std::vector<std::string> pages;
  size_t index = 0;
  do {
    // Numbers start at 001 and are padded to three digits; page 1000 simply becomes page1000.tif.
    const std::string page = fmt::format("{}/page{:03}.tif", folder, ++index);
    Tiff out = Open(page, "w");
    if (!out) Fail("cannot write " + page + ": " + g_tiffError);
    CopyPage(in.get(), out.get(), fmt::format("{} page {}", path, index), 0, 1);
    pages.push_back(page);
  } while (TIFFReadDirectory(in.get()));
  return pages;
}

size_t JoinTiffPages(const std::vector<std::string>& files, const std::string& out) {
  // The pages are counted in a first pass because each page written stores the total: files of 2
  // and 3 pages give a total of 5 and indexes 0 to 4.
  size_t total = 0;
  for (const std::string& file : files) {
    Tiff in = Open(file, "r");
    if (!in) Fail("cannot read " + file + " as TIFF: " + g_tiffError);
    total += CountPages(in.get());
  }
  const fs::path target = fs::absolute(out);
  // In the target's own folder, so that the rename stays within one file system; out.tif gives
  // .out.tif.XXXXXX.
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temp.data());
  if (fd < 0) Fail("cannot create " + out + ": " + std::strerror(errno));
  // mkstemp only reserves the name; libtiff opens the file again by path.
  close(fd);
  // Deletes the temporary file on every exit by exception, until keep is set after the rename.
  struct Remove {
    std::string path;
    bool keep = false;
    ~Remove() {
      if (!keep) std::remove(path.c_str());
    }
  } guard{temp};
  {
    // The enclosing block closes this handle before the file is renamed.
    Tiff joined = Open(temp, "w");
    if (!joined) Fail("cannot write " + out + ": " + g_tiffError);
    size_t index = 0;
    for (const std::string& file : files) {
      Tiff in = Open(file, "r");
      if (!in) Fail("cannot read " + file + " as TIFF: " + g_tiffError);
      do {
        CopyPage(in.get(), joined.get(), fmt::format("page {} of {}", index + 1, out), index, total);
        ++index;
      } while (TIFFReadDirectory(in.get()));
    }
    // TIFFClose returns no result, so a failed write is asked for here, while the target is still
    // untouched.
    if (!TIFFFlush(joined.get())) Fail("cannot write " + out + ": " + g_tiffError);
  }
  // A new file follows the umask, like the block files.
  const mode_t mask = umask(0);
  // The umask can be read only by setting it, so the old value goes back at once.
  umask(mask);
  // mkstemp creates the file with mode 0600; a umask of 022 turns that into 0644 here.
  chmod(temp.c_str(), 0666 & ~mask);
  if (std::rename(temp.c_str(), out.c_str()) != 0) Fail("cannot put " + out + " in place: " + std::strerror(errno));
  guard.keep = true;
  return total;
}

}  // namespace qeldoc
