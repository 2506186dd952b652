// The command groups of qeldoc. Each group adds its subcommands to the command tree; main()
// adds the groups in the order of kCommandGroups, which is also their order in
// `qeldoc --help`. A new group is one function declared here and one entry in the list.
#pragma once

#include <CLI/CLI.hpp>

namespace qeldoc {

void RegisterSetupCommand(CLI::App& app);         // cmd_setup.cc: setup
void RegisterEnvironmentCommands(CLI::App& app);  // cmd_env.cc: env, config get|set
void RegisterFolderCommands(CLI::App& app);       // cmd_folder.cc: folder ...
void RegisterDocumentCommands(CLI::App& app);     // cmd_document.cc: doc ...
void RegisterCodeCommands(CLI::App& app);         // cmd_codes.cc: codes
void RegisterExportsCommands(CLI::App& app);      // cmd_exports.cc: exports list|cancel
void RegisterMaintenanceCommands(CLI::App& app);  // cmd_maintenance.cc: check, compact
void RegisterServeCommand(CLI::App& app);         // serve/serve_command.cc: serve

using RegisterFunction = void (*)(CLI::App&);
inline constexpr RegisterFunction kCommandGroups[] = {
    RegisterSetupCommand, RegisterEnvironmentCommands, RegisterFolderCommands,
    RegisterDocumentCommands, RegisterExportsCommands, RegisterMaintenanceCommands, RegisterServeCommand,
    RegisterCodeCommands,
};

}  // namespace qeldoc
