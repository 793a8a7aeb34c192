#pragma once
// One window's frame machine, without any windowing: builds the tree from the view, lays it out,
// keeps the per-key state, routes pointer input and decides when the next frame is due. The Qt window
// and the test harness both drive it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>
#include <unordered_set>

#include "toolkit/context.h"
#include "toolkit/paint.h"
#include "toolkit/text.h"
#include "toolkit/tree.h"

class QPainter;

namespace ui::detail {

class Renderer;
class TextEdit;

// Keys as the editing commands they stand for (the window maps the platform's key bindings).
enum class EditAction : uint8_t {
  None,
  Insert,  // KeyInput::text
  Left,
  Right,
  WordLeft,
  WordRight,
  LineStart,
  LineEnd,
  Up,
  Down,
  PageUp,
  PageDown,
  Start,
  End,
  DeleteBack,
  DeleteForward,
  DeleteWordBack,
  DeleteWordForward,
  SelectAll,
  Copy,
  Cut,
  Paste,
  Undo,
  Redo,
  Enter,
  Tab,
  BackTab,
  Escape,
};

struct KeyInput {
  EditAction action = EditAction::None;
  bool select = false;  // moves extend the selection
  std::string text;     // Insert
};

// One input-method event: the text to commit (replacing replaceLength UTF-16 units from replaceStart,
// relative to the caret) and the new preedit with its cursor (UTF-16 offset; negative: hidden).
struct ImeInput {
  std::string commit;
  int replaceStart = 0, replaceLength = 0;
  std::string preedit;
  int preeditCursor = 0;
};

// What the platform's input method asks about the focused input.
struct ImeState {
  bool enabled = false;
  Rect cursor;       // window pixels
  Rect anchor;
  Rect box;          // the input's content box
  std::string surrounding;  // empty for masked inputs
  int cursorPos = 0, anchorPos = 0;  // UTF-16 offsets into surrounding
  std::string selection;
  bool masked = false, multiline = false;
  int maxLength = 0;
  ui::Autofill autofill = ui::Autofill::None;
  float fontSize = 0;  // window pixels
};

// Which platform notices the input method needs after a change.
struct ImeNotice {
  bool reset = false;   // the focus moved: forget any composition
  bool update = false;  // caret, text or focus changed: query again
};

struct WindowMetrics {
  ui::Size size;             // window pixels
  float pixelRatio = 1;
  float titleBarHeight = 0;  // device-independent pixels
  float titleBarRightInset = 0;
};

// Whether toolkit calls are checked to come from the thread that made the window: on in debug
// builds; tests turn it on (the harness library is built with VORN_CHECK_THREADS).
void EnableThreadChecks(bool on);
bool ThreadChecksOn();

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
  // Brings the frame up to date at the clock's time: builds it when something changed or a request
  // of the view is due; when only the canvas rate is due, moves the frame time on and damages what
  // paints by the clock (canvases without a cache version, spinners) without building. Returns
  // whether it did either.
  bool Update();
  // Paints the last frame; the painter draws in window pixels on a device of the given pixel ratio
  // (0: the window's). With a damage only that part is painted, the rest of the device kept.
  void Paint(QPainter& p, float pixelRatio = 0, const Damage* damage = nullptr);
  // What changed on screen since the damage was last taken (each frame adds what it changed; a
  // frame that draws the same as the one before adds nothing).
  const Damage& PendingDamage() const { return damage_; }
  Damage TakeDamage() {
    Damage d = std::move(damage_);
    damage_.Clear();
    return d;
  }
  void AddDamage(const Damage& d) { damage_.Merge(d); }
  uint64_t LayerAllocations() const;
  const Tree& Current() const { return trees_[cur_]; }
  Tree& Current() { return trees_[cur_]; }
  // Frames built or repainted for the clock; BuildCount only those built.
  uint64_t FrameCount() const { return frames_ + canvasFrames_; }
  uint64_t BuildCount() const { return frames_; }
  Time FrameTime() const { return frameTime_; }

  // Pointer input in window pixels.
  struct PressOutcome {
    bool startWindowMove = false;
  };
  PressOutcome Press(Point p, bool shift = false);
  void DoubleClick(Point p);
  void Release(Point p);
  void Move(Point p);
  void Leave();
  // Returns whether something scrolled. dy > 0 scrolls the content up (towards its end), dx > 0
  // towards its right end. With shift a vertical turn moves a horizontal scroll area first.
  bool Wheel(Point p, float dy) { return Wheel(p, 0, dy, false); }
  bool Wheel(Point p, float dx, float dy, bool shift = false);
  ui::Cursor CursorNow() const { return cursor_; }

  // Keyboard and input method. Key returns whether the key was used.
  bool Key(const KeyInput& k);
  void InputMethod(const ImeInput& ev);
  ImeState InputMethodQuery();
  ImeNotice TakeImeNotice();
  void ImeResetDone();  // the window reset the platform's input method after a focus move
  void SetWindowActive(bool active);
  bool WindowActive() const { return windowActive_; }

  // File drags in window pixels; DragMove returns whether a drop zone would take the files.
  bool DragMove(Point p, bool hasFiles);
  void DragLeave();
  bool Drop(Point p, const std::vector<std::string>& paths);

  // Opens a link's address (set by the window; the harness records instead).
  std::function<void(const std::string&)> openLink;
  // Called after each frame (the accessibility bridge).
  std::function<void()> afterFrame;

  // Scheduling.
  void Invalidate() { dirty_ = true; }
  bool Dirty() const { return dirty_; }
  // When the next frame is due without input: a requested time, the animating flag, the frame rate.
  std::optional<Time> NextFrameAt() const;

