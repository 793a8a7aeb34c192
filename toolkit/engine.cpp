/*
 * Runs the view into a tree of elements for each frame and routes pointer, key, input method and
 * file drop events to that tree. Frame builds into the spare one of two trees, lays it out, makes
 * it current, then syncs the editors, refreshes hover and records the painting. Event handlers
 * mostly change small pieces of state and set dirty_; the next Update, or Fresh at the start of
 * some handlers, turns that into a new frame. Elements are replaced from frame to frame, so
 * lasting state (focus, press, selection, scroll offsets) is held by id, often with an occurrence
 * number, and looked up again when needed.
 */
#include "toolkit/engine.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <set>

#include "toolkit/edit.h"
#include "toolkit/layout.h"
#include "toolkit/paint.h"
#include "toolkit/textfont.h"

namespace ui::detail {

namespace {

// How long the pointer rests on an element before its tooltip shows.
constexpr std::chrono::milliseconds kTooltipDelay{500};

bool IsLayer(const Element* e) { return Access::GetKind(*e) == Kind::Layer; }

bool IsWebAddress(std::string_view a) { return a.starts_with("https://") || a.starts_with("http://"); }

// The index of the layer an element lies in (-1: the page).
int LayerIndex(const Tree& t, const Element* e) {
  while (e && Access::GetKind(*e) != Kind::Layer) e = e->Parent();
  if (!e) return -1;
  // The layers are listed from bottom to top, so a larger index lies nearer the user. Callers rely
  // on that when they compare the result with TopModal.
  for (size_t i = 0; i < t.layers.size(); i++)
    if (t.layers[i] == e) return int(i);
  return -1;
}

// The topmost modal layer (-1: none): what lies beneath it takes no input.
int TopModal(const Tree& t) {
  // The loop runs on after a match, so the last modal layer wins. With layers {modal, popover} the
  // result is 0, and the popover at index 1 still takes input because callers test LayerIndex >=
  // TopModal. With no modal layer both sides can be -1, which lets the page through.
  int from = -1;
  for (size_t i = 0; i < t.layers.size(); i++)
    if (Access::Modal(*t.layers[i])) from = int(i);
  return from;
}

// The run of a paragraph with that index.
const Element* RunChild(const Element* para, int index) {
  // The && keeps index from counting down on children that are not runs, so index numbers the runs
  // only.
  for (const Element* c = para->FirstChild(); c; c = c->Next())
    if (Access::GetKind(*c) == Kind::Run && index-- == 0) return c;
  return nullptr;
}

// The element and its ancestors up to its layer or the root.
template <typename F>
void Chain(const Element* e, F&& f) {
  // A layer is itself handed to f before the walk ends there; f returns true to stop early. A null
  // e makes no calls, so the result of a missed hit test can be passed in directly.
  for (; e; e = IsLayer(e) ? nullptr : e->Parent()) {
    if (f(e)) return;
  }
}

// Finds the deepest element at p by recursion. A pass-through element drops out together with
// everything inside it, not just its own box.
const Element* HitNode(const Element* e, Point p, float zoom) {
  const Style& s = e->GetStyle();
  if (s.passThrough) return nullptr;
  const NodeLayout& lay = e->Layout();
  // The clip is tested before the children but the element's own rect only after them, so a child
  // that sticks out of its parent's box can still be hit where it is visible.
  if (!lay.clip.Contains(p)) return nullptr;
  if (Access::GetKind(*e) == Kind::Paragraph) {
    if (!lay.rect.Contains(p)) return nullptr;
    // The run under the pointer stands for the paragraph (links, their hover and cursor).
    if (lay.block) {
      Rect box = ContentBox(*e, zoom);
      int run = RichRunAt(*lay.block, p.x - box.x, p.y - box.y, box.w, lay.text->align);
      // A run that is pass-through hands the hit back to its paragraph, and so does a point that
      // lies on no run.
      if (const Element* r = run >= 0 ? RunChild(e, run) : nullptr) return r->GetStyle().passThrough ? e : r;
    }
    return e;
  }
  // The last hit in paint order lies on top (absolutely placed children paint after the others).
  const Element* top = nullptr;
  // The first pass takes children in the flow, the second the absolute ones, and a later hit
  // replaces an earlier one. If two children overlap at p, the absolute one wins even when it was
  // built first.
  for (int pass = 0; pass < 2; pass++) {
    for (const Element* c = e->FirstChild(); c; c = c->Next()) {
      if (c->GetStyle().absolute != (pass == 1)) continue;
      if (const Element* hit = HitNode(c, p, zoom)) top = hit;
    }
  }
  if (top) return top;
  return lay.rect.Contains(p) ? e : nullptr;
}

}  // namespace

namespace {
#ifdef NDEBUG
std::atomic<bool> threadChecks{false};
#else
std::atomic<bool> threadChecks{true};
#endif
}  // namespace

void EnableThreadChecks(bool on) { threadChecks = on; }
// Relaxed order is enough because the flag guards no other data; a thread may merely see a change
// a little late.
bool ThreadChecksOn() { return threadChecks.load(std::memory_order_relaxed); }

// Ends the process. The message is flushed first because abort need not write out buffered
// streams.
void Engine::OffThread(const char* what) {
  std::fprintf(stderr, "ui: %s called off the UI thread (the thread that made the window)\n", what);
  std::fflush(stderr);
  std::abort();
}

// An empty clock falls back to the system clock. All timing here goes through clock_, so a
// supplied clock controls tooltips, loops and frame rates alike.
Engine::Engine(View view, Clock clock)
    : view_(std::move(view)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })),
      renderer_(std::make_unique<Renderer>()) {}

Engine::~Engine() = default;

