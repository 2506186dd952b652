// qeldnsd0_access.cc - CheckDbAccess: the access kinds of the archive against the level and
// flags of the current user's entry in a database's access list. A depositor may create but
// nothing else; creating and deleting also depend on the entry's flags.
#include "folders/qeldnsd0_access.h"

namespace qeldf {

int32_t CheckDbAccess(NotesDbHandle db, int32_t kind) {
    uint16_t level = 0, flags = 0;
    if (NSFDbAccessGet(db, &level, &flags) != NOTES_OK) return 0;
    switch (kind) {
    case kAccessRead: return level >= NOTES_ACCESS_READER ? 1 : 0;
    case kAccessChange: return level >= NOTES_ACCESS_AUTHOR ? 1 : 0;
    case kAccessCreate:
        return (level >= NOTES_ACCESS_AUTHOR && !(flags & NOTES_ACCESS_FLAG_NO_CREATE_DOCUMENTS)) ||
                       level == NOTES_ACCESS_DEPOSITOR
                   ? 1
                   : 0;
    case kAccessDelete:
        return level >= NOTES_ACCESS_AUTHOR && !(flags & NOTES_ACCESS_FLAG_NO_DELETE_DOCUMENTS)
                   ? 1
                   : 0;
    default: return 0;
    }
}

}  // namespace qeldf
