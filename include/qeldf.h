/*
 * qeldf.h - public interface of libqeldf.so, the image document archive.
 *
 * A folder is a document database of its own, registered under a folder ID in a folder ID
 * table. A document is a note in a folder's database whose data files are attachments,
 * each one a "block". Through the functions below a caller creates, changes, lists and
 * deletes folders; stores a document over a sequence of calls on a store handle; retrieves
 * its blocks over a sequence of calls on a retrieve handle (which another process may
 * continue); lists a folder's documents; and copies, moves and deletes documents.
 *
 * Usage: store one TIFF file as a document, then read it back (error handling left out):
 *
 *     int32_t folder = 3, h = 0, noteId = 0;
 *     QelDfDdd ddd = {0};  ddd.dataFormat = QELDF_FORMAT_TIF;
 *     qelDfInitFIO();
 *     qelDfStoreDoc(&folder, &h, QELDF_DOCTYPE_BLOCKS, 0, 0, "Ann", 3, "scan", 4);
 *     qelDfStoreDDD(h, 0, 0, &ddd);
 *     qelDfStoreData(h, 1, 1, 1, tiff, tiffLength, &noteId);   // one segment, whole doc
 *
 *     int32_t r = 0, kind, size;  QelDfSegmentFlags fl;
 *     qelDfRetrieveDoc(&folder, noteId, 1, 0, &r, 0);           // blocks 1 .. last
 *     do {
 *         size = sizeof buf;
 *         qelDfRetrieveNext(r, &kind, &fl, buf, &size);      // kind 0: DDD, 102: data
 *     } while (!fl.endOfRange);
 *     qelDfTermFIO();
 *
 * Exported entry points, by original ordinal:
 *    1 qelDfGetDocDescription      2 qelDfGetFolderDescription   3 qelDfCreateFolder
 *    4 qelDfStoreDoc               5 qelDfDeleteDoc              6 qelDfGetFolderPassword
 *    7 qelDfRetrieveDoc            8 qelDfStoreDDD               9 qelDfStoreData
 *   10 qelDfRetrieveNext          11 qelDfAbortHandle           12 qelDfDeleteFolder
 *   13 qelDfCopyDoc               14 qelDfMoveDoc               15 qelDfChangeDocDesc
 *   16 qelDfChangeFolderDesc      17 qelDfChangeFolderSize      18 qelDfSetupDynamicStausCallBack
 *   30 qelDfInitFIO               31 qelDfTermFIO
 * Added by this library, without an original ordinal:
 *      qelDfGetBlockDescription
 * Nothing else is exported; qelDfCodeName below is an inline helper of this header.
 *
 * Calling rules:
 *   1. qelDfInitFIO first (once; again only after qelDfTermFIO). Every other function
 *      except qelDfTermFIO and the three "not supported" entries (6, 17, 18) needs it.
 *      Called before qelDfInitFIO (or after qelDfTermFIO) they change nothing and return
 *      DF_INVALID_STATUS (100); qelDfAbortHandle then returns 0, as it does for any handle
 *      it does not know.
 *   2. Single calls: qelDfCreateFolder, qelDfDeleteFolder, qelDfChangeFolderDesc,
 *      qelDfDeleteDoc, qelDfCopyDoc, qelDfMoveDoc, qelDfChangeDocDesc,
 *      qelDfGetBlockDescription.
 *   3. Store: qelDfStoreDoc gives a store handle (type 1); then qelDfStoreDDD before the
 *      first data file (and again whenever the following files differ); then
 *      qelDfStoreData segment by segment until the segment that carries endOfDocument.
 *   4. Retrieve: qelDfRetrieveDoc gives a retrieve handle (type 3); qelDfRetrieveNext is
 *      called until it reports endOfRange.
 *   5. Listings: qelDfGetFolderDescription and qelDfGetDocDescription are called first with
 *      the caller's handle variable at 0, then with the value they left there, until they
 *      leave -1 (complete) or 0 together with a nonzero code (failed).
 *   6. qelDfAbortHandle may end any open sequence early (not an exported retrieve).
 *   7. qelDfTermFIO last.
 *   A sequence ends with its last call or with its first failure: once a call on a handle
 *   has returned anything but 0 the handle no longer exists (a later call with it gets
 *   DF_INVALID_HANDLE), except after qelDfAbortHandle, which leaves the handle registered
 *   and idle so that the next call on it fails with DF_INVALID_STATUS and releases it.
 *
 * Arguments: every integer is 32-bit; strings come with an explicit length, need not be
 * terminated, and are copied by the library before use. The caller owns every buffer it
 * passes; the library never frees one. A null address where the function must read or
 * write is refused with DF_INVALID_HANDLE (805, argument out of range) before anything is
 * done, except where a function below says otherwise (a null text with length 0 meaning
 * "empty" or "no change", a null descriptor for qelDfStoreDDD giving DF_DOCUMENT_NOT_FOUND).
 * A sequence call refused this way ends its sequence like any other failure.
 *
 * Codes: every function returns a DF_ code, 0 on success; each function lists the codes it
 * can return. Any function that allocates may also return DF_MEMORY_ERROR (105). Functions
 * that open a folder or document operation run a one-time per-process thread set-up of the
 * document database client first; its failure is DF_NOTES_THREAD_INIT_ERROR (391), and the
 * next such call tries again. Opening a sequence or a listing can also fail with
 * DF_NOT_SUPPORTED (801) when no handle number is left.
 *
 * Threading: the library takes no locks; all its state is per process. Callers must not
 * overlap calls from several threads. An exported retrieve is continued by one process at
 * a time. qelDfInitFIO and qelDfTermFIO must not run while another call is in progress.
 */
#ifndef QELDF_H
#define QELDF_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define QELDF_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define QELDF_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* Marks the exported entry points: the library is built with hidden visibility and a linker
 * version script, and a hidden symbol cannot be exported by the script. */
#if defined(__GNUC__)
#define QELDF_API __attribute__((visibility("default")))
#else
#define QELDF_API
#endif

/* ---- Return codes ------------------------------------------------------------------- */

/* A full disk or read-only storage. Wherever a write into a folder database, the folder ID
 * table or an extracted attachment fails because the disk or the database is full, the call
 * returns DF_DISK_FULL (904); because the database or its file system is read-only,
 * DF_ACCESS_REJECTED (903): in place of the code of the step that failed (a deletion's 901,
 * a change's -1, an attachment's 343, a new folder's 207, ...). A temporary file that cannot be
 * made keeps DF_FILE_OPEN_ERROR (102), and a short write of a temporary file DF_WRITE_ERROR
 * (110) or DF_DISK_FULL as each sequence says. The trace holds the system's reason in every
 * case. */

