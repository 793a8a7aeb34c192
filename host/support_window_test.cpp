// The support window for real: a private X display (Xvfb), the program's own "support-window" child
// with WebKitGTK, the development server as a child process and the development engine loaded through
// the binding with a signed-in session. The development server's chat page is opened with its probe,
// which sends a message through the widget, asks for uploads that are not pictures, shows them in
// frames and clicks a link to an outside address.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "devkit/server/child_testing.h"
#include <httplib.h>

#include "core/core.h"
#include "host/support_window.h"
#include "host/xvfb_testing.h"
#include "internal/format.h"
#include "internal/json.h"

extern char** environ;

namespace host {
namespace {

using namespace std::chrono_literals;

// Waits generously, and ends as soon as the condition holds.
bool until(const std::function<bool()>& done, std::chrono::seconds limit = 90s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

struct Recorded {
  std::mutex mu;
  std::vector<std::string> links, paths;
  std::vector<std::pair<int, int>> places;
  bool has(const std::vector<std::string>& list, const std::string& s) {
    std::lock_guard lock(mu);
    for (const auto& x : list)
      if (x == s) return true;
    return false;
  }
  size_t count(const std::string& prefix) {
    std::lock_guard lock(mu);
    size_t n = 0;
    for (const auto& p : paths) n += p.starts_with(prefix);
    return n;
  }
};

class SupportWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!x.start(why)) GTEST_SKIP() << why;
    ::setenv("DISPLAY", x.display.c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(server.Start());
    ::setenv("VORN_MOBILE_LIB", VORN_TEST_ENGINE, 1);
    ::setenv("VORN_DEV_API", internal::Sprintf("http://127.0.0.1:%d", server.Port()).c_str(), 1);
    ASSERT_TRUE(core::Load()) << core::Load().error().Text();
    control = std::make_unique<httplib::Client>("127.0.0.1", server.Port());
    auto login = control->Post("/v1/app/login", R"({"email":"demo@vornapp.dev","password":"demo1234"})", "application/json");
    ASSERT_TRUE(login && login->status == 200);
    auto doc = internal::json::Parse(login->body);
    ASSERT_TRUE(doc);
    token = std::string(doc->Find("data")->Find("token")->Text());
    ASSERT_TRUE(core::SetAccessToken(token));
  }
  void TearDown() override { core::SetAccessToken(""); }

  SupportOptions options() {
    SupportOptions o;
    o.exe = VORN_TEST_PROGRAM;
    o.send = [this](std::string_view m, std::string_view p, const core::Body& b) {
      {
        std::lock_guard lock(rec.mu);
        rec.paths.emplace_back(p);
      }
      return core::Request(m, p, b);
    };
    o.openURL = [this](const std::string& a) {
      std::lock_guard lock(rec.mu);
      rec.links.push_back(a);
    };
    o.savePlace = [this](int px, int py) {
      std::lock_guard lock(rec.mu);
      rec.places.emplace_back(px, py);
    };
    return o;
  }

  // The demo account's conversation as the server keeps it.
  std::vector<std::string> chat() {
    auto res = control->Get("/v1/chat/messages?after=0", {{"Authorization", "Bearer " + token}});
    std::vector<std::string> texts;
    if (!res || res->status != 200) return texts;
    auto doc = internal::json::Parse(res->body);
    if (!doc) return texts;
    for (const auto& m : doc->Find("messages")->Items()) texts.emplace_back(m.Find("text")->Text());
    return texts;
  }
  bool said(const std::string& text) {
    for (const auto& t : chat())
      if (t == text) return true;
    return false;
  }

