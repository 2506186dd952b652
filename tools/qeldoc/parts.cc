// Loading the module of the large parts (see parts.h).
#include "parts.h"

#include <dlfcn.h>

#include <filesystem>

#include "environment.h"
#include "failure.h"

namespace qeldoc {
namespace {

constexpr const char* kPartsFile = "libqeldoc-parts.so";

// Loaded once and kept for the rest of the run.
void* PartsSymbol(const char* name) {
  static void* module = [] {
    // Beside the archive library (the build tree's and an installation's lib folder); else by
    // name along the program's own library path.
    for (const std::string& dir : ModuleDirs())
      if (void* m = dlopen((std::filesystem::path(dir) / kPartsFile).c_str(), RTLD_NOW | RTLD_LOCAL)) return m;
    return dlopen(kPartsFile, RTLD_NOW | RTLD_LOCAL);
  }();
  if (module == nullptr) {
    const char* why = dlerror();
    throw ToolError(kExitFailure, std::string("cannot load ") + kPartsFile + (why ? std::string(": ") + why : ""));
  }
  void* symbol = dlsym(module, name);
  if (symbol == nullptr) throw ToolError(kExitFailure, std::string(kPartsFile) + " has no " + name);
  return symbol;
}

}  // namespace

void ServeFromParts(const serve::ServeArgs& args) {
  reinterpret_cast<decltype(&qeldoc_parts_serve)>(PartsSymbol("qeldoc_parts_serve"))(args);
}

size_t WriteFaxPdfFromParts(const std::vector<std::string>& tiffFiles, const std::string& out) {
  return reinterpret_cast<decltype(&qeldoc_parts_write_fax_pdf)>(PartsSymbol("qeldoc_parts_write_fax_pdf"))(
      tiffFiles, out);
}

}  // namespace qeldoc
