// user_check_test.cc - ValidateUser: a name against the full names of the mail server's
// address book, byte for byte with case, and the lookup failure.
#include <gtest/gtest.h>

#include <string>

#include "inotes.h"
#include "internal_fixture.h"
#include "store/qeldnadb.h"

namespace {

using namespace qeldf;

// Checks ValidateUser on a small address book that SetUp fills before it starts the library. One
// test takes a table of names and lengths through the call; the other makes the lookup itself fail
// and reads both the result and the printed line.
class QeldfUserCheck : public qeldf_test::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        env().addPerson({"Carol Jones/O=Qel", "Carol Jones", "CJ"});
        // Exactly 255 bytes, so that a 259-byte name, once cut, matches this entry.
        env().addPerson({std::string(255, 'L')});
        ASSERT_EQ(Init(), DF_SUCCESS);
    }
};

TEST_F(QeldfUserCheck, NamesAgainstTheAddressBook) {
    struct Case {
        const char* name;
        std::string text;
        int32_t length;
        int32_t expected;
    };
    const std::string longName(255, 'L');
    const Case cases[] = {
        {"the current user", "Test User/O=Qel", -2, kUserFound},
        {"first full name", "Carol Jones/O=Qel", -2, kUserFound},
        {"a later full name", "CJ", -2, kUserFound},
        {"other case", "carol jones", -2, kUserNotFound},
        {"unknown", "Nobody", -2, kUserNotFound},
        {"length cuts the text", "CJ and more", 2, kUserFound},
        {"255 bytes", longName, -2, kUserFound},
        {"longer names are cut to 255 bytes", longName + "MORE", -2, kUserFound},
        {"empty", "", 0, kUserNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A length of -2 stands for the whole text; "CJ and more" with length 2 is looked up as
        // "CJ".
        int32_t length = c.length == -2 ? static_cast<int32_t>(c.text.size()) : c.length;
        EXPECT_EQ(ValidateUser(c.text.c_str(), length), c.expected);
    }
}

TEST_F(QeldfUserCheck, FailedLookupIs8) {
    // "CJ" is in the address book, so without the fault the call would find it.
    NotesFaultSet("NAMELookup", 1, NOTES_ERR_DB_IO);
    qeltest::StdoutCapture out;
    int32_t result = ValidateUser("CJ", 2);
    std::string console = out.finish();
    EXPECT_EQ(result, kUserLookupFailed);
    EXPECT_NE(console.find("ValidateUser() : "), std::string::npos) << console;
}

}  // namespace