#define DF_SUCCESS                   0    /* success                                            */
#define DF_SEQUENCE_END              4    /* internal: a sequence finished; never returned      */
#define DF_FAILURE                 (-1)   /* failure without a code of its own                  */
#define DF_INVALID_STATUS          100    /* the operation's state does not allow the call      */
#define DF_PROFILE_ERROR           101    /* the settings/profile service failed                */
#define DF_FILE_OPEN_ERROR         102    /* a temporary or data file cannot be made or opened  */
#define DF_READ_ERROR              104    /* a data file or a stored attachment cannot be read  */
#define DF_MEMORY_ERROR            105    /* memory cannot be allocated                         */
#define DF_SEEK_ERROR              107    /* a data file cannot be positioned                   */
#define DF_EXPORT_LIMIT_REACHED    109    /* the limit of exported handles is reached           */
#define DF_WRITE_ERROR             110    /* a file cannot be written                           */
#define DF_INVALID_DOC_TYPE        133    /* document type neither 1 nor 2                      */
#define DF_NO_DB_NAME              207    /* no free database name left for a new folder        */
#define DF_DOCUMENT_MAX_REACHED    208    /* the folder holds the maximum number of documents   */
#define DF_NOTES_DB_OPEN_ERROR     312    /* a folder's database cannot be opened               */
#define DF_NOTES_DB_TITLE_ERROR    313    /* a folder database's title cannot be set            */
#define DF_NOTES_SEARCH_ERROR      314    /* a database search failed                           */
#define DF_NOTES_DB_DELETE_ERROR   315    /* a folder's database cannot be deleted              */
#define DF_NOTES_DB_COPY_ERROR     316    /* the template cannot be copied into a new folder    */
#define DF_TEMPLATE_OPEN_ERROR     317    /* the folder template database cannot be opened      */
#define DF_NOTES_NOTE_CREATE_ERROR 321    /* a note cannot be created (or source agent failed)  */
#define DF_FOLDER_NOT_FOUND        322    /* no folder of that ID in the folder ID table        */
#define DF_NOTES_NOTE_UPDATE_ERROR 323    /* a note cannot be saved (or target agent failed)    */
#define DF_NOTES_NOTE_DELETE_ERROR 325    /* the source note cannot be deleted after a move     */
#define DF_NOTES_ITEM_SETTEXT_ERROR 341   /* an item of a new note cannot be written            */
#define DF_ATTACH_ERROR            343    /* a file cannot be attached, or too many attachments */
#define DF_HOTSPOT_ERROR           345    /* the rich-text rendering of an attachment failed    */
#define DF_NOTES_ITEM_INFO_ERROR   346    /* an item of the source note cannot be read          */
#define DF_NOTES_ITEM_APPEND_ERROR 347    /* an item cannot be appended to the new note         */
#define DF_IDTABLE_OPEN_ERROR      361    /* the folder ID table database cannot be opened      */
#define DF_IDTABLE_CREATE_ERROR    362    /* no entry can be created in the folder ID table     */
#define DF_IDTABLE_NOTE_OPEN_ERROR 363    /* a folder's entry cannot be opened for a change     */
#define DF_IDTABLE_WRITE_ERROR     364    /* a folder's entry cannot be written or saved        */
#define DF_IDTABLE_DELETE_ERROR    366    /* a folder's entry cannot be deleted                 */
#define DF_AGENT_PREPARE_ERROR     370    /* the post-process agent cannot be found or prepared */
#define DF_AGENT_RUN_ERROR         371    /* the post-process agent failed                      */
#define DF_NOTES_INIT_ERROR        390    /* the database client cannot be started or the user
                                             not checked                                        */
#define DF_NOTES_THREAD_INIT_ERROR 391    /* the one-time thread set-up failed                  */
#define DF_NOT_SUPPORTED           801    /* function not provided, or no handle number left    */
#define DF_INVALID_HANDLE          805    /* unknown handle, or an argument out of range        */
#define DF_DOCUMENT_NOT_FOUND      901    /* document, block or descriptor missing; null DDD    */
#define DF_FOLDER_OPEN_ERROR       902    /* folder database not opened (description change)   */
#define DF_ACCESS_REJECTED         903    /* folder read-only, or the user's access too low;
                                             also a read-only database or file system           */
#define DF_DISK_FULL               904    /* a file write wrote fewer bytes than asked, or the
                                             disk or database is full                           */
#define DF_INVALID_BLOCK_NUMBER    906    /* the block range lies outside the document          */
#define DF_SOURCE_FOLDER_NOT_FOUND 907    /* copy/move: source folder not in the table          */
#define DF_DEST_FOLDER_NOT_FOUND   908    /* copy/move: destination folder not in the table     */
#define DF_SOURCE_ACCESS_REJECTED  909    /* copy/move: source may not be read / deleted from   */
#define DF_DEST_ACCESS_REJECTED    910    /* copy/move: destination is folder 0, read-only or
                                             may not be written                                 */
#define DF_FOLDER_NOT_EMPTY        911    /* a folder that holds documents cannot be deleted    */

/* ---- Handle types (the kind of multi-call operation a handle number stands for) ---- */

#define QELDF_HANDLE_STORE        1 /* qelDfStoreDoc .. qelDfStoreData                       */
#define QELDF_HANDLE_FOLDER_LIST  2 /* qelDfGetFolderDescription                             */
#define QELDF_HANDLE_RETRIEVE     3 /* qelDfRetrieveDoc .. qelDfRetrieveNext                 */
#define QELDF_HANDLE_DOC_LIST     4 /* qelDfGetDocDescription                                */
#define QELDF_HANDLE_FIRST     1025 /* first handle number of a process; valid ones >= 1024  */
#define QELDF_LIST_START          0 /* listing handle variable before the first call         */
#define QELDF_LIST_DONE         (-1)/* listing handle variable after the last portion        */

/* ---- Document types of qelDfStoreDoc -------------------------------------------------- */

#define QELDF_DOCTYPE_BLOCKS 1 /* every data file ends at endOfBlock; one block per file   */
#define QELDF_DOCTYPE_SINGLE 2 /* the whole document is one file, ended by endOfDocument   */

/* ---- Kind written by qelDfRetrieveNext ------------------------------------------------ */

#define QELDF_KIND_DDD   0   /* the buffer holds a block's 32-byte data descriptor         */
#define QELDF_KIND_DATA  102 /* the buffer holds a segment of a block's data               */

/* ---- Block kinds and problems of qelDfGetBlockDescription ------------------------------ */

#define QELDF_BLOCK_FILE    1 /* an attached file: its data are the file as stored          */
#define QELDF_BLOCK_TEXT    2 /* a run of rich text: its data are made as plain text when
                                 the block is retrieved                                      */
#define QELDF_BLOCK_GRAPHIC 3 /* a picture held in the rich text: its data are made as TIFF
                                 when the block is retrieved                                 */

#define QELDF_BLOCK_NO_DDD  1 /* no descriptor can be found or made for the block           */
#define QELDF_BLOCK_NO_DATA 2 /* the block's attachment is missing or its file object is
                                 damaged                                                     */

/* ---- Option of qelDfCopyDoc / qelDfMoveDoc -------------------------------------------- */

#define QELDF_COPY_KEEP_CREATED 0 /* the copy takes the source's creation time; any other
                                     value gives it the time of the copy                   */

/* ---- Data format codes (QelDfDdd.dataFormat) and the file extension each gives ------- */

