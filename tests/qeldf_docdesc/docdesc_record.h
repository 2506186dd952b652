// docdesc_record.h - readers of the packed document-description record for tests: its
// numbers by value, since a reference to a packed field would be misaligned.
#pragma once

#include <cstdint>

#include "qeldf.h"

namespace qeldf_test {

inline uint32_t NoteId(const QelDfDocDesc& d) { return d.noteId; }
inline uint32_t Blocks(const QelDfDocDesc& d) { return d.blocks; }
inline uint32_t SizeOf(const QelDfDocDesc& d) { return d.size; }
inline uint32_t OwnerLength(const QelDfDocDesc& d) { return d.ownerLength; }
inline uint32_t CommentLength(const QelDfDocDesc& d) { return d.commentLength; }

}  // namespace qeldf_test
