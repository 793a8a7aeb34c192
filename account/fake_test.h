/*
 * Stands in for a real transport: client() gives a Client whose send function turns a call into a
 * Sent, appends it to sent and then calls reply. Recording comes first, so a request answered with
 * a failure is still in sent. The function captures the Recorder's address, so the Recorder must
 * outlive its clients and stay where it is.
 */
#pragma once
// A recording Send for the client tests: keeps every request and answers with a scripted reply.
#include <functional>
#include <string>
#include <vector>

#include "account/client.h"
#include "internal/json.h"

namespace account::testing {

struct Sent {
  std::string method, path, body;
  bool hasBody = false;
};

struct Recorder {
  std::vector<Sent> sent;
  std::function<internal::Result<Response>(const Sent&)> reply = [](const Sent&) -> internal::Result<Response> {
    return Response{.StatusCode = 200, .Body = R"({"code":0})", .Headers = {}, .Error = ""};
  };

  // Every reply: this status and body.
  void Answer(int64_t status, std::string body) {
    reply = [status, body](const Sent&) -> internal::Result<Response> {
      return Response{.StatusCode = status, .Body = body, .Headers = {}, .Error = ""};
    };
  }

  Client client() {
    return Client([this](std::string_view m, std::string_view p, const Body& b) -> internal::Result<Response> {
      Sent s{std::string(m), std::string(p), "", false};
      // hasBody tells an empty text body from no body at all.
      if (const auto* t = std::get_if<std::string>(&b)) s.body = *t, s.hasBody = true;
      if (const auto* v = std::get_if<internal::json::Value>(&b)) s.body = internal::json::Write(*v), s.hasBody = true;
      sent.push_back(s);
      return reply(s);
    });
  }
};

inline Response Reply(int64_t status, std::string body, std::string transport = "") {
  return Response{.StatusCode = status, .Body = std::move(body), .Headers = {}, .Error = std::move(transport)};
}

}  // namespace account::testing
