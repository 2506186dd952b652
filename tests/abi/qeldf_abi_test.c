/*
 * qeldf_abi_test.c - plain-C check of qeldf.h: record sizes, field offsets, widths and
 * signedness at byte level, the entry points' argument lists and the code constants.
 * Compiled as C11 so that the header is proven usable from C; exits nonzero on any mismatch.
 */
#include "qeldf.h"

#include "abi_check.h"

/* The entry points' argument lists, checked by the C compiler without linking the library:
 * _Generic looks at the type of its (unevaluated) operand only. */
#define SIGNATURE_IS(fn, type) \
    _Static_assert(_Generic(&fn, type: 1, default: 0), #fn " signature")
/* _Generic picks the first branch when the declared type is compatible with the one spelled here,
   so a lost const on a pointed-to argument, another integer width or a changed argument count
   selects default, yields 0 and stops the build. Parameter names and a const on the parameter
   itself are not part of the comparison. */
SIGNATURE_IS(qelDfGetDocDescription,
             int32_t (*)(const int32_t *, int32_t *, int32_t *, QelDfDocDesc *));
/* Both id pointers are non-const here, while the document call above takes its first one as const;
   the two forms are different types, so swapping them fails the assertion. */
SIGNATURE_IS(qelDfGetFolderDescription, int32_t (*)(int32_t *, int32_t *, QelDfFolderDesc *));
SIGNATURE_IS(qelDfCreateFolder, int32_t (*)(int32_t, int32_t, const char *, int32_t, const char *,
                                            int32_t, int32_t *, int32_t));
SIGNATURE_IS(qelDfStoreDoc, int32_t (*)(const int32_t *, int32_t *, int32_t, int32_t, int32_t,
                                        const char *, int32_t, const char *, int32_t));
SIGNATURE_IS(qelDfDeleteDoc, int32_t (*)(const int32_t *, int32_t));
SIGNATURE_IS(qelDfRetrieveDoc, int32_t (*)(const int32_t *, int32_t, int32_t, int32_t, int32_t *,
                                           int32_t));
/* The record type is part of the signature too: void * or another struct in place of const
   QelDfDdd * would not match. */
SIGNATURE_IS(qelDfStoreDDD, int32_t (*)(int32_t, int32_t, int32_t, const QelDfDdd *));
SIGNATURE_IS(qelDfStoreData, int32_t (*)(int32_t, int32_t, int32_t, int32_t, const void *, int32_t,
                                         int32_t *));
SIGNATURE_IS(qelDfRetrieveNext, int32_t (*)(int32_t, int32_t *, QelDfSegmentFlags *, void *,
                                            int32_t *));
SIGNATURE_IS(qelDfAbortHandle, int32_t (*)(int32_t));
SIGNATURE_IS(qelDfDeleteFolder, int32_t (*)(const int32_t *));
SIGNATURE_IS(qelDfCopyDoc, int32_t (*)(const int32_t *, int32_t, const int32_t *, int32_t,
                                       int32_t *));
SIGNATURE_IS(qelDfMoveDoc, int32_t (*)(const int32_t *, int32_t, const int32_t *, int32_t,
                                       int32_t *));
SIGNATURE_IS(qelDfChangeDocDesc, int32_t (*)(const int32_t *, int32_t, const char *, int32_t,
                                             const char *, int32_t));
SIGNATURE_IS(qelDfChangeFolderDesc, int32_t (*)(const int32_t *, const char *, int32_t,
                                                const char *, int32_t));
SIGNATURE_IS(qelDfGetFolderPassword, int32_t (*)(void));
SIGNATURE_IS(qelDfChangeFolderSize, int32_t (*)(void));
/* The identifier has to match the header letter for letter; respelling it on one side alone stops
   the build. */
SIGNATURE_IS(qelDfSetupDynamicStausCallBack, int32_t (*)(void));
SIGNATURE_IS(qelDfInitFIO, int32_t (*)(void));
SIGNATURE_IS(qelDfTermFIO, int32_t (*)(void));
SIGNATURE_IS(qelDfGetBlockDescription,
             int32_t (*)(const int32_t *, int32_t, int32_t *, QelDfBlockDesc *));

/* The two fields fill the record exactly, 4 + 28 = 32, so there is no room for padding.
   QelDfBlockDesc embeds this record and relies on these checks for its inner layout. */
static void check_ddd(void)
{
    ABI_CHECK_SIZE(QelDfDdd, 32);
    /* With width 4 the macro stores 0x44332211 and expects the bytes 11 22 33 44 at offsets 0 to 3
       and zero in the other 28. Since the four bytes differ, a swapped byte order shows up as well
       as a shifted field. */
    ABI_CHECK_INT(QelDfDdd, dataFormat, 0, 4, 1);
    /* The last element lands at 4 + 28 - 1 = 31, the final byte of the record. */
    ABI_CHECK_BYTES(QelDfDdd, description, 4, 28);
}

static void check_segment_flags(void)
{
    ABI_CHECK_SIZE(QelDfSegmentFlags, 12);
    ABI_CHECK_INT(QelDfSegmentFlags, firstSegment, 0, 4, 1);
    ABI_CHECK_INT(QelDfSegmentFlags, endOfBlock, 4, 4, 1);
    ABI_CHECK_INT(QelDfSegmentFlags, endOfRange, 8, 4, 1);
}

/* Offsets add up without gaps: 4 + 1024 = 1028, + 4 = 1032, + 1024 = 2056, + 4 = 2060, + 14 =
   2074, and three more integers end at 2086. As 2074 is not a multiple of 4, ordinary alignment
   would insert two bytes there and give 2088, so the header must keep the record packed. */
static void check_folder_desc(void)
{
    ABI_CHECK_SIZE(QelDfFolderDesc, 2086);
    ABI_CHECK_INT(QelDfFolderDesc, folderId, 0, 4, 1);
    ABI_CHECK_BYTES(QelDfFolderDesc, ownerName, 4, 1024);
    ABI_CHECK_INT(QelDfFolderDesc, ownerNameLength, 1028, 4, 1);
    ABI_CHECK_BYTES(QelDfFolderDesc, title, 1032, 1024);
    ABI_CHECK_INT(QelDfFolderDesc, titleLength, 2056, 4, 1);
    ABI_CHECK_BYTES(QelDfFolderDesc, created, 2060, 14);
    /* An unsigned field turns the stored -1 into 4294967295, which stays positive when widened to
       int64_t; the last argument 0 expects just that. A signed field here would read back as -1
       and be reported. */
    ABI_CHECK_INT(QelDfFolderDesc, allocatedBytes, 2074, 4, 0);
    ABI_CHECK_INT(QelDfFolderDesc, freeBytes, 2078, 4, 0);
    ABI_CHECK_INT(QelDfFolderDesc, documentCount, 2082, 4, 1);
}

/* The same packing rule applies: created ends at 2074, and size and blocks follow directly to
   2082, where natural alignment would give 2084. Unlike in the folder record, the two text lengths
   are unsigned, so the signedness arguments cannot be copied from one to the other. */
static void check_doc_desc(void)
{
    ABI_CHECK_SIZE(QelDfDocDesc, 2082);
    ABI_CHECK_INT(QelDfDocDesc, noteId, 0, 4, 0);
    ABI_CHECK_BYTES(QelDfDocDesc, owner, 4, 1024);
    ABI_CHECK_INT(QelDfDocDesc, ownerLength, 1028, 4, 0);
    ABI_CHECK_BYTES(QelDfDocDesc, comment, 1032, 1024);
    ABI_CHECK_INT(QelDfDocDesc, commentLength, 2056, 4, 0);
    ABI_CHECK_BYTES(QelDfDocDesc, created, 2060, 14);
    ABI_CHECK_INT(QelDfDocDesc, size, 2074, 4, 0);
    ABI_CHECK_INT(QelDfDocDesc, blocks, 2078, 4, 0);
}

static void check_block_desc(void)
{
    ABI_CHECK_SIZE(QelDfBlockDesc, 64);
    ABI_CHECK_INT(QelDfBlockDesc, block, 0, 4, 1);
    ABI_CHECK_INT(QelDfBlockDesc, kind, 4, 4, 1);
    ABI_CHECK_INT(QelDfBlockDesc, size, 8, 4, 0);
    ABI_CHECK_INT(QelDfBlockDesc, problems, 12, 4, 1);
    ABI_CHECK_BYTES(QelDfBlockDesc, name, 16, 16);
    /* The field macros store integers or single bytes and cannot fill a nested struct, so position
       and size are compared instead: 32 + 32 reaches the record's end at 64. */
    if (offsetof(QelDfBlockDesc, ddd) != 32 || sizeof(QelDfDdd) != 32)
        abi_fail("QelDfBlockDesc", "ddd", (long)offsetof(QelDfBlockDesc, ddd), 32L);
}

/* Records are handed over as arrays without gaps: element i starts at i * record size. */
static void check_arrays(void)
{
    /* Looking at the third element doubles a stride error: two padding bytes per record would move
       it by four. */
    QelDfFolderDesc folders[3];
    QelDfDocDesc docs[3];
    const unsigned char *fb = (const unsigned char *)folders;
    const unsigned char *db = (const unsigned char *)docs;
    memset(folders, 0, sizeof folders);
    memset(docs, 0, sizeof docs);
    /* Four different bytes let the test tell the low end from the high end: in memory they read 04
       03 02 01. */
    folders[2].folderId = 0x01020304;
    docs[2].noteId = 0x0A0B0C0Du;
    /* Element 2 starts at 2 * 2086 = 4172, so the low byte is expected at 4172 and the high byte
       at 4175; the whole array takes 6258 bytes. */
    if (sizeof folders != 3 * 2086 || fb[2 * 2086] != 0x04 || fb[2 * 2086 + 3] != 0x01)
        abi_fail("QelDfFolderDesc[]", "array stride", (long)sizeof folders, 3L * 2086);
    /* Here the element starts at 2 * 2082 = 4164 and the high byte is at 4167. */
    if (sizeof docs != 3 * 2082 || db[2 * 2082] != 0x0D || db[2 * 2082 + 3] != 0x0A)
        abi_fail("QelDfDocDesc[]", "array stride", (long)sizeof docs, 3L * 2082);
}

/* Every code of the archive's table, with the number it must carry. */
static void check_codes(void)
{
    /* Each row pairs the header's constant with its number written out again, so renumbering a
       constant in the header is reported rather than followed. A new code is covered only once it
       has a row; the loop takes its count from the array. */
    static const struct {
        int32_t value;
        int32_t expect;
        const char *name;
    } codes[] = {
        {DF_SUCCESS, 0, "DF_SUCCESS"},
        {DF_SEQUENCE_END, 4, "DF_SEQUENCE_END"},
        {DF_FAILURE, -1, "DF_FAILURE"},
        {DF_INVALID_STATUS, 100, "DF_INVALID_STATUS"},
        {DF_PROFILE_ERROR, 101, "DF_PROFILE_ERROR"},
        {DF_FILE_OPEN_ERROR, 102, "DF_FILE_OPEN_ERROR"},
        {DF_READ_ERROR, 104, "DF_READ_ERROR"},
        {DF_MEMORY_ERROR, 105, "DF_MEMORY_ERROR"},
        {DF_SEEK_ERROR, 107, "DF_SEEK_ERROR"},
        {DF_EXPORT_LIMIT_REACHED, 109, "DF_EXPORT_LIMIT_REACHED"},
        {DF_WRITE_ERROR, 110, "DF_WRITE_ERROR"},
        {DF_INVALID_DOC_TYPE, 133, "DF_INVALID_DOC_TYPE"},
        {DF_NO_DB_NAME, 207, "DF_NO_DB_NAME"},
        {DF_DOCUMENT_MAX_REACHED, 208, "DF_DOCUMENT_MAX_REACHED"},
        {DF_NOTES_DB_OPEN_ERROR, 312, "DF_NOTES_DB_OPEN_ERROR"},
        {DF_NOTES_DB_TITLE_ERROR, 313, "DF_NOTES_DB_TITLE_ERROR"},
        {DF_NOTES_SEARCH_ERROR, 314, "DF_NOTES_SEARCH_ERROR"},
        {DF_NOTES_DB_DELETE_ERROR, 315, "DF_NOTES_DB_DELETE_ERROR"},
        {DF_NOTES_DB_COPY_ERROR, 316, "DF_NOTES_DB_COPY_ERROR"},
        {DF_TEMPLATE_OPEN_ERROR, 317, "DF_TEMPLATE_OPEN_ERROR"},
        {DF_NOTES_NOTE_CREATE_ERROR, 321, "DF_NOTES_NOTE_CREATE_ERROR"},
        {DF_FOLDER_NOT_FOUND, 322, "DF_FOLDER_NOT_FOUND"},
        {DF_NOTES_NOTE_UPDATE_ERROR, 323, "DF_NOTES_NOTE_UPDATE_ERROR"},
        {DF_NOTES_NOTE_DELETE_ERROR, 325, "DF_NOTES_NOTE_DELETE_ERROR"},
        {DF_NOTES_ITEM_SETTEXT_ERROR, 341, "DF_NOTES_ITEM_SETTEXT_ERROR"},
        {DF_ATTACH_ERROR, 343, "DF_ATTACH_ERROR"},
        {DF_HOTSPOT_ERROR, 345, "DF_HOTSPOT_ERROR"},
        {DF_NOTES_ITEM_INFO_ERROR, 346, "DF_NOTES_ITEM_INFO_ERROR"},
        {DF_NOTES_ITEM_APPEND_ERROR, 347, "DF_NOTES_ITEM_APPEND_ERROR"},
        {DF_IDTABLE_OPEN_ERROR, 361, "DF_IDTABLE_OPEN_ERROR"},
        {DF_IDTABLE_CREATE_ERROR, 362, "DF_IDTABLE_CREATE_ERROR"},
        {DF_IDTABLE_NOTE_OPEN_ERROR, 363, "DF_IDTABLE_NOTE_OPEN_ERROR"},
        {DF_IDTABLE_WRITE_ERROR, 364, "DF_IDTABLE_WRITE_ERROR"},
        {DF_IDTABLE_DELETE_ERROR, 366, "DF_IDTABLE_DELETE_ERROR"},
        {DF_AGENT_PREPARE_ERROR, 370, "DF_AGENT_PREPARE_ERROR"},
        {DF_AGENT_RUN_ERROR, 371, "DF_AGENT_RUN_ERROR"},
        {DF_NOTES_INIT_ERROR, 390, "DF_NOTES_INIT_ERROR"},
        {DF_NOTES_THREAD_INIT_ERROR, 391, "DF_NOTES_THREAD_INIT_ERROR"},
        {DF_NOT_SUPPORTED, 801, "DF_NOT_SUPPORTED"},
        {DF_INVALID_HANDLE, 805, "DF_INVALID_HANDLE"},
        {DF_DOCUMENT_NOT_FOUND, 901, "DF_DOCUMENT_NOT_FOUND"},
        {DF_FOLDER_OPEN_ERROR, 902, "DF_FOLDER_OPEN_ERROR"},
        {DF_ACCESS_REJECTED, 903, "DF_ACCESS_REJECTED"},
        {DF_DISK_FULL, 904, "DF_DISK_FULL"},
        {DF_INVALID_BLOCK_NUMBER, 906, "DF_INVALID_BLOCK_NUMBER"},
        {DF_SOURCE_FOLDER_NOT_FOUND, 907, "DF_SOURCE_FOLDER_NOT_FOUND"},
        {DF_DEST_FOLDER_NOT_FOUND, 908, "DF_DEST_FOLDER_NOT_FOUND"},
        {DF_SOURCE_ACCESS_REJECTED, 909, "DF_SOURCE_ACCESS_REJECTED"},
        {DF_DEST_ACCESS_REJECTED, 910, "DF_DEST_ACCESS_REJECTED"},
        {DF_FOLDER_NOT_EMPTY, 911, "DF_FOLDER_NOT_EMPTY"},
    };
    size_t i;
    for (i = 0; i < sizeof codes / sizeof codes[0]; ++i) {
        /* The lookup uses the header's value, not the expected number, so a wrong number and a
           wrong name are found separately and one row can report both. */
        const char *name = qelDfCodeName(codes[i].value);
        if (codes[i].value != codes[i].expect)
            abi_fail(codes[i].name, "value", (long)codes[i].value, (long)codes[i].expect);
        /* NULL is tested first because strcmp must not receive it. */
        if (name == NULL || strcmp(name, codes[i].name) != 0)
            abi_fail(codes[i].name, "qelDfCodeName gives another name", (long)codes[i].value,
                     0);
    }
    /* These numbers lie directly beside real codes (4, -1 and 801), so a lookup that rounds or
       matches ranges would be caught. An unknown code has to give NULL, not a placeholder text. */
    if (qelDfCodeName(3) != NULL || qelDfCodeName(-2) != NULL || qelDfCodeName(800) != NULL)
        abi_fail("qelDfCodeName", "names a code that does not exist", 0, 0);
}

int main(void)
{
    check_ddd();
    check_segment_flags();
    check_folder_desc();
    check_doc_desc();
    check_block_desc();
    check_arrays();
    check_codes();
    /* Failed checks only raise the counter, so all groups have run by now. The exit status is a
       plain 1 rather than the count, because POSIX systems keep just its low eight bits and 256
       failures would look like success. */
    if (abi_failures != 0) {
        fprintf(stderr, "%d ABI mismatches\n", abi_failures);
        return 1;
    }
    puts("qeldf.h layout as documented");
    return 0;
}
