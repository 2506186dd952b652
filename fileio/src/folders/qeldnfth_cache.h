// qeldnfth_cache.h - folder entries kept between lookups. Every folder and document operation
// looks its folder up in the folder ID table: a search of the table and a read of the entry,
// half of a small retrieve. An entry read is kept with the table's change stamp
// (NSFDbChangeStamp) taken before the search; a later lookup through the same table whose stamp
// is still the same (no process saved, changed or deleted anything in the table since, and the
// table was not opened afresh) takes the kept entry instead. A folder moved, deleted or
// created again changes the table's stamp, so it is never taken from here.
//
// Kept and taken only while the entry and detail traces are off: with them on, every lookup
// reads the table, so that the trace shows each of its steps as before.
#pragma once

#include <cstdint>

#include "folders/qeldnfth.h"
#include "inotes.h"

namespace qeldf {

// Whether kept entries may be used now (the entry and detail traces are off).
bool FolderCacheUsable();

// The entry of folderId read through the table at tablePath with the stamp stamp, if one is
// kept: copied to *record (noteId included).
bool FindKeptFolder(const char* tablePath, int32_t folderId, const NotesDbStamp& stamp,
                    FolderRecord* record);

// Keeps the entry read for folderId, the stamp having been taken before it was read. A stamp
// of a database that gives none is not kept.
void KeepFolder(const char* tablePath, int32_t folderId, const NotesDbStamp& stamp,
                const FolderRecord& record);

// Forgets every kept entry (at the library's load).
void ForgetKeptFolders();

// How many lookups took a kept entry since the load (for the tests).
uint64_t KeptFolderHits();

}  // namespace qeldf
