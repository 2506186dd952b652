// qeldoc serve: the web view of an environment. Starts the archive library once, binds the
// address asked for (127.0.0.1:8080 unless told), prints the address with the token and
// serves until SIGINT or SIGTERM, then ends the library.
#include <fmt/format.h>
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <set>
#include <thread>

#include "api.h"
#include "archive.h"
#include "guard.h"
#include "library.h"
#include "qelhost_prf.h"
#include "parts.h"
#include "serve_args.h"
#include "failure.h"
#include "run.h"

namespace qeldoc::serve {
namespace {

// "ADDR:PORT" (ADDR an IPv4 address or a name; "[v6]:PORT" for IPv6).
void ParseListen(const std::string& text, std::string& address, int& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) Usage("--listen takes ADDR:PORT, e.g. 127.0.0.1:8080");
  address = text.substr(0, colon);
  if (address.front() == '[' && address.back() == ']') address = address.substr(1, address.size() - 2);
  const std::string p = text.substr(colon + 1);
  if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos || std::stoi(p) > 65535)
    Usage("--listen takes a port from 0 to 65535, not '" + p + "'");
  port = std::stoi(p);
}

// The upload limit from the environment's settings profile; the default when it is not set.
// A value that is not a whole number of bytes above 0 stops the start with a message, so that
// a limit the user meant is never replaced by the default in silence.
size_t MaxUploadSetting(size_t fallback) {
  const std::string setting = "the setting QELDSERVE MaxUploadBytes";
  uint32_t size = 0;
  QelHostStatus st = PrfQueryProfileSize(QEL_HINI_USERPROFILE, "QELDSERVE", "MaxUploadBytes", &size);
  if (st != QEL_HOST_OK) Fail(fmt::format("cannot read {}: {}", setting, QelHostStatusName(st)));
  if (size == 0) return fallback;
  std::string value(size, '\0');
  st = PrfQueryProfileData(QEL_HINI_USERPROFILE, "QELDSERVE", "MaxUploadBytes", value.data(), &size);
  if (st != QEL_HOST_OK) Fail(fmt::format("cannot read {}: {}", setting, QelHostStatusName(st)));
  value.resize(size);
  if (!value.empty() && value.back() == '\0') value.pop_back();  // a string keeps its terminator
  const size_t first = value.find_first_not_of(' '), last = value.find_last_not_of(' ');
  const std::string digits = first == std::string::npos ? "" : value.substr(first, last - first + 1);
  const std::string shown = value.size() > 40 ? value.substr(0, 40) + "..." : value;
  const bool allDigits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
  errno = 0;
  const unsigned long long n = allDigits ? std::strtoull(digits.c_str(), nullptr, 10) : 0;
  if (!allDigits || n == 0 || errno == ERANGE || n > std::numeric_limits<size_t>::max() / 2)
    Fail(fmt::format("{} is not a number of bytes above 0: '{}'; set one with `qeldoc config set QELDSERVE "
                     "MaxUploadBytes BYTES` (the default is {})",
                     setting, shown, fallback));
  return static_cast<size_t>(n);
}

bool IsLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address == "localhost";
}

void Serve(const ServeArgs& a) {
  std::string address;
  int port = 0;
  ParseListen(a.listen, address, port);

  // Signals are taken by one thread with sigwait; every other thread, the server's workers
  // included, starts with them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  Session session;
  Limits limits;
  limits.maxUploadBytes = MaxUploadSetting(limits.maxUploadBytes);
  Archive archive;
  httplib::Server server;
  if (port == 0) {
    port = server.bind_to_any_port(address);
    if (port < 0) Fail("cannot listen on " + address);
  } else if (!server.bind_to_port(address, port)) {
    Fail(fmt::format("cannot listen on {}:{} (in use, or not an address of this machine)", address, port));
  }
  const std::string shown = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  std::set<std::string> hosts = {fmt::format("{}:{}", shown, port)};
  if (IsLoopback(address))
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) hosts.insert(fmt::format("{}:{}", name, port));
  for (const std::string& name : a.hostNames) hosts.insert(fmt::format("{}:{}", name, port));
  const Guard guard(NewToken(), hosts, port);
  InstallRoutes(server, archive, guard, limits);

  std::thread stopper([&server, &stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
  });
  const std::string name = address == "0.0.0.0" || address == "::" ? (a.hostNames.empty() ? "127.0.0.1" : a.hostNames[0]) : shown;
  fmt::print(Out(), "qeldoc serve: listening on {}:{} (upload limit {} bytes); open\n", shown, port, limits.maxUploadBytes);
  fmt::print(Out(), "http://{}:{}/?token={}\n", name, port, guard.token());
  std::fflush(Out());
  const bool ok = server.listen_after_bind();
  kill(getpid(), SIGTERM);  // ends the stopper thread, whichever way listening ended
  stopper.join();
  if (!ok) Fail("the server stopped unexpectedly");
}

}  // namespace
}  // namespace qeldoc::serve

// The module's entry (parts.h): qeldoc's `serve` command runs it.
extern "C" __attribute__((visibility("default"))) void qeldoc_parts_serve(const qeldoc::serve::ServeArgs& args) {
  qeldoc::serve::Serve(args);
}
