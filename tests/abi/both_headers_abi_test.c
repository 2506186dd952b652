/*
 * both_headers_abi_test.c - the two public headers included together into one plain-C
 * translation unit (no clashing names or macros), and the converter's caller records checked
 * at byte level: HoeCnvStatus (20 bytes) and HoeCnvParam (32 bytes), plus its encoding and
 * result codes.
 */
#include "qeldf.h"
#include "qeldnhcv.h"

#include "abi_check.h"

/* The ten fields of HoeCnvStatus are listed in record order and tile it: each offset is the
   previous offset plus the previous width, and the last one ends at 18 + 2 = 20. A field added or
   widened therefore shifts every later row and the size. */
static void check_status(void)
{
    ABI_CHECK_SIZE(HoeCnvStatus, 20);
    ABI_CHECK_INT(HoeCnvStatus, state, 0, 2, 0);
    /* This row shows that the record is packed. With the usual 4-byte alignment the field would
       move from offset 2 to 4 and the record would grow from 20 to 24 bytes. */
    ABI_CHECK_INT(HoeCnvStatus, targetBytes, 2, 4, 0);
    ABI_CHECK_INT(HoeCnvStatus, badLines, 6, 2, 0);
    ABI_CHECK_INT(HoeCnvStatus, srcXRes, 8, 2, 0);
    ABI_CHECK_INT(HoeCnvStatus, srcYRes, 10, 2, 0);
    ABI_CHECK_INT(HoeCnvStatus, reserved, 12, 2, 0);
    ABI_CHECK_INT(HoeCnvStatus, trgXRes, 14, 2, 0);
    ABI_CHECK_INT(HoeCnvStatus, trgYRes, 16, 2, 0);
    ABI_CHECK_INT(HoeCnvStatus, targetLines, 18, 2, 0);
}

/* Every offset here is a multiple of its field's width, so ordinary alignment gives the same 32
   bytes. What these rows pin is the order, width and signedness of the fields. */
static void check_param(void)
{
    ABI_CHECK_SIZE(HoeCnvParam, 32);
    ABI_CHECK_INT(HoeCnvParam, srcWidth, 0, 2, 0);
    ABI_CHECK_INT(HoeCnvParam, srcHeight, 2, 2, 0);
    ABI_CHECK_INT(HoeCnvParam, srcEncoding, 4, 1, 0);
    ABI_CHECK_INT(HoeCnvParam, srcFlags, 5, 1, 0);
    ABI_CHECK_INT(HoeCnvParam, trgEncoding, 6, 1, 0);
    ABI_CHECK_INT(HoeCnvParam, trgFlags, 7, 1, 0);
    ABI_CHECK_INT(HoeCnvParam, minLineBits, 8, 2, 0);
    ABI_CHECK_INT(HoeCnvParam, kFactor, 10, 2, 0);
    ABI_CHECK_INT(HoeCnvParam, stopOnBadLine, 12, 4, 0);
    ABI_CHECK_INT(HoeCnvParam, xTargetUnits, 16, 2, 0);
    ABI_CHECK_INT(HoeCnvParam, xSourceUnits, 18, 2, 0);
    ABI_CHECK_INT(HoeCnvParam, yTargetUnits, 20, 2, 0);
    ABI_CHECK_INT(HoeCnvParam, ySourceUnits, 22, 2, 0);
    /* The two offsets are the signed fields of this record: -1 must read back as -1, where an
       unsigned 16-bit field would give 65535. */
    ABI_CHECK_INT(HoeCnvParam, xOffset, 24, 2, 1);
    ABI_CHECK_INT(HoeCnvParam, yOffset, 26, 2, 1);
    ABI_CHECK_INT(HoeCnvParam, trgWidth, 28, 2, 0);
    ABI_CHECK_INT(HoeCnvParam, trgHeight, 30, 2, 0);
}

static void check_codes(void)
{
    /* Each number is written out beside its constant, so renumbering the header shows up here. The
       name is stored as text because the constant itself leaves only its value for the message. */
    static const struct {
        long value;
        long expect;
        const char *name;
    } codes[] = {
        {ENC_RAW, 0, "ENC_RAW"},
        {ENC_MH, 128, "ENC_MH"},
        {ENC_MR, 129, "ENC_MR"},
        {ENC_MMR, 130, "ENC_MMR"},
        {ENC_RLE, 133, "ENC_RLE"},
        {HOECNV_NO_FREE_HANDLE, 513, "HOECNV_NO_FREE_HANDLE"},
        {HOECNV_BAD_HANDLE, 514, "HOECNV_BAD_HANDLE"},
        {HOECNV_WRONG_STATE, 515, "HOECNV_WRONG_STATE"},
        {HOECNV_NO_MEMORY, 516, "HOECNV_NO_MEMORY"},
        {HOECNV_BAD_SOURCE_LENGTH, 517, "HOECNV_BAD_SOURCE_LENGTH"},
        {HOECNV_BAD_TARGET_LENGTH, 518, "HOECNV_BAD_TARGET_LENGTH"},
        {HOECNV_UNSUPPORTED_ENCODING, 519, "HOECNV_UNSUPPORTED_ENCODING"},
        {HOECNV_BAD_PARAMETER, 520, "HOECNV_BAD_PARAMETER"},
        {HOECNV_BAD_GEOMETRY, 521, "HOECNV_BAD_GEOMETRY"},
        {HOECNV_BAD_DATA, 522, "HOECNV_BAD_DATA"},
        {HOECNV_CARRY_TOO_SMALL, 523, "HOECNV_CARRY_TOO_SMALL"},
        {HOECNV_FAILURE, 524, "HOECNV_FAILURE"},
    };
    size_t i;
    for (i = 0; i < sizeof codes / sizeof codes[0]; ++i)
        if (codes[i].value != codes[i].expect)
            abi_fail(codes[i].name, "value", codes[i].value, codes[i].expect);
}

/* Both libraries' records side by side in one caller structure keep their own layouts. */
static void check_side_by_side(void)
{
    /* The compiler may pad between members, so the start of each record is taken from offsetof and
       only positions inside a record are fixed numbers. */
    struct both_records {
        QelDfDdd ddd;
        HoeCnvStatus status;
        HoeCnvParam param;
    } both;
    memset(&both, 0, sizeof both);
    both.status.targetBytes = 0x01020304u;
    both.param.xOffset = -2;
    {
        const unsigned char *b = (const unsigned char *)&both;
        size_t st = offsetof(struct both_records, status);
        size_t pa = offsetof(struct both_records, param);
        /* 0x01020304 is stored as 04 03 02 01, so its lowest byte belongs at record offset 2 and
           its highest at offset 5. */
        if (b[st + 2] != 0x04 || b[st + 5] != 0x01)
            abi_fail("HoeCnvStatus in a caller struct", "targetBytes bytes", b[st + 2], 4);
        /* -2 in 16 bits is 0xFFFE, which puts FE at offset 24 and FF at offset 25. */
        if (b[pa + 24] != 0xFE || b[pa + 25] != 0xFF)
            abi_fail("HoeCnvParam in a caller struct", "xOffset bytes", b[pa + 24], 0xFE);
    }
}

/* The checks share only the failure counter, so their order is free and a failure in one does not
   keep the next from running. */
int main(void)
{
    check_status();
    check_param();
    check_codes();
    check_side_by_side();
    if (abi_failures != 0) {
        fprintf(stderr, "%d ABI mismatches\n", abi_failures);
        return 1;
    }
    puts("qeldf.h and qeldnhcv.h together; converter records as documented");
    return 0;
}
