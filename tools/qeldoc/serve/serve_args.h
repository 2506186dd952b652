// What `qeldoc serve` is asked for: parsed by the tool (serve_register.cc), run by the module
// of the large parts (serve_command.cc).
#pragma once

#include <string>
#include <vector>

namespace qeldoc::serve {

struct ServeArgs {
  std::string listen = "127.0.0.1:8080";
  std::vector<std::string> hostNames;
};

}  // namespace qeldoc::serve
