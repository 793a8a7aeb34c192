// The development engine's proxies, used for real: libcurl fetches a page from a loopback server
// through them, and the TUN side's mixed port.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "core/core.h"
#include "devkit/engine/testing.h"
#include "internal/json.h"

namespace {

namespace json = internal::json;
using devkit::testing::EngineText;
using devkit::testing::FreePort;
using devkit::testing::LoopbackServer;

struct Got {
  CURLcode rc = CURLE_OK;
  long status = 0;
  std::string body;
};

// libcurl may deliver one body in several pieces, so each is appended. Returning a number other
// than size * n would make it abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

Got fetch(const std::string& url, const std::string& proxy, bool tunnel = false, const std::string* post = nullptr) {
  Got g;
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, tunnel ? 1L : 0L);
  // Keeps libcurl from using signals for its time-outs, which do not mix well with a process
  // running several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &g.body);
  // Also turns the request into a POST. libcurl keeps the pointer without copying, so the text
  // must live until the transfer ends.
  if (post) curl_easy_setopt(h, CURLOPT_POSTFIELDS, post->c_str());
  g.rc = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &g.status);
  curl_easy_cleanup(h);
  return g;
}

// Asks the engine's export by name and parses its reply; a reply that is not JSON becomes a
// default value, which field then reports as "(absent)".
json::Value engineState(const char* exportName) {
  auto v = json::Parse(EngineText(VORN_TEST_ENGINE, exportName));
  return v ? *v : json::Value();
}

std::string field(const json::Value& v, const char* key) {
  const json::Value* f = v.IsObject() ? v.Find(key) : nullptr;
  return f ? std::string(f->Text()) : "(absent)";
}

// Starts the in-process proxy on a port that was free a moment ago; another process may take it
// in between, so a few ports are tried.
int startProxy(const char* tag, const char* mode) {
  // Gives the port that worked, or -1 after five failures, which is why callers assert a result
  // above 0.
  for (int i = 0; i < 5; i++) {
    int port = FreePort();
    if (core::StartProxy(tag, mode, port)) return port;
  }
  return -1;
}

// The library is loaded once for the suite while each test gets a new server. Engine state such as
// tags and counters therefore carries over from one test to the next.
class DevEngine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("VORN_MOBILE_LIB", VORN_TEST_ENGINE, 1);
    // Logging starts off; LogFilterOffIsSilent changes this variable and sets it back to off.
    setenv("VORN_LOG", "off", 1);
    ASSERT_TRUE(core::Load());
  }

  void SetUp() override {
    // The routes are in place before the server starts, so no request can arrive ahead of them.
    server.http.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello through the proxy", "text/plain");
    });
    server.http.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("got " + req.body, "text/plain");
    });
    server.Start();
    target = server.URL() + "/hello";
  }

  void TearDown() override {
    // Both calls must succeed with nothing running too, so a test may stop things itself or end
    // early on a failed assertion.
    EXPECT_TRUE(core::StopProxy());
    EXPECT_TRUE(core::Disconnect());
  }

  LoopbackServer server;
  std::string target;
};

TEST_F(DevEngine, LocalProxyServesHTTPAndSOCKS5) {
  int port = startProxy("hk-1", "rule");
  ASSERT_GT(port, 0);
  const std::string p = std::to_string(port);
  // The URL needs a host name for the socks5h case, where libcurl passes the name on and the proxy
  // resolves it.
  const std::string byName = "http://localhost:" + std::to_string(server.Port()) + "/hello";
  struct Case {
    const char* how;
    std::string proxy;
    std::string url;
    bool tunnel;
  } cases[] = {
      {"plain HTTP forwarding", "http://127.0.0.1:" + p, target, false},
      {"HTTP CONNECT", "http://127.0.0.1:" + p, target, true},
      {"SOCKS5 with an address", "socks5://127.0.0.1:" + p, target, false},
      {"SOCKS5 with a name the proxy resolves", "socks5h://127.0.0.1:" + p, byName, false},
  };
  for (const auto& c : cases) {
    Got g = fetch(c.url, c.proxy, c.tunnel);
    EXPECT_EQ(g.rc, CURLE_OK) << c.how << ": " << curl_easy_strerror(g.rc);
    EXPECT_EQ(g.status, 200) << c.how;
    EXPECT_EQ(g.body, "hello through the proxy") << c.how;
  }
  std::string body = "k=v";
  // Checks the other direction: a request body must also reach the server through plain
  // forwarding.
  Got posted = fetch(server.URL() + "/echo", "http://127.0.0.1:" + p, false, &body);
  EXPECT_EQ(posted.rc, CURLE_OK);
  EXPECT_EQ(posted.body, "got k=v");

  json::Value state = engineState("vorn_GetProxyState");
  EXPECT_EQ(field(state, "port"), p);
  EXPECT_EQ(field(state, "tag"), "hk-1");
}