enum {
    QELDF_FORMAT_NONE = 0,    /* "DAT": refused when a stored file starts; a retrieved
                                 block of type DAT carries 0                                */
    QELDF_FORMAT_NOT = 127,   /* "NOT"                                                      */
    QELDF_FORMAT_IMG = 1000,  /* "IMG"  raw image: its descriptor is stored with the file   */
    QELDF_FORMAT_BLA = 1001,  /* "BLA"  raw image: descriptor stored                        */
    QELDF_FORMAT_BLT = 1002,  /* "BLT"  raw image: descriptor stored                        */
    QELDF_FORMAT_BLP = 1003,  /* "BLP"  raw image: descriptor stored                        */
    QELDF_FORMAT_MS = 1010,   /* "MS"                                                       */
    QELDF_FORMAT_TIF = 1011,  /* "TIF"                                                      */
    QELDF_FORMAT_BMP = 1012,  /* "BMP"                                                      */
    QELDF_FORMAT_PCX = 1013,  /* "PCX"                                                      */
    QELDF_FORMAT_DCX = 1014,  /* "DCX"                                                      */
    QELDF_FORMAT_WMF = 1015,  /* "WMF"                                                      */
    QELDF_FORMAT_MET = 1016,  /* "MET"                                                      */
    QELDF_FORMAT_PCL = 1203,  /* "PCL"                                                      */
    QELDF_FORMAT_201 = 1204,  /* "201"                                                      */
    QELDF_FORMAT_PJL = 1205,  /* "PJL"                                                      */
    QELDF_FORMAT_PS = 1206,   /* "PS"                                                       */
    QELDF_FORMAT_ESC = 1209,  /* "ESC"                                                      */
    QELDF_FORMAT_LPS = 1239,  /* "LPS"                                                      */
    QELDF_FORMAT_IPD = 1250,  /* "IPD"                                                      */
    QELDF_FORMAT_PGS = 1251,  /* "PGS"                                                      */
    QELDF_FORMAT_MOD = 1252,  /* "MOD"                                                      */
    QELDF_FORMAT_RPD = 1260,  /* "RPD"                                                      */
    QELDF_FORMAT_ART = 1270,  /* "ART"                                                      */
    QELDF_FORMAT_TXT = 1400   /* "TXT"  text                                                */
};
/* Any other nonzero code is stored with the extension "DAT". */

/* ---- Records handed across the interface: packed, little-endian, no padding ---------- */

#pragma pack(push, 1)

/*
 * Document data descriptor ("DDD"), 32 bytes. Describes one data file: given to
 * qelDfStoreDDD before the file is stored, delivered by qelDfRetrieveNext (kind 0) before
 * each block's data. For the raw image formats 1000..1003 the whole record is stored with
 * the file and returned unchanged; for every other block it is made from the block's file
 * type: dataFormat from the table above, the first 4 bytes of description -1, the rest 0.
 */
typedef struct QelDfDdd {
    int32_t dataFormat;      /* 0: QELDF_FORMAT_* code                                     */
    uint8_t description[28]; /* 4: further description, read by the image helpers only    */
} QelDfDdd;

/*
 * Segment flags written by qelDfRetrieveNext, 12 bytes; each field 0 or 1, all cleared at
 * the start of every call. (qelDfStoreData takes its three flags as plain arguments.)
 */
typedef struct QelDfSegmentFlags {
    int32_t firstSegment; /* 0: this call delivers the first data segment of a block       */
    int32_t endOfBlock;   /* 4: this call delivers the last data segment of a block        */
    int32_t endOfRange;   /* 8: ... the last segment of the last block of the range        */
} QelDfSegmentFlags;

/*
 * Folder description, 2086 bytes, as qelDfGetFolderDescription writes them one after the
 * other into the caller's buffer. Bytes behind a text's terminating zero are unspecified.
 */
typedef struct QelDfFolderDesc {
    int32_t folderId;        /*    0: folder ID                                            */
    char ownerName[1024];    /*    4: owner, native code page, zero-terminated (a longer
                                      stored name is cut to 1023 bytes)                    */
    int32_t ownerNameLength; /* 1028: length of ownerName including its terminating zero   */
    char title[1024];        /* 1032: database title, zero-terminated; empty when unread   */
    int32_t titleLength;     /* 2056: length of title including its zero (1 when empty)    */
    char created[14];        /* 2060: creation time, local, "YYYYMMDDhhmmss", not
                                      terminated; 14 zero bytes when unknown               */
    uint32_t allocatedBytes; /* 2074: bytes allocated by the folder database; 0 unknown    */
    uint32_t freeBytes;      /* 2078: unused bytes inside the folder database; 0 unknown   */
    int32_t documentCount;   /* 2082: documents of the folder's form; 0 when not counted   */
} QelDfFolderDesc;

/*
 * Document description, 2082 bytes, as qelDfGetDocDescription writes them one after the
 * other into the caller's buffer, in ascending note-ID order.
 */
typedef struct QelDfDocDesc {
    uint32_t noteId;        /*    0: the document's note ID                                */
    char owner[1024];       /*    4: owner text, native code page, NOT terminated          */
    uint32_t ownerLength;   /* 1028: bytes of owner in use                                 */
    char comment[1024];     /* 1032: comment text, native code page, NOT terminated        */
    uint32_t commentLength; /* 2056: bytes of comment in use                               */
    char created[14];       /* 2060: creation time, local, "YYYYMMDDhhmmss", not terminated */
    uint32_t size;          /* 2074: the note's size in bytes                              */
    uint32_t blocks;        /* 2078: number of data attachments (descriptor files not
                                     counted)                                              */
} QelDfDocDesc;

/*
 * Block description, 64 bytes, as qelDfGetBlockDescription writes them one after the other
 * into the caller's buffer, in block order.
 */
typedef struct QelDfBlockDesc {
    int32_t block;    /*  0: block number, from 1, as qelDfRetrieveDoc counts them          */
    int32_t kind;     /*  4: QELDF_BLOCK_FILE, QELDF_BLOCK_TEXT or QELDF_BLOCK_GRAPHIC        */
    uint32_t size;    /*  8: file block: bytes of the stored file, which is what a retrieve
                                delivers; text and picture block: bytes of its rich-text
                                records (its data are made only when it is retrieved)        */
    int32_t problems; /* 12: 0, or QELDF_BLOCK_NO_DDD and QELDF_BLOCK_NO_DATA or'ed: a
                                retrieve of this block would fail                            */
    char name[16];    /* 16: block name, zero-terminated: the attachment's name
                                ("QELD001.TIF"), "QELDxxx.TXT" for text, "QELDxxx.TIF" for
                                a picture                                                    */
    QelDfDdd ddd;     /* 32: the descriptor a retrieve delivers before the block's data;
                                all zero with QELDF_BLOCK_NO_DDD                             */
} QelDfBlockDesc;

#pragma pack(pop)

QELDF_STATIC_ASSERT(sizeof(QelDfDdd) == 32, "QelDfDdd is 32 bytes");
QELDF_STATIC_ASSERT(offsetof(QelDfDdd, dataFormat) == 0, "dataFormat at 0");
QELDF_STATIC_ASSERT(offsetof(QelDfDdd, description) == 4, "description at 4");

