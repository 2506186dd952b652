// Loading the module of the large parts (see parts.h).
#include "parts.h"

#include <dlfcn.h>

#include <filesystem>

#include "failure.h"
#include "qeldf.h"

namespace qeldoc {
namespace {

constexpr const char* kPartsFile = "libqeldoc-parts.so";

// Loaded once and kept for the rest of the run.
void* PartsSymbol(const char* name) {
  static void* module = [] {
    // In qel/qeldoc below the archive library's folder (an installation) or beside it (the
    // build tree); else by name along the program's own library path.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&qelDfInitFIO), &info) && info.dli_fname) {
      const std::filesystem::path lib = std::filesystem::path(info.dli_fname).parent_path();
      for (const std::filesystem::path& file : {lib / "qel" / "qeldoc" / kPartsFile, lib / kPartsFile})
        if (void* m = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) return m;
    }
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
