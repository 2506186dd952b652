// qeldf_abi_test.cc - the archive's public records and entry points seen from C++: every
// record field is checked at byte level in both directions (written through the struct and
// found at its offset; bytes placed at the offset and read through the struct), the entry
// points keep their documented argument lists, and every code has its name.

#include "qeldf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// One integer field of a record: where it lies, how wide it is, and accessors that go
// through the struct (so the compiler's idea of the layout is what gets tested).
struct IntField {
    // Built by the macro as record, dot, field, for example QelDfDdd.dataFormat; the suite turns
    // it into the test's name, so two rows for the same field would clash.
    const char *name;
    // Sizes the buffer for the whole record, not just the field, so a write that strays anywhere
    // in the record is seen.
    std::size_t recordSize;
    std::size_t offset;
    std::size_t width;
    bool isSigned;
    // Plain function pointers suffice because the lambdas that fill them capture nothing; each one
    // has its record and field types fixed by the macro.
    void (*set)(void *record, int64_t value);
    int64_t (*get)(const void *record);
};

// The offset is typed by hand, while size, width and signedness come from the compiler. Taking the
// offset from offsetof instead would compare the compiler's layout with itself and prove nothing.
#define INT_FIELD(Rec, field, off)                                                        \
    IntField {                                                                            \
        #Rec "." #field, sizeof(Rec), off, sizeof(Rec::field),                            \
            std::is_signed_v<decltype(Rec::field)>,                                       \
            [](void *r, int64_t v) {                                                      \
                static_cast<Rec *>(r)->field = static_cast<decltype(Rec::field)>(v);      \
            },                                                                            \
            [](const void *r) { return static_cast<int64_t>(static_cast<const Rec *>(r)->field); } \
    }

// A distinct little-endian pattern of `width` bytes: 0x11, 0x22, ...
uint64_t Pattern(std::size_t width) {
    // Pattern(4) gives 0x44332211, so the lowest byte, 0x11, comes first in memory on a
    // little-endian machine. All bytes differ and none is zero, so a swapped, shifted or missing
    // byte shows. Width must not exceed 8, the size of the result.
    uint64_t p = 0;
    // The widening to 64 bits comes before the shift; shifting a plain int by 32 or more would be
    // undefined.
    for (std::size_t k = 0; k < width; ++k) p |= uint64_t(0x11 * (k + 1)) << (8 * k);
    return p;
}

class IntFieldLayout : public ::testing::TestWithParam<IntField> {};

TEST_P(IntFieldLayout, WrittenThroughStructLandsAtOffset) {
    const IntField &f = GetParam();
    // The zero background makes any byte touched outside the field visible, since no pattern byte
    // is zero.
    std::vector<unsigned char> rec(f.recordSize, 0);
    const uint64_t pattern = Pattern(f.width);
    f.set(rec.data(), static_cast<int64_t>(pattern));
    for (std::size_t i = 0; i < rec.size(); ++i) {
        unsigned expect = 0;
        // For an offset of 1028 and a width of 4, bytes 1028 to 1031 must hold 0x11, 0x22, 0x33,
        // 0x44 and all other bytes must stay zero.
        if (i >= f.offset && i < f.offset + f.width)
            expect = static_cast<unsigned>((pattern >> (8 * (i - f.offset))) & 0xFF);
        // Stops at the first wrong byte, because one misplaced field would otherwise report a
        // failure for several bytes.
        ASSERT_EQ(rec[i], expect) << "byte " << i;
    }
}

