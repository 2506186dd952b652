// Fax pages into a PDF with qpdf (see pdf_pages.h).
#include "pdf_pages.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <memory>

#include "failure.h"

namespace qeldoc {
namespace fs = std::filesystem;
namespace {

// Carries bilevel TIFF pages into a PDF without decoding them. WriteFaxPdf walks the directories
// of each file, ReadPage gathers the raw strips of the current directory into a PageImage, and
// AddPage makes from it an image and a page of the same physical size. A page that cannot be
// carried over ends the run through Fail before an output file is created. The finished document
// is written to a temporary file and renamed over the target. TiffCloser lets a unique_ptr close
// each TIFF, also when a page throws.
struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

constexpr float kDefaultDpi = 200;  // fax pages without a resolution

// The stored data of the current page and the PDF dictionaries that describe it.
struct PageImage {
  uint32_t width = 0, height = 0;
  float xdpi = kDefaultDpi, ydpi = kDefaultDpi;
  std::string data;
  std::string filter;       // "" (rows as they are) or "/CCITTFaxDecode"
  std::string parameters;   // the DecodeParms dictionary
  bool invert = false;      // /Decode [1 0]
};

// Reads only the directory the TIFF stands on; moving to the next one is the caller's part. The
// text in what names the page in error messages.
PageImage ReadPage(TIFF* tif, const std::string& what) {
  PageImage p;
  uint16_t bits = 1, samples = 1, compression = COMPRESSION_NONE, photometric = PHOTOMETRIC_MINISWHITE,
           fill = FILLORDER_MSB2LSB, unit = RESUNIT_INCH;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
  // Without this tag the page counts as min-is-white, the value set above.
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  float x = 0, y = 0;
  // PDF sizes are worked out per inch: 78.74 dots per centimetre times 2.54 is about 200 dpi.
  const float perInch = unit == RESUNIT_CENTIMETER ? 2.54f : 1.0f;
  // A missing or zero resolution keeps the default, so AddPage does not divide by zero.
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && x > 0) p.xdpi = x * perInch;
  if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) && y > 0) p.ydpi = y * perInch;
  if (p.width == 0 || p.height == 0) Fail(what + ": no width or height");
  if (bits != 1 || samples != 1 || TIFFIsTiled(tif))
    Fail(what + ": only bilevel pages in strips go into a PDF as they are stored");
  const bool fax = compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
  if (!fax && compression != COMPRESSION_NONE)
    Fail(what + fmt::format(": compression {} cannot go into a PDF as it is stored", compression));
  const uint32_t strips = TIFFNumberOfStrips(tif);
  // Uncompressed pages may have many strips, since plain rows can simply be joined end to end.
  if (fax && strips != 1)
    Fail(what + fmt::format(": a fax page in {} strips (each coded on its own) is not one fax stream", strips));
  const uint64_t* sizes = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &sizes) || !sizes) Fail(what + ": no strip sizes");
  for (uint32_t s = 0; s < strips; ++s) {
    // The size comes from the file, so it is checked before that much memory is allocated. The
    // limit of 1 GiB holds for each strip, not for the page.
    if (sizes[s] > (uint64_t{1} << 30)) Fail(what + ": a strip is implausibly large");
    std::string strip(static_cast<size_t>(sizes[s]), '\0');
    const tmsize_t got = strip.empty() ? 0 : TIFFReadRawStrip(tif, s, strip.data(), static_cast<tmsize_t>(strip.size()));
    if (got < 0) Fail(what + ": cannot read its data");
    // Drops the zero padding if fewer bytes came than the strip size promised.
    strip.resize(static_cast<size_t>(got));
    p.data += strip;
  }
  // PDF reads the first bit of a byte first; a page stored the other way round has its bytes'
  // bits turned (the codes themselves stay as they are).
  if (fill == FILLORDER_LSB2MSB)
    for (char& c : p.data) {
      auto v = static_cast<uint8_t>(c);
      // Swaps the halves, then pairs, then neighbouring bits, which reverses the byte: 0x01
      // becomes 0x10, 0x40 and finally 0x80.
      v = static_cast<uint8_t>((v & 0xF0) >> 4 | (v & 0x0F) << 4);
      v = static_cast<uint8_t>((v & 0xCC) >> 2 | (v & 0x33) << 2);
      v = static_cast<uint8_t>((v & 0xAA) >> 1 | (v & 0x55) << 1);
      c = static_cast<char>(v);
    }
  if (fax) {
    uint32_t t4 = 0;
    // Only group 3 has these options; for group 4 t4 stays 0 and the tests on it below are false.
    if (compression == COMPRESSION_CCITTFAX3) TIFFGetFieldDefaulted(tif, TIFFTAG_GROUP3OPTIONS, &t4);
    if (t4 & GROUP3OPT_UNCOMPRESSED) Fail(what + ": group 3 pages with uncompressed mode are not supported");
    // The PDF filter's K is negative for group 4, 0 for one-dimensional group 3 and positive for
    // mixed one- and two-dimensional rows.
    const int k = compression == COMPRESSION_CCITTFAX4 ? -1 : (t4 & GROUP3OPT_2DENCODING) ? 1 : 0;
    p.filter = "/CCITTFaxDecode";
    // Columns must be given, because the filter otherwise assumes 1728 and would break up the rows
    // of any other width.
    p.parameters = fmt::format("<< /K {} /Columns {} /Rows {}{} >>", k, p.width, p.height,
                               (t4 & GROUP3OPT_FILLBITS) ? " /EncodedByteAlign true" : "");
    // The codes' white is the page's white unless the page says 0 is black.
    p.invert = photometric == PHOTOMETRIC_MINISBLACK;
  } else {
    // Rows: 1 is black on a min-is-white page, where PDF's grey 1 is white.
    p.invert = photometric != PHOTOMETRIC_MINISBLACK;
    // Each row fills whole bytes: 1728 pixels take 216 bytes, 1730 take 217. Widening before the
    // addition keeps it from wrapping in 32 bits.
    const size_t need = (static_cast<size_t>(p.width) + 7) / 8 * p.height;
    if (p.data.size() < need) Fail(what + ": its data is shorter than its rows");
    // Cuts bytes after the last row, so that the stream has just the length its dictionary
    // implies.
    p.data.resize(need);
  }
  return p;
}

