// notesdb commands on formula agents: design notes of class agent (0x0200) named by "$TITLE",
// with "$Type" "3", a main formula "$Formula" and optionally a second one "$Formula2" (items
// of type 0x0600 holding compiled formulas). Add, list, delete, and run one on a note.
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formula_support.h"
#include "notesdb.h"

namespace {

using notesdb::Check;
using notesdb::Database;
using notesdb::Failure;
using notesdb::Note;

std::optional<NotesNoteId> FindAgent(const Database& db, const std::string& name) {
  NotesNoteId id = 0;
  NotesStatus st = NIFFindDesignNote(db.handle(), name.c_str(), NOTES_CLASS_AGENT, &id);
  // The status is masked before the comparison, so only its error code part counts. Not found
  // becomes an empty result; other failures go to Check.
  if ((st & NOTES_ERR_MASK) == NOTES_ERR_DESIGN_NOT_FOUND) return std::nullopt;
  Check(st, "cannot look for agent '" + name + "'");
  return id;
}

// Replaces an item by deleting it and appending a new one, since an append alone would leave the
// old formula in place. A missing item is normal for a new agent and is not an error.
void PutFormula(const Note& note, const char* item, const std::vector<unsigned char>& bytes) {
  NotesStatus st = NSFItemDelete(note.handle(), item, NOTES_NAME_NUL_TERMINATED);
  if ((st & NOTES_ERR_MASK) != NOTES_ERR_ITEM_NOT_FOUND) Check(st, std::string("cannot replace ") + item);
  Check(NSFItemAppend(note.handle(), 0, item, NOTES_NAME_NUL_TERMINATED, NOTES_TYPE_FORMULA,
                      bytes.data(), static_cast<uint32_t>(bytes.size())),
        std::string("cannot write ") + item);
}

void AddAgent(const std::string& path, const std::string& name, const std::string& main,
              const std::string& second, bool replace) {
  // The limit counts bytes, not characters: 33 characters of two bytes each make 66 bytes and are
  // refused.
  if (name.empty() || name.size() > 64) {
    throw notesdb::UsageError("an agent name has 1 to 64 bytes");
  }
  // Both formulas are compiled before the database is opened, so an exception from compiling
  // leaves a stored agent untouched.
  std::vector<unsigned char> first = notesdb::CompileFormula(main);
  std::vector<unsigned char> next;
  if (!second.empty()) next = notesdb::CompileFormula(second);
  Database db(path);
  std::optional<NotesNoteId> existing = FindAgent(db, name);
  if (existing && !replace) {
    throw Failure("agent '" + name + "' already exists as note " +
                  notesdb::FormatNoteId(*existing) + " (use --replace)");
  }
  // Replacing edits the existing note instead of deleting it and creating another, so items not
  // named below are left alone.
  std::unique_ptr<Note> note = existing ? std::make_unique<Note>(db, *existing)
                                        : std::make_unique<Note>(db);
  if (!existing) Check(NSFNoteSetClass(note->handle(), NOTES_CLASS_AGENT), "cannot make an agent");
  Check(NSFItemSetText(note->handle(), "$TITLE", name.c_str(), NOTES_NUL_TERMINATED),
        "cannot write $TITLE");
  Check(NSFItemSetText(note->handle(), "$Type", "3", NOTES_NUL_TERMINATED), "cannot write $Type");
  PutFormula(*note, "$Formula", first);
  if (!next.empty()) {
    PutFormula(*note, "$Formula2", next);
  } else {
    // Without a second formula, one left from the replaced agent has to go, or RunAgent would
    // still find and run it.
    NotesStatus st = NSFItemDelete(note->handle(), "$Formula2", NOTES_NAME_NUL_TERMINATED);
    if ((st & NOTES_ERR_MASK) != NOTES_ERR_ITEM_NOT_FOUND) Check(st, "cannot remove $Formula2");
  }
  // Comes after all the item changes, so an error in any of them leaves the function before
  // anything is saved.
  note->Save();
  std::cout << (existing ? "replaced" : "added") << " agent '" << name << "' as note "
            << notesdb::FormatNoteId(note->id()) << "\n";
}

// The compiled formula of an item, or nothing when it is missing, of another type or empty.
std::optional<std::vector<unsigned char>> ReadFormula(const Note& note, const char* item) {
  NotesBlockRef value{};
  uint16_t type = 0;
  uint32_t length = 0;
  NotesStatus st = NSFItemInfo(note.handle(), item, NOTES_NAME_NUL_TERMINATED, nullptr, &type, &value,
                          &length);
  if ((st & NOTES_ERR_MASK) == NOTES_ERR_ITEM_NOT_FOUND) return std::nullopt;
  Check(st, std::string("cannot read ") + item);
  // The length includes two bytes in front of the formula itself, so a length of 2 or less means
  // there is no formula.
  if (type != NOTES_TYPE_FORMULA || length <= 2) return std::nullopt;
  const auto* bytes = static_cast<const unsigned char*>(NotesBlockLock(value));
  if (bytes == nullptr) throw Failure(std::string("cannot read ") + item);
  // Skips those two bytes: an item of length 12 yields 10 bytes. The copy is made while the block
  // is locked, so the result no longer depends on the block or the note.
  std::vector<unsigned char> out(bytes + 2, bytes + length);
  NotesBlockUnlock(value);
  return out;
}

std::string Text(const Note& note, const char* item) {
  char buffer[256];
  NSFItemGetText(note.handle(), item, buffer, sizeof buffer);
  return buffer;
}

void ListAgents(const std::string& path) {
  Database db(path);
  size_t count = 0;
  // Each note is opened to learn its class, so the time taken grows with the whole database, not
  // with the number of agents. The return inside the lambda only moves on to the next note.
  notesdb::ForEachNote(db, [&](NotesNoteId id) {
    Note note(db, id);
    NotesNoteInfo info{};
    Check(NSFNoteGetInfo(note.handle(), &info), "cannot read note information");
    if (info.noteClass != NOTES_CLASS_AGENT) return;
    ++count;
    std::cout << notesdb::FormatNoteId(id) << "  " << Text(note, "$TITLE") << "  (type "
              << Text(note, "$Type") << ")\n";
    for (const char* item : {"$Formula", "$Formula2"}) {
      // A missing or unusable formula simply gets no line; the agent itself is still listed.
      if (auto f = ReadFormula(note, item)) {
        std::cout << "    " << item << ": "
                  << notesdb::DecompileFormula(f->data(), static_cast<uint32_t>(f->size()))
                  << "\n";
      }
    }
  });
  if (count == 0) std::cout << "no agents\n";
}

void DeleteAgent(const std::string& path, const std::string& name) {
  Database db(path);
  // The name is resolved to an ID first, because the delete call works on note IDs; the ID is also
  // used in the final message.
  std::optional<NotesNoteId> id = FindAgent(db, name);
  if (!id) throw Failure("no agent named '" + name + "'");
  Check(NSFNoteDelete(db.handle(), *id, 0), "cannot delete agent '" + name + "'");
  std::cout << "deleted agent '" << name << "' (note " << notesdb::FormatNoteId(*id) << ")\n";
}

// Runs the agent's formulas, main then second, on a note, as the archive runs folder agents.
void RunAgent(const std::string& path, const std::string& name, NotesNoteId target, bool save) {
  Database db(path);
  std::optional<NotesNoteId> id = FindAgent(db, name);
  if (!id) throw Failure("no agent named '" + name + "'");
  // Holds copies of the compiled formulas, so the agent's note can be closed at the end of the
  // inner block, before the target note is opened.
  std::vector<std::vector<unsigned char>> formulas;
  {
    Note agent(db, *id);
    // Tests whether the text starts with "3": "3" and "30" pass, "13" does not.
    if (Text(agent, "$Type").rfind("3", 0) != 0) {
      throw Failure("agent '" + name + "' is not a formula agent ($Type is not 3)");
    }
    std::optional<std::vector<unsigned char>> first = ReadFormula(agent, "$Formula");
    if (!first) throw Failure("agent '" + name + "' has no usable $Formula");
    formulas.push_back(std::move(*first));
    // The second formula is optional, so an unusable one is skipped, while an unusable main
    // formula stops the run.
    if (auto second = ReadFormula(agent, "$Formula2")) formulas.push_back(std::move(*second));
  }
  Note note(db, target);
  bool modified = false;
  // The formulas run in order on the same open note, so the second works on what the first has
  // changed.
  for (size_t i = 0; i < formulas.size(); ++i) {
    NotesComputeHandle compute = NOTES_NULL_HANDLE;
    Check(NSFComputeStart(0, formulas[i].data(), static_cast<uint32_t>(formulas[i].size()),
                          &compute),
          "cannot start the agent's formula");
    int changed = 0;
    NotesStatus st = NSFComputeEvaluate(compute, note.handle(), nullptr, nullptr, nullptr, nullptr,
                                   &changed);
    // Stopped before the status is examined, so the compute handle is released on the failing
    // paths as well.
    NSFComputeStop(compute);
    const char* which = i == 0 ? "$Formula" : "$Formula2";
    // The exception leaves before the save below, so changes made by an earlier formula are not
    // saved either.
    if ((st & NOTES_ERR_MASK) == NOTES_ERR_FORMULA_EVALUATE) {
      throw Failure(std::string(which) + " failed: " + notesdb::FormulaErrorText() +
                    " (nothing saved)");
    }
    Check(st, std::string("cannot evaluate ") + which);
    std::cout << which << ": " << (changed ? "changed the note" : "no change") << "\n";
    // Collects over all formulas: if the first changes the note and the second does not, the note
    // still counts as modified.
    modified = modified || changed;
  }
  // Saving takes both the option and a real change, so an agent that changes nothing causes no
  // write even with --save.
  if (save && modified) {
    note.Save();
    std::cout << "saved note " << notesdb::FormatNoteId(target) << "\n";
  } else if (modified) {
    std::cout << "not saved (use --save to keep the changes)\n";
  }
}

}  // namespace