// Only these four values ask for a new frame; the metrics are stored either way.
void Engine::SetMetrics(const WindowMetrics& m) {
  if (m.size != metrics_.size || m.pixelRatio != metrics_.pixelRatio || m.titleBarHeight != metrics_.titleBarHeight ||
      m.titleBarRightInset != metrics_.titleBarRightInset)
    dirty_ = true;
  metrics_ = m;
}

// Zero and negative factors become 1. A change made while the view is building needs no further
// frame, since layout of that same frame runs afterwards with the new zoom_.
void Engine::SetZoom(float z) {
  if (z <= 0) z = 1;
  if (z != zoom_ && !building_) dirty_ = true;
  zoom_ = z;
}

void Engine::Frame() {
  CheckThread("Frame");
  frameTime_ = clock_();
  // Cleared before the view runs, not at the end: whatever the build, AfterLayout or UpdateHover
  // marks dirty must survive this call and bring on another frame.
  dirty_ = false;
  redrawAt_.reset();
  animating_ = false;
  minFps_ = 0;
  canvasFps_ = 0;
  builtAt_ = canvasAt_ = frameTime_;
  // cur_ changes only after layout, so questions the view asks while building, such as ListRows or
  // WasVisible, are answered from the finished previous tree.
  int next = 1 - cur_;
  Tree& tree = trees_[next];
  tree.Reset();
  tree.root = tree.New(Kind::Box, nullptr, "");
  {
    Context ctx(*this, tree);
    building_ = true;
    if (view_) view_(ctx);
    // The tooltip of the element under the pointer, once the pointer rested there long enough.
    if (tip_.id && !tip_.suppressed) {
      // Looks in the tree just built, so a tooltip whose element was not built again does not
      // show. The tooltip layer is added after the view has finished and thus lies above the
      // view's own layers.
      const Element* t = tree.Find(tip_.id);
      if (t && !t->GetTooltip().empty()) {
        // With the pointer at rest since 10.0 s, a frame at 10.2 s only asks for a redraw at 10.5
        // s, and the frame at 10.5 s adds the layer.
        Time due = tip_.since + kTooltipDelay;
        if (frameTime_ >= due) ctx.TooltipLayer(tip_.id, t->GetTooltip());
        else RequestRedrawAt(due);
      }
    }
    building_ = false;
  }
  text_.SetFamilies(theme_.fonts);
  Layouter layouter(text_, zoom_, theme_, scroll_);
  layouter.Run(tree, metrics_.size);
  // Must come before AfterLayout, whose Find and FocusElement calls have to meet the new tree.
  cur_ = next;
  AfterLayout(tree);
  // Counted after AfterLayout, which drops every loop whose stamp differs from frames_. Counting
  // earlier would drop the loops stamped during this build and restart their phase at 0.
  frames_++;
  // The wishes gathered during the build are copied here; NextFrameAt, BuildDue and Update read
  // the copies until the next frame.
  nextAt_ = redrawAt_;
  lastAnimating_ = animating_;
  lastMinFps_ = minFps_;
  lastCanvasFps_ = canvasFps_;
  text_.EndFrame();
  // Elements may have moved under a pointer that stands still. If that changes the hover set,
  // dirty_ is set again and the next Update builds once more; this call does not loop.
  UpdateHover();
  renderer_->Record(*this, metrics_.pixelRatio, damage_);
  if (afterFrame) afterFrame();
}

void Engine::AfterLayout(Tree& tree) {
  // Inputs: the editing state of each (key, occurrence) takes this frame's model text and geometry.
  std::unordered_set<uint64_t> inputs;
  // Inputs that share an id are told apart by build order: the first gets (id, 0), the second (id,
  // 1). Each keeps its own editor as long as that order holds.
  std::unordered_map<uint64_t, int> occurrences;
  std::set<std::pair<uint64_t, int>> seen;
  // Its keys point into a tree, so it is filled anew each frame and holds no element of the
  // previous one.
  byElement_.clear();
  const Element* autofocus = nullptr;
  int modal = TopModal(tree);
  tree.ForEach([&](const Element& e) {
    if (Access::GetKind(e) != Kind::Input || !e.Bound()) return;
    uint64_t id = Access::Id(e);
    auto key = std::make_pair(id, occurrences[id]++);
    seen.insert(key);
    // The editor outlives the element. Caret and composition carry over from frame to frame
    // because this entry is found again by key.
    std::unique_ptr<TextEdit>& te = edits_[key];
    if (!te) te = std::make_unique<TextEdit>();
    TextEdit::Config cfg;
    cfg.multiline = e.GetMultiline();
    cfg.masked = e.GetMasked();
    cfg.maxLength = e.GetMaxLength();
    cfg.noBlanks = e.GetNoBlanks();
    cfg.centred = e.Layout().text->align == TextAlign::Center;
    cfg.zoom = zoom_;
    cfg.box = ContentBox(e, zoom_);
    cfg.font = ResolveFont(text_, *e.Layout().text, zoom_);
    te->Sync(*e.Bound(), cfg);
    byElement_[&e] = te.get();
    // The insert comes first so that the id is recorded in each frame, even when the input is not
    // new. Only the first input of an id can count as fresh.
    bool fresh = inputs.insert(id).second && !lastInputs_.count(id);
    // The first fresh input in tree order wins, and one beneath a modal layer is passed over.
    if (!autofocus && fresh && e.GetAutoFocus() && !e.GetDisabled() && LayerIndex(tree, &e) >= modal) autofocus = &e;
  });
  // byElement_ holds plain pointers to these editors. Only entries not seen in this frame go, so
  // none of those pointers is left dangling.
  std::erase_if(edits_, [&](const auto& kv) { return !seen.count(kv.first); });
  lastInputs_ = std::move(inputs);
  if (focus_.id) {
    // The focus leaves an input that is gone, disabled, or now beneath a modal layer.
    const Element* f = Find(focus_.id, focus_.occurrence);
    // Runs before the autofocus below, so an input of a newly opened modal layer can take the
    // focus that the page just lost.
    if (!f || f->GetDisabled() || Access::GetKind(*f) != Kind::Input || LayerIndex(tree, f) < TopModal(tree)) Blur();
  }
  // Focus moves to an input that asks for it in the frame it first appears in.
  if (autofocus) FocusElement(autofocus);
  // A list built for an offset that layout had to clamp (fewer rows now), or whose place in the
  // window moved, lacks rows in view: one more frame builds them.
  tree.ForEach([&](const Element& e) {
    const ElementExtra* x = Access::Extra(e);
    if (!x || x->listCount <= 0) return;
    auto [from, to] = ListRange(e, *x);
    int built = 0;
    for (const Element* c = e.FirstChild(); c; c = c->Next()) built++;
    // Compares the rows now in view with the rows that were built. Lists that already cover their
    // view leave dirty_ alone, so the extra frames come to an end.
    if (from < x->listFirst || to > x->listFirst + built) dirty_ = true;
  });
  if (selection_.id && !Find(selection_.id)) selection_ = {};
  if (dragHover_ && !Find(dragHover_)) dragHover_ = 0;
  // Loops nobody read in this frame start again from 0 when read later.
  std::erase_if(loops_, [&](const auto& kv) { return kv.second.frame != frames_; });
}

