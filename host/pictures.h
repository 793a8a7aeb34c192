#pragma once
// The announcement pictures' HTTP client: plain GETs of web addresses from announcement bodies, with
// everything such an address could abuse shut off. libcurl is opened on first use (Linux only).
//
// At most 5 redirects, each followed by hand: http and https only, never from https back to http. The
// address of every connection, the first and each redirect's, is checked just before its socket is
// made: loopback, link-local, private, unique-local and unspecified addresses are refused, so no
// request reaches them. No proxy, no cookies, no credentials (a user part in an address is refused),
// and an authentication challenge is an error like any other status. The body is cut at 8 MiB while
// it streams, and refused at once when its Content-Length is larger. At most 4 downloads run at once.
#include <chrono>
#include <cstdint>
#include <string>

#include "internal/error.h"

namespace host {

struct PictureOptions {
  int maxRedirects = 5;
  int64_t maxBytes = int64_t{8} << 20;
  std::chrono::milliseconds timeLimit{20000};  // the whole download, redirects included
  // Tests only: the one loopback port whose connections are let through (their picture server).
  int testLoopbackPort = 0;
};

// The bytes of a picture at address: "HTTP <status>" for any status but 200, "picture too large"
// beyond the limit, the transport's text otherwise.
internal::Result<std::string> fetchPicture(const std::string& address, const PictureOptions& options = {});

// Whether a redirect from one address to the next may be followed: to http or https only, and never
// from https to http.
bool redirectAllowed(const std::string& from, const std::string& to);

// Whether a connection to this address is refused (IPv4 or IPv6 in text form, as the system prints it).
bool forbiddenAddress(const std::string& ip);

}  // namespace host
