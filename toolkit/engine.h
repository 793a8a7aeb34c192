#pragma once
// One window's frame machine, without any windowing: builds the tree from the view, lays it out,
// keeps the per-key state, routes pointer input and decides when the next frame is due. The Qt window
// and the test harness both drive it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "toolkit/context.h"
#include "toolkit/text.h"
#include "toolkit/tree.h"

class QPainter;

namespace ui::detail {

class Renderer;

struct WindowMetrics {
  ui::Size size;             // window pixels
  float pixelRatio = 1;
  float titleBarHeight = 0;  // device-independent pixels
  float titleBarRightInset = 0;
};

class Engine {
 public:
  Engine(View view, Clock clock);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Settings the window gives.
  void SetMetrics(const WindowMetrics& m);
  const WindowMetrics& Metrics() const { return metrics_; }
  void SetZoom(float z);
  float ZoomValue() const { return zoom_; }
  void SetTheme(const Theme& t) { theme_ = t; }
  const Theme& CurrentTheme() const { return theme_; }
  void SetSystemDark(bool dark) { systemDark_ = dark; }
  bool SystemDarkValue() const { return systemDark_; }
  Time Now() const { return clock_(); }

  // Builds and lays out a frame at the current metrics.
  void Frame();
  // Paints the last frame; the painter draws in window pixels on a device of the given pixel ratio
  // (0: the window's).
  void Paint(QPainter& p, float pixelRatio = 0);
  const Tree& Current() const { return trees_[cur_]; }
  Tree& Current() { return trees_[cur_]; }
  uint64_t FrameCount() const { return frames_; }
  Time FrameTime() const { return frameTime_; }

  // Pointer input in window pixels.
  struct PressOutcome {
    bool startWindowMove = false;
  };
  PressOutcome Press(Point p);
  void Release(Point p);
  void Move(Point p);
  void Leave();
  // Returns whether something scrolled. dy > 0 scrolls the content up (towards its end).
  bool Wheel(Point p, float dy);
  ui::Cursor CursorNow() const { return cursor_; }

  // Scheduling.
  void Invalidate() { dirty_ = true; }
  bool Dirty() const { return dirty_; }
  // When the next frame is due without input: a requested time, the animating flag, the frame rate.
  std::optional<Time> NextFrameAt() const;

  // State kept by key.
  bool IsHovered(uint64_t id) const { return hovered_.count(id) != 0; }
  bool IsPressed(uint64_t id) const;
  bool WasVisible(uint64_t id);
  Rect LastRect(uint64_t id) const;
  float ScrollOffsetPx(uint64_t id) const;
  void SetScrollOffsetPx(uint64_t id, float px);

  // Requests of the frame being built.
  void RequestRedrawAt(Time t);
  void RequestAnimating() { animating_ = true; }
  void RequestMinFrameRate(int fps) { minFps_ = std::max(minFps_, fps); }

  TextEngine& Text() { return text_; }

  // Scrollbar geometry of a scroll element: track and thumb in window pixels (empty when it does
  // not scroll).
  struct Bar {
    Rect track, thumb;
  };
  Bar ScrollBar(const Element& scroll) const;

 private:
  const Element* HitTest(Point p, bool* blocked = nullptr) const;
  const Element* ClickTarget(const Element* hit) const;
  int Occurrence(const Element* e) const;
  void UpdateHover();

  View view_;
  Clock clock_;
  Theme theme_;
  float zoom_ = 1;
  bool systemDark_ = false;
  WindowMetrics metrics_;
  TextEngine text_;
  std::unique_ptr<Renderer> renderer_;
  Tree trees_[2];
  int cur_ = 0;
  uint64_t frames_ = 0;
  Time frameTime_{};
  bool dirty_ = true;
  bool building_ = false;  // the view runs: what it changes lands in this very frame

  std::optional<Point> pointer_;
  std::unordered_set<uint64_t> hovered_;
  ui::Cursor cursor_ = ui::Cursor::Arrow;
  struct PressState {
    bool active = false;
    uint64_t id = 0;
    int occurrence = 0;
  } press_;
  struct Drag {
    bool active = false;
    uint64_t id = 0;
    float startY = 0, startOffset = 0, perPixel = 0;
  } drag_;
  std::unordered_map<uint64_t, float> scroll_;  // window pixels
  std::unordered_set<uint64_t> visible_;
  bool visibleBuilt_ = false;

  std::optional<Time> redrawAt_;
  bool animating_ = false;
  int minFps_ = 0;
  // Requests of the last completed frame.
  std::optional<Time> nextAt_;
  bool lastAnimating_ = false;
  int lastMinFps_ = 0;
};

}  // namespace ui::detail
