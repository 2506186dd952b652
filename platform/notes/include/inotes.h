/* inotes.h - C interface of the Notes stand-in (libinotes.so).
 *
 * An embedded document database over SQLite: databases, notes, items, attachments, access
 * lists, ID tables, name lookup, network paths, NOTES.INI, message texts, text translation,
 * plus the rich-text (composite data) and formula/search/compute families.
 *
 * Usage:
 *     NotesInit();
 *     NotesDbHandle db; NotesNoteHandle note; NotesNoteId id;
 *     if (NSFDbOpen("folder.nsf", &db) == NOTES_OK) {
 *         NSFNoteCreate(db, &note);
 *         NSFItemSetText(note, "Form", "Memo", NOTES_NUL_TERMINATED);
 *         NSFNoteUpdate(note, 0);                // the whole note in one transaction
 *         NSFNoteGetId(note, &id);
 *         NSFNoteClose(note);
 *         NSFDbClose(db);
 *     }
 *     NotesTerm();
 *
 * Conventions
 *  - Every function that can fail returns a NotesStatus: 0 (NOTES_OK) or a code; compare codes after
 *    masking with NOTES_ERR_MASK (0x3FFF).  OSLoadString gives the text of any status.
 *  - Handles are 16-bit, 0 means none.  One table serves every kind (database, note, memory
 *    block, ID table, lookup result, compute context); a handle of the wrong kind or one that
 *    was closed gives NOTES_ERR_INVALID_HANDLE.
 *  - Threads: no locks inside.  Callers serialise their calls within a process.  Processes may
 *    share databases freely (SQLite WAL; a busy database is waited for, up to 30 s).
 *  - No exception leaves any function; bad input gives a status, never a crash.
 *  - Texts are UTF-8; the Notes character set of this stand-in is UTF-8 too.
 *  - Every public operation first asks the fault-injection switch (see inotes_fault.h); inside
 *    the library that is the macro NOTES_FAULT_POINT("Name") of src/notes_fault.h, which
 *    returns the injected status from the calling function.  Engineers adding functions in
 *    src/richtext*, src/composite*, src/formula_*, src/search_*, src/compute_* put that macro
 *    first in every exported function and add the function's name to inotes.map.
 *  - Message texts: src/notes_messages.h offers NOTES_REGISTER_MESSAGES(table) so that a
 *    source file registers the texts of its own statuses (see "Status codes" below).
 */
#ifndef INOTES_H
#define INOTES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Everything declared here is exported (the library hides all else). */
#pragma GCC visibility push(default)

/* ---------------------------------------------------------------------------------------
 * Basic types
 * ------------------------------------------------------------------------------------- */

typedef uint16_t NotesStatus;     /* 0 = success; error code = status & NOTES_ERR_MASK */
typedef uint16_t NotesDbHandle;   /* open database */
typedef uint16_t NotesNoteHandle; /* note in memory */
typedef uint16_t NotesMemHandle;  /* memory block, ID table, lookup result, compiled formula */
typedef uint16_t NotesComputeHandle;   /* started compute context */
typedef uint32_t NotesNoteId;     /* note ID within one database, 0 = none */

#define NOTES_NULL_HANDLE 0
#define NOTES_OK 0
#define NOTES_ERR_MASK 0x3FFF

/* Text length meaning "up to the terminating NUL". */
#define NOTES_NUL_TERMINATED 0xFFFFFFFFu
/* Name length meaning "up to the terminating NUL". */
#define NOTES_NAME_NUL_TERMINATED 0xFFFFu

/* A point in time: 64-bit count of microseconds since 1970-01-01 00:00:00 UTC, low word in
 * word[0], high word in word[1].  All zero means "no time" ("any time" as a since). */
typedef struct {
    uint32_t word[2];
} NotesTime;

/* A database ID: the database's creation time. */
typedef NotesTime NotesDbId;

/* Originator ID of a note (28 bytes).  `unique` is random and shared by every copy of a note;
 * `created` is the note's creation time stamp; `sequence`/`sequenceTime` count and date the
 * note's saved revisions. */
typedef struct {
    NotesTime unique;
    NotesTime created;
    uint32_t sequence;
    NotesTime sequenceTime;
} NotesOriginatorId;

/* Local calendar fields of a time (TimeGMToLocal). */
typedef struct {
    int32_t year;      /* e.g. 2026 */
    int32_t month;     /* 1-12 */
    int32_t day;       /* 1-31 */
    int32_t hour;      /* 0-23 */
    int32_t minute;    /* 0-59 */
    int32_t second;    /* 0-59 (60 never appears) */
    int32_t hundredth; /* 0-99 */
    int32_t weekday;   /* 1 = Sunday ... 7 = Saturday */
    int32_t utcOffsetMinutes; /* local time minus UTC, in minutes */
    int32_t dst;       /* 1 when daylight saving time is in force */
} NotesTimeFields;

/* A block of memory: a handle and a block within it.  For a plain memory block the block is
 * 0.  For the value of an item of an open note the handle is the note handle and the block
 * identifies the item (stable while the item exists).  NotesBlockLock gives the address. */
typedef struct {
    uint16_t pool;
    uint32_t block;
} NotesBlockRef;

#define NOTES_NULL_BLOCK_POOL 0

/* ---------------------------------------------------------------------------------------
 * Item data types (the 16-bit type word that begins every item value)
 * ------------------------------------------------------------------------------------- */

#define NOTES_TYPE_ERROR 0x0000
#define NOTES_TYPE_COMPOSITE 0x0001   /* rich text: composite-data records */
#define NOTES_TYPE_OBJECT 0x0003      /* file object ($FILE), layout NotesFileObject below */
#define NOTES_TYPE_USERDATA 0x000E    /* user data (e.g. "DDD" items) */
#define NOTES_TYPE_NUMBER 0x0300      /* one 8-byte IEEE double, little-endian */
#define NOTES_TYPE_TIME 0x0400        /* one NotesTime */
#define NOTES_TYPE_TEXT 0x0500        /* UTF-8 bytes, no terminator */
#define NOTES_TYPE_TEXT_LIST 0x0501   /* uint16 count, count x uint16 lengths, then the texts */
#define NOTES_TYPE_FORMULA 0x0600     /* compiled formula (NSFFormulaCompile) */
#define NOTES_TYPE_NUMBER_RANGE 0x0301 /* number list: uint16 count, then count 8-byte doubles */
#define NOTES_TYPE_TIME_RANGE 0x0401   /* time list: uint16 count, then count TIMEDATEs */

/* Item flags. */
#define NOTES_ITEM_SIGN 0x0001
#define NOTES_ITEM_SEAL 0x0002
#define NOTES_ITEM_SUMMARY 0x0004
#define NOTES_ITEM_NAMES 0x0040
#define NOTES_ITEM_PROTECTED 0x0200

/* Longest item name, in bytes. */
#define NOTES_MAX_ITEM_NAME 255

/* ---------------------------------------------------------------------------------------
 * Note classes (a mask where several are asked for)
 * ------------------------------------------------------------------------------------- */

#define NOTES_CLASS_DOCUMENT 0x0001
#define NOTES_CLASS_INFO 0x0002
#define NOTES_CLASS_FORM 0x0004
#define NOTES_CLASS_VIEW 0x0008
#define NOTES_CLASS_ICON 0x0010
#define NOTES_CLASS_DESIGN 0x0020
#define NOTES_CLASS_ACL 0x0040
#define NOTES_CLASS_HELP_INDEX 0x0080
#define NOTES_CLASS_HELP 0x0100
#define NOTES_CLASS_AGENT 0x0200       /* formula agents (design notes) */
#define NOTES_CLASS_FIELD 0x0400
#define NOTES_CLASS_REPLFORMULA 0x0800
#define NOTES_CLASS_PRIVATE 0x1000
#define NOTES_CLASS_ALL 0x7FFF

/* Database classes for NSFDbCreate. */
#define NOTES_DBCLASS_NOTEFILE 0xFF00       /* an ordinary database */
#define NOTES_DBCLASS_TEMPLATE 0xFF01

/* ---------------------------------------------------------------------------------------
 * Access levels and flags
 * ------------------------------------------------------------------------------------- */

#define NOTES_ACCESS_NONE 0
#define NOTES_ACCESS_DEPOSITOR 1
#define NOTES_ACCESS_READER 2
#define NOTES_ACCESS_AUTHOR 3
#define NOTES_ACCESS_EDITOR 4
#define NOTES_ACCESS_DESIGNER 5
#define NOTES_ACCESS_MANAGER 6

