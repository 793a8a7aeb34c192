#pragma once
// The window backend: a frameless top-level window that shows a view, and the application object
// that runs the UI thread's event loop. The API has no Qt in it; Qt lives in window.cpp.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "toolkit/context.h"
#include "toolkit/image.h"
#include "toolkit/theme.h"

namespace ui {

namespace detail {
class Engine;
}

class App {
 public:
  // Starts Qt's GUI application unless one is already running (the host may make its own first).
  // Workers meanwhile fill Qt's font database and open the desktop's session bus for the dark
  // preference; whoever needs either first waits for it, the destructor for both.
  App(int& argc, char** argv);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  int Run();           // the event loop, until Quit
  static void Quit();
  // Runs f on the UI thread; callable from any thread. Dropped when no application runs.
  static void Post(std::function<void()> f);
  // The operating system's dark preference.
  static bool SystemDark();

 private:
  bool owned_ = false;
  std::thread fonts_, bus_;
};

struct WindowOptions {
  std::string title;
  float width = 800, height = 600;  // content size, device-independent pixels
  Color background = Color::Hex(0xFFFFFF);  // shown from the first paint on
  bool frameless = true;
  float titleBarHeight = 0;       // system title-bar area over the content, if any
  float titleBarRightInset = 0;
  float zoom = 1;
  Theme theme;                    // until the view sets its own
  Clock clock;                    // default: the system clock
  bool driven = false;            // frames only when asked (the test harness), no timers
};

class Window {
 public:
  explicit Window(View view, WindowOptions options = {});
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void Show();
  void Hide();
  void Minimize();
  void Focus();  // show, raise and ask for keyboard focus
  bool Visible() const;
  bool Minimized() const;

  void SetTitle(const std::string& title);
  void SetIcon(const Bitmap& icon);
  void SetContentSize(float width, float height);
  ui::Size ContentSize() const;
  void SetZoom(float zoom);  // 0 or less means 1
  float Zoom() const;
  float PixelRatio() const;

  // Builds and paints a new frame soon (never while hidden or minimised; then on showing).
  void Redraw();
  // Runs f on the UI thread, then redraws; callable from any thread.
  void Post(std::function<void()> f);
  // A poster that may outlive the window: after the window is gone it still runs f, without a redraw.
  std::function<void(std::function<void()>)> Poster();

  // The user asked to close the window (system menu, keyboard). Without a handler the window hides.
  void OnCloseRequest(std::function<void()> f);
  // Screens were added or removed, or the window's screen, its geometry or pixel ratio changed.
  void OnDisplayChange(std::function<void()> f);
  // Runs f once on the UI thread after the window's first frame is painted (queued behind the paint);
  // queued at once when one is painted already.
  void AfterFirstFrame(std::function<void()> f);

  uintptr_t NativeId() const;
  uint64_t FrameCount() const;    // frames built
  // Frames painted and the window pixels they painted: a frame that draws what the last one drew
  // paints nothing, one that changed a little paints only there.
  uint64_t PaintedFrames() const;
  double PaintedPixels() const;

  // For the harness and the host's own Qt code: the engine and the QWindow (as void*).
  detail::Engine& EngineRef();
  void* QtWindow() const;
  int WindowMoveRequests() const;  // times the drag area started a system move
  // How links without a handler of their own are opened (default: the system's browser).
  void SetLinkOpener(std::function<void(const std::string&)> f);
  // Tests: every accessibility event the window sends, as a line of text ("focus 邮箱").
  void ObserveAccessibility(std::function<void(const std::string&)> f);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace ui
