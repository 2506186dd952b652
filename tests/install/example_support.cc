// example_support.cc - helpers of the example and install tests (see example_support.h).
#include "example_support.h"

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "qeldf.h"

namespace qelinstall {

// Makes text a single shell word. Inside single quotes the shell takes every character literally
// except the quote itself, so each one closes the string, adds an escaped quote and opens it
// again: it's becomes 'it'\''s'. Empty text gives '', which is still an argument.
std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Returns false without writing anything when the template yields no text or an @ is left after
// filling.
bool WriteNotesIniFromTemplate(const qeltest::Environment& env, const std::string& templatePath) {
    std::string text = qeltest::ReadFile(templatePath);
    if (text.empty()) return false;
    // @DIRECTORY@ does not match inside @SERVERS_DIRECTORY@, because the leading @ is part of the
    // search text.
    const std::pair<std::string, std::string> fills[] = {
        {"@DIRECTORY@", env.dataDir()},
        {"@MAILSERVER@", env.options().mailServer},
        {"@SERVERS_DIRECTORY@", env.serversDir()},
        {"@USER_NAME@", env.options().userName},
    };
    for (const auto& [placeholder, value] : fills) {
        // The search resumes behind the inserted value, so a value that contains its own
        // placeholder cannot loop for ever.
        for (size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + value.size())) {
            text.replace(at, placeholder.size(), value);
        }
    }
    // Any @ still present counts as an unfilled placeholder. That includes one brought in by a
    // value, so the options must not contain the character.
    if (text.find('@') != std::string::npos) return false;
    qeltest::WriteFile(env.notesIni(), text);
    return true;
}

// Reads the library's folder list in portions of up to 8, with handle carrying the position from
// call to call. The list is read on after a match, so the last entry with the id would win.
std::optional<FolderSeen> FindFolder(int32_t folderId) {
    if (qelDfInitFIO() != DF_SUCCESS) return std::nullopt;
    std::optional<FolderSeen> found;
    std::vector<QelDfFolderDesc> portion(8);
    int32_t handle = QELDF_LIST_START;
    do {
        // count goes in as the room available and comes back as the number of entries filled, so
        // it has to be reset for every portion.
        int32_t count = static_cast<int32_t>(portion.size());
        // Leaves the loop instead of returning, so that qelDfTermFIO still pairs with the
        // successful init.
        if (qelDfGetFolderDescription(&handle, &count, portion.data()) != DF_SUCCESS) break;
        for (int32_t i = 0; i < count; ++i) {
            const QelDfFolderDesc& d = portion[static_cast<size_t>(i)];
            if (d.folderId != folderId) continue;
            found = FolderSeen{d.ownerName, d.title, d.documentCount};
        }
    } while (handle != QELDF_LIST_DONE);
    qelDfTermFIO();
    return found;
}

// Reads the number behind the first occurrence of prefix: "created folder 12" gives 12. Both a
// missing prefix and a missing number give -1.
long NumberAfter(const std::string& text, const std::string& prefix) {
    size_t at = text.find(prefix);
    if (at == std::string::npos) return -1;
    const char* start = text.c_str() + at + prefix.size();
    char* end = nullptr;
    long value = std::strtol(start, &end, 10);
    // strtol returns 0 when it finds no digits; only the unmoved end pointer tells that from a
    // real 0, which is a valid folder number.
    return end == start ? -1 : value;
}

}  // namespace qelinstall

namespace qelinstall {

// Runs the example program on one file in a new environment, checks what it prints, then looks the
// folder up through the library. The ASSERTs end only this function, so a caller that continues
// must check for failure itself.
void ExpectStoresAndLists(const std::string& example, const std::string& moduleDir,
                          const std::string& templatePath, const StoredFile& file) {
    qeltest::EnvironmentOptions options;
    options.libPath = moduleDir;
    qeltest::Environment env(options);
    ASSERT_TRUE(WriteNotesIniFromTemplate(env, templatePath)) << templatePath;
    const std::string text = env.root() + "/" + file.name;
    if (!file.makeCommand.empty()) {
        // The word make becomes $0 of the inner shell and the path becomes $1, which is how
        // makeCommand learns where to write.
        qeltest::ShellResult made = qeltest::RunShell(
            "sh -c " + Quote(file.makeCommand) + " make " + Quote(text),
            env.root() + "/make.err");
        ASSERT_EQ(made.code, 0) << file.makeCommand << "\n" << made.err;
    } else {
        qeltest::WriteFile(text, file.content);
    }
    const std::string bytes = qeltest::ReadFile(text);
    // An empty file is accepted only if empty content was asked for, which catches a make command
    // that exits with 0 but writes nothing.
    ASSERT_EQ(bytes.empty(), file.content.empty() && file.makeCommand.empty());

    qeltest::ShellResult r =
        qeltest::RunShell(Quote(example) + " " + Quote(text), env.root() + "/stderr.txt");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("identical"), std::string::npos) << r.out;
    const long folder = NumberAfter(r.out, "created folder ");
    const long note = NumberAfter(r.out, " as note ");
    ASSERT_GE(folder, 0) << r.out;  // the first folder of an archive is folder 0
    ASSERT_GT(note, 0) << r.out;
    // The listing names the stored note with its one block, owner and comment.
    const std::string listed = "note " + std::to_string(note) + ": 1 block(s)";
    const size_t line = r.out.find(listed);
    ASSERT_NE(line, std::string::npos) << r.out;
    // Cut to this one line, so that owner and comment cannot be matched from another. Without a
    // newline the length is huge and substr stops at the end of the text.
    const std::string rest = r.out.substr(line, r.out.find('\n', line) - line);
    EXPECT_NE(rest.find("owner \"qel_example\""), std::string::npos) << rest;
    EXPECT_NE(rest.find("comment \"" + text + "\""), std::string::npos) << rest;
    size_t listedLines = 0;
    // The leading newline ties the match to the start of a line, so the wording "as note"
    // elsewhere is not counted.
    for (size_t at = r.out.find("\n  note "); at != std::string::npos;
         at = r.out.find("\n  note ", at + 1)) {
        ++listedLines;
    }
    EXPECT_EQ(listedLines, 1u) << r.out;

    // The document came back whole: one block of the text format, the file's bytes.
    EXPECT_NE(r.out.find("retrieving block 1: data format " + std::to_string(file.format) +
                         "\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("retrieved " + std::to_string(bytes.size()) + " bytes, the same as " +
                         text),
              std::string::npos)
        << r.out;

    // Asks the library from the test's own process, so the result does not rest on the example's
    // output alone.
    std::optional<FolderSeen> seen = FindFolder(static_cast<int32_t>(folder));
    ASSERT_TRUE(seen.has_value()) << "folder " << folder << " is not in the library's list";
    EXPECT_EQ(seen->title, "First folder");
    EXPECT_EQ(seen->owner, "qel_example");
    EXPECT_EQ(seen->documentCount, 1);
}

}  // namespace qelinstall
