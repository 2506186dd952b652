// shell_run.h - runs a command line through the shell the way a user would, for tests of
// the command-line tools: standard output is captured, standard error goes to a file that is
// read back, and the exit code is reported (-1 when the command did not exit normally).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qeltest {

struct ShellResult {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs `command 2>'errFile'` through /bin/sh.
inline ShellResult RunShell(const std::string& command, const std::filesystem::path& errFile) {
  ShellResult r;
  const std::string line = command + " 2>'" + errFile.string() + "'";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
  const int status = pclose(pipe);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream e(errFile);
  r.err.assign(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
  return r;
}

}  // namespace qeltest
