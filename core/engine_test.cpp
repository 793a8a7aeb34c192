// The binding against the development engine and a real HTTP server on loopback.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/core.h"
#include "devkit/engine/testing.h"

namespace core {
namespace {

namespace json = internal::json;
using devkit::testing::EngineText;
using devkit::testing::EngineTextCounts;
using devkit::testing::FreePort;
using devkit::testing::LoopbackServer;
using namespace std::chrono_literals;

// Waits (bounded) until pred holds.
template <typename P>
bool eventually(P pred, std::chrono::milliseconds limit = 10s) {
  // The steady clock keeps the limit unaffected by wall-clock changes. The deadline is checked
  // only after pred fails, so a condition that already holds succeeds even with a zero limit.
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The engine library is loaded once for the suite, while the HTTP server belongs to one test.
// Token and handlers live in the process and outlast a fixture, which is why TearDown resets them.
class Engine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The library path has to be in the environment before Load, because the first load result is
    // kept for the life of the process.
    devkit::testing::SetEnv("VORN_MOBILE_LIB", VORN_TEST_ENGINE);
    devkit::testing::SetEnv("VORN_LOG", "off");
    ASSERT_TRUE(Load());
    ASSERT_TRUE(SetDebug(false));
  }

  void SetUp() override {
    auto& h = server.http;
    h.Get("/v1/echo", [this](const httplib::Request& req, httplib::Response& res) { echo(req, res); });
    h.Post("/v1/echo", [this](const httplib::Request& req, httplib::Response& res) { echo(req, res); });
    h.Delete("/v1/echo", [this](const httplib::Request& req, httplib::Response& res) { echo(req, res); });
    // Sends one header twice and another once, so that a test can compare how repeated and single
    // headers are reported.
    h.Get("/v1/multi", [this](const httplib::Request&, httplib::Response& res) {
      hits++;
      res.status = 201;
      res.set_header("X-Multi", "a");
      res.set_header("X-Multi", "b");
      res.set_header("X-One", "1");
      res.set_content("ok", "text/plain");
    });
    h.Get("/v1/expired", [this](const httplib::Request&, httplib::Response& res) {
      hits++;
      res.status = 401;
      res.set_content(R"({"code":401,"message":"expired"})", "application/json");
    });
    h.Get("/v1/bytes", [this](const httplib::Request&, httplib::Response& res) {
      hits++;
      res.set_content(std::string("\x00\x89\xff", 3), "image/png");
    });
    h.Get("/dev/app-data", [this](const httplib::Request& req, httplib::Response& res) {
      // Counted before the token check, so refused requests are included in hits.
      hits++;
      if (req.get_header_value("Authorization") != "Bearer good") {
        res.status = 401;
        res.set_content(R"({"message":"token refused"})", "application/json");
        return;
      }
      // This runs on a server thread while a test may be replacing appDoc, so the read needs the
      // lock.
      std::lock_guard lock(mu);
      res.set_content(appDoc, "application/json");
    });
    // Routes are registered before the server starts, and the engine is pointed at it only
    // afterwards, once its URL can be used.
    server.Start();
    devkit::testing::SetEnv("VORN_DEV_API", server.URL());
  }

  void TearDown() override {
    // Handlers capture this fixture; none may outlive it.
    ASSERT_TRUE(OnAppData(nullptr));
    ASSERT_TRUE(OnLoginExpired(nullptr));
    // Signs out, so a token from one test is not sent by the next.
    ASSERT_TRUE(SetAccessToken(""));
  }

  // Sends back what the server received, which lets a test check the request after the engine has
  // built it. A missing header shows up as an empty string.
  void echo(const httplib::Request& req, httplib::Response& res) {
    hits++;
    json::Value v = json::Value::Object();
    v.Set("method", req.method);
    v.Set("auth", req.get_header_value("Authorization"));
    v.Set("type", req.get_header_value("Content-Type"));
    v.Set("body", req.body);
    res.set_content(json::Write(v), "application/json");
  }

  json::Value echoed(const RequestResult& r) {
    // EXPECT is used here because gtest's ASSERT macros return without a value and so compile only
    // in void functions. Hence the explicit returns before anything empty is dereferenced.
    EXPECT_TRUE(r.Ok()) << r.Err.Text();
    if (!r.Resp) return {};
    auto v = json::Parse(r.Resp->Body);
    EXPECT_TRUE(v) << r.Resp->Body;
    return v ? *v : json::Value();
  }

  std::string field(const json::Value& v, const char* key) {
    const json::Value* f = v.Find(key);
    // The marker keeps a missing key distinct from a key whose text is empty.
    return f ? std::string(f->Text()) : "(absent)";
  }

