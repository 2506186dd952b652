// process_test.cc - NOTES.INI variables, the current user, message texts, text translation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "all_statuses.h"
#include "inotes.h"
#include "engine_env.h"

using namespace notes_test;

// Checks the process-wide services: NOTES.INI lookups, the user name, start and end of the process
// with its open handles, status texts and text translation. The INI tests write the file through
// NotesEnv and find it along PATH, so a test that changes PATH puts it back before it goes on.
// Lookups follow changes to the file except within a hold, which is counted and belongs to one
// thread. NotesInit and NotesTerm are counted as well, and the last NotesTerm closes what is still
// open.
TEST(NotesIni, KeysAreCaseBlindAndFirstLineWins) {
    NotesEnv env;
    env.writeIni({"[Notes]", "MailServer = CN=First/O=Acme ", "MAILSERVER=CN=Second",
                  "no equals sign here", "EDITIMP1=ASCII,0,_ITEXT,,.TXT,,1,"});
    char value[256];
    ASSERT_EQ(NotesIniGet("mailserver", value, sizeof value), NOTES_OK);
    EXPECT_STREQ(value, "CN=First/O=Acme");
    ASSERT_EQ(NotesIniGet("EditImp1", value, sizeof value), NOTES_OK);
    EXPECT_STREQ(value, "ASCII,0,_ITEXT,,.TXT,,1,");
    // The buffer still holds the EDITIMP1 value from the call before, so the next check shows that
    // a failed lookup overwrites it.
    EXPECT_EQ(Code(NotesIniGet("Missing", value, sizeof value)), Code(NOTES_ERR_INI_NO_VARIABLE));
    EXPECT_STREQ(value, "");
}

TEST(NotesIni, ValueIsCutToTheBufferAtACharacterBoundary) {
    NotesEnv env;
    env.writeIni({"Title=ab\xC3\xA9"});  // "abé": é is two bytes
    char value[4];
    // The value is 4 bytes and would need 5 with its NUL. Three bytes would fit, but the third is
    // only the first half of é, so the cut moves back to "ab".
    EXPECT_EQ(Code(NotesIniGet("Title", value, sizeof value)), Code(NOTES_ERR_BUFFER_TOO_SMALL));
    EXPECT_STREQ(value, "ab");
}

