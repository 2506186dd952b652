// qeldncdd.h - changing a document's description: its owner text, its comment text, or both,
// written into the items the folder names for them, and the note saved.
//
//     ChangeDocDesc(3, noteId, "Ann", 3, nullptr, 0);   // owner only; the comment stays
//     ChangeDocDesc(3, noteId, nullptr, 0, "", 0);      // the comment emptied
#pragma once

#include <cstdint>

namespace qeldf {

// Longest owner or comment text taken, in bytes.
inline constexpr int32_t kMaxDescText = 32767;

// Replaces the owner and/or the comment of a document. A null text with length 0 leaves its
// item as it is; a text of length 0 empties it. Lengths must be 0..32767. Returns 0, -1 (bad
// text arguments, an item not set, the save failed), 805 (negative note ID), 901 (no such
// document), 902 (folder database not opened), 903 (read-only folder, access below author) or
// the folder lookup's 314, 322, 361. A failure leaves the stored document unchanged.
int32_t ChangeDocDesc(int32_t folderId, int32_t noteId, const char* owner, int32_t ownerLength,
                      const char* comment, int32_t commentLength);

}  // namespace qeldf
