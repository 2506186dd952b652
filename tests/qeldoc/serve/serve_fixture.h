// serve_fixture.h - a `qeldoc serve` process on a throw-away environment, started as a user
// starts it (qeldoc --home ENV serve --listen 127.0.0.1:0), with an HTTP client that carries
// its token; stopped with SIGTERM, as Ctrl-C would, and required to end cleanly.
#pragma once

#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "qeldoc_fixture.h"

namespace qeldoctest {

// AddressSanitizer keeps freed memory aside (its quarantine), so that a process's peak follows
// all it ever allocated: peaks are held to their bounds only without it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPeaksBounded = false;
#else
inline constexpr bool kPeaksBounded = true;
#endif

class ServeTest : public QeldocTest {
 protected:
  void TearDown() override {
    StopServer();
    QeldocTest::TearDown();
  }

  // Starts the server; port and token are read from the address it prints.
  void StartServer() {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      // The server ends with the test even when the test is killed before its tear-down.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      const std::string err = (root_ / "serve.err").string();
      freopen(err.c_str(), "w", stderr);
      const std::string h = home();
      execl(QELDOC_EXE, QELDOC_EXE, "--home", h.c_str(), "serve", "--listen", "127.0.0.1:0", nullptr);
      _exit(127);
    }
    close(out[1]);
    std::string printed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (printed.find("?token=") == std::string::npos || printed.back() != '\n') {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 1000) == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << "no address from qeldoc serve: " << Slurp(root_ / "serve.err");
        continue;
      }
      char buf[512];
      const ssize_t n = read(out[0], buf, sizeof buf);
      ASSERT_GT(n, 0) << "qeldoc serve ended: " << printed << Slurp(root_ / "serve.err");
      printed.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    url_ = printed.substr(printed.find("http://"));
    url_.pop_back();
    token_ = url_.substr(url_.find("?token=") + 7);
    port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
    // A server that refuses a request may close the connection while the client still sends
    // its body: the write then fails, and that must be a failed request, not a killed test.
    signal(SIGPIPE, SIG_IGN);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_read_timeout(30, 0);
    client_->set_default_headers({{"Authorization", "Bearer " + token_}});
  }

  // SIGTERM, then the exit status (0 expected).
  int StopServer() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  httplib::Client& http() { return *client_; }

  // The server's peak resident memory so far in bytes (VmHWM of /proc/PID/status).
  size_t PeakRss() const {
    const std::string status = Slurp("/proc/" + std::to_string(pid_) + "/status");
    const size_t at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : std::stoul(status.substr(at + 6)) * 1024;  // given in kB
  }

  // The body of an answer as JSON (discarded when it is not).
  static Json Body(const httplib::Result& r) {
    return r ? Json::parse(r->body, nullptr, false) : Json();
  }

  // Stores files through the CLI and returns the document's note ID.
  int StoreWithCli(int folder, const std::string& files, const std::string& extra = "") {
    Json j = RunJson("doc store " + std::to_string(folder) + " " + files + " " + extra);
    return j.value("noteId", -1);
  }

  std::string url_, token_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::unique_ptr<httplib::Client> client_;
};

}  // namespace qeldoctest