// The rows in view as a half-open range. With rows of 20, the list at y 100, its clip from y 150
// with 100 visible, and an offset of 40, top is 90: from is 4 and to is ceil(190 / 20) = 10, so
// rows 4 to 9. listRow must be positive because it divides.
std::pair<int, int> Engine::ListRange(const Element& list, const ElementExtra& x) const {
  const NodeLayout& lay = list.Layout();
  Rect seen = lay.rect.Intersect(lay.clip);
  float top = std::max(0.0f, seen.y - lay.rect.y) + lay.scrollOffset;
  float h = seen.Empty() ? 0 : seen.h;
  int from = std::clamp(int(std::floor(top / x.listRow)), 0, x.listCount);
  int to = std::clamp(int(std::ceil((top + h) / x.listRow)), from, x.listCount);
  return {from, to};
}

// The rows to build, chosen before layout. The list's new height is not known yet, so the whole
// window height stands in for it, with a spare row at each end. With rows of 20, an offset of 90
// and a window of 600, the range is 3 to 36, the end not included. rowPx must be positive.
std::pair<int, int> Engine::ListRows(uint64_t id, int count, float rowPx) const {
  // From the last frame's place of the list: what was hidden above the window stays skipped.
  float skip = 0;
  if (const Element* last = Find(id)) {
    const NodeLayout& lay = last->Layout();
    if (!lay.rect.Intersect(lay.clip).Empty()) skip = std::max(0.0f, lay.clip.y - lay.rect.y);
  }
  float top = ScrollOffsetPx(id) + skip;
  int from = std::clamp(int(std::floor(top / rowPx)) - 1, 0, count);
  int to = std::clamp(int(std::ceil((top + metrics_.size.h) / rowPx)) + 1, from, count);
  return {from, to};
}

// Called before an event is acted on, so that it meets a tree matching the current state. It does
// nothing during a build, where Frame would call itself.
void Engine::Fresh() {
  if (dirty_ && !building_) Frame();
}

void Engine::Paint(QPainter& p, float pixelRatio, const Damage* damage) {
  renderer_->Paint(p, *this, pixelRatio > 0 ? pixelRatio : metrics_.pixelRatio, damage);
}

uint64_t Engine::LayerAllocations() const { return renderer_->LayerAllocations(); }

// The earliest moment at which anything wants a new picture, or nothing if the window can stay as
// it is. At a minimum of 30 frames per second that is 33333 microseconds after the last build.
// dirty_ is not considered here; BuildDue covers it.
std::optional<Time> Engine::NextFrameAt() const {
  std::optional<Time> t = nextAt_;
  auto sooner = [&](Time c) {
    if (!t || c < *t) t = c;
  };
  if (lastAnimating_) sooner(builtAt_ + std::chrono::microseconds(16667));
  if (lastMinFps_ > 0) sooner(builtAt_ + std::chrono::microseconds(1000000 / lastMinFps_));
  if (lastCanvasFps_ > 0) sooner(canvasAt_ + std::chrono::microseconds(1000000 / lastCanvasFps_));
  return t;
}

// The canvas rate is left out on purpose: it calls for new painting, which Update does without
// running the view again.
bool Engine::BuildDue(Time now) const {
  if (frames_ == 0 || dirty_) return true;
  if (nextAt_ && *nextAt_ <= now) return true;
  if (lastAnimating_ && builtAt_ + std::chrono::microseconds(16667) <= now) return true;
  return lastMinFps_ > 0 && builtAt_ + std::chrono::microseconds(1000000 / lastMinFps_) <= now;
}

// Returns true when a new picture was recorded, by a full frame or by a canvas repaint, and false
// when nothing was due.
bool Engine::Update() {
  CheckThread("Update");
  Time now = clock_();
  if (BuildDue(now)) {
    Frame();
    return true;
  }
  if (lastCanvasFps_ <= 0) return false;
  auto period = std::chrono::microseconds(1000000 / lastCanvasFps_);
  // At 10 frames per second with canvasAt_ at 0 ms, a wake at 104 ms sets it to 100, so the next
  // is due at 200. A wake at 350 ms is more than a period late and sets it to 350.
  Time due = canvasAt_ + period;
  if (due > now) return false;
  // A timer wakes a little late: counting from the due time keeps the rate; after a long pause
  // (a busy loop, a hidden window) it counts from now.
  canvasAt_ = now - due < period ? due : now;
  // The tree stays as built: only what paints by the clock differs, and the signatures say where.
  frameTime_ = now;
  canvasFrames_++;
  renderer_->Record(*this, metrics_.pixelRatio, damage_);
  return true;
}

