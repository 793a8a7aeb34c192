/*
 * Turns the calls of a UI builder into the element tree of one frame. Each builder call creates an
 * element under parent_, and containers point parent_ at themselves while their children callback
 * runs, so nesting in the code becomes nesting in the tree. scope_ works the same way for ids: a
 * key is hashed or combined with the current scope through ScopedId, so queries must be made in
 * the scope where the element was built. Sizes and offsets cross into the engine in pixels and are
 * converted with the zoom here.
 */
#include "toolkit/context.h"

#include <algorithm>
#include <cmath>

#include "toolkit/engine.h"
#include "toolkit/tree.h"

namespace ui {

using detail::Kind;

Context::Context(detail::Engine& engine, detail::Tree& tree) : engine_(engine), tree_(tree), parent_(tree.root) {
  engine_.CheckThread("Context");
}

const Theme& Context::GetTheme() const { return engine_.CurrentTheme(); }
void Context::SetTheme(const Theme& theme) { engine_.SetTheme(theme); }
bool Context::SystemDark() const { return engine_.SystemDarkValue(); }
float Context::Zoom() const { return engine_.ZoomValue(); }
void Context::SetZoom(float zoom) { engine_.SetZoom(zoom); }
float Context::PixelRatio() const { return engine_.Metrics().pixelRatio; }
// In the same unzoomed units that elements are sized in: a width of 800 at zoom 1.25 is reported
// as 640.
ui::Size Context::WindowSize() const {
  ui::Size s = engine_.Metrics().size;
  return {s.w / engine_.ZoomValue(), s.h / engine_.ZoomValue()};
}
float Context::TitleBarHeight() const { return engine_.Metrics().titleBarHeight; }
float Context::TitleBarRightInset() const { return engine_.Metrics().titleBarRightInset; }

Time Context::Now() const { return engine_.FrameTime(); }
int64_t Context::NowMillis() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(engine_.FrameTime().time_since_epoch()).count();
}
void Context::RedrawAt(Time t) { engine_.RequestRedrawAt(t); }
// Counts from the frame's time, not from the moment of the call, so all delays requested in one
// frame share the same starting point.
void Context::RedrawAfter(std::chrono::nanoseconds d) {
  engine_.RequestRedrawAt(engine_.FrameTime() + std::chrono::duration_cast<Time::duration>(d));
}
void Context::Animating() { engine_.RequestAnimating(); }
void Context::MinFrameRate(int fps) { engine_.RequestMinFrameRate(fps); }
void Context::CanvasFrameRate(int fps) { engine_.RequestCanvasFrameRate(fps); }

uint64_t Context::Id(std::string_view key) const { return detail::ScopedId(scope_, key); }

bool Context::Hovered(std::string_view key) const { return engine_.IsHovered(Id(key)); }
bool Context::Pressed(std::string_view key) const { return engine_.IsPressed(Id(key)); }
bool Context::WasVisible(std::string_view key) const { return engine_.WasVisible(Id(key)); }
Rect Context::LastRect(std::string_view key) const { return engine_.LastRect(Id(key)); }
// The engine keeps the offset in zoomed pixels. At zoom 1.5, ScrollTo with 100 stores 150, and
// this divides it back to 100.
float Context::ScrollOffset(std::string_view key) const {
  return engine_.ScrollOffsetPx(Id(key)) / engine_.ZoomValue();
}
void Context::ScrollTo(std::string_view key, float offset) {
  engine_.SetScrollOffsetPx(Id(key), offset * engine_.ZoomValue());
}

// Switches to the nested scope and returns the outer one. The caller has to put that value back
// into scope_, as Scope does itself and PushScope leaves to its guard.
uint64_t Context::Enter(std::string_view id) {
  engine_.CheckThread("Context::Scope");
  uint64_t saved = scope_;
  scope_ = detail::ScopedId(saved, id);
  tree_.NoteScope(scope_, saved, id);
  return saved;
}

void Context::Scope(std::string_view id, FnRef<void()> children) {
  uint64_t saved = Enter(id);
  children();
  scope_ = saved;
}

void Context::Scope(int64_t id, FnRef<void()> children) { Scope(std::to_string(id), children); }

Context::ScopeGuard Context::PushScope(std::string_view id) { return ScopeGuard(*this, Enter(id)); }
Context::ScopeGuard Context::PushScope(int64_t id) { return PushScope(std::to_string(id)); }

