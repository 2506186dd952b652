// Choosing and checking an environment and finding the module folders.
#include "environment.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "failure.h"
#include "qeldf.h"
#include "run.h"

namespace qeldoc {
namespace fs = std::filesystem;

namespace {

std::string Absolute(const std::string& dir) {
  std::error_code ec;
  fs::path p = fs::absolute(dir, ec);
  if (ec) return dir;
  return p.lexically_normal().string();
}

// A folder is an environment when it holds a readable NOTES.INI and a settings profile.
void CheckEnvironment(const Layout& layout, const std::string& given) {
  const std::string advice = " (make one with: qeldoc setup " + given + ")";
  std::error_code ec;
  if (!fs::is_directory(layout.root, ec))
    throw ToolError(kExitEnvironment, "no environment folder at " + layout.root + advice);
  if (access(layout.notesIni().c_str(), R_OK) != 0 || !fs::is_regular_file(layout.notesIni(), ec))
    throw ToolError(kExitEnvironment,
                    layout.root + " is not an environment: no readable NOTES.INI" + advice);
  if (access(layout.profile().c_str(), R_OK) != 0)
    throw ToolError(kExitEnvironment,
                    layout.root + " is not an environment: no readable user.ini" + advice);
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ":") + p;
  return out;
}

}  // namespace

bool ChosenEnvironment(Layout& layout) {
  std::string given = Options().home;
  if (given.empty()) {
    const char* env = std::getenv("QELDOC_HOME");
    if (env && *env) given = env;
  }
  if (given.empty()) return false;
  layout.root = Absolute(given);
  CheckEnvironment(layout, given);
  return true;
}

std::vector<std::string> ModuleDirs() {
  std::vector<std::string> dirs;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&qelDfInitFIO), &info) && info.dli_fname) {
    fs::path lib = fs::path(Absolute(info.dli_fname)).parent_path();
    std::error_code ec;
    for (const fs::path& d : {lib / "qel" / "modules", lib})
      if (fs::is_directory(d, ec)) dirs.push_back(d.string());
  }
  return dirs;
}

std::string ModulePath() { return Join(ModuleDirs()); }

void UseEnvironment() {
  Layout layout;
  if (!ChosenEnvironment(layout)) return;
  const char* path = std::getenv("PATH");
  setenv("PATH", (layout.root + (path && *path ? std::string(":") + path : "")).c_str(), 1);
  setenv("QEL_USER_PROFILE", layout.profile().c_str(), 1);
  std::vector<std::string> dirs = ModuleDirs();
  if (const char* old = std::getenv("LIBPATH"); old && *old) dirs.push_back(old);
  setenv("LIBPATH", Join(dirs).c_str(), 1);
}

}  // namespace qeldoc
