// dos_module.cc - loadable modules: found along LIBPATH, then by the dynamic linker; entry
// points by ordinal (exported symbol "ordinal_N") or by name.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fault.h"
#include "status.h"
#include "handle_table.h"
#include "qelhost_dos.h"

namespace qelhost {
namespace {

struct Module {
  void* handle = nullptr;
  ~Module() {
    if (handle != nullptr) ::dlclose(handle);
  }
};

HandleTable<Module>& Modules() {
  static HandleTable<Module>* table = new HandleTable<Module>;
  return *table;
}

void CopyName(char* out, uint32_t size, const char* name) {
  if (out == nullptr || size == 0) return;
  size_t n = std::strlen(name);
  if (n > size - 1) n = size - 1;
  std::memcpy(out, name, n);
  out[n] = '\0';
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Loads the module file; the status says why when it cannot be loaded.
QelHostStatus Load(const char* name, void** handle) {
  const std::string file = std::string(name) + ".so";
  if (const char* libpath = std::getenv("LIBPATH")) {
    std::string dirs(libpath);
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      std::string dir = dirs.substr(start, end - start);
      start = end + 1;
      if (dir.empty()) continue;
      std::string path = dir + "/" + file;
      if (!FileExists(path)) continue;
      *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      return *handle != nullptr ? QEL_HOST_OK : QEL_HOST_ERROR_BAD_MODULE;
    }
  }
  // A name without '/' makes the dynamic linker search its own directories.
  *handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (*handle != nullptr) return QEL_HOST_OK;
  // dlopen does not say whether the file was missing or broken; both mean the caller cannot
  // use the module, and the more common case is a missing one.
  return QEL_HOST_ERROR_MOD_NOT_FOUND;
}

}  // namespace
}  // namespace qelhost

static QelHostStatus DosLoadModuleBody(char* failName, uint32_t failNameSize, const char* name,
                                       QelHModule* module) {
  if (uint32_t st = qelhost::FaultCheck("DosLoadModule")) {
    if (name != nullptr) qelhost::CopyName(failName, failNameSize, name);
    return st;
  }
  if (name == nullptr || module == nullptr) return QEL_HOST_ERROR_INVALID_PARAMETER;
  // A module name is not a path: a '/' would let the name escape the LIBPATH directories.
  if (name[0] == '\0' || std::strchr(name, '/') != nullptr) {
    qelhost::CopyName(failName, failNameSize, name);
    return QEL_HOST_ERROR_INVALID_NAME;
  }
  void* handle = nullptr;
  QelHostStatus st = qelhost::Load(name, &handle);
  if (st != QEL_HOST_OK) {
    qelhost::CopyName(failName, failNameSize, name);
    return st;
  }
  auto m = std::make_unique<qelhost::Module>();
  m->handle = handle;
  uint32_t h = qelhost::Modules().Add(std::move(m));
  if (h == 0) {
    qelhost::CopyName(failName, failNameSize, name);
    return QEL_HOST_ERROR_NOT_ENOUGH_MEMORY;
  }
  *module = h;
  return QEL_HOST_OK;
}

static QelHostStatus DosQueryProcAddrBody(QelHModule module, uint32_t ordinal, const char* name,
                                          QelProc* proc) {
  if (uint32_t st = qelhost::FaultCheck("DosQueryProcAddr")) return st;
  if (proc == nullptr) return QEL_HOST_ERROR_INVALID_PARAMETER;
  const bool byName = name != nullptr && name[0] != '\0';
  if (!byName && ordinal == 0) return QEL_HOST_ERROR_INVALID_PARAMETER;
  std::shared_ptr<qelhost::Module> m = qelhost::Modules().Get(module);
  if (!m) return QEL_HOST_ERROR_INVALID_HANDLE;
  std::string symbol = byName ? std::string(name) : "ordinal_" + std::to_string(ordinal);
  ::dlerror();
  void* address = ::dlsym(m->handle, symbol.c_str());
  if (address == nullptr) return QEL_HOST_ERROR_PROC_NOT_FOUND;
  *proc = reinterpret_cast<QelProc>(address);
  return QEL_HOST_OK;
}

extern "C" QelHostStatus DosFreeModule(QelHModule module) {
  if (uint32_t st = qelhost::FaultCheck("DosFreeModule")) return st;
  return qelhost::Modules().Remove(module) ? QEL_HOST_OK : QEL_HOST_ERROR_INVALID_HANDLE;
}

extern "C" QelHostStatus DosLoadModule(char* failName, uint32_t failNameSize, const char* name,
                                       QelHModule* module) {
  return qelhost::Guarded([&] { return DosLoadModuleBody(failName, failNameSize, name, module); });
}

extern "C" QelHostStatus DosQueryProcAddr(QelHModule module, uint32_t ordinal, const char* name,
                                          QelProc* proc) {
  return qelhost::Guarded([&] { return DosQueryProcAddrBody(module, ordinal, name, proc); });
}
