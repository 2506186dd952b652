// `qeldoc env` (the export lines that point a shell at an environment) and `config get|set`
// (a setting of the environment's profile).
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fmt/format.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "commands.h"
#include "environment.h"
#include "failure.h"
#include "qelhost_prf.h"
#include "run.h"
#include "storage_state.h"

namespace {

using qeldoc::Out;

// Prints shell lines that select an environment, and reads or writes one setting in an
// environment's profile. PrintEnv resolves the folder to a layout and passes each path through
// Quote, so that the output can be given to eval. ConfigGet and ConfigSet first call
// UseEnvironment, then use the profile functions, and CheckProfile turns a bad status into a
// failure message naming the profile.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    // Nothing can be escaped inside single quotes, so the text is closed, an escaped quote added
    // and the text reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

void PrintEnv(const std::string& dir) {
  // ChosenEnvironment is handed no folder, so DIR has to be in the options before the call.
  qeldoc::Options().home = dir;
  qeldoc::Layout layout;
  qeldoc::ChosenEnvironment(layout);
  const std::string libpath = qeldoc::ModulePath();
  if (qeldoc::Options().json) {
    nlohmann::json j = {{"home", layout.root},
                        {"PATH", layout.root},
                        {"QEL_USER_PROFILE", layout.profile()},
                        {"LIBPATH", libpath}};
    fmt::print(Out(), "{}\n", j.dump(2));
    return;
  }
  // $PATH stands outside the quoted part so that the shell expands it; the old path is kept behind
  // the new folder.
  fmt::print(Out(), "export PATH={}:\"$PATH\"\n", Quote(layout.root));
  fmt::print(Out(), "export QEL_USER_PROFILE={}\n", Quote(layout.profile()));
  fmt::print(Out(), "export LIBPATH={}\n", Quote(libpath));
}

void CheckProfile(QelHostStatus status, const std::string& what) {
  if (status == QEL_HOST_OK) return;
  // getenv gives null for an unset variable, which must not reach the formatter as a string.
  const char* path = std::getenv("QEL_USER_PROFILE");
  qeldoc::Fail(fmt::format("{} {} failed: {}", what, path ? path : "", qeldoc::ProfileFailure(QEL_HINI_USERPROFILE, status)));
}

// Settings are kept in the environment's profile; applications and keys are case-sensitive
// exactly as the library reads them.
void ConfigGet(const std::string& app, const std::string& key) {
  qeldoc::UseEnvironment();
  // The size is asked for first so that the buffer fits the value; a size of 0 is taken as no such
  // setting.
  uint32_t size = 0;
  CheckProfile(PrfQueryProfileSize(QEL_HINI_USERPROFILE, app.c_str(), key.c_str(), &size),
               "reading the settings profile");
  if (size == 0) qeldoc::Fail("no setting " + app + " " + key + " in the settings profile");
  std::string value(size, '\0');
  // Goes in as the buffer's size and comes back as the length used, to which the value is then
  // cut.
  uint32_t got = size;
  CheckProfile(PrfQueryProfileData(QEL_HINI_USERPROFILE, app.c_str(), key.c_str(), value.data(), &got),
               "reading the settings profile");
  value.resize(got);
  // Drops one closing null byte if the data include it: "100" held as 4 bytes prints as 3.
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

void qeldoc::RegisterEnvironmentCommands(CLI::App& app) {
  auto dir = std::make_shared<std::string>();
  CLI::App* env = app.add_subcommand(
      "env", "Print the export lines (PATH, QEL_USER_PROFILE, LIBPATH) that point a shell at "
             "an environment: eval \"$(qeldoc env DIR)\"");
  env->add_option("DIR", *dir, "the environment folder")->required();
  env->callback([dir] { PrintEnv(*dir); });

  CLI::App* config = app.add_subcommand("config", "Read or write a setting of the environment");
  config->require_subcommand(1);
  // Slots 0, 1 and 2 are application, key and value; get leaves the last unused.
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
