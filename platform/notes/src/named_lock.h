// named_lock.h - the named locks of databases this process holds (NSFDbNamedLock).
#pragma once

namespace notes {

// Lets go of every named lock the process holds (the process's last NotesTerm: its use of the
// stand-in ends, and no handle is left to let them go through).
void ReleaseAllNamedLocks();

}  // namespace notes