// A changed file is read again at the next lookup, whatever the change keeps: its size, its
// times within the clock's tick, its name (another file found first along PATH).
TEST(NotesIni, AChangeTakesEffectAtTheNextLookup) {
    NotesEnv env;
    char value[64];
    struct Step {
        const char* what;
        std::string line;
        bool settle;  // wait until the file is older than a clock tick before reading it
    };
    // The first five values have equal length, so the file size gives no hint of the change. The
    // fourth step follows a settled read, when the file's times had already been seen as old, and
    // the new value must still show up.
    const Step steps[] = {
        {"first value", "Level=1111", false},
        {"same size, at once", "Level=2222", false},
        {"same size, read once settled", "Level=3333", true},
        {"same size after a settled read", "Level=4444", false},
        {"settled again", "Level=5555", true},
        {"shorter", "Level=6", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        env.writeIni({step.line});
        if (step.settle) std::this_thread::sleep_for(std::chrono::milliseconds(120));
        ASSERT_EQ(NotesIniGet("Level", value, sizeof value), NOTES_OK);
        // substr(6) drops "Level=" and leaves the value. The second lookup, with the key in lower
        // case, reads a file that has not changed since the first.
        EXPECT_EQ(std::string(value), step.line.substr(6));
        ASSERT_EQ(NotesIniGet("level", value, sizeof value), NOTES_OK) << "read again";
        EXPECT_EQ(std::string(value), step.line.substr(6));
    }
    // Another NOTES.INI found first along PATH takes over.
    const std::string other = env.root() + "/other";
    std::filesystem::create_directories(other);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the next lookup reads the file.
    std::ofstream(other + "/NOTES.INI") << "Level=other\n";
    // PATH is copied into a string because the pointer from getenv may no longer be valid after
    // setenv.
    const std::string saved = std::getenv("PATH");
    ::setenv("PATH", (other + ":" + saved).c_str(), 1);
    EXPECT_EQ(NotesIniGet("Level", value, sizeof value), NOTES_OK);
    EXPECT_STREQ(value, "other");
    ::setenv("PATH", saved.c_str(), 1);
    // With PATH restored, the first file counts again, still with the value of the last step.
    EXPECT_EQ(NotesIniGet("Level", value, sizeof value), NOTES_OK);
    EXPECT_STREQ(value, "6");
}

// Inside a hold the file is looked for and checked at the first read only: a change, or a file
// that turns up, is seen from the first read after the outermost release. Other threads are
// not held.
TEST(NotesIni, AHoldChecksTheFileAtItsFirstReadOnly) {
    NotesEnv env;
    char value[64];
    env.writeIni({"Level=1"});
    NotesIniHold();
    // This first read inside the hold fixes what the thread sees; the rewrite to 22 below stays
    // hidden until the outermost release.
    ASSERT_EQ(NotesIniGet("Level", value, sizeof value), NOTES_OK);
    EXPECT_STREQ(value, "1");
    env.writeIni({"Level=22"});
    // Holds nest by count: this one makes two, and the release after it goes back to one, which
    // must not yet let the new value through.
    NotesIniHold();
    ASSERT_EQ(NotesIniGet("Level", value, sizeof value), NOTES_OK);
    EXPECT_STREQ(value, "1") << "nested hold";
    NotesIniRelease();
    ASSERT_EQ(NotesIniGet("Level", value, sizeof value), NOTES_OK);
    EXPECT_STREQ(value, "1") << "the outer hold still holds";
    // The join comes before the outer release, so this thread certainly reads while the main
    // thread still holds. An ASSERT in here leaves only the lambda, not the test.
    std::thread([&] {
        char other[64];
        ASSERT_EQ(NotesIniGet("Level", other, sizeof other), NOTES_OK);
        EXPECT_STREQ(other, "22") << "another thread";
    }).join();
    NotesIniRelease();
    ASSERT_EQ(NotesIniGet("Level", value, sizeof value), NOTES_OK);
    EXPECT_STREQ(value, "22");

    const std::string saved = std::getenv("PATH");
    ::setenv("PATH", "/nonexistent-dir", 1);
    NotesIniHold();
    // A failed first read is held just like a successful one. PATH is right again for the next two
    // calls, but both NotesIniGet and NotesIniPath keep reporting that there is no file until the
    // release.
    EXPECT_EQ(Code(NotesIniGet("Level", value, sizeof value)), Code(NOTES_ERR_INI_NOT_FOUND));
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(Code(NotesIniGet("Level", value, sizeof value)), Code(NOTES_ERR_INI_NOT_FOUND));
    EXPECT_EQ(Code(NotesIniPath(value, sizeof value)), Code(NOTES_ERR_INI_NOT_FOUND));
    NotesIniRelease();
    ASSERT_EQ(NotesIniGet("Level", value, sizeof value), NOTES_OK);
    EXPECT_STREQ(value, "22");
    NotesIniRelease();  // a release without a hold changes nothing
    env.writeIni({"Level=333"});
    ASSERT_EQ(NotesIniGet("Level", value, sizeof value), NOTES_OK);
    EXPECT_STREQ(value, "333");
}

TEST(NotesIni, MissingFileIsReported) {
    NotesEnv env;
    std::string saved = std::getenv("PATH");
    ::setenv("PATH", "/nonexistent-dir", 1);
    char value[64];
    EXPECT_EQ(Code(NotesIniGet("Directory", value, sizeof value)), Code(NOTES_ERR_INI_NOT_FOUND));
    EXPECT_EQ(Code(NotesIniPath(value, sizeof value)), Code(NOTES_ERR_INI_NOT_FOUND));
    ::setenv("PATH", saved.c_str(), 1);
    char small[8];
    // The file is found again, but its full path does not fit in 8 bytes; that gets a status of
    // its own, distinct from a missing file.
    ASSERT_EQ(NotesIniPath(small, sizeof small), NOTES_ERR_BUFFER_TOO_SMALL);
    char path[1024];
    ASSERT_EQ(NotesIniPath(path, sizeof path), NOTES_OK);
    EXPECT_EQ(std::string(path), env.root() + "/ini/NOTES.INI");
}

TEST(NotesUser, NameComesFromIniElseFromTheLogin) {
    NotesEnv env;
    char name[256];
    ASSERT_EQ(NotesUserNameGet(name, sizeof name), NOTES_OK);
    EXPECT_STREQ(name, "CN=Test User/O=Acme");
    // Rewriting the file with only a Directory line removes the user name entry. The login name
    // depends on the machine, so the checks ask only that it is not empty and differs from the INI
    // name.
    env.writeIni({"Directory=" + env.dataDir()});
    ASSERT_EQ(NotesUserNameGet(name, sizeof name), NOTES_OK);
    EXPECT_GT(std::strlen(name), 0u);
    EXPECT_STRNE(name, "CN=Test User/O=Acme");
}

TEST(NotesProcess, ThreadInitNeedsProcessInit) {
    // No NotesEnv here, because it would already have started the process. The check therefore
    // relies on earlier tests in the same run having matched each NotesInit with a NotesTerm.
    EXPECT_EQ(Code(NotesInitThread()), Code(NOTES_ERR_NOT_INITIALIZED));
    ASSERT_EQ(NotesInit(), NOTES_OK);
    EXPECT_EQ(NotesInitThread(), NOTES_OK);
    NotesTermThread();
    NotesTerm();
}

// On both engines: a database file, or a database on a PostgreSQL server.
class NotesProcessDb : public EngineTest {};

TEST_P(NotesProcessDb, LastTermClosesOpenHandles) {
    NotesDbHandle db = CreateOpen(dbName("term.nsf"));
    ASSERT_NE(db, 0);
    NotesNoteHandle note;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOTES_OK);
    // Handles of other kinds among many given back (the table is searched past them).
    for (int i = 0; i < 300; ++i) {
        NotesMemHandle spare = 0;
        ASSERT_EQ(NotesMemAlloc(8, &spare), NOTES_OK);
        ASSERT_EQ(NotesMemFree(spare), NOTES_OK);
    }
    // These two handles, like the database and the note, are left open on purpose so that the last
    // NotesTerm has several kinds to close.
    NotesMemHandle block = 0, ids = 0;
    ASSERT_EQ(NotesMemAlloc(16, &block), NOTES_OK);
    ASSERT_EQ(IDCreateTable(sizeof(NotesNoteId), &ids), NOTES_OK);
    // The environment has started the process once, so the count is now 2. The first NotesTerm
    // brings it to 1 and keeps the handles; the second brings it to 0 and closes them.
    ASSERT_EQ(NotesInit(), NOTES_OK);  // nested
    NotesTerm();
    uint32_t size;
    EXPECT_EQ(OSMemGetSize(note, &size), NOTES_OK) << "an inner NotesTerm keeps handles";
    NotesTerm();
    EXPECT_EQ(Code(OSMemGetSize(note, &size)), Code(NOTES_ERR_INVALID_HANDLE));
    EXPECT_EQ(Code(NSFDbClose(db)), Code(NOTES_ERR_INVALID_HANDLE));
    EXPECT_EQ(Code(NotesMemFree(block)), Code(NOTES_ERR_INVALID_HANDLE));
    EXPECT_EQ(Code(IDDestroyTable(ids)), Code(NOTES_ERR_INVALID_HANDLE));
    // Without this start the environment's NotesTerm would have no matching NotesInit, and the
    // open below would run in a process that has ended.
    NotesInit();  // for the environment's own NotesTerm
    ASSERT_EQ(NSFDbOpen(dbName("term.nsf").c_str(), &db), NOTES_OK) << "opened again after a new start";
    NSFDbClose(db);
}

