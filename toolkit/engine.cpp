#include "toolkit/engine.h"

#include <algorithm>

#include "toolkit/layout.h"
#include "toolkit/paint.h"

namespace ui::detail {

namespace {

bool IsLayer(const Element* e) { return Access::GetKind(*e) == Kind::Layer; }

// The element and its ancestors up to its layer or the root.
template <typename F>
void Chain(const Element* e, F&& f) {
  for (; e; e = IsLayer(e) ? nullptr : e->Parent()) {
    if (f(e)) return;
  }
}

const Element* HitNode(const Element* e, Point p) {
  const Style& s = e->GetStyle();
  if (s.passThrough) return nullptr;
  const NodeLayout& lay = e->Layout();
  if (!lay.clip.Contains(p)) return nullptr;
  // The last hit in paint order lies on top (absolutely placed children paint after the others).
  const Element* top = nullptr;
  for (int pass = 0; pass < 2; pass++) {
    for (const Element* c = e->FirstChild(); c; c = c->Next()) {
      if (c->GetStyle().absolute != (pass == 1)) continue;
      if (const Element* hit = HitNode(c, p)) top = hit;
    }
  }
  if (top) return top;
  return lay.rect.Contains(p) ? e : nullptr;
}

}  // namespace

Engine::Engine(View view, Clock clock)
    : view_(std::move(view)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })),
      renderer_(std::make_unique<Renderer>()) {}

Engine::~Engine() = default;

void Engine::SetMetrics(const WindowMetrics& m) {
  if (m.size != metrics_.size || m.pixelRatio != metrics_.pixelRatio || m.titleBarHeight != metrics_.titleBarHeight ||
      m.titleBarRightInset != metrics_.titleBarRightInset)
    dirty_ = true;
  metrics_ = m;
}

void Engine::SetZoom(float z) {
  if (z <= 0) z = 1;
  if (z != zoom_ && !building_) dirty_ = true;
  zoom_ = z;
}

void Engine::Frame() {
  frameTime_ = clock_();
  dirty_ = false;
  redrawAt_.reset();
  animating_ = false;
  minFps_ = 0;
  int next = 1 - cur_;
  Tree& tree = trees_[next];
  tree.Reset();
  tree.root = tree.New(Kind::Box, nullptr, "");
  {
    Context ctx(*this, tree);
    building_ = true;
    if (view_) view_(ctx);
    building_ = false;
  }
  text_.SetFamilies(theme_.fonts);
  Layouter layouter(text_, zoom_, theme_, scroll_);
  layouter.Run(tree, metrics_.size);
  cur_ = next;
  visibleBuilt_ = false;
  frames_++;
  nextAt_ = redrawAt_;
  lastAnimating_ = animating_;
  lastMinFps_ = minFps_;
  text_.EndFrame();
  UpdateHover();
}

void Engine::Paint(QPainter& p, float pixelRatio) {
  renderer_->Paint(p, *this, pixelRatio > 0 ? pixelRatio : metrics_.pixelRatio);
}

std::optional<Time> Engine::NextFrameAt() const {
  std::optional<Time> t = nextAt_;
  auto sooner = [&](Time c) {
    if (!t || c < *t) t = c;
  };
  if (lastAnimating_) sooner(frameTime_ + std::chrono::microseconds(16667));
  if (lastMinFps_ > 0) sooner(frameTime_ + std::chrono::microseconds(1000000 / lastMinFps_));
  return t;
}

void Engine::RequestRedrawAt(Time t) {
  if (!redrawAt_ || t < *redrawAt_) redrawAt_ = t;
}

// ---- Hit testing ----

const Element* Engine::HitTest(Point p, bool* blocked) const {
  const Tree& tree = Current();
  if (blocked) *blocked = false;
  for (auto it = tree.layers.rbegin(); it != tree.layers.rend(); ++it) {
    // The layer itself is no target, only what it holds.
    const Element* layer = *it;
    if (layer->GetStyle().passThrough) continue;
    const Element* top = nullptr;
    for (int pass = 0; pass < 2; pass++)
      for (const Element* c = layer->FirstChild(); c; c = c->Next())
        if (c->GetStyle().absolute == (pass == 1))
          if (const Element* hit = HitNode(c, p)) top = hit;
    if (top) return top;
    if (Access::Modal(**it) && !(*it)->GetStyle().passThrough) {
      if (blocked) *blocked = true;
      return *it;
    }
  }
  return tree.root ? HitNode(tree.root, p) : nullptr;
}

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

int Engine::Occurrence(const Element* e) const {
  int n = 0;
  bool done = false;
  uint64_t id = Access::Id(*e);
  Current().ForEach([&](const Element& x) {
    if (done) return;
    if (&x == e) {
      done = true;
      return;
    }
    if (Access::Id(x) == id) n++;
  });
  return n;
}

