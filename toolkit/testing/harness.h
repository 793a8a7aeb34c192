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

  std::string key;       // as given
  std::string path;      // with its scopes: "card/connect" (the key alone outside scopes)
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
  std::string tooltip;
  bool dragHover = false;  // a drag carrying files is over this drop zone
  // Text inputs.
  std::string value;       // the model text
  std::string placeholder;
  bool masked = false, multiline = false, focused = false;
  int maxLength = 0;
  std::string autofill;    // the hint's token ("email", "current-password", …)
  int caret = -1, anchor = -1;  // in characters from the start; -1 for other elements
  std::string selected;    // the selected text
  std::string preedit;     // the input method's composition
  float scrollX = 0, scrollY = 0;  // window pixels
};

// One node of the window's accessibility tree as assistive tools see it through Qt.
struct AccessNode {
  std::string role;  // "window", "button", "check box", "radio button", "grouping", "page tab", "page tab
                     // list", "status bar", "static text", "editable text", "link", "dialog", "graphic"
  std::string name, value, description;
  std::string userText;  // inputs: the autofill hint's token
  bool checkable = false, checked = false, selected = false, disabled = false;
  bool focusable = false, focused = false, editable = false, multiLine = false;
  bool protectedText = false;  // a masked input
  bool invisible = false, modal = false;
  Rect rect;  // window pixels
  std::vector<std::string> actions;
  int cursor = -1;  // text interface: caret offset
  std::vector<AccessNode> children;
  // The first node below (or this) with the role and, when given, the name.
  const AccessNode* Find(std::string_view role, std::string_view name = {}) const;
  size_t Count() const;  // nodes below this one
};

// What the platform's input method learns from the window about the focused input.
struct ImeQuery {
  bool enabled = false;
  Rect cursor;             // window pixels
  std::string surrounding;
  int cursorPos = 0;       // UTF-16 offset
  bool hiddenText = false;  // masked: the input method hides and does not learn the text
  bool multiLine = false;
  int maxLength = 0;
};

// The texts below a found element, in order, joined by "|" (empty when nothing was found).
std::string TextsOf(const Found& f);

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

  // By key: a key given outside scopes, a scoped path ("card/connect"), or the end of one ("connect"
  // finds the connect of every card, in build order).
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
  // A horizontal wheel turn of dx (positive: towards the content's right end).
  void ScrollXAt(Point p, float dx);
  void ScrollX(std::string_view key, float dx);
  // A vertical wheel turn with Shift held.
  void ShiftScrollAt(Point p, float dy);
  void Drag(Point from, Point to);
  void DoubleClickAt(Point p);
  void DoubleClick(std::string_view key, int occurrence = 0);
  Cursor CurrentCursor() const;
  int WindowMoves() const;

  // Keyboard, through the window's key events. Type presses a key for each character; Key presses a
  // combination in QKeySequence's words ("Ctrl+A", "Shift+Left", "Enter", "Tab", "Shift+Tab",
  // "Backspace", "Escape"). They go to the focused input, the layers, the focus order.
  void Type(std::string_view text);
  void Key(std::string_view combo);
  std::string FocusedKey() const;  // its path; empty when nothing has the focus
  // The input method, through the window's input-method events: a composition with its cursor (in
  // characters; -1: at the end), and committed text that replaces replaceLength characters from
  // replaceFrom (relative to the caret).
  void Preedit(std::string_view text, int cursor = -1);
  void Commit(std::string_view text, int replaceFrom = 0, int replaceLength = 0);
  ImeQuery QueryInputMethod() const;
  // The clipboard (the application's own under the offscreen platform).
  void SetClipboard(std::string_view text);
  std::string Clipboard() const;
  void Paste(std::string_view text);  // puts the text on the clipboard and presses the paste keys

  // File drags in window pixels: a drag carrying the files enters and moves to the point; leaves; and
  // a drop there.
  void DragFiles(Point p, const std::vector<std::string>& paths);
  void LeaveDrag();
  void DropFiles(Point p, const std::vector<std::string>& paths);
  void DropFilesOn(std::string_view key, const std::vector<std::string>& paths);

  // Accessibility: the tree Qt hands assistive tools, and the events sent so far ("focus 邮箱",
  // "state 记住密码 checked", "text 昵称 abc", "name old -> new").
  AccessNode Accessible() const;
  std::vector<std::string> AccessibilityEvents() const;
  void ClearAccessibilityEvents();
  // Addresses of links the toolkit opened itself (the harness records them instead).
  std::vector<std::string> OpenedLinks() const;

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
