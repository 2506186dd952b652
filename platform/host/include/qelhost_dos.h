/* qelhost_dos.h - control-program services of the host: files, directory search, memory,
 * loadable modules, environment and path search, on POSIX.
 *
 * Paths use '/'. File names are case-sensitive. Every function returns a QelHostStatus
 * (qelhost_types.h): QEL_HOST_OK or an error code; out parameters are written only as
 * documented for each function.
 *
 * Usage:
 *     QelHFile f; uint32_t action, done;
 *     DosOpen("/tmp/QELT0000.TMP", &f, &action, QEL_FILE_NORMAL,
 *             QEL_OPEN_ACTION_CREATE_IF_NEW | QEL_OPEN_ACTION_FAIL_IF_EXISTS,
 *             QEL_OPEN_ACCESS_READWRITE | QEL_OPEN_SHARE_DENYWRITE);
 *     DosWrite(f, "abc", 3, &done);          // done == 3 unless the disk is full
 *     DosClose(f);
 */
#ifndef QELHOST_DOS_H
#define QELHOST_DOS_H

#include <stddef.h>
#include <stdint.h>

#include "qelhost_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Files ---------------------------------------------------------------------------- */

/* File attributes: DosOpen's attributes argument and QelFindInfo.attributes. */
#define QEL_FILE_NORMAL    0x0000u
#define QEL_FILE_READONLY  0x0001u /* no write permission for the calling user's class */
#define QEL_FILE_HIDDEN    0x0002u /* name begins with '.' */
#define QEL_FILE_SYSTEM    0x0004u /* not a regular file or directory (device, socket, ...) */
#define QEL_FILE_DIRECTORY 0x0010u
#define QEL_FILE_ARCHIVED  0x0020u /* accepted and ignored */

/* DosOpen openFlags: one action for an existing file, ORed with one for a missing file. */
#define QEL_OPEN_ACTION_FAIL_IF_EXISTS    0x0000u /* existing file: fail (FILE_EXISTS) */
#define QEL_OPEN_ACTION_OPEN_IF_EXISTS    0x0001u /* existing file: open it */
#define QEL_OPEN_ACTION_REPLACE_IF_EXISTS 0x0002u /* existing file: truncate it to 0 bytes */
#define QEL_OPEN_ACTION_FAIL_IF_NEW       0x0000u /* missing file: fail (FILE_NOT_FOUND) */
#define QEL_OPEN_ACTION_CREATE_IF_NEW     0x0010u /* missing file: create it */

/* DosOpen openMode: one access mode, ORed with any of the hint bits. */
#define QEL_OPEN_ACCESS_READONLY   0x0000u
#define QEL_OPEN_ACCESS_WRITEONLY  0x0001u
#define QEL_OPEN_ACCESS_READWRITE  0x0002u
#define QEL_OPEN_SHARE_DENYREADWRITE 0x0010u /* sharing hints: accepted, not enforced (POSIX */
#define QEL_OPEN_SHARE_DENYWRITE   0x0020u   /* has no mandatory sharing) */
#define QEL_OPEN_SHARE_DENYREAD    0x0030u
#define QEL_OPEN_SHARE_DENYNONE    0x0040u
#define QEL_OPEN_FLAGS_NOINHERIT   0x0080u   /* always in effect: handles are close-on-exec */
#define QEL_OPEN_FLAGS_SEQUENTIAL  0x0100u   /* hint, accepted */
#define QEL_OPEN_FLAGS_FAIL_ON_ERROR 0x2000u /* accepted: errors are always returned */

/* *action after a successful DosOpen. */
#define QEL_FILE_EXISTED  1u
#define QEL_FILE_CREATED  2u
#define QEL_FILE_TRUNCATED 3u

/* Opens or creates a file.
 *   name       in   path of the file (absolute or relative to the current directory)
 *   file       out  the handle, on success only
 *   action     out  QEL_FILE_EXISTED / CREATED / TRUNCATED, on success only (may be null)
 *   attributes in   for a created file: QEL_FILE_READONLY creates it without write
 *                   permission (the handle itself may still write); others ignored
 *   openFlags  in   QEL_OPEN_ACTION_* (see above); 0 fails both ways and is refused
 *   openMode   in   QEL_OPEN_ACCESS_* | hint bits
 * Returns OK; FILE_EXISTS (existing file, fail-if-exists); FILE_NOT_FOUND (missing file,
 * fail-if-new); PATH_NOT_FOUND; ACCESS_DENIED (permissions, or the name is a directory);
 * TOO_MANY_OPEN; NAME_TOO_LONG; INVALID_NAME (empty name); INVALID_PARAMETER (null
 * pointer, unknown flags); DISK_FULL; OPEN_FAILED (anything else). */