#define NOTES_ACCESS_FLAG_NO_CREATE_DOCUMENTS 0x0001
#define NOTES_ACCESS_FLAG_NO_DELETE_DOCUMENTS 0x0004

/* The entry that applies to every user without an entry of their own. */
#define NOTES_ACL_DEFAULT_ENTRY "-Default-"

/* ---------------------------------------------------------------------------------------
 * Status codes.  Each has a message text (OSLoadString).
 *
 * Ranges:   0x0001-0x02FF  this core (numbers the callers test are kept: 274, 546, 572)
 *           0x0300-0x03FF  rich text and composite data (src/richtext*, src/composite*)
 *           0x0400-0x04FF  formulas, searches, compute (src/formula_*, src/search_*,
 *                          src/compute_*); their owners add constants to their block below and
 *                          register the texts with NOTES_REGISTER_MESSAGES in their own file.
 *           0x3000-0x3FFF  free for tests (fault injection may use any value)
 * Every ERR_ code defined here needs a text of its own (tests/notes checks each one).
 * ------------------------------------------------------------------------------------- */

/* general */
#define NOTES_ERR_NOT_INITIALIZED 0x0101   /* 257 Notes was not initialised for the process */
#define NOTES_ERR_MEMORY 0x0102            /* 258 insufficient memory */
#define NOTES_ERR_INVALID_HANDLE 0x0103    /* 259 invalid handle, or a handle of another kind */
#define NOTES_ERR_INVALID_ARGUMENT 0x0104  /* 260 a null pointer or an argument out of range */
#define NOTES_ERR_BUFFER_TOO_SMALL 0x0105  /* 261 the output buffer is too small */
#define NOTES_ERR_HANDLES_EXHAUSTED 0x0106 /* 262 no free handle (65535 in use) */
#define NOTES_ERR_INTERNAL 0x0107          /* 263 internal error (unexpected condition) */
#define NOTES_ERR_USER_NAME 0x0108         /* 264 the current user name cannot be determined */
#define NOTES_ERR_LOCKED 0x0109            /* 265 the block is locked, or not locked when unlocked */
/* NOTES.INI and paths */
#define NOTES_ERR_INI_NOT_FOUND 0x010A     /* 266 NOTES.INI was not found along PATH */
#define NOTES_ERR_INI_NO_VARIABLE 0x010B   /* 267 the variable is not set in NOTES.INI */
#define NOTES_ERR_PATH_TOO_LONG 0x0110     /* 272 a path or name is too long */
#define NOTES_ERR_NETPATH_BUILD 0x0111     /* 273 a network path cannot be built from these parts */
#define NOTES_ERR_NETPATH_SPLIT 0x0112     /* 274 not a valid network path (split failure) */
#define NOTES_ERR_NO_SERVERS_DIRECTORY 0x0113 /* 275 a server was named but ServersDirectory is unset */
/* databases */
#define NOTES_ERR_DB_NOT_FOUND 0x0120      /* 288 the database file does not exist */
#define NOTES_ERR_DB_EXISTS 0x0121         /* 289 a file of that name already exists */
#define NOTES_ERR_NOT_A_DATABASE 0x0122    /* 290 the file is not a database of this system */
#define NOTES_ERR_DB_DAMAGED 0x0123        /* 291 the database is damaged (truncated or corrupt) */
#define NOTES_ERR_DB_IO 0x0124             /* 292 a read or write of the database failed */
#define NOTES_ERR_DB_BUSY 0x0125           /* 293 the database stayed busy (locked by another process) */
#define NOTES_ERR_DB_ACCESS 0x0126         /* 294 the database file cannot be opened (permissions) */
#define NOTES_ERR_DB_FULL 0x0127           /* 295 the disk or the database is full */
#define NOTES_ERR_DBID_MISMATCH 0x0128     /* 296 a database ID does not belong to the database given */
#define NOTES_ERR_ACL_NO_ENTRY 0x0129      /* 297 no access-list entry of that name */
#define NOTES_ERR_DB_IN_USE 0x012A         /* 298 the database is open in this process */
#define NOTES_ERR_DB_READONLY 0x012B       /* 299 the database file or its file system is read-only */
#define NOTES_ERR_NOT_AUTHORIZED 0x012C    /* 300 the server refused: the access list does not allow it */
#define NOTES_ERR_DB_SERVER_KEPT 0x013A    /* 314 a server database is compacted by its server, not here */
#define NOTES_ERR_DB_NO_FOLDER 0x013B      /* 315 the folder that is to hold the new database does not exist */
/* notes */
#define NOTES_ERR_NOTE_NOT_FOUND 0x0140    /* 320 no note of that ID */
#define NOTES_ERR_NOTE_DELETED 0x0141      /* 321 the note has been deleted */
#define NOTES_ERR_NOTE_CONFLICT 0x0142     /* 322 the note was changed by someone else since it was opened */
#define NOTES_ERR_NOTE_IN_USE 0x0143       /* 323 the note is open in this process (delete without force) */
#define NOTES_ERR_NOTE_DAMAGED 0x0144      /* 324 the stored note is damaged */
#define NOTES_ERR_NOTE_NO_DB 0x0145        /* 325 the note has no database to be saved in */
/* items */
#define NOTES_ERR_ITEM_NOT_FOUND 0x0222    /* 546 no such item, or no further item */
#define NOTES_ERR_ITEM_DATATYPE 0x0223     /* 547 the item has another data type */
#define NOTES_ERR_ITEM_TOO_LARGE 0x0224    /* 548 the item value is too large (over 16 MB) */
#define NOTES_ERR_ITEM_NAME 0x0225         /* 549 the item name is empty or too long */
#define NOTES_ERR_ITEM_DAMAGED 0x0226      /* 550 the item value is shorter than its type requires */
#define NOTES_ERR_NO_MODIFIED_NOTES 0x023C /* 572 no notes were modified since the given time */
/* ID tables */
#define NOTES_ERR_IDTABLE_ITEM_SIZE 0x0240 /* 576 unsupported ID table entry size */
/* attachments */
#define NOTES_ERR_FILE_OPEN 0x0260         /* 608 the file to attach cannot be opened */
#define NOTES_ERR_FILE_READ 0x0261         /* 609 reading a file failed */
#define NOTES_ERR_FILE_WRITE 0x0262        /* 610 writing the extracted file failed */
#define NOTES_ERR_FILE_TOO_LARGE 0x0263    /* 611 the file is larger than 4 GB - 1 */
#define NOTES_ERR_OBJECT_NOT_FOUND 0x0264  /* 612 the attachment's data object does not exist */
#define NOTES_ERR_OBJECT_DAMAGED 0x0265    /* 613 the attachment's data are damaged */
#define NOTES_ERR_FILEOBJECT_SHORT 0x0266  /* 614 the $FILE value is too short for its fields */
#define NOTES_ERR_BAD_ENCODING 0x0267      /* 615 unknown attachment encoding */
#define NOTES_ERR_ATTACHMENT_NOT_FOUND 0x0268 /* 616 no attachment of that name */
/* names */
#define NOTES_ERR_NO_ADDRESS_BOOK 0x0280   /* 640 the server's address book names.nsf does not exist */
#define NOTES_ERR_NAMESPACE 0x0281         /* 641 unknown name space (only "$Users") */
#define NOTES_ERR_NO_SUCH_VALUE 0x0282     /* 642 index beyond the values of a lookup result */
/* time */
#define NOTES_ERR_TIME_INVALID 0x02A0      /* 672 the time cannot be converted */

/* rich text and composite data: 0x0300-0x03FF (src/richtext*, src/composite*) */
#define NOTES_ERR_CD_FILE_OPEN 0x0300      /* 768 the composite-data file cannot be opened/created */
#define NOTES_ERR_CD_FILE_FORMAT 0x0301    /* 769 not a composite-data file (type word is not 1) */
#define NOTES_ERR_CD_RECORD 0x0302         /* 770 a damaged record (length below its header) */
#define NOTES_ERR_CD_FILE_IO 0x0303        /* 771 reading or writing the composite-data file failed */
#define NOTES_ERR_CD_STOPPED 0x0304        /* 772 reserved: enumeration stopped by the callback */