void Engine::UpdateHover() {
  std::unordered_set<uint64_t> now;
  ui::Cursor cursor = ui::Cursor::Default;
  if (pointer_) {
    const Element* hit = HitTest(*pointer_);
    Chain(hit, [&](const Element* e) {
      now.insert(Access::Id(*e));
      const Style& s = e->GetStyle();
      if (cursor == ui::Cursor::Default && s.cursor != ui::Cursor::Default && !s.inert && !e->GetDisabled())
        cursor = s.cursor;
      return false;
    });
  }
  if (drag_.active) cursor = ui::Cursor::Arrow;
  if (cursor == ui::Cursor::Default) cursor = ui::Cursor::Arrow;
  cursor_ = cursor;
  if (now != hovered_) {
    hovered_ = std::move(now);
    dirty_ = true;
  }
}

// ---- Pointer input ----

Engine::Bar Engine::ScrollBar(const Element& e) const {
  const NodeLayout& lay = e.Layout();
  if (lay.scrollMax <= 0.5f || lay.scrollContent <= 0) return {};
  const Style& s = e.GetStyle();
  float z = zoom_;
  float barW = theme_.scrollbarWidth * z;
  float padRight = s.padding.right * z;
  float right = lay.rect.Right() - s.border[1].width * z;
  float x = padRight >= barW ? right - padRight / 2 - barW / 2 : right - barW - std::min(2 * z, padRight);
  float top = lay.rect.y + s.border[0].width * z + 2 * z;
  float h = lay.rect.h - (s.border[0].width + s.border[2].width) * z - 4 * z;
  if (h <= 0) return {};
  Bar b;
  b.track = Rect{x, top, barW, h};
  float thumbH = std::max(std::min(24 * z, h), h * lay.rect.h / lay.scrollContent);
  float y = top + (h - thumbH) * (lay.scrollOffset / lay.scrollMax);
  b.thumb = Rect{x, y, barW, thumbH};
  return b;
}

Engine::PressOutcome Engine::Press(Point p) {
  pointer_ = p;
  PressOutcome out;
  press_ = {};
  const Element* hit = HitTest(p);
  // A press on a scrollbar drags it.
  const Element* bar = nullptr;
  Chain(hit, [&](const Element* e) {
    if (Access::GetKind(*e) != Kind::Scroll) return false;
    Bar b = ScrollBar(*e);
    if (b.track.Empty()) return false;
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
    drag_ = {true, Access::Id(*bar), p.y, lay.scrollOffset, travel > 0 ? lay.scrollMax / travel : 0};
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
  if (const Element* target = ClickTarget(hit)) {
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

void Engine::Release(Point p) {
  pointer_ = p;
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
  if (target && Access::Id(*target) == pressed.id && Occurrence(target) == pressed.occurrence) {
    // A copy: the handler may change what the tree holds.
    std::function<void()> f = Access::OnClick(*target);
    f();
  }
  UpdateHover();
}

void Engine::Move(Point p) {
  pointer_ = p;
  if (drag_.active) {
    SetScrollOffsetPx(drag_.id, drag_.startOffset + (p.y - drag_.startY) * drag_.perPixel);
    dirty_ = true;
  }
  UpdateHover();
}

void Engine::Leave() {
  pointer_.reset();
  UpdateHover();
}

bool Engine::Wheel(Point p, float dy) {
  pointer_ = p;
  bool moved = false;
  Chain(HitTest(p), [&](const Element* e) {
    if (Access::GetKind(*e) != Kind::Scroll) return false;
    const NodeLayout& lay = e->Layout();
    if (lay.scrollMax <= 0) return false;
    float to = std::clamp(lay.scrollOffset + dy, 0.0f, lay.scrollMax);
    if (to == lay.scrollOffset) return false;
    SetScrollOffsetPx(Access::Id(*e), to);
    moved = true;
    return true;
  });
  if (moved) dirty_ = true;
  return moved;
}

// ---- State by key ----

bool Engine::IsPressed(uint64_t id) const { return press_.active && press_.id == id && IsHovered(id); }

bool Engine::WasVisible(uint64_t id) {
  if (!visibleBuilt_) {
    visible_.clear();
    Current().ForEach([&](const Element& e) {
      if (e.Key().empty()) return;
      const NodeLayout& lay = e.Layout();
      if (!lay.rect.Intersect(lay.clip).Empty() || (lay.rect.Empty() && lay.clip.Contains(Point{lay.rect.x, lay.rect.y})))
        visible_.insert(Access::Id(e));
    });
    visibleBuilt_ = true;
  }
  return visible_.count(id) != 0;
}

Rect Engine::LastRect(uint64_t id) const {
  Rect r;
  bool found = false;
  Current().ForEach([&](const Element& e) {
    if (!found && Access::Id(e) == id) {
      r = e.Layout().rect;
      found = true;
    }
  });
  return r;
}

float Engine::ScrollOffsetPx(uint64_t id) const {
  auto it = scroll_.find(id);
  return it == scroll_.end() ? 0 : it->second;
}

void Engine::SetScrollOffsetPx(uint64_t id, float px) {
  scroll_[id] = std::max(0.0f, px);
  if (!building_) dirty_ = true;
}

}  // namespace ui::detail
