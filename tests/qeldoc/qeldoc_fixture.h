// qeldoc_fixture.h - runs qeldoc through the shell as a user would, on an environment that
// `qeldoc setup` makes in a throw-away folder; helpers for JSON results, the tool's code
// table and small input files (a fax page made into a TIFF by hoecnv, a BMP, a text).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell_run.h"

namespace qeldoctest {

namespace fs = std::filesystem;
using Json = nlohmann::json;

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void Spit(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

class QeldocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("qeldoc_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "work");
    if (WithEnvironment()) {
      qeltest::ShellResult r = Shell("setup " + Quote(home()) + " --user 'Test User/O=Qel'");
      ASSERT_EQ(r.code, 0) << r.err;
    }
  }
  void TearDown() override { fs::remove_all(root_); }
  virtual bool WithEnvironment() const { return true; }

  std::string home() const { return (root_ / "env").string(); }
  fs::path work() const { return root_ / "work"; }

  // qeldoc with the arguments as the shell sees them, in the work folder, with none of the
  // variables that could point it elsewhere; vars are NAME=value words for its environment,
  // prelude shell text run before it.
  qeltest::ShellResult Shell(const std::string& args, const std::string& vars = "",
                             const std::string& prelude = "") {
    const std::string script = prelude + " " + Quote(QELDOC_EXE) + " " + args;
    const std::string command = "cd " + Quote(work().string()) +
                                " && env -u QELDOC_HOME -u QEL_USER_PROFILE -u LIBPATH "
                                "PATH=/usr/bin:/bin " + vars + " /bin/sh -c " + Quote(script);
    return qeltest::RunShell(command, root_ / "stderr.txt");
  }
  // qeldoc --home <the environment> ...
  qeltest::ShellResult Run(const std::string& args) { return Shell("--home " + Quote(home()) + " " + args); }

  // A command that must succeed with JSON on standard output.
  Json RunJson(const std::string& args) {
    qeltest::ShellResult r = Run("--json " + args);
    EXPECT_EQ(r.code, 0) << "qeldoc " << args << "\n" << r.err;
    Json j = Json::parse(r.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << "not JSON: " << r.out;
    return j;
  }

  // The exit status qeldoc gives for a library code, from its own table.
  int ExitFor(const std::string& name) {
    if (exits_.empty()) {
      qeltest::ShellResult r = Shell("codes --json");
      Json list = Json::parse(r.out, nullptr, false);
      if (list.is_array())
        for (const Json& c : list) exits_[c["name"].get<std::string>()] = c["exit"].get<int>();
    }
    auto it = exits_.find(name);
    EXPECT_NE(it, exits_.end()) << name;
    return it == exits_.end() ? -100 : it->second;
  }

  // Checks that a run failed with a library code: its exit status, and the number and name
  // on standard error.
  void ExpectLibraryCode(const qeltest::ShellResult& r, int code, const std::string& name) {
    EXPECT_EQ(r.code, ExitFor(name)) << r.err;
    EXPECT_NE(r.err.find(std::to_string(code) + " " + name), std::string::npos) << r.err;
  }

  // A 1-bit fax-like page as PBM, made into a group 4 TIFF by hoecnv.
  fs::path MakeFaxTiff(const std::string& name) {
    const int w = 64, h = 40;
    std::string pbm = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w / 8; ++x) pbm += static_cast<char>((y / 4 + x) % 3 == 0 ? 0xF0 : 0x00);
    Spit(work() / "page.pbm", pbm);
    const fs::path tif = work() / name;
    qeltest::ShellResult r = qeltest::RunShell(
        std::string(HOECNV_EXE) + " -q " + Quote((work() / "page.pbm").string()) + " " + Quote(tif.string()),
        root_ / "hoecnv.err");
    EXPECT_EQ(r.code, 0) << r.err;
    return tif;
  }

  // A 24-bit BMP of w x h pixels.
  fs::path MakeBmp(const std::string& name, int w = 5, int h = 3) {
    const int row = (w * 3 + 3) / 4 * 4;
    const uint32_t size = 54 + static_cast<uint32_t>(row * h);
    std::string b(54, '\0');
    auto put = [&](size_t at, uint32_t v, int n) {
      for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(w), 4);
    put(22, static_cast<uint32_t>(h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, static_cast<uint32_t>(row * h), 4);
    put(38, 2835, 4);
    put(42, 2835, 4);
    for (int y = 0; y < h; ++y) {
      std::string line(static_cast<size_t>(row), '\0');
      for (int x = 0; x < w; ++x) {
        line[x * 3] = static_cast<char>(40 * x);
        line[x * 3 + 1] = static_cast<char>(80 * y);
        line[x * 3 + 2] = static_cast<char>(200);
      }
      b += line;
    }
    const fs::path p = work() / name;
    Spit(p, b);
    return p;
  }

  fs::path MakeText(const std::string& name, const std::string& text) {
    const fs::path p = work() / name;
    Spit(p, text);
    return p;
  }

  fs::path root_;
  std::map<std::string, int> exits_;
};

}  // namespace qeldoctest