/* formulas, searches, compute: 0x0400-0x04FF (src/formula_*, src/search_*, src/compute_*) */
#define NOTES_ERR_FORMULA_COMPILE 0x0400   /* 1024 the formula has a syntax error (position reported) */
#define NOTES_ERR_FORMULA_EVALUATE 0x0401  /* 1025 evaluating the formula failed */
#define NOTES_ERR_FORMULA_DAMAGED 0x0402   /* 1026 the compiled formula bytes are damaged */
#define NOTES_ERR_DESIGN_NOT_FOUND 0x0403  /* 1027 no design note of that name and class */

/* ---------------------------------------------------------------------------------------
 * 1. Process
 * ------------------------------------------------------------------------------------- */

/* Initialise Notes for the process (counted: each NotesInit needs one NotesTerm).  Reads
 * nothing yet; NOTES.INI is read when a setting is needed.  Returns NOTES_OK, NOTES_ERR_MEMORY. */
NotesStatus NotesInit(void);

/* End Notes for the process.  The last NotesTerm closes every handle still open (notes closed
 * without update leave nothing behind).  Without a matching NotesInit it does nothing. */
void NotesTerm(void);

/* Initialise / end Notes for the calling thread.  Returns NOTES_OK. */
NotesStatus NotesInitThread(void);
void NotesTermThread(void);

/* The current user's name: NOTES.INI "UserName", else the operating-system login name.
 * Writes a NUL-terminated name.  Returns NOTES_OK, NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_BUFFER_TOO_SMALL,
 * NOTES_ERR_USER_NAME. */
NotesStatus NotesUserNameGet(char *name, uint16_t nameSize);

/* Read a NOTES.INI variable.  NOTES.INI is the first file of that name in the directories of
 * PATH; keys are compared without regard to case; the value is the text after the first '='
 * with the line end removed.  Writes a NUL-terminated value (cut at a character boundary when
 * it does not fit, with NOTES_ERR_BUFFER_TOO_SMALL).  Returns NOTES_OK, NOTES_ERR_INI_NOT_FOUND,
 * NOTES_ERR_INI_NO_VARIABLE, NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_BUFFER_TOO_SMALL. */
NotesStatus NotesIniGet(const char *key, char *value, uint16_t valueSize);

/* The settings of one operation of the caller.  Between NotesIniHold and its NotesIniRelease
 * (per thread; holds nest), NOTES.INI is looked for along PATH and checked for a change at the
 * first setting read only, and every read after it takes the lines then in use: a change of
 * the file made meanwhile is seen from the first read after the outermost release on.  Outside
 * a hold every read checks the file. */
void NotesIniHold(void);
void NotesIniRelease(void);

/* Path of the NOTES.INI in use.  Returns NOTES_OK, NOTES_ERR_INI_NOT_FOUND, NOTES_ERR_BUFFER_TOO_SMALL. */
NotesStatus NotesIniPath(char *path, uint16_t pathSize);

/* Message text of a status (the flag bits are ignored); unknown statuses give a generic text
 * naming the number.  Writes a NUL-terminated text (cut at a character boundary) and returns
 * its length without the NUL; 0 when bufferSize is 0 or buffer is null. */
uint16_t OSLoadString(NotesStatus status, char *buffer, uint16_t bufferSize);

/* Translation modes. */
#define NOTES_XLATE_NATIVE_TO_NOTES 0
#define NOTES_XLATE_NOTES_TO_NATIVE 1

/* Translate inLength bytes between the native code page and the Notes character set (both
 * UTF-8: the bytes pass through, NULs included).  Writes at most outSize bytes, never cutting
 * a multi-byte character in half; adds a NUL when there is room for it after the text (not
 * counted).  Returns the number of bytes written; 0 for an unknown mode or null buffers. */
uint16_t OSTranslate(uint16_t mode, const char *in, uint16_t inLength, char *out,
                     uint16_t outSize);

/* ---------------------------------------------------------------------------------------
 * Memory blocks
 * ------------------------------------------------------------------------------------- */

/* Allocate a zero-filled block.  Returns NOTES_OK, NOTES_ERR_MEMORY, NOTES_ERR_HANDLES_EXHAUSTED. */
NotesStatus NotesMemAlloc(uint32_t size, NotesMemHandle *handle);

/* Free a memory handle of any memory kind: block, ID table, lookup result, compiled formula.
 * Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE. */
NotesStatus NotesMemFree(NotesMemHandle handle);

/* Lock a memory block and get its address (null for a bad handle).  Locks nest. */
void *NotesMemLock(NotesMemHandle handle);
/* Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE, NOTES_ERR_LOCKED (not locked). */
NotesStatus NotesMemUnlock(NotesMemHandle handle);

/* Lock a block: a plain memory block ({handle, 0}) or an item value of an open note (from
 * NSFItemInfo).  Item values begin with their 16-bit type word.  The address stays valid
 * until the item is changed or deleted or the note closed.  Null for a bad block. */
void *NotesBlockLock(NotesBlockRef block);
/* Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE. */
NotesStatus NotesBlockUnlock(NotesBlockRef block);

/* Size in bytes of a memory block, or of an open note (its header and all items).
 * Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE, NOTES_ERR_INVALID_ARGUMENT. */
NotesStatus OSMemGetSize(uint16_t handle, uint32_t *size);

/* ---------------------------------------------------------------------------------------
 * 2. Databases
 *
 * A database path is local ("folder.nsf", "/abs/folder.nsf"; relative paths resolve against
 * NOTES.INI "Directory", else the current directory) or "server!!file": the file in the
 * server's directory, which is <ServersDirectory>/<server name with every byte outside
 * A-Z a-z 0-9 . _ - written as %XX, and the names "." and ".." as %2E and %2E%2E>.  A database file is one SQLite file (mode 0600 when
 * made by NSFDbCreate), with WAL and SHM side files while open.
 * ------------------------------------------------------------------------------------- */

/* Largest path handled, bytes including the NUL. */
#define NOTES_MAXPATH 1024

/* Open a database.  Collects attachment data left behind by processes that died before saving
 * their notes.  Returns NOTES_OK, NOTES_ERR_DB_NOT_FOUND, NOTES_ERR_NOT_A_DATABASE, NOTES_ERR_DB_DAMAGED,
 * NOTES_ERR_DB_ACCESS, NOTES_ERR_DB_BUSY, NOTES_ERR_DB_IO, NOTES_ERR_PATH_TOO_LONG, NOTES_ERR_NETPATH_SPLIT,
 * NOTES_ERR_NO_SERVERS_DIRECTORY, NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_HANDLES_EXHAUSTED. */
NotesStatus NSFDbOpen(const char *path, NotesDbHandle *db);

/* Close a database handle.  Notes opened from it stay usable until they are closed.  When the
 * process's last handle and note of a file are closed, its connection is kept idle for a
 * while so that opening the file again is cheap; a kept connection is only used again while
 * the file is the same one at the same size.  Saved notes are on the disk in the database's
 * write-ahead log (the "-wal" side file) from the moment they are saved; the database file
 * alone holds all of them once the connection is closed for good, by NSFDbDelete of the file,
 * NotesCloseIdleDatabases, the last NotesTerm, or when more files are kept than a few (copy a
 * database file on its own only after that; its side files belong to it).
 * Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE. */
NotesStatus NSFDbClose(NotesDbHandle db);

/* Close the database connections this process keeps idle for reuse (see NSFDbClose), which
 * brings their files up to date when no other process has them open; files in use stay
 * open. */
void NotesCloseIdleDatabases(void);

/* Create a new, empty database (fails when any file of that name exists).  Its creation time
 * becomes its database ID; its access list holds the current user and "-Default-", both at
 * NOTES_ACCESS_MANAGER; the title is empty.  dbClass: NOTES_DBCLASS_NOTEFILE or NOTES_DBCLASS_TEMPLATE.
 * Returns NOTES_OK, NOTES_ERR_DB_EXISTS, NOTES_ERR_DB_NO_FOLDER (the file's folder is missing), NOTES_ERR_DB_ACCESS, NOTES_ERR_DB_READONLY, NOTES_ERR_DB_IO, NOTES_ERR_DB_FULL, NOTES_ERR_PATH_TOO_LONG,
 * NOTES_ERR_NETPATH_SPLIT, NOTES_ERR_NO_SERVERS_DIRECTORY, NOTES_ERR_INVALID_ARGUMENT. */
NotesStatus NSFDbCreate(const char *path, uint16_t dbClass);