QELDF_STATIC_ASSERT(sizeof(QelDfSegmentFlags) == 12, "QelDfSegmentFlags is 12 bytes");
QELDF_STATIC_ASSERT(offsetof(QelDfSegmentFlags, firstSegment) == 0, "firstSegment at 0");
QELDF_STATIC_ASSERT(offsetof(QelDfSegmentFlags, endOfBlock) == 4, "endOfBlock at 4");
QELDF_STATIC_ASSERT(offsetof(QelDfSegmentFlags, endOfRange) == 8, "endOfRange at 8");

QELDF_STATIC_ASSERT(sizeof(QelDfFolderDesc) == 2086, "QelDfFolderDesc is 2086 bytes");
QELDF_STATIC_ASSERT(offsetof(QelDfFolderDesc, folderId) == 0, "folderId at 0");
QELDF_STATIC_ASSERT(offsetof(QelDfFolderDesc, ownerName) == 4, "ownerName at 4");
QELDF_STATIC_ASSERT(offsetof(QelDfFolderDesc, ownerNameLength) == 1028, "ownerNameLength at 1028");
QELDF_STATIC_ASSERT(offsetof(QelDfFolderDesc, title) == 1032, "title at 1032");
QELDF_STATIC_ASSERT(offsetof(QelDfFolderDesc, titleLength) == 2056, "titleLength at 2056");
QELDF_STATIC_ASSERT(offsetof(QelDfFolderDesc, created) == 2060, "created at 2060");
QELDF_STATIC_ASSERT(offsetof(QelDfFolderDesc, allocatedBytes) == 2074, "allocatedBytes at 2074");
QELDF_STATIC_ASSERT(offsetof(QelDfFolderDesc, freeBytes) == 2078, "freeBytes at 2078");
QELDF_STATIC_ASSERT(offsetof(QelDfFolderDesc, documentCount) == 2082, "documentCount at 2082");

QELDF_STATIC_ASSERT(sizeof(QelDfDocDesc) == 2082, "QelDfDocDesc is 2082 bytes");
QELDF_STATIC_ASSERT(offsetof(QelDfDocDesc, noteId) == 0, "noteId at 0");
QELDF_STATIC_ASSERT(offsetof(QelDfDocDesc, owner) == 4, "owner at 4");
QELDF_STATIC_ASSERT(offsetof(QelDfDocDesc, ownerLength) == 1028, "ownerLength at 1028");
QELDF_STATIC_ASSERT(offsetof(QelDfDocDesc, comment) == 1032, "comment at 1032");
QELDF_STATIC_ASSERT(offsetof(QelDfDocDesc, commentLength) == 2056, "commentLength at 2056");
QELDF_STATIC_ASSERT(offsetof(QelDfDocDesc, created) == 2060, "created at 2060");
QELDF_STATIC_ASSERT(offsetof(QelDfDocDesc, size) == 2074, "size at 2074");
QELDF_STATIC_ASSERT(offsetof(QelDfDocDesc, blocks) == 2078, "blocks at 2078");

QELDF_STATIC_ASSERT(sizeof(QelDfBlockDesc) == 64, "QelDfBlockDesc is 64 bytes");
QELDF_STATIC_ASSERT(offsetof(QelDfBlockDesc, block) == 0, "block at 0");
QELDF_STATIC_ASSERT(offsetof(QelDfBlockDesc, kind) == 4, "kind at 4");
QELDF_STATIC_ASSERT(offsetof(QelDfBlockDesc, size) == 8, "size at 8");
QELDF_STATIC_ASSERT(offsetof(QelDfBlockDesc, problems) == 12, "problems at 12");
QELDF_STATIC_ASSERT(offsetof(QelDfBlockDesc, name) == 16, "name at 16");
QELDF_STATIC_ASSERT(offsetof(QelDfBlockDesc, ddd) == 32, "ddd at 32");

/* ---- Start and end ------------------------------------------------------------------ */

/*
 * qelDfInitFIO (ordinal 30) - start the library for this process: read the settings,
 * restore the list of handles other processes exported, start the document database
 * client, check the current user and purge temporary files left by earlier runs.
 * Arguments: none.
 * A second call while initialised returns 0 and changes nothing; settings are reread only
 * by a call after qelDfTermFIO.
 * Returns: DF_SUCCESS; DF_PROFILE_ERROR (101) the window-system anchor or the exported-handle
 * profile failed; DF_MEMORY_ERROR (105); DF_NOTES_INIT_ERROR (390) the client did not start,
 * the user name could not be read, "MAILSERVER" is not set, or the address-book lookup
 * failed. After a failure the library is not initialised and holds no handle.
 */
QELDF_API int32_t qelDfInitFIO(void);

/*
 * qelDfTermFIO (ordinal 31) - end the library for this process: stop the client, close the
 * exported-handle profile and drop every handle. Safe to call when not initialised.
 * Returns: DF_SUCCESS always.
 */
QELDF_API int32_t qelDfTermFIO(void);

/* ---- Folders -------------------------------------------------------------------------- */

/*
 * qelDfCreateFolder (ordinal 3) - create a folder: a new database copied from the folder
 * template, titled, and entered in the folder ID table under the lowest free folder ID.
 *   reserved1, reserved2 (in) not read.
 *   ownerName       (in) owner text; may be null when ownerNameLength is 0 (empty owner).
 *   ownerNameLength (in) 0..1024 bytes.
 *   title           (in) title text; may be null when titleLength is 0 (empty title).
 *   titleLength     (in) 0 or more; a title longer than 128 bytes is cut to 127 bytes, or
 *                   fewer so as not to split a character (the database's 128-byte
 *                   information block keeps at most 127 title bytes).
 *   folderId        (out) the new folder ID; written as soon as it is chosen, so it is set
 *                   even when entering the folder in the table fails afterwards.
 *   reserved8       (in) not read.
 * Returns: DF_SUCCESS; DF_INVALID_STATUS (100) not initialised; DF_MEMORY_ERROR (105);
 * DF_NO_DB_NAME (207); DF_NOTES_DB_OPEN_ERROR (312); DF_NOTES_DB_TITLE_ERROR (313);
 * DF_NOTES_SEARCH_ERROR (314) the folder ID table could not be searched for a free ID;
 * DF_NOTES_DB_COPY_ERROR (316); DF_TEMPLATE_OPEN_ERROR (317); DF_IDTABLE_OPEN_ERROR (361);
 * DF_IDTABLE_CREATE_ERROR (362); DF_IDTABLE_WRITE_ERROR (364) (a new database made before
 * the failure is deleted again on 312/313/316/361/362/364, and a table entry whose items could
 * not all be written is not saved); DF_NOTES_THREAD_INIT_ERROR (391); DF_INVALID_HANDLE (805) a
 * negative length, an owner longer than 1024 bytes, a null text with a positive length, or
 * a null folderId. Nothing is created on a refusal with 805.
 */
QELDF_API int32_t qelDfCreateFolder(int32_t reserved1, int32_t reserved2, const char *ownerName,
                                    int32_t ownerNameLength, const char *title, int32_t titleLength,
                                    int32_t *folderId, int32_t reserved8);

