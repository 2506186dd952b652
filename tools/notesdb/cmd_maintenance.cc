// notesdb commands that keep one database in order: check (integrity of its file and of its
// notes, items and attachment data) and compact (the space of deleted data given back).
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "notesdb.h"

namespace {

using notesdb::Check;

void CheckDatabase(const std::string& path) {
  std::vector<std::string> faults;
  uint32_t count = 0;
  const NotesStatus status = NSFDbCheck(
      path.c_str(),
      [](const char* fault, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(fault); },
      &faults, &count);
  if (status != NOTES_OK && (status & NOTES_ERR_MASK) != NOTES_ERR_DB_DAMAGED)
    Check(status, "cannot check '" + path + "'");
  if (notesdb::JsonOutput()) {
    std::cout << nlohmann::json({{"database", path}, {"sound", faults.empty()}, {"faults", faults}})
                     .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
              << "\n";
  } else {
    for (const std::string& f : faults) std::cout << path << ": " << f << "\n";
    if (faults.empty()) std::cout << path << ": sound\n";
  }
  if (!faults.empty())
    throw notesdb::Failure("'" + path + "' is damaged: " + std::to_string(count) + " fault(s)");
}

void CompactDatabase(const std::string& path) {
  uint64_t before = 0, after = 0;
  const NotesStatus status = NSFDbCompact(path.c_str(), &before, &after);
  if ((status & NOTES_ERR_MASK) == NOTES_ERR_DB_SERVER_KEPT)
    throw notesdb::Failure("'" + path + "' lives on a database server, which gives back the space of deleted "
                           "data itself (its vacuum); nothing was done (status " +
                           std::to_string(status & NOTES_ERR_MASK) + ")");
  Check(status, "cannot compact '" + path + "'");
  if (notesdb::JsonOutput()) {
    std::cout << nlohmann::json({{"database", path}, {"bytesBefore", before}, {"bytesAfter", after}}).dump(2)
              << "\n";
  } else {
    std::cout << "compacted '" << path << "': " << before << " bytes before, " << after << " after\n";
  }
}

}  // namespace

void RegisterMaintenanceCommands(CLI::App& app) {
  {
    auto* cmd = app.add_subcommand(
        "check", "Check a database: its file (every page and index) and its notes, items and attachment data; "
                 "each fault on a line of its own, exit 1 when there is any");
    auto path = std::make_shared<std::string>();
    cmd->add_option("database", *path, "Path of the database")->required();
    cmd->callback([=] { CheckDatabase(*path); });
  }
  {
    auto* cmd = app.add_subcommand(
        "compact", "Give back the space of deleted notes and attachments (the file is rewritten in one "
                   "transaction; refused for a database on a server, which does that itself)");
    auto path = std::make_shared<std::string>();
    cmd->add_option("database", *path, "Path of the database")->required();
    cmd->callback([=] { CompactDatabase(*path); });
  }
}