  // State kept by key.
  bool IsHovered(uint64_t id) const { return hovered_.count(id) != 0; }
  bool IsPressed(uint64_t id) const;
  bool WasVisible(uint64_t id) const;
  Rect LastRect(uint64_t id) const;
  float ScrollOffsetPx(uint64_t id) const;
  void SetScrollOffsetPx(uint64_t id, float px);
  bool IsFocused(uint64_t id) const { return focus_.id != 0 && focus_.id == id; }
  bool IsDragHover(uint64_t id) const { return dragHover_ != 0 && dragHover_ == id; }
  float LoopPhase(uint64_t id, std::chrono::nanoseconds period);
  // The focused element of the last frame, or null.
  const Element* FocusedElement() const;
  uint64_t FocusSerial() const { return focusSerial_; }
  // Moves the keyboard focus to the element (an input; null clears it).
  void FocusElement(const Element* e);
  // The editing state of an input of the current frame (null for anything else).
  TextEdit* EditOf(const Element* e);
  // The selected part of a selectable paragraph (UTF-16 offsets into its text; equal: none).
  struct Selection {
    uint64_t id = 0;
    int anchor = 0, caret = 0;
  };
  const Selection& ParagraphSelection() const { return selection_; }
  // Runs the click handler of the element as if it was clicked (accessibility's press action).
  void Activate(const Element* e);
  // The element of the current tree with that id and occurrence, or null (the tree's key index).
  const Element* Find(uint64_t id, int occurrence = 0) const { return Current().Find(id, occurrence); }
  int OccurrenceOf(const Element* e) const { return Occurrence(e); }

  // Requests of the frame being built.
  void RequestRedrawAt(Time t);
  void RequestAnimating() { animating_ = true; }
  void RequestMinFrameRate(int fps) { minFps_ = std::max(minFps_, fps); }
  void RequestCanvasFrameRate(int fps) { canvasFps_ = std::max(canvasFps_, fps); }

  TextEngine& Text() { return text_; }
  // Lists: the rows to build for a list of the next frame, and the rows a laid-out list shows.
  std::pair<int, int> ListRows(uint64_t id, int count, float rowPx) const;
  std::pair<int, int> ListRange(const Element& list, const ElementExtra& x) const;

  // Fails loudly when called off the thread that made the engine (with thread checks on).
  void CheckThread(const char* what) const {
    if (ThreadChecksOn() && std::this_thread::get_id() != owner_) OffThread(what);
  }

  // Scrollbar geometry of a scroll element: track and thumb in window pixels (empty when it does
  // not scroll).
  struct Bar {
    Rect track, thumb;
  };
  Bar ScrollBar(const Element& scroll) const;

 private:
  const Element* HitTest(Point p, bool* blocked = nullptr) const;
  const Element* ClickTarget(const Element* hit) const;
  int Occurrence(const Element* e) const { return Current().Occurrence(e); }
  void UpdateHover();
  void AfterLayout(Tree& tree);
  void Fresh();  // builds the pending frame first, so input acts on what the model holds now
  void Write(const Element* e, TextEdit& te);
  int ParagraphIndexAt(const Element* para, Point p) const;
  const Element* DropZoneAt(Point p) const;
  void ClosePopoversOutside(Point p);
  bool Escape();
  bool MoveFocus(bool back);
  void Blur();
  void Click(const Element* target);
  bool CopyParagraphSelection();
  void ImeChanged(bool reset) {
    imeNotice_.update = true;
    imeNotice_.reset |= reset;
  }

  [[noreturn]] static void OffThread(const char* what);

  std::thread::id owner_ = std::this_thread::get_id();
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
  Damage damage_;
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

  // Keyboard focus: an input by id and occurrence of its key.
  struct FocusState {
    uint64_t id = 0;
    int occurrence = 0;
  } focus_;
  uint64_t focusSerial_ = 0;
  bool windowActive_ = true;
  // Editing states by key and occurrence (duplicate keys edit apart), and by element of this frame.
  std::map<std::pair<uint64_t, int>, std::unique_ptr<TextEdit>> edits_;
  std::unordered_map<const Element*, TextEdit*> byElement_;
  std::unordered_set<uint64_t> lastInputs_;  // inputs of the last frame (autofocus acts on new ones)
  ImeNotice imeNotice_;
  std::string keptPreedit_;  // a composition kept as typed when the focus left its field
  // A mouse drag that selects text in an input or a paragraph.
  struct TextDrag {
    bool active = false;
    bool input = false;
    uint64_t id = 0;
    int occurrence = 0;
  } textDrag_;
  Selection selection_;
  // Tooltips: the element under the pointer that has one, since when.
  struct Tip {
    uint64_t id = 0;
    Time since{};
    bool suppressed = false;  // a press hides it until the pointer leaves the element
  } tip_;
  // Looping values by name: when they started, the last frame that read them.
  struct LoopState {
    Time start{};
    uint64_t frame = 0;
  };
  std::unordered_map<uint64_t, LoopState> loops_;  // by scoped name
  uint64_t dragHover_ = 0;

  std::optional<Time> redrawAt_;
  bool animating_ = false;
  int minFps_ = 0;
  int canvasFps_ = 0;
  // Requests of the last completed frame.
  std::optional<Time> nextAt_;
  bool lastAnimating_ = false;
  int lastMinFps_ = 0;
  int lastCanvasFps_ = 0;
  Time builtAt_{};  // the frame time of the last build (frameTime_ moves on with canvas frames)
  Time canvasAt_{};  // when the canvas rate counts from: the last frame's due time, so lateness does not add up
  uint64_t canvasFrames_ = 0;
  bool BuildDue(Time now) const;
};

}  // namespace ui::detail