  LoopbackServer server;
  // Atomic because handlers increment it on server threads while the test thread reads it.
  std::atomic<int> hits{0};
  std::mutex mu;
  std::string appDoc = R"({"user":{"u":1,"d":2},"servers":{}})";
};

TEST_F(Engine, RequestCarriesStatusBodyAndHeaders) {
  auto r = Request("GET", "/v1/multi");
  ASSERT_TRUE(r.Ok()) << r.Err.Text();
  ASSERT_TRUE(r.Resp);
  EXPECT_EQ(r.Resp->StatusCode, 201);
  EXPECT_EQ(r.Resp->Body, "ok");
  // A repeated header arrives as a JSON array in the order sent; a single one stays a plain
  // string.
  EXPECT_EQ(json::Write(r.Resp->Headers["X-Multi"]), R"(["a","b"])");
  EXPECT_EQ(json::Write(r.Resp->Headers["X-One"]), R"("1")");
  EXPECT_EQ(r.Resp->Error, "");
}

TEST_F(Engine, RequestBodiesAndToken) {
  ASSERT_TRUE(SetAccessToken("tok-1"));
  // A text body goes unchanged, not quoted.
  auto text = echoed(Request("POST", "/v1/echo", std::string(R"({"a": 1})")));
  EXPECT_EQ(field(text, "method"), "POST");
  EXPECT_EQ(field(text, "body"), R"({"a": 1})");
  EXPECT_EQ(field(text, "type"), "application/json");
  EXPECT_EQ(field(text, "auth"), "Bearer tok-1");

  json::Value record = json::Value::Object();
  record.Set("email", "a@b.c");
  record.Set("n", 2);
  // A JSON value, unlike text, is serialized for the caller: compact, with keys in the order they
  // were set.
  EXPECT_EQ(field(echoed(Request("POST", "/v1/echo", record)), "body"), R"({"email":"a@b.c","n":2})");

  auto none = echoed(Request("DELETE", "/v1/echo"));
  EXPECT_EQ(field(none, "method"), "DELETE");
  EXPECT_EQ(field(none, "body"), "");

  // An empty token clears the earlier one, so the next request carries no bearer text.
  ASSERT_TRUE(SetAccessToken(""));
  EXPECT_EQ(field(echoed(Request("GET", "/v1/echo")), "auth"), "");
}

TEST_F(Engine, UnauthorizedReachesTheCaller) {
  auto r = Request("GET", "/v1/expired");
  // An HTTP error status is still a completed exchange: Ok holds, and the caller has to look at
  // StatusCode to notice the 401.
  ASSERT_TRUE(r.Ok()) << r.Err.Text();
  ASSERT_TRUE(r.Resp);
  EXPECT_EQ(r.Resp->StatusCode, 401);
  EXPECT_EQ(r.Resp->Body, R"({"code":401,"message":"expired"})");
}

TEST_F(Engine, UnreachableServiceGivesStatusZeroAndTheError) {
  std::string closed = "http://127.0.0.1:" + std::to_string(FreePort());
  // Changing the address after Load takes effect for this request. It is restored before the first
  // ASSERT, which would leave the test on failure.
  devkit::testing::SetEnv("VORN_DEV_API", closed);
  auto r = Request("GET", "/v1/echo");
  devkit::testing::SetEnv("VORN_DEV_API", server.URL());
  ASSERT_TRUE(r.Resp);
  EXPECT_EQ(r.Resp->StatusCode, 0);
  EXPECT_FALSE(r.Resp->Error.empty());
  // The same failure text is available both ways, through Err and through the response that comes
  // with status 0.
  EXPECT_EQ(r.Err.Text(), r.Resp->Error);
}

TEST_F(Engine, BytesComeAsLatin1Text) {
  auto r = Request("GET", "/v1/bytes");
  ASSERT_TRUE(r.Ok()) << r.Err.Text();
  // Each source byte becomes the code point of equal value, written as UTF-8: 00 stays one byte,
  // 89 becomes C2 89 and FF becomes C3 BF, so three bytes grow to five. The explicit length is
  // needed because the text starts with a NUL.
  EXPECT_EQ(r.Resp->Body, std::string("\x00\xc2\x89\xc3\xbf", 5));
  EXPECT_EQ(json::Write(r.Resp->Headers["x-quoriventa-body-encoding"]), R"("latin1")");
}

TEST_F(Engine, EmbeddedNULIsRefusedBeforeTheEngine) {
  // The length argument keeps the NUL inside the string; without it the literal would end after
  // "a".
  auto r = Request("POST", "/v1/echo", std::string("a\0b", 3));
  EXPECT_FALSE(r.Resp);
  EXPECT_EQ(r.Err.Text(), "core: Request: text holds a NUL byte");
  EXPECT_EQ(SetAccessToken(std::string("t\0u", 3)).error().Text(), "core: SetAccessToken: text holds a NUL byte");
  // The server saw nothing, so the refusal happened before any request was sent.
  EXPECT_EQ(hits, 0);
}

TEST_F(Engine, ManyThreadsAtOnce) {
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; i++) {
        // Bodies are unique across threads, for example thread 3 in round 4 sends "304", so a
        // reply delivered to the wrong caller fails the comparison below.
        std::string body = std::to_string(t * 100 + i);
        auto r = Request("POST", "/v1/echo", body);
        // A failed request only leaves the count short, and the total is checked once after the
        // joins.
        if (!r.Ok() || !r.Resp) continue;
        auto v = json::Parse(r.Resp->Body);
        if (v && v->Find("body") && v->Find("body")->Text() == body) good++;
      }
    });
  }
  for (auto& t : threads) t.join();
  // 8 threads times 10 requests.
  EXPECT_EQ(good, 80);
}

