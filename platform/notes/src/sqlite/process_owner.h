// process_owner.h - this process as the holder of pending attachment data in a database file.
#pragma once

#include "storage/storage.h"

namespace notes {

// This process (a forked child is a process of its own).
Owner ProcessOwner();
// Whether the process still runs on this machine since its boot.
bool ProcessOwnerAlive(const Owner& owner);

}  // namespace notes