TEST_P(IntFieldLayout, BytesAtOffsetReadThroughStruct) {
    const IntField &f = GetParam();
    // Filled with 0xEE rather than zero, so a read that reaches into a neighbouring byte changes
    // the value instead of adding harmless zeros.
    std::vector<unsigned char> rec(f.recordSize, 0xEE);
    // All-ones in the field's bytes reads -1 for a signed field, the maximum otherwise.
    std::memset(rec.data() + f.offset, 0xFF, f.width);
    // A four-byte unsigned field expects (1 << 32) - 1 = 4294967295, while a signed one is
    // sign-extended to -1. Width 8 is chosen separately because shifting a 64-bit value by 64 is
    // undefined.
    const int64_t expectAllOnes =
        f.isSigned ? -1 : static_cast<int64_t>((f.width == 8 ? ~0ull : (1ull << (8 * f.width)) - 1));
    EXPECT_EQ(f.get(rec.data()), expectAllOnes);
    // A pattern reads back little-endian.
    const uint64_t pattern = Pattern(f.width);
    // Overwrites all the 0xFF bytes of the step before, so nothing of it can leak into the second
    // read.
    for (std::size_t k = 0; k < f.width; ++k)
        rec[f.offset + k] = static_cast<unsigned char>((pattern >> (8 * k)) & 0xFF);
    // A four-byte pattern has 0x44 as its top byte, so its sign bit is clear and signed and
    // unsigned fields alike widen to the same 64-bit value.
    EXPECT_EQ(static_cast<uint64_t>(f.get(rec.data())), pattern);
}

// Each row runs both layout tests. The stretches between these integers, such as bytes 4 to 1027
// of QelDfFolderDesc, are the byte arrays checked further down. Offset 2074 is no multiple of
// four: it follows directly on a 14-byte array at 2060, so padding after that array would break
// these rows.
INSTANTIATE_TEST_SUITE_P(
    Records, IntFieldLayout,
    ::testing::Values(INT_FIELD(QelDfDdd, dataFormat, 0),
                      INT_FIELD(QelDfSegmentFlags, firstSegment, 0),
                      INT_FIELD(QelDfSegmentFlags, endOfBlock, 4),
                      INT_FIELD(QelDfSegmentFlags, endOfRange, 8),
                      INT_FIELD(QelDfFolderDesc, folderId, 0),
                      INT_FIELD(QelDfFolderDesc, ownerNameLength, 1028),
                      INT_FIELD(QelDfFolderDesc, titleLength, 2056),
                      INT_FIELD(QelDfFolderDesc, allocatedBytes, 2074),
                      INT_FIELD(QelDfFolderDesc, freeBytes, 2078),
                      INT_FIELD(QelDfFolderDesc, documentCount, 2082),
                      INT_FIELD(QelDfDocDesc, noteId, 0),
                      INT_FIELD(QelDfDocDesc, ownerLength, 1028),
                      INT_FIELD(QelDfDocDesc, commentLength, 2056),
                      INT_FIELD(QelDfDocDesc, size, 2074),
                      INT_FIELD(QelDfDocDesc, blocks, 2078),
                      INT_FIELD(QelDfBlockDesc, block, 0),
                      INT_FIELD(QelDfBlockDesc, kind, 4),
                      INT_FIELD(QelDfBlockDesc, size, 8),
                      INT_FIELD(QelDfBlockDesc, problems, 12)),
    [](const ::testing::TestParamInfo<IntField> &info) {
        std::string n = info.param.name;
        // GoogleTest accepts only letters, digits and underscores in a parameter's name, so
        // QelDfDdd.dataFormat becomes QelDfDdd_dataFormat.
        for (char &c : n)
            if (c == '.') c = '_';
        return n;
    });