QELHOST_API QelHostStatus DosOpen(const char *name, QelHFile *file, uint32_t *action, uint32_t attributes,
                      uint32_t openFlags, uint32_t openMode);

/* Opens a new handle on the regular file that the descriptor fd has open (a descriptor the
 * caller owns and keeps: the handle holds a duplicate of it, so both share the open file, its
 * position and its locks), positioned at the start of the file. For a file the caller already
 * holds open, this spares finding it again by name. openMode as for DosOpen; the descriptor
 * must allow the access asked for, or the reads or writes fail. Counts as a DosOpen for the
 * fault switch.
 * Returns OK; INVALID_HANDLE (fd is not an open descriptor); INVALID_PARAMETER (null pointer,
 * unknown bits); ACCESS_DENIED (a directory); TOO_MANY_OPEN; OPEN_FAILED (not a regular
 * file, anything else). */
QELHOST_API QelHostStatus DosOpenDescriptor(int fd, uint32_t openMode, QelHFile *file);

/* Reads up to length bytes at the file position and advances it. Fewer bytes than asked only
 * at the end of the file; *actual = bytes read (0 at the end).
 * Returns OK; INVALID_HANDLE; ACCESS_DENIED (write-only handle); INVALID_PARAMETER (null
 * pointer); READ_FAULT. */
QELHOST_API QelHostStatus DosRead(QelHFile file, void *buffer, uint32_t length, uint32_t *actual);

/* Writes length bytes at the file position and advances it; *written = bytes written. When
 * the device fills up, the call still returns OK and *written is smaller than length (maybe
 * 0): callers compare the count to learn of a full disk.
 * Returns OK; INVALID_HANDLE; ACCESS_DENIED (read-only handle); INVALID_PARAMETER;
 * WRITE_FAULT. */
QELHOST_API QelHostStatus DosWrite(QelHFile file, const void *buffer, uint32_t length, uint32_t *written);

/* DosSetFilePtr origins. */
#define QEL_FILE_BEGIN   0u
#define QEL_FILE_CURRENT 1u
#define QEL_FILE_END     2u

/* Moves the file position by distance bytes from the origin; *newPosition (may be null)
 * receives the new position from the start. Moving to the end with distance 0 gives the
 * file's length. A position past the end is allowed (a later write fills the gap with 0).
 * Returns OK; INVALID_HANDLE; INVALID_PARAMETER (unknown origin); NEGATIVE_SEEK. */
QELHOST_API QelHostStatus DosSetFilePtr(QelHFile file, int64_t distance, uint32_t origin,
                            uint64_t *newPosition);

/* Closes the file handle. Returns OK or INVALID_HANDLE. */
QELHOST_API QelHostStatus DosClose(QelHFile file);

/* Deletes a file (not a directory). Returns OK; FILE_NOT_FOUND; PATH_NOT_FOUND;
 * ACCESS_DENIED (permissions, or a directory); INVALID_NAME; INVALID_PARAMETER. */
QELHOST_API QelHostStatus DosDelete(const char *name);

/* Writes the absolute form of name into buffer (size bytes with the terminating zero): a
 * relative name is taken from the current directory; "." and ".." steps and repeated '/'
 * are removed; a trailing '/' is kept. The file need not exist; symbolic links are not
 * resolved. Returns OK; INVALID_NAME (empty name); BUFFER_OVERFLOW (nothing useful is left
 * in buffer); INVALID_PARAMETER; IO (the current directory cannot be read). */
QELHOST_API QelHostStatus DosQueryFullPath(const char *name, char *buffer, uint32_t size);

/* ---- Directory search ----------------------------------------------------------------- */

/* One entry found by DosFindFirst / DosFindNext. */
typedef struct QelFindInfo {
  char name[256];      /* the entry's name (no directory), zero-terminated */
  uint64_t size;       /* size in bytes (0 for directories) */
  int64_t mtime;       /* last modification, seconds since 1970-01-01 UTC */
  uint32_t attributes; /* QEL_FILE_* bits of the entry */
} QelFindInfo;

/* Starts a search of one directory.
 *   path       in   "directory/pattern" or just "pattern" (current directory). The pattern
 *                   is matched against whole names, with case: '*' matches any run of
 *                   bytes (also none), '?' exactly one byte; "*.*" matches every name.
 *   dir        out  the search handle, on success only
 *   attributes in   which entries besides ordinary files may be listed: an entry is listed
 *                   only if each of its READONLY, HIDDEN, SYSTEM and DIRECTORY bits is also
 *                   in attributes. QEL_FILE_NORMAL lists ordinary files only. "." and ".."
 *                   are never listed.
 *   info       out  the first entry
 * The directory is read once, at this call, in name order (bytewise); files deleted while a
 * search is open do not disturb it. Returns OK; NO_MORE_FILES (nothing matches; no handle
 * is made); PATH_NOT_FOUND (no such directory); ACCESS_DENIED; INVALID_NAME (empty
 * pattern); INVALID_PARAMETER; NOT_ENOUGH_MEMORY. */