/* Delete a database file with its WAL and SHM side files.  Refused while this process has it
 * open.  Returns NOTES_OK, NOTES_ERR_DB_NOT_FOUND, NOTES_ERR_NOT_A_DATABASE, NOTES_ERR_DB_IN_USE, NOTES_ERR_DB_ACCESS,
 * NOTES_ERR_PATH_TOO_LONG, NOTES_ERR_NETPATH_SPLIT. */
NotesStatus NSFDbDelete(const char *path);

/* Take (take = 1) or let go (take = 0) the exclusive lock of a name on a database, for work
 * that processes must do one at a time, on this machine or on others that use the same
 * database.  name: 1-64 letters, digits and '_'.  Taking waits while another process holds
 * the lock.  The process holds it until it lets go with a handle of the same database (the
 * handle it was taken with may be closed meanwhile), its last NotesTerm, or its end, also
 * when it dies.  On a
 * database file the lock is a flock of the file "<database file>.<name>" beside it (made with
 * mode 0600 when missing); on a server it is a session advisory lock of the server, freed
 * when that session ends.  Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE, NOTES_ERR_INVALID_ARGUMENT,
 * NOTES_ERR_LOCKED (taking a lock this process holds, or letting go of one it does not),
 * NOTES_ERR_DB_ACCESS, NOTES_ERR_DB_IO (also when the server ended the lock's session before
 * it was let go), NOTES_ERR_DB_BUSY (a lock timeout of the server). */
NotesStatus NSFDbNamedLock(NotesDbHandle db, const char *name, uint16_t take);

/* Servers on PostgreSQL (a NOTES.INI PostgresServer_ setting names the server's connection):
 * who may do what is the server's to enforce.  Once access is set up there, the current user
 * of every database on the server is the Notes name the connected PostgreSQL role maps to (a
 * role without one gets each database's -Default- entry), and the server holds the role to
 * that entry's level and flags, row by row, whatever program it connects with; an operation
 * it refuses returns NOTES_ERR_NOT_AUTHORIZED.
 *
 * NSFServerAccessSetup: installs what the server needs (the role mapping, the functions that
 * make and delete databases, the access policies of every database there), owned by the role
 * the setting connects as, which administers the server.  Safe to run again: it also brings
 * older databases under their access lists.
 * NSFServerUserSet: maps a role to a Notes name (notesName NULL or "" removes the mapping).
 * NSFServerUserEnum: calls proc for each mapping in order of roles; a nonzero return stops
 * it and becomes its status.
 * Each returns NOTES_OK, NOTES_ERR_DB_NOT_FOUND (the server has no PostgreSQL setting),
 * NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_ACL_NO_ENTRY (removing a role without a mapping),
 * NOTES_ERR_NOT_AUTHORIZED (the role is not the server's administrator), NOTES_ERR_DB_ACCESS,
 * NOTES_ERR_DB_IO. */
NotesStatus NSFServerAccessSetup(const char *server);
NotesStatus NSFServerUserSet(const char *server, const char *role, const char *notesName);
typedef NotesStatus (*NotesServerUserProc)(void *context, const char *role, const char *notesName);
NotesStatus NSFServerUserEnum(const char *server, NotesServerUserProc proc, void *context);

/* Full local path of an open database's file.  Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE,
 * NOTES_ERR_BUFFER_TOO_SMALL. */
NotesStatus NSFDbPathGet(NotesDbHandle db, char *path, uint16_t pathSize);

/* The database ID (its creation time).  Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE,
 * NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_DB_IO. */
NotesStatus NSFDbIDGet(NotesDbHandle db, NotesDbId *id);

/* Size of the database information block. */
#define NOTES_DBINFO_SIZE 128

/* A stamp of what a database holds, to tell later whether anything of it changed: two stamps
 * read through handles of one database are equal only when nothing of it was saved, changed
 * or deleted between the two reads, by this process or any other.  A stamp of a database
 * opened afresh in between (its connection closed meanwhile, or its file replaced) differs
 * too.  Read it before reading what it is to vouch for, and outside a search's callback that
 * writes.  Where a database gives no stamp (a database on a server) both fields are 0: such
 * stamps vouch for nothing.  Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE,
 * NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_DB_IO, NOTES_ERR_DB_BUSY. */
typedef struct {
    uint64_t connection; /* the connection's number within the process, 0 for none */
    uint64_t changes;    /* grows with every change committed */
} NotesDbStamp;
NotesStatus NSFDbChangeStamp(NotesDbHandle db, NotesDbStamp *stamp);

/* Read the 128-byte information block: text of up to 128 bytes, NUL-terminated when shorter
 * (a text of all 128 bytes has no terminator), whose first part, up to the first '\n', is the
 * title; further '\n'-separated parts are kept as written.  Returns NOTES_OK,
 * NOTES_ERR_INVALID_HANDLE, NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_DB_IO. */
NotesStatus NSFDbInfoGet(NotesDbHandle db, char info[NOTES_DBINFO_SIZE]);

/* Write the information block back (its bytes up to the first NUL, all 128 when none).  Returns
 * NOTES_OK, NOTES_ERR_INVALID_HANDLE, NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_DB_IO, NOTES_ERR_DB_BUSY. */
NotesStatus NSFDbInfoSet(NotesDbHandle db, const char info[NOTES_DBINFO_SIZE]);

/* Title part of an information block, NUL-terminated, cut at a character boundary to fit
 * (a title of 128 bytes needs a buffer of 129).
 * Returns NOTES_OK, NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_BUFFER_TOO_SMALL (cut). */
NotesStatus NSFDbInfoTitleGet(const char info[NOTES_DBINFO_SIZE], char *title, uint16_t titleSize);

/* Replace the title part of an information block, keeping the other parts; the title is cut
 * at a character boundary (and at a '\n') so that the whole block fits in its 128 bytes.
 * Returns NOTES_OK, NOTES_ERR_INVALID_ARGUMENT. */
NotesStatus NSFDbInfoTitleSet(char info[NOTES_DBINFO_SIZE], const char *title);

/* Allocated and free bytes of the database file.  Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE,
 * NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_DB_IO. */
NotesStatus NSFDbSpaceUsage(NotesDbHandle db, uint32_t *allocatedBytes, uint32_t *freeBytes);

/* Receives one fault found by NSFDbCheck, as a line of text. */
typedef void (*NotesCheckProc)(const char *fault, void *context);

/* Check a database without changing what it holds (opening it collects attachment data of
 * dead processes, as every open does): the engine's check of its store (an SQLite file: every
 * page, the free list and each index against its table; a server keeps its storage sound
 * itself and is not checked there), then the model's own: items of notes that are not there,
 * attachment data of notes that are not there, attachment data whose stored pieces are
 * missing, out of order or of another size than recorded, pieces of no attachment, and $FILE
 * items whose data object is missing or belongs to another note.  proc (may be null) gets
 * each fault; *faults (may be null) their number.  A file that cannot be read as a database
 * at all is one fault.  Returns NOTES_OK (no fault), NOTES_ERR_DB_DAMAGED (faults found),
 * or what the open gives: NOTES_ERR_DB_NOT_FOUND, NOTES_ERR_NOT_A_DATABASE,
 * NOTES_ERR_DB_ACCESS, NOTES_ERR_DB_BUSY, NOTES_ERR_DB_IO, NOTES_ERR_PATH_TOO_LONG,
 * NOTES_ERR_NETPATH_SPLIT, NOTES_ERR_INVALID_ARGUMENT. */
NotesStatus NSFDbCheck(const char *path, NotesCheckProc proc, void *context, uint32_t *faults);

/* Compact a database file: the space of deleted notes and attachments goes back to the file
 * system, nothing else changes.  The file is rewritten in one write transaction of its own:
 * other processes' saves wait for it (up to the busy timeout) as for any save and their reads
 * go on; it cuts the file short at once unless another process is reading it at that moment,
 * else the next time its log is written back.  Refused while this process has the database
 * open (NOTES_ERR_DB_IN_USE).  *bytesBefore and *bytesAfter (each may be null): the bytes of
 * the file with its log before and after.  A disk too full for the rewrite gives
 * NOTES_ERR_DB_FULL and leaves the database as it was.  Returns NOTES_OK,
 * NOTES_ERR_DB_SERVER_KEPT (a server database: the server compacts it, its vacuum),
 * NOTES_ERR_DB_IN_USE, NOTES_ERR_DB_BUSY, NOTES_ERR_DB_FULL, NOTES_ERR_DB_READONLY and what
 * the open gives (NOTES_ERR_DB_NOT_FOUND, NOTES_ERR_NOT_A_DATABASE, NOTES_ERR_DB_DAMAGED, ...). */
