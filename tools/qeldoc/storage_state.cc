// Looks at the file systems the archive writes to, after a failure, so that the user learns
// of a full disk or a read-only file system even where the library's code names the step.
#include "storage_state.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <vector>

#include "environment.h"
#include "qelhost_prf.h"

namespace qeldoc {
namespace {

// A folder of the settings profile (an export setting names a file: its folder is taken).
std::string SettingFolder(const char* app, const char* key, bool isFile) {
  char value[1024] = "";
  PrfQueryProfileString(QEL_HINI_USERPROFILE, app, key, "", value, sizeof value);
  std::string folder = value;
  if (isFile) {
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
  }
  return folder;
}

// Free room below which a write of the archive fails: a database page and its log.
constexpr unsigned long long kLowBytes = 64 * 1024;

}  // namespace

std::string StorageStateHint() {
  std::vector<std::string> folders;
  try {
    Layout layout;
    if (ChosenEnvironment(layout)) folders.push_back(layout.dataDir());
  } catch (const std::exception&) {
    // No usable environment: the settings alone are looked at.
  }
  folders.push_back(SettingFolder("QELDNOTES", "DirForStoreDoc", false));
  folders.push_back(SettingFolder("QELDNOTES", "DirForRetrieveDoc", false));
  folders.push_back(SettingFolder("QELDOC", "ExportHandleDir", true));
  for (const std::string& folder : folders) {
    struct statvfs st {};
    if (folder.empty() || ::statvfs(folder.c_str(), &st) != 0) continue;
    if (st.f_flag & ST_RDONLY) return "the file system of " + folder + " is read-only";
    // root may use the blocks kept back for it; everybody else only the available ones.
    const unsigned long long blocks = ::geteuid() == 0 ? st.f_bfree : st.f_bavail;
    const unsigned long long inodes = ::geteuid() == 0 ? st.f_ffree : st.f_favail;
    if (blocks * st.f_frsize < kLowBytes || (st.f_files != 0 && inodes == 0))
      return "the disk holding " + folder + " is full";
  }
  return {};
}

std::string ProfileFailure(QelHIni profile, QelHostStatus status) {
  std::string text = QelHostStatusText(status);
  char problem[512] = "";
  if (status == QEL_HOST_ERROR_PROFILE_DAMAGED &&
      PrfCheckProfile(profile, problem, sizeof problem) == QEL_HOST_ERROR_PROFILE_DAMAGED && problem[0] != '\0')
    text += std::string(": ") + problem;
  return text;
}

std::string SettingsProblemHint() {
  const char* user = std::getenv("QEL_USER_PROFILE");
  char problem[512] = "";
  if (PrfCheckProfile(QEL_HINI_USERPROFILE, problem, sizeof problem) == QEL_HOST_ERROR_PROFILE_DAMAGED)
    return std::string("the settings profile ") + (user ? user : "") + " cannot be read: " + problem;
  const std::string exportDir = SettingFolder("QELDOC", "ExportHandleDir", true);
  if (exportDir.empty()) return {};
  for (const char* name : {"/QELDSCB.INI", "/QELDDDDD.INI"}) {
    const std::string path = exportDir + name;
    const QelHIni ini = PrfOpenProfile(1, path.c_str());
    if (ini == 0) continue;
    const QelHostStatus s = PrfCheckProfile(ini, problem, sizeof problem);
    PrfCloseProfile(ini);
    if (s == QEL_HOST_ERROR_PROFILE_DAMAGED) return "the profile " + path + " cannot be read: " + problem;
  }
  return {};
}

}  // namespace qeldoc
