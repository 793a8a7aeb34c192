#pragma once
// ui::testing::Harness runs a view in a real window under Qt's offscreen platform, lays it out at a
// size and lets a test find elements, read what they look like, send pointer input through the
// window's own event handlers, move the clock and render pictures. Frames happen only when the test
// asks (each call below settles: it runs the frames that input or posted work made due).
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/error.h"
#include "toolkit/context.h"
#include "toolkit/image.h"
#include "toolkit/window.h"

namespace ui::testing {

struct Options {
  float width = 800, height = 600;  // window pixels
  float zoom = 1;
  Theme theme;
  bool systemDark = false;
  // The clock starts here and moves only by Advance.
  Time start = Time(std::chrono::milliseconds(1767225600000));  // 2026-01-01 00:00:00 UTC
};

// What a test can read of one element of the last layout.
struct Found {
  const Element* element = nullptr;
  explicit operator bool() const { return element != nullptr; }

  std::string key;
  Rect rect;             // window pixels
  Color background;
  Color textColor;       // resolved (inherited) text colour
  float fontSize = 0;    // resolved, device-independent pixels
  int weight = 0;        // resolved weight as asked for
  float opacity = 1;     // product of the element's and its ancestors' opacity
  Cursor cursor = Cursor::Default;
  Role role = Role::None;
  std::string label;
  std::string text;      // a text element's text
  std::string shown;     // as drawn (with "…" when cut)
  int lines = 0;         // text lines drawn
  std::optional<bool> checked;
  bool disabled = false;
  bool clickable = false;
  bool visible = false;  // some of it lies inside the window and its clipping ancestors
};

// Starts the Qt application for tests (offscreen unless QT_QPA_PLATFORM says otherwise), once.
void EnsureApplication();

class Harness {
 public:
  explicit Harness(View view, Options options = {});
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Builds and lays out a frame now.
  void Frame();
  void Resize(float width, float height);
  uint64_t Frames() const;

  Found Find(std::string_view key, int occurrence = 0) const;
  Found FindByLabel(std::string_view label) const;
  Found FindByRole(Role role, std::string_view label = {}) const;
  Found FindByText(std::string_view text) const;
  int Count(std::string_view key) const;

  // Pointer input, in window pixels; elements by key aim at their centre.
  void MoveTo(Point p);
  void Hover(std::string_view key, int occurrence = 0);
  void Leave();
  void Press(Point p);
  void Release(Point p);
  void ClickAt(Point p);
  void Click(std::string_view key, int occurrence = 0);
  // A wheel turn of dy device-independent pixels (positive: towards the end of the content).
  void ScrollAt(Point p, float dy);
  void Scroll(std::string_view key, float dy);
  void Drag(Point from, Point to);
  Cursor CurrentCursor() const;
  int WindowMoves() const;

  // Time.
  Time Now() const;
  // Moves the clock, running every frame that falls due on the way (at its due time).
  void Advance(std::chrono::nanoseconds d);

  // Work posted to the UI thread (Window::Post) runs, and the frames it asks for.
  void RunPosted();

  // Pictures of the last frame.
  Bitmap Render(float pixelRatio = 1) const;
  Color PixelAt(Point p) const;
  // crop: the part to keep, in window pixels (empty: all).
  internal::Result<void> SavePng(const std::string& path, float pixelRatio = 1, Rect crop = {}) const;

  Window& GetWindow();

 private:
  void Settle();
  Point CenterOf(std::string_view key, int occurrence) const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ui::testing
