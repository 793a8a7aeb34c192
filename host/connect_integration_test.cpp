// Connecting for real: the development server as a child, the development engine loaded through the
// binding (once per process), its mixed proxy carrying an HTTP request from the test to a loopback
// server, the helper service running in this process on a socket of the test's own, and GNOME's
// proxy settings kept in memory by GSettings.
#include <curl/curl.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "devkit/server/child_testing.h"
#include <httplib.h>

#include "host/app.h"
#include "host/gsettings_testutil.h"
#include "host/harness_test.h"
#include "host/testproc.h"
#include "tunnel/serve.h"

namespace host {
namespace {

// Before GLib picks its backend: never the desktop's real settings, even when run by hand.
const bool kMemoryBackend = ::setenv("GSETTINGS_BACKEND", "memory", 1) == 0;

using namespace std::chrono_literals;
using DevServer = devkit::testing::DevServerChild;
using testing::freePort;
using testing::GnomeProxy;
using testing::readGnome;
using testing::writeGnome;


size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// GET url through the HTTP proxy at 127.0.0.1:proxyPort; the body, or "error: ..." when it fails.
std::string getThrough(int proxyPort, const std::string& url) {
  CURL* c = curl_easy_init();
  std::string body;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  std::string proxy = "http://127.0.0.1:" + std::to_string(proxyPort);
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(c, CURLOPT_NOPROXY, "");  // loopback targets go through the proxy too
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(c);
  if (rc != CURLE_OK) return std::string("error: ") + curl_easy_strerror(rc);
  if (status != 200) return "error: status " + std::to_string(status);
  return body;
}

GnomeProxy corporate() {
  GnomeProxy p;
  p.mode = "manual";
  p.ignoreHosts = {"localhost", "*.corp.example"};
  p.http = p.https = p.socks = {"proxy.corp.example", 3128};
  return p;
}

class Connecting : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kMemoryBackend);
    testing::resetGnome();
    ASSERT_TRUE(server.Start());
    ::setenv("VORN_MOBILE_LIB", VORN_TEST_ENGINE, 1);
    ::setenv("VORN_DEV_API", internal::Sprintf("http://127.0.0.1:%d", server.Port()).c_str(), 1);
    env.vars["XDG_CONFIG_HOME"] = tmp / "config";
    target.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello there", "text/plain"); });
    targetPort = target.bind_to_any_port("127.0.0.1");
    ASSERT_GT(targetPort, 0);
    targetThread = std::thread([this] { target.listen_after_bind(); });
  }
  void TearDown() override {
    stop();
    if (helper) helper->Stop();
    target.stop();
    targetThread.join();
  }

  void start() {
    stop();
    auto made = newApp(testing::chainOptions(env, protector, tasks));
    ASSERT_TRUE(made) << made.error().Text();
    app = *made;
    std::string sock = tmp / "h.sock", exe = tmp / "helper-exe";
    app->hooks.callHelper = [sock](std::chrono::milliseconds limit, const tunnel::HelperRequest& req) {
      return tunnel::CallAt(sock, limit, req);
    };
    app->hooks.helperExe = [exe] { return exe; };
    app->hooks.installHelper = [](const std::string&, const std::string&) -> internal::Result<> {
      return internal::Fail("no installer in tests");
    };
    model = gui::NewModel(app);
    model->Post = ui.post();
    model->Go = tasks.go();
    app->setModel(model);
    auto a = app;
    tasks.go()([a] { a->startup(); });
  }
  void stop() {
    if (app) {
      app->stopPoll();
      app->setModel(nullptr);
    }
    do {
      tasks.join();
    } while (ui.drain() > 0);
    model.reset();
    app.reset();
  }
  bool until(const std::function<bool()>& done) { return ui.runUntil(done, 20s); }

  // Signed in with the one-service account: the node list from the engine's app data.
  std::string signIn() {
    EXPECT_TRUE(until([&] { return model->phase == gui::Phase::SignedOut; }));
    model->auth.email = "solo@vornapp.dev";
    model->auth.password = "solo1234";
    model->login();
    EXPECT_TRUE(until([&] { return model->phase == gui::Phase::Main && !model->Servers.empty(); }));
    return model->Servers.empty() ? "" : model->Servers.front().Name;
  }

  // The helper service in this process, on the test's socket, over the same engine. Its TUN adapter is
  // the loopback interface, so the poll reads real counters.
  void startHelper() {
    std::ofstream(tmp / "helper-exe") << "";
    helperEngine = tunnel::CoreEngine();
    tunnel::Net net = tunnel::Net::System();
    net.Tunnel = [] { return std::string("lo"); };
    tunnel::ServeOptions opts;
    opts.WatchEvery = 0ms;
    helper = std::make_unique<tunnel::Server>(tmp / "h.sock", tmp / "hdata", *helperEngine, net, opts);
    ASSERT_TRUE(helper->Start());
  }
  void startPoll() {
    auto a = app;
    tasks.go()([a] { a->pollTunnel(); });
  }

  backend::Settings settings(std::string kind, int port, std::string mode = "rule") {
    backend::Settings s;
    s.Kind = std::move(kind);
    s.Mode = std::move(mode);
    s.ProxyPort = port;
    return s;
  }
  std::string hello() const { return internal::Sprintf("http://127.0.0.1:%d/hello", targetPort); }

  DevServer server;
  testing::TempDir tmp;
  testing::FakeEnv env;
  Protector protector = testing::memoryProtector();
  testing::UiQueue ui;
  testing::Tasks tasks;
  std::shared_ptr<App> app;
  std::shared_ptr<gui::Model> model;
  httplib::Server target;
  int targetPort = 0;
  std::thread targetThread;
  std::unique_ptr<tunnel::Engine> helperEngine;
  std::unique_ptr<tunnel::Server> helper;
};

