/* qelhost_prf.h - the profile service: named files of applications, each holding keys whose
 * values are strings or blocks of bytes, shared safely by all processes of the machine.
 *
 * Usage:
 *     QelHab hab = WinInitialize(0);
 *     QelHIni ini = PrfOpenProfile(hab, "/srv/qel/QELDSCB.INI");
 *     PrfWriteProfileData(ini, "DOVRA", "1025", entry, 720);
 *     uint32_t n = 0;
 *     PrfQueryProfileSize(ini, "DOVRA", NULL, &n);        // size of the key list
 *     char dir[512];
 *     PrfQueryProfileString(QEL_HINI_USERPROFILE, "QELDOC", "ExportHandleDir", "", dir, 512);
 *     PrfCloseProfile(ini);
 *
 * Profiles. Handle QEL_HINI_USERPROFILE (0) is the user's settings profile, always open: the
 * file named by the environment variable QEL_USER_PROFILE, else
 * $XDG_CONFIG_HOME/qel/user.ini, else $HOME/.config/qel/user.ini (the variables are read at
 * each call; the folder is created on the first write). Other profiles are opened by path.
 *
 * Every call looks at the file afresh, so changes of other processes are seen at once (the
 * parsed content is kept while the file's device, inode, size and times stay the same, so
 * that walking every key of a large profile costs time linear in its size). A write
 * takes an exclusive advisory lock (flock) on the side file "<profile>.lock", re-reads the
 * current file under it, applies its change, writes the whole profile to "<profile>.new",
 * flushes it to disk (fsync) and renames it over the profile. Readers therefore see either
 * the old or the new file, never half a write, and concurrent writers of different keys lose
 * nothing. A profile file that is damaged or truncated makes every call on it fail with
 * QEL_HOST_ERROR_PROFILE_DAMAGED; a write to it fails too and leaves the file as it is. A
 * missing or empty (0 bytes) file is an empty profile.
 *
 * Files. A profile and its lock file are created with mode 0600 whatever the umask (they
 * steer what the library reads and deletes, so no other user may change them); an existing
 * profile keeps its mode. A write never goes through a symbolic link: a profile, a lock file
 * or a "<profile>.new" that is a link makes the write fail with ACCESS_DENIED (a stale
 * "<profile>.new" is removed and made afresh) and nothing is written. A read follows links.
 * A path that names anything but a regular file (a FIFO, a device, a directory) makes reads
 * and writes fail with ACCESS_DENIED at once, without waiting on it.
 *
 * File format as written (UTF-8/ASCII text, '\n' line ends, one item per line):
 *
 *     #QELPROFILE 1
 *     ["QELDOC"]
 *     "ExportHandleDir"="/srv/qel/exp"
 *     ["DOVRA"]
 *     "1025"=hex:00000000010400000300...
 *     #END
 *
 *   - The first line is exactly "#QELPROFILE 1"; the last line is exactly "#END" and ends
 *     with '\n'. A file without them is damaged (that is how a cut-off file is recognised).
 *   - ["name"] opens an application; "key"=value lines that follow belong to it.
 *   - A value is either a quoted string ("...") or binary data: "hex:" and two hex digits per
 *     byte (any number of bytes, also none).
 *   - Quoted names and strings: bytes 0x20-0x7E stand for themselves except '"' and '\';
 *     \" and \\ stand for those; \xHH (two hex digits) stands for any byte. The writer uses
 *     \xHH for every other byte, so any byte value can be held and the file stays one line per
 *     item. The reader also accepts raw bytes 0x80-0xFF (hand-written UTF-8).
 *   - Blank lines and lines starting with ';' are ignored; spaces around '=' are allowed.
 *   - Application and key names are not empty and hold no 0 byte (callers pass them as
 *     zero-terminated strings); an application or a key appears only once.
 *     Order is kept: key lists come in the order the keys were first written.
 *
 * Files written by hand. A file that does not begin with "#QELPROFILE" is read as an INI file
 * written by hand: "[name]" opens an application, "key=value" lines follow; names and values
 * may be bare (spaces around them dropped; a bare name holds no '=' and no ']') or quoted as
 * above; lines starting with ';' or '#' and blank lines are ignored; CR LF line ends and a last
 * line without '\n' are accepted. The first write rewrites such a file in the written form
 * (its comments are not kept). Whatever cannot be understood makes the file damaged, and
 * PrfCheckProfile says on which line and why.
 *
 * Names are zero-terminated strings, so they can hold any byte but 0; values any byte.
 * Failures: functions that return a QelHostStatus report them directly; PrfOpenProfile,
 * PrfQueryProfileString and PrfQueryProfileInt leave the reason in PrfLastStatus.
 */
#ifndef QELHOST_PRF_H
#define QELHOST_PRF_H

#include <stdint.h>

#include "qelhost_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_HINI_USERPROFILE 0u

/* Opens the profile file at path (absolute or relative; kept as an absolute path). The file
 * need not exist; its directory must. The content is not read here: each later call reads it.
 *   anchor  in  the window-system anchor from WinInitialize (any value is accepted)
 * Returns the profile handle (nonzero), or 0 on failure: empty or null path, missing
 * directory, a path that is a directory (PrfLastStatus tells which). */
