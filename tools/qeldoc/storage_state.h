// What the file systems of the archive's folders say after a library call failed: a full disk
// or a read-only file system is named in the hint, whatever code the failed step gives.
#pragma once

#include <string>

namespace qeldoc {

// "the disk holding DIR is full" or "the file system of DIR is read-only" for the first of
// the environment's folders (data, store, retrieve, export) in that state; empty when none is.
std::string StorageStateHint();

}  // namespace qeldoc