INSTANTIATE_TEST_SUITE_P(Engines, NotesProcessDb, kEngines, EngineName);

TEST(OSLoadString, EveryStatusOfTheHeaderHasItsOwnText) {
    char generic[256];
    OSLoadString(0x3FFE, generic, sizeof generic);
    std::set<std::string> seen;
    // Guards against a list that is empty or cut short, with which the loop would pass while
    // checking little.
    ASSERT_GT(std::size(kAllStatuses), 50u);
    for (const NamedStatus& st : kAllStatuses) {
        SCOPED_TRACE(st.name);
        char text[256];
        uint16_t n = OSLoadString(st.code, text, sizeof text);
        EXPECT_GT(n, 0);
        EXPECT_EQ(n, std::strlen(text));
        EXPECT_STRNE(text, generic) << "no text of its own";
        // insert reports false when the text is already in the set, so two statuses with the same
        // wording fail here.
        EXPECT_TRUE(seen.insert(text).second) << "text shared with another status: " << text;
    }
}

TEST(OSLoadString, FlagBitsAreIgnoredAndUnknownCodesGetAGenericText) {
    char a[256];
    char b[256];
    OSLoadString(NOTES_ERR_ITEM_NOT_FOUND, a, sizeof a);
    // 0xC000 sets the top two bits of the 16-bit status. The text is chosen by the lower 14 bits,
    // so both calls give the same one.
    OSLoadString(static_cast<NotesStatus>(NOTES_ERR_ITEM_NOT_FOUND | 0xC000), b, sizeof b);
    EXPECT_STREQ(a, b);
    EXPECT_STREQ(a, "Item not found");
    OSLoadString(0x3FFE, a, sizeof a);
    // 0x3FFE is 16382, so the generic text carries the code in decimal.
    EXPECT_NE(std::string(a).find("16382"), std::string::npos);
    char small[5];
    // Five bytes hold four characters and the NUL. The return value counts what was written, 4,
    // not the 14 characters of the full text.
    EXPECT_EQ(OSLoadString(NOTES_ERR_ITEM_NOT_FOUND, small, sizeof small), 4);
    EXPECT_STREQ(small, "Item");
    EXPECT_EQ(OSLoadString(NOTES_ERR_ITEM_NOT_FOUND, nullptr, 10), 0);
}