  testing::Xvfb x;
  devkit::testing::DevServerChild server;
  std::unique_ptr<httplib::Client> control;
  std::string token;
  Recorded rec;
};

TEST_F(SupportWindowTest, ChatThroughTheSchemeWithTheSession) {
  SupportWindow win(options());
  // The page says it is someone else; the server knows the visitor by the session's token.
  std::string address = "vornchat://localhost/v1/chat?channel=" + std::string(supportChannel()) +
                        "&email=page%40x.dev&name=page&probe=1&direct=" +
                        internal::Sprintf("http%%3A%%2F%%2F127.0.0.1%%3A%d", server.Port());
  ASSERT_TRUE(win.open(address));
  EXPECT_TRUE(win.isOpen());

  ASSERT_TRUE(until([&] { return rec.count("/v1/chat?") > 0; })) << "the chat page never came through the scheme";
  ASSERT_TRUE(until([&] { return said("probe: hello"); })) << "the widget's message never reached the server";
  // Only the refusals: neither the HTML, nor the SVG, nor HTML posing as a PNG is served; the real
  // picture is.
  // …and the page cannot reach the network by itself.
  ASSERT_TRUE(until([&] { return said("probe uploads: html=403 svg=403 fake=403 png=200 direct=blocked"); }))
      << ::testing::PrintToString(chat());
  auto direct = control->Get("/dev/requests?path=/v1/chat/direct-probe");
  ASSERT_TRUE(direct && direct->status == 200);
  EXPECT_EQ(direct->body, "[]");
  ASSERT_TRUE(until([&] { return rec.has(rec.links, "https://example.com/outside?from=chat"); }))
      << "the outside link was not handed on";
  // The page stays: it keeps polling the chat after the click, and no trap ever ran in its origin.
  size_t polls = rec.count("/v1/chat/messages?");
  EXPECT_TRUE(until([&] { return rec.count("/v1/chat/messages?") > polls; }, 30s)) << "the page went away";
  for (const auto& t : chat()) EXPECT_NE(t, "trap ran");
  {
    std::lock_guard lock(rec.mu);
    EXPECT_EQ(rec.links.size(), 1u) << ::testing::PrintToString(rec.links);
    for (const auto& p : rec.paths) EXPECT_TRUE(p.starts_with("/v1/chat") || p.starts_with("/v1/uploads/")) << p;
  }

  // The same address again only brings the window forward; another one reloads it.
  size_t pages = rec.count("/v1/chat?");
  ASSERT_TRUE(win.open(address));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(rec.count("/v1/chat?"), pages);
  ASSERT_TRUE(win.open("vornchat://localhost/v1/chat?channel=" + std::string(supportChannel()) + "&email=b%40x.dev"));
  EXPECT_TRUE(until([&] { return rec.count("/v1/chat?") > pages; })) << "a new address did not reload";
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// The window opens where it was and gives its place back once it closes; a place off every display
// is not used.
TEST_F(SupportWindowTest, KeepsItsPlace) {
  struct Case {
    std::string name;
    std::optional<std::pair<int, int>> saved;
    std::optional<std::pair<int, int>> want;  // nullopt: anywhere but the saved place
  };
  std::vector<Case> cases = {
      {"saved place", std::pair{300, 120}, std::pair{300, 120}},
      {"off the display", std::pair{5000, 4000}, std::nullopt},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(rec.mu);
      rec.places.clear();
      rec.paths.clear();
    }
    {
      SupportOptions o = options();
      o.place = [&] { return c.saved; };
      SupportWindow win(o);
      ASSERT_TRUE(win.open(supportURL("demo", "demo@vornapp.dev"))) << c.name;
      ASSERT_TRUE(until([&] { return rec.count("/v1/chat/messages?") > 0; })) << c.name;
    }
    // Closed with the client's end of it: the reader has saved the place before the window object went.
    std::lock_guard lock(rec.mu);
    ASSERT_EQ(rec.places.size(), 1u) << c.name;
    if (c.want) {
      EXPECT_EQ(rec.places[0], *c.want) << c.name;
    } else {
      EXPECT_NE(rec.places[0], *c.saved) << c.name;
      EXPECT_LT(rec.places[0].first, 1024) << c.name;
    }
  }
}

}  // namespace
}  // namespace host
