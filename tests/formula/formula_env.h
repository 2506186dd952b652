// A throw-away Notes environment for the formula tests: a temporary folder with a NOTES.INI
// (found through PATH) naming the data directory and the user.
#pragma once

#include <string>

#include "inotes.h"

namespace formula_test {

class NotesEnv {
 public:
  NotesEnv();
  ~NotesEnv();
  NotesEnv(const NotesEnv&) = delete;
  NotesEnv& operator=(const NotesEnv&) = delete;
  const std::string& root() const { return root_; }
  std::string path(const std::string& name) const { return root_ + "/data/" + name; }

 private:
  std::string root_;
  std::string oldPath_;
};

// Text of a status for assertions: "0", "546", ...
std::string Code(NotesStatus s);

// Creates and opens a database in the data directory (0 on failure).
NotesDbHandle CreateOpen(const std::string& name);

}  // namespace formula_test
