// api_test.cc - the exported entry points of libqeldf.so built so far, through the shared
// library in a throw-away environment: what is exported, the unsupported ordinals, calls
// before initialisation, start-up and its failures, termination.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "inotes.h"
#include "inotes_fault.h"
#include "qeldf.h"
#include "qelhost_fault.h"
#include "qelhost_prf.h"
#include "qeltest_env.h"

namespace {

// The dynamic symbols libqeldf.so defines (nm -D --defined-only).
std::set<std::string> DefinedSymbols(const std::string& library) {
    // Runs nm and takes the third field of each line as the name. If the command cannot be started
    // the set stays empty, which makes the caller's comparison fail rather than pass unnoticed.
    std::set<std::string> symbols;
    std::string command = "nm -D --defined-only '" + library + "'";
    // pclose as the deleter closes the pipe on each way out; unique_ptr does not call it for a
    // null pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return symbols;
    char line[512];
    while (fgets(line, sizeof line, pipe.get())) {
        std::istringstream fields(line);
        std::string address, kind, name;
        if (fields >> address >> kind >> name) {
            // Cuts a version suffix, so "name@@VER" becomes "name". Without an '@', find gives
            // npos and substr keeps the whole name.
            name = name.substr(0, name.find('@'));
            symbols.insert(name);
        }
    }
    return symbols;
}

TEST(QeldfExports, ExactlyTheEntryPointsBuiltSoFar) {
    const std::set<std::string> expected = {
        "qelDfInitFIO",          "qelDfTermFIO",          "qelDfAbortHandle",
        "qelDfGetFolderPassword", "qelDfChangeFolderSize", "qelDfSetupDynamicStausCallBack",
        "qelDfCreateFolder",     "qelDfChangeFolderDesc", "qelDfDeleteFolder",
        "qelDfGetFolderDescription", "qelDfStoreDoc",        "qelDfStoreDDD",
        "qelDfStoreData",        "qelDfRetrieveDoc",      "qelDfRetrieveNext",
        "qelDfGetDocDescription", "qelDfChangeDocDesc",   "qelDfCopyDoc",
        "qelDfMoveDoc",          "qelDfDeleteDoc",         "qelDfGetBlockDescription",
    };
    std::set<std::string> found = DefinedSymbols(QELDF_LIBRARY);
    // A name that begins with '@' is cut to nothing by DefinedSymbols and would otherwise count as
    // an unexpected export.
    found.erase("");
    // Sets are compared whole, so an additional export fails the test just as a missing one does.
    // A new entry point has to be added to the list above.
    EXPECT_EQ(found, expected);
}

class QeldfApi : public ::testing::Test {
protected:
    void SetUp() override { env_ = std::make_unique<qeltest::Environment>(); }
    // The library is ended while its environment still exists; qelDfTermFIO may be called even if
    // the test never started it. Clearing both fault injectors keeps an armed fault from reaching
    // the next test.
    void TearDown() override {
        qelDfTermFIO();
        NotesFaultReset();
        QelHostFaultClear();
        env_.reset();
    }
    // Starts the library; the console output is kept in console_.
    int32_t Init() {
        qeltest::StdoutCapture out;
        int32_t result = qelDfInitFIO();
        // Each call replaces console_, so checks on it concern the latest start only.
        console_ = out.finish();
        return result;
    }
    qeltest::Environment& env() { return *env_; }
    std::unique_ptr<qeltest::Environment> env_;
    std::string console_;
};

TEST_F(QeldfApi, UnsupportedOrdinalsAnswer801BeforeAndAfterInit) {
    EXPECT_EQ(qelDfGetFolderPassword(), DF_NOT_SUPPORTED);
    EXPECT_EQ(qelDfChangeFolderSize(), DF_NOT_SUPPORTED);
    EXPECT_EQ(qelDfSetupDynamicStausCallBack(), DF_NOT_SUPPORTED);
    ASSERT_EQ(Init(), DF_SUCCESS);
    // Capturing begins after Init, which prints the user name itself; the three calls must add
    // nothing.
    qeltest::StdoutCapture out;
    EXPECT_EQ(qelDfGetFolderPassword(), DF_NOT_SUPPORTED);
    EXPECT_EQ(qelDfChangeFolderSize(), DF_NOT_SUPPORTED);
    EXPECT_EQ(qelDfSetupDynamicStausCallBack(), DF_NOT_SUPPORTED);
    EXPECT_EQ(out.finish(), "");
}

TEST_F(QeldfApi, CallsBeforeInitChangeNothing) {
    EXPECT_EQ(qelDfAbortHandle(1025), DF_SUCCESS);
    EXPECT_EQ(qelDfTermFIO(), DF_SUCCESS);  // not initialised: does not end Notes
    // NotesInitThread serves as a probe throughout these tests: it answers NOTES_OK while Notes
    // runs for the process and NOTES_ERR_NOT_INITIALIZED otherwise.
    EXPECT_EQ(NotesInitThread(), NOTES_ERR_NOT_INITIALIZED);
    EXPECT_EQ(qelDfTermFIO(), DF_SUCCESS);
    ASSERT_EQ(Init(), DF_SUCCESS);
}

TEST_F(QeldfApi, StartUpReportsTheUserAndHoldsNotesUntilTerm) {
    ASSERT_EQ(Init(), DF_SUCCESS);
    EXPECT_EQ(console_, "Notes user name of this machine is : Test User/O=Qel\n");
    EXPECT_EQ(NotesInitThread(), NOTES_OK);  // Notes runs for the process
    EXPECT_EQ(Init(), DF_SUCCESS);          // a second call changes nothing
    EXPECT_EQ(console_, "");
    // Starts are not counted: after two successful Init calls, one qelDfTermFIO is enough to end
    // Notes.
    EXPECT_EQ(qelDfTermFIO(), DF_SUCCESS);
    EXPECT_EQ(NotesInitThread(), NOTES_ERR_NOT_INITIALIZED);
    EXPECT_EQ(qelDfTermFIO(), DF_SUCCESS);
    ASSERT_EQ(Init(), DF_SUCCESS);  // init and term may be repeated
}

TEST_F(QeldfApi, AbortOfUnknownHandlesIsZero) {
    ASSERT_EQ(Init(), DF_SUCCESS);
    // This test has created no handle, so none of these values can be a live one. They take in
    // zero, a negative number and the largest int32_t.
    for (int32_t h : {0, -1, 1024, 1025, 2147483647}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(qelDfAbortHandle(h), DF_SUCCESS);
    }
}

TEST_F(QeldfApi, UserMissingFromTheAddressBookDoesNotStopStartUp) {
    // Destroys the fixture's environment before the next one is built; plain assignment would
    // construct the new one while the old still existed.
    env_.reset();
    qeltest::EnvironmentOptions options;
    options.userInAddressBook = false;
    env_ = std::make_unique<qeltest::Environment>(options);
    EXPECT_EQ(Init(), DF_SUCCESS);
}

TEST_F(QeldfApi, NameMatchingOnlyWithoutCaseIsNotTheUserButStartUpGoesOn) {
    // This entry differs from the machine's user name, Test User/O=Qel, only in case.
    env().addPerson({"TEST USER/O=QEL"});
    EXPECT_EQ(Init(), DF_SUCCESS);
}

struct NotesFailure {
    const char* name;
    const char* operation;  // Notes operation made to fail on its first call
    const char* console;    // expected in the console output
};

TEST_F(QeldfApi, NotesFailuresAtStartUpGive390AndLeaveNothingStarted) {
    // The three operations fail at successive stages of start-up, so the later rows also show that
    // Notes, already running by then, is shut down again.
    const NotesFailure cases[] = {
        {"Notes does not start", "NotesInit", "Init_FIO() : "},
        {"no user name", "NotesUserNameGet", "Init_FIO() : "},
        {"address book lookup fails", "NAMELookup", "ValidateUser() : "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous row's fault and its count, so that exactly one firing can be
        // expected below.
        NotesFaultReset();
        NotesFaultSet(c.operation, 1, NOTES_ERR_DB_IO);
        EXPECT_EQ(Init(), DF_NOTES_INIT_ERROR);
        EXPECT_EQ(NotesFaultFired(), 1u);
        EXPECT_NE(console_.find(c.console), std::string::npos) << console_;
        EXPECT_EQ(NotesInitThread(), NOTES_ERR_NOT_INITIALIZED);  // Notes was ended again
    }
    NotesFaultReset();
    // With the faults gone the same process can start normally, so the failed attempts left
    // nothing that blocks a retry.
    EXPECT_EQ(Init(), DF_SUCCESS);
}

TEST_F(QeldfApi, MissingMailServerGives390) {
    // The lines written here leave out MAILSERVER.
    env().writeNotesIni({"Directory=" + env().dataDir(), "ServersDirectory=" + env().serversDir(),
                         "UserName=Test User/O=Qel"});
    EXPECT_EQ(Init(), DF_NOTES_INIT_ERROR);
    EXPECT_NE(console_.find("MAILSERVER is not found in NOTES.INI. \n"), std::string::npos);
    EXPECT_EQ(NotesInitThread(), NOTES_ERR_NOT_INITIALIZED);
}

TEST_F(QeldfApi, WindowSystemFailureGives101) {
    QelHostFaultSet("WinInitialize", 1, QEL_HOST_ERROR_IO);
    EXPECT_EQ(Init(), DF_PROFILE_ERROR);
    EXPECT_EQ(NotesInitThread(), NOTES_ERR_NOT_INITIALIZED);
    // The fault covers only the first WinInitialize call, so this retry succeeds without clearing
    // it.
    EXPECT_EQ(Init(), DF_SUCCESS);
}

TEST_F(QeldfApi, UnopenableExportProfileGives101) {
    // The setting names a directory this test does not create, so the profile inside it cannot be
    // opened.
    env().setSetting("QELDOC", "ExportHandleDir", (env().root() + "/missing").c_str());
    EXPECT_EQ(Init(), DF_PROFILE_ERROR);
    EXPECT_NE(console_.find("Error in PrfOpenProfile() in RestoreExportedSCB()."),
              std::string::npos);
    EXPECT_EQ(NotesInitThread(), NOTES_ERR_NOT_INITIALIZED);
}

TEST_F(QeldfApi, UnreadableExportProfileGives101) {
    // The section line lacks its closing bracket, which makes the profile malformed although the
    // file itself exists.
    qeltest::WriteFile(env().exportDir() + "/QELDSCB.INI", "#QELPROFILE 1\n[\"DOVRA\"\n");
    EXPECT_EQ(Init(), DF_PROFILE_ERROR);
}

TEST_F(QeldfApi, StartUpReadsExportedNumbersFromTheProfile) {
    // Keys 1025, abc and 1030: a well-formed profile starts; the numbers' use is shown by
    // the handle-table tests.
    QelHIni ini = PrfOpenProfile(1, (env().exportDir() + "/QELDSCB.INI").c_str());
    ASSERT_NE(ini, 0u);
    // The key abc is not a number and sits between two that are; start-up has to get past it.
    for (const char* key : {"1025", "abc", "1030"}) {
        ASSERT_EQ(PrfWriteProfileData(ini, "DOVRA", key, "\x01", 1), QEL_HOST_OK);
    }
    // Closed before Init, which opens the same profile itself.
    PrfCloseProfile(ini);
    EXPECT_EQ(Init(), DF_SUCCESS);
}

}  // namespace
