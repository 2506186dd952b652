// qeldnsd0_access.h - the access check of the archive: what the current user may do in a
// folder database, judged from the access level and flags the database reports. Storing,
// retrieving, listing, copying, moving, deleting and changing descriptions all ask it.
#pragma once

#include <cstdint>

#include "inotes.h"

namespace qeldf {

// Access kinds of CheckDbAccess.
inline constexpr int32_t kAccessRead = 1;
inline constexpr int32_t kAccessChange = 2;
inline constexpr int32_t kAccessCreate = 3;
inline constexpr int32_t kAccessDelete = 4;

// 1 when the current user has the access of the kind (1 read, 2 change, 3 create, 4 delete)
// to the database, else 0.
int32_t CheckDbAccess(NotesDbHandle db, int32_t kind);

}  // namespace qeldf
