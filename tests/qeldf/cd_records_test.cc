// cd_records_test.cc - the rich-text record builders byte by byte: exact room, one byte
// short, missing buffers, and the even lengths they report.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal_fixture.h"
#include "store/qeldnscd.h"

namespace qeldf_test {
namespace {

using Bytes = std::vector<uint8_t>;

// One row of the table. The function has the record's own arguments built in, so the test varies
// only the buffer and the room.
struct Builder {
    const char* name;
    std::function<int32_t(uint8_t*, int32_t)> build;
    Bytes expected;     // the record as written
    // Differs from the size of expected only for records of odd length, where it is one more.
    int32_t reported;   // the length reported (even)
    const char* nullTrace;
    const char* roomTrace;
};

std::vector<Builder> Builders() {
    // Text of 5 takes 8 + 5 = 13 bytes and reports 14. A hotspot begin is always even, as it holds
    // the name twice with its nulls: "AB" gives 12 + 2 * 3 = 18. The reference 0x1234 shows that
    // the low byte is stored first.
    return {
        {"paragraph", [](uint8_t* p, int32_t r) { return qeldf::setCDParagraph(p, r); },
         {0x81, 2}, 2, "setCDParagraph(): buffer ptr is NULL.",
         "setCDParagraph(): not enough buffer."},
        {"empty text", [](uint8_t* p, int32_t r) { return qeldf::setCDText(p, r, "", 0); },
         {0x85, 0xFF, 8, 0, 1, 0, 0, 12}, 8, "setCDText(): buffer ptr is NULL.",
         "setCDText(): not enough buffer."},
        {"text of 5", [](uint8_t* p, int32_t r) { return qeldf::setCDText(p, r, "abcde", 5); },
         {0x85, 0xFF, 13, 0, 1, 0, 0, 12, 'a', 'b', 'c', 'd', 'e'}, 14,
         "setCDText(): buffer ptr is NULL.", "setCDText(): not enough buffer."},
        {"pab reference", [](uint8_t* p, int32_t r) { return qeldf::setCDPabReference(p, r, 1); },
         {0x83, 4, 1, 0}, 4, "setCDPabReference(): buffer ptr is NULL.",
         "setCDPabReference(): not enough buffer."},
        {"pab reference 0x1234",
         [](uint8_t* p, int32_t r) { return qeldf::setCDPabReference(p, r, 0x1234); },
         {0x83, 4, 0x34, 0x12}, 4, "setCDPabReference(): buffer ptr is NULL.",
         "setCDPabReference(): not enough buffer."},
        {"hotspot begin",
         [](uint8_t* p, int32_t r) { return qeldf::setCDHotSpotBegin(p, r, "QELD000.TIF"); },
         {0xA9, 0xFF, 36, 0, 4, 0, 1, 0, 0, 0, 24, 0,
          'Q', 'E', 'L', 'D', '0', '0', '0', '.', 'T', 'I', 'F', 0,
          'Q', 'E', 'L', 'D', '0', '0', '0', '.', 'T', 'I', 'F', 0},
         36, "setCDHotSpotBegin(): buffer ptr is NULL", "setCDHotSpotBegin(): not enough buffer"},
        {"hotspot begin odd",
         [](uint8_t* p, int32_t r) { return qeldf::setCDHotSpotBegin(p, r, "AB"); },
         {0xA9, 0xFF, 18, 0, 4, 0, 1, 0, 0, 0, 6, 0, 'A', 'B', 0, 'A', 'B', 0}, 18,
         "setCDHotSpotBegin(): buffer ptr is NULL", "setCDHotSpotBegin(): not enough buffer"},
        {"hotspot end", [](uint8_t* p, int32_t r) { return qeldf::setCDHotSpotEnd(p, r); },
         {0xAA, 2}, 2, "setCDHotSpotEnd(): buffer ptr is NULL.",
         "setCDHotSpotEnd(): not enough buffer."},
    };
}

class CdRecordsTest : public LibraryTest {};

TEST_F(CdRecordsTest, ExactRoomShortRoomAndNoBuffer) {
    for (const Builder& b : Builders()) {
        SCOPED_TRACE(b.name);
        const int32_t size = static_cast<int32_t>(b.expected.size());
        // Four extra bytes of 0xEE behind the room reveal a write past its end.
        Bytes buf(size + 4, 0xEE);
        // The room needed is the unrounded size: 13 bytes are enough for the text of 5 even though
        // 14 are reported.
        EXPECT_EQ(b.build(buf.data(), size), b.reported);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + size), b.expected);
        // The pad byte is counted but not written, so its value is whatever the caller's buffer
        // held there. A caller has to clear the buffer beforehand to get a zero.
        EXPECT_EQ(buf[size], 0xEE) << "no pad byte written";

        Bytes shortBuf(size + 4, 0xEE);
        std::string console;
        {
            qeltest::StdoutCapture capture;
            EXPECT_EQ(b.build(shortBuf.data(), size - 1), -2);
            // The room of 100 is more than enough for each record, so -1 can only come from the
            // missing buffer.
            EXPECT_EQ(b.build(nullptr, 100), -1);
            console = capture.finish();
        }
        // Room is checked before the first byte is stored, so a refused record leaves no partial
        // header behind.
        EXPECT_EQ(shortBuf, Bytes(size + 4, 0xEE)) << "nothing written without room";
        EXPECT_NE(console.find(b.roomTrace), std::string::npos);
        EXPECT_NE(console.find(b.nullTrace), std::string::npos);
    }
}

// A null text gives -1, the same result as a null buffer, even with ample room. It is not treated
// like an empty text, which yields a valid 8-byte record.
TEST_F(CdRecordsTest, MissingTexts) {
    uint8_t buf[64];
    qeltest::StdoutCapture quiet;
    EXPECT_EQ(qeldf::setCDText(buf, 64, nullptr, 3), -1);
    EXPECT_EQ(qeldf::setCDHotSpotBegin(buf, 64, nullptr), -1);
}

}  // namespace
}  // namespace qeldf_test