/*
 * qelDfChangeFolderDesc (ordinal 16) - change a folder's title, owner, or both. The title is
 * changed first; a failed owner change leaves the new title in place.
 *   folderId        (in) the folder.
 *   ownerName       (in) new owner; null: owner unchanged.
 *   ownerNameLength (in) bytes of ownerName (at most 1024); below 1 with a non-null
 *                   ownerName: the owner becomes empty.
 *   title           (in) new title; null: title unchanged.
 *   titleLength     (in) bytes of title (longer than 128: cut to 127); below 1 with a
 *                   non-null title: the title becomes empty. Needs designer access.
 * Returns: DF_SUCCESS; DF_INVALID_STATUS (100) not initialised; DF_NOTES_DB_OPEN_ERROR (312);
 * DF_NOTES_DB_TITLE_ERROR (313); DF_NOTES_SEARCH_ERROR (314); DF_FOLDER_NOT_FOUND (322);
 * DF_IDTABLE_OPEN_ERROR (361); DF_IDTABLE_NOTE_OPEN_ERROR (363); DF_IDTABLE_WRITE_ERROR
 * (364); DF_NOTES_THREAD_INIT_ERROR (391); DF_INVALID_HANDLE (805) null folderId or an owner
 * longer than 1024 bytes; DF_ACCESS_REJECTED (903) read-only folder, or access below
 * designer (or unreadable) for a title change; an owner-only change needs no access to the
 * database.
 */
QELDF_API int32_t qelDfChangeFolderDesc(const int32_t *folderId, const char *ownerName,
                                        int32_t ownerNameLength, const char *title,
                                        int32_t titleLength);

/*
 * qelDfDeleteFolder (ordinal 12) - delete an empty folder: its database, then its entry.
 *   folderId (in) the folder. Needs manager access to its database.
 * Returns: DF_SUCCESS; DF_INVALID_STATUS (100) not initialised; DF_NOTES_DB_OPEN_ERROR (312);
 * DF_NOTES_SEARCH_ERROR (314); DF_NOTES_DB_DELETE_ERROR (315); DF_FOLDER_NOT_FOUND (322);
 * DF_IDTABLE_OPEN_ERROR (361) and DF_IDTABLE_DELETE_ERROR (366) (the database is then
 * already gone); DF_NOTES_THREAD_INIT_ERROR (391); DF_INVALID_HANDLE (805) null folderId;
 * DF_ACCESS_REJECTED (903) read-only folder or access below manager; DF_FOLDER_NOT_EMPTY (911).
 */
QELDF_API int32_t qelDfDeleteFolder(const int32_t *folderId);

/*
 * qelDfGetFolderDescription (ordinal 2) - list all folders, sorted by folder ID, in portions.
 * The list is a snapshot taken on the first call.
 *   handle      (in/out) 0 on the first call, then the value left by the previous call;
 *               left at -1 when the listing is complete, 0 when it failed.
 *   count       (in/out) in: descriptions the buffer can hold (0 or more); out on the last
 *               portion: descriptions delivered by this call (possibly 0).
 *   descriptions (out) room for count QelDfFolderDesc records; may be null when count is 0.
 * A continuation after qelDfAbortHandle on the listing fails with DF_INVALID_STATUS and
 * ends the listing.
 * Returns: DF_SUCCESS (more remain when *handle is not -1); DF_INVALID_STATUS (100) not
 * initialised, or listing aborted; DF_PROFILE_ERROR (101); DF_MEMORY_ERROR (105);
 * DF_NOTES_SEARCH_ERROR (314) the folder ID table could not be searched;
 * DF_IDTABLE_OPEN_ERROR (361); DF_NOTES_THREAD_INIT_ERROR (391) first call;
 * DF_NOT_SUPPORTED (801) first call, no handle number left; DF_INVALID_HANDLE (805)
 * negative count, unknown handle (also -1 after completion), or a null argument (a null
 * descriptions buffer only with a count above 0). A folder whose database cannot be opened
 * is left out of the list.
 */
QELDF_API int32_t qelDfGetFolderDescription(int32_t *handle, int32_t *count,
                                            QelDfFolderDesc *descriptions);

/* ---- Storing a document ------------------------------------------------------------- */

/*
 * qelDfStoreDoc (ordinal 4) - open a store: create the document (not yet saved) in the
 * folder and set its form, owner and comment.
 *   folderId      (in) the folder. Folder 0 with an owner that is a mail recipient delivers
 *                 the finished document to the mail router's mailbox instead.
 *   handle        (out) the store handle; 0 when the call fails (no handle stays).
 *   documentType  (in) QELDF_DOCTYPE_BLOCKS (1) or QELDF_DOCTYPE_SINGLE (2).
 *   reserved4, reserved5 (in) not read.
 *   owner         (in) owner text; may be null when ownerLength is 0.
 *   ownerLength   (in) 0..32767 bytes.
 *   comment       (in) comment text; may be null when commentLength is 0.
 *   commentLength (in) 0..32767 bytes.
 * Returns: DF_SUCCESS; DF_INVALID_STATUS (100) not initialised; DF_MEMORY_ERROR (105);
 * DF_INVALID_DOC_TYPE (133); DF_DOCUMENT_MAX_REACHED (208); DF_NOTES_DB_OPEN_ERROR (312);
 * DF_NOTES_SEARCH_ERROR (314); DF_NOTES_NOTE_CREATE_ERROR (321); DF_FOLDER_NOT_FOUND (322);
 * DF_NOTES_ITEM_SETTEXT_ERROR (341); DF_IDTABLE_OPEN_ERROR (361);
 * DF_NOTES_THREAD_INIT_ERROR (391); DF_NOT_SUPPORTED (801) no handle number left;
 * DF_INVALID_HANDLE (805) a length outside 0..32767, a null text with a positive length, a
 * null folderId or handle; DF_ACCESS_REJECTED (903) read-only folder or no right to create.
 */
QELDF_API int32_t qelDfStoreDoc(const int32_t *folderId, int32_t *handle, int32_t documentType,
                                int32_t reserved4, int32_t reserved5, const char *owner,
                                int32_t ownerLength, const char *comment, int32_t commentLength);

/*
 * qelDfStoreDDD (ordinal 8) - describe the data files that start after this call (until the
 * next qelDfStoreDDD). At least one must come before the first data segment. May be given
 * at any time during the store; the descriptor item of a raw-image file is written when the
 * file starts, its extension and import filter are taken when it ends.
 *   handle     (in) a store handle.
 *   reserved2, reserved3 (in) not read.
 *   descriptor (in) 32-byte QelDfDdd, copied.
 * Returns: DF_SUCCESS (the store goes on); DF_INVALID_STATUS (100) not initialised;
 * DF_PROFILE_ERROR (101) / DF_MEMORY_ERROR (105) while looking up a number another process
 * exported; DF_INVALID_HANDLE (805) unknown handle or not a store handle;
 * DF_DOCUMENT_NOT_FOUND (901) null descriptor: the store is aborted (nothing saved, its
 * temporary file deleted) and the handle released.
 */
QELDF_API int32_t qelDfStoreDDD(int32_t handle, int32_t reserved2, int32_t reserved3,
                                const QelDfDdd *descriptor);