// Keeps the earliest of several requests; a later time never pushes it back.
void Engine::RequestRedrawAt(Time t) {
  if (!redrawAt_ || t < *redrawAt_) redrawAt_ = t;
}

// ---- Hit testing ----

const Element* Engine::HitTest(Point p, bool* blocked) const {
  // Layers are searched from the top down, then the page. A layer with no hit lets the point
  // through to what lies beneath, unless it is modal: then the layer itself is returned and
  // blocked is set.
  const Tree& tree = Current();
  if (blocked) *blocked = false;
  for (auto it = tree.layers.rbegin(); it != tree.layers.rend(); ++it) {
    // The layer itself is no target, only what it holds.
    const Element* layer = *it;
    if (layer->GetStyle().passThrough) continue;
    const Element* top = nullptr;
    // HitNode is called on the children, not on the layer, whose own box would otherwise swallow
    // each point inside it.
    for (int pass = 0; pass < 2; pass++)
      for (const Element* c = layer->FirstChild(); c; c = c->Next())
        if (c->GetStyle().absolute == (pass == 1))
          if (const Element* hit = HitNode(c, p, zoom_)) top = hit;
    if (top) return top;
    if (Access::Modal(**it) && !(*it)->GetStyle().passThrough) {
      if (blocked) *blocked = true;
      return *it;
    }
  }
  return tree.root ? HitNode(tree.root, p, zoom_) : nullptr;
}

// The nearest clickable ancestor, so a press on the text inside a button reaches the button. An
// inert or disabled element is skipped and an ancestor may take the click instead.
const Element* Engine::ClickTarget(const Element* hit) const {
  const Element* target = nullptr;
  Chain(hit, [&](const Element* e) {
    if (e->Clickable()) {
      target = e;
      return true;
    }
    return false;
  });
  return target;
}

// The element under the pointer and its ancestors up to the layer all count as hovered. For the
// tooltip and the cursor the innermost one that sets any wins.
void Engine::UpdateHover() {
  std::unordered_set<uint64_t> now;
  ui::Cursor cursor = ui::Cursor::Default;
  uint64_t tipId = 0;
  if (pointer_) {
    const Element* hit = HitTest(*pointer_);
    Chain(hit, [&](const Element* e) {
      now.insert(Access::Id(*e));
      if (!tipId && !e->GetTooltip().empty()) tipId = Access::Id(*e);
      const Style& s = e->GetStyle();
      if (cursor == ui::Cursor::Default && s.cursor != ui::Cursor::Default && !s.inert && !e->GetDisabled())
        cursor = s.cursor;
      return false;
    });
  }
  if (drag_.active) cursor = ui::Cursor::Arrow;
  // Default means that no element asked for a cursor; the window always gets a real one.
  if (cursor == ui::Cursor::Default) cursor = ui::Cursor::Arrow;
  cursor_ = cursor;
  // A new target restarts the delay and lifts the suppression that a press left behind.
  if (tipId != tip_.id) {
    tip_ = {tipId, clock_(), false};
    dirty_ = true;  // hide the old tooltip, time the new one
  }
  // Moving about within the same elements changes nothing here and so costs no rebuild.
  if (now != hovered_) {
    hovered_ = std::move(now);
    dirty_ = true;
  }
}

// ---- Pointer input ----

Engine::Bar Engine::ScrollBar(const Element& e) const {
  // An empty Bar means there is nothing to drag: the content fits, within half a pixel, or the
  // area scrolls sideways.
  const NodeLayout& lay = e.Layout();
  if (lay.scrollMax <= 0.5f || lay.scrollContent <= 0 || Horizontal(e)) return {};
  const Style& s = e.GetStyle();
  float z = zoom_;
  float barW = theme_.scrollbarWidth * z;
  float padRight = s.padding.right * z;
  float right = lay.rect.Right() - s.border[1].width * z;
  // Padding wide enough for the bar has it centred there; otherwise the bar sits near the edge, at
  // most two scaled pixels in. At zoom 1 with a bar of 8 and the edge at 400, padding of 12 puts
  // it at 390 and no padding at 392.
  float x = padRight >= barW ? right - padRight / 2 - barW / 2 : right - barW - std::min(2 * z, padRight);
  float top = lay.rect.y + s.border[0].width * z + 2 * z;
  float h = lay.rect.h - (s.border[0].width + s.border[2].width) * z - 4 * z;
  if (h <= 0) return {};
  Bar b;
  b.track = Rect{x, top, barW, h};
  // The thumb's share of the track is the visible share of the content, but at least 24 scaled
  // pixels so it stays easy to grab, and never more than the track. A track of 196 in a box of 200
  // with 1000 of content gives 39.2.
  float thumbH = std::max(std::min(24 * z, h), h * lay.rect.h / lay.scrollContent);
  float y = top + (h - thumbH) * (lay.scrollOffset / lay.scrollMax);
  b.thumb = Rect{x, y, barW, thumbH};
  return b;
}

