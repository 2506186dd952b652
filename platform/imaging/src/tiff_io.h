// tiff_io.h - the TIFF container through libtiff: reading any page as a bilevel bitmap and
// writing bitmaps as CCITT group 4 pages. libtiff's messages are kept inside these objects
// (per-file handlers), never printed and never set process-wide.
#pragma once

#include <cstdint>
#include <memory>

#include "bitmap.h"

namespace qelimg {

class TiffReader {
 public:
  TiffReader();
  ~TiffReader();
  TiffReader(const TiffReader&) = delete;
  TiffReader& operator=(const TiffReader&) = delete;

  int32_t Open(const char* path);
  // Number of image file directories (0 when none can be read).
  uint32_t PageCount();
  // Reads page index (from 0).
  int32_t ReadPage(uint32_t index, Bitmap& out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class TiffG4Writer {
 public:
  TiffG4Writer();
  ~TiffG4Writer();
  TiffG4Writer(const TiffG4Writer&) = delete;
  TiffG4Writer& operator=(const TiffG4Writer&) = delete;

  int32_t Open(const char* path);
  // Appends one page; page and pages go into the page number tag.
  int32_t AddPage(const Bitmap& bm, uint32_t page, uint32_t pages);
  // Finishes the file; QELIMG_WRITE_ERROR when anything could not be written.
  int32_t Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qelimg
