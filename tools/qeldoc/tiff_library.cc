// libtiff loaded on first use (see tiff_library.h); this file sees libtiff's own names.
#define QEL_TIFF_LIBRARY_ITSELF
#include "tiff_library.h"

#include <dlfcn.h>

#include <mutex>

#ifndef QEL_TIFF_SONAME
#define QEL_TIFF_SONAME "libtiff.so.6"
#endif

namespace qeldoc {

TiffFunctions gTiff;

namespace {

bool Fill(std::string* why) {
  // Kept for the rest of the run: the pages' TIFF handles use its code until they are closed.
  void* lib = dlopen(QEL_TIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* err = dlerror();
    *why = err ? err : "cannot load " QEL_TIFF_SONAME;
    return false;
  }
  TiffFunctions table;
  bool complete = true;
#define QEL_TIFF_FIND(name)                                                \
  table.name = reinterpret_cast<decltype(table.name)>(dlsym(lib, #name)); \
  if (table.name == nullptr && complete) {                                 \
    complete = false;                                                      \
    *why = QEL_TIFF_SONAME " has no " #name;                               \
  }
  QEL_TIFF_FUNCTIONS(QEL_TIFF_FIND)
#undef QEL_TIFF_FIND
  if (complete) gTiff = table;
  return complete;
}

}  // namespace

bool LoadTiffLibrary(std::string* why) {
  static std::once_flag once;
  static bool loaded = false;
  static std::string failure;
  std::call_once(once, [] { loaded = Fill(&failure); });
  if (!loaded && why) *why = failure;
  return loaded;
}

}  // namespace qeldoc