NotesStatus NSFDbCompact(const char *path, uint64_t *bytesBefore, uint64_t *bytesAfter);

/* Replace the access list of dest by a copy of the access list of source.  Returns NOTES_OK,
 * NOTES_ERR_INVALID_HANDLE, NOTES_ERR_DB_IO, NOTES_ERR_DB_BUSY. */
NotesStatus NSFDbCopyACL(NotesDbHandle source, NotesDbHandle dest);

/* Copy a saved note with all items and attachment data from source into dest as a new note
 * (new note ID, same originator ID).  The database IDs, when not null, must be those of the
 * two databases.  newNoteId may be null.  Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE,
 * NOTES_ERR_DBID_MISMATCH, NOTES_ERR_NOTE_NOT_FOUND, NOTES_ERR_NOTE_DELETED, NOTES_ERR_DB_IO, NOTES_ERR_DB_BUSY. */
NotesStatus NSFDbCopyNote(NotesDbHandle source, const NotesDbId *sourceId, NotesDbHandle dest, const NotesDbId *destId,
                     NotesNoteId noteId, NotesNoteId *newNoteId);

/* The number of documents (notes of class NOTES_CLASS_DOCUMENT, not deleted) whose "Form"
 * item is formName as the selection formula FORM="formName" selects them (its first "Form"
 * item, a text or any entry of a text list, ASCII letters compared without regard to case),
 * or of all documents when formName is null or empty.  The database keeps these counts as
 * notes are saved and deleted, so the call costs the same at any database size (databases
 * made before such counts read their notes).  Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE,
 * NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_DB_IO, NOTES_ERR_DB_BUSY, NOTES_ERR_DB_DAMAGED. */
NotesStatus NSFDbDocumentCount(NotesDbHandle db, const char *formName, uint32_t *count);

/* An ID table of the (not deleted) notes whose class is in classMask and that were modified
 * after `since` (all zero: any time).  `until` (may be null) receives the time the table was
 * taken, to pass as the next since.  Free the table with IDDestroyTable or NotesMemFree.
 * Returns NOTES_OK, NOTES_ERR_NO_MODIFIED_NOTES (572, no table made), NOTES_ERR_INVALID_HANDLE,
 * NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_DB_IO, NOTES_ERR_MEMORY. */
NotesStatus NSFDbGetModifiedNoteTable(NotesDbHandle db, uint16_t classMask, const NotesTime *since,
                                 NotesTime *until, NotesMemHandle *table);

/* The current user's access level (ACCESS_*) and access flags (NOTES_ACCESS_FLAG_*) to a database:
 * the user's own entry (names compared without regard to case), else "-Default-", else
 * NOTES_ACCESS_NONE with no flags.  Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE, NOTES_ERR_INVALID_ARGUMENT,
 * NOTES_ERR_DB_IO, NOTES_ERR_USER_NAME. */
NotesStatus NSFDbAccessGet(NotesDbHandle db, uint16_t *accessLevel, uint16_t *accessFlags);

/* A new originator ID (random unique part, creation time now, sequence 0).  Returns NOTES_OK,
 * NOTES_ERR_INVALID_HANDLE, NOTES_ERR_INVALID_ARGUMENT. */
NotesStatus NSFDbGenerateOID(NotesDbHandle db, NotesOriginatorId *oid);

/* Access-list editing (administration and test set-up).  Names are compared without regard
 * to case and kept as given (at most 255 bytes).
 * NSFDbACLSet: add or replace an entry; level 0-6.  Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE,
 *   NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_DB_IO, NOTES_ERR_DB_BUSY.
 * NSFDbACLGet: read an entry.  Returns NOTES_OK, NOTES_ERR_ACL_NO_ENTRY, NOTES_ERR_INVALID_HANDLE.
 * NSFDbACLDelete: remove an entry.  Returns NOTES_OK, NOTES_ERR_ACL_NO_ENTRY, NOTES_ERR_INVALID_HANDLE.
 * NSFDbACLEnum: call back once per entry in name order; a nonzero return stops the walk and
 *   becomes the result. */
NotesStatus NSFDbACLSet(NotesDbHandle db, const char *name, uint16_t accessLevel, uint16_t accessFlags);
NotesStatus NSFDbACLGet(NotesDbHandle db, const char *name, uint16_t *accessLevel, uint16_t *accessFlags);
NotesStatus NSFDbACLDelete(NotesDbHandle db, const char *name);
typedef NotesStatus (*NotesAclEntryProc)(void *context, const char *name, uint16_t accessLevel,
                               uint16_t accessFlags);
NotesStatus NSFDbACLEnum(NotesDbHandle db, NotesAclEntryProc proc, void *context);

/* ---------------------------------------------------------------------------------------
 * 3. Notes
 * ------------------------------------------------------------------------------------- */

/* Create a note of class document in memory (note ID 0 until it is saved).  Nothing reaches
 * the database before NSFNoteUpdate.  Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE,
 * NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_HANDLES_EXHAUSTED, NOTES_ERR_MEMORY. */
NotesStatus NSFNoteCreate(NotesDbHandle db, NotesNoteHandle *note);

/* Load a saved note into memory.  flags: 0.  Returns NOTES_OK, NOTES_ERR_NOTE_NOT_FOUND,
 * NOTES_ERR_NOTE_DELETED, NOTES_ERR_NOTE_DAMAGED, NOTES_ERR_INVALID_HANDLE, NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_DB_IO,
 * NOTES_ERR_DB_BUSY, NOTES_ERR_HANDLES_EXHAUSTED. */
NotesStatus NSFNoteOpen(NotesDbHandle db, NotesNoteId noteId, uint16_t flags, NotesNoteHandle *note);

/* Drop a note from memory.  Unsaved changes are discarded, and attachment data attached since
 * the last save are removed from the database.  Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE. */
NotesStatus NSFNoteClose(NotesNoteHandle note);

/* Update flags. */
#define NOTES_UPDATE_FORCE 0x0001 /* save even when someone else saved the note since it was opened */

/* Save the whole note (class, originator ID, every item, attachment data) in one transaction
 * into the note's database.  A new note (note ID 0) gets a note ID; a note whose ID was set
 * by hand is written under that ID.  Attachment objects the note refers to in another
 * database, or that belong to another note, are copied.  Returns NOTES_OK, NOTES_ERR_NOTE_CONFLICT,
 * NOTES_ERR_NOTE_DELETED, NOTES_ERR_NOTE_NO_DB, NOTES_ERR_INVALID_HANDLE, NOTES_ERR_DB_IO, NOTES_ERR_DB_BUSY, NOTES_ERR_DB_FULL,
 * NOTES_ERR_OBJECT_NOT_FOUND. */
NotesStatus NSFNoteUpdate(NotesNoteHandle note, uint16_t flags);

/* Delete flags. */
#define NOTES_DELETE_FORCE 0x0001 /* delete even when the note is open in this process */

/* Delete a saved note and its attachment data (a deletion stub keeps the ID from reuse).
 * Returns NOTES_OK, NOTES_ERR_NOTE_NOT_FOUND, NOTES_ERR_NOTE_DELETED, NOTES_ERR_NOTE_IN_USE, NOTES_ERR_INVALID_HANDLE,
 * NOTES_ERR_DB_IO, NOTES_ERR_DB_BUSY. */
NotesStatus NSFNoteDelete(NotesDbHandle db, NotesNoteId noteId, uint16_t flags);

/* A copy of a note in memory: same database, note ID, class, originator ID and items
 * (attachments refer to the same data until the copy is saved).  Returns NOTES_OK,
 * NOTES_ERR_INVALID_HANDLE, NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_HANDLES_EXHAUSTED, NOTES_ERR_MEMORY. */
NotesStatus NSFNoteCopy(NotesNoteHandle note, NotesNoteHandle *copy);

/* Note information. */
typedef struct {
    NotesNoteId noteId;          /* 0 while never saved */
    NotesDbHandle db;            /* the database handle the note belongs to (0 when it was closed) */
    uint16_t noteClass;     /* NOTE_CLASS_* */
    NotesOriginatorId oid;
    NotesTime modified;      /* last save, zero for a new note */
    uint16_t saved;         /* 1 when the note in memory has been saved at least once */
} NotesNoteInfo;

