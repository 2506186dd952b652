// Loading a system library on first use (see loaded_library.h).
#include "loaded_library.h"

#include <dlfcn.h>

namespace qeldoc {

// Resolves a list of functions from a library opened by name, all or nothing: one missing name
// discards those already found, and the library stays open because the returned pointers lead into
// it.
std::vector<void*> LoadFunctions(const char* soname, std::initializer_list<const char*> names, std::string* why) {
  void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* err = dlerror();
    *why = err ? err : std::string("cannot load ") + soname;
    return {};
  }
  std::vector<void*> found;
  for (const char* name : names) {
    found.push_back(dlsym(lib, name));
    if (found.back() == nullptr) {
      *why = std::string(soname) + " has no " + name;
      return {};
    }
  }
  return found;
}

}  // namespace qeldoc
