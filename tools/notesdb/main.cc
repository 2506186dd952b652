// notesdb: administration of the Notes stand-in's databases from the shell. main() sets up
// Notes for the process, registers every command group of command_groups.def, runs the one
// command asked for and turns its outcome into an exit code: 0 success, 1 a failed operation,
// 2 wrong usage.
#include <sqlite3.h>
#include <strings.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "notesdb.h"

namespace {

// Notes for the whole run of the tool.
class NotesSession {
 public:
  NotesSession() : status_(NotesInit()) {}
  ~NotesSession() {
    if (status_ == NOTES_OK) NotesTerm();
  }
  NotesStatus status() const { return status_; }

 private:
  NotesStatus status_;
};

// CLI11 reports a misspelt command as a missing one; name it instead. Follows the command
// words of argv down the command tree and returns the first that names no command, or "".
std::string UnknownCommand(CLI::App& app, int argc, char** argv) {
  CLI::App* level = &app;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.empty() || word[0] == '-') return "";  // options (and --help) go to CLI11
    if (level->get_subcommands({}).empty()) return "";
    CLI::App* next = nullptr;
    try {
      next = level->get_subcommand(word);
    } catch (const CLI::OptionNotFound&) {
      return path + word;
    }
    path += word + " ";
    level = next;
  }
  return "";
}

// Whether an argument is the access-list entry -Default-, which the parser takes for options.
bool MentionsDefaultEntry(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcasecmp(argv[i], NOTES_ACL_DEFAULT_ENTRY) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Administration of Notes databases: create, copy and delete databases, edit their access "
      "lists and titles, add Person documents to an address book, list notes and dump, set or "
      "delete their items (rich text decoded record by record).\n"
      "Databases are found as the library finds them: relative paths against the Directory "
      "setting of the NOTES.INI found along PATH, server!!file in a server's directory.",
      "notesdb"};
  app.require_subcommand(1);
  app.fallthrough();
  app.add_flag("--json", notesdb::JsonOutput(), "Listings (note list, acl show, folder list) and the results of check and compact as JSON");
  app.footer("Exit status: 0 success, 1 an operation failed, 2 wrong usage.\n");
  app.set_version_flag("-V,--version",
                       std::string("notesdb ") + QEL_VERSION + "\nlibinotes " + QEL_VERSION + "\nSQLite " +
                           sqlite3_libversion(),
                       "Print the versions of the tool and its libraries and exit");

#define NOTESDB_COMMAND_GROUP(Group) Register##Group##Commands(app);
#include "command_groups.def"
#undef NOTESDB_COMMAND_GROUP

  // When NotesInit fails, every Notes call of the command fails with a status of its own,
  // which the command reports; --help needs no Notes.
  if (const std::string unknown = UnknownCommand(app, argc, argv); !unknown.empty()) {
    std::cerr << "notesdb: unknown command '" << unknown << "' (see notesdb --help)\n";
    return notesdb::kExitUsage;
  }

  NotesSession session;
  try {
    app.parse(argc, argv);  // also runs the chosen command's callback
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);  // prints the message and the hint to --help
    if (MentionsDefaultEntry(argc, argv))
      std::cerr << "notesdb: write -- before " NOTES_ACL_DEFAULT_ENTRY
                   " so that it is not read as an option (notesdb acl set DB -- " NOTES_ACL_DEFAULT_ENTRY
                   " LEVEL)\n";
    return notesdb::kExitUsage;
  } catch (const notesdb::UsageError& e) {
    std::cerr << "notesdb: " << e.what() << "\n";
    return notesdb::kExitUsage;
  } catch (const notesdb::Failure& e) {
    std::cerr << "notesdb: " << e.what() << "\n";
    return notesdb::kExitFailure;
  } catch (const std::exception& e) {
    std::cerr << "notesdb: " << e.what() << "\n";
    return notesdb::kExitFailure;
  }
  return 0;
}
