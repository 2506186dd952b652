// libtiff loaded when the first TIFF file is opened, not at qeldoc's start (tiff_pages.cc is
// its only user in the program): loading it with the image codecs it needs cost every command
// about 1.3 million instructions of relocations at start-up, most of them for nothing. The
// calls of tiff_pages.cc go through a table filled from the machine's libtiff on first use;
// each libtiff function used there is a macro naming its entry. A libtiff function missing
// from QEL_TIFF_FUNCTIONS shows up as an undefined reference when qeldoc is linked.
#pragma once

#include <tiffio.h>

#include <string>

#include "loaded_library.h"

#define QEL_TIFF_FUNCTIONS(X)                                                                   \
  X(TIFFClose) X(TIFFFlush) X(TIFFGetField) X(TIFFGetFieldDefaulted) X(TIFFIsTiled)             \
  X(TIFFNumberOfStrips) X(TIFFOpen) X(TIFFReadDirectory) X(TIFFReadRawStrip) X(TIFFSetDirectory) \
  X(TIFFSetErrorHandler) X(TIFFSetField) X(TIFFSetWarningHandler) X(TIFFWriteDirectory)          \
  X(TIFFWriteRawStrip)

namespace qeldoc {

struct TiffFunctions {
  QEL_TIFF_FUNCTIONS(QEL_TABLE_MEMBER)
};

// Filled by the first successful LoadTiffLibrary and never changed after.
extern TiffFunctions gTiff;

// Loads libtiff and fills gTiff, once per run (later calls give the first outcome). False,
// with the loader's message in *why, when there is no libtiff or it lacks a function.
bool LoadTiffLibrary(std::string* why);

}  // namespace qeldoc

#ifndef QEL_TIFF_LIBRARY_ITSELF
#define TIFFClose (::qeldoc::gTiff.TIFFClose)
#define TIFFFlush (::qeldoc::gTiff.TIFFFlush)
#define TIFFGetField (::qeldoc::gTiff.TIFFGetField)
#define TIFFGetFieldDefaulted (::qeldoc::gTiff.TIFFGetFieldDefaulted)
#define TIFFIsTiled (::qeldoc::gTiff.TIFFIsTiled)
#define TIFFNumberOfStrips (::qeldoc::gTiff.TIFFNumberOfStrips)
#define TIFFOpen (::qeldoc::gTiff.TIFFOpen)
#define TIFFReadDirectory (::qeldoc::gTiff.TIFFReadDirectory)
#define TIFFReadRawStrip (::qeldoc::gTiff.TIFFReadRawStrip)
#define TIFFSetDirectory (::qeldoc::gTiff.TIFFSetDirectory)
#define TIFFSetErrorHandler (::qeldoc::gTiff.TIFFSetErrorHandler)
#define TIFFSetField (::qeldoc::gTiff.TIFFSetField)
#define TIFFSetWarningHandler (::qeldoc::gTiff.TIFFSetWarningHandler)
#define TIFFWriteDirectory (::qeldoc::gTiff.TIFFWriteDirectory)
#define TIFFWriteRawStrip (::qeldoc::gTiff.TIFFWriteRawStrip)
#endif
