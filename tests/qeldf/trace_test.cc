// trace_test.cc - the console lines of level-2 traces, with the trace library disabled and
// enabled, and the records the trace library receives (component, function, source, line).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "inotes.h"
#include "qeltest_env.h"

namespace {

// Splits at newlines and keeps blank lines in the middle. A final newline adds no empty entry, so
// the size equals the number of lines printed, and empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "MM/DD hh:mm|" at the start of a console line.
bool HasTimePrefix(const std::string& line) {
    // A '0' in the shape stands for any digit, and the other characters must match exactly. Only
    // the form is checked, so "99/99 99:99|" would pass too.
    const char* shape = "00/00 00:00|";
    if (line.size() < 12) return false;
    for (size_t i = 0; i < 12; ++i) {
        // The cast keeps bytes above 127 from reaching isdigit as negative values, which would be
        // undefined behaviour.
        bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
        if (shape[i] == '0' ? !digit : line[i] != shape[i]) return false;
    }
    return true;
}

// Takes the message from the Notes library itself, so the expected lines do not depend on its
// wording.
std::string MessageOf(NotesStatus status) {
    char text[256];
    OSLoadString(status, text, sizeof text);
    return text;
}

// Each test gets its own environment and runs the trace child in a separate process. It then
// compares two outputs: the console text that RunChild returns and the log file named by
// records().
class QeldfTrace : public ::testing::Test {
protected:
    // Runs the trace child with the given trace levels; returns its standard output.
    std::string RunChild(const char* levels, const char* argument = nullptr) {
        std::string out = env_.root() + "/child.out";
        pid_t pid = fork();
        if (pid == 0) {
            // Null levels remove the variable, so a value inherited from the shell that runs the
            // tests cannot enable tracing.
            if (levels) {
                setenv("QELF4LOG_LEVELS", levels, 1);
            } else {
                unsetenv("QELF4LOG_LEVELS");
            }
            // Set even when no levels are given, so a test can check that nothing was recorded
            // there.
            setenv("QELF4LOG_FILE", records().c_str(), 1);
            // The redirected output survives the exec. Exit codes 120 and 121 tell a failed
            // redirection from a failed exec, and both differ from the child's own codes 0 to 4.
            // _exit leaves the stdio buffers copied from the parent unflushed.
            if (!freopen(out.c_str(), "w", stdout)) _exit(120);
            // A null argument ends the list early, so the child sees argc 1 and writes its default
            // traces.
            execl(QELDF_TRACE_CHILD, QELDF_TRACE_CHILD, argument, static_cast<char*>(nullptr));
            _exit(121);
        }
        int status = 0;
        // Waiting for the exit ensures the output file is complete before it is read.
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return qeltest::ReadFile(out);
    }
    std::string records() const { return env_.root() + "/trace.log"; }
    qeltest::Environment env_;
};

TEST_F(QeldfTrace, ErrorsReachTheConsoleWithTheTraceLibraryDisabled) {
    std::vector<std::string> lines = Lines(RunChild(nullptr));
    std::string notFound = MessageOf(NOTES_ERR_DB_NOT_FOUND);
    // The child passes the second error with bit 0x8000 set and the third without it, yet both
    // must show the same message text.
    const std::vector<std::string> expected = {
        "CreateFolder() fails to open the template DB. (CreateFolder)",
        "CreateFolder() at NSFDbOpen(). : " + notFound + " (TraceNotesError)",
        "bare status : " + notFound + " (TraceNotesError)",
    };
    // Stops the test before the loop could index past the end.
    ASSERT_GE(lines.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(HasTimePrefix(lines[i])) << lines[i];
        EXPECT_EQ(lines[i].substr(12), expected[i]);
    }
    // Nothing of levels 3 and 4 on the console; start-up adds only its user line.
    ASSERT_EQ(lines.size(), expected.size() + 1);
    EXPECT_EQ(lines.back(), "Notes user name of this machine is : Test User/O=Qel");
    EXPECT_EQ(qeltest::ReadFile(records()), "");
}

TEST_F(QeldfTrace, RecordsCarryComponentFunctionSourceAndLine) {
    std::string console = RunChild("2,3,4");
    // Three level-2 errors and the user line. Enabling levels 3 and 4 must add nothing to the
    // console.
    EXPECT_EQ(Lines(console).size(), 4u) << console;  // the same console lines as before
    std::string log = qeltest::ReadFile(records());
    std::string notFound = MessageOf(NOTES_ERR_DB_NOT_FOUND);
    // Fragments searched for anywhere in the log, so their order is not checked. Those for the
    // library's own routines stop before the line number, which may then change freely. The
    // ErrorMessage text is expected cut to 79 bytes.
    const std::vector<std::string> wanted = {
        "|2|FIO|CreateFolder|qeldnfld.cc|118|CreateFolder() fails to open the template DB.\n",
        "|3|FIO|CreateFolder|qeldnfld.cc|119|CreateFolder()\n",
        "|4|FIO|CreateFolder|qeldnfld.cc|120|detail line\n",
        "|2|FIO|TraceNotesError|qeldnfld.cc|121|CreateFolder() at NSFDbOpen(). : " + notFound + "\n",
        "|4|FIO|ErrorMessage|qeldnfld.cc|123|" + notFound.substr(0, 79) + "\n",
        "|3|FIO|qelDfInitFIO|qeldnint.cc|",
        "|qelDfInitFIO():\n",
        "|3|FIO|RegisterSCBTable|qeldnscb.cc|",
        "|3|FIO|InitFIO|qeldnint.cc|",
        "|Erasing temporary files: InitFIO()\n",
        "|3|FIO|ValidateUser|qeldnadb.cc|",
        "|3|FIO|qelDfTermFIO|qeldnint.cc|",
    };
    for (const auto& w : wanted) {
        SCOPED_TRACE(w);
        EXPECT_NE(log.find(w), std::string::npos) << log;
    }
}

TEST_F(QeldfTrace, EqualDirectoriesArePurgedOnceOtherSpellingsTwice) {
    struct Case {
        const char* name;
        std::string store;
        std::string retrieve;
        size_t purges;
    };
    // Directories count as equal only when their settings are spelled alike: a trailing "/" on the
    // same directory gives two purges.
    const Case cases[] = {
        {"two directories", env_.storeDir(), env_.retrieveDir(), 2},
        {"one directory", env_.storeDir(), env_.storeDir(), 1},
        {"one directory, two spellings", env_.storeDir(), env_.storeDir() + "/", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case without the previous log, so the count covers a single run.
        std::remove(records().c_str());
        env_.setSetting("QELDNOTES", "DirForStoreDoc", c.store.c_str());
        env_.setSetting("QELDNOTES", "DirForRetrieveDoc", c.retrieve.c_str());
        RunChild("3");
        std::string log = qeltest::ReadFile(records());
        size_t purges = 0;
        for (const auto& line : Lines(log)) {
            // Every entry into the purge routine is traced at level 3, so these records count the
            // purges.
            if (line.find("|3|FIO|qelDeleteTempFiles|") != std::string::npos) ++purges;
        }
        EXPECT_EQ(purges, c.purges) << log;
    }
}

TEST_F(QeldfTrace, UnknownValueOfAFolderEntryIsTwoDetailLines) {
    // The child exits with 0 only if the stored mode 5 was read back as 0, so the exit check in
    // RunChild covers the fallback value as well.
    RunChild("4", "entry");
    std::vector<std::string> lines = Lines(qeltest::ReadFile(records()));
    auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("|4|FIO|GetOneFolderIdTable|qeldnfth.cc|") != std::string::npos &&
               line.ends_with("|GetOneFolderIdTable(): Unknown Image Mode. As Follows:");
    });
    // Both assertions must hold before the iterators are dereferenced below.
    ASSERT_NE(at, lines.end()) << qeltest::ReadFile(records());
    ASSERT_NE(at + 1, lines.end());
    // The value alone on the next record.
    EXPECT_NE((at + 1)->find("|4|FIO|GetOneFolderIdTable|qeldnfth.cc|"), std::string::npos);
    EXPECT_TRUE((at + 1)->ends_with("|5")) << *(at + 1);
}

}  // namespace
