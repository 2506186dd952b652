// TIFF container access through libtiff, one page at a time. A bilevel page held in strips
// of uncompressed, group 3 or group 4 data is handed over as its raw strips with the tags that
// say how they are coded, so that the converter decodes it; any other page libtiff can read
// (LZW, Deflate, PackBits, JPEG, tiles, grey or colour samples) is decoded by libtiff and
// arrives as rows, thresholded to black and white. Pages are written with strips already
// coded. All file access goes through descriptors the caller owns.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hoecnv {

enum class TiffCoding : uint16_t { kNone = 1, kGroup3 = 3, kGroup4 = 4, kDecoded = 0 };

struct TiffPage {
  uint32_t width = 0, height = 0;
  // kDecoded: strips[0] holds byte-aligned rows with 1 = black, decoded by libtiff.
  TiffCoding coding = TiffCoding::kNone;
  bool twoDimensional = false;  // group 3: T4Options bit 0
  bool lsbFirst = false;        // FillOrder 2
  bool minIsBlack = false;      // Photometric 1 (0 = black)
  uint16_t xres = 0, yres = 0;  // dots per inch, 0 when the file has none
  uint32_t rowsPerStrip = 0;
  std::vector<std::vector<uint8_t>> strips;  // raw strip bytes, as stored
};

// libtiff's handle over one of our descriptors, closed with the object (the descriptor is not).
class TiffHandle {
 public:
  TiffHandle();
  ~TiffHandle();
  TiffHandle(const TiffHandle&) = delete;
  TiffHandle& operator=(const TiffHandle&) = delete;

  // mode "r" or "w". False with `error` set when libtiff refuses the file.
  bool Open(int fd, const std::string& name, const char* mode, std::string& error);
  TIFF* get() const { return tif_; }
  // The last message of libtiff, or of the file access under it ("No space left on device").
  std::string LastError() const;
  // Closes, flushing what a writer holds; false with LastError() set when that fails.
  bool Close();

  struct Io;  // the descriptor and the last failure of the access callbacks

 private:
  std::unique_ptr<Io> io_;
  TIFF* tif_ = nullptr;
};

class TiffReader {
 public:
  // Reads from `fd`, a seekable file holding the TIFF from offset 0. Throws ToolError.
  TiffReader(int fd, const std::string& name);
  size_t PageCount() const { return pages_; }
  // Page `index` (0-based). Throws ToolError (kExitFile) when it cannot be read.
  TiffPage ReadPage(size_t index);

 private:
  void ReadDecodedPage(TiffPage& page);
  void ReadUncompressedTiles(TiffPage& page, bool lsbFirst, bool minIsBlack);
  std::string name_;
  TiffHandle tif_;
  size_t pages_ = 0;
};

class TiffWriter {
 public:
  // Writes to `fd`, a seekable, empty file. Throws ToolError.
  TiffWriter(int fd, const std::string& name);
  // Appends a page of one strip (strips[0], `height` rows, Photometric min-is-white).
  // `pageCount` is the number of pages of the document when known (0: not known); `multiPage`
  // marks the pages as pages of a document.
  void WritePage(const TiffPage& page, size_t index, size_t pageCount, bool multiPage);
  // Finishes the file. Throws ToolError.
  void Finish();

 private:
  std::string name_;
  TiffHandle tif_;
};

}  // namespace hoecnv
