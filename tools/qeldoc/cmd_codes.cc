// `qeldoc codes`: prints the code table (codes.h) for users and scripts.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codes.h"
#include "commands.h"
#include "qeldf.h"
#include "run.h"

// Registers `codes`, whose callback prints the whole table from AllCodes, as a JSON array when the
// JSON option is set and as aligned text otherwise. In both forms the name comes from the
// library's qelDfCodeName, so the table itself does not have to carry it.
void qeldoc::RegisterCodeCommands(CLI::App& app) {
  CLI::App* cmd = app.add_subcommand(
      "codes", "List the archive library's codes: number, name, exit status of qeldoc, hint");
  cmd->callback([] {
    using qeldoc::Out;
    if (qeldoc::Options().json) {
      nlohmann::json list = nlohmann::json::array();
      for (const qeldoc::CodeInfo& c : qeldoc::AllCodes())
        list.push_back({{"code", c.code},
                        {"name", qelDfCodeName(c.code)},
                        {"exit", c.exitStatus},
                        {"hint", c.hint}});
      fmt::print(Out(), "{}\n", list.dump(2));
      return;
    }
    // The header and the rows below use the same widths, so a column changed in one format string
    // must be changed in the other too.
    fmt::print(Out(), "{:>5}  {:<28} {:>4}  {}\n", "CODE", "NAME", "EXIT", "WHAT TO DO");
    for (const qeldoc::CodeInfo& c : qeldoc::AllCodes())
      fmt::print(Out(), "{:>5}  {:<28} {:>4}  {}\n", c.code, qelDfCodeName(c.code), c.exitStatus,
                 c.hint);
  });
}