// The first match takes the press: scrollbar, input, selectable paragraph, then click target or
// window drag area. A click is only prepared here; Release carries it out.
Engine::PressOutcome Engine::Press(Point p, bool shift) {
  CheckThread("Press");
  Fresh();
  pointer_ = p;
  PressOutcome out;
  press_ = {};
  if (tip_.id && !tip_.suppressed) {
    tip_.suppressed = true;
    dirty_ = true;
  }
  // The close handlers run at once, but nothing here rebuilds the tree, so the hit test below
  // still sees the popover's layer.
  ClosePopoversOutside(p);
  const Element* hit = HitTest(p);
  // A press on a scrollbar drags it.
  const Element* bar = nullptr;
  Chain(hit, [&](const Element* e) {
    if (Access::GetKind(*e) != Kind::Scroll) return false;
    Bar b = ScrollBar(*e);
    if (b.track.Empty()) return false;
    // The bar can be grabbed four scaled pixels to either side of what is drawn.
    Rect zone{b.track.x - 4 * zoom_, b.track.y, b.track.w + 8 * zoom_, b.track.h};
    if (zone.Contains(p)) {
      bar = e;
      return true;
    }
    return false;
  });
  if (bar) {
    Bar b = ScrollBar(*bar);
    const NodeLayout& lay = bar->Layout();
    float travel = b.track.h - b.thumb.h;
    // The last value is content pixels per pointer pixel. A track of 200 with a thumb of 40 leaves
    // 160 of travel; with a scrollMax of 800 each pointer pixel scrolls 5.
    drag_ = {true, Access::Id(*bar), p.y, lay.scrollOffset, travel > 0 ? lay.scrollMax / travel : 0};
    // The x is taken from the thumb itself, so only the height of the press decides whether it is
    // on the thumb.
    if (!b.thumb.Contains(Point{b.thumb.x + 1, p.y})) {
      // Off the thumb: jump so the thumb centres on the pointer, then drag from there.
      float offset = std::clamp((p.y - b.track.y - b.thumb.h / 2) * drag_.perPixel, 0.0f, lay.scrollMax);
      SetScrollOffsetPx(drag_.id, offset);
      drag_.startOffset = offset;
    }
    dirty_ = true;
    UpdateHover();
    return out;
  }
  // A press in an input focuses it and places the caret; a drag then selects.
  const Element* input = nullptr;
  Chain(hit, [&](const Element* e) {
    if (Access::GetKind(*e) != Kind::Input) return false;
    input = e;
    return true;
  });
  if (input && !input->GetDisabled() && input->Bound()) {
    FocusElement(input);
    if (TextEdit* te = EditOf(input)) {
      // A composition is committed and written to the model before the caret moves, since placing
      // the caret refers to the final text.
      if (te->CommitPreedit()) Write(input, *te);
      te->PlaceAt(p, shift);
    }
    textDrag_ = {true, true, Access::Id(*input), Occurrence(input)};
    selection_ = {};
    dirty_ = true;
    ImeChanged(false);
    UpdateHover();
    return out;
  }
  // Any press that reaches this point lies outside the enabled inputs, so the keyboard focus goes.
  Blur();
  // Selectable text: a press starts a selection, unless it is on a link.
  const Element* target = ClickTarget(hit);
  const Element* para = nullptr;
  if (!(target && target->IsLink())) {
    Chain(hit, [&](const Element* e) {
      if (Access::GetKind(*e) != Kind::Paragraph || !e->GetSelectable()) return false;
      para = e;
      return true;
    });
  }
  if (para) {
    int at = ParagraphIndexAt(para, p);
    uint64_t id = Access::Id(*para);
    // Shift keeps the old anchor and extends the selection, but only within the same paragraph;
    // otherwise both ends start at the pressed place.
    if (shift && selection_.id == id) selection_.caret = at;
    else selection_ = {id, at, at};
    textDrag_ = {true, false, id, Occurrence(para)};
    dirty_ = true;
    UpdateHover();
    return out;
  }
  if (selection_.id) {
    selection_ = {};
    dirty_ = true;
  }
  if (target) {
    // Kept as id and occurrence because the tree may be rebuilt several times before the button
    // comes up.
    press_ = {true, Access::Id(*target), Occurrence(target)};
    dirty_ = true;
  }
  // The drag area moves the window unless something clickable inside it took the press.
  Chain(hit, [&](const Element* e) {
    if (e->Clickable()) return true;
    if (e->GetStyle().dragArea) {
      out.startWindowMove = true;
      return true;
    }
    return false;
  });
  UpdateHover();
  return out;
}

// A release that ends a text or scrollbar drag never clicks, whatever lies under the pointer by
// then.
void Engine::Release(Point p) {
  CheckThread("Release");
  pointer_ = p;
  if (textDrag_.active) {
    textDrag_ = {};
    UpdateHover();
    return;
  }
  if (drag_.active) {
    drag_.active = false;
    dirty_ = true;
    UpdateHover();
    return;
  }
  PressState pressed = press_;
  press_ = {};
  if (!pressed.active) {
    UpdateHover();
    return;
  }
  dirty_ = true;
  const Element* target = ClickTarget(HitTest(p));
  // The occurrence matters as well as the id: a press on one of two elements with the same key and
  // a release on the other is no click.
  if (target && Access::Id(*target) == pressed.id && Occurrence(target) == pressed.occurrence) Click(target);
  UpdateHover();
}

void Engine::Click(const Element* target) {
  // Copies: the handler may change what the tree holds.
  std::function<void()> f = Access::OnClick(*target);
  // The address is taken before the handler runs. It stays empty for a link with a handler of its
  // own, so such a link never opens the browser too.
  const ElementExtra* x = Access::Extra(*target);
  std::string address = x && x->link && x->openOnClick ? x->address : std::string();
  if (f) f();
  // A link without a handler of its own opens in the system's browser; other schemes never open.
  if (!address.empty() && IsWebAddress(address) && openLink) openLink(address);
  dirty_ = true;
}

void Engine::Activate(const Element* e) {
  if (e && e->Clickable()) Click(e);
}

