// example_test.cc - the example program of examples/ as built with the project, run the way a
// user runs it: the conversion half on its own, the archive half in a throw-away environment,
// and its refusals with their exit codes and messages.
#include <gtest/gtest.h>

#include <string>

#include "example_support.h"

namespace {

using qelinstall::Quote;

TEST(ExampleProgram, ConversionHalfRoundTripsWithoutAnEnvironment) {
    qeltest::ScopedVariable noProfile("QEL_USER_PROFILE", std::nullopt);
    const std::string err = ::testing::TempDir() + "qel_example_convert.err";
    qeltest::ShellResult r = qeltest::RunShell(Quote(QEL_EXAMPLE_PATH), err);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("converted 203x64: raw 1792 bytes -> MMR "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("-> raw 1792 bytes, identical"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("folder"), std::string::npos) << "no archive work without FILE";
}

// What the example stores: a text over several segments, an empty file (one empty segment),
// a picture whose extension picks another format and import filter.
struct FileCase {
    const char* name;
    qelinstall::StoredFile file;
};

TEST(ExampleProgram, StoresAFileListsTheFolderAndReadsItBack) {
    std::string longText;
    for (int i = 0; i < 4000; ++i) longText += "line " + std::to_string(i) + " of a long text\n";
    const FileCase cases[] = {
        {"short text", {}},
        {"text of several segments", {"long.txt", longText, "", 1400}},
        {"empty file", {"empty.txt", "", "", 1400}},
        {"TIFF picture", {"page.TIF", "",
                          "printf 'P1\\n16 4\\n' > \"$1.pbm\"; "
                          "for r in 1 2 3 4; do echo 1 0 1 0 1 0 1 0 0 1 0 1 0 1 0 1 "
                          ">> \"$1.pbm\"; done; pnmtotiff \"$1.pbm\" > \"$1\" 2>/dev/null",
                          1011}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        qelinstall::ExpectStoresAndLists(QEL_EXAMPLE_PATH, "", QEL_NOTES_INI_TEMPLATE_SOURCE,
                                         c.file);
    }
}

// Refusals: each exits with its documented code and says which call failed with what.
struct Refusal {
    const char* name;
    const char* arguments;      // after the program; FILE stands for an existing text file
    bool mailServer;            // false: NOTES.INI lacks MAILSERVER, the library cannot start
    int exitCode;
    const char* message;        // part of standard error
};

constexpr Refusal kRefusals[] = {
    {"option instead of a file", "--help", true, 3, "usage: qel_example [FILE]"},
    {"two files", "FILE FILE", true, 3, "usage: qel_example [FILE]"},
    {"file missing", "/nonexistent/qel/none.txt", true, 3, "cannot read /nonexistent/qel"},
    {"library cannot start", "FILE", false, 2,
     "qelDfInitFIO (is the environment set up?) failed: 390 DF_NOTES_INIT_ERROR"},
};

TEST(ExampleProgram, RefusalsNameTheCallAndTheCode) {
    for (const Refusal& c : kRefusals) {
        SCOPED_TRACE(c.name);
        qeltest::EnvironmentOptions options;
        if (!c.mailServer) options.mailServer = "";
        qeltest::Environment env(options);
        const std::string file = env.root() + "/note.txt";
        qeltest::WriteFile(file, "text\n");
        std::string arguments = c.arguments;
        for (size_t at = arguments.find("FILE"); at != std::string::npos;
             at = arguments.find("FILE", at + 1)) {
            arguments.replace(at, 4, Quote(file));
        }
        qeltest::ShellResult r = qeltest::RunShell(
            Quote(QEL_EXAMPLE_PATH) + " " + arguments, env.root() + "/stderr.txt");
        EXPECT_EQ(r.code, c.exitCode) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("created folder"), std::string::npos) << r.out;
    }
}

}  // namespace