/*
 * qelDfStoreData (ordinal 9) - hand over one data segment.
 *   handle        (in) a store handle.
 *   firstSegment  (in) nonzero on the first segment of each file (type 1) or of the
 *                 document (type 2), and on no other segment.
 *   endOfBlock    (in) nonzero on the last segment of a file.
 *   endOfDocument (in) nonzero on the last segment of the document (with endOfBlock).
 *   buffer        (in) the segment; may be null when size is 0.
 *   size          (in) bytes in the segment, 0 or more.
 *   noteId        (out) on the call that ends the document: the new note's ID (the copy's
 *                 ID in the mailbox for mail delivery). May be null: the document is then
 *                 stored all the same and its ID not reported.
 * The call that ends the document runs the folder's post-process agent, saves the document
 * and releases the handle. Any failure aborts the store: nothing is saved, the temporary
 * file is deleted and the handle released.
 * Returns: DF_SUCCESS; DF_FAILURE (-1) the descriptor item could not be written;
 * DF_INVALID_STATUS (100) not initialised, no descriptor given yet (or code 0), wrong
 * segment flags, an aborted or finished store; DF_PROFILE_ERROR (101) / DF_MEMORY_ERROR
 * (105) while looking up a number another process exported; DF_FILE_OPEN_ERROR (102);
 * DF_MEMORY_ERROR (105); DF_WRITE_ERROR (110); DF_NOTES_DB_OPEN_ERROR (312) mailbox;
 * DF_NOTES_NOTE_UPDATE_ERROR (323); DF_ATTACH_ERROR (343); DF_HOTSPOT_ERROR (345);
 * DF_AGENT_PREPARE_ERROR (370); DF_AGENT_RUN_ERROR (371); DF_INVALID_HANDLE (805) unknown
 * handle, not a store handle, negative size, or a null buffer with a positive size;
 * DF_DISK_FULL (904).
 */
QELDF_API int32_t qelDfStoreData(int32_t handle, int32_t firstSegment, int32_t endOfBlock,
                                 int32_t endOfDocument, const void *buffer, int32_t size,
                                 int32_t *noteId);

/* ---- Retrieving a document ---------------------------------------------------------- */

/*
 * qelDfRetrieveDoc (ordinal 7) - open a retrieve of blocks firstBlock..lastBlock of a
 * document. All extraction happens here; the data then wait in temporary files.
 *   folderId   (in) the folder.
 *   noteId     (in) the document.
 *   firstBlock (in) first block, counted from 1.
 *   lastBlock  (in) last block; 0: through the document's last block.
 *   handle     (out) the retrieve handle; 0 when the call fails.
 *   exportFlag (in) nonzero: export the handle so that another process that starts later
 *              can continue the retrieve with the same number; that number is one that no
 *              stored export holds (chosen under the profile's lock), so a continuation
 *              gets this retrieve or a refusal.
 * Returns: DF_SUCCESS; DF_FAILURE (-1) the pre-process agent could not be run, or a block's
 * descriptor could not be found or made; DF_INVALID_STATUS (100) not initialised;
 * DF_PROFILE_ERROR (101); DF_FILE_OPEN_ERROR (102); DF_READ_ERROR (104) a block's stored
 * attachment is damaged (the document is there); DF_MEMORY_ERROR (105);
 * DF_EXPORT_LIMIT_REACHED (109); DF_WRITE_ERROR (110); DF_NOTES_DB_OPEN_ERROR (312);
 * DF_NOTES_SEARCH_ERROR (314); DF_FOLDER_NOT_FOUND (322); DF_IDTABLE_OPEN_ERROR (361);
 * DF_NOTES_THREAD_INIT_ERROR (391); DF_NOT_SUPPORTED (801) no handle number left;
 * DF_INVALID_HANDLE (805) null folderId or handle, or the export failed to find the entry;
 * DF_DOCUMENT_NOT_FOUND (901) no such document or block; DF_ACCESS_REJECTED (903);
 * DF_DISK_FULL (904); DF_INVALID_BLOCK_NUMBER (906). A failed call leaves no temporary file behind.
 */
QELDF_API int32_t qelDfRetrieveDoc(const int32_t *folderId, int32_t noteId, int32_t firstBlock,
                                   int32_t lastBlock, int32_t *handle, int32_t exportFlag);

/*
 * qelDfRetrieveNext (ordinal 10) - deliver the next piece: for each block first its DDD
 * (kind QELDF_KIND_DDD, in one call), then its data in segments (kind QELDF_KIND_DATA).
 *   handle (in) a retrieve handle (also one exported by another process).
 *   kind   (out) QELDF_KIND_DDD or QELDF_KIND_DATA.
 *   flags  (out) segment flags; endOfRange marks the last call of the sequence, which
 *          deletes the temporary files and releases the handle.
 *   buffer (out) receives the piece; must hold at least 32 bytes, or the rest of a DDD is
 *          lost.
 *   size   (in/out) in: capacity of buffer (0 or more); out: bytes delivered. A capacity
 *          of 0 where a data segment is due delivers nothing: DF_SUCCESS, kind
 *          QELDF_KIND_DATA, size 0, all three flags 0, and the sequence stays where it is (the
 *          next call with room delivers that segment); an empty block still ends on it.
 * Any failure ends the sequence: temporary files deleted, the handle (and its export)
 * removed.
 * Exported handles: the first call in a process that started after the export imports the
 * stored entry; an entry that is not exactly a retrieve entry of this library for that
 * number (size, type, number, block range, state) is refused with DF_INVALID_HANDLE and
 * removed, with its recorded names and files, since nobody can continue it. The file names
 * recorded for it must all be this library's own temporary files inside the export
 * directory; any other name (another directory, a link, another name pattern) or a recorded
 * block count that does not match the range refuses the load with DF_PROFILE_ERROR. The
 * export directory is then opened once, and every file is opened and deleted relative to it,
 * never through a link, and only when it is the file recorded (device and inode): no file
 * outside is read or deleted, and a file deleted or replaced behind any retrieve ends it
 * with DF_FILE_OPEN_ERROR.
 * Returns: DF_SUCCESS; DF_INVALID_STATUS (100) not initialised, aborted or finished
 * retrieve; DF_PROFILE_ERROR (101) the data-file-name profile cannot be used or names a file
 * that is refused; DF_FILE_OPEN_ERROR (102); DF_READ_ERROR (104); DF_MEMORY_ERROR (105);
 * DF_SEEK_ERROR (107); DF_INVALID_HANDLE (805) unknown handle, not a retrieve handle, a
 * refused exported entry, negative size or a null argument; DF_DOCUMENT_NOT_FOUND (901) the
 * next block's descriptor file is missing.
 */
QELDF_API int32_t qelDfRetrieveNext(int32_t handle, int32_t *kind, QelDfSegmentFlags *flags,
                                    void *buffer, int32_t *size);

/* ---- Listing documents ---------------------------------------------------------------- */