void Engine::DoubleClick(Point p) {
  CheckThread("DoubleClick");
  pointer_ = p;
  const Element* hit = HitTest(p);
  bool done = false;
  Chain(hit, [&](const Element* e) {
    if (Access::GetKind(*e) == Kind::Input && IsFocused(Access::Id(*e))) {
      if (TextEdit* te = EditOf(e)) te->SelectWordAt(p);
      done = true;
    } else if (Access::GetKind(*e) == Kind::Paragraph && selection_.id == Access::Id(*e) && e->Layout().block) {
      // Positions count the UTF-16 units of the QString, not the bytes of the stored text.
      QString text = QString::fromStdString(e->Layout().block->shown);
      int at = ParagraphIndexAt(e, p);
      QTextBoundaryFinder f(QTextBoundaryFinder::Word, text);
      f.setPosition(at);
      // In "hello big world" a double click at 7 is inside a word, so start goes back to 6 and end
      // on to 9, selecting "big". At 6 the position is already a boundary and stays as the start.
      int start = f.isAtBoundary() ? at : int(f.toPreviousBoundary());
      f.setPosition(at);
      int end = at < text.size() ? int(f.toNextBoundary()) : at;
      selection_.anchor = std::max(0, start);
      selection_.caret = end < 0 ? int(text.size()) : end;
      done = true;
    }
    return done;
  });
  if (done) {
    dirty_ = true;
    ImeChanged(false);
  }
}

int Engine::ParagraphIndexAt(const Element* para, Point p) const {
  const NodeLayout& lay = para->Layout();
  if (!lay.block) return 0;
  Rect box = ContentBox(*para, zoom_);
  return RichIndexAt(*lay.block, p.x - box.x, p.y - box.y, box.w, lay.text->align);
}

void Engine::ClosePopoversOutside(Point p) {
  const Tree& tree = Current();
  // Handlers are collected first and called after the walk, so none of them can change the layers
  // while they are being read.
  std::vector<std::function<void()>> close;
  bool insideAbove = false;  // a popover opened from inside another one keeps that one open
  for (auto it = tree.layers.rbegin(); it != tree.layers.rend(); ++it) {
    const ElementExtra* x = Access::Extra(**it);
    if (!x || !x->anchored || x->tooltipLayer) continue;
    const Element* panel = (*it)->FirstChild();
    bool inPanel = panel && panel->Layout().rect.Contains(p);
    const Element* anchor = tree.Find(x->anchor);
    // A press on the anchor does not close its popover, which leaves that to the anchor's own
    // click handler.
    bool onAnchor = anchor && anchor->Layout().rect.Contains(p);
    if (!inPanel && !onAnchor && !insideAbove && x->onEscape) close.push_back(x->onEscape);
    // The walk goes from the top down. A press inside an inner popover keeps the outer one beneath
    // it open, while a press in the outer one still closes the inner.
    insideAbove = insideAbove || inPanel;
  }
  for (auto& f : close) f();
  if (!close.empty()) dirty_ = true;
}

void Engine::Move(Point p) {
  CheckThread("Move");
  pointer_ = p;
  if (textDrag_.active) {
    if (textDrag_.input) {
      // If the input has gone, Find gives null, EditOf finds no entry for it, and the move is
      // ignored.
      if (TextEdit* te = EditOf(Find(textDrag_.id, textDrag_.occurrence))) te->PlaceAt(p, true);
      ImeChanged(false);
    } else if (const Element* para = Find(textDrag_.id, textDrag_.occurrence)) {
      selection_.caret = ParagraphIndexAt(para, p);
    }
    dirty_ = true;
  }
  if (drag_.active) {
    // Counted from where the drag began, not from the last move, so rounding does not add up and
    // the thumb stays with the pointer. With 5 per pixel, a start offset of 50 and 12 pixels down,
    // the offset is 110.
    SetScrollOffsetPx(drag_.id, drag_.startOffset + (p.y - drag_.startY) * drag_.perPixel);
    dirty_ = true;
  }
  UpdateHover();
}

void Engine::Leave() {
  CheckThread("Leave");
  pointer_.reset();
  UpdateHover();
}

bool Engine::Wheel(Point p, float dx, float dy, bool shift) {
  CheckThread("Wheel");
  pointer_ = p;
  const Element* hit = HitTest(p);
  // Each axis goes to the innermost scroll area under the pointer that can still move that way.
  auto scroll = [&](bool across, float d) {
    bool moved = false;
    Chain(hit, [&](const Element* e) {
      // A multi-line input scrolls its own text first. At its end Scroll reports no movement and
      // the wheel passes on to the areas around it.
      if (!across && Access::GetKind(*e) == Kind::Input && e->GetMultiline()) {
        TextEdit* te = EditOf(e);
        moved = te && te->Scroll(d);
        return moved;
      }
      if (Access::GetKind(*e) != Kind::Scroll || Horizontal(*e) != across) return false;
      const NodeLayout& lay = e->Layout();
      if (lay.scrollMax <= 0) return false;
      float to = std::clamp(lay.scrollOffset + d, 0.0f, lay.scrollMax);
      if (to == lay.scrollOffset) return false;
      SetScrollOffsetPx(Access::Id(*e), to);
      moved = true;
      return true;
    });
    return moved;
  };
  // Shift turns a vertical wheel sideways where something can move sideways; elsewhere it still
  // scrolls vertically.
  bool turned = shift && dx == 0 && dy != 0;
  bool moved = false;
  if (dx != 0 || turned) moved = scroll(true, turned ? dy : dx);
  // A turned wheel that moved something sideways is used up. The call stands left of || so that it
  // runs even when the other axis has moved already.
  if (dy != 0 && !(turned && moved)) moved = scroll(false, dy) || moved;
  if (moved) dirty_ = true;
  return moved;
}

// ---- State by key ----

bool Engine::IsPressed(uint64_t id) const { return press_.active && press_.id == id && IsHovered(id); }

const Element* Engine::FocusedElement() const { return focus_.id ? Find(focus_.id, focus_.occurrence) : nullptr; }

TextEdit* Engine::EditOf(const Element* e) {
  auto it = byElement_.find(e);
  return it == byElement_.end() ? nullptr : it->second;
}

