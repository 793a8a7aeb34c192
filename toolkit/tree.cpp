#include "toolkit/tree.h"

#include <algorithm>
#include <functional>

namespace ui::detail {

uint64_t KeyId(std::string_view key) { return std::hash<std::string_view>{}(key) | 1; }

namespace {
uint64_t ChildId(uint64_t parent, int index) {
  uint64_t h = parent ^ (uint64_t(index) + 0x9e3779b97f4a7c15ULL + (parent << 6) + (parent >> 2));
  return h & ~uint64_t(1);  // unkeyed ids are even, keyed ones odd: they never meet
}
}  // namespace

uint64_t RowId(uint64_t list, int index) { return ChildId(list ^ 0x6c697374ULL, index); }

Rect ContentBox(const Element& e, float zoom) {
  const Style& s = e.GetStyle();
  const Rect& r = e.Layout().rect;
  float l = (s.padding.left + s.border[3].width) * zoom, t = (s.padding.top + s.border[0].width) * zoom;
  float rr = (s.padding.right + s.border[1].width) * zoom, b = (s.padding.bottom + s.border[2].width) * zoom;
  return Rect{r.x + l, r.y + t, std::max(0.0f, r.w - l - rr), std::max(0.0f, r.h - t - b)};
}

Tree::Tree() = default;

void Tree::Reset() {
  count_ = 0;
  root = nullptr;
  layers.clear();
  styles.clear();
}

Element* Tree::New(Kind kind, Element* parent, std::string key, bool link) {
  if (count_ == chunks_.size() * kChunk) chunks_.push_back(std::make_unique<Element[]>(kChunk));
  Element& slot = chunks_[count_ / kChunk][count_ % kChunk];
  if (count_ < used_) slot.Reset();
  count_++;
  used_ = std::max(used_, count_);
  Element* e = &slot;
  e->kind_ = kind;
  if (parent && !link) {
    e->parent_ = parent;
  } else if (parent) {
    e->parent_ = parent;
    e->childIndex_ = parent->childCount_++;
    if (parent->last_) parent->last_->next_ = e;
    else parent->first_ = e;
    parent->last_ = e;
  }
  if (!key.empty()) {
    e->id_ = KeyId(key);
    e->key_ = std::move(key);
  } else if (parent && !link) {
    e->id_ = ChildId(0x1a7e5, int(layers.size()));
  } else {
    e->id_ = ChildId(parent ? parent->id_ : 0, e->childIndex_);
  }
  return e;
}

}  // namespace ui::detail

namespace ui {

void Element::Reset() {
  static const Style kStyle;
  static const TextStyle kText;
  kind_ = detail::Kind::Box;
  modal_ = tint_ = cached_ = false;
  fit_ = ui::Fit::Contain;
  role_ = ui::Role::None;
  disabled_ = false;
  checked_.reset();
  gridColumns_ = 0;
  id_ = cacheVersion_ = 0;
  key_.clear();
  content_.clear();
  label_.clear();
  style_ = kStyle;
  text_ = kText;
  svg_ = Svg();
  bitmap_ = Bitmap();
  paint_ = nullptr;
  onClick_ = nullptr;
  if (extra_) extra_->Clear();
  parent_ = first_ = last_ = next_ = nullptr;
  childIndex_ = childCount_ = 0;
  lay_ = detail::NodeLayout();
}

}  // namespace ui