// The key waits in nextKey_ for the next element created, so it must come directly before the call
// it is meant for. A second Key before that replaces the first.
Context& Context::Key(std::string key) {
  engine_.CheckThread("Context::Key");
  nextKey_ = std::move(key);
  return *this;
}

Element& Context::Add(Kind kind) {
  engine_.CheckThread("Context");
  Element* e = tree_.New(kind, parent_, std::move(nextKey_), true, scope_);
  // A moved-from string has an unspecified value, so it is cleared to keep this key from reaching
  // the next element.
  nextKey_.clear();
  return *e;
}

// Add has already used up the pending key when the children run, so the key names the container
// and not its first child. A null children pointer makes an empty container and leaves parent_
// alone.
Element& Context::AddContainer(Kind kind, Direction d, FnRef<void()>* children) {
  Element& e = Add(kind);
  e.style_.direction = d;
  if (children) {
    Element* saved = parent_;
    parent_ = &e;
    (*children)();
    parent_ = saved;
  }
  return e;
}

Element& Context::Row(FnRef<void()> children) { return AddContainer(Kind::Box, Direction::Row, &children); }
Element& Context::Row() { return AddContainer(Kind::Box, Direction::Row, nullptr); }
Element& Context::Column(FnRef<void()> children) { return AddContainer(Kind::Box, Direction::Column, &children); }
Element& Context::Column() { return AddContainer(Kind::Box, Direction::Column, nullptr); }
Element& Context::Box(FnRef<void()> children) { return AddContainer(Kind::Box, Direction::Column, &children); }
Element& Context::Box() { return AddContainer(Kind::Box, Direction::Column, nullptr); }

Element& Context::Grid(int columns, FnRef<void()> children) {
  Element& e = AddContainer(Kind::Grid, Direction::Row, &children);
  e.gridColumns_ = columns < 1 ? 1 : columns;
  return e;
}

Element& Context::Scroll(FnRef<void()> children) { return AddContainer(Kind::Scroll, Direction::Column, &children); }
Element& Context::HScroll(FnRef<void()> children) { return AddContainer(Kind::Scroll, Direction::Row, &children); }

// Builds only the rows from first up to, but not including, last, while listCount keeps the full
// number for layout. row receives the index in the whole list, not in the visible part.
Element& Context::List(int count, float rowHeight, FnRef<void(int)> row) {
  Element& e = Add(Kind::Scroll);
  e.style_.direction = Direction::Column;
  float z = engine_.ZoomValue();
  // At least one pixel, so a zero or tiny row height cannot give rows without extent. A height of
  // 30 at zoom 1.5 gives 45.
  float rowPx = std::max(1.0f, rowHeight * z);
  count = std::max(0, count);
  // What can be in view: from the scroll offset, at most a window's height (a list is clipped by the
  // window); layout asks for another frame in the rare case that was not enough.
  auto [first, last] = engine_.ListRows(e.id_, count, rowPx);
  detail::ElementExtra& x = e.X();
  x.listCount = count;
  x.listFirst = first;
  x.listRow = rowPx;
  Element* saved = parent_;
  for (int i = first; i < last; i++) {
    // The row's id comes from the list's id and the index, so it stays the same while scrolling
    // changes which rows are built. Its height is set unzoomed, unlike listRow.
    Element* r = tree_.New(Kind::Box, &e, "", true, scope_, detail::RowId(e.id_, i));
    r->style_.height = rowHeight;
    parent_ = r;
    row(i);
  }
  parent_ = saved;
  return e;
}

// With a basis and minimums of 0 it claims no space of its own and only grows into what its
// siblings leave.
Element& Context::Spacer() {
  Element& e = Add(Kind::Box);
  e.style_.grow = 1;
  e.style_.basis = 0;
  e.style_.minWidth = 0;
  e.style_.minHeight = 0;
  return e;
}

Element& Context::Text(std::string text) {
  Element& e = Add(Kind::Text);
  e.content_ = std::move(text);
  return e;
}

Element& Context::Icon(const Svg& svg) {
  Element& e = Add(Kind::Image);
  e.svg_ = svg;
  // The tint flag is the only difference from Picture with the same Svg.
  e.tint_ = true;
  return e;
}

Element& Context::Picture(const Svg& svg) {
  Element& e = Add(Kind::Image);
  e.svg_ = svg;
  return e;
}

Element& Context::Picture(const Bitmap& bitmap) {
  Element& e = Add(Kind::Image);
  e.bitmap_ = bitmap;
  return e;
}

// paint is stored and runs when the frame is painted, after the builder has returned, so whatever
// it captures by reference must live that long.
Element& Context::Canvas(std::function<void(Painter&)> paint) {
  Element& e = Add(Kind::Canvas);
  e.paint_ = std::move(paint);
  return e;
}

