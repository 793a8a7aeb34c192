#pragma once
// For the screens' tests against the development account server: the fake backend with the real
// account client as its Shop, one request as the client makes it, the demo account's sign-in, and a
// fixture with all of it around a server child and a harness window.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "account/client.h"
#include "devkit/server/child_testing.h"
#include "gui/model/fake_test.h"
#include "gui/model/page_test.h"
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

// A development server child with the demo account signed in through the real account client, the
// model on Backend (ServerBackend or one derived from it) signed in with the light look, and its root
// view in a harness window. A fixture's SetUp calls startSignedIn, sets what is its own, then opens
// the window.
template <class Backend = ServerBackend>
class ServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(loadResources()); }
  void TearDown() override { applyLook(false); }

  // Starts the server, signs in (with pickService on the first active service) and makes the model.
  // Its failures are fatal to the caller only under ASSERT_NO_FATAL_FAILURE.
  void startSignedIn(bool pickService = true) {
    ASSERT_TRUE(server.Start()) << "the development server did not start";
    http = std::make_unique<httplib::Client>("127.0.0.1", server.Port());
    auto client = std::make_shared<account::Client>(
        [this](std::string_view method, std::string_view path, const account::Body& body)
            -> internal::Result<account::Response> { return exchange(method, path, body); });
    auto in = signInDemo(*client, token, pickService);
    ASSERT_TRUE(in) << in.error().Text();
    backend->client = client;
    t = std::make_unique<Harness>(backend);
    m().Look = "light";
    m().phase = Phase::Main;
    m().Email = "demo@vornapp.dev";
  }
  // Opens the window on the model's clock and draws once.
  void openWindow(int width, int height) {
    h = rootWindow(m(), width, height);
    m().now = [this] { return h->Now(); };
    h->Frame();
  }
  // One request to the server, with the session's token once there is one.
  virtual internal::Result<account::Response> exchange(std::string_view method, std::string_view path,
                                                       const account::Body& body) {
    return serverExchange(*http, token, method, path, body);
  }

  // Tasks wait in a queue so that the test sees each step.
  void queueTasks() {
    m().Go = [this](Task task) { tasks.push_back(std::move(task)); };
  }
  // Runs the tasks waiting now (not those they start), hands their results over, then draws.
  void settle() {
    std::deque<Task> now;
    now.swap(tasks);
    for (auto& task : now) task();
    t->posts.drain();
    h->Frame();
  }

  // A call of the server's control API that must succeed.
  void control(const std::string& path, const std::string& json = "{}") {
    auto r = http->Post(path, json, "application/json");
    ASSERT_TRUE(r && r->status == 200) << path;
  }
  void rule(const std::string& json) { control("/dev/rules", json); }
  // The server's log of the requests the query picks ("path=…", "method=POST&path=…"), oldest first;
  // empty when it cannot be read.
  std::vector<internal::json::Value> logged(const std::string& query) {
    auto r = http->Get("/dev/requests?" + query);
    if (!r) return {};
    auto v = internal::json::Parse(r->body);
    if (!v || !v->IsArray()) return {};
    return std::vector<internal::json::Value>(v->Items().begin(), v->Items().end());
  }

  Model& m() { return *t->m; }

  devkit::testing::DevServerChild server;
  std::unique_ptr<httplib::Client> http;
  std::string token;
  std::shared_ptr<Backend> backend = std::make_shared<Backend>();
  std::unique_ptr<Harness> t;
  std::unique_ptr<ui::testing::Harness> h;
  std::deque<Task> tasks;
};

}  // namespace gui::testing
