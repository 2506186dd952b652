// names_test.cc - the address-book lookup ("$Users", "FullName") and local time conversion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "inotes.h"
#include "engine_env.h"

using namespace notes_test;

// Checks name lookup in an address book and the conversion of a GMT time to local fields. The
// fixture runs once for each engine in kEngines; its SetUp puts two people into the book of
// CN=Mail/O=Acme, and lookup() flattens a NAMELookup result into a list of strings that a test can
// compare whole. Lookups with a null server name depend on NOTES.INI, so the test that rewrites
// that file does so last. The time test needs no database, but it changes the TZ of the whole
// process and has to put it back.
class NamesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before the book is touched.
        if (IsSkipped() || HasFatalFailure()) return;
        const char* anna[] = {"CN=Anna Test/O=Acme", "Anna Test"};
        const char* bob[] = {"CN=Bob/O=Acme", "Bob"};
        ASSERT_EQ(NAMEAddPerson("CN=Mail/O=Acme", anna, 2), NOTES_OK);
        ASSERT_EQ(NAMEAddPerson("CN=Mail/O=Acme", bob, 2), NOTES_OK);
    }
    // Errors and misses become list elements too, so a failed comparison prints what happened: an
    // unknown name gives {"<no match>"}, a failed call gives one "status ..." entry.
    std::vector<std::string> lookup(const char* name, NotesStatus* status = nullptr) {
        NotesMemHandle r = 0;
        std::vector<std::string> values;
        NotesStatus s = NAMELookup(nullptr, "$Users", name, "FullName", &r);
        if (status) *status = s;
        if (s != NOTES_OK) return {"status " + Code(s)};
        if (NAMELookupMatches(r) == 0) values.push_back("<no match>");
        for (uint16_t i = 0; i < NAMELookupValueCount(r); ++i) {
            char buf[256];
            NAMELookupValue(r, i, buf, sizeof buf, nullptr);
            values.push_back(buf);
        }
        NotesMemFree(r);
        return values;
    }
};

TEST_P(NamesTest, LookupByAnyFullNameValueIgnoringCase) {
    const std::vector<std::string> anna = {"CN=Anna Test/O=Acme", "Anna Test"};
    struct Case {
        const char* name;
        std::vector<std::string> expected;
    };
    // The names cover a first value, a second value in other case, an unknown name, and "Anna",
    // which is only the start of "Anna Test" and must not match.
    const Case cases[] = {
        {"CN=Anna Test/O=Acme", anna},
        {"anna test", anna},
        {"BOB", {"CN=Bob/O=Acme", "Bob"}},
        {"Carol", {"<no match>"}},
        {"Anna", {"<no match>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lookup(c.name), c.expected);
    }
    // The mail server's address book: a file in its directory, or a database on its server.
    EXPECT_EQ(FileExists(env.serversDir() + "/CN%3DMail%2FO%3DAcme/names.nsf"), !onServer());
    NotesDbHandle book;
    ASSERT_EQ(NSFDbOpen("CN=Mail/O=Acme!!names.nsf", &book), NOTES_OK);
    char path[NOTES_MAXPATH];
    ASSERT_EQ(NSFDbPathGet(book, path, sizeof path), NOTES_OK);
    // On files the server name becomes one directory name, with "=" written as %3D and "/" as %2F;
    // otherwise the slash would split it into two levels.
    EXPECT_EQ(std::string(path), onServer() ? "CN=Mail/O=Acme!!names.nsf"
                                            : env.serversDir() + "/CN%3DMail%2FO%3DAcme/names.nsf");
    NSFDbClose(book);
}

TEST_P(NamesTest, FirstMatchingPersonWinsAndOtherFormsDoNotCount) {
    const char* again[] = {"Anna Test", "Second Anna"};
    // This person shares "Anna Test" with the one from SetUp. Her own first value is "Anna Test",
    // so the front element tells which of the two was found.
    ASSERT_EQ(NAMEAddPerson("CN=Mail/O=Acme", again, 2), NOTES_OK);
    EXPECT_EQ(lookup("anna test").front(), "CN=Anna Test/O=Acme");
    // A group document with a FullName item is not a Person.
    NotesDbHandle db;
    ASSERT_EQ(NSFDbOpen("CN=Mail/O=Acme!!names.nsf", &db), NOTES_OK);
    NotesNoteHandle note;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
    NSFItemSetText(note, "Form", "Group", NOTES_NUL_TERMINATED);
    NSFItemSetText(note, "FullName", "Carol", NOTES_NUL_TERMINATED);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOTES_OK);
    NSFNoteClose(note);
    NSFDbClose(db);
    EXPECT_EQ(lookup("Carol"), std::vector<std::string>{"<no match>"});
}

TEST_P(NamesTest, MissingAddressBookOrSettingsAreErrors) {
    NotesMemHandle r;
    EXPECT_EQ(Code(NAMELookup("CN=Other/O=Acme", "$Users", "x", "FullName", &r)), Code(NOTES_ERR_NO_ADDRESS_BOOK));
    EXPECT_EQ(Code(NAMELookup(kArchiveServer, "$Users", "x", "FullName", &r)), Code(NOTES_ERR_NO_ADDRESS_BOOK))
        << "a server (on its engine) without an address book";
    EXPECT_EQ(Code(NAMELookup(nullptr, "$Groups", "x", "FullName", &r)), Code(NOTES_ERR_NAMESPACE));
    // Leaves out MAILSERVER, so a null server name has nothing to resolve to.
    env.writeIni({"Directory=" + env.dataDir(), "ServersDirectory=" + env.serversDir()});
    EXPECT_EQ(Code(NAMELookup(nullptr, "$Users", "x", "FullName", &r)), Code(NOTES_ERR_INI_NO_VARIABLE));
}

TEST(TimeGMToLocal, ConvertsToLocalFields) {
    const char* oldTz = std::getenv("TZ");
    // Copied because setenv may invalidate the string getenv returned; afterwards oldTz serves
    // only as a null test.
    std::string saved = oldTz ? oldTz : "";
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    NotesTime t;
    TimeFromUnix(1700000000, &t);  // 2023-11-14 22:13:20 UTC, a Tuesday
    NotesTimeFields f;
    ASSERT_EQ(TimeGMToLocal(&t, &f), NOTES_OK);
    EXPECT_EQ(f.year, 2023);
    EXPECT_EQ(f.month, 11);
    EXPECT_EQ(f.day, 14);
    EXPECT_EQ(f.hour, 22);
    EXPECT_EQ(f.minute, 13);
    EXPECT_EQ(f.second, 20);
    // Weekdays count from Sunday as 1, which makes Tuesday 3.
    EXPECT_EQ(f.weekday, 3);
    ::setenv("TZ", "CET-1", 1);
    ::tzset();
    ASSERT_EQ(TimeGMToLocal(&t, &f), NOTES_OK);
    // POSIX TZ offsets count westwards, so "CET-1" is one hour ahead of UTC: 22:13 becomes 23:13
    // and the offset is +60.
    EXPECT_EQ(f.hour, 23);
    EXPECT_EQ(f.utcOffsetMinutes, 60);
    NotesTime bad = {{0xFFFFFFFFu, 0xFFFFFFFFu}};
    EXPECT_EQ(Code(TimeGMToLocal(&bad, &f)), Code(NOTES_ERR_TIME_INVALID));
    // An unset TZ is removed again, not left as an empty string.
    if (oldTz) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
}

INSTANTIATE_TEST_SUITE_P(Engines, NamesTest, kEngines, EngineName);
