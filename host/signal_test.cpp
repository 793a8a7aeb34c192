// The real client ended by a signal while it is connected: the built vornapp against the development
// server and engine, under Qt's offscreen platform, with GNOME's proxy settings in a key file of the
// test's own that every process reads (the probe reads and writes it for the test).
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "devkit/server/child_testing.h"
#include <httplib.h>

#include "host/testproc.h"
#include "host/testutil.h"
#include "internal/format.h"
#include "internal/json.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using internal::json::Value;
using testing::Child;
using testing::freePort;
using testing::TempDir;


// The user's own proxy, which the client must give back.
const char* const kUserProxy =
    R"({"mode":"manual","autoconfig-url":"","ignore-hosts":["localhost","*.corp.example"],)"
    R"("http.host":"proxy.corp.example","http.port":3128,"https.host":"proxy.corp.example","https.port":3128,)"
    R"("socks.host":"proxy.corp.example","socks.port":3128})";

class EndedBySignal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start());
    for (const char* d : {"home", "config", "run"}) std::filesystem::create_directories(tmp / d);
    ::chmod((tmp / "run").c_str(), 0700);  // the single-instance lock wants a private runtime folder
    env = {
        {"HOME", tmp / "home"},
        {"XDG_CONFIG_HOME", tmp / "config"},
        {"XDG_RUNTIME_DIR", tmp / "run"},
        {"GSETTINGS_BACKEND", "keyfile"},
        {"QT_QPA_PLATFORM", "offscreen"},
        {"VORN_MOBILE_LIB", VORN_TEST_ENGINE},
        {"VORN_DEV_API", internal::Sprintf("http://127.0.0.1:%d", server.Port())},
        // No desktop of the developer's: no display, no session bus, no keyring.
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + tmp / "no-bus"},
    };
    token = signIn();
    ASSERT_FALSE(token.empty());
  }

  // A session of the demo account on its five-device service, as a sign-in of the client saves it.
  std::string signIn() {
    httplib::Client cli("127.0.0.1", server.Port());
    auto login = cli.Post("/v1/app/login",
                          R"({"email":"demo@vornapp.dev","password":"demo1234","device_name":"SIGNAL-TEST",)"
                          R"("platform":"linux","app_version":"1.1.26"})",
                          "application/json");
    if (!login || login->status != 200) return "";
    auto doc = internal::json::Parse(login->body);
    const Value* t = doc ? doc->Find("data") : nullptr;
    t = t ? t->Find("token") : nullptr;
    if (!t || !t->IsString()) return "";
    httplib::Headers auth = {{"Authorization", "Bearer " + std::string(t->Text())}};
    auto chose = cli.Post("/v1/app/session/service", auth, R"({"service_id":1002})", "application/json");
    if (!chose || chose->status != 200) return "";
    return std::string(t->Text());
  }

  // prefs.json of a run that asked to resume its "proxy" connection at the next start. The token is
  // in plain text, as an older client kept it.
  void savePrefs(int port) {
    Value p = Value::Object();
    p.Set("email", "demo@vornapp.dev");
    p.Set("app_token", token);
    Value svc = Value::Object();
    svc.Set("id", 1002);
    svc.Set("status", "active");
    svc.Set("service_name", "专线 Pro（月付）");
    svc.Set("next_due_date", "2030-01-01");
    p.Set("service", svc);
    p.Set("kind", "proxy");
    p.Set("proxy_port", port);
    p.Set("selected", "香港 01");
    p.Set("resume_connection", true);
    testing::writeFile(tmp / "config/vornapp/prefs.json", internal::json::Write(p));
  }

  std::string probe(const std::vector<std::string>& args) {
    Child c(HOST_TESTPROBE, args, env);
    auto l = c.line().value_or("(nothing)");
    EXPECT_TRUE(c.wait().has_value());
    return l;
  }
  std::string gnome() { return probe({"gnome", "dump"}); }
  bool pointsAt(int port) {
    auto now = internal::json::Parse(gnome());
    const Value* host = now ? now->Find("http.host") : nullptr;
    const Value* p = now ? now->Find("http.port") : nullptr;
    return host && host->Text() == "127.0.0.1" && p && p->Int() == port;
  }

  devkit::testing::DevServerChild server;
  TempDir tmp;
  std::map<std::string, std::string> env;
  std::string token;
};

TEST_F(EndedBySignal, TheUsersProxyIsGivenBack) {
  ASSERT_EQ(probe({"gnome", "write", kUserProxy}), "written");
  const std::string before = gnome();
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    int port = freePort();
    ASSERT_GT(port, 0);
    savePrefs(port);
    std::filesystem::remove(tmp / "config/vornapp/window-state.ini");
    Child app(VORN_TEST_APP, {}, env);
    ASSERT_TRUE(app.started());
    // Connected: the desktop's proxy names the client's port.
    bool connected = false;
    for (auto until = std::chrono::steady_clock::now() + 30s; !connected && std::chrono::steady_clock::now() < until;) {
      connected = pointsAt(port);
      if (!connected) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(connected) << gnome() << "\n" << testing::readFile(tmp / "config/vornapp/crash.log");
    ASSERT_TRUE(std::filesystem::exists(tmp / "config/vornapp/sysproxy.json"));

    ::kill(app.pid(), sig);
    EXPECT_EQ(app.wait(30s), 0);
    EXPECT_EQ(gnome(), before);
    EXPECT_FALSE(std::filesystem::exists(tmp / "config/vornapp/sysproxy.json"));
    // The quit of the tray's menu ran to its end: the window's place is saved.
    EXPECT_TRUE(std::filesystem::exists(tmp / "config/vornapp/window-state.ini"));
  }
}

}  // namespace
}  // namespace host
