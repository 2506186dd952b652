// items_test.cc - items: order, several of one name, 546, query, text lists, values with their
// type word, append by value and by block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "inotes.h"
#include "engine_env.h"

using namespace notes_test;

// Checks how a note's items are written, found, walked and deleted, on one note that the fixture
// opens in a new database. Most tests write items, call reload() to store the note and open it
// again, and then read the items back. NSFItemInfo finds the first item and NSFItemInfoNext goes
// on from it until status 546 says there is no more. Lengths and blocks read this way include a
// two-byte type word before the value, while the length given to NSFItemAppend leaves it out.
class ItemTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skip or fatal failure in the base SetUp() returns from that function alone, so it has
        // to be asked for here before a database is created.
        if (IsSkipped() || HasFatalFailure()) return;
        db = CreateOpen(dbName("items.nsf"));
        ASSERT_NE(db, 0);
        ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
    }
    // GoogleTest also runs this after a skipped SetUp(), when both handles are still 0.
    void TearDown() override {
        NSFNoteClose(note);
        NSFDbClose(db);
    }
    // Saves and reopens the note, so that every check also holds for the stored form.
    void reload() {
        // The id is fetched while the old handle is still open. Afterwards note is a new handle,
        // so references to items or values must be looked up again after a reload.
        ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
        NotesNoteId id;
        NSFNoteGetId(note, &id);
        NSFNoteClose(note);
        ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOTES_OK);
    }
    NotesDbHandle db = 0;
    NotesNoteHandle note = 0;
};

