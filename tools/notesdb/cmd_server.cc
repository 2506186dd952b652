// notesdb commands on servers whose databases live on PostgreSQL: setting up access (the
// server then knows each connection's role and holds it to the access lists) and the mapping
// of the server's roles to Notes names.
#include <cstdio>
#include <iostream>
#include <string>

#include "notesdb.h"

namespace {

using notesdb::Check;

NotesStatus PrintUser(void* context, const char* role, const char* notesName) {
  if (auto* list = static_cast<nlohmann::json*>(context)) {
    list->push_back({{"role", role}, {"name", notesName}});
    return NOTES_OK;
  }
  std::printf("%-32s %s\n", role, notesName);
  return NOTES_OK;
}

}  // namespace

void RegisterServerCommands(CLI::App& app) {
  auto* server = app.add_subcommand(
      "server", "Set up access on a PostgreSQL server and map its roles to Notes names");
  server->require_subcommand(1);
  {
    auto* cmd = server->add_subcommand(
        "setup", "Install what the server needs to enforce the access lists (safe to run again)");
    auto name = std::make_shared<std::string>();
    cmd->add_option("server", *name, "Server name with a PostgresServer_ setting (run as its administrator)")
        ->required();
    cmd->callback([=] {
      Check(NSFServerAccessSetup(name->c_str()), "cannot set up access on '" + *name + "'");
      std::cout << "access set up on '" << *name << "'\n";
    });
  }
  {
    auto* cmd = server->add_subcommand("map", "Map a PostgreSQL role to a Notes name");
    auto name = std::make_shared<std::string>();
    auto role = std::make_shared<std::string>();
    auto user = std::make_shared<std::string>();
    cmd->add_option("server", *name, "Server name")->required();
    cmd->add_option("role", *role, "PostgreSQL role")->required();
    cmd->add_option("name", *user, "Notes name, as the access lists spell it")->required();
    cmd->callback([=] {
      if (role->empty() || user->empty()) throw notesdb::UsageError("the role and the name may not be empty");
      Check(NSFServerUserSet(name->c_str(), role->c_str(), user->c_str()),
            "cannot map role '" + *role + "' on '" + *name + "'");
      std::cout << "'" << *role << "' is '" << *user << "'\n";
    });
  }
  {
    auto* cmd = server->add_subcommand("unmap", "Remove a role's Notes name (it gets -Default- entries)");
    auto name = std::make_shared<std::string>();
    auto role = std::make_shared<std::string>();
    cmd->add_option("server", *name, "Server name")->required();
    cmd->add_option("role", *role, "PostgreSQL role")->required();
    cmd->callback([=] {
      Check(NSFServerUserSet(name->c_str(), role->c_str(), nullptr),
            "cannot remove the name of role '" + *role + "' on '" + *name + "'");
      std::cout << "removed '" << *role << "'\n";
    });
  }
  {
    auto* cmd = server->add_subcommand("users", "List the roles and their Notes names");
    auto name = std::make_shared<std::string>();
    cmd->add_option("server", *name, "Server name")->required();
    cmd->callback([=] {
      if (notesdb::JsonOutput()) {
        nlohmann::json list = nlohmann::json::array();
        Check(NSFServerUserEnum(name->c_str(), PrintUser, &list), "cannot list the roles of '" + *name + "'");
        std::printf("%s\n", list.dump(2).c_str());
        return;
      }
      std::printf("%-32s %s\n", "ROLE", "NAME");
      std::fflush(stdout);
      Check(NSFServerUserEnum(name->c_str(), PrintUser, nullptr), "cannot list the roles of '" + *name + "'");
      std::fflush(stdout);
    });
  }
}
