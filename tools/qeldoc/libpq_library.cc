// libpq loaded on first use (see libpq_library.h); this file sees libpq's own names.
#define QEL_LIBPQ_LIBRARY_ITSELF
#include "libpq_library.h"

#ifndef QEL_LIBPQ_SONAME
#define QEL_LIBPQ_SONAME "libpq.so.5"
#endif

namespace qeldoc {

QEL_DEFINE_LOADED_TABLE(LibpqFunctions, gLibpq, LoadLibpqLibrary, QEL_LIBPQ_SONAME, QEL_QELDOC_LIBPQ_FUNCTIONS)

}  // namespace qeldoc