QELHOST_API QelHIni PrfOpenProfile(QelHab anchor, const char *path);

/* Closes a profile handle. Returns OK or INVALID_HANDLE (also for QEL_HINI_USERPROFILE). */
QELHOST_API QelHostStatus PrfCloseProfile(QelHIni profile);

/* Reads a value as a string into buffer (size bytes), always zero-terminated when size > 0,
 * never more than size bytes written. Lists, written as names each followed by a 0 byte and
 * ended by an empty name:
 *   key == NULL:  the key list of application app (nothing, result 0, if it does not exist)
 *   app == NULL:  the list of applications (key is ignored)
 * Returns the number of bytes placed in buffer including the terminating zero (for a list,
 * including every terminator); a value or list longer than the buffer is cut to size bytes,
 * the last of them 0. A missing key gives the default copied the same way (0 and an empty
 * buffer with a null default). Returns 0 on failure, with buffer[0] = 0 when size > 0:
 * bad handle, damaged file, size 0 (see PrfLastStatus). A binary value is copied as its
 * bytes. */
QELHOST_API uint32_t PrfQueryProfileString(QelHIni profile, const char *app, const char *key,
                               const char *defaultValue, char *buffer, uint32_t size);

/* Reads a value as a decimal number: optional spaces, optional sign, then the leading digits
 * ("12x" reads 12, "abc" and "" read 0; values beyond 32 bits are clamped). A missing key, or
 * any failure (see PrfLastStatus), gives defaultValue. */
QELHOST_API int32_t PrfQueryProfileInt(QelHIni profile, const char *app, const char *key,
                           int32_t defaultValue);

/* *size = the number of bytes a value occupies: a string written by PrfWriteProfileString
 * counts its terminating zero, binary data its exact length. With key == NULL the size of the
 * application's key list (0 for a missing application); with app == NULL the size of the
 * application list. A missing key gives OK and 0.
 * Returns OK; INVALID_HANDLE; INVALID_PARAMETER (null size); PROFILE_DAMAGED; IO. */
QELHOST_API QelHostStatus PrfQueryProfileSize(QelHIni profile, const char *app, const char *key,
                                  uint32_t *size);

/* Copies a value's bytes into buffer. *size: in, the buffer size; out, the bytes copied.
 * key == NULL / app == NULL give the lists as in PrfQueryProfileString.
 * Returns OK; PROFILE_NOT_FOUND (no such key or application; *size = 0); BUFFER_OVERFLOW
 * (the value is longer: the first *size bytes are copied); INVALID_HANDLE;
 * INVALID_PARAMETER; PROFILE_DAMAGED; IO. A string value is copied with its terminating 0. */
QELHOST_API QelHostStatus PrfQueryProfileData(QelHIni profile, const char *app, const char *key,
                                  void *buffer, uint32_t *size);

/* Writes size bytes of data as binary data under app / key, replacing any value.
 * data == NULL deletes the key (size ignored); data == NULL and key == NULL delete the whole
 * application. Deleting what does not exist succeeds. An application whose last key goes is
 * removed. Returns OK; INVALID_HANDLE; INVALID_NAME (empty app or key); INVALID_PARAMETER
 * (app null, or key null with data); PROFILE_DAMAGED (nothing written); PROFILE_LOCK;
 * DISK_FULL; ACCESS_DENIED; IO. */
QELHOST_API QelHostStatus PrfWriteProfileData(QelHIni profile, const char *app, const char *key,
                                  const void *data, uint32_t size);

/* Conditional write of a binary value: under the profile's lock, the value now stored under
 * app / key is compared with the expected one, and only when they are equal is data written
 * (data == NULL deletes the key). expected == NULL expects no value at all, so a write with it
 * creates a key that nobody else holds; processes that race for one key cannot both win.
 * Returns OK; PROFILE_CHANGED (the stored value is another one, or present when none was
 * expected: nothing written); otherwise as PrfWriteProfileData (key must not be NULL). */
QELHOST_API QelHostStatus PrfReplaceProfileData(QelHIni profile, const char *app, const char *key,
                                    const void *expected, uint32_t expectedSize,
                                    const void *data, uint32_t size);

/* Writes a string value under app / key. value == NULL deletes the key; key == NULL and
 * value == NULL delete the whole application; key == NULL with a value is refused.
 * Returns as PrfWriteProfileData. */
QELHOST_API QelHostStatus PrfWriteProfileString(QelHIni profile, const char *app, const char *key,
                                    const char *value);

/* The status of the latest profile call of the calling thread: QEL_HOST_OK after a success
 * (a missing key answered with the default counts as success), otherwise its error. */
QELHOST_API QelHostStatus PrfLastStatus(void);

/* Reads the profile and says whether it can be used: OK, or PROFILE_DAMAGED with what is
 * wrong in problem ("line 7: not key=value (no '=')"; zero-terminated, cut to size bytes;
 * problem may be null when size is 0), or the failure of the read (INVALID_HANDLE,
 * ACCESS_DENIED, IO, ...) with problem empty. A missing file is an empty profile: OK. */
QELHOST_API QelHostStatus PrfCheckProfile(QelHIni profile, char *problem, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif /* QELHOST_PRF_H */