// The position within a repeating period, from 0 up to 1. A period of 2 s first read at 10 s gives
// 0.5 at 13 s. Reading it also keeps frames coming and stamps the loop so that AfterLayout keeps
// it.
float Engine::LoopPhase(uint64_t id, std::chrono::nanoseconds period) {
  RequestAnimating();
  auto [it, fresh] = loops_.try_emplace(id);
  if (fresh) it->second.start = frameTime_;
  it->second.frame = frames_;
  if (period.count() <= 0) return 0;
  double elapsed = double(std::chrono::duration_cast<std::chrono::nanoseconds>(frameTime_ - it->second.start).count());
  double phase = std::fmod(elapsed / double(period.count()), 1.0);
  // The clock can be set back, which would make the phase negative.
  return float(phase < 0 ? 0 : phase);
}

// ---- Keyboard focus and editing ----

void Engine::SetWindowActive(bool active) {
  if (active == windowActive_) return;
  windowActive_ = active;
  dirty_ = true;
}

void Engine::Write(const Element* e, TextEdit& te) {
  const ElementExtra* x = Access::Extra(*e);
  if (!x || !x->bound) return;
  *x->bound = te.Utf8();
  te.MarkWritten();
  dirty_ = true;
  ImeChanged(false);
}

void Engine::FocusElement(const Element* e) {
  if (!e) {
    Blur();
    return;
  }
  uint64_t id = Access::Id(*e);
  int occurrence = Occurrence(e);
  // Focusing the input that already has the focus changes nothing, so its composition goes on
  // undisturbed.
  if (focus_.id == id && focus_.occurrence == occurrence) return;
  Blur();
  focus_ = {id, occurrence};
  focusSerial_++;
  dirty_ = true;
  ImeChanged(true);
}

void Engine::Blur() {
  if (!focus_.id) return;
  // A composition in progress is kept as typed.
  if (const Element* e = Find(focus_.id, focus_.occurrence)) {
    if (TextEdit* te = EditOf(e); te && !te->Preedit().isEmpty()) {
      // Saved before the commit, which ends the composition. InputMethod compares the next event
      // with this text to spot an echo.
      keptPreedit_ = te->Preedit().toStdString();
      if (te->CommitPreedit()) Write(e, *te);
    }
  }
  focus_ = {};
  focusSerial_++;
  dirty_ = true;
  ImeChanged(true);
}

bool Engine::MoveFocus(bool back) {
  const Tree& t = Current();
  // With a modal layer open, focus stays in it (and the layers above it).
  int from = TopModal(t);
  std::vector<const Element*> order;
  t.ForEach([&](const Element& e) {
    if (Access::GetKind(e) == Kind::Input && e.Bound() && !e.GetDisabled() && LayerIndex(t, &e) >= from)
      order.push_back(&e);
  });
  if (order.empty()) return false;
  int at = -1;
  for (size_t i = 0; i < order.size(); i++)
    if (Access::Id(*order[i]) == focus_.id && Occurrence(order[i]) == focus_.occurrence) at = int(i);
  int n = int(order.size());
  // Adding n - 1 steps back without a negative remainder: with three inputs, going back from 0
  // gives (0 + 2) % 3 = 2. With no input focused, Tab starts at the first and back-tab at the
  // last.
  int next = at < 0 ? (back ? n - 1 : 0) : (at + (back ? n - 1 : 1)) % n;
  const Element* e = order[size_t(next)];
  FocusElement(e);
  // Tabbing into a single-line input selects its text.
  if (TextEdit* te = EditOf(e); te && !e->GetMultiline()) te->SelectAll();
  selection_ = {};
  dirty_ = true;
  ImeChanged(false);
  return true;
}

bool Engine::Escape() {
  const Tree& t = Current();
  for (auto it = t.layers.rbegin(); it != t.layers.rend(); ++it) {
    const ElementExtra* x = Access::Extra(**it);
    if (x && x->tooltipLayer) continue;
    if (x && x->onEscape) {
      // A copy, since the handler may change what the layer holds while it runs.
      std::function<void()> f = x->onEscape;
      f();
      dirty_ = true;
      return true;
    }
    // Nothing beneath a modal layer hears the key.
    if (Access::Modal(**it)) return false;
  }
  return false;
}

bool Engine::CopyParagraphSelection() {
  if (!selection_.id || selection_.anchor == selection_.caret) return false;
  const Element* para = Find(selection_.id);
  if (!para || !para->Layout().block) return false;
  QString text = QString::fromStdString(para->Layout().block->shown);
  // The selection may be older than the text, which can have become shorter since, so both ends
  // are held within it. The min and max allow a selection dragged backwards.
  int a = std::clamp(std::min(selection_.anchor, selection_.caret), 0, int(text.size()));
  int b = std::clamp(std::max(selection_.anchor, selection_.caret), 0, int(text.size()));
  QString part = text.mid(a, b - a);
  part.replace(QChar(QChar::LineSeparator), QChar(u'\n'));
  // Without a GUI application there is no clipboard to write to; the copy still counts as handled.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    (void)app;
    QGuiApplication::clipboard()->setText(part);
  }
  return true;
}

