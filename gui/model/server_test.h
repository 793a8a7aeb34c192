#pragma once
// For the screens' tests against the development account server: the fake backend with the real
// account client as its Shop, one request as the client makes it, and the demo account's sign-in.
#include <httplib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "account/client.h"
#include "gui/model/fake_test.h"
#include "internal/json.h"

namespace gui::testing {

// The fake backend with the real account client in the Shop's place.
class ServerBackend : public FakeBackend {
 public:
  std::shared_ptr<account::Shop> client;
  std::shared_ptr<account::Shop> Shop() override { return client; }
};

// One request over http, with the session's token once there is one.
inline internal::Result<account::Response> serverExchange(httplib::Client& http, const std::string& token,
                                                          std::string_view method, std::string_view path,
                                                          const account::Body& body) {
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  std::string text;
  if (const auto* s = std::get_if<std::string>(&body)) text = *s;
  if (const auto* v = std::get_if<internal::json::Value>(&body)) text = internal::json::Write(*v);
  std::string p(path);
  httplib::Result r = method == "GET" ? http.Get(p, headers) : http.Post(p, headers, text, "application/json");
  account::Response out;
  if (!r) {
    out.Error = httplib::to_string(r.error());
    return out;
  }
  out.StatusCode = r->status;
  out.Body = r->body;
  for (const auto& [k, v] : r->headers) out.Headers[k].push_back(v);
  return out;
}

// Signs the demo account in, keeping its token in token before anything else is asked, and with
// pickService chooses its first active service.
inline internal::Result<> signInDemo(account::Client& client, std::string& token, bool pickService) {
  auto l = client.Login("demo@vornapp.dev", "demo1234", "", "it-host", "windows", "", "1.1.26");
  if (!l) return internal::Fail(l.error());
  token = l->Token;
  if (!pickService) return {};
  int64_t chosen = 0;
  for (const auto& s : l->Services)
    if (s.ID > 0 && !chosen && (s.Status.empty() || s.Status == "active")) chosen = s.ID;
  return client.SelectService(chosen);
}

}  // namespace gui::testing