void AddPage(QPDF& pdf, const PageImage& p) {
  QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
  image.replaceDict(QPDFObjectHandle::parse(
      fmt::format("<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceGray "
                  "/BitsPerComponent 1{} >>",
                  p.width, p.height, p.invert ? " /Decode [1 0]" : "")));
  // The data goes in already coded; the filter name only tells a reader how to decode it.
  if (p.filter.empty())
    image.replaceStreamData(p.data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
  else
    image.replaceStreamData(p.data, QPDFObjectHandle::newName(p.filter), QPDFObjectHandle::parse(p.parameters));
  // In points, 72 to the inch. A page of 1728 by 1100 pixels at 204 by 98 dpi becomes about 609.9
  // by 808.2, so unequal resolutions keep the page's true shape.
  const double w = p.width * 72.0 / p.xdpi, h = p.height * 72.0 / p.ydpi;
  QPDFObjectHandle contents =
      QPDFObjectHandle::newStream(&pdf, fmt::format("q {:.4f} 0 0 {:.4f} 0 0 cm /Im1 Do Q\n", w, h));
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Im1", image);
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", xobjects);
  QPDFObjectHandle page = pdf.makeIndirectObject(
      QPDFObjectHandle::parse(fmt::format("<< /Type /Page /MediaBox [0 0 {:.4f} {:.4f}] >>", w, h)));
  page.replaceKey("/Contents", contents);
  page.replaceKey("/Resources", resources);
  // False puts the page at the end, which keeps the order of the input.
  QPDFPageDocumentHelper(pdf).addPage(page, false);
}

}  // namespace

size_t WriteFaxPdf(const std::vector<std::string>& tiffFiles, const std::string& out) {
  QPDF pdf;
  pdf.emptyPDF();
  size_t pages = 0;
  try {
    for (const std::string& file : tiffFiles) {
      std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(file.c_str(), "r"));
      if (!tif) Fail("cannot read " + file + " as TIFF");
      // The number in messages runs on across files: it is raised after each page is added and
      // before the next directory is read.
      do AddPage(pdf, ReadPage(tif.get(), fmt::format("page {}", pages + 1)));
      while (++pages, TIFFReadDirectory(tif.get()));
    }
  } catch (const ToolError&) {
    // Passed on as it is, since its message already names the page or file.
    throw;
  } catch (const std::exception& e) {
    Fail(std::string("cannot make the PDF: ") + e.what());
  }
  const fs::path target = fs::absolute(out);
  // The temporary file lies in the target's own folder, so that the rename stays on one file
  // system. For a.pdf the pattern is .a.pdf.XXXXXX, and mkstemp replaces the X's in place.
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temp.data());
  if (fd < 0) Fail("cannot create " + out + ": " + std::strerror(errno));
  close(fd);
  try {
    QPDFWriter writer(pdf, temp.c_str());
    writer.write();
  } catch (const std::exception& e) {
    std::remove(temp.c_str());
    Fail("cannot write " + out + ": " + e.what());
  }
  // The mask can only be read by setting it, so it is put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  // mkstemp creates the file for its owner alone; this gives it the usual rights, 0644 under a
  // mask of 022.
  chmod(temp.c_str(), 0666 & ~mask);
  if (std::rename(temp.c_str(), out.c_str()) != 0) {
    // Saved first, because remove may change errno.
    const int error = errno;
    std::remove(temp.c_str());
    Fail("cannot put " + out + " in place: " + std::strerror(error));
  }
  return pages;
}

}  // namespace qeldoc
