// Choosing and checking an environment, finding the module folders, and the commands `env`
// and `config get|set`.
#include "environment.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "qeldf.h"
#include "failure.h"
#include "qelhost_prf.h"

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

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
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

namespace {

using qeldoc::Out;

void PrintEnv(const std::string& dir) {
  qeldoc::Options().home = dir;
  qeldoc::Layout layout;
  qeldoc::ChosenEnvironment(layout);
  const std::string libpath = qeldoc::Join(qeldoc::ModuleDirs());
  if (qeldoc::Options().json) {
    nlohmann::json j = {{"home", layout.root},
                        {"PATH", layout.root},
                        {"QEL_USER_PROFILE", layout.profile()},
                        {"LIBPATH", libpath}};
    fmt::print(Out(), "{}\n", j.dump(2));
    return;
  }
  fmt::print(Out(), "export PATH={}:\"$PATH\"\n", qeldoc::Quote(layout.root));
  fmt::print(Out(), "export QEL_USER_PROFILE={}\n", qeldoc::Quote(layout.profile()));
  fmt::print(Out(), "export LIBPATH={}\n", qeldoc::Quote(libpath));
}

void CheckProfile(QelHostStatus status, const std::string& what) {
  if (status != QEL_HOST_OK) qeldoc::Fail(fmt::format("{} failed (host status {})", what, status));
}

// Settings are kept in the environment's profile; applications and keys are case-sensitive
// exactly as the library reads them.
void ConfigGet(const std::string& app, const std::string& key) {
  qeldoc::UseEnvironment();
  uint32_t size = 0;
  CheckProfile(PrfQueryProfileSize(QEL_HINI_USERPROFILE, app.c_str(), key.c_str(), &size),
               "reading the settings profile");
  if (size == 0) qeldoc::Fail("no setting " + app + " " + key + " in the settings profile");
  std::string value(size, '\0');
  uint32_t got = size;
  CheckProfile(PrfQueryProfileData(QEL_HINI_USERPROFILE, app.c_str(), key.c_str(), value.data(), &got),
               "reading the settings profile");
  value.resize(got);
  if (!value.empty() && value.back() == '\0') value.pop_back();
  if (qeldoc::Options().json) {
    fmt::print(Out(), "{}\n", nlohmann::json({{"app", app}, {"key", key}, {"value", value}}).dump(2));
  } else {
    fmt::print(Out(), "{}\n", value);
  }
}

void ConfigSet(const std::string& app, const std::string& key, const std::string& value) {
  qeldoc::UseEnvironment();
  if (app.empty() || key.empty()) qeldoc::Usage("application and key must not be empty");
  CheckProfile(PrfWriteProfileString(QEL_HINI_USERPROFILE, app.c_str(), key.c_str(), value.c_str()),
               "writing the settings profile");
  if (qeldoc::Options().json)
    fmt::print(Out(), "{}\n", nlohmann::json({{"app", app}, {"key", key}, {"value", value}}).dump(2));
  else
    fmt::print(Out(), "{} {} = {}\n", app, key, value);
}

}  // namespace

void RegisterSetupCommand(CLI::App& app);  // cmd_setup.cc

void RegisterEnvironmentCommands(CLI::App& app) {
  RegisterSetupCommand(app);

  auto dir = std::make_shared<std::string>();
  CLI::App* env = app.add_subcommand(
      "env", "Print the export lines (PATH, QEL_USER_PROFILE, LIBPATH) that point a shell at "
             "an environment: eval \"$(qeldoc env DIR)\"");
  env->add_option("DIR", *dir, "the environment folder")->required();
  env->callback([dir] { PrintEnv(*dir); });

  CLI::App* config = app.add_subcommand("config", "Read or write a setting of the environment");
  config->require_subcommand(1);
  auto a = std::make_shared<std::array<std::string, 3>>();
  CLI::App* get = config->add_subcommand("get", "Print the value of a setting");
  get->add_option("APP", (*a)[0], "application, e.g. QELDNOTES")->required();
  get->add_option("KEY", (*a)[1], "key, e.g. MaxAttached")->required();
  get->callback([a] { ConfigGet((*a)[0], (*a)[1]); });
  CLI::App* set = config->add_subcommand("set", "Write a setting (read at the next start)");
  set->add_option("APP", (*a)[0], "application, e.g. QELDNOTES")->required();
  set->add_option("KEY", (*a)[1], "key, e.g. MaxAttached")->required();
  set->add_option("VALUE", (*a)[2], "the new value")->required();
  set->callback([a] { ConfigSet((*a)[0], (*a)[1], (*a)[2]); });
}