TEST_F(Engine, AppDataArrivesOnAnEngineThread) {
  // Guards got and where, which the handler writes on another thread.
  std::mutex m;
  std::string got;
  std::thread::id where;
  ASSERT_TRUE(OnAppData([&](const std::string& doc) {
    std::lock_guard lock(m);
    got = doc;
    where = std::this_thread::get_id();
  }));
  // The app-data route accepts only this token; another one would bring a 401 and no document.
  ASSERT_TRUE(SetAccessToken("good"));
  ASSERT_TRUE(ForceGetAppData());
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(m);
    return !got.empty();
  }));
  std::lock_guard lock(m);
  EXPECT_EQ(got, appDoc);
  EXPECT_NE(where, std::this_thread::get_id());
}

TEST_F(Engine, RefusedTokenCallsLoginExpired) {
  std::atomic<int> expired{0}, data{0};
  ASSERT_TRUE(OnAppData([&](const std::string&) { data++; }));
  ASSERT_TRUE(OnLoginExpired([&](const std::string&) { expired++; }));
  // The route answers this token with 401, which has to reach the login handler and leave the data
  // handler uncalled.
  ASSERT_TRUE(SetAccessToken("stale"));
  ASSERT_TRUE(ForceGetAppData());
  ASSERT_TRUE(eventually([&] { return expired == 1; }));
  EXPECT_EQ(data, 0);
}

TEST_F(Engine, ForceGetAppDataPassesTheEngineError) {
  // With no token the call itself returns the error, so there is no callback to wait for.
  ASSERT_TRUE(SetAccessToken(""));
  auto r = ForceGetAppData();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "not signed in");
}

TEST_F(Engine, HandlersReplacedWhileTheEngineCalls) {
  constexpr int rounds = 60;
  std::atomic<int> a{0}, b{0};
  // Only a document equal to appDoc is counted, so a damaged or empty text would leave the sum
  // short of rounds.
  Handler ha = [&](const std::string& doc) {
    if (doc == appDoc) a++;
  };
  Handler hb = [&](const std::string& doc) {
    if (doc == appDoc) b++;
  };
  ASSERT_TRUE(OnAppData(ha));
  ASSERT_TRUE(SetAccessToken("good"));
  // Pushes are requested on a second thread so that they overlap with the handler swaps below.
  std::thread asker([&] {
    for (int i = 0; i < rounds; i++) ForceGetAppData();
  });
  for (int i = 0; i < 200; i++) {
    // Odd rounds install ha and even rounds hb, so the handler changes on nearly every pass.
    ASSERT_TRUE(OnAppData(i % 2 ? ha : hb));
    std::this_thread::yield();
  }
  asker.join();
  ASSERT_TRUE(OnAppData(ha));
  // Every push reached exactly one of the two handlers.
  EXPECT_TRUE(eventually([&] { return a + b == rounds; })) << a << " + " << b;
  // The wait above ends as soon as the sum is 60; this pause gives a duplicate push time to arrive
  // and raise it to 61.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(a + b, rounds);
}