/* Read a note's information.  Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE, NOTES_ERR_INVALID_ARGUMENT. */
NotesStatus NSFNoteGetInfo(NotesNoteHandle note, NotesNoteInfo *info);
/* Shorthand: the note ID.  Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE, NOTES_ERR_INVALID_ARGUMENT. */
NotesStatus NSFNoteGetId(NotesNoteHandle note, NotesNoteId *noteId);
/* Set the note ID (0: saved as a new note).  Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE. */
NotesStatus NSFNoteSetId(NotesNoteHandle note, NotesNoteId noteId);
/* Move the note to another open database (saved there by the next update).
 * Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE. */
NotesStatus NSFNoteSetDb(NotesNoteHandle note, NotesDbHandle db);
/* Set the originator ID (all members).  Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE,
 * NOTES_ERR_INVALID_ARGUMENT. */
NotesStatus NSFNoteSetOriginatorId(NotesNoteHandle note, const NotesOriginatorId *oid);
/* Set the note class.  Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE, NOTES_ERR_INVALID_ARGUMENT (0 or a
 * mask of several classes). */
NotesStatus NSFNoteSetClass(NotesNoteHandle note, uint16_t noteClass);

/* ---------------------------------------------------------------------------------------
 * 4. Items
 *
 * A note holds items in order; several items may share a name.  Names are compared without
 * regard to case.  Name arguments with a length take the byte count, or
 * NOTES_NAME_NUL_TERMINATED for a NUL-terminated name.  Value lengths count the 16-bit type
 * word that begins every value.
 * ------------------------------------------------------------------------------------- */

/* The first item of a name (name null: the first item of the note).  Any output may be null.
 * Returns NOTES_OK, NOTES_ERR_ITEM_NOT_FOUND (546), NOTES_ERR_INVALID_HANDLE, NOTES_ERR_ITEM_NAME. */
NotesStatus NSFItemInfo(NotesNoteHandle note, const char *name, uint16_t nameLength, NotesBlockRef *item,
                   uint16_t *dataType, NotesBlockRef *value, uint32_t *valueLength);

/* The next item after `previous` with the same name (name null: the next item of any name).
 * Returns NOTES_OK, NOTES_ERR_ITEM_NOT_FOUND (546: no further item, or previous no longer exists),
 * NOTES_ERR_INVALID_HANDLE, NOTES_ERR_ITEM_NAME. */
NotesStatus NSFItemInfoNext(NotesNoteHandle note, NotesBlockRef previous, const char *name,
                       uint16_t nameLength, NotesBlockRef *item, uint16_t *dataType, NotesBlockRef *value,
                       uint32_t *valueLength);

/* Everything about one item: its name (NUL-terminated, cut to fit), flags, data type, value
 * block and value length.  Any output may be null.  Returns NOTES_OK, NOTES_ERR_ITEM_NOT_FOUND,
 * NOTES_ERR_INVALID_HANDLE. */
NotesStatus NSFItemQuery(NotesNoteHandle note, NotesBlockRef item, char *name, uint16_t nameSize,
                    uint16_t *nameLength, uint16_t *flags, uint16_t *dataType, NotesBlockRef *value,
                    uint32_t *valueLength);

/* Whether the note has an item of that name (NUL-terminated): 1 or 0. */
int NSFItemIsPresent(NotesNoteHandle note, const char *name);

/* Read a text item (the first item of the name; of a text list its first entry) into buffer,
 * NUL-terminated, cut at a character boundary to fit.  Returns the length written without the
 * NUL; 0 when the item is missing or not text. */
uint16_t NSFItemGetText(NotesNoteHandle note, const char *name, char *buffer, uint16_t bufferSize);

/* Read a number item; defaultValue when it is missing or not a number. */
double NSFItemGetNumber(NotesNoteHandle note, const char *name, double defaultValue);

/* Read a time item.  Returns NOTES_OK, NOTES_ERR_ITEM_NOT_FOUND, NOTES_ERR_ITEM_DATATYPE,
 * NOTES_ERR_INVALID_HANDLE, NOTES_ERR_INVALID_ARGUMENT. */
NotesStatus NSFItemGetTime(NotesNoteHandle note, const char *name, NotesTime *value);

/* Entries of a text or text-list item: count (0 when missing), and one entry by index
 * (NUL-terminated, cut to fit; returns its length, 0 when there is none). */
uint16_t NSFItemGetTextListCount(NotesNoteHandle note, const char *name);
uint16_t NSFItemGetTextListEntry(NotesNoteHandle note, const char *name, uint16_t index,
                                 char *buffer, uint16_t bufferSize);

/* Set a text item: every item of the name is replaced by one summary text item.  textLength
 * may be NOTES_NUL_TERMINATED.  Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE, NOTES_ERR_INVALID_ARGUMENT,
 * NOTES_ERR_ITEM_NAME, NOTES_ERR_ITEM_TOO_LARGE, NOTES_ERR_MEMORY. */
NotesStatus NSFItemSetText(NotesNoteHandle note, const char *name, const char *text, uint32_t textLength);

/* Set a text-list item from count NUL-terminated entries (replacing the name's items).
 * Returns as NSFItemSetText. */
NotesStatus NSFItemSetTextList(NotesNoteHandle note, const char *name, const char *const *entries,
                          uint16_t count);

/* Set a number item from a double (replacing).  Returns as NSFItemSetText. */
NotesStatus NSFItemSetNumber(NotesNoteHandle note, const char *name, const double *value);

/* Set a time item (replacing).  Returns as NSFItemSetText. */
NotesStatus NSFItemSetTime(NotesNoteHandle note, const char *name, const NotesTime *value);

/* Delete every item of a name (a $FILE item takes its attachment with it at the next save).
 * Returns NOTES_OK, NOTES_ERR_ITEM_NOT_FOUND, NOTES_ERR_INVALID_HANDLE, NOTES_ERR_ITEM_NAME. */
NotesStatus NSFItemDelete(NotesNoteHandle note, const char *name, uint16_t nameLength);

/* Delete one item found by NSFItemInfo.  Returns NOTES_OK, NOTES_ERR_ITEM_NOT_FOUND,
 * NOTES_ERR_INVALID_HANDLE. */
NotesStatus NSFItemDeleteByBlock(NotesNoteHandle note, NotesBlockRef item);

/* Append an item after all others (items of the same name may already exist; order is kept).
 * value holds the bytes after the type word (valueLength of them, may be 0).  Returns NOTES_OK,
 * NOTES_ERR_INVALID_HANDLE, NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_ITEM_NAME, NOTES_ERR_ITEM_TOO_LARGE, NOTES_ERR_MEMORY. */
NotesStatus NSFItemAppend(NotesNoteHandle note, uint16_t itemFlags, const char *name, uint16_t nameLength,
                     uint16_t dataType, const void *value, uint32_t valueLength);

/* Append an item whose value is taken from a block that begins with its type word (for example
 * the value of another note's item); valueLength counts the type word (at least 2).
 * Returns as NSFItemAppend, and NOTES_ERR_INVALID_HANDLE for a bad block. */
NotesStatus NSFItemAppendByBlock(NotesNoteHandle note, uint16_t itemFlags, const char *name,
                            uint16_t nameLength, NotesBlockRef value, uint32_t valueLength);

/* ---------------------------------------------------------------------------------------
 * 5. ID tables (sets of note IDs, scanned in ascending order)
 * ------------------------------------------------------------------------------------- */

/* Create an empty table; entrySize must be 4 (sizeof(NotesNoteId)).  Returns NOTES_OK,
 * NOTES_ERR_IDTABLE_ITEM_SIZE, NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_HANDLES_EXHAUSTED. */
NotesStatus IDCreateTable(uint16_t entrySize, NotesMemHandle *table);
/* Destroy a table.  Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE. */
NotesStatus IDDestroyTable(NotesMemHandle table);
/* Insert an ID; *inserted (may be null) is 1 when it was new, 0 when already present.
 * Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE, NOTES_ERR_MEMORY. */
NotesStatus IDInsert(NotesMemHandle table, NotesNoteId id, int *inserted);
/* Remove an ID; *deleted (may be null) is 1 when it was present.  Returns NOTES_OK,
 * NOTES_ERR_INVALID_HANDLE. */
NotesStatus IDDelete(NotesMemHandle table, NotesNoteId id, int *deleted);
/* Scan in ascending order: first = 1 gives the smallest ID, first = 0 the next one after the
 * previous scan result.  Returns 1 with *id set, 0 at the end (or for a bad handle). */
int IDScan(NotesMemHandle table, int first, NotesNoteId *id);
/* Number of IDs (0 for a bad handle). */
uint32_t IDEntries(NotesMemHandle table);
/* 1 when the ID is in the table. */
int IDIsPresent(NotesMemHandle table, NotesNoteId id);