bool Engine::Key(const KeyInput& k) {
  CheckThread("Key");
  Fresh();
  const Element* f = FocusedElement();
  TextEdit* te = EditOf(f);
  switch (k.action) {
    case EditAction::Tab: return MoveFocus(false);
    case EditAction::BackTab: return MoveFocus(true);
    case EditAction::Escape:
      // During a composition the key is left to the input method and closes no layer.
      if (te && !te->Preedit().isEmpty()) return false;
      return Escape();
    default: break;
  }
  if (f && te) {
    if (k.action == EditAction::Enter && !f->GetMultiline()) {
      const ElementExtra* x = Access::Extra(*f);
      // Enter during a composition does not submit, as the text is not final yet.
      if (!te->Preedit().isEmpty() || !x || !x->onSubmit) return false;
      std::function<void()> submit = x->onSubmit;
      submit();
      dirty_ = true;
      return true;
    }
    bool changed = false;
    // The two answers differ: moving the caret uses the key but changes no text, so the model is
    // written only when changed is set.
    bool used = te->Apply(k, &changed);
    if (changed) Write(f, *te);
    if (used) {
      dirty_ = true;
      ImeChanged(false);
    }
    return used;
  }
  // Reached only when no input has the focus; a focused input gets these keys through Apply above.
  if (k.action == EditAction::Copy) return CopyParagraphSelection();
  if (k.action == EditAction::SelectAll && selection_.id) {
    if (const Element* para = Find(selection_.id); para && para->Layout().block) {
      selection_.anchor = 0;
      selection_.caret = int(QString::fromStdString(para->Layout().block->shown).size());
      dirty_ = true;
      return true;
    }
  }
  return false;
}

void Engine::InputMethod(const ImeInput& ev) {
  CheckThread("InputMethod");
  // Resetting the platform's input method after a focus move may hand back, as a commit, the
  // composition the old field already kept: it must not land in the new one too.
  if (!keptPreedit_.empty()) {
    bool echo = ev.preedit.empty() && ev.replaceLength == 0 && ev.commit == keptPreedit_;
    // Cleared whether or not it matched, so only the first event after the focus move can be
    // dropped as an echo.
    keptPreedit_.clear();
    if (echo) return;
  }
  Fresh();
  const Element* f = FocusedElement();
  TextEdit* te = EditOf(f);
  if (!te) return;
  if (te->InputMethod(ev)) Write(f, *te);
  dirty_ = true;
  ImeChanged(false);
}

ImeState Engine::InputMethodQuery() {
  ImeState s;
  const Element* f = FocusedElement();
  TextEdit* te = EditOf(f);
  if (!te) return s;
  s.enabled = true;
  s.cursor = te->CaretRect();
  s.anchor = s.cursor;
  s.box = te->Box();
  s.masked = f->GetMasked();
  s.multiline = f->GetMultiline();
  s.maxLength = f->GetMaxLength();
  s.autofill = f->GetAutofill();
  // Qt reports a pixel size of -1 for a font that was set in points; the point size is used then.
  s.fontSize = te->GetConfig().font.font.pixelSize() > 0 ? float(te->GetConfig().font.font.pixelSize())
                                                          : float(te->GetConfig().font.font.pointSizeF());
  if (!s.masked) {
    // A masked text is never handed out, not even to the input method.
    s.surrounding = te->Utf8();
    s.cursorPos = te->Caret();
    s.anchorPos = te->Anchor();
    s.selection = te->SelectedText().toStdString();
  }
  return s;
}

// Hands out the pending notice once and clears it, so a second call returns an empty one.
ImeNotice Engine::TakeImeNotice() {
  ImeNotice n = imeNotice_;
  imeNotice_ = {};
  return n;
}

// Once the reset is over, a commit of the same text is new typing and must not be taken for an
// echo.
void Engine::ImeResetDone() { keptPreedit_.clear(); }

// ---- File drops ----

const Element* Engine::DropZoneAt(Point p) const {
  const Element* zone = nullptr;
  Chain(HitTest(p), [&](const Element* e) {
    // A disabled zone is passed over, so an enabled one around it can still take the files.
    if (!e->DropZone() || e->GetDisabled()) return false;
    zone = e;
    return true;
  });
  return zone;
}

bool Engine::DragMove(Point p, bool hasFiles) {
  CheckThread("DragMove");
  const Element* zone = hasFiles ? DropZoneAt(p) : nullptr;
  uint64_t id = zone ? Access::Id(*zone) : 0;
  if (id != dragHover_) {
    dragHover_ = id;
    dirty_ = true;
  }
  return zone != nullptr;
}

void Engine::DragLeave() {
  CheckThread("DragLeave");
  if (!dragHover_) return;
  dragHover_ = 0;
  dirty_ = true;
}

bool Engine::Drop(Point p, const std::vector<std::string>& paths) {
  CheckThread("Drop");
  Fresh();
  const Element* zone = DropZoneAt(p);
  // Ends the highlight even when the drop is refused below. It only changes state and builds no
  // frame, so zone stays valid.
  DragLeave();
  if (!zone || paths.empty()) return false;
  std::function<void(const std::vector<std::string>&)> f = Access::Extra(*zone)->onDrop;
  f(paths);
  dirty_ = true;
  return true;
}

// True if any keyed element with this id could be seen in the last frame. An empty rect has no
// overlap to test, so its top left corner is tested against the clip instead.
bool Engine::WasVisible(uint64_t id) const {
  bool seen = false;
  Current().ForEachOf(id, [&](const Element& e) {
    if (seen || e.Key().empty()) return;
    const NodeLayout& lay = e.Layout();
    seen = !lay.rect.Intersect(lay.clip).Empty() || (lay.rect.Empty() && lay.clip.Contains(Point{lay.rect.x, lay.rect.y}));
  });
  return seen;
}

Rect Engine::LastRect(uint64_t id) const {
  const Element* e = Find(id);
  return e ? e->Layout().rect : Rect{};
}

float Engine::ScrollOffsetPx(uint64_t id) const {
  auto it = scroll_.find(id);
  return it == scroll_.end() ? 0 : it->second;
}

// Only the lower end is limited here, because the upper one depends on the content and is applied
// by layout. An offset set during a build is picked up by that same frame's layout and needs no
// further one.
void Engine::SetScrollOffsetPx(uint64_t id, float px) {
  scroll_[id] = std::max(0.0f, px);
  if (!building_) dirty_ = true;
}

}  // namespace ui::detail
