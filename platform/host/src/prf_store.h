// prf_store.h - reading a profile file, and changing it under a lock with an atomic replace.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "prf_format.h"
#include "qelhost_types.h"

namespace qelhost {

// Reads the profile at path (a symbolic link is followed). A missing or empty file gives an
// empty profile; a file that cannot be parsed gives QEL_HOST_ERROR_PROFILE_DAMAGED; anything
// but a regular file (a FIFO, a device, a directory) gives QEL_HOST_ERROR_ACCESS_DENIED at
// once. While the file stays the same (device, inode, size, modification and change times)
// the profile read before is handed out again.
// A damaged file's problem ("line N: what") goes to *problem when given.
QelHostStatus LoadProfile(const std::string& path, std::shared_ptr<const Profile>* out,
                          std::string* problem = nullptr);

// Applies change to the current content of the profile at path and writes the result back:
// under an exclusive flock on "<path>.lock", re-read, change, write "<path>.new", fsync,
// rename over path, fsync the directory. change returns false when it changed nothing; then
// nothing is written. A damaged file is not changed (PROFILE_DAMAGED). newFileMode is the
// permission of a profile file created by this call (an existing file keeps its own). A
// profile, lock or new file that is a symbolic link is refused (ACCESS_DENIED) and nothing
// is written through it.
QelHostStatus UpdateProfile(const std::string& path, mode_t newFileMode,
                            const std::function<bool(Profile&)>& change);

}  // namespace qelhost
