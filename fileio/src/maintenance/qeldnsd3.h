// qeldnsd3.h - copying, moving and deleting documents. A copy is not a byte copy of the note:
// a new note is built in the destination folder's database from the parts of the source note
// this library knows (owner, comment and body items, "DDD" descriptor items, attached files),
// under the destination folder's item names and form, with the source folder's pre-process
// agent applied to the source note and the destination folder's post-process agent applied
// to the new note before it is saved.
//
//     int32_t newId = 0;
//     if (CopyDoc(3, noteId, 4, QELDF_COPY_KEEP_CREATED, &newId) == 0) { ... }
//     MoveDoc(3, noteId, 4, 1, &newId);       // copy, then delete the source
//     DeleteDoc(3, noteId);
//
// Nothing survives a call: every database and note opened is closed, every temporary file
// deleted, before the routine returns. A failed copy or move saves no new note and leaves the
// source as it was; the one exception is a move whose copy was saved but whose source could
// not be deleted (325), after which both documents exist.
#pragma once

#include <cstdint>

#include "inotes.h"
#include "folders/qeldnfth.h"

namespace qeldf {

// True when the open note is a document: the design notes of a folder's database (its agents,
// forms and views) are never copied, moved or deleted through these calls.
bool IsDocument(NotesNoteHandle note);

// Copies a document into another folder. *newNoteId is written only on success. Returns 0,
// 102, 105, 312, 321, 323, 341, 346, 347, 901, 907, 908, 909 or 910.
int32_t CopyDoc(int32_t sourceFolder, int32_t noteId, int32_t destinationFolder, int32_t option,
                int32_t* newNoteId);

// As CopyDoc, then deletes the source document. The source folder must be writable and the
// user allowed to delete there (else 909). *newNoteId is written on success and with 325,
// when the copy was saved but the source could not be deleted. Returns the codes of CopyDoc
// and 325.
int32_t MoveDoc(int32_t sourceFolder, int32_t noteId, int32_t destinationFolder, int32_t option,
                int32_t* newNoteId);

// Deletes a document (901 also for a note that is not a document). Returns 0, 105, 312, 901, 903 or the folder lookup's code (314, 322,
// 361).
int32_t DeleteDoc(int32_t folder, int32_t noteId);

// Builds and saves the copy of note noteId of sourceDb in destinationDb; its ID goes into
// *newNoteId. Option 0 gives the copy the source's creation time. A note that is not a document
// is 901. Returns 0, 102, 321, 323,
// 341, 346, 347 or 901; on any code no new note was saved.
int32_t dnCopyNote(NotesDbHandle sourceDb, const FolderRecord& sourceFolder, NotesNoteId noteId,
                   NotesDbHandle destinationDb, const FolderRecord& destinationFolder,
                   NotesNoteId* newNoteId, int32_t option);

// Appends to target, under newName, every item of source named name, value for value (same
// flags, data type and bytes). Returns 0, 346 (no such item, or the next one cannot be read)
// or 347 (the item cannot be taken over).
int32_t dnCopyItem(NotesNoteHandle source, const char* name, NotesNoteHandle target,
                   const char* newName);

// Attaches to target, under the item name newName and the same file names, every file
// attached to source under name, each passed through a temporary file of the retrieve
// directory that is deleted again. Returns 0, 102 (the temporary file, the extraction or the
// attachment failed) or 346 (an attachment item cannot be read).
int32_t dnCopyAttachedFile(NotesNoteHandle source, const char* name, NotesNoteHandle target,
                           const char* newName);

// Gives target the creation time stamp of source's originator ID, the target's other
// originator-ID members kept. Returns 0, 346 (the source's information cannot be read) or
// 347 (the target's cannot be read or written).
int32_t CopyCreationTime(NotesNoteHandle source, NotesNoteHandle target);

}  // namespace qeldf