// Signedness and width are part of the contract, not only the offsets.
TEST(RecordFieldTypes, WidthsAndSignednessAsDocumented) {
    struct Case {
        const char *name;
        std::size_t width;
        bool isSigned;
        IntField field;
    };
    // The layout tests take width and signedness from the struct itself and so adapt to a changed
    // type. Here both are written out, and a field that turned from signed to unsigned would fail.
    const Case cases[] = {
        {"dataFormat", 4, true, INT_FIELD(QelDfDdd, dataFormat, 0)},
        {"folderId", 4, true, INT_FIELD(QelDfFolderDesc, folderId, 0)},
        {"ownerNameLength", 4, true, INT_FIELD(QelDfFolderDesc, ownerNameLength, 1028)},
        {"allocatedBytes", 4, false, INT_FIELD(QelDfFolderDesc, allocatedBytes, 2074)},
        {"documentCount", 4, true, INT_FIELD(QelDfFolderDesc, documentCount, 2082)},
        {"noteId", 4, false, INT_FIELD(QelDfDocDesc, noteId, 0)},
        {"ownerLength", 4, false, INT_FIELD(QelDfDocDesc, ownerLength, 1028)},
        {"blocks", 4, false, INT_FIELD(QelDfDocDesc, blocks, 2078)},
        {"endOfRange", 4, true, INT_FIELD(QelDfSegmentFlags, endOfRange, 8)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.field.width, c.width);
        EXPECT_EQ(c.field.isSigned, c.isSigned);
    }
}

// Byte-array fields: first and last byte at the documented positions, exact length.
struct BytesField {
    const char *name;
    std::size_t recordSize;
    std::size_t offset;
    // In bytes, from sizeof on the array member, so a terminator's place counts too if the array
    // has one.
    std::size_t length;
    unsigned char *(*at)(void *record);
};

#define BYTES_FIELD(Rec, field, off)                                                      \
    BytesField {                                                                          \
        #Rec "." #field, sizeof(Rec), off, sizeof(Rec::field), [](void *r) {              \
            return reinterpret_cast<unsigned char *>(static_cast<Rec *>(r)->field);       \
        }                                                                                 \
    }

TEST(ByteFieldLayout, ArraysSitAtTheirOffsets) {
    const BytesField fields[] = {
        BYTES_FIELD(QelDfDdd, description, 4),       BYTES_FIELD(QelDfFolderDesc, ownerName, 4),
        BYTES_FIELD(QelDfFolderDesc, title, 1032),    BYTES_FIELD(QelDfFolderDesc, created, 2060),
        BYTES_FIELD(QelDfDocDesc, owner, 4),          BYTES_FIELD(QelDfDocDesc, comment, 1032),
        BYTES_FIELD(QelDfDocDesc, created, 2060),     BYTES_FIELD(QelDfBlockDesc, name, 16),
    };
    // Matched to the fields above by index: the fourth entry, 14, belongs to
    // QelDfFolderDesc.created. A new field needs its length at the same position here.
    const std::size_t lengths[] = {28, 1024, 1024, 14, 1024, 1024, 14, 16};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        const BytesField &f = fields[i];
        SCOPED_TRACE(f.name);
        // Fatal on purpose, since the writes below use this length to find the last byte.
        ASSERT_EQ(f.length, lengths[i]);
        std::vector<unsigned char> rec(f.recordSize, 0);
        unsigned char *start = f.at(rec.data());
        // Compares the address the struct yields with the start of the raw buffer, which gives the
        // offset the compiler really used.
        EXPECT_EQ(static_cast<std::size_t>(start - rec.data()), f.offset);
        start[0] = 0xA1;
        start[f.length - 1] = 0xB2;
        EXPECT_EQ(rec[f.offset], 0xA1);
        EXPECT_EQ(rec[f.offset + f.length - 1], 0xB2);
        // The byte after the field belongs to the next field (or lies past the record).
        if (f.offset + f.length < f.recordSize) {
            // For ownerName, 4 + 1024 = 1028 is the first byte of ownerNameLength and must still
            // be zero. QelDfDdd.description ends at 4 + 28 = 32, the record's size, so there the
            // check is skipped.
            EXPECT_EQ(rec[f.offset + f.length], 0);
        }
    }
}

