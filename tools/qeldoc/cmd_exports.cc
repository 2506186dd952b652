// `qeldoc exports list` and `qeldoc exports cancel N|--older-than DURATION`: the retrieves
// exported for another process to continue, with their age, and a way out for those nobody
// will continue. The list is read from the export directory's two profiles; a cancel ends the
// sequence through the library (a continuation that fails ends it), so that the library's own
// checks decide which files are the retrieve's and may go.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "environment.h"
#include "exported.h"
#include "failure.h"
#include "library.h"
#include "qeldf.h"
#include "qelhost_prf.h"
#include "run.h"
#include "table.h"

namespace qeldoc {
namespace {

// "90", "90s", "15m", "12h", "7d": seconds.
long long ParseDuration(const std::string& text) {
  size_t used = 0;
  long long value = -1;
  try {
    value = std::stoll(text, &used);
  } catch (...) {
    Usage("not a duration: '" + text + "' (a number with s, m, h or d)");
  }
  const std::string unit = text.substr(used);
  long long scale = unit.empty() || unit == "s" ? 1 : unit == "m" ? 60 : unit == "h" ? 3600
                                                   : unit == "d" ? 86400 : 0;
  if (value < 0 || scale == 0 || value > (1LL << 40))
    Usage("not a duration: '" + text + "' (a number with s, m, h or d)");
  return value * scale;
}

void List() {
  const std::vector<Exported> all = ReadExports();
  const long long now = static_cast<long long>(std::time(nullptr));
  if (Options().json) {
    nlohmann::json list = nlohmann::json::array();
    for (const Exported& e : all) {
      nlohmann::json j = {{"handle", e.handle}, {"whole", e.whole}};
      if (e.whole) {
        j["database"] = e.database;
        j["firstBlock"] = e.firstBlock;
        j["lastBlock"] = e.lastBlock;
      }
      j["exportedAt"] = e.exportedAt < 0 ? nlohmann::json() : nlohmann::json(e.exportedAt);
      j["ageSeconds"] = e.exportedAt < 0 ? nlohmann::json() : nlohmann::json(AgeOf(e, now));
      list.push_back(j);
    }
    fmt::print(Out(), "{}\n", list.dump(2));
    return;
  }
  Table table({"HANDLE", "BLOCKS", "AGE", "DATABASE"}, {true, true, true, false});
  for (const Exported& e : all) {
    table.Add({std::to_string(e.handle),
               e.whole ? fmt::format("{}-{}", e.firstBlock, e.lastBlock) : "-",
               ShowAge(AgeOf(e, now)), e.whole ? e.database : "(damaged entry)"});
  }
  table.Print(Out());
}

bool Listed(int32_t handle) {
  for (const Exported& e : ReadExports()) {
    if (e.handle == handle) return true;
  }
  return false;
}

// Ends the exported retrieve through the library: a continuation with an invalid size fails,
// and a failed call ends the sequence, its entry, names and files going with it.
void CancelOne(int32_t handle) {
  int32_t kind = 0, size = -1;
  QelDfSegmentFlags flags{};
  char byte = 0;
  qelDfRetrieveNext(handle, &kind, &flags, &byte, &size);
}

void Cancel(int32_t handle, const std::string& olderThan) {
  std::vector<int32_t> chosen;
  if (!olderThan.empty()) {
    const long long limit = ParseDuration(olderThan);
    const long long now = static_cast<long long>(std::time(nullptr));
    for (const Exported& e : ReadExports()) {
      if (AgeOf(e, now) > limit) chosen.push_back(e.handle);
    }
  } else {
    if (!Listed(handle)) Fail(fmt::format("no exported retrieve {}", handle));
    chosen.push_back(handle);
  }
  std::vector<int32_t> cancelled, left;
  {
    Session session;
    for (int32_t h : chosen) CancelOne(h);
  }
  for (int32_t h : chosen) (Listed(h) ? left : cancelled).push_back(h);
  if (Options().json) {
    fmt::print(Out(), "{}\n", nlohmann::json{{"cancelled", cancelled}, {"left", left}}.dump(2));
  } else if (!Options().quiet) {
    for (int32_t h : cancelled) fmt::print(Out(), "cancelled exported retrieve {}\n", h);
  }
  if (!left.empty())
    Fail(fmt::format("{} exported retrieve(s) could not be cancelled (another process may be "
                     "continuing them)", left.size()));
}

}  // namespace

void RegisterExportsCommands(CLI::App& app) {
  CLI::App* exports = app.add_subcommand(
      "exports", "Retrieves exported for another process to continue: list them, cancel them");
  exports->require_subcommand(1);
  CLI::App* list = exports->add_subcommand("list", "List exported retrieves with their age");
  list->callback([] { List(); });

  struct CancelArgs {
    int32_t handle = 0;
    std::string olderThan;
  };
  auto a = std::make_shared<CancelArgs>();  // shared with the callback
  CLI::App* cancel = exports->add_subcommand(
      "cancel", "Remove exported retrieves (entries and their files): one by number, or all "
                "older than a duration (90s, 15m, 12h, 7d)");
  CLI::Option* number = cancel->add_option("N", a->handle, "handle number of the export");
  CLI::Option* older =
      cancel->add_option("--older-than", a->olderThan, "every export older than this");
  number->excludes(older);
  cancel->callback([a, number, older] {
    if (number->count() == 0 && older->count() == 0) Usage("give N or --older-than DURATION");
    Cancel(a->handle, a->olderThan);
  });
}

}  // namespace qeldoc
