// Where hoecnv's output goes, as a user meets it: regular files replaced whole and keeping
// their mode, links followed, FIFOs and devices written in place, '-' for standard input and
// output, reports only on standard error, an unwritable output refused before any work, and
// two runs on one output at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_pages.h"
#include "tool_runner.h"

namespace {

using testpages::Page;
using toolrun::Outcome;

class HoecnvOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = testpages::Text(1728, 120, 2, 41);
    toolrun::WriteBytes(dir_.file("page.pbm"), page_.pbm());
    Outcome o = Sh(Tool() + " page.pbm expected.mh --to mh");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    expected_ = toolrun::ReadBytes(dir_.file("expected.mh"));
    ASSERT_FALSE(expected_.empty());
  }
  // Runs a shell command line in the scratch directory.
  Outcome Sh(const std::string& line) {
    return toolrun::Run({"sh", "-c", "cd " + toolrun::Quote(dir_.file("")) + " && { " + line + "; }"},
                        dir_.file(""));
  }
  static std::string Tool() { return std::string("timeout 60 ") + toolrun::Quote(HOECNV_PATH); }
  std::vector<uint8_t> Read(const std::string& name) { return toolrun::ReadBytes(dir_.file(name)); }

  toolrun::TempDir dir_;
  Page page_;
  std::vector<uint8_t> expected_;
};

TEST_F(HoecnvOutput, EveryKindOfOutputPath) {
  ASSERT_EQ(::mkfifo(dir_.file("fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string setUp;    // shell commands run first
    std::string command;  // the conversion, writing to the path under test
    std::string check;    // shell commands that must succeed afterwards
    std::string result;   // the file that must then hold the converted page ("" = none)
  };
  const std::string mh = " --to mh";
  const std::vector<Case> cases = {
      {"regular file, mode kept", "echo old > out.mh && chmod 640 out.mh && ls -i out.mh > inode",
       Tool() + " page.pbm out.mh" + mh,
       "test \"$(stat -c %a out.mh)\" = 640 && ! test \"$(ls -i out.mh)\" = \"$(cat inode)\"", "out.mh"},
      {"new file, mode from the umask", "", "umask 027 && " + Tool() + " page.pbm new.mh" + mh,
       "test \"$(stat -c %a new.mh)\" = 640", "new.mh"},
      {"symbolic link, followed", "echo old > target.mh && chmod 604 target.mh && ln -s target.mh link.mh",
       Tool() + " page.pbm link.mh" + mh,
       "test -L link.mh && test \"$(readlink link.mh)\" = target.mh && test \"$(stat -c %a target.mh)\" = 604",
       "target.mh"},
      {"link to a link in another directory", "mkdir sub && echo old > sub/t.mh && ln -s sub/t.mh l1 && ln -s l1 l2",
       Tool() + " page.pbm l2" + mh, "test -L l1 && test -L l2 && test -f sub/t.mh", "sub/t.mh"},
      {"FIFO, written in place", "", "cat fifo > from-fifo & " + Tool() + " page.pbm fifo" + mh + " && wait",
       "test -p fifo", "from-fifo"},
      {"/dev/null, written in place", "", Tool() + " page.pbm /dev/null" + mh,
       "test -c /dev/null", ""},
      {"a link to standard output", "ln -s /dev/stdout so", Tool() + " page.pbm so" + mh + " > piped.mh",
       "test -L so && test -c /dev/null", "piped.mh"},
      {"'-' is standard output", "", Tool() + " page.pbm -" + mh + " | cat > dash.mh", "", "dash.mh"},
      {"'-' is standard input too", "", "cat page.pbm | " + Tool() + " - -" + mh + " > both.mh", "", "both.mh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.setUp.empty()) {
      ASSERT_EQ(Sh(c.setUp).exitCode, 0);
    }
    Outcome o = Sh(c.command);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.err, "");
    if (!c.check.empty()) {
      Outcome k = Sh(c.check);
      EXPECT_EQ(k.exitCode, 0) << k.err;
    }
    if (!c.result.empty()) {
      EXPECT_EQ(Read(c.result), expected_);
    }
  }
  // Nothing but the files the cases made: no temporary file is left anywhere.
  for (const auto& name : toolrun::Listing(dir_.file("")))
    EXPECT_EQ(name.find(".mh."), std::string::npos) << name;
}

// TIFF needs a seekable file; through pipes it goes by a temporary copy, both ways.
TEST_F(HoecnvOutput, TiffThroughPipes) {
  Outcome o = Sh("cat page.pbm | " + Tool() + " - - --to tiff | cat > piped.tif && " +
                 "cat piped.tif | " + Tool() + " - back.pbm");
  ASSERT_EQ(o.exitCode, 0) << o.err;
  auto back = toolrun::ParsePbm(Read("back.pbm"));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->rows, page_.rows);
}

// Reports go to standard error and only when asked for; standard output carries the image.
TEST_F(HoecnvOutput, ReportsOnlyWithVerboseAndOnStandardError) {
  Outcome quiet = Sh(Tool() + " page.pbm - --to mh > plain.mh");
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(Read("plain.mh"), expected_);
  Outcome verbose = Sh(Tool() + " page.pbm - --to mh --verbose > verbose.mh");
  EXPECT_EQ(verbose.exitCode, 0);
  EXPECT_EQ(verbose.err.rfind("page 1: 1728x120 -> mh, 120 lines produced, 0 bad lines", 0), 0u)
      << verbose.err;
  EXPECT_EQ(Read("verbose.mh"), expected_);
}

// An output that cannot be written is refused once, before any page is converted or
// reported, and what was there stays.
TEST_F(HoecnvOutput, UnwritableOutputIsRefusedFirst) {
  ASSERT_EQ(Sh("mkdir locked && chmod 500 locked && echo old > ro.mh && chmod 444 ro.mh").exitCode, 0);
  std::vector<std::string> targets = {"/proc/hoecnv-test.mh", "missing-dir/out.mh"};
  if (::geteuid() != 0) targets.insert(targets.end(), {"locked/out.mh", "ro.mh"});
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    Outcome o = Sh(Tool() + " page.pbm " + target + " --to mh --verbose");
    EXPECT_EQ(o.exitCode, 3);
    EXPECT_EQ(o.err.find("page 1"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.rfind("hoecnv: error: cannot ", 0), 0u) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one message only: " << o.err;
  }
  EXPECT_EQ(Read("ro.mh"), (std::vector<uint8_t>{'o', 'l', 'd', '\n'}));
}

// Two conversions to one output at once: each writes its own temporary file, so both succeed
// and the output is one of the two results, whole.
TEST_F(HoecnvOutput, TwoRunsAtOnce) {
  const Page other = testpages::Noise(1728, 400, 30, 42);
  toolrun::WriteBytes(dir_.file("other.pbm"), other.pbm());
  ASSERT_EQ(Sh(Tool() + " other.pbm other.mh --to mh").exitCode, 0);
  const std::vector<uint8_t> otherMh = Read("other.mh");
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    Outcome o = Sh("(" + Tool() + " page.pbm shared.mh --to mh & " + Tool() +
                   " other.pbm shared.mh --to mh & wait %1 && wait %2)");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const std::vector<uint8_t> got = Read("shared.mh");
    EXPECT_TRUE(got == expected_ || got == otherMh) << got.size() << " bytes";
  }
  EXPECT_EQ(toolrun::Listing(dir_.file("")),
            (std::vector<std::string>{"expected.mh", "other.mh", "other.pbm", "page.pbm", "shared.mh"}));
}

}  // namespace
