// notesdb commands on formulas: check the syntax of a formula, and run one against a note
// for inspection (its result, whether it selects the note, which items it changed).
#include <iostream>
#include <memory>
#include <string>

#include "formula_support.h"
#include "notesdb.h"

namespace {

using notesdb::Check;
using notesdb::Database;
using notesdb::Failure;
using notesdb::Note;

// A started compute context, stopped when it goes.
class Compute {
 public:
  // When the start fails, Check throws out of the constructor. The destructor of a half-built
  // object doesn't run, so NSFComputeStop is called only for a context that did start.
  explicit Compute(const std::vector<unsigned char>& bytes) {
    Check(NSFComputeStart(0, bytes.data(), static_cast<uint32_t>(bytes.size()), &handle_),
          "cannot start the formula");
  }
  ~Compute() { NSFComputeStop(handle_); }
  // Not copyable: two objects with one handle would stop it twice.
  Compute(const Compute&) = delete;
  Compute& operator=(const Compute&) = delete;
  NotesComputeHandle handle() const { return handle_; }

 private:
  NotesComputeHandle handle_ = NOTES_NULL_HANDLE;
};

// The text printed comes back from the compiled bytes, not from the input, so it shows how the
// formula was understood. A syntax error throws from CompileFormula before anything is printed.
void CheckFormula(const std::string& text) {
  std::vector<unsigned char> bytes = notesdb::CompileFormula(text);
  std::cout << "ok: " << bytes.size() << " bytes compiled\n"
            << "  " << notesdb::DecompileFormula(bytes.data(), static_cast<uint32_t>(bytes.size()))
            << "\n";
}

// The formula is compiled before the database is opened, so a syntax error is reported without
// touching the note. Compute is declared last and so is stopped first, while the note and database
// it was used with are still open.
void RunFormula(const std::string& path, NotesNoteId id, const std::string& text, bool save) {
  std::vector<unsigned char> bytes = notesdb::CompileFormula(text);
  Database db(path);
  Note note(db, id);
  Compute compute(bytes);
  NotesMemHandle result = NOTES_NULL_HANDLE;
  uint32_t resultLength = 0;
  int matches = 0, modified = 0;
  NotesStatus st = NSFComputeEvaluate(compute.handle(), note.handle(), &result, &resultLength,
                                 &matches, nullptr, &modified);
  // An evaluation failure gets its own branch because the library keeps a message that says more
  // than the status. Leaving here skips Save, so the stored note stays as it was. Any other
  // failure falls to Check below.
  if ((st & NOTES_ERR_MASK) == NOTES_ERR_FORMULA_EVALUATE) {
    throw Failure("the formula failed on note " + notesdb::FormatNoteId(id) + ": " +
                  notesdb::FormulaErrorText() + " (the note is unchanged)");
  }
  Check(st, "cannot evaluate the formula");
  const auto* value = static_cast<const unsigned char*>(NotesMemLock(result));
  std::cout << "result:   " << notesdb::FormatValue(value, resultLength) << "\n"
            << "selected: " << (matches ? "yes" : "no") << "\n"
            << "modified: " << (modified ? "yes" : "no") << "\n";
  // FormatValue has returned its own string by now, so value is no longer needed once the memory
  // is unlocked and freed.
  NotesMemUnlock(result);
  NotesMemFree(result);
  // A formula that changed nothing causes no save, even with --save.
  if (save && modified) {
    note.Save();
    std::cout << "saved note " << notesdb::FormatNoteId(id) << "\n";
  } else if (modified) {
    std::cout << "not saved (use --save to keep the changes)\n";
  }
}

}  // namespace

void RegisterFormulaCommands(CLI::App& app) {
  auto* formula = app.add_subcommand("formula", "Check formulas and run them against a note");
  formula->require_subcommand(1);
  {
    auto* cmd = formula->add_subcommand("check", "Compile a formula and show how it was read");
    auto text = std::make_shared<std::string>();
    cmd->add_option("formula", *text, "Formula text")->required();
    // The callback runs during app.parse, after this function has returned. Capturing the shared
    // pointer by value keeps alive the string that the option writes into.
    cmd->callback([=] { CheckFormula(*text); });
  }
  {
    auto* cmd = formula->add_subcommand(
        "run", "Evaluate a formula against a note: its result, whether it selects the note "
               "and whether it changed it (changes are kept only with --save)");
    auto path = std::make_shared<std::string>();
    auto note = std::make_shared<std::string>();
    auto text = std::make_shared<std::string>();
    auto save = std::make_shared<bool>(false);
    cmd->add_option("database", *path, "Path of the database")->required();
    cmd->add_option("note", *note, "Note ID (decimal or 0x-hex)")->required();
    cmd->add_option("formula", *text, "Formula text")->required();
    cmd->add_flag("--save", *save, "Save the note when the formula changed it");
    // The note ID is parsed here, before RunFormula starts, so a bad ID ends as a usage error with
    // nothing compiled or opened.
    cmd->callback([=] { RunFormula(*path, notesdb::ParseNoteId(*note), *text, *save); });
  }
}
