// folder_count_test.cc - the document count of a database (counting and existence forms, by
// form name, a form name that tries to change the formula, search failures) and the generated
// database names of new folders.
#include <gtest/gtest.h>

#include <string>

#include "folder_test_util.h"
#include "inotes.h"
#include "inotes_fault.h"
#include "internal_fixture.h"
#include "folders/qeldnfld.h"
#include "startup/qeldnint.h"

namespace {

using namespace qeldf;

// Runs GetNumOfDocs against a database created empty for each test and filled with AddDocument.
// Count opens that database, makes one call and returns the count, with the status on request. The
// existence form answers just 0 or 1, while the counting form gives the full number. Two helpers
// are tested as well: cutting UTF-8 text at a character boundary, and turning a number into a
// database name, which also depends on a shared setting.
class QeldfCount : public qeldf_test::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(Init(), DF_SUCCESS);
        path_ = env().dataDir() + "/count.nsf";
        ASSERT_EQ(NSFDbCreate(path_.c_str(), NOTES_DBCLASS_NOTEFILE), NOTES_OK);
    }
    int32_t Count(const char* form, bool existence, NotesStatus* status = nullptr) {
        qeldf_test::OpenDb db(path_);
        // Starts at -1, which no test expects, so a 0 proves that GetNumOfDocs wrote the count.
        int32_t count = -1;
        qeltest::StdoutCapture quiet;
        NotesStatus s = GetNumOfDocs(db.get(), form, existence, &count);
        if (status) *status = s;
        return count;
    }
    std::string path_;
};

TEST_F(QeldfCount, CountingAndExistenceForms) {
    EXPECT_EQ(Count(nullptr, true), 0);
    EXPECT_EQ(Count(nullptr, false), 0);
    EXPECT_EQ(Count("Memo", false), 0);
    for (int i = 0; i < 5; ++i) qeldf_test::AddDocument(path_, "Memo");
    qeldf_test::AddDocument(path_, "Other");
    // Six documents match here, yet the existence form answers 1. An empty form name works like a
    // null one.
    EXPECT_EQ(Count(nullptr, true), 1);
    EXPECT_EQ(Count("", true), 1);
    EXPECT_EQ(Count(nullptr, false), 6);
    EXPECT_EQ(Count("Memo", false), 5);
    EXPECT_EQ(Count("Memo", true), 1);
    EXPECT_EQ(Count("Other", false), 1);
    EXPECT_EQ(Count("Nothing", false), 0);
    EXPECT_EQ(Count("Nothing", true), 0);
}

TEST_F(QeldfCount, FormNameCannotChangeTheFormula) {
    for (int i = 0; i < 3; ++i) qeldf_test::AddDocument(path_, "Memo");
    qeldf_test::AddDocument(path_, "A\"B\\C");
    NotesStatus status = 1;
    // Read as formula text, this name would select every document.
    EXPECT_EQ(Count("x\" | @All | FORM=\"y", false, &status), 0);
    EXPECT_EQ(status, NOTES_OK);
    EXPECT_EQ(Count("A\"B\\C", false, &status), 1);
    EXPECT_EQ(status, NOTES_OK);
    // A form name of 64 bytes made only of quotes needs 131 bytes quoted.
    std::string quotes(64, '"');
    // Escaping doubles the 64 quotes to 128 bytes; the two enclosing quotes and the terminator
    // make 131.
    qeldf_test::AddDocument(path_, quotes.c_str());
    EXPECT_EQ(Count(quotes.c_str(), false, &status), 1);
    EXPECT_EQ(status, NOTES_OK);
}

TEST_F(QeldfCount, SearchFailuresGiveTheStatusAndZero) {
    qeldf_test::AddDocument(path_, "Memo");
    // The counting form reads the count the database keeps; the existence form searches.
    struct Case {
        const char* operation;
        const char* form;
        bool existence;
    };
    const Case cases[] = {
        {"NSFDbDocumentCount", "Memo", false},
        {"NSFDbDocumentCount", nullptr, false},
        {"NSFSearch", nullptr, true},
        {"NSFSearch", "Memo", true},
        {"NSFFormulaCompile", "Memo", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + (c.existence ? " existence" : " counting"));
        NotesFaultReset();
        NotesFaultSet(c.operation, 1, NOTES_ERR_DB_IO);
        NotesStatus status = 0;
        EXPECT_EQ(Count(c.form, c.existence, &status), 0);
        EXPECT_EQ(status & NOTES_ERR_MASK, NOTES_ERR_DB_IO);
        // Ties the failure to the named call: a case whose count took another path would fire no
        // fault.
        EXPECT_EQ(NotesFaultFired(), 1u);
    }
    NotesFaultReset();
}

// A cut inside a UTF-8 character moves back to where that character starts, so the result is at
// most the length asked for. In "a", E2 82 AC, "z" a length of 3 would keep E2 82 without its last
// byte, so the cut goes back to 1. F0 9F 98 80 cut at 3 goes back to 0.
TEST(QeldfTextCut, CutsNeverEndInsideACharacter) {
    struct Case {
        const char* name;
        std::string text;
        size_t length;
        size_t expected;
    };
    const Case cases[] = {
        {"ascii", "abcdef", 4, 4},
        {"after a whole two-byte character", "ab\xC3\xA9z", 4, 4},
        {"inside a two-byte character", "ab\xC3\xA9z", 3, 2},
        {"inside a three-byte character", "a\xE2\x82\xACz", 3, 1},
        {"after a whole four-byte character", "\xF0\x9F\x98\x80", 4, 4},
        {"inside a four-byte character", "\xF0\x9F\x98\x80", 3, 0},
        {"nothing", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CharacterBoundary(c.text.c_str(), c.length), c.expected);
    }
}

// The number becomes five lower-case hexadecimal digits after "qel", so 10 gives qel0000a.nsf.
// 0xFFFFF is the largest that fits; 0x100000 would need a sixth digit and is refused, as is -1.
// With location 1 the mail server's name and "!!" go in front.
TEST_F(QeldfCount, CandidateNames) {
    struct Case {
        int32_t number;
        int32_t location;
        int32_t expected;
        std::string path;
    };
    const std::string server = Fio().mailServer;
    const Case cases[] = {
        {0, 0, DF_SUCCESS, "qel00000.nsf"},
        {10, 0, DF_SUCCESS, "qel0000a.nsf"},
        {0xFFFFF, 0, DF_SUCCESS, "qelfffff.nsf"},
        {0x100000, 0, DF_NO_DB_NAME, ""},
        {-1, 0, DF_NO_DB_NAME, ""},
        {2, 1, DF_SUCCESS, server + "!!qel00002.nsf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        Fio().settings.createFolderLocation = c.location;
        // The path starts empty for each case, and a refused number must leave it so.
        char path[256] = "";
        EXPECT_EQ(CandidateDbNameForCreate(c.number, path), c.expected);
        EXPECT_EQ(std::string(path), c.path);
    }
}

}  // namespace
