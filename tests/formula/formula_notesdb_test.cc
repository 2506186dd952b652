// The agent and formula commands of notesdb, run through the shell in a throw-away folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shell_run.h"

namespace {

namespace fs = std::filesystem;

using Result = qeltest::ShellResult;

// Each command runs through the shell as a process of its own, so the tests see only exit codes,
// printed text and what reached the disk. SetUp leaves one Memo as note 1, so the first agent
// added becomes note 2.
class NotesdbFormula : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run in parallel out of each other's folder.
    root_ = fs::temp_directory_path() / ("notesdb_formula_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "ini");
    fs::create_directories(root_ / "data");
    // The unnamed stream closes at the end of this statement, so the settings are on disk before
    // the first command starts.
    std::ofstream(root_ / "ini" / "NOTES.INI")
        << "[Notes]\nDirectory=" << (root_ / "data").string() << "\nUserName=Admin Tester\n";
    Ok("create t.nsf");
    Ok("note create t.nsf --form Memo");
    Ok("item set t.nsf 1 Subject 'quarterly report'");
  }
  void TearDown() override { fs::remove_all(root_); }

  Result Run(const std::string& args) {
    // The shell parses args as it stands, so callers must quote names and formulas that hold
    // spaces or special characters.
    const std::string command = "PATH='" + (root_ / "ini").string() + ":/usr/bin:/bin' '" +
                                NOTESDB_EXE + "' " + args;
    return qeltest::RunShell(command, root_ / "stderr.txt");
  }
  // EXPECT_EQ records a failure and goes on; an ASSERT macro would not compile in a function that
  // returns a value.
  std::string Ok(const std::string& args) {
    Result r = Run(args);
    EXPECT_EQ(r.code, 0) << args << "\n" << r.err;
    return r.out;
  }

  fs::path root_;
};

TEST_F(NotesdbFormula, AgentAddListRunAndDelete) {
  EXPECT_EQ(Ok("agent add t.nsf Stamp --formula 'FIELD Subject := @ProperCase(Subject)' "
               "--formula2 'FIELD Done := @UserName'"),
            "added agent 'Stamp' as note 2 (0x2)\n");
  EXPECT_EQ(Ok("agent list t.nsf"),
            "2 (0x2)  Stamp  (type 3)\n"
            "    $Formula: FIELD Subject := @ProperCase(Subject)\n"
            "    $Formula2: FIELD Done := @UserName()\n");
  // Agent names match without regard to case, so "stamp" collides with "Stamp" here and "STAMP"
  // finds it below.
  Result dup = Run("agent add t.nsf stamp --formula '1'");
  EXPECT_EQ(dup.code, 1);
  EXPECT_NE(dup.err.find("already exists"), std::string::npos);

  EXPECT_EQ(Ok("agent run t.nsf STAMP 1"),
            "$Formula: changed the note\n$Formula2: changed the note\n"
            "not saved (use --save to keep the changes)\n");
  // The first 28 characters are the label, its padding and the quoted value. The lower-case text
  // shows that the run without --save left the stored note alone.
  EXPECT_EQ(Ok("formula run t.nsf 1 'Subject'").substr(0, 28), "result:   \"quarterly report\"");
  Ok("agent run t.nsf Stamp 1 --save");
  EXPECT_EQ(Ok("formula run t.nsf 1 'Subject + \" / \" + Done'"),
            "result:   \"Quarterly Report / Admin Tester\"\nselected: no\nmodified: no\n");

  // Without a second formula only the main one runs; --replace drops the old $Formula2.
  Ok("agent add t.nsf Stamp --replace --formula 'FIELD Count := 7'");
  EXPECT_EQ(Ok("agent run t.nsf Stamp 1"),
            "$Formula: changed the note\nnot saved (use --save to keep the changes)\n");
  EXPECT_EQ(Ok("agent delete t.nsf Stamp"), "deleted agent 'Stamp' (note 2 (0x2))\n");
  EXPECT_EQ(Ok("agent list t.nsf"), "no agents\n");
  EXPECT_EQ(Run("agent run t.nsf Stamp 1").code, 1);
}

TEST_F(NotesdbFormula, ErrorsAreShownWithTheirPlace) {
  Result r = Run("agent add t.nsf Bad --formula 'FIELD a := @Left(Subject)'");
  EXPECT_EQ(r.code, 1);
  // Offsets count from 0: "FIELD a := " is 11 characters long, so the carets start under the @ and
  // span the name @Left.
  EXPECT_EQ(r.err,
            "notesdb: formula syntax error: offset 11: @Left takes 2 arguments, not 1\n"
            "  FIELD a := @Left(Subject)\n"
            "             ^^^^^\n");
  EXPECT_EQ(Ok("agent list t.nsf"), "no agents\n");

  // Even with --save, a formula that fails must store nothing; the read that follows confirms it.
  r = Run("formula run t.nsf 1 'FIELD Subject := 1 / 0' --save");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("field Subject: division by zero (the note is unchanged)"),
            std::string::npos)
      << r.err;
  EXPECT_NE(Ok("formula run t.nsf 1 Subject").find("quarterly report"), std::string::npos);

  EXPECT_EQ(Ok("formula check 'FORM=\"Memo\" | @all'"),
            "ok: 38 bytes compiled\n  ((FORM = \"Memo\") | @All())\n");
  EXPECT_EQ(Run("formula check '@Foo'").code, 1);
  EXPECT_EQ(Run("agent add t.nsf '' --formula 1").code, 2);
}

}  // namespace