TEST_F(Connecting, ProxyAndPortCarryTrafficSwitchAndGiveTheUsersProxyBack) {
  writeGnome(corporate());
  start();
  std::string node = signIn();
  ASSERT_FALSE(node.empty());
  int port = freePort();

  ASSERT_TRUE(app->Connect(node, settings("proxy", port)));
  EXPECT_EQ(getThrough(port, hello()), "hello there");
  GnomeProxy now = readGnome();
  EXPECT_EQ(now.mode, "manual");
  EXPECT_EQ(now.http, (testing::GnomeEndpoint{"127.0.0.1", port}));
  EXPECT_TRUE(std::filesystem::exists(app->systemProxy.filePath()));

  // Another node and the global mode: the same listener keeps serving.
  ASSERT_GE(model->Servers.size(), 2u);
  std::string other = model->Servers[1].Name;
  ASSERT_TRUE(app->Select(other, "global"));
  EXPECT_EQ(app->platformStatus()->Tag, other);
  EXPECT_EQ(app->platformStatus()->Mode, "global");
  EXPECT_EQ(getThrough(port, hello()), "hello there");

  // "port": the proxy stays, the user's own settings come back exactly.
  int64_t since = app->platformStatus()->Since;
  ASSERT_TRUE(app->Connect(other, settings("port", port)));
  EXPECT_EQ(app->platformStatus()->Since, since);
  EXPECT_EQ(readGnome(), corporate());
  EXPECT_EQ(getThrough(port, hello()), "hello there");

  // The poll shows it as the model's connection, with no byte counters of its own.
  startPoll();
  ASSERT_TRUE(until([&] { return model->State == gui::ConnState::Connected && model->ConnKind == "port"; }));
  EXPECT_EQ(model->ProxyPort, port);
  EXPECT_EQ(model->RxTotal, 0u);

  ASSERT_TRUE(app->Connect(other, settings("proxy", port)));
  EXPECT_EQ(readGnome().http, (testing::GnomeEndpoint{"127.0.0.1", port}));
  ASSERT_TRUE(app->Disconnect());
  EXPECT_TRUE(getThrough(port, hello()).starts_with("error: ")) << "the proxy still answers";
  EXPECT_EQ(readGnome(), corporate());
  EXPECT_FALSE(std::filesystem::exists(app->systemProxy.filePath()));
  ASSERT_TRUE(until([&] { return model->State == gui::ConnState::Disconnected; }));
  std::lock_guard lock(app->mu);
  EXPECT_EQ(app->prefs.Selected, other);
}

