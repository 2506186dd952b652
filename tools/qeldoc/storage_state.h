// What the file systems of the archive's folders say after a library call failed: a full disk
// or a read-only file system is named in the hint, whatever code the failed step gives.
#pragma once

#include <string>

#include "qelhost_prf.h"

namespace qeldoc {

// "the disk holding DIR is full" or "the file system of DIR is read-only" for the first of
// the environment's folders (data, store, retrieve, export) in that state; empty when none is.
std::string StorageStateHint();

// "the settings profile P cannot be read: line 7: not key=value (no '=')" for the first of
// the settings profile and the export directory's two profiles that is damaged; empty when
// none is.
std::string SettingsProblemHint();

// What is wrong with a profile, in words: the status's text and, for a damaged file, its
// line and problem ("the profile file is damaged or not understood: line 3: ...").
std::string ProfileFailure(QelHIni profile, QelHostStatus status);

}  // namespace qeldoc
