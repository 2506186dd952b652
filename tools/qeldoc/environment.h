// Environments of the archive: one folder made by `qeldoc setup DIR` that holds NOTES.INI,
// the data directory, the mail server's directory, the temporary folders and the settings
// profile; and how a run of qeldoc is pointed at one.
#pragma once

#include <string>
#include <vector>

namespace qeldoc {

// The files and folders of an environment rooted at root (an absolute path).
struct Layout {
  std::string root;
  std::string notesIni() const { return root + "/NOTES.INI"; }
  std::string dataDir() const { return root + "/data"; }
  std::string serversDir() const { return root + "/servers"; }
  std::string storeDir() const { return root + "/store"; }
  std::string retrieveDir() const { return root + "/retrieve"; }
  std::string exportDir() const { return root + "/export"; }
  std::string profile() const { return root + "/user.ini"; }
};

// The environment named by --home, else by QELDOC_HOME; nothing when neither is given.
// Throws ToolError(kExitEnvironment) when the folder named is not a usable environment.
bool ChosenEnvironment(Layout& layout);

// Points this process at the chosen environment (PATH, QEL_USER_PROFILE, LIBPATH); without
// one, the process environment is used as it is.
void UseEnvironment();

// The folders that hold the loadable filter and image modules: beside the running
// libqeldf.so (a build tree) and its qel/modules folder (an installed tree), those that exist.
std::vector<std::string> ModuleDirs();
// The same folders as a LIBPATH value (separated by ':').
std::string ModulePath();

}  // namespace qeldoc
