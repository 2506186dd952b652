/* qelhost_types.h - status codes and handle types shared by every host service of libqelhost.
 *
 * Every host service function that can fail returns a QelHostStatus: 0 (QEL_HOST_OK) for
 * success, otherwise one of the QEL_HOST_ERROR_* codes below. The numbers are stable; callers
 * may store or print them. QelHostStatusName turns a code into its constant's name.
 *
 *     QelHFile f;
 *     uint32_t action;
 *     QelHostStatus st = DosOpen("/tmp/a.dat", &f, &action, QEL_FILE_NORMAL,
 *                                QEL_OPEN_ACTION_OPEN_IF_EXISTS, QEL_OPEN_ACCESS_READONLY);
 *     if (st != QEL_HOST_OK) printf("%s\n", QelHostStatusName(st));
 *
 * Threads: the functions of libqelhost may be called from several threads; the handle tables
 * are guarded inside the library. Each handle belongs to the process that obtained it.
 */
#ifndef QELHOST_TYPES_H
#define QELHOST_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Marks the functions libqelhost exports (the library is built with hidden visibility). */
#if defined(__GNUC__)
#define QELHOST_API __attribute__((visibility("default")))
#else
#define QELHOST_API
#endif

typedef uint32_t QelHostStatus;

#define QEL_HOST_OK                      0u   /* success */
#define QEL_HOST_ERROR_FILE_NOT_FOUND    2u   /* no such file */
#define QEL_HOST_ERROR_PATH_NOT_FOUND    3u   /* a directory of the path does not exist */
#define QEL_HOST_ERROR_TOO_MANY_OPEN     4u   /* out of file descriptors */
#define QEL_HOST_ERROR_ACCESS_DENIED     5u   /* permission denied, directory, read-only handle */
#define QEL_HOST_ERROR_INVALID_HANDLE    6u   /* the handle is not a live handle of this kind */
#define QEL_HOST_ERROR_NOT_ENOUGH_MEMORY 8u   /* allocation failed */
#define QEL_HOST_ERROR_NO_MORE_FILES     18u  /* directory search: no (further) entry */
#define QEL_HOST_ERROR_WRITE_FAULT       29u  /* the operating system refused a write */
#define QEL_HOST_ERROR_READ_FAULT        30u  /* the operating system refused a read */
#define QEL_HOST_ERROR_FILE_EXISTS       80u  /* create-only open of an existing file */
#define QEL_HOST_ERROR_INVALID_PARAMETER 87u  /* a null pointer, bad flag or bad size */
#define QEL_HOST_ERROR_OPEN_FAILED       110u /* the file could not be opened for another reason */
#define QEL_HOST_ERROR_BUFFER_OVERFLOW   111u /* the result does not fit the caller's buffer */
#define QEL_HOST_ERROR_DISK_FULL         112u /* no space left on the device */
#define QEL_HOST_ERROR_INVALID_NAME      123u /* empty or malformed file, module or key name */
#define QEL_HOST_ERROR_MOD_NOT_FOUND     126u /* module file not found */
#define QEL_HOST_ERROR_PROC_NOT_FOUND    127u /* entry point not found in the module */
#define QEL_HOST_ERROR_NEGATIVE_SEEK     131u /* file position would go before the start */
#define QEL_HOST_ERROR_BAD_MODULE        193u /* module file found but not loadable */
#define QEL_HOST_ERROR_ENVVAR_NOT_FOUND  203u /* environment variable not set */
#define QEL_HOST_ERROR_NAME_TOO_LONG     206u /* a path or name is too long for the system */
#define QEL_HOST_ERROR_INVALID_ADDRESS   487u /* memory block not allocated by DosAllocMem */
#define QEL_HOST_ERROR_PROFILE_DAMAGED   1100u /* profile file is truncated or malformed */
#define QEL_HOST_ERROR_PROFILE_NOT_FOUND 1101u /* the application or key does not exist */
#define QEL_HOST_ERROR_PROFILE_LOCK      1102u /* the profile's lock could not be taken */
#define QEL_HOST_ERROR_IO                1103u /* any other failure of the operating system */
#define QEL_HOST_ERROR_PROFILE_CHANGED   1104u /* a value is not the one a conditional write expected */

/* Handles. 0 is never a valid handle of any kind (except profile handle 0, the user profile,
 * which is predefined and never opened or closed). */
typedef uint32_t QelHFile;    /* open file (DosOpen) */
typedef uint32_t QelHDir;     /* directory search (DosFindFirst) */
typedef uint32_t QelHModule;  /* loaded module (DosLoadModule) */
typedef uint32_t QelHab;      /* window-system anchor (WinInitialize) */
typedef uint32_t QelHIni;     /* profile (PrfOpenProfile); QEL_HINI_USERPROFILE is the user's */

/* The name of a status constant ("QEL_HOST_ERROR_FILE_NOT_FOUND"), or "QEL_HOST_UNKNOWN"
 * for a number that is not one of the codes above. Never null; a static string. */
QELHOST_API const char *QelHostStatusName(QelHostStatus status);

/* What a status means, for people ("the profile file is damaged or not understood"), or
 * "unknown host status" for a number that is not a code. Never null; a static string. */
QELHOST_API const char *QelHostStatusText(QelHostStatus status);

#ifdef __cplusplus
}
#endif

#endif /* QELHOST_TYPES_H */