void RegisterAgentCommands(CLI::App& app) {
  auto* agent = app.add_subcommand("agent", "Add, list, delete and run formula agents");
  // Calling agent without one of its subcommands is a usage error.
  agent->require_subcommand(1);
  {
    auto* cmd = agent->add_subcommand(
        "add", "Compile formulas and store them as an agent ($TITLE, $Type 3, $Formula, "
               "optionally $Formula2)");
    // Shared pointers because parsing fills these values after this function has returned; the
    // callback's copies keep them alive.
    auto path = std::make_shared<std::string>();
    auto name = std::make_shared<std::string>();
    auto main = std::make_shared<std::string>();
    auto second = std::make_shared<std::string>();
    auto replace = std::make_shared<bool>(false);
    cmd->add_option("database", *path, "Path of the database")->required();
    cmd->add_option("name", *name, "Agent name (at most 64 bytes)")->required();
    cmd->add_option("--formula", *main, "Main formula ($Formula)")->required();
    cmd->add_option("--formula2", *second, "Second formula ($Formula2)");
    cmd->add_flag("--replace", *replace, "Replace an agent of the same name");
    // The values are read when the callback runs, after parsing, not when it is registered.
    cmd->callback([=] { AddAgent(*path, *name, *main, *second, *replace); });
  }
  {
    auto* cmd = agent->add_subcommand("list", "List the agents with their formulas");
    auto path = std::make_shared<std::string>();
    cmd->add_option("database", *path, "Path of the database")->required();
    cmd->callback([=] { ListAgents(*path); });
  }
  {
    auto* cmd = agent->add_subcommand("delete", "Delete an agent");
    auto path = std::make_shared<std::string>();
    auto name = std::make_shared<std::string>();
    cmd->add_option("database", *path, "Path of the database")->required();
    cmd->add_option("name", *name, "Agent name")->required();
    cmd->callback([=] { DeleteAgent(*path, *name); });
  }
  {
    auto* cmd = agent->add_subcommand(
        "run", "Run an agent's formulas on a note (changes are kept only with --save)");
    auto path = std::make_shared<std::string>();
    auto name = std::make_shared<std::string>();
    auto note = std::make_shared<std::string>();
    auto save = std::make_shared<bool>(false);
    cmd->add_option("database", *path, "Path of the database")->required();
    cmd->add_option("name", *name, "Agent name")->required();
    cmd->add_option("note", *note, "Note ID (decimal or 0x-hex)")->required();
    cmd->add_flag("--save", *save, "Save the note when the agent changed it");
    // The note ID is parsed before RunAgent is entered, so an exception from parsing comes before
    // the database is opened.
    cmd->callback([=] { RunAgent(*path, *name, notesdb::ParseNoteId(*note), *save); });
  }
}