TEST_P(ItemTest, MissingItemIs546AndTextReadsAsEmpty) {
    NotesBlockRef item;
    EXPECT_EQ(Code(NSFItemInfo(note, "DDD", 3, &item, nullptr, nullptr, nullptr)), "546");
    // A null name stands for any item, so this gives 546 only because the note is still empty. The
    // empty but non-null name at the end of the test is an error of its own.
    EXPECT_EQ(Code(NSFItemInfo(note, nullptr, 0, &item, nullptr, nullptr, nullptr)), "546");
    // The buffer starts with text in it, so the empty string below shows that a missing item still
    // gets its terminator written.
    char buf[8] = "junk";
    EXPECT_EQ(NSFItemGetText(note, "Owner", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(Code(NSFItemDelete(note, "Owner", 5)), "546");
    EXPECT_EQ(Code(NSFItemInfo(note, "", 0, &item, nullptr, nullptr, nullptr)), Code(NOTES_ERR_ITEM_NAME));
}

TEST_P(ItemTest, AppendKeepsOrderAndNextWalksOneName) {
    const char* bodies[] = {"first", "second", "third"};
    ASSERT_EQ(NSFItemAppend(note, 3, "Body", 4, NOTES_TYPE_COMPOSITE, bodies[0], 5), NOTES_OK);
    ASSERT_EQ(NSFItemSetText(note, "Subject", "s", NOTES_NUL_TERMINATED), NOTES_OK);
    ASSERT_EQ(NSFItemAppend(note, 3, "Body", 4, NOTES_TYPE_COMPOSITE, bodies[1], 6), NOTES_OK);
    // The same name in capitals: it must be found as a further "Body" and yet keep its own
    // spelling in the full walk below.
    ASSERT_EQ(NSFItemAppend(note, 3, "BODY", 4, NOTES_TYPE_COMPOSITE, bodies[2], 5), NOTES_OK);
    reload();
    NotesBlockRef item, value;
    uint16_t type;
    uint32_t length;
    ASSERT_EQ(NSFItemInfo(note, "body", 4, &item, &type, &value, &length), NOTES_OK);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(type, NOTES_TYPE_COMPOSITE);
        // "first" gives 2 + 5 = 7 and "second" 2 + 6 = 8.
        ASSERT_EQ(length, 2 + std::strlen(bodies[i])) << "length counts the type word";
        auto* p = static_cast<const unsigned char*>(NotesBlockLock(value));
        ASSERT_NE(p, nullptr);
        // The type word is stored low byte first, and the value itself starts at offset 2.
        EXPECT_EQ(p[0] | (p[1] << 8), NOTES_TYPE_COMPOSITE);
        EXPECT_EQ(std::memcmp(p + 2, bodies[i], length - 2), 0);
        NotesBlockUnlock(value);
        // The same variable is passed as the item to go on from and as the result, so each call
        // moves the walk one step; after the third item there is none left.
        NotesStatus s = NSFItemInfoNext(note, item, "Body", 4, &item, &type, &value, &length);
        if (i < 2) {
            ASSERT_EQ(s, NOTES_OK);
        } else {
            EXPECT_EQ(Code(s), "546") << "no further item";
        }
    }
    // Walking every item: Body, Subject, Body, BODY.
    std::vector<std::string> names;
    // With a null name the walk takes in items of every name, in the order they were added.
    NotesStatus s = NSFItemInfo(note, nullptr, 0, &item, nullptr, nullptr, nullptr);
    while (s == NOTES_OK) {
        char name[32];
        uint16_t flags;
        ASSERT_EQ(NSFItemQuery(note, item, name, sizeof name, nullptr, &flags, nullptr, nullptr, nullptr), NOTES_OK);
        names.push_back(name);
        s = NSFItemInfoNext(note, item, nullptr, 0, &item, nullptr, nullptr, nullptr);
    }
    EXPECT_EQ(Code(s), "546");
    EXPECT_EQ(names, (std::vector<std::string>{"Body", "Subject", "Body", "BODY"}));
}

TEST_P(ItemTest, SetTextReplacesEveryItemOfTheName) {
    ASSERT_EQ(NSFItemAppend(note, 0, "Owner", 5, NOTES_TYPE_TEXT, "a", 1), NOTES_OK);
    ASSERT_EQ(NSFItemAppend(note, 0, "Owner", 5, NOTES_TYPE_TEXT, "b", 1), NOTES_OK);
    // The length 3 takes just "new" out of the longer string.
    ASSERT_EQ(NSFItemSetText(note, "Owner", "new owner", 3), NOTES_OK);
    reload();
    NotesBlockRef item;
    ASSERT_EQ(NSFItemInfo(note, "Owner", 5, &item, nullptr, nullptr, nullptr), NOTES_OK);
    // Two items went in, and setting the text must leave a single one.
    EXPECT_EQ(Code(NSFItemInfoNext(note, item, "Owner", 5, &item, nullptr, nullptr, nullptr)), "546");
    char buf[16];
    EXPECT_EQ(NSFItemGetText(note, "Owner", buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "new");
    uint16_t flags;
    NSFItemQuery(note, item, nullptr, 0, nullptr, &flags, nullptr, nullptr, nullptr);
    // The replaced items had no flags; the summary flag comes from NSFItemSetText.
    EXPECT_EQ(flags, NOTES_ITEM_SUMMARY);
}

TEST_P(ItemTest, UserDataValueOffsetsCountTheTypeWord) {
    // A "DDD" item: key length byte, key, then 32 bytes; readers find the key length at
    // offset 2 of the value.
    unsigned char ddd[3 + 1 + 32] = {3, '0', '0', '1'};
    // The first of the 32 bytes after the key. It stands at offset 4 here and at 6 when read back,
    // behind the type word; the whole length grows from 36 to 38.
    ddd[4] = 0xAB;
    ASSERT_EQ(NSFItemAppend(note, NOTES_ITEM_SUMMARY, "DDD", 3, NOTES_TYPE_USERDATA, ddd + 0, sizeof ddd), NOTES_OK);
    reload();
    NotesBlockRef value;
    uint16_t type;
    uint32_t length;
    ASSERT_EQ(NSFItemInfo(note, "DDD", 3, nullptr, &type, &value, &length), NOTES_OK);
    EXPECT_EQ(type, NOTES_TYPE_USERDATA);
    EXPECT_EQ(length, sizeof ddd + 2);
    auto* p = static_cast<const unsigned char*>(NotesBlockLock(value));
    EXPECT_EQ(p[0], NOTES_TYPE_USERDATA);
    EXPECT_EQ(p[2], 3);
    EXPECT_EQ(std::memcmp(p + 3, "001", 3), 0);
    EXPECT_EQ(p[6], 0xAB);
    NotesBlockUnlock(value);
}

TEST_P(ItemTest, AppendByBlockCopiesValueAndTypeToAnotherNote) {
    // The length is given as 7 because the value holds a zero byte, at which a string length would
    // stop.
    ASSERT_EQ(NSFItemAppend(note, 3, "Body", 4, NOTES_TYPE_COMPOSITE, "\x85\xFF\x0A\x00rec", 7), NOTES_OK);
    NotesNoteHandle target;
    ASSERT_EQ(NSFNoteCreate(db, &target), NOTES_OK);
    NotesBlockRef item, value;
    uint32_t length;
    uint16_t flags;
    ASSERT_EQ(NSFItemInfo(note, "Body", 4, &item, nullptr, &value, &length), NOTES_OK);
    NSFItemQuery(note, item, nullptr, 0, nullptr, &flags, nullptr, nullptr, nullptr);
    // No type is passed: the block begins with its type word, so length is 7 + 2 = 9 and the new
    // item takes its type from there.
    ASSERT_EQ(NSFItemAppendByBlock(target, flags, "Content", 7, value, length), NOTES_OK);
    // One byte more than the block holds, 10 instead of 9, must be refused rather than read past
    // its end.
    EXPECT_EQ(Code(NSFItemAppendByBlock(target, flags, "Content", 7, value, length + 1)),
              Code(NOTES_ERR_INVALID_ARGUMENT)) << "longer than the block";
    NotesBlockRef v2;
    uint16_t type;
    uint32_t len2;
    ASSERT_EQ(NSFItemInfo(target, "Content", 7, &item, &type, &v2, &len2), NOTES_OK);
    EXPECT_EQ(type, NOTES_TYPE_COMPOSITE);
    EXPECT_EQ(len2, length);
    uint16_t flags2;
    NSFItemQuery(target, item, nullptr, 0, nullptr, &flags2, nullptr, nullptr, nullptr);
    EXPECT_EQ(flags2, 3);
    // Both blocks stay locked during the comparison, as the pointers are needed until it ends.
    EXPECT_EQ(std::memcmp(NotesBlockLock(v2), NotesBlockLock(value), length), 0);
    NotesBlockUnlock(v2);
    NotesBlockUnlock(value);
    NSFNoteClose(target);
}

TEST_P(ItemTest, TextListsNumbersAndTimes) {
    const char* names[] = {"CN=Anna Test/O=Acme", "Anna Test", "anna"};
    ASSERT_EQ(NSFItemSetTextList(note, "FullName", names, 3), NOTES_OK);
    double d = -3.25;
    ASSERT_EQ(NSFItemSetNumber(note, "N", &d), NOTES_OK);
    NotesTime t;
    TimeFromUnix(1700000000, &t);
    ASSERT_EQ(NSFItemSetTime(note, "When", &t), NOTES_OK);
    reload();
    ASSERT_EQ(NSFItemGetTextListCount(note, "FullName"), 3);
    char buf[64];
    for (uint16_t i = 0; i < 3; ++i) {
        EXPECT_EQ(NSFItemGetTextListEntry(note, "FullName", i, buf, sizeof buf), std::strlen(names[i]));
        EXPECT_STREQ(buf, names[i]);
    }
    // Entries count from 0, so 3 is one past the last and reads as nothing.
    EXPECT_EQ(NSFItemGetTextListEntry(note, "FullName", 3, buf, sizeof buf), 0);
    // Read as plain text, a list gives its first entry.
    EXPECT_EQ(NSFItemGetText(note, "FullName", buf, sizeof buf), std::strlen(names[0]));
    // -3.25 has an exact binary form, so it can be compared for equality after being stored.
    EXPECT_EQ(NSFItemGetNumber(note, "N", 0), -3.25);
    EXPECT_EQ(NSFItemGetNumber(note, "FullName", 7), 7) << "not a number: the default";
    NotesTime back;
    ASSERT_EQ(NSFItemGetTime(note, "When", &back), NOTES_OK);
    EXPECT_EQ(std::memcmp(&back, &t, sizeof t), 0);
    // Unlike the number call, which falls back on a default, the time call reports the wrong type
    // as a status.
    EXPECT_EQ(Code(NSFItemGetTime(note, "N", &back)), Code(NOTES_ERR_ITEM_DATATYPE));
}

// Text reads over values as they stand in an item: text, text lists sound and damaged (a
// damaged list reads as nothing at all, whichever entry is asked for), and other types.
TEST_P(ItemTest, TextReadsOverSoundAndDamagedValues) {
    // A text list is a two-byte count, a two-byte length for each entry, low byte first, and then
    // the texts end to end. The list of three takes 2 + 6 + 6 = 14 bytes and splits "abcdef" into
    // "a", "bc" and "def". In the case with the bad last entry the lengths 1 and 9 need 10 bytes
    // of text where 3 are left, so even the first entry, which would fit, reads as nothing.
    const struct {
        const char* name;
        uint16_t type;
        std::string value;  // after the type word
        uint16_t count;     // NSFItemGetTextListCount
        const char* entries[4];  // entries 0..3 as read one by one ("" where nothing is read)
    } cases[] = {
        {"a text", NOTES_TYPE_TEXT, "xyz", 1, {"xyz", "", "", ""}},
        {"an empty text", NOTES_TYPE_TEXT, "", 1, {"", "", "", ""}},
        {"a list of three", NOTES_TYPE_TEXT_LIST, std::string("\x03\x00\x01\x00\x02\x00\x03\x00" "abcdef", 14), 3,
         {"a", "bc", "def", ""}},
        {"a list of none", NOTES_TYPE_TEXT_LIST, std::string("\x00\x00", 2), 0, {"", "", "", ""}},
        {"lengths past the value", NOTES_TYPE_TEXT_LIST, std::string("\x05\x00\x01\x00", 4), 0,
         {"", "", "", ""}},
        {"the last entry past the value", NOTES_TYPE_TEXT_LIST,
         std::string("\x02\x00\x01\x00\x09\x00" "abc", 9), 0, {"", "", "", ""}},
        {"a list cut inside its count", NOTES_TYPE_TEXT_LIST, std::string("\x01", 1), 0, {"", "", "", ""}},
        {"a number", NOTES_TYPE_NUMBER, std::string(8, '\0'), 0, {"", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(NSFItemAppend(note, 0, "V", 1, c.type, c.value.data(), c.value.size()), NOTES_OK);
        char buf[16];
        // An empty text still counts as one entry, while a list of none counts as 0.
        EXPECT_EQ(NSFItemGetTextListCount(note, "V"), c.count);
        EXPECT_EQ(NSFItemGetText(note, "V", buf, sizeof buf), std::strlen(c.entries[0]));
        EXPECT_STREQ(buf, c.entries[0]);
        for (uint16_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            // Filled anew before each read, so that text left from the previous entry cannot pass
            // for a result.
            std::memset(buf, 'z', sizeof buf);
            EXPECT_EQ(NSFItemGetTextListEntry(note, "V", i, buf, sizeof buf), std::strlen(c.entries[i]));
            EXPECT_STREQ(buf, c.entries[i]);
        }
        // The next case uses the same name and must find its own value first.
        ASSERT_EQ(NSFItemDelete(note, "V", 1), NOTES_OK);
    }
}

TEST_P(ItemTest, DeleteOneOrAll) {
    ASSERT_EQ(NSFItemAppend(note, 0, "X", 1, NOTES_TYPE_TEXT, "1", 1), NOTES_OK);
    ASSERT_EQ(NSFItemAppend(note, 0, "X", 1, NOTES_TYPE_TEXT, "2", 1), NOTES_OK);
    ASSERT_EQ(NSFItemAppend(note, 0, "Y", 1, NOTES_TYPE_TEXT, "3", 1), NOTES_OK);
    NotesBlockRef item;
    ASSERT_EQ(NSFItemInfo(note, "X", 1, &item, nullptr, nullptr, nullptr), NOTES_OK);
    ASSERT_EQ(NSFItemDeleteByBlock(note, item), NOTES_OK);
    // The reference is stale now; using it again gives 546 and must not touch the second "X".
    EXPECT_EQ(Code(NSFItemDeleteByBlock(note, item)), "546");
    EXPECT_EQ(Code(NSFItemInfoNext(note, item, "X", 1, &item, nullptr, nullptr, nullptr)), "546")
        << "a deleted item has no next";
    char buf[4];
    // With the first item gone, the name now leads to the second one.
    EXPECT_EQ(NSFItemGetText(note, "X", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "2");
    // The name matches in lower case too, and "Y" has to stay.
    ASSERT_EQ(NSFItemDelete(note, "x", 1), NOTES_OK);
    EXPECT_FALSE(NSFItemIsPresent(note, "X"));
    EXPECT_TRUE(NSFItemIsPresent(note, "Y"));
}

TEST_P(ItemTest, OversizedValuesAndNamesAreRefused) {
    std::string longName(256, 'n');
    EXPECT_EQ(Code(NSFItemAppend(note, 0, longName.c_str(), 256, NOTES_TYPE_TEXT, "x", 1)), Code(NOTES_ERR_ITEM_NAME));
    // Only one character stands behind the pointer, so the size must be refused before any of the
    // value is copied.
    EXPECT_EQ(Code(NSFItemAppend(note, 0, "Big", 3, NOTES_TYPE_TEXT, "x", 17u * 1024 * 1024)),
              Code(NOTES_ERR_ITEM_TOO_LARGE));
    EXPECT_EQ(Code(NSFItemAppend(note, 0, "Null", 4, NOTES_TYPE_TEXT, nullptr, 4)), Code(NOTES_ERR_INVALID_ARGUMENT));
}

// A note of many items, one of them of the largest value an item takes, is stored and read
// back whole and in order.
TEST_P(ItemTest, ManyItemsAndTheLargestValueRoundTrip) {
    // The text may therefore be 16777216 - 2 = 16777214 bytes long.
    constexpr uint32_t kLargestValue = 16u * 1024 * 1024;  // with its type word
    const int kItems = 3000;
    for (int i = 0; i < kItems; ++i) {
        const std::string v = std::to_string(i);
        ASSERT_EQ(NSFItemAppend(note, 0, "Row", 3, NOTES_TYPE_TEXT, v.data(), static_cast<uint32_t>(v.size())),
                  NOTES_OK);
    }
    std::string largest(kLargestValue - 2, 'v');
    // Breaks up the run of 'v' with letters that change along the way, 'a' at 0, 'r' at 4099, 'i'
    // at 8198, so that a piece lost or put in the wrong place shows up in the comparison.
    for (size_t i = 0; i < largest.size(); i += 4099) largest[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(NSFItemAppend(note, 0, "Large", 5, NOTES_TYPE_TEXT, largest.data(),
                            static_cast<uint32_t>(largest.size())), NOTES_OK);
    reload();
    NotesBlockRef item, value;
    uint32_t length = 0;
    int i = 0;
    // Each item holds its own index as text, so the walk checks the order as well as the values.
    for (NotesStatus s = NSFItemInfo(note, "Row", 3, &item, nullptr, &value, &length); s == NOTES_OK;
         s = NSFItemInfoNext(note, item, "Row", 3, &item, nullptr, &value, &length), ++i) {
        const std::string expected = std::to_string(i);
        const auto* p = static_cast<const char*>(NotesBlockLock(value));
        EXPECT_EQ(std::string(p + 2, length - 2), expected);
        NotesBlockUnlock(value);
    }
    // Catches a walk that ended early, which the checks inside the loop would not notice.
    EXPECT_EQ(i, kItems);
    ASSERT_EQ(NSFItemInfo(note, "Large", 5, &item, nullptr, &value, &length), NOTES_OK);
    ASSERT_EQ(length, kLargestValue);
    const auto* p = static_cast<const char*>(NotesBlockLock(value));
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing two strings of 16 MiB.
    EXPECT_TRUE(std::string(p + 2, length - 2) == largest);
    NotesBlockUnlock(value);
}

// GoogleTest pairs tests with parameters only when the program starts up, so the ItemTest test
// defined below this line runs on both engines too.
INSTANTIATE_TEST_SUITE_P(Engines, ItemTest, kEngines, EngineName);

// Names are bytes: ones that are not UTF-8 (Latin-1, a cut character) or hold the last
// private-use characters are kept as they are given, and each is an item of its own.
TEST_P(ItemTest, NamesThatAreNotUtf8AreKept) {
    // The first two differ only in the case of "K" and in bytes that are the two cases of one
    // letter in Latin-1, so matching that ignores case must not reach beyond ASCII. The last is
    // the fourth with one more byte, so a name must be compared over its full length.
    const char* names[] = {"K\xE4se", "k\xC4se", "Cut\xC3", "\xF4\x8F\xBF\xA4", "\xF4\x8F\xBF\xA4\xE4"};
    for (const char* name : names) {
        // Each item's text is its own name, so a lookup that lands on another item is seen at
        // once.
        ASSERT_EQ(NSFItemSetText(note, name, name, NOTES_NUL_TERMINATED), NOTES_OK);
    }
    reload();
    for (const char* name : names) {
        char text[32];
        EXPECT_EQ(NSFItemGetText(note, name, text, sizeof text), std::strlen(name));
        EXPECT_STREQ(text, name);
    }
    NotesBlockRef item;
    int count = 0;
    for (NotesStatus s = NSFItemInfo(note, nullptr, 0, &item, nullptr, nullptr, nullptr); s == NOTES_OK;
         s = NSFItemInfoNext(note, item, nullptr, 0, &item, nullptr, nullptr, nullptr)) {
        ++count;
    }
    // Setting text replaces items of an equal name, so two names taken for the same would bring
    // the count below five.
    EXPECT_EQ(count, 5);
}
