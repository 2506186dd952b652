// notesdb commands on access lists: show, set and remove entries (levels 0-6, the flags that
// forbid creating and deleting documents, and the -Default- entry like any other name).
#include <cstdio>
#include <iostream>
#include <string>

#include "notesdb.h"

namespace {

using notesdb::Check;
using notesdb::Database;

// Builds the acl command group: registration only binds options and callbacks, and the work
// happens when the parser runs the chosen callback. Each callback opens the database, makes one
// access-list call and passes its status to Check before reporting success. Listing goes through
// PrintEntry, which the library calls for the entries, while set prints its own confirmation; both
// use FlagsText so flags read the same.
std::string FlagsText(uint16_t flags) {
  std::string out;
  if (flags & NOTES_ACCESS_FLAG_NO_CREATE_DOCUMENTS) out += "no-create";
  if (flags & NOTES_ACCESS_FLAG_NO_DELETE_DOCUMENTS) out += std::string(out.empty() ? "" : ",") + "no-delete";
  // Bits without a name here are still shown, in hexadecimal: a remainder of 0x0100 after a named
  // flag appears as ",0x0100".
  const uint16_t other = flags & ~(NOTES_ACCESS_FLAG_NO_CREATE_DOCUMENTS | NOTES_ACCESS_FLAG_NO_DELETE_DOCUMENTS);
  if (other != 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", other);
    out += std::string(out.empty() ? "" : ",") + buf;
  }
  return out.empty() ? "-" : out;
}

NotesStatus PrintEntry(void* context, const char* name, uint16_t level, uint16_t flags) {
  if (auto* list = static_cast<nlohmann::json*>(context)) {
    list->push_back({{"name", name}, {"level", level}, {"levelName", notesdb::AccessLevelName(level)},
                     {"flags", flags}, {"flagNames", FlagsText(flags)}});
    return NOTES_OK;
  }
  std::printf("%-32s %u %-10s %s\n", name, level, notesdb::AccessLevelName(level),
              FlagsText(flags).c_str());
  return NOTES_OK;
}

}  // namespace

void RegisterAclCommands(CLI::App& app) {
  auto* acl = app.add_subcommand("acl", "Show and edit a database's access list");
  acl->require_subcommand(1);
  {
    auto* cmd = acl->add_subcommand("show", "List the entries: name, level, flags");
    auto path = std::make_shared<std::string>();
    cmd->add_option("database", *path, "Path of the database")->required();
    cmd->callback([=] {
      Database db(*path);
      if (notesdb::JsonOutput()) {
        nlohmann::json list = nlohmann::json::array();
        Check(NSFDbACLEnum(db.handle(), PrintEntry, &list), "cannot read the access list of '" + *path + "'");
        std::printf("%s\n", list.dump(2).c_str());
        return;
      }
      std::printf("%-32s %s\n", "NAME", "LEVEL        FLAGS");
      std::fflush(stdout);
      Check(NSFDbACLEnum(db.handle(), PrintEntry, nullptr),
            "cannot read the access list of '" + *path + "'");
      std::fflush(stdout);
    });
  }
  {
    auto* cmd = acl->add_subcommand("set", "Add an entry or replace it");
    auto path = std::make_shared<std::string>();
    auto name = std::make_shared<std::string>();
    auto level = std::make_shared<std::string>();
    auto no_create = std::make_shared<bool>(false);
    auto no_delete = std::make_shared<bool>(false);
    cmd->add_option("database", *path, "Path of the database")->required();
    cmd->add_option("name", *name, "User, server or group name, or -Default-")->required();
    cmd->add_option("level", *level,
                    "0 no-access, 1 depositor, 2 reader, 3 author, 4 editor, 5 designer, "
                    "6 manager (number or name)")
        ->required();
    cmd->add_flag("--no-create", *no_create, "May not create documents");
    cmd->add_flag("--no-delete", *no_delete, "May not delete documents");
    cmd->callback([=] {
      const uint16_t lv = notesdb::ParseAccessLevel(*level);
      if (name->empty()) throw notesdb::UsageError("the entry name is empty");
      const uint16_t flags = (*no_create ? NOTES_ACCESS_FLAG_NO_CREATE_DOCUMENTS : 0) |
                             (*no_delete ? NOTES_ACCESS_FLAG_NO_DELETE_DOCUMENTS : 0);
      Database db(*path);
      Check(NSFDbACLSet(db.handle(), name->c_str(), lv, flags),
            "cannot set access-list entry '" + *name + "' of '" + *path + "'");
      std::cout << "'" << *name << "': " << lv << " " << notesdb::AccessLevelName(lv) << " "
                << FlagsText(flags) << "\n";
    });
  }
  {
    auto* cmd = acl->add_subcommand("remove", "Remove an entry");
    auto path = std::make_shared<std::string>();
    auto name = std::make_shared<std::string>();
    cmd->add_option("database", *path, "Path of the database")->required();
    cmd->add_option("name", *name, "Entry to remove")->required();
    cmd->callback([=] {
      Database db(*path);
      Check(NSFDbACLDelete(db.handle(), name->c_str()),
            "cannot remove access-list entry '" + *name + "' of '" + *path + "'");
      std::cout << "removed '" << *name << "'\n";
    });
  }
}