/*
 * qelDfGetDocDescription (ordinal 1) - list a folder's documents in ascending note-ID order,
 * in portions. The folder's database stays open from the first call to the last.
 *   folderId     (in) the folder; every call of one listing must name the same folder.
 *   handle       (in/out) 0 on the first call, then the value left by the previous call;
 *                left at -1 when complete, 0 when the listing failed.
 *   count        (in/out) in: records the buffer can hold (0 or more); out on the last
 *                portion: records delivered by this call (possibly 0). On DF_SUCCESS with
 *                the listing still open exactly count records were delivered.
 *   descriptions (out) room for count QelDfDocDesc records; may be null when count is 0.
 * A folder may hold any number of documents; all are listed. A continuation that names
 * another folder than the first call, or follows qelDfAbortHandle, fails with
 * DF_INVALID_STATUS and ends the listing.
 * Returns: DF_SUCCESS; DF_FAILURE (-1) the search failed or a description could not be
 * made; DF_INVALID_STATUS (100) not initialised, listing aborted, or another folder;
 * DF_PROFILE_ERROR (101); DF_FILE_OPEN_ERROR (102) negative count or the folder's database
 * cannot be opened; DF_MEMORY_ERROR (105); DF_NOTES_SEARCH_ERROR (314);
 * DF_FOLDER_NOT_FOUND (322); DF_IDTABLE_OPEN_ERROR (361); DF_NOTES_THREAD_INIT_ERROR (391)
 * first call; DF_NOT_SUPPORTED (801) first call, no handle number left; DF_INVALID_HANDLE
 * (805) negative folder ID, unknown handle (also -1 after completion) or a null argument;
 * DF_ACCESS_REJECTED (903) the user may not read the folder.
 */
QELDF_API int32_t qelDfGetDocDescription(const int32_t *folderId, int32_t *handle, int32_t *count,
                                         QelDfDocDesc *descriptions);

/*
 * qelDfGetBlockDescription (no original ordinal) - list a document's blocks, numbered as
 * qelDfRetrieveDoc numbers them, each with its kind, size, name and descriptor, without
 * retrieving them: nothing is extracted, converted or written, no temporary file stays, and
 * the pre-process agent does not run (the listing shows the document as stored).
 *   folderId (in) the folder.
 *   noteId   (in) the document, 0 or greater.
 *   count    (in/out) in: records blocks can hold (0 or more); out: the number of blocks of
 *            the document. The first min(in, out) records are written; a caller whose
 *            buffer was too small calls again with room for all (count 0 asks for the
 *            number alone).
 *   blocks   (out) room for count QelDfBlockDesc records; may be null when count is 0.
 * Returns: DF_SUCCESS; DF_INVALID_STATUS (100) not initialised; DF_READ_ERROR (104) the
 * document's body cannot be read or walked; DF_MEMORY_ERROR (105); DF_NOTES_DB_OPEN_ERROR
 * (312); DF_NOTES_SEARCH_ERROR (314); DF_FOLDER_NOT_FOUND (322); DF_IDTABLE_OPEN_ERROR
 * (361); DF_NOTES_THREAD_INIT_ERROR (391); DF_INVALID_HANDLE (805) a null folderId or
 * count, a negative count or noteId, or a null blocks with a positive count;
 * DF_DOCUMENT_NOT_FOUND (901) no such document; DF_ACCESS_REJECTED (903) the user may not
 * read the folder.
 */
QELDF_API int32_t qelDfGetBlockDescription(const int32_t *folderId, int32_t noteId,
                                           int32_t *count, QelDfBlockDesc *blocks);

/* ---- Document maintenance ----------------------------------------------------------- */

/*
 * qelDfDeleteDoc (ordinal 5) - delete a document.
 *   folderId (in) the folder (folder 0 is not treated specially).
 *   noteId   (in) the document.
 * Returns: DF_SUCCESS; DF_INVALID_STATUS (100) not initialised; DF_MEMORY_ERROR (105);
 * DF_NOTES_DB_OPEN_ERROR (312); DF_NOTES_SEARCH_ERROR (314); DF_FOLDER_NOT_FOUND (322);
 * DF_IDTABLE_OPEN_ERROR (361); DF_NOTES_THREAD_INIT_ERROR (391); DF_INVALID_HANDLE (805)
 * null folderId; DF_DOCUMENT_NOT_FOUND (901) no such document or it could not be deleted;
 * DF_ACCESS_REJECTED (903) read-only folder or no right to delete.
 */
QELDF_API int32_t qelDfDeleteDoc(const int32_t *folderId, int32_t noteId);

/*
 * qelDfCopyDoc (ordinal 13) - copy a document into another folder, under that folder's item
 * names and form, running the source's pre-process and the destination's post-process
 * agent. The source may be read-only.
 *   sourceFolderId      (in) folder of the document.
 *   noteId              (in) the document.
 *   destinationFolderId (in) target folder; never folder 0.
 *   option              (in) QELDF_COPY_KEEP_CREATED (0): the copy keeps the source's
 *                       creation time; other values: the copy's own.
 *   newNoteId           (out) the copy's note ID, written only on success.
 * A failed copy leaves no new document.
 * Returns: DF_SUCCESS; DF_INVALID_STATUS (100) not initialised; DF_FILE_OPEN_ERROR (102)
 * an attachment could not pass through its temporary file; DF_MEMORY_ERROR (105);
 * DF_NOTES_DB_OPEN_ERROR (312); DF_NOTES_NOTE_CREATE_ERROR (321) also pre-process agent;
 * DF_NOTES_NOTE_UPDATE_ERROR (323) also post-process agent; DF_NOTES_ITEM_SETTEXT_ERROR (341);
 * DF_NOTES_ITEM_INFO_ERROR (346) an item is unreadable or the owner, comment or content item
 * is missing; DF_NOTES_ITEM_APPEND_ERROR (347); DF_NOTES_THREAD_INIT_ERROR (391);
 * DF_INVALID_HANDLE (805) a null argument; DF_DOCUMENT_NOT_FOUND (901);
 * DF_SOURCE_FOLDER_NOT_FOUND (907); DF_DEST_FOLDER_NOT_FOUND (908);
 * DF_SOURCE_ACCESS_REJECTED (909) the source may not be read; DF_DEST_ACCESS_REJECTED (910)
 * destination is folder 0, read-only, or may not be written.
 */
QELDF_API int32_t qelDfCopyDoc(const int32_t *sourceFolderId, int32_t noteId,
                               const int32_t *destinationFolderId, int32_t option,
                               int32_t *newNoteId);

/*
 * qelDfMoveDoc (ordinal 14) - as qelDfCopyDoc, then delete the source document. The source
 * folder must not be read-only and the user must be allowed to delete in it.
 * Returns: the codes of qelDfCopyDoc, with DF_SOURCE_ACCESS_REJECTED (909) for a read-only
 * source or no right to delete there, and DF_NOTES_NOTE_DELETE_ERROR (325) when the source
 * could not be deleted after the copy was saved (both documents then exist).
 */
QELDF_API int32_t qelDfMoveDoc(const int32_t *sourceFolderId, int32_t noteId,
                               const int32_t *destinationFolderId, int32_t option,
                               int32_t *newNoteId);

