// libtiff loaded on first use (see tiff_library.h); this file sees libtiff's own names.
#define QEL_TIFF_LIBRARY_ITSELF
#include "tiff_library.h"

#include "loaded_library.h"

#ifndef QEL_TIFF_SONAME
#define QEL_TIFF_SONAME "libtiff.so.6"
#endif

namespace qeldoc {

QEL_DEFINE_LOADED_TABLE(TiffFunctions, gTiff, LoadTiffLibrary, QEL_TIFF_SONAME, QEL_TIFF_FUNCTIONS)

}  // namespace qeldoc