TEST_F(Connecting, TunnelAndBothThroughTheHelperAndAPollThatSeesTheEnd) {
  writeGnome(corporate());
  start();
  std::string node = signIn();
  ASSERT_FALSE(node.empty());
  startHelper();
  startPoll();

  // "tunnel": the helper connects; the system proxy stays the user's.
  ASSERT_TRUE(app->Connect(node, settings("tunnel", 0)));
  ASSERT_TRUE(until([&] { return model->State == gui::ConnState::Connected && model->ConnKind == "tunnel"; }));
  EXPECT_EQ(model->Selected, node);
  EXPECT_EQ(readGnome(), corporate());
  // Loopback traffic counts on the "adapter" once the poll has a first sample.
  ASSERT_TRUE(until([&] {
    (void)getThrough(freePort(), hello());  // refused connections still move loopback packets
    return model->RxTotal > 0;
  }));

  // Disconnected by another client of the helper: the next pass shows it.
  ASSERT_TRUE(tunnel::CallAt(tmp / "h.sock", 10s, tunnel::HelperRequest{.Op = "disconnect"}).Ok());
  ASSERT_TRUE(until([&] { return model->State == gui::ConnState::Disconnected; }));

  // "both": the helper's mixed port becomes the system proxy and carries the request.
  int port = freePort();
  ASSERT_TRUE(app->Connect(node, settings("both", port)));
  auto st = app->helperStatus();
  ASSERT_TRUE(st);
  EXPECT_EQ(st->Kind, "both");
  ASSERT_GT(st->ProxyPort, 0);
  EXPECT_EQ(readGnome().http, (testing::GnomeEndpoint{"127.0.0.1", st->ProxyPort}));
  EXPECT_EQ(getThrough(st->ProxyPort, hello()), "hello there");
  ASSERT_TRUE(until([&] { return model->State == gui::ConnState::Connected && model->ConnKind == "both"; }));
  // Several passes later the poll has kept the live connection's proxy.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(readGnome().http, (testing::GnomeEndpoint{"127.0.0.1", st->ProxyPort}));

  // Select reaches the helper; Disconnect ends it and the poll gives the user's proxy back.
  ASSERT_GE(model->Servers.size(), 2u);
  ASSERT_TRUE(app->Select(model->Servers[1].Name, "global"));
  EXPECT_EQ(app->helperStatus()->Tag, model->Servers[1].Name);
  ASSERT_TRUE(app->Disconnect());
  ASSERT_TRUE(until([&] { return readGnome() == corporate() && model->State == gui::ConnState::Disconnected; }));
  EXPECT_FALSE(std::filesystem::exists(app->systemProxy.filePath()));
}

TEST_F(Connecting, AProxyLeftBehindByAKilledRunIsGivenBackAtTheNextStart) {
  writeGnome(corporate());
  {
    // What a run killed while connected leaves: the program's proxy set and the user's values saved.
    SystemProxy left(tmp / "config/vornapp", systemProxySettings());
    std::filesystem::create_directories(tmp / "config/vornapp");
    ASSERT_TRUE(left.setSystemProxy(7897));
  }
  ASSERT_EQ(readGnome().http, (testing::GnomeEndpoint{"127.0.0.1", 7897}));
  start();
  ASSERT_TRUE(until([&] { return model->phase == gui::Phase::SignedOut; }));
  tasks.join();
  EXPECT_EQ(readGnome(), corporate());
  EXPECT_FALSE(std::filesystem::exists(app->systemProxy.filePath()));
}

}  // namespace
}  // namespace host