Element& Context::AddLayer(bool modal, FnRef<void()> children) {
  Element* e = tree_.New(Kind::Layer, parent_, std::move(nextKey_), false, scope_);
  nextKey_.clear();
  // Layers are also listed separately, in the order they are created, in addition to being given
  // the current parent.
  tree_.layers.push_back(e);
  e->modal_ = modal;
  Element* saved = parent_;
  parent_ = e;
  children();
  parent_ = saved;
  return *e;
}

Element& Context::Overlay(FnRef<void()> children) { return AddLayer(false, children); }

// Builds a layer holding one column panel and returns the panel, so chained styling applies to the
// panel and not to the layer around it.
Element& Context::Popover(std::string_view anchorKey, std::function<void()> onClose, FnRef<void()> children,
                          PopoverPlacement placement) {
  // AddLayer would give the pending key to the layer. It is set aside here and restored inside the
  // callback, where the panel picks it up.
  std::string key = std::move(nextKey_);
  nextKey_.clear();
  Element* panel = nullptr;
  Element& layer = AddLayer(false, [&] {
    nextKey_ = std::move(key);
    panel = &AddContainer(Kind::Box, Direction::Column, &children);
  });
  detail::ElementExtra& x = detail::Access::X(layer);
  x.anchored = true;
  // Resolved in the caller's scope, so the anchor's key must belong to that same scope.
  x.anchor = Id(anchorKey);
  x.placement = placement;
  x.onEscape = std::move(onClose);
  return *panel;
}

// Takes a finished id instead of a key, so the current scope plays no part in finding the anchor.
void Context::TooltipLayer(uint64_t anchor, const std::string& text) {
  const Theme& t = engine_.CurrentTheme();
  Element& layer = AddLayer(false, [&] {
    Text(text)
        .FontSize(12)
        .LineHeight(1.4f)
        .TextColor(t.tooltipText)
        .Background(t.tooltip)
        .Padding(5, 8)
        .Radius(6)
        .MaxWidth(320)
        .Shadow(0, 2, 8, 0, Color(0, 0, 0, 60));
  });
  layer.PassThrough();
  detail::ElementExtra& x = detail::Access::X(layer);
  x.anchored = true;
  x.tooltipLayer = true;
  x.anchor = anchor;
  x.placement = PopoverPlacement{PopoverPlacement::Side::Below, Align::Center, 6};
}

Element& Context::AddInput(std::string& text, bool multiline) {
  Element& e = Add(Kind::Input);
  detail::ElementExtra& x = detail::Access::X(e);
  // Keeps a pointer to the caller's string, not a copy, so the string must outlive the element.
  x.bound = &text;
  x.multiline = multiline;
  e.role_ = Role::EditableText;
  e.style_.cursor = ui::Cursor::Text;
  return e;
}

Element& Context::Input(std::string& text) { return AddInput(text, false); }
Element& Context::TextArea(std::string& text) { return AddInput(text, true); }
bool Context::Focused(std::string_view key) const { return engine_.IsFocused(Id(key)); }

Element& Context::Paragraph(FnRef<void()> runs) {
  return AddContainer(Kind::Paragraph, Direction::Row, &runs);
}

Element& Context::Run(std::string text) {
  // Only the direct parent counts: a Run inside a Box within a paragraph becomes an ordinary text
  // element.
  bool inParagraph = parent_ && detail::Access::GetKind(*parent_) == Kind::Paragraph;
  Element& e = Add(inParagraph ? Kind::Run : Kind::Text);
  e.content_ = std::move(text);
  return e;
}

// The name is scoped like a key, so equal names in different scopes are separate loops. The phase
// then goes through the curve: 0.25 with EaseInOut gives about 0.129.
float Context::Loop(std::string_view name, std::chrono::nanoseconds period, Easing easing) {
  return Ease(easing, engine_.LoopPhase(Id(name), period));
}

Element& Context::Spinner() {
  // Requested anew on each build, so the frames stop once a build no longer contains a spinner.
  engine_.RequestAnimating();
  return Add(Kind::Spinner);
}

Element& Context::DropZone(FnRef<void()> children) { return AddContainer(Kind::Box, Direction::Column, &children); }
bool Context::DragHover(std::string_view key) const { return engine_.IsDragHover(Id(key)); }
Element& Context::Modal(FnRef<void()> children) { return AddLayer(true, children); }

}  // namespace ui
