// notesdb commands on address books: add a Person document with its FullName values, either to
// a server's address book (names.nsf in the server's directory, as name lookups read it) or to
// an address book named by path.
#include <iostream>
#include <string>
#include <vector>

#include "notesdb.h"

namespace {

using notesdb::Check;

// Writes the Person document the way the library's own address-book writer does.
NotesNoteId AddPersonToBook(const std::string& book, const std::vector<std::string>& names) {
  // Opens the book, fills a new note and saves it once at the end. When one of the items can't be
  // set, Check throws before the save and the book gets no half-filled Person.
  notesdb::Database db(book);
  notesdb::Note note(db);
  Check(NSFItemSetText(note.handle(), "Form", "Person", NOTES_NUL_TERMINATED), "cannot set Form");
  Check(NSFItemSetText(note.handle(), "Type", "Person", NOTES_NUL_TERMINATED), "cannot set Type");
  std::vector<const char*> entries;
  // The entries point into the strings of names, which the caller keeps alive throughout.
  for (const auto& n : names) entries.push_back(n.c_str());
  Check(NSFItemSetTextList(note.handle(), "FullName", entries.data(),
                           static_cast<uint16_t>(entries.size())),
        "cannot set FullName");
  note.Save();
  return note.id();
}

}  // namespace

void RegisterPersonCommands(CLI::App& app) {
  auto* person = app.add_subcommand("person", "Edit address books");
  person->require_subcommand(1);
  auto* cmd = person->add_subcommand(
      "add", "Add a Person document whose FullName item holds the names given (the first is "
             "the person's name, the others alternatives)");
  auto names = std::make_shared<std::vector<std::string>>();
  auto server = std::make_shared<std::string>();
  auto book = std::make_shared<std::string>();
  cmd->add_option("fullname", *names, "FullName values")->required();
  // The option is kept in s so that --book can exclude it below. Giving both is then a parsing
  // error, as a Person goes to one address book per run.
  auto* s = cmd->add_option("--server", *server,
                            "Server whose names.nsf receives it (default: the local data "
                            "directory's names.nsf; made when missing)");
  cmd->add_option("--book", *book, "Path of an existing address book to add to instead")
      ->excludes(s);
  cmd->callback([=] {
    // Both ways of adding pass the count as 16 bits, so the limit is tested ahead of the choice
    // between them. With 65536 names the count would become 0.
    if (names->size() > 0xFFFF) throw notesdb::UsageError("too many FullName values");
    for (const auto& n : *names) {
      // All names are checked before anything is written. The list itself has at least one entry
      // because the option is required, which is what makes names->front() valid below.
      if (n.empty()) throw notesdb::UsageError("a FullName value is empty");
    }
    // A book given by path is written here item by item; without one, NAMEAddPerson finds the
    // address book from the server name.
    if (!book->empty()) {
      NotesNoteId id = AddPersonToBook(*book, *names);
      std::cout << "added Person '" << names->front() << "' to '" << *book << "' as note "
                << notesdb::FormatNoteId(id) << "\n";
      // Without this return the same person would also be added to the server's or local address
      // book.
      return;
    }
    std::vector<const char*> entries;
    for (const auto& n : *names) entries.push_back(n.c_str());
    // An empty server name stands for the local data directory, and the messages then leave the
    // server out.
    Check(NAMEAddPerson(server->c_str(), entries.data(), static_cast<uint16_t>(entries.size())),
          "cannot add Person '" + names->front() + "' to the address book" +
              (server->empty() ? std::string() : " of server '" + *server + "'"));
    std::cout << "added Person '" << names->front() << "'"
              << (server->empty() ? std::string() : " on server '" + *server + "'") << "\n";
  });
}