TEST_F(DevEngine, SwitchingTagOrModeKeepsTheListener) {
  int port = startProxy("hk-1", "rule");
  ASSERT_GT(port, 0);
  // A client connected before the switch...
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The client connects now but sends nothing until both switches are done, so a reply proves that
  // its connection outlived them.
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

  ASSERT_TRUE(core::SetProxyTagAndMode("jp-2", "global"));
  ASSERT_TRUE(core::StartProxy("us-3", "rule", port));  // the same port: a switch, not a restart

  // ...is still served after it.
  std::string req = "CONNECT 127.0.0.1:" + std::to_string(server.Port()) + " HTTP/1.1\r\nHost: x\r\n\r\n";
  // With MSG_NOSIGNAL a connection closed by the proxy makes send fail here, where SIGPIPE would
  // kill the test process.
  ASSERT_EQ(send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  timeval tv{5, 0};
  // Limits the wait to five seconds, so a proxy that never answers fails the test instead of
  // hanging it.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[128] = {};
  // One byte stays unused so that the zeroed buffer still ends in a NUL when it is read as text.
  ssize_t n = recv(fd, buf, sizeof buf - 1, 0);
  close(fd);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(std::string(buf).starts_with("HTTP/1.1 200")) << buf;

  json::Value state = engineState("vorn_GetProxyState");
  // The last call wins: StartProxy's "us-3" and "rule" replace the "jp-2" and "global" set just
  // before.
  EXPECT_EQ(field(state, "tag"), "us-3");
  EXPECT_EQ(field(state, "mode"), "rule");
  EXPECT_EQ(field(state, "port"), std::to_string(port));
}

TEST_F(DevEngine, StopAndRefusals) {
  int port = startProxy("hk-1", "rule");
  ASSERT_GT(port, 0);
  ASSERT_TRUE(core::StopProxy());
  Got g = fetch(target, "http://127.0.0.1:" + std::to_string(port));
  // A refused connection shows that the listener itself is closed, not merely that the state says
  // so.
  EXPECT_EQ(g.rc, CURLE_COULDNT_CONNECT);
  EXPECT_EQ(core::SetProxyTagAndMode("hk-1", "rule").error().Text(), "the local proxy is not running");
  EXPECT_TRUE(core::StopProxy());  // stopping twice is fine

  EXPECT_EQ(core::StartProxy("hk-1", "fast", port).error().Text(), R"(unknown mode "fast")");
  EXPECT_EQ(core::StartProxy("hk-1", "rule", 0).error().Text(), "invalid port 0");
  // The test server already listens on this port, so the proxy cannot open it. Only the start of
  // the message is compared, as the rest depends on the system's error text.
  auto taken = core::StartProxy("hk-1", "rule", server.Port());
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().Text().starts_with("listen tcp 127.0.0.1:" + std::to_string(server.Port()) + ": "))
      << taken.error().Text();
}

TEST_F(DevEngine, TunConnectOpensTheMixedPort) {
  int port = FreePort();
  ASSERT_TRUE(core::SetAppDirectory("/tmp/vorn-engine-test"));
  ASSERT_TRUE(core::SetAllowIPv6(false));
  ASSERT_TRUE(core::SetMixedInboundPort(port));
  ASSERT_TRUE(core::SetTagAndMode("hk-1", "global"));
  ASSERT_TRUE(core::Connect(0));
  Got g = fetch(target, "socks5://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(g.rc, CURLE_OK) << curl_easy_strerror(g.rc);
  EXPECT_EQ(g.body, "hello through the proxy");

  json::Value state = engineState("vorn_GetTunnelNetworkSettings");
  EXPECT_TRUE(state.Find("connected")->Bool());
  EXPECT_EQ(field(state, "listenPort"), std::to_string(port));
  EXPECT_EQ(field(state, "tag"), "hk-1");
  EXPECT_EQ(field(state, "mode"), "global");
  EXPECT_EQ(field(state, "appDirectory"), "/tmp/vorn-engine-test");

  EXPECT_EQ(core::Connect(0).error().Text(), "already connected");
  // The counter is never reset and the suite shares one engine, so the test looks for a rise of
  // one and not for a fixed number.
  int changes = std::stoi(field(state, "networkChanges"));
  ASSERT_TRUE(core::OnNetworkChange());
  // Made while connected: the tag must change without a new connect.
  ASSERT_TRUE(core::SetTagAndMode("jp-2", "rule"));
  state = engineState("vorn_GetTunnelNetworkSettings");
  EXPECT_EQ(field(state, "networkChanges"), std::to_string(changes + 1));
  EXPECT_EQ(field(state, "tag"), "jp-2");

  ASSERT_TRUE(core::Disconnect());
  EXPECT_FALSE(engineState("vorn_GetTunnelNetworkSettings").Find("connected")->Bool());
  EXPECT_EQ(fetch(target, "socks5://127.0.0.1:" + std::to_string(port)).rc, CURLE_COULDNT_CONNECT);
  EXPECT_TRUE(core::Disconnect());  // not connected: nothing to do

  // Port 0: the engine picks a free one.
  ASSERT_TRUE(core::SetMixedInboundPort(0));
  ASSERT_TRUE(core::Connect(0));
  std::string picked = field(engineState("vorn_GetTunnelNetworkSettings"), "listenPort");
  // The engine reports 0 when it has no listener, so another value means that a port was really
  // opened.
  EXPECT_NE(picked, "0");
  EXPECT_EQ(fetch(target, "http://127.0.0.1:" + picked).body, "hello through the proxy");
}

TEST_F(DevEngine, LogFilterOffIsSilent) {
  // The engine is loaded by now, so this passes only if the filter follows the environment at run
  // time.
  setenv("VORN_LOG", "info", 1);
  ::testing::internal::CaptureStderr();
  int port = startProxy("hk-1", "rule");
  ASSERT_TRUE(core::StopProxy());
  std::string loud = ::testing::internal::GetCapturedStderr();

  setenv("VORN_LOG", "off", 1);
  ::testing::internal::CaptureStderr();
  // Uses the same port again, so the two captures differ only in the log setting.
  ASSERT_TRUE(core::StartProxy("hk-1", "rule", port));
  ASSERT_TRUE(core::StopProxy());
  std::string quiet = ::testing::internal::GetCapturedStderr();

  EXPECT_NE(loud.find("vornapp-engine: info: mixed proxy listening on 127.0.0.1:" + std::to_string(port)),
            std::string::npos)
      << loud;
  EXPECT_EQ(quiet, "");
}

}  // namespace
