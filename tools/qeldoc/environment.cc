// Choosing and checking an environment and finding the module folders.
#include "environment.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "failure.h"
#include "qeldf.h"
#include "run.h"

namespace qeldoc {
namespace fs = std::filesystem;

namespace {

// Finds the environment folder, checks it, and points either this process or a shell at it; the
// settings commands work on the profile of that environment. ChosenEnvironment takes --home before
// QELDOC_HOME, makes the path absolute and has CheckEnvironment reject an unusable folder.
// UseEnvironment puts the result into the process's variables, while PrintEnv writes it as export
// lines. ConfigGet and ConfigSet call UseEnvironment before they touch the profile, so that the
// variables are in place by then.
std::string Absolute(const std::string& dir) {
  std::error_code ec;
  fs::path p = fs::absolute(dir, ec);
  if (ec) return dir;
  // Works on the text alone: /a/b/../c becomes /a/c, without looking at the disk or following
  // symbolic links.
  return p.lexically_normal().string();
}

// A folder is an environment when it holds a readable NOTES.INI and a settings profile. Only
// a folder that lacks them is sent to `qeldoc setup`: one whose files are there but cannot be
// read is an environment this user may not use, which setup would refuse to overwrite.
void CheckEnvironment(const Layout& layout, const std::string& given) {
  const std::string advice = " (make one with: qeldoc setup " + given + ")";
  std::error_code ec;
  if (!fs::exists(layout.root, ec))
    throw ToolError(kExitEnvironment, "no environment folder at " + layout.root + advice);
  if (!fs::is_directory(layout.root, ec))
    throw ToolError(kExitEnvironment, layout.root + " is not a folder, so not an environment");
  for (const std::string& file : {layout.notesIni(), layout.profile()}) {
    const std::string name = fs::path(file).filename().string();
    if (!fs::exists(file, ec)) {
      if (ec)  // the folder itself cannot be searched
        throw ToolError(kExitEnvironment, "cannot use the environment " + layout.root + ": " + ec.message());
      throw ToolError(kExitEnvironment,
                      layout.root + " is not an environment: it has no " + name +
                          (fs::is_empty(layout.root, ec) ? advice
                                                         : " (qeldoc setup makes one in a new or empty folder)"));
    }
    if (!fs::is_regular_file(file, ec))
      throw ToolError(kExitEnvironment, "cannot use the environment " + layout.root + ": " + file + " is not a file");
    if (access(file.c_str(), R_OK) != 0)
      throw ToolError(kExitEnvironment, "cannot use the environment " + layout.root + ": cannot read " + file + ": " +
                                            std::strerror(errno));
  }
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
    // A QELDOC_HOME that is set but empty counts as not set.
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
  // Asks the dynamic loader which file holds qelDfInitFIO, so the library's folder needs no
  // setting. The name reported can be relative, hence Absolute.
  if (dladdr(reinterpret_cast<void*>(&qelDfInitFIO), &info) && info.dli_fname) {
    fs::path lib = fs::path(Absolute(info.dli_fname)).parent_path();
    std::error_code ec;
    // The order is the search order in LIBPATH: for /opt/x/libqeldf.so, first /opt/x/qel/modules,
    // then /opt/x.
    for (const fs::path& d : {lib / "qel" / "modules", lib})
      if (fs::is_directory(d, ec)) dirs.push_back(d.string());
  }
  return dirs;
}

std::string ModulePath() { return Join(ModuleDirs()); }

void UseEnvironment() {
  Layout layout;
  if (!ChosenEnvironment(layout)) {
    // The process's own environment: the library finds NOTES.INI along PATH, and says only
    // that a setting is missing when there is no NOTES.INI at all.
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    bool found = false;
    while (!found && start <= dirs.size()) {
      const size_t end = std::min(dirs.find(':', start), dirs.size());
      const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
      found = access((dir + "/NOTES.INI").c_str(), F_OK) == 0;
      start = end + 1;
    }
    if (!found)
      throw ToolError(kExitEnvironment,
                      "no NOTES.INI in any folder of PATH, and no environment chosen: use --home DIR or "
                      "QELDOC_HOME (make an environment with: qeldoc setup DIR)");
    return;
  }
  const char* path = std::getenv("PATH");
  setenv("PATH", (layout.root + (path && *path ? std::string(":") + path : "")).c_str(), 1);
  setenv("QEL_USER_PROFILE", layout.profile().c_str(), 1);
  std::vector<std::string> dirs = ModuleDirs();
  if (const char* old = std::getenv("LIBPATH"); old && *old) dirs.push_back(old);
  setenv("LIBPATH", Join(dirs).c_str(), 1);
}

}  // namespace qeldoc