TEST(RecordSizes, AsDocumentedAndArraysHaveNoGaps) {
    EXPECT_EQ(sizeof(QelDfDdd), 32u);
    EXPECT_EQ(sizeof(QelDfSegmentFlags), 12u);
    // The last field starts at 2082 and takes 4 bytes, which gives 2086 with no padding at the
    // end.
    EXPECT_EQ(sizeof(QelDfFolderDesc), 2086u);
    EXPECT_EQ(sizeof(QelDfDocDesc), 2082u);
    EXPECT_EQ(sizeof(QelDfBlockDesc), 64u);
    EXPECT_EQ(offsetof(QelDfBlockDesc, ddd), 32u);
    // With an alignment of 4 the compiler would round 2086 up to 2088, and the elements of an
    // array would drift from the packed layout.
    EXPECT_EQ(alignof(QelDfFolderDesc), 1u);
    EXPECT_EQ(alignof(QelDfDocDesc), 1u);
    QelDfDocDesc docs[2] = {};
    // The second element must start at byte 2082, right after the first. Its note ID lies at
    // offset 0, so the low byte 0x0A lands at 2082 and the high byte 0x0D at 2085.
    docs[1].noteId = 0x0D0C0B0Au;
    const auto *b = reinterpret_cast<const unsigned char *>(docs);
    EXPECT_EQ(b[2082], 0x0A);
    EXPECT_EQ(b[2085], 0x0D);
}

// The entry points' argument lists, as the callers of the original library pass them.
static_assert(std::is_same_v<decltype(&qelDfGetDocDescription),
                             int32_t (*)(const int32_t *, int32_t *, int32_t *, QelDfDocDesc *)>);
// These checks run at compile time and compare whole function types, so a lost const, a changed
// width or a reordered argument of another type stops the build. Two swapped arguments of the same
// type go unnoticed.
static_assert(std::is_same_v<decltype(&qelDfGetFolderDescription),
                             int32_t (*)(int32_t *, int32_t *, QelDfFolderDesc *)>);
static_assert(std::is_same_v<decltype(&qelDfCreateFolder),
                             int32_t (*)(int32_t, int32_t, const char *, int32_t, const char *,
                                         int32_t, int32_t *, int32_t)>);
static_assert(std::is_same_v<decltype(&qelDfStoreDoc),
                             int32_t (*)(const int32_t *, int32_t *, int32_t, int32_t, int32_t,
                                         const char *, int32_t, const char *, int32_t)>);
static_assert(std::is_same_v<decltype(&qelDfDeleteDoc), int32_t (*)(const int32_t *, int32_t)>);
static_assert(std::is_same_v<decltype(&qelDfGetBlockDescription),
                             int32_t (*)(const int32_t *, int32_t, int32_t *, QelDfBlockDesc *)>);
static_assert(std::is_same_v<decltype(&qelDfRetrieveDoc),
                             int32_t (*)(const int32_t *, int32_t, int32_t, int32_t, int32_t *,
                                         int32_t)>);
static_assert(std::is_same_v<decltype(&qelDfStoreDDD),
                             int32_t (*)(int32_t, int32_t, int32_t, const QelDfDdd *)>);
static_assert(std::is_same_v<decltype(&qelDfStoreData),
                             int32_t (*)(int32_t, int32_t, int32_t, int32_t, const void *,
                                         int32_t, int32_t *)>);
static_assert(std::is_same_v<decltype(&qelDfRetrieveNext),
                             int32_t (*)(int32_t, int32_t *, QelDfSegmentFlags *, void *,
                                         int32_t *)>);
static_assert(std::is_same_v<decltype(&qelDfAbortHandle), int32_t (*)(int32_t)>);
static_assert(std::is_same_v<decltype(&qelDfDeleteFolder), int32_t (*)(const int32_t *)>);
static_assert(std::is_same_v<decltype(&qelDfCopyDoc),
                             int32_t (*)(const int32_t *, int32_t, const int32_t *, int32_t,
                                         int32_t *)>);
