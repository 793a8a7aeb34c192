#pragma once
// The build context: what a view function gets every frame to build the element tree, read the
// environment (theme, zoom, window, clock) and the state the toolkit keeps by key between frames.
//
// Keys: ctx.Key("btn-" + label) names the next element created. State that must outlive a frame
// (hover, press, scroll offset, cached canvas pixels) is kept per key; unkeyed elements get an id from
// their position under the nearest keyed ancestor. Two elements with one key in a frame are one element
// to that state: both read as hovered when the pointer is over either, they share one scroll offset.
// A click still only reaches the element that was pressed: a release counts only on the same element,
// the same key and the same occurrence of that key in the frame, so duplicates never steal clicks.
//
// Key scopes make keys unique by construction: inside ctx.Scope(id, ...) every key given, and every
// key read back (Hovered, Pressed, LastRect, ScrollOffset, Focused, Loop, a popover's anchor, ...), is
// combined with the scope's path, so a widget or a loop body can use short fixed keys ("connect")
// and each instance keeps its own state. The harness finds such an element by its path
// ("card/connect").
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "toolkit/element.h"
#include "toolkit/fnref.h"
#include "toolkit/theme.h"

namespace ui {

namespace detail {
class Engine;
class Tree;
}  // namespace detail

using Clock = std::function<std::chrono::system_clock::time_point()>;
using Time = std::chrono::system_clock::time_point;

class Context {
 public:
  Context(detail::Engine& engine, detail::Tree& tree);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // ---- Environment ----
  const Theme& GetTheme() const;
  void SetTheme(const Theme& theme);  // takes effect for this frame's layout and painting
  bool SystemDark() const;            // the operating system's dark preference
  float Zoom() const;                 // 1 unless set
  void SetZoom(float zoom);           // 0 or less means 1
  float PixelRatio() const;           // physical pixels per window pixel
  ui::Size WindowSize() const;        // device-independent pixels (window pixels / zoom)
  float TitleBarHeight() const;       // height of a system title-bar area over the content (0: none)
  float TitleBarRightInset() const;   // room taken by system buttons at the title bar's right end

  // ---- Time (the injectable clock) ----
  Time Now() const;                   // the frame's time, the same for the whole frame
  int64_t NowMillis() const;          // as Unix milliseconds
  void RedrawAt(Time t);              // one more frame at t (earliest request wins)
  void RedrawAfter(std::chrono::nanoseconds d);
  void Animating();                   // another frame as soon as possible after this one
  void MinFrameRate(int fps);         // keep at least this many frames a second while shown
  // Keep repainting the canvases without a cache version (and spinners) at least this many times a
  // second while shown, without building the view again for it: for marks that move by the clock
  // alone. The view is built when something else asks for it.
  void CanvasFrameRate(int fps);

  // ---- State of the last frame ----
  bool Hovered(std::string_view key) const;
  bool Pressed(std::string_view key) const;   // held down on it, pointer still over it
  bool WasVisible(std::string_view key) const;  // in the last layout, and some of it on screen
  Rect LastRect(std::string_view key) const;    // window pixels; empty when it was not laid out
  float ScrollOffset(std::string_view key) const;  // device-independent pixels
  void ScrollTo(std::string_view key, float offset);

  // ---- Key scopes ----
  // Runs children with keys scoped by id: a key k given or read inside means "id/k" (nested scopes
  // chain). Two sibling scopes with one id are one scope: their keys are duplicates (shared state,
  // clicks kept apart by occurrence). A number is its decimal text.
  void Scope(std::string_view id, FnRef<void()> children);
  void Scope(int64_t id, FnRef<void()> children);
  // The same for the rest of a block: the scope ends when the guard goes.
  class ScopeGuard {
   public:
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    ~ScopeGuard() { ctx_.scope_ = saved_; }

   private:
    friend class Context;
    ScopeGuard(Context& ctx, uint64_t saved) : ctx_(ctx), saved_(saved) {}
    Context& ctx_;
    uint64_t saved_;
  };
  [[nodiscard]] ScopeGuard PushScope(std::string_view id);
  [[nodiscard]] ScopeGuard PushScope(int64_t id);

  // ---- Building ----
  // The key of the next element created (within the current scope).
  Context& Key(std::string key);