/*
 * qelDfChangeDocDesc (ordinal 15) - replace a document's owner text, comment text, or both.
 *   folderId      (in) the folder.
 *   noteId        (in) the document, 0 or greater.
 *   owner         (in) new owner; null (with length 0): unchanged.
 *   ownerLength   (in) 0..32767; 0 with a non-null owner: the owner becomes empty.
 *   comment       (in) new comment; null (with length 0): unchanged.
 *   commentLength (in) 0..32767; 0 with a non-null comment: the comment becomes empty.
 * Returns: DF_SUCCESS; DF_FAILURE (-1) a length outside 0..32767, a null text with a
 * positive length, an item that could not be set or a save that failed;
 * DF_INVALID_STATUS (100) not initialised; DF_NOTES_SEARCH_ERROR (314);
 * DF_FOLDER_NOT_FOUND (322); DF_IDTABLE_OPEN_ERROR (361); DF_NOTES_THREAD_INIT_ERROR (391);
 * DF_INVALID_HANDLE (805) negative noteId or null folderId; DF_DOCUMENT_NOT_FOUND (901);
 * DF_FOLDER_OPEN_ERROR (902); DF_ACCESS_REJECTED (903) read-only folder or access below
 * author.
 */
QELDF_API int32_t qelDfChangeDocDesc(const int32_t *folderId, int32_t noteId,
                                     const char *owner, int32_t ownerLength,
                                     const char *comment, int32_t commentLength);

/* ---- Handles ---------------------------------------------------------------------------- */

/*
 * qelDfAbortHandle (ordinal 11) - end an open store, retrieve or listing early: what it
 * holds is closed, freed or deleted and nothing is saved. The handle stays registered but
 * idle; the next call with it fails with DF_INVALID_STATUS (100) and releases it. An
 * exported retrieve handle, and any number the process does not know (0, -1 included), are
 * left alone.
 *   handle (in) any handle number.
 * Returns: DF_SUCCESS always.
 */
QELDF_API int32_t qelDfAbortHandle(int32_t handle);

/* ---- Entries kept for their ordinals ---------------------------------------------- */

/*
 * qelDfGetFolderPassword (ordinal 6), qelDfChangeFolderSize (ordinal 17),
 * qelDfSetupDynamicStausCallBack (ordinal 18) - not provided. They read no argument, need
 * no initialisation and trace nothing.
 * Returns: DF_NOT_SUPPORTED (801) always.
 */
QELDF_API int32_t qelDfGetFolderPassword(void);
QELDF_API int32_t qelDfChangeFolderSize(void);
QELDF_API int32_t qelDfSetupDynamicStausCallBack(void);

/* ---- Code names (inline helper of this header, not an export) -------------------- */

/* The constant name of a DF_ code ("DF_FOLDER_NOT_FOUND"), or null for an unknown code. */
static inline const char *qelDfCodeName(int32_t code)
{
    switch (code) {
#define QELDF_CODE_CASE(name) case name: return #name;
    QELDF_CODE_CASE(DF_SUCCESS)
    QELDF_CODE_CASE(DF_SEQUENCE_END)
    QELDF_CODE_CASE(DF_FAILURE)
    QELDF_CODE_CASE(DF_INVALID_STATUS)
    QELDF_CODE_CASE(DF_PROFILE_ERROR)
    QELDF_CODE_CASE(DF_FILE_OPEN_ERROR)
    QELDF_CODE_CASE(DF_READ_ERROR)
    QELDF_CODE_CASE(DF_MEMORY_ERROR)
    QELDF_CODE_CASE(DF_SEEK_ERROR)
    QELDF_CODE_CASE(DF_EXPORT_LIMIT_REACHED)
    QELDF_CODE_CASE(DF_WRITE_ERROR)
    QELDF_CODE_CASE(DF_INVALID_DOC_TYPE)
    QELDF_CODE_CASE(DF_NO_DB_NAME)
    QELDF_CODE_CASE(DF_DOCUMENT_MAX_REACHED)
    QELDF_CODE_CASE(DF_NOTES_DB_OPEN_ERROR)
    QELDF_CODE_CASE(DF_NOTES_DB_TITLE_ERROR)
    QELDF_CODE_CASE(DF_NOTES_SEARCH_ERROR)
    QELDF_CODE_CASE(DF_NOTES_DB_DELETE_ERROR)
    QELDF_CODE_CASE(DF_NOTES_DB_COPY_ERROR)
    QELDF_CODE_CASE(DF_TEMPLATE_OPEN_ERROR)
    QELDF_CODE_CASE(DF_NOTES_NOTE_CREATE_ERROR)
    QELDF_CODE_CASE(DF_FOLDER_NOT_FOUND)
    QELDF_CODE_CASE(DF_NOTES_NOTE_UPDATE_ERROR)
    QELDF_CODE_CASE(DF_NOTES_NOTE_DELETE_ERROR)
    QELDF_CODE_CASE(DF_NOTES_ITEM_SETTEXT_ERROR)
    QELDF_CODE_CASE(DF_ATTACH_ERROR)
    QELDF_CODE_CASE(DF_HOTSPOT_ERROR)
    QELDF_CODE_CASE(DF_NOTES_ITEM_INFO_ERROR)
    QELDF_CODE_CASE(DF_NOTES_ITEM_APPEND_ERROR)
    QELDF_CODE_CASE(DF_IDTABLE_OPEN_ERROR)
    QELDF_CODE_CASE(DF_IDTABLE_CREATE_ERROR)
    QELDF_CODE_CASE(DF_IDTABLE_NOTE_OPEN_ERROR)
    QELDF_CODE_CASE(DF_IDTABLE_WRITE_ERROR)
    QELDF_CODE_CASE(DF_IDTABLE_DELETE_ERROR)
    QELDF_CODE_CASE(DF_AGENT_PREPARE_ERROR)
    QELDF_CODE_CASE(DF_AGENT_RUN_ERROR)
    QELDF_CODE_CASE(DF_NOTES_INIT_ERROR)
    QELDF_CODE_CASE(DF_NOTES_THREAD_INIT_ERROR)
    QELDF_CODE_CASE(DF_NOT_SUPPORTED)
    QELDF_CODE_CASE(DF_INVALID_HANDLE)
    QELDF_CODE_CASE(DF_DOCUMENT_NOT_FOUND)
    QELDF_CODE_CASE(DF_FOLDER_OPEN_ERROR)
    QELDF_CODE_CASE(DF_ACCESS_REJECTED)
    QELDF_CODE_CASE(DF_DISK_FULL)
    QELDF_CODE_CASE(DF_INVALID_BLOCK_NUMBER)
    QELDF_CODE_CASE(DF_SOURCE_FOLDER_NOT_FOUND)
    QELDF_CODE_CASE(DF_DEST_FOLDER_NOT_FOUND)
    QELDF_CODE_CASE(DF_SOURCE_ACCESS_REJECTED)
    QELDF_CODE_CASE(DF_DEST_ACCESS_REJECTED)
    QELDF_CODE_CASE(DF_FOLDER_NOT_EMPTY)
#undef QELDF_CODE_CASE
    default:
        return 0;
    }
}

#ifdef __cplusplus
}
#endif

#endif /* QELDF_H */