TEST_F(Engine, EveryTextReleasedOnceAndCallbackTextsNever) {
  std::atomic<int> pushed{0};
  ASSERT_TRUE(OnAppData([&](const std::string&) { pushed++; }));
  ASSERT_TRUE(SetAccessToken("good"));  // an empty text back
  ASSERT_TRUE(ForceGetAppData());       // a JSON text back, then a callback text
  // Waits for the callback, so its text is already part of the counts read at the end.
  ASSERT_TRUE(eventually([&] { return pushed == 1; }));
  auto r = Request("GET", "/v1/multi");
  ASSERT_TRUE(r.Ok());
  EXPECT_FALSE(ProbeLatency("ghost"));                     // a probe reply
  EXPECT_FALSE(SetTagAndMode("n", "fast"));                // an error text
  EXPECT_TRUE(SetTagAndMode("n", "rule"));                 // null: success
  EXPECT_TRUE(SetRules({{"a.com"}, {}, {}, {"1.1.1.1"}}));  // four calls
  // Port 0 is refused here, which brings back another error text to release.
  EXPECT_FALSE(StartProxy("n", "rule", 0));
  EXPECT_TRUE(StopProxy());

  auto c = EngineTextCounts(VORN_TEST_ENGINE);
  EXPECT_EQ(c.outstanding, 0);
  EXPECT_EQ(c.foreign, 0);
  // A lower bound, so additional texts released in the same process do not break the test.
  EXPECT_GE(c.released, 6);
}

TEST_F(Engine, ProbeIsTheConnectTimeToTheNodeAddress) {
  {
    // Four cases in one document: "near" and "line" point at the running server, "closed" at a
    // port without a listener, and "bare" has no address. Servers are keyed by name, while
    // "dediips" is a list whose entries carry theirs.
    std::lock_guard lock(mu);
    appDoc = R"({"data":{"servers":{"near":{"address":"127.0.0.1:)" + std::to_string(server.Port()) +
             R"("},"closed":{"address":"127.0.0.1:)" + std::to_string(FreePort()) +
             R"("},"bare":{}},"dediips":[{"name":"line","address":"127.0.0.1:)" + std::to_string(server.Port()) +
             R"("}]}})";
  }
  std::atomic<int> pushed{0};
  ASSERT_TRUE(OnAppData([&](const std::string&) { pushed++; }));
  ASSERT_TRUE(SetAccessToken("good"));
  ASSERT_TRUE(ForceGetAppData());
  // Probing looks names up in the pushed document, so the test waits until it has arrived.
  ASSERT_TRUE(eventually([&] { return pushed == 1; }));

  auto near = ProbeLatency("near");
  ASSERT_TRUE(near) << near.error().Text();
  // Zero is allowed because a loopback connect can be too short to measure.
  EXPECT_GE(*near, 0);
  EXPECT_TRUE(ProbeLatency("line"));
  auto closed = ProbeLatency("closed");
  ASSERT_FALSE(closed);
  // Only a fragment is compared, as the rest of the text may depend on the system.
  EXPECT_NE(closed.error().Text().find("refused"), std::string::npos) << closed.error().Text();
  EXPECT_EQ(ProbeLatency("bare").error().Text(), R"(server "bare" has no address)");
  EXPECT_EQ(ProbeLatency("ghost").error().Text(), R"(unknown server "ghost")");
}

TEST_F(Engine, RulesGoAsFourJSONLists) {
  // The lists are positional: direct domains, proxy domains, direct IPs, proxy IPs. The third one
  // here must therefore come out as directIPs.
  ASSERT_TRUE(SetRules({{"a.com", "b.com"}, {}, {"10.0.0.0/8"}, {}}));
  auto state = json::Parse(EngineText(VORN_TEST_ENGINE, "vorn_GetTunnelNetworkSettings"));
  ASSERT_TRUE(state);
  EXPECT_EQ(json::Write(*state->Find("rules")),
            R"({"directDomains":["a.com","b.com"],"proxyDomains":[],"directIPs":["10.0.0.0/8"],"proxyIPs":[]})");
  // Empty lists replace the earlier rules instead of leaving them in place, and are sent as [] and
  // not null.
  ASSERT_TRUE(SetRules({}));
  state = json::Parse(EngineText(VORN_TEST_ENGINE, "vorn_GetTunnelNetworkSettings"));
  EXPECT_EQ(json::Write(*state->Find("rules")),
            R"({"directDomains":[],"proxyDomains":[],"directIPs":[],"proxyIPs":[]})");
}

TEST_F(Engine, StartupFreezesTheDeviceRecord) {
  DeviceInfo d = NewDeviceInfo("1.1.26", "com.vornlumen.main");
  d.DeviceName = "desk";
  // Startup runs once per process; a repeated run of this test finds the record already frozen.
  DeviceInfo stored = SetDeviceInfo(d) ? d : GetDeviceInfo();
  ASSERT_TRUE(SetAppDirectory("/tmp/vorn-core-data"));
  ASSERT_TRUE(Startup());
  // Differs from the stored record in one field, so an accidental overwrite would show in the last
  // comparison.
  DeviceInfo other = d;
  other.DeviceName = "laptop";
  auto refused = SetDeviceInfo(other);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "core: device info is set before Startup");
  EXPECT_EQ(GetDeviceInfo(), stored);
}

}  // namespace
}  // namespace core
