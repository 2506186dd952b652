// Who may use the server: requests must name this server in Host (and, when they carry one,
// in Origin), so that a page of another site cannot reach it through DNS rebinding or drive it
// from a browser (CSRF); and they must carry the token, as the cookie that the start URL sets,
// or as "Authorization: Bearer TOKEN".
#pragma once

#include <httplib.h>

#include <optional>
#include <set>
#include <string>

namespace qeldoc::serve {

class Guard {
 public:
  // hosts: the "name:port" forms this server answers to (compared without regard to case).
  Guard(std::string token, std::set<std::string> hosts, int port);

  const std::string& token() const { return token_; }
  // The cookie's name; the port is part of it, as cookies do not tell ports apart.
  const std::string& cookieName() const { return cookieName_; }
  // "name=TOKEN; Path=/; HttpOnly; SameSite=Strict"
  std::string Cookie() const;

  // Why the request is refused (status and message), or nothing when it may go on. A GET of
  // "/" with ?token=TOKEN is let through for the page to set the cookie.
  struct Refusal {
    int status;
    std::string message;
  };
  std::optional<Refusal> Check(const httplib::Request& req) const;
  bool TokenMatches(const std::string& given) const;

 private:
  std::string token_, cookieName_;
  std::set<std::string> hosts_;
};

// 32 random bytes from the system as 64 hexadecimal digits.
std::string NewToken();

}  // namespace qeldoc::serve
