#pragma once
// The support chat's private scheme "vornchat": the service's chat page and everything it asks for
// are answered by the client itself, through the engine's Request with the user's session, so the page
// never talks to the network on its own.
//
// serveSupport is pure: the window (host/support_window_*.cpp) hands it a request record and writes
// back the answer record; only the injected engine call has effects.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/core.h"
#include "host/headers.h"  // headerValue, for the engine's answers

namespace host {

inline constexpr std::string_view kSupportScheme = "vornchat";
inline constexpr std::string_view kSupportOrigin = "vornchat://localhost";

// Request bodies larger than this are refused.
inline constexpr size_t kSupportMaxBody = 12582912;

// The chat channel's identifier, fixed at build time.
std::string_view supportChannel();

// "vornchat://localhost/v1/chat?" with the channel, and the e-mail and the name when given (the name
// only together with an e-mail), each escaped as a query component.
std::string supportURL(std::string_view name, std::string_view email);

// One request of the page, as the web view gave it.
struct SupportRequest {
  std::string method;
  std::string url;          // the whole address, "vornchat://localhost/…"
  std::string contentType;  // the request's "Content-Type" header, as sent
  std::string body;         // at most kSupportMaxBody + 1 bytes of it
  bool bodyFailed = false;  // reading the body failed, or it was cut at kSupportMaxBody + 1 bytes
};

struct SupportAnswer {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The value of a header (name compared without regard to case), or nullopt.
  std::optional<std::string> header(std::string_view name) const;
};

// The path forwarded to the service ("/v1/…" with the query), or nullopt when the request may not go.
// The path is percent-decoded once; what is left of "%", "\", NUL or other control characters after
// that is refused; then it is normalised, checked against the allowed prefixes and each segment
// escaped again. Only the host "localhost" is served.
std::optional<std::string> supportPath(std::string_view method, std::string_view url);

// Every character of a UTF-8 text as one byte, the low eight bits of its code point. A byte that does
// not start a valid UTF-8 sequence stays as it is.
std::string latin1Bytes(std::string_view text);

// The chat page with its widget's endpoint set to the page's own origin, after the first mount call.
std::string pinEndpoint(std::string_view html);

using SupportSend = std::function<core::RequestResult(std::string_view method, std::string_view path, const core::Body&)>;

// The answer to one request of the page. Called on any thread, several at a time.
SupportAnswer serveSupport(const SupportRequest& req, const SupportSend& send);

}  // namespace host
