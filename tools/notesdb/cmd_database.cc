// notesdb commands on whole databases: create, delete, copy, title.
#include <cstring>
#include <iostream>
#include <string>

#include "notesdb.h"

namespace {

using notesdb::Check;
using notesdb::Database;
using notesdb::Failure;

// Changes the title by reading the whole information buffer, replacing the title inside it and
// writing the buffer back. Starting from the stored buffer keeps whatever else it holds; starting
// from an empty one would overwrite that.
void SetTitle(const Database& db, const std::string& title) {
  char info[NOTES_DBINFO_SIZE] = {};
  Check(NSFDbInfoGet(db.handle(), info), "cannot read the information of '" + db.path() + "'");
  Check(NSFDbInfoTitleSet(info, title.c_str()), "cannot set the title");
  Check(NSFDbInfoSet(db.handle(), info), "cannot write the title of '" + db.path() + "'");
}

std::string GetTitle(const Database& db) {
  char info[NOTES_DBINFO_SIZE] = {};
  Check(NSFDbInfoGet(db.handle(), info), "cannot read the information of '" + db.path() + "'");
  char title[NOTES_DBINFO_SIZE + 1] = {};
  NSFDbInfoTitleGet(info, title, sizeof title);
  return title;
}

void CopyDatabase(const std::string& from, const std::string& to) {
  Database source(from);
  // Stands before the try block: if the create fails, the exception leaves without reaching the
  // NSFDbDelete below, which could otherwise remove a database that this call did not make.
  Check(NSFDbCreate(to.c_str(), NOTES_DBCLASS_NOTEFILE), "cannot create database '" + to + "'");
  size_t copied = 0;
  try {
    // Declared inside the try block so that it is destroyed before the handler deletes the file it
    // refers to.
    Database dest(to);
    Check(NSFDbCopyACL(source.handle(), dest.handle()), "cannot copy the access list");
    char info[NOTES_DBINFO_SIZE] = {};
    Check(NSFDbInfoGet(source.handle(), info), "cannot read the information of '" + from + "'");
    Check(NSFDbInfoSet(dest.handle(), info), "cannot write the information of '" + to + "'");
    copied = notesdb::ForEachNote(source, [&](NotesNoteId id) {
      Check(NSFDbCopyNote(source.handle(), nullptr, dest.handle(), nullptr, id, nullptr),
            "cannot copy note " + notesdb::FormatNoteId(id));
    });
  } catch (...) {
    // A half-made copy is worse than none.
    NSFDbDelete(to.c_str());
    // Passes the original error on, so the caller learns why the copy failed and the "copied" line
    // is not printed.
    throw;
  }
  std::cout << "copied '" << from << "' to '" << to << "' (" << copied << " notes)\n";
}

}  // namespace

void RegisterDatabaseCommands(CLI::App& app) {
  {
    auto* cmd = app.add_subcommand("create", "Create a new, empty database");
    // The parser writes through these references and the callback runs after this function has
    // returned, so the values live in shared pointers. The callback captures them by copy and
    // keeps them alive.
    auto path = std::make_shared<std::string>();
    auto title = std::make_shared<std::string>();
    auto tmpl = std::make_shared<bool>(false);
    cmd->add_option("database", *path, "Path of the new database")->required();
    cmd->add_option("--title", *title, "Title of the database");
    cmd->add_flag("--template", *tmpl, "Make a template database");
    cmd->callback([=] {
      Check(NSFDbCreate(path->c_str(), *tmpl ? NOTES_DBCLASS_TEMPLATE : NOTES_DBCLASS_NOTEFILE),
            "cannot create database '" + *path + "'");
      if (!title->empty()) {
        try {
          // The temporary Database ends with this statement, so it is gone before the handler
          // deletes the file.
          SetTitle(Database(*path), *title);
        } catch (...) {
          NSFDbDelete(path->c_str());
          throw;
        }
      }
      std::cout << "created '" << *path << "'\n";
    });
  }
  {
    auto* cmd = app.add_subcommand("delete", "Delete a database with its side files");
    auto path = std::make_shared<std::string>();
    cmd->add_option("database", *path, "Path of the database")->required();
    cmd->callback([=] {
      Check(NSFDbDelete(path->c_str()), "cannot delete database '" + *path + "'");
      std::cout << "deleted '" << *path << "'\n";
    });
  }
  {
    auto* cmd = app.add_subcommand(
        "copy", "Copy a database: access list, title and every note, into a new database");
    auto from = std::make_shared<std::string>();
    auto to = std::make_shared<std::string>();
    cmd->add_option("source", *from, "Database to copy")->required();
    cmd->add_option("destination", *to, "New database (must not exist)")->required();
    cmd->callback([=] { CopyDatabase(*from, *to); });
  }
  {
    auto* cmd = app.add_subcommand("title", "Show a database's title, or set it");
    auto path = std::make_shared<std::string>();
    auto title = std::make_shared<std::string>();
    cmd->add_option("database", *path, "Path of the database")->required();
    auto* t = cmd->add_option("title", *title, "New title (leave out to show the title)");
    cmd->callback([=] {
      Database db(*path);
      // Counting occurrences, not testing for an empty string, tells a title that was left out
      // from one given as empty.
      if (t->count() == 0) {
        std::cout << GetTitle(db) << "\n";
        return;
      }
      if (std::strchr(title->c_str(), '\n') != nullptr)
        throw notesdb::UsageError("a title cannot hold a line break");
      SetTitle(db, *title);
      // Reads the title back from the database, so the message shows what was stored and not what
      // was typed.
      std::cout << "title of '" << *path << "' set to '" << GetTitle(db) << "'\n";
    });
  }
}