// Tied to the copy's type rather than spelled out, so the two signatures can only change together.
static_assert(std::is_same_v<decltype(&qelDfMoveDoc), decltype(&qelDfCopyDoc)>);
static_assert(std::is_same_v<decltype(&qelDfChangeDocDesc),
                             int32_t (*)(const int32_t *, int32_t, const char *, int32_t,
                                         const char *, int32_t)>);
static_assert(std::is_same_v<decltype(&qelDfChangeFolderDesc),
                             int32_t (*)(const int32_t *, const char *, int32_t, const char *,
                                         int32_t)>);
static_assert(std::is_same_v<decltype(&qelDfGetFolderPassword), int32_t (*)()>);
static_assert(std::is_same_v<decltype(&qelDfChangeFolderSize), int32_t (*)()>);
static_assert(std::is_same_v<decltype(&qelDfSetupDynamicStausCallBack), int32_t (*)()>);
static_assert(std::is_same_v<decltype(&qelDfInitFIO), int32_t (*)()>);
static_assert(std::is_same_v<decltype(&qelDfTermFIO), int32_t (*)()>);

TEST(CodeNames, EveryCodeHasItsOwnName) {
    // Every value from -1 to 1000 either has no name or a DF_ name used by no other value.
    std::set<std::string> seen;
    int named = 0;
    for (int32_t code = -1; code <= 1000; ++code) {
        const char *name = qelDfCodeName(code);
        // Must come before the trace and the string below, which both need a real name; building a
        // std::string from null is undefined.
        if (name == nullptr) continue;
        SCOPED_TRACE(name);
        ++named;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test that yields npos for other names.
        EXPECT_EQ(std::string(name).rfind("DF_", 0), 0u);
        EXPECT_TRUE(seen.insert(name).second) << "name used twice";
    }
    // The count includes -1. A new code within the scanned range must raise this number, and one
    // above 1000 would need a wider scan to be counted.
    EXPECT_EQ(named, 50);  // the archive's code table has 50 entries
    EXPECT_STREQ(qelDfCodeName(DF_FOLDER_NOT_FOUND), "DF_FOLDER_NOT_FOUND");
    EXPECT_STREQ(qelDfCodeName(-1), "DF_FAILURE");
    EXPECT_EQ(qelDfCodeName(-2), nullptr);
    // The smallest int32_t checks that the lookup also copes with a value far below the named
    // ones.
    EXPECT_EQ(qelDfCodeName(INT32_MIN), nullptr);
}

TEST(Constants, HandleTypesKindsAndFormats) {
    EXPECT_EQ(QELDF_HANDLE_STORE, 1);
    EXPECT_EQ(QELDF_HANDLE_FOLDER_LIST, 2);
    EXPECT_EQ(QELDF_HANDLE_RETRIEVE, 3);
    EXPECT_EQ(QELDF_HANDLE_DOC_LIST, 4);
    EXPECT_EQ(QELDF_KIND_DDD, 0);
    EXPECT_EQ(QELDF_KIND_DATA, 102);
    // The numbers are repeated as literals so that a changed constant fails here; a failure prints
    // the two values, not the constant's name.
    const std::pair<int, int> formats[] = {
        {QELDF_FORMAT_NOT, 127},  {QELDF_FORMAT_IMG, 1000}, {QELDF_FORMAT_BLP, 1003},
        {QELDF_FORMAT_MS, 1010},  {QELDF_FORMAT_TIF, 1011}, {QELDF_FORMAT_MET, 1016},
        {QELDF_FORMAT_PCL, 1203}, {QELDF_FORMAT_PS, 1206},  {QELDF_FORMAT_ESC, 1209},
        {QELDF_FORMAT_LPS, 1239}, {QELDF_FORMAT_IPD, 1250}, {QELDF_FORMAT_MOD, 1252},
        {QELDF_FORMAT_RPD, 1260}, {QELDF_FORMAT_ART, 1270}, {QELDF_FORMAT_TXT, 1400},
    };
    for (const auto &[value, expect] : formats) EXPECT_EQ(value, expect);
}

}  // namespace