/* ---------------------------------------------------------------------------------------
 * 6. Attachments
 *
 * The value of a $FILE item (type NOTES_TYPE_OBJECT) is a file object, little-endian, offsets
 * counted from the start of the value including its type word:
 *    0  uint16  type word NOTES_TYPE_OBJECT (3)
 *    2  uint16  object type: NOTES_OBJECT_FILE (0)
 *    4  uint32  object ID: the attachment's data object in the database
 *    8  uint16  file name length (bytes, at most 255)
 *   10  uint16  host type (NOTES_HOST_POSIX)
 *   12  uint16  compression: NOTES_COMPRESS_NONE or NOTES_COMPRESS_ZLIB (how the data are stored)
 *   14  uint16  file attributes (0, or 1 = read-only)
 *   16  uint16  flags (0)
 *   18  uint32  file size (bytes of the original file)
 *   22  NotesTime file created
 *   30  NotesTime file modified
 *   38  name bytes (no terminator)
 * ------------------------------------------------------------------------------------- */

#define NOTES_FILEOBJECT_SIZE 38 /* fixed part including the type word; the name follows */
#define NOTES_FILEOBJECT_OFFSET_OBJECT_ID 4
#define NOTES_FILEOBJECT_OFFSET_NAME_LENGTH 8
#define NOTES_FILEOBJECT_OFFSET_COMPRESSION 12
#define NOTES_FILEOBJECT_OFFSET_FILE_SIZE 18
#define NOTES_FILEOBJECT_OFFSET_NAME 38
#define NOTES_OBJECT_FILE 0
#define NOTES_HOST_POSIX 0x0001
#define NOTES_COMPRESS_NONE 0
#define NOTES_COMPRESS_ZLIB 1

/* Encodings of NSFNoteAttachFile. */
#define NOTES_ATTACH_ENCODING_PLAIN 0            /* stored as given */
#define NOTES_ATTACH_ENCODING_AS_GIVEN 0x0F00    /* 3840: already compressed by the caller */
#define NOTES_ATTACH_ENCODING_COMPRESS 0x0F01    /* 3841: compressed with zlib on the way in */

/* Attach a file: streams it (never whole in memory) into a data object of the note's
 * database and appends an item itemName (normally "$FILE", flags NOTES_ITEM_SIGN |
 * NOTES_ITEM_SEAL | NOTES_ITEM_SUMMARY) holding the file object.  attachName (null: the last
 * part of path) is the name stored, at most 255 bytes.  Until the note is saved the data
 * belong to this note in memory: closing it unsaved, or the death of the process, removes
 * them.  Returns NOTES_OK, NOTES_ERR_FILE_OPEN, NOTES_ERR_FILE_READ, NOTES_ERR_FILE_TOO_LARGE, NOTES_ERR_BAD_ENCODING,
 * NOTES_ERR_PATH_TOO_LONG, NOTES_ERR_ITEM_NAME, NOTES_ERR_NOTE_NO_DB, NOTES_ERR_INVALID_HANDLE, NOTES_ERR_INVALID_ARGUMENT,
 * NOTES_ERR_DB_IO, NOTES_ERR_DB_BUSY, NOTES_ERR_DB_FULL. */
NotesStatus NSFNoteAttachFile(NotesNoteHandle note, const char *itemName, uint16_t itemNameLength,
                         const char *path, const char *attachName, uint16_t encoding);

/* Write an attachment, found by its item (from NSFItemInfo on "$FILE"), to outPath (created
 * or truncated, mode 0600), streaming and decompressing.  decryptionKey: null (none).
 * Returns NOTES_OK, NOTES_ERR_ITEM_NOT_FOUND, NOTES_ERR_ITEM_DATATYPE, NOTES_ERR_FILEOBJECT_SHORT,
 * NOTES_ERR_OBJECT_NOT_FOUND, NOTES_ERR_OBJECT_DAMAGED, NOTES_ERR_FILE_WRITE, NOTES_ERR_INVALID_HANDLE,
 * NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_DB_IO. */
NotesStatus NSFNoteExtractFile(NotesNoteHandle note, NotesBlockRef item, const char *outPath,
                          const void *decryptionKey);

/* The same, the attachment found by its name among the note's $FILE items (with case).
 * Returns as NSFNoteExtractFile, and NOTES_ERR_ATTACHMENT_NOT_FOUND. */
NotesStatus NSFNoteExtractFileByName(NotesNoteHandle note, const char *attachName, const char *outPath);

/* ---------------------------------------------------------------------------------------
 * 7. Names, paths and time
 * ------------------------------------------------------------------------------------- */

/* Build a network path "server!!file" (server null or empty: the file alone).  port must be
 * null or empty.  Returns NOTES_OK, NOTES_ERR_NETPATH_BUILD (a port, "!!" inside a part, empty
 * file), NOTES_ERR_BUFFER_TOO_SMALL, NOTES_ERR_INVALID_ARGUMENT. */
NotesStatus OSPathNetConstruct(const char *port, const char *server, const char *file, char *path,
                          uint16_t pathSize);

/* Split a path into port (always empty), server and file; a path without "!!" is a local
 * path (server empty, file the whole path).  Any output may be null.  Returns NOTES_OK,
 * NOTES_ERR_NETPATH_SPLIT (274: an empty server or file part, more than one "!!", a part too long
 * for its buffer), NOTES_ERR_INVALID_ARGUMENT. */
NotesStatus OSPathNetParse(const char *path, char *port, uint16_t portSize, char *server,
                      uint16_t serverSize, char *file, uint16_t fileSize);

/* The directory that stands for a server: <ServersDirectory>/<encoded name> (server empty:
 * the NOTES.INI Directory, else the current directory).  Returns NOTES_OK,
 * NOTES_ERR_NO_SERVERS_DIRECTORY, NOTES_ERR_BUFFER_TOO_SMALL, NOTES_ERR_INVALID_ARGUMENT. */
NotesStatus NotesServerDirectory(const char *server, char *directory, uint16_t directorySize);

/* Address-book lookup in the server's names.nsf (server null: NOTES.INI MAILSERVER; empty:
 * the local data directory).  nameSpace must be "$Users" (Person documents, Form "Person");
 * a Person matches when `name` equals one of its FullName values without regard to case.
 * The result (free with NotesMemFree) holds, of the first matching Person in note-ID order,
 * every value of `itemName`.  A name that matches nobody is not an error: the result then
 * has 0 matches.  Returns NOTES_OK, NOTES_ERR_NO_ADDRESS_BOOK, NOTES_ERR_NAMESPACE, NOTES_ERR_INI_NO_VARIABLE
 * (server null and no MAILSERVER), the errors of NSFDbOpen, NOTES_ERR_INVALID_ARGUMENT. */
NotesStatus NAMELookup(const char *server, const char *nameSpace, const char *name,
                  const char *itemName, NotesMemHandle *result);
/* Number of matching entries in a lookup result: 0 or 1. */
uint16_t NAMELookupMatches(NotesMemHandle result);
/* Number of values of the looked-up item of the first match. */
uint16_t NAMELookupValueCount(NotesMemHandle result);
/* One value by index, NUL-terminated, cut at a character boundary to fit; *length (may be
 * null) is its full length.  Returns NOTES_OK, NOTES_ERR_NO_SUCH_VALUE, NOTES_ERR_INVALID_HANDLE,
 * NOTES_ERR_INVALID_ARGUMENT. */
NotesStatus NAMELookupValue(NotesMemHandle result, uint16_t index, char *buffer, uint16_t bufferSize,
                       uint16_t *length);

/* Add a Person document (Form "Person", Type "Person", FullName text list of count values)
 * to the server's names.nsf, creating the address book when missing.  Returns NOTES_OK, the
 * errors of NSFDbCreate/NSFDbOpen/NSFNoteUpdate, NOTES_ERR_INVALID_ARGUMENT. */
NotesStatus NAMEAddPerson(const char *server, const char *const *fullNames, uint16_t count);

/* The current time.  Never fails. */
void TimeNow(NotesTime *now);
/* Make a NotesTime from seconds since 1970 UTC. */
void TimeFromUnix(int64_t seconds, NotesTime *time);
/* Convert a time into local calendar fields (the process's time zone).  Returns NOTES_OK,
 * NOTES_ERR_TIME_INVALID, NOTES_ERR_INVALID_ARGUMENT. */
