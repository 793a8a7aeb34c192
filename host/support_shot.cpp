// Takes a picture of the support window: a private X display, the development server and engine
// signed in as the demo account, a short conversation, the window on the chat page; then the window's
// area of the display is written to a PNG.
//   vorn-support-shot OUT.png
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <httplib.h>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include "core/core.h"
#include "devkit/server/child_testing.h"
#include "host/support_window.h"
#include "host/xvfb_testing.h"
#include "internal/format.h"
#include "internal/json.h"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  if (argc != 2) {
    std::fprintf(stderr, "usage: vorn-support-shot OUT.png\n");
    return 2;
  }
  host::testing::Xvfb x;
  std::string why;
  if (!x.start(why)) {
    std::fprintf(stderr, "support shot: %s\n", why.c_str());
    return 1;
  }
  ::setenv("DISPLAY", x.display.c_str(), 1);
  ::setenv("GDK_BACKEND", "x11", 1);
  ::unsetenv("WAYLAND_DISPLAY");
  devkit::testing::DevServerChild server;
  if (!server.Start()) {
    std::fprintf(stderr, "support shot: the development server did not start\n");
    return 1;
  }
  ::setenv("VORN_MOBILE_LIB", VORN_TEST_ENGINE, 1);
  ::setenv("VORN_DEV_API", internal::Sprintf("http://127.0.0.1:%d", server.Port()).c_str(), 1);
  if (auto r = core::Load(); !r) {
    std::fprintf(stderr, "support shot: %s\n", r.error().Text().c_str());
    return 1;
  }
  httplib::Client http("127.0.0.1", server.Port());
  auto login = http.Post("/v1/app/login", R"({"email":"demo@vornapp.dev","password":"demo1234"})", "application/json");
  auto doc = login ? internal::json::Parse(login->body) : internal::Result<internal::json::Value>(internal::Fail("no answer"));
  if (!doc || !doc->Find("data") || !doc->Find("data")->Find("token")) {
    std::fprintf(stderr, "support shot: sign-in failed\n");
    return 1;
  }
  std::string token(doc->Find("data")->Find("token")->Text());
  (void)core::SetAccessToken(token);
  http.Post("/v1/chat/messages", {{"Authorization", "Bearer " + token}}, R"({"text":"香港节点晚上有点慢，能帮忙看看吗？"})",
            "application/json");

  std::atomic<int> polls = 0;
  host::SupportOptions o;
  o.exe = VORN_TEST_PROGRAM;
  o.send = [&](std::string_view m, std::string_view p, const core::Body& b) {
    if (p.starts_with("/v1/chat/messages")) polls++;
    return core::Request(m, p, b);
  };
  host::SupportWindow win(o);
  if (auto r = win.open(host::supportURL("demo", "demo@vornapp.dev")); !r) {
    std::fprintf(stderr, "support shot: %s\n", r.error().Text().c_str());
    return 1;
  }
  auto deadline = std::chrono::steady_clock::now() + 90s;
  while (polls == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
  // The answer to the first poll is drawn, and the agent's picture.
  std::this_thread::sleep_for(3s);

  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  QGuiApplication app(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) {
    std::fprintf(stderr, "support shot: no screen\n");
    return 1;
  }
  // Without a window manager the window sits at the top left corner of the display.
  QImage shot = screen->grabWindow(0, 0, 0, host::kSupportWidth, host::kSupportHeight).toImage();
  std::string tmp = std::string(argv[1]) + ".tmp";
  if (shot.isNull() || !shot.save(QString::fromLocal8Bit(tmp.c_str()), "PNG") || std::rename(tmp.c_str(), argv[1]) != 0) {
    std::remove(tmp.c_str());
    std::fprintf(stderr, "support shot: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s\n", argv[1]);
  return 0;
}
