// notesdb commands on notes: list every note of a database with its class and items, and
// create an empty document to put items on.
#include <cstdio>
#include <iostream>
#include <string>

#include "notesdb.h"

namespace {

using notesdb::Check;
using notesdb::Database;
using notesdb::Note;

void ListItems(NotesNoteHandle note, nlohmann::json* json) {
  NotesBlockRef item, value;
  uint16_t type = 0;
  uint32_t length = 0;
  NotesStatus s = NSFItemInfo(note, nullptr, 0, &item, &type, &value, &length);
  while (s == NOTES_OK) {
    char name[NOTES_MAX_ITEM_NAME + 1] = {};
    uint16_t flags = 0;
    NSFItemQuery(note, item, name, sizeof name, nullptr, &flags, nullptr, nullptr, nullptr);
    if (json)
      json->push_back({{"name", name}, {"type", notesdb::DataTypeName(type)}, {"bytes", length}, {"flags", flags}});
    else
      std::printf("  %-24s %-10s %8u bytes  flags 0x%04X\n", name,
                  notesdb::DataTypeName(type).c_str(), length, flags);
    NotesBlockRef previous = item;
    s = NSFItemInfoNext(note, previous, nullptr, 0, &item, &type, &value, &length);
  }
  if ((s & NOTES_ERR_MASK) != NOTES_ERR_ITEM_NOT_FOUND) Check(s, "cannot read the items");
}

}  // namespace

void RegisterNoteCommands(CLI::App& app) {
  auto* note = app.add_subcommand("note", "List and create notes");
  note->require_subcommand(1);
  {
    auto* cmd = note->add_subcommand("list", "List every note with its class, time and items");
    auto path = std::make_shared<std::string>();
    auto brief = std::make_shared<bool>(false);
    cmd->add_option("database", *path, "Path of the database")->required();
    cmd->add_flag("--brief", *brief, "One line per note, without its items");
    cmd->callback([=] {
      Database db(*path);
      nlohmann::json list = nlohmann::json::array();
      size_t count = notesdb::ForEachNote(db, [&](NotesNoteId id) {
        Note n(db, id);
        NotesNoteInfo info{};
        Check(NSFNoteGetInfo(n.handle(), &info), "cannot read note " + notesdb::FormatNoteId(id));
        if (notesdb::JsonOutput()) {
          nlohmann::json j = {{"noteId", id}, {"class", notesdb::NoteClassName(info.noteClass)},
                              {"modified", notesdb::FormatTimeIso(info.modified)}};
          if (!*brief) {
            j["items"] = nlohmann::json::array();
            ListItems(n.handle(), &j["items"]);
          }
          list.push_back(std::move(j));
          return;
        }
        std::printf("note %s  class %s  modified %s\n", notesdb::FormatNoteId(id).c_str(),
                    notesdb::NoteClassName(info.noteClass).c_str(),
                    notesdb::FormatTime(info.modified).c_str());
        if (!*brief) ListItems(n.handle(), nullptr);
      });
      if (notesdb::JsonOutput()) {
        std::printf("%s\n", list.dump(2).c_str());
        return;
      }
      std::printf("%zu note%s\n", count, count == 1 ? "" : "s");
    });
  }
  {
    auto* cmd = note->add_subcommand("create", "Create a document (optionally with a Form item)");
    auto path = std::make_shared<std::string>();
    auto form = std::make_shared<std::string>();
    cmd->add_option("database", *path, "Path of the database")->required();
    cmd->add_option("--form", *form, "Value of its Form item");
    cmd->callback([=] {
      Database db(*path);
      Note n(db);
      if (!form->empty())
        Check(NSFItemSetText(n.handle(), "Form", form->c_str(), NOTES_NUL_TERMINATED),
              "cannot set Form");
      n.Save();
      std::cout << "created note " << notesdb::FormatNoteId(n.id()) << "\n";
    });
  }
}
