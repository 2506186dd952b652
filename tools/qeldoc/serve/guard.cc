// Host, Origin and token checks of every request (see guard.h).
#include "guard.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

namespace qeldoc::serve {
namespace {

// Decides whether a request may use the server, and makes the token it has to show. Check goes
// from where a request comes from to who sends it: Host, then Origin and Sec-Fetch-Site, each
// refused with 403, and last the token, refused with 401. Lower is applied both to the stored
// hosts and to the incoming headers, so the set lookup can be a plain exact match.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The value of a cookie in a Cookie header ("a=1; b=2").
std::string CookieValue(const std::string& header, const std::string& name) {
  size_t at = 0;
  while (at < header.size()) {
    size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(at, end - at);
    const size_t first = part.find_first_not_of(' ');
    if (first != std::string::npos) part.erase(0, first);
    // The size test comes first so that part[name.size()] exists; the '=' right after the name
    // keeps a longer cookie name with the same beginning from matching.
    if (part.size() > name.size() && part.compare(0, name.size(), name) == 0 && part[name.size()] == '=')
      return part.substr(name.size() + 1);
    at = end + 1;
  }
  return "";
}

}  // namespace

Guard::Guard(std::string token, std::set<std::string> hosts, int port)
    : token_(std::move(token)), cookieName_("qeldoc_token_" + std::to_string(port)) {
  for (const std::string& h : hosts) hosts_.insert(Lower(h));
}

std::string Guard::Cookie() const { return cookieName_ + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict"; }

bool Guard::TokenMatches(const std::string& given) const {
  // Compared in time independent of where the first difference lies.
  if (given.size() != token_.size()) return false;
  // Collects the differing bits of all bytes with no early exit; it stays 0 only when every byte
  // is equal.
  unsigned char diff = 0;
  for (size_t i = 0; i < given.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ token_[i]);
  return diff == 0;
}

std::optional<Guard::Refusal> Guard::Check(const httplib::Request& req) const {
  const std::string host = Lower(req.get_header_value("Host"));
  if (!hosts_.count(host))
    return Refusal{403, "the Host '" + req.get_header_value("Host") + "' is not this server's; use the address it printed at start"};
  if (req.has_header("Origin")) {
    const std::string origin = Lower(req.get_header_value("Origin"));
    if (origin.rfind("http://", 0) != 0 || !hosts_.count(origin.substr(7)))
      return Refusal{403, "requests from the origin '" + req.get_header_value("Origin") + "' are refused"};
  }
  // A client that does not send this header yields an empty string here and goes on to the token.
  if (req.get_header_value("Sec-Fetch-Site") == "cross-site")
    return Refusal{403, "requests from other sites are refused"};

  const std::string auth = req.get_header_value("Authorization");
  // A wrong bearer token is not refused at once; the cookie is still tried.
  if (auth.rfind("Bearer ", 0) == 0 && TokenMatches(auth.substr(7))) return std::nullopt;
  if (TokenMatches(CookieValue(req.get_header_value("Cookie"), cookieName_))) return std::nullopt;
  if (req.method == "GET" && req.path == "/" && TokenMatches(req.get_param_value("token"))) return std::nullopt;
  return Refusal{401, "this server needs its token: open the address it printed at start, or send "
                      "\"Authorization: Bearer TOKEN\""};
}

std::string NewToken() {
  std::ifstream random("/dev/urandom", std::ios::binary);
  unsigned char bytes[32];
  if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes)) throw std::runtime_error("cannot read /dev/urandom for a token");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  // High half first: the byte 0x3A becomes "3a".
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

}  // namespace qeldoc::serve