// All lengths are in bytes, not characters. inLength alone decides where the input ends, so a NUL
// inside it is ordinary data.
struct TranslateCase {
    const char* name;
    const char* in;
    uint16_t inLength;
    uint16_t outSize;
    uint16_t expectedLength;
};

TEST(OSTranslate, HonoursTheOutputSizeWithoutSplittingACharacter) {
    // "aé€😀": 1 + 2 + 3 + 4 bytes.
    const char* text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    // A character is written whole or not at all. With 9 bytes of room, 1 + 2 + 3 = 6 fit and the
    // next character would need 10, so the result is 6; with 5 bytes it stops at 3.
    const TranslateCase cases[] = {
        {"fits with room for NUL", text, 10, 16, 10},
        {"fits exactly, no NUL", text, 10, 10, 10},
        {"inside the 4-byte char", text, 10, 9, 6},
        {"inside the 3-byte char", text, 10, 5, 3},
        {"inside the 2-byte char", text, 10, 2, 1},
        {"one byte", text, 10, 1, 1},
        {"input shorter than text", text, 3, 16, 3},
        {"embedded NUL passes", "a\0b", 3, 8, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both directions must give the same bytes, since the output is compared with the input
        // itself.
        for (uint16_t mode : {NOTES_XLATE_NATIVE_TO_NOTES, NOTES_XLATE_NOTES_TO_NATIVE}) {
            char out[32];
            // The array is larger than the biggest outSize, 16, so the byte just past the allowed
            // output can be read and must still be 'x'.
            std::memset(out, 'x', sizeof out);
            uint16_t n = OSTranslate(mode, c.in, c.inLength, out, c.outSize);
            ASSERT_EQ(n, c.expectedLength);
            EXPECT_EQ(std::memcmp(out, c.in, n), 0);
            // The NUL is added only if there is room left. When 10 bytes go into 10 there is none,
            // so a caller has to use the returned length and not strlen.
            if (n < c.outSize) {
                EXPECT_EQ(out[n], '\0');
            }
            EXPECT_EQ(out[c.outSize], 'x') << "wrote beyond the output size";
        }
    }
    char out[8];
    EXPECT_EQ(OSTranslate(7, "abc", 3, out, sizeof out), 0) << "unknown mode";
}