  Element& Row(FnRef<void()> children);
  Element& Row();
  Element& Column(FnRef<void()> children);
  Element& Column();
  // A column meant to hold one thing (a tile, an icon box, a scrim); same layout as Column.
  Element& Box(FnRef<void()> children);
  Element& Box();
  // Equal columns; children fill it row by row.
  Element& Grid(int columns, FnRef<void()> children);
  // A vertically scrolling column. It is as high as its content up to its max height, and can shrink
  // to nothing in a column; the scroll offset is kept per key.
  Element& Scroll(FnRef<void()> children);
  // A horizontally scrolling row: its children lie on one line at their own widths (they never shrink
  // to the view), as high as the view. A horizontal wheel, or Shift with the vertical wheel, moves
  // it; the offset is kept per key (ScrollOffset, ScrollTo). It draws no scrollbar.
  Element& HScroll(FnRef<void()> children);
  // A vertically scrolling list of count rows, each rowHeight high, that builds only the rows in
  // view: row(i) adds the content of row i to a column of that height. It scrolls like Scroll (the
  // extent is that of all rows, the offset kept per key); give it a key. Rows without a key of their
  // own are named by list and index, so state inside them stays with the row while the list scrolls.
  Element& List(int count, float rowHeight, FnRef<void(int)> row);
  // Takes the free space (grow 1 from a basis of 0).
  Element& Spacer();
  Element& Text(std::string text);
  // An SVG filled with the current text colour (single-colour icons).
  Element& Icon(const Svg& svg);
  // An SVG in its own colours (flags, pictures).
  Element& Picture(const Svg& svg);
  Element& Picture(const Bitmap& bitmap);
  // Custom drawing; give it a size. With CacheVersion the pixels are kept between frames.
  Element& Canvas(std::function<void(Painter&)> paint);
  // A layer over the whole window, above the page and every earlier layer. Pointer input that hits
  // none of its elements goes on to what lies beneath.
  Element& Overlay(FnRef<void()> children);
  // A layer like Overlay that takes all pointer input: nothing beneath it reacts.
  Element& Modal(FnRef<void()> children);

  // A layer holding one panel (the element returned, a column) placed next to the element keyed
  // anchorKey in this frame, kept inside the window. A press outside the panel and the anchor, or the
  // Escape key, calls onClose: the view then stops drawing the popover. The anchor's own click handler
  // decides what a click on it does (usually: close).
  Element& Popover(std::string_view anchorKey, std::function<void()> onClose, FnRef<void()> children,
                   PopoverPlacement placement = {});

  // ---- Text input ----
  // A single-line input editing text, a model field that outlives the frame: typing, pasting and
  // deleting change it between frames (and ask for a frame); a text the model changed itself is taken
  // in the next frame, the caret kept where it was (moved back when the text got shorter). Role
  // editable text, text cursor; as high as one line plus padding unless given a height.
  Element& Input(std::string& text);
  // The same with line breaks, wrapping within its width and vertical scrolling; three lines high
  // unless given a height. Enter breaks the line.
  Element& TextArea(std::string& text);
  bool Focused(std::string_view key) const;  // holds the keyboard focus

  // ---- Rich text ----
  // One paragraph of runs, wrapped together on common baselines; add only Run elements to it.
  Element& Paragraph(FnRef<void()> runs);
  // A piece of a paragraph with its own colour, weight, size, background (Background) and link
  // (Link). The text is plain text: nothing in it is read as markup. Outside a paragraph it is a Text.
  Element& Run(std::string text);

  // ---- Animation ----
  // A value that runs from 0 to 1 over period, then starts again, through the easing curve. It starts
  // at 0 in the first frame that reads it (again after a frame that did not) and keeps frames coming
  // while it is read.
  float Loop(std::string_view name, std::chrono::nanoseconds period, Easing easing = Easing::Linear);
  // A turning arc in the current text colour, as wide and high as the font size unless sized; it keeps
  // frames coming while it is in the tree.
  Element& Spinner();

  // ---- File drop ----
  // A column that takes dropped files (give it OnDrop).
  Element& DropZone(FnRef<void()> children);
  // A drag carrying files is over the drop zone with this key.
  bool DragHover(std::string_view key) const;

  // The parent that new elements join (for widgets that add to a container given to them).
  Element* CurrentParent() const { return parent_; }

 private:
  friend class detail::Engine;
  Element& Add(detail::Kind kind);
  Element& AddContainer(detail::Kind kind, Direction d, FnRef<void()>* children);
  Element& AddLayer(bool modal, FnRef<void()> children);
  Element& AddInput(std::string& text, bool multiline);
  uint64_t Id(std::string_view key) const;  // a key read back in the current scope
  uint64_t Enter(std::string_view id);      // opens a scope, returns the one it was in
  // The toolkit's own tooltip layer, next to the element with that id.
  void TooltipLayer(uint64_t anchor, const std::string& text);

  detail::Engine& engine_;
  detail::Tree& tree_;
  Element* parent_ = nullptr;
  std::string nextKey_;
  uint64_t scope_ = 0;  // the current key scope (0: none)
};

using View = std::function<void(Context&)>;

}  // namespace ui
