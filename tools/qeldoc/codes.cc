// The code table of the tool: every library code with its exit status and hint.
#include "codes.h"

#include <fmt/format.h>

#include "qeldf.h"

namespace qeldoc {
namespace {

// Exit statuses follow the order of this table, from 9 up: a script can tell every code
// apart by the status alone, and `qeldoc codes` prints the table.
constexpr CodeInfo kCodes[] = {
    {DF_FAILURE, 9, "run again with --verbose to see the library's own line about what failed"},
    {DF_INVALID_STATUS, 10, "the operation was not in a state for this call; start it again"},
    {DF_PROFILE_ERROR, 11, "check the settings profile (QEL_USER_PROFILE) and ExportHandleDir"},
    {DF_FILE_OPEN_ERROR, 12, "check that DirForStoreDoc / DirForRetrieveDoc exist and are writable"},
    {DF_READ_ERROR, 13, "a temporary data file could not be read (retry the retrieve), or the document's stored attachment is damaged (`--verbose` shows why)"},
    {DF_MEMORY_ERROR, 14, "the system ran out of memory; free some and retry"},
    {DF_SEEK_ERROR, 15, "a temporary data file could not be positioned; retry the retrieve"},
    {DF_EXPORT_LIMIT_REACHED, 16, "finish other exported retrieves or raise QELDOC NumOfExHandle"},
    {DF_WRITE_ERROR, 17, "a file could not be written; check free space and permissions"},
    {DF_INVALID_DOC_TYPE, 18, "use document type 1 (one block per file) or 2 (one file)"},
    {DF_NO_DB_NAME, 19, "no free folder database name is left in the data directory"},
    {DF_DOCUMENT_MAX_REACHED, 20, "the folder is full; use another folder or raise MaxDocInFolder"},
    {DF_NOTES_DB_OPEN_ERROR, 21, "the folder's database could not be opened; check the data directory"},
    {DF_NOTES_DB_TITLE_ERROR, 22, "the folder's title could not be set"},
    {DF_NOTES_SEARCH_ERROR, 23, "a database search failed; check the folder ID table database"},
    {DF_NOTES_DB_DELETE_ERROR, 24, "the folder's database could not be deleted; is it in use?"},
    {DF_NOTES_DB_COPY_ERROR, 25, "the folder template could not be copied; check the template database"},
    {DF_TEMPLATE_OPEN_ERROR, 26, "the folder template is missing; check QELDNOTES FolderTemplate"},
    {DF_NOTES_NOTE_CREATE_ERROR, 27, "the document could not be created (or the source agent failed)"},
    {DF_FOLDER_NOT_FOUND, 28, "no folder has that ID; `qeldoc folder list` shows the folders"},
    {DF_NOTES_NOTE_UPDATE_ERROR, 29, "the document could not be saved (or the target agent failed)"},
    {DF_NOTES_NOTE_DELETE_ERROR, 30, "the copy was saved but the source could not be deleted: both exist"},
    {DF_NOTES_ITEM_SETTEXT_ERROR, 31, "an item of the new document could not be written"},
    {DF_ATTACH_ERROR, 32, "a file could not be attached, or the document holds MaxAttached + 1 files already"},
    {DF_HOTSPOT_ERROR, 33, "the picture of an attachment could not be made; check LIBPATH"},
    {DF_NOTES_ITEM_INFO_ERROR, 34, "the source document lacks an item the copy needs"},
    {DF_NOTES_ITEM_APPEND_ERROR, 35, "an item could not be added to the copy"},
    {DF_IDTABLE_OPEN_ERROR, 36, "the folder ID table is missing; check QELDNOTES FolderIDTable"},
    {DF_IDTABLE_CREATE_ERROR, 37, "no entry could be made in the folder ID table"},
    {DF_IDTABLE_NOTE_OPEN_ERROR, 38, "the folder's entry could not be opened for the change"},
    {DF_IDTABLE_WRITE_ERROR, 39, "the folder's entry could not be written"},
    {DF_IDTABLE_DELETE_ERROR, 40, "the folder's entry could not be deleted (its database is gone)"},
    {DF_AGENT_PREPARE_ERROR, 41, "the folder's post-process agent is missing or does not compile"},
    {DF_AGENT_RUN_ERROR, 42, "the folder's post-process agent failed"},
    {DF_NOTES_INIT_ERROR, 43, "check NOTES.INI (MAILSERVER, UserName) and the address book; "
                              "`qeldoc setup DIR` makes a working environment"},
    {DF_NOTES_THREAD_INIT_ERROR, 44, "the database client could not start; retry"},
    {DF_NOT_SUPPORTED, 45, "not provided, or too many open operations"},
    {DF_INVALID_HANDLE, 46, "an argument is out of range (negative ID, note or count)"},
    {DF_DOCUMENT_NOT_FOUND, 47, "no such document (or block), or its stored data could not be read (`--verbose` shows why); `qeldoc doc list FOLDER` shows them"},
    {DF_FOLDER_OPEN_ERROR, 48, "the folder's database could not be opened"},
    {DF_ACCESS_REJECTED, 49, "the folder, its database or its file system is read-only, or your access to it is too low"},
    {DF_DISK_FULL, 50, "the disk is full; free some space and retry"},
    {DF_INVALID_BLOCK_NUMBER, 51, "the block range lies outside the document; see its block count"},
    {DF_SOURCE_FOLDER_NOT_FOUND, 52, "the source folder does not exist"},
    {DF_DEST_FOLDER_NOT_FOUND, 53, "the destination folder does not exist"},
    {DF_SOURCE_ACCESS_REJECTED, 54, "you may not read (or delete in) the source folder"},
    {DF_DEST_ACCESS_REJECTED, 55, "the destination is folder 0, read-only, or closed to you"},
    {DF_FOLDER_NOT_EMPTY, 56, "delete or move the folder's documents first"},
};

}  // namespace

// The span covers the static table itself, so nothing is copied, the view stays valid for the
// whole run, and its length follows the table when a row is added. Callers see the rows in table
// order, which is also ascending order of exit status.
std::span<const CodeInfo> AllCodes() { return kCodes; }

// A linear scan that hands out a pointer into the static table: the caller must not free it and
// may keep it as long as it likes. If two rows ever carried the same code, the first would win and
// the second could not be reached.
const CodeInfo* FindCode(int32_t code) {
  // The loop variable has to be a reference. With a copy, &c would be the address of a local that
  // is gone once the function returns.
  for (const CodeInfo& c : kCodes)
    if (c.code == code) return &c;
  // DF_SUCCESS also ends here, because the table has rows for failures only. A caller therefore
  // has to test the result before reading a hint or status from it.
  return nullptr;
}

// Meant for codes that are already known to be failures. The result is never 0, and even
// DF_SUCCESS would come back as 9, since it has no row and takes the fallback.
int ExitStatusFor(int32_t code) {
  const CodeInfo* c = FindCode(code);
  // The fallback dereferences the DF_FAILURE entry without a null test, so that row must stay in
  // the table. For example, DF_DISK_FULL has a row and gives 50, while a number without one gives
  // 9, the status of DF_FAILURE.
  return c ? c->exitStatus : FindCode(DF_FAILURE)->exitStatus;
}

// Works for any number and does not consult kCodes, so a label can be made even for a code that
// has no exit status or hint of its own.
std::string CodeLabel(int32_t code) {
  // The name is asked of the library rather than kept as a second list here, so the labels cannot
  // drift from the library's own naming. A null answer is the sign of an undefined code.
  const char* name = qelDfCodeName(code);
  // The number is printed in both forms, so a message still identifies the code when there is no
  // name for it.
  return name ? fmt::format("{} {}", code, name) : fmt::format("{} (unknown code)", code);
}

}  // namespace qeldoc
