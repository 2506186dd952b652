/*
 * abi_check.h - byte-level layout checks shared by the plain-C ABI tests.
 *
 * Each check writes a value through a record's field and then looks at the raw bytes of the
 * record: the field must land, little-endian, at exactly the documented offset and width, and
 * no other byte may change. Failures are printed and counted, so one run lists them all.
 */
#ifndef QEL_TESTS_ABI_CHECK_H
#define QEL_TESTS_ABI_CHECK_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

static int abi_failures = 0;

static void abi_fail(const char *what, const char *detail, long a, long b)
{
    fprintf(stderr, "ABI MISMATCH %s: %s (%ld vs %ld)\n", what, detail, a, b);
    ++abi_failures;
}

/* The record's bytes must be zero except [offset, offset+width), which must hold `value`
 * little-endian. */
static void abi_expect_le(const char *what, const void *record, size_t recordSize,
                          size_t offset, size_t width, uint64_t value)
{
    const unsigned char *b = (const unsigned char *)record;
    size_t i;
    if (offset + width > recordSize) {
        abi_fail(what, "field lies outside the record", (long)(offset + width),
                 (long)recordSize);
        return;
    }
    for (i = 0; i < recordSize; ++i) {
        unsigned expect = 0;
        if (i >= offset && i < offset + width)
            expect = (unsigned)((value >> (8 * (i - offset))) & 0xFFu);
        if (b[i] != expect) {
            abi_fail(what, "byte differs at offset", (long)i, (long)b[i]);
            return;
        }
    }
}

/* Writes a distinct pattern into an integer field and checks where its bytes went; then
 * writes -1 and checks that the field reads back negative exactly when it is signed. */
#define ABI_CHECK_INT(Type, field, offset, width, isSigned)                                \
    do {                                                                                   \
        Type rec_;                                                                         \
        uint64_t pattern_ = 0;                                                             \
        size_t k_;                                                                         \
        for (k_ = 0; k_ < (width); ++k_)                                                   \
            pattern_ |= (uint64_t)(0x11u * (k_ + 1)) << (8 * k_);                          \
        if (sizeof(rec_.field) != (width))                                                 \
            abi_fail(#Type "." #field, "width", (long)sizeof(rec_.field), (long)(width));  \
        memset(&rec_, 0, sizeof rec_);                                                     \
        rec_.field = pattern_;                                                             \
        abi_expect_le(#Type "." #field, &rec_, sizeof rec_, (offset), (width), pattern_);  \
        memset(&rec_, 0, sizeof rec_);                                                     \
        rec_.field = -1;                                                                   \
        if (((int64_t)rec_.field < 0) != (isSigned))                                                \
            abi_fail(#Type "." #field, "signedness", (long)((int64_t)rec_.field < 0),               \
                     (long)(isSigned));                                                    \
    } while (0)

/* Writes the first and the last element of a byte-array field and checks both positions. */
#define ABI_CHECK_BYTES(Type, field, offset, length)                                       \
    do {                                                                                   \
        Type rec_;                                                                         \
        if (sizeof(rec_.field) != (length))                                                \
            abi_fail(#Type "." #field, "length", (long)sizeof(rec_.field), (long)(length));\
        memset(&rec_, 0, sizeof rec_);                                                     \
        rec_.field[0] = 0x5A;                                                              \
        abi_expect_le(#Type "." #field "[0]", &rec_, sizeof rec_, (offset), 1, 0x5A);      \
        memset(&rec_, 0, sizeof rec_);                                                     \
        rec_.field[(length) - 1] = 0x3C;                                                   \
        abi_expect_le(#Type "." #field "[last]", &rec_, sizeof rec_,                       \
                      (offset) + (length) - 1, 1, 0x3C);                                   \
    } while (0)

#define ABI_CHECK_SIZE(Type, size)                                                         \
    do {                                                                                   \
        if (sizeof(Type) != (size))                                                        \
            abi_fail(#Type, "size", (long)sizeof(Type), (long)(size));                     \
    } while (0)

#endif /* QEL_TESTS_ABI_CHECK_H */
