// docs_test.cc - the tool pages under docs/ show what the tools really print: the whole
// `hoecnv --help`, the whole `notesdb --help`, for every notesdb command (found by walking the
// tool's own lists of subcommands) a reference section holding its help, and the worked
// examples of the hoecnv, qeldoc and notesdb pages, run as written.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "example_support.h"

namespace {

using qelinstall::Quote;

qeltest::ShellResult Help(const std::string& tool, const std::string& command) {
    return qeltest::RunShell(Quote(tool) + (command.empty() ? "" : " " + command) + " --help",
                             ::testing::TempDir() + "docs_help.err");
}

// The names listed under "Subcommands:" in a help text.
std::vector<std::string> Subcommands(const std::string& help) {
    std::vector<std::string> names;
    std::istringstream in(help);
    std::string line;
    bool inList = false;
    while (std::getline(in, line)) {
        if (line == "Subcommands:") {
            inList = true;
        } else if (inList && line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') {
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
        } else if (inList) {
            inList = false;
        }
    }
    return names;
}

// A command's help as the reference shows it: without the common help-option line and the
// exit-status line, and without trailing blank lines.
std::string ReferenceText(const std::string& help) {
    std::istringstream in(help);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.find("-h,--help") != std::string::npos || line.rfind("Exit status", 0) == 0) {
            continue;
        }
        out += line + "\n";
    }
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0) out.pop_back();
    return out;
}

TEST(ToolDocs, HoecnvPageShowsTheRealHelp) {
    const std::string page = qeltest::ReadFile(QEL_DOCS_DIR "/hoecnv.md");
    ASSERT_FALSE(page.empty());
    qeltest::ShellResult help = Help(QEL_HOECNV_PATH, "");
    ASSERT_EQ(help.code, 0) << help.err;
    EXPECT_NE(page.find("```\n" + help.out + "```\n"), std::string::npos)
        << "docs/hoecnv.md no longer shows `hoecnv --help`:\n" << help.out;
}

TEST(ToolDocs, NotesdbPageShowsTheHelpOfEveryCommand) {
    const std::string page = qeltest::ReadFile(QEL_DOCS_DIR "/notesdb.md");
    ASSERT_FALSE(page.empty());
    qeltest::ShellResult top = Help(QEL_NOTESDB_PATH, "");
    ASSERT_EQ(top.code, 0) << top.err;
    EXPECT_NE(page.find("```\n" + top.out + "```\n"), std::string::npos)
        << "docs/notesdb.md no longer shows `notesdb --help`";

    std::vector<std::string> pending = Subcommands(top.out);
    ASSERT_FALSE(pending.empty()) << top.out;
    size_t leaves = 0;
    while (!pending.empty()) {
        const std::string command = pending.back();
        pending.pop_back();
        SCOPED_TRACE(command);
        qeltest::ShellResult help = Help(QEL_NOTESDB_PATH, command);
        ASSERT_EQ(help.code, 0) << help.err;
        std::vector<std::string> children = Subcommands(help.out);
        for (const std::string& child : children) pending.push_back(command + " " + child);
        if (!children.empty()) continue;
        ++leaves;
        const std::string section =
            "### notesdb " + command + "\n\n```\n" + ReferenceText(help.out) + "```\n";
        EXPECT_NE(page.find(section), std::string::npos)
            << "docs/notesdb.md lacks or has an outdated reference of `notesdb " << command
            << "`; expected:\n" << section;
        EXPECT_NE(page.find("notesdb " + command + " [OPTIONS]"), std::string::npos)
            << "not in the list of commands";
    }
    EXPECT_GT(leaves, 0u);
}

// A worked example of a page: a command as written after "$ " and the lines it prints.
struct Example {
    std::string command, printed;
};

// The examples of a page, in order: in every fenced block, each "$ " line with the lines
// after it up to the next command or the end of the block.
std::vector<Example> Examples(const std::string& page) {
    std::vector<Example> examples;
    std::istringstream in(page);
    std::string line;
    bool inBlock = false, collecting = false;  // collecting: lines belong to the last command
    while (std::getline(in, line)) {
        if (line.rfind("```", 0) == 0) {
            inBlock = !inBlock;
            collecting = false;
        } else if (inBlock && line.rfind("$ ", 0) == 0) {
            examples.push_back({line.substr(2), ""});
            collecting = true;
        } else if (collecting) {
            examples.back().printed += line + "\n";
        }
    }
    return examples;
}

// Where a page's examples run: a fresh folder that is also $HOME, with the built tools first
// on PATH. Each command runs in a shell of its own that starts from the variables the commands
// before it exported (so `export` and `eval "$(qeldoc env DIR)"` carry on, as in a terminal).
class ExampleSession {
public:
    ExampleSession() {
        dir_ = ::testing::TempDir() + "docs-examples-XXXXXX";
        if (mkdtemp(dir_.data()) == nullptr) dir_.clear();
        std::string path;
        for (const char* tool : {QEL_HOECNV_PATH, QEL_NOTESDB_PATH, QEL_QELDOC_PATH}) {
            path += std::filesystem::path(tool).parent_path().string() + ":";
        }
        qeltest::WriteFile(dir_ + "/.vars", "export HOME=" + Quote(dir_) + " PATH=" + Quote(path) + "\"$PATH\"\n");
    }
    ~ExampleSession() {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    bool ok() const { return !dir_.empty(); }
    const std::string& dir() const { return dir_; }
    // What the command prints, standard output and standard error together, as a terminal
    // shows them.
    std::string Run(const std::string& command) {
        const std::string script = ". ./.vars; exec 2>&1; " + command + "\nstatus=$?; export -p > .vars; exit $status";
        qeltest::ShellResult r =
            qeltest::RunShell("cd " + Quote(dir_) + " && sh -c " + Quote(script), dir_ + "/.err");
        return r.out;
    }

private:
    std::string dir_;
};

// Text that differs from run to run by nature: times become "<time>", the session's folder
// the home folder the page shows.
std::string Settled(std::string text, const std::string& dir, const std::string& shownHome) {
    if (!dir.empty()) {
        for (size_t at = 0; (at = text.find(dir, at)) != std::string::npos; at += shownHome.size()) {
            text.replace(at, dir.size(), shownHome);
        }
    }
    static const std::regex time(R"(\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}:\d{2}([+-]\d{2}:\d{2})?)");
    return std::regex_replace(text, time, "<time>");
}

// Every example of a page runs as written, one after another in one session (later ones use
// what earlier ones made), and prints what the page shows.
void ExpectExamplesRunAsWritten(const char* page, size_t atLeast, const std::string& shownHome = "/home/ann") {
    SCOPED_TRACE(page);
    const std::vector<Example> examples = Examples(qeltest::ReadFile(std::string(QEL_DOCS_DIR "/") + page));
    ASSERT_GE(examples.size(), atLeast);
    ExampleSession session;
    ASSERT_TRUE(session.ok());
    for (const Example& e : examples) {
        SCOPED_TRACE(e.command);
        EXPECT_EQ(Settled(session.Run(e.command), session.dir(), shownHome), Settled(e.printed, "", shownHome));
    }
}

TEST(ToolDocs, HoecnvExamplesRunAsWritten) { ExpectExamplesRunAsWritten("hoecnv.md", 20); }
TEST(ToolDocs, QeldocExamplesRunAsWritten) { ExpectExamplesRunAsWritten("qeldoc.md", 12); }
TEST(ToolDocs, NotesdbExamplesRunAsWritten) { ExpectExamplesRunAsWritten("notesdb.md", 35); }

}  // namespace