NotesStatus TimeGMToLocal(const NotesTime *time, NotesTimeFields *local);

/* ---------------------------------------------------------------------------------------
 * 8. Rich text and composite-data files (implemented in src/richtext*, src/composite*)
 *
 * A composite-data file: a 16-bit type word 1, then rich-text records, little-endian.  A
 * record's first word is its signature; its high byte gives the header form: 0x00 -> a 32-bit
 * length follows, 0xFF -> a 16-bit length follows, other -> one-byte signature (low byte) and
 * one-byte length (high byte).  The length counts the whole record; odd records are followed
 * by a pad byte.
 * ------------------------------------------------------------------------------------- */

/* Append the records of a composite-data file to a note's rich-text item named itemName
 * (items of type NOTES_TYPE_COMPOSITE; a new item is appended, items stay in order).  The file is
 * checked whole first; its records go into items of at most 64 KB each (a larger record gets
 * an item of its own), and a failure leaves the note's items as they were.  Returns
 * NOTES_OK, NOTES_ERR_CD_FILE_OPEN, NOTES_ERR_CD_FILE_FORMAT, NOTES_ERR_CD_RECORD, NOTES_ERR_CD_FILE_IO,
 * NOTES_ERR_INVALID_HANDLE, NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_MEMORY, NOTES_ERR_ITEM_DATATYPE (an item of that
 * name is not rich text), and the statuses of NSFItemAppend. */
NotesStatus MailAddMessageBodyComposite(NotesNoteHandle note, const char *itemName,
                                   const char *compositeFile);

/* Write all items named itemName (in order) as one composite-data file at outFile (created or
 * truncated); *fileSize (may be null) receives its size in bytes.  An item value of odd
 * length is followed by a pad byte in the file.  On failure no file is left behind by the
 * write.  Returns NOTES_OK, NOTES_ERR_ITEM_NOT_FOUND, NOTES_ERR_CD_FILE_OPEN, NOTES_ERR_CD_FILE_IO,
 * NOTES_ERR_INVALID_HANDLE, NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_ITEM_DATATYPE (an item of that name is not
 * rich text), NOTES_ERR_ITEM_DAMAGED, NOTES_ERR_ITEM_TOO_LARGE (a file over 4 GB), NOTES_ERR_MEMORY. */
NotesStatus MailGetMessageBodyComposite(NotesNoteHandle note, const char *itemName, const char *outFile,
                                   uint32_t *fileSize);

/* Called once per record: record points at the record's first byte (its signature),
 * recordType is the signature's low byte for one-byte-length records (CDPARAGRAPH 0x81) and
 * the whole signature word for the others (CDTEXT 0xFF85), recordLength counts the whole
 * record without pad.  A nonzero return stops the walk and becomes its result. */
typedef NotesStatus (*NotesCdRecordProc)(const char *record, uint16_t recordType, uint32_t recordLength,
                               void *context);

/* Walk the records of a composite-data file.  Returns NOTES_OK, the callback's status,
 * NOTES_ERR_CD_FILE_OPEN, NOTES_ERR_CD_FILE_FORMAT, NOTES_ERR_CD_RECORD, NOTES_ERR_CD_FILE_IO, NOTES_ERR_INVALID_ARGUMENT,
 * NOTES_ERR_MEMORY. */
NotesStatus EnumCompositeFile(const char *compositeFile, NotesCdRecordProc proc, void *context);

/* ---------------------------------------------------------------------------------------
 * 9. Formulas, searches and compute contexts (implemented in src/formula_*, src/search_*,
 *    src/compute_*; the language is documented in docs/formula.md)
 * ------------------------------------------------------------------------------------- */

/* Compile formula text into the bytes stored in $Formula items (without the type word).
 * *formula (free with NotesMemFree) and *formulaLength receive them.  On a syntax error the
 * result is the compile status and *errorOffset / *errorLength (may be null) give the
 * position and extent in the text.  textLength may be NOTES_NAME_NUL_TERMINATED (0xFFFF) for
 * a NUL-terminated text.  Returns NOTES_OK, NOTES_ERR_FORMULA_COMPILE and the other
 * formula statuses, NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_MEMORY, NOTES_ERR_HANDLES_EXHAUSTED. */
NotesStatus NSFFormulaCompile(const char *text, uint16_t textLength, NotesMemHandle *formula,
                         uint16_t *formulaLength, uint16_t *errorOffset, uint16_t *errorLength);

/* Formula text of a text literal that stands for exactly `text` (in double quotes, with '"'
 * and '\' escaped), NUL-terminated in out, for building a formula from a program value such
 * as FORM="%s" without letting the value change the formula's meaning.  textLength may be
 * NOTES_NUL_TERMINATED.  *written (may be null) receives the length without the NUL.
 * Returns NOTES_OK, NOTES_ERR_BUFFER_TOO_SMALL (out is then ""), NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_MEMORY. */
NotesStatus NSFFormulaQuoteText(const char *text, uint32_t textLength, char *out, uint32_t outSize,
                           uint32_t *written);

/* Message of the last formula failure in the process (syntax error with its offset, damaged
 * formula, failed evaluation), NUL-terminated, cut at a character boundary to fit; "" when
 * there was none.  Returns the message's full length. */
uint16_t NSFFormulaErrorText(char *buffer, uint16_t bufferSize);

/* Formula text with the meaning of compiled formula bytes (fully parenthesised), for
 * listings, NUL-terminated.  *textLength (may be null) receives its full length.  Returns
 * NOTES_OK, NOTES_ERR_FORMULA_DAMAGED, NOTES_ERR_BUFFER_TOO_SMALL (text cut at a character boundary),
 * NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_MEMORY. */
NotesStatus NSFFormulaDecompile(const void *formula, uint32_t formulaLength, char *text,
                           uint32_t textSize, uint32_t *textLength);

/* Called once per matching note.  A nonzero return stops the search and becomes its status. */
typedef NotesStatus (*NotesSearchProc)(void *context, NotesDbHandle db, NotesNoteId noteId, uint16_t noteClass);

/* Search a database: every (not deleted) note whose class is in classMask, modified after
 * *since (null: any time), and selected by the formula (formula 0: every note), in ascending
 * note-ID order.  view: null (no view).  flags: 0.  *until (may be null) receives the time of
 * the search.  Returns NOTES_OK, the callback's status, NOTES_ERR_FORMULA_EVALUATE and the other
 * formula statuses, NOTES_ERR_INVALID_HANDLE, NOTES_ERR_DB_IO. */
NotesStatus NSFSearch(NotesDbHandle db, NotesMemHandle formula, const char *view, uint16_t flags,
                 uint16_t classMask, const NotesTime *since, NotesSearchProc proc, void *context,
                 NotesTime *until);

/* Find a design note by class (e.g. NOTES_CLASS_AGENT) and name (its "$TITLE" text item,
 * compared without regard to case).  Returns NOTES_OK, NOTES_ERR_DESIGN_NOT_FOUND,
 * NOTES_ERR_INVALID_HANDLE, NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_DB_IO. */
NotesStatus NIFFindDesignNote(NotesDbHandle db, const char *name, uint16_t noteClass, NotesNoteId *noteId);

/* Start a compute context on compiled formula bytes (as stored after the type word of a
 * $Formula value).  The bytes are copied.  flags: 0.  Returns NOTES_OK, NOTES_ERR_FORMULA_DAMAGED,
 * NOTES_ERR_INVALID_ARGUMENT, NOTES_ERR_MEMORY, NOTES_ERR_HANDLES_EXHAUSTED. */
NotesStatus NSFComputeStart(uint16_t flags, const void *formula, uint32_t formulaLength,
                       NotesComputeHandle *compute);

/* Evaluate against a note (FIELD assignments change the note in memory).  Every output may be
 * null: result (a memory block holding the result value, type word first; free with
 * NotesMemFree) and its length, whether the note matches a selection, should be deleted, was
 * modified.  Returns NOTES_OK, NOTES_ERR_FORMULA_EVALUATE, NOTES_ERR_INVALID_HANDLE. */
NotesStatus NSFComputeEvaluate(NotesComputeHandle compute, NotesNoteHandle note, NotesMemHandle *result,
                          uint32_t *resultLength, int *noteMatches, int *noteShouldDelete,
                          int *noteModified);

/* Stop a compute context.  Returns NOTES_OK, NOTES_ERR_INVALID_HANDLE. */
NotesStatus NSFComputeStop(NotesComputeHandle compute);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif /* INOTES_H */
