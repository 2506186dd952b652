// qeldoc serve's options; the server itself runs in the module of the large parts (parts.h),
// loaded only when `serve` runs.
#include <memory>

#include "commands.h"
#include "parts.h"
#include "serve_args.h"

void qeldoc::RegisterServeCommand(CLI::App& app) {
  auto a = std::make_shared<qeldoc::serve::ServeArgs>();
  CLI::App* serve = app.add_subcommand(
      "serve", "Serve a browser view and JSON API of the environment (folders, pages, upload, changes)");
  serve->add_option("--listen", a->listen, "ADDR:PORT to listen on (port 0: any free port)")->default_str("127.0.0.1:8080");
  serve->add_option("--host-name", a->hostNames,
                    "a further name the server is reached by (Host checks), e.g. for --listen 0.0.0.0:8080");
  serve->callback([a] { qeldoc::ServeFromParts(*a); });
}
