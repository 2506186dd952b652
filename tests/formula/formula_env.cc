// Throw-away Notes environments for the formula tests.
#include "formula_env.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace formula_test {

// Sets up a private Notes folder on disk and takes it down again. The constructor must write
// NOTES.INI and put its folder first in PATH before NotesInit, as the file is found through PATH.
// The destructor ends the library before it restores PATH and removes the folder.
NotesEnv::NotesEnv() {
  char tmpl[] = "/tmp/qel-formula-XXXXXX";
  const char* made = ::mkdtemp(tmpl);
  root_ = made ? made : "/tmp";
  std::filesystem::create_directories(root_ + "/data");
  std::filesystem::create_directories(root_ + "/ini");
  std::ofstream ini(root_ + "/ini/NOTES.INI", std::ios::trunc);
  ini << "[Notes]\nDirectory=" << root_ << "/data\nUserName=CN=Test User/O=Acme\n";
  ini.close();
  const char* old = std::getenv("PATH");
  oldPath_ = old ? old : "";
  std::string path = root_ + "/ini:" + oldPath_;
  ::setenv("PATH", path.c_str(), 1);
  NotesInit();
}

NotesEnv::~NotesEnv() {
  NotesTerm();
  ::setenv("PATH", oldPath_.c_str(), 1);
  // With an error code, a failed removal does not throw from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::string Code(NotesStatus s) { return std::to_string(s & NOTES_ERR_MASK); }

NotesDbHandle CreateOpen(const std::string& name) {
  if (NSFDbCreate(name.c_str(), NOTES_DBCLASS_NOTEFILE) != NOTES_OK) return 0;
  NotesDbHandle db = 0;
  return NSFDbOpen(name.c_str(), &db) == NOTES_OK ? db : 0;
}

}  // namespace formula_test