QELHOST_API QelHostStatus DosFindFirst(const char *path, QelHDir *dir, uint32_t attributes,
                           QelFindInfo *info);

/* The next entry of the search. Returns OK; NO_MORE_FILES; INVALID_HANDLE;
 * INVALID_PARAMETER. */
QELHOST_API QelHostStatus DosFindNext(QelHDir dir, QelFindInfo *info);

/* Ends a search. Returns OK or INVALID_HANDLE (also for 0, the handle of a failed search). */
QELHOST_API QelHostStatus DosFindClose(QelHDir dir);

/* ---- Memory --------------------------------------------------------------------------- */

#define QEL_PAG_READ   0x0001u /* flag bits accepted for the caller's documentation; every */
#define QEL_PAG_WRITE  0x0002u /* block is committed, readable, writable and zero-filled */
#define QEL_PAG_COMMIT 0x0010u

/* Allocates a zero-filled block of size bytes; *block = its address.
 * Returns OK; INVALID_PARAMETER (size 0, null pointer); NOT_ENOUGH_MEMORY. */
QELHOST_API QelHostStatus DosAllocMem(void **block, uint32_t size, uint32_t flags);

/* Frees a block from DosAllocMem. Returns OK or INVALID_ADDRESS (not such a block, or
 * freed already). */
QELHOST_API QelHostStatus DosFreeMem(void *block);

/* ---- Modules -------------------------------------------------------------------------- */

/* An entry point of a module; cast it to the function type the module documents. */
typedef void (*QelProc)(void);

/* Loads the module name: the file "<dir>/<name>.so" for each directory of the environment
 * variable LIBPATH (':'-separated, in order; empty parts are skipped), else "<name>.so"
 * through the dynamic linker's own search. A file found in a LIBPATH directory that cannot
 * be loaded ends the search (BAD_MODULE), so that no other copy is taken silently.
 *   failName     out  on failure, the module name (cut to failNameSize - 1 bytes); may be null
 *   failNameSize in   its size in bytes
 *   name         in   module name without directory and extension; a '/' is refused
 *   module       out  the handle, on success only
 * Returns OK; MOD_NOT_FOUND; BAD_MODULE; INVALID_NAME (empty, or contains '/');
 * INVALID_PARAMETER. */
QELHOST_API QelHostStatus DosLoadModule(char *failName, uint32_t failNameSize, const char *name,
                            QelHModule *module);

/* Finds an entry point: by name when name is not null and not empty, otherwise by ordinal
 * (ordinal N is the module's exported symbol "ordinal_N").
 * Returns OK; INVALID_HANDLE; PROC_NOT_FOUND; INVALID_PARAMETER (ordinal 0 without a name,
 * null proc). */
QELHOST_API QelHostStatus DosQueryProcAddr(QelHModule module, uint32_t ordinal, const char *name,
                               QelProc *proc);

/* Releases a module handle; the module is unloaded when its last handle goes.
 * Returns OK or INVALID_HANDLE. */
QELHOST_API QelHostStatus DosFreeModule(QelHModule module);

/* ---- Environment and path search ------------------------------------------------------ */

/* *value = the value of environment variable name (a pointer into the environment, valid
 * until the environment changes). Returns OK; ENVVAR_NOT_FOUND; INVALID_PARAMETER. */
QELHOST_API QelHostStatus DosScanEnv(const char *name, const char **value);

/* DosSearchPath control bits. */
#define QEL_SEARCH_PATHLIST       0x0000u /* pathRef is the ':'-separated directory list */
#define QEL_SEARCH_CUR_DIRECTORY  0x0001u /* look in the current directory first */
#define QEL_SEARCH_ENVIRONMENT    0x0002u /* pathRef names an environment variable */

/* Looks for the regular file fileName in each directory of a ':'-separated list, in order;
 * empty parts are skipped (the current directory is searched only when listed as "." or
 * with QEL_SEARCH_CUR_DIRECTORY). buffer receives "<dir>/<fileName>" of the first match.
 * Returns OK; FILE_NOT_FOUND; ENVVAR_NOT_FOUND (QEL_SEARCH_ENVIRONMENT and the variable is
 * not set); BUFFER_OVERFLOW (a match does not fit); INVALID_NAME (empty fileName);
 * INVALID_PARAMETER. */
QELHOST_API QelHostStatus DosSearchPath(uint32_t control, const char *pathRef, const char *fileName,
                            char *buffer, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif /* QELHOST_DOS_H */
