/*
 * Stores elements in chunks that are reused after Reset(), gives each an id and finds them by id.
 * New() hands out slots in order and links children to their parent; a used slot is cleaned only
 * when New() takes it again. The id table is filled lazily: a lookup first indexes the elements
 * added since the last one, so even const lookups write to the table and the elements. Elements
 * sharing an id form a chain in creation order, and an occurrence is a position in it, from 0.
 */
#include "toolkit/tree.h"

#include <algorithm>
#include <functional>

namespace ui::detail {

namespace {

// Mixes high bits into the low ones, which matters because the table picks a slot by the low bits
// alone. Each step can be undone, so different inputs never collide here.
uint64_t Spread(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

// FNV-1a over the key's bytes, started from the scope: the same on every run and platform.
uint64_t ScopedId(uint64_t scope, std::string_view key) {
  uint64_t h = scope ? Spread(scope ^ 0x73636f7065ULL) : 0xcbf29ce484222325ULL;
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  // The set bit also keeps a keyed id from being 0, which New() takes as "no id given" and this
  // function as the top scope.
  return Spread(h) | 1;
}

// "a/b" gives the id of key "b" in the scope of "a". A key that itself contains a slash can't be
// reached this way.
uint64_t PathId(std::string_view path) {
  uint64_t scope = 0;
  for (;;) {
    size_t slash = path.find('/');
    if (slash == std::string_view::npos) return ScopedId(scope, path);
    scope = ScopedId(scope, path.substr(0, slash));
    path.remove_prefix(slash + 1);
  }
}

namespace {
// Built from the position, so a sibling inserted ahead changes the ids of the unkeyed ones after
// it.
uint64_t ChildId(uint64_t parent, int index) {
  uint64_t h = parent ^ (uint64_t(index) + 0x9e3779b97f4a7c15ULL + (parent << 6) + (parent >> 2));
  return h & ~uint64_t(1);  // unkeyed ids are even, keyed ones odd: they never meet
}
}  // namespace

// Changing the list's id first means row 3 is hashed from another parent than the list's own
// unkeyed child 3.
uint64_t RowId(uint64_t list, int index) { return ChildId(list ^ 0x6c697374ULL, index); }

// The rect is already zoomed, the style's lengths are not. With width 100, padding 10 and border 1
// on both sides, zoom 2 leaves 100 - 22 - 22 = 56. Borders run top, right, bottom, left.
Rect ContentBox(const Element& e, float zoom) {
  const Style& s = e.GetStyle();
  const Rect& r = e.Layout().rect;
  float l = (s.padding.left + s.border[3].width) * zoom, t = (s.padding.top + s.border[0].width) * zoom;
  float rr = (s.padding.right + s.border[1].width) * zoom, b = (s.padding.bottom + s.border[2].width) * zoom;
  return Rect{r.x + l, r.y + t, std::max(0.0f, r.w - l - rr), std::max(0.0f, r.h - t - b)};
}

Tree::Tree() = default;

// Chunks and used_ stay, so pointers to earlier elements remain readable but soon name other
// elements.
void Tree::Reset() {
  count_ = 0;
  indexed_ = 0;
  root = nullptr;
  layers.clear();
  styles.clear();
  scopes_.clear();
}

void Tree::Index() const {
  if (indexed_ == count_) return;
  if (indexed_ == 0 || count_ * 2 > slots_.size()) {
    // Start over at a size that keeps the table at most half full.
    size_t cap = 64;
    while (cap < count_ * 2) cap *= 2;
    // Sizes are powers of two, so the mask works as a modulo, and the free half ends every probe.
    // 33 elements need 66 slots and get 128.
    if (slots_.size() < cap) slots_.resize(cap);
    std::fill(slots_.begin(), slots_.end(), Slot{});
    indexed_ = 0;
  }
  size_t mask = slots_.size() - 1;
  for (; indexed_ < count_; indexed_++) {
    Element& e = At(indexed_);
    // A rebuild meets elements that are already chained; old links must go first.
    e.nextSame_ = nullptr;
    size_t i = Spread(e.id_) & mask;
    while (slots_[i].count && slots_[i].id != e.id_) i = (i + 1) & mask;
    Slot& s = slots_[i];
    if (!s.count) {
      s = Slot{e.id_, &e, &e, 1};
      e.occurrence_ = 0;
    } else {
      s.last->nextSame_ = &e;
      s.last = &e;
      e.occurrence_ = s.count++;
    }
  }
}

const Element* Tree::First(uint64_t id) const {
  Index();
  // Without slots, size() - 1 would wrap around to a mask of all ones.
  if (slots_.empty()) return nullptr;
  size_t mask = slots_.size() - 1;
  for (size_t i = Spread(id) & mask; slots_[i].count; i = (i + 1) & mask)
    if (slots_[i].id == id) return slots_[i].first;
  return nullptr;
}

const Element* Tree::Find(uint64_t id, int occurrence) const {
  if (occurrence < 0) return nullptr;
  const Element* e = First(id);
  while (e && occurrence-- > 0) e = e->nextSame_;
  return e;
}

int Tree::CountOf(uint64_t id) const {
  int n = 0;
  for (const Element* e = First(id); e; e = e->nextSame_) n++;
  return n;
}

int Tree::Occurrence(const Element* e) const {
  Index();
  return e->occurrence_;
}

// The first parent and name noted for an id stay; later calls change nothing.
void Tree::NoteScope(uint64_t id, uint64_t parent, std::string_view name) {
  auto [it, fresh] = scopes_.try_emplace(id);
  if (fresh) it->second = ScopeName{parent, std::string(name)};
}

const Tree::ScopeName* Tree::ScopeOf(uint64_t id) const {
  auto it = scopes_.find(id);
  return it == scopes_.end() ? nullptr : &it->second;
}

// Does without the table. n counts only matching ids, so occurrence 1 passes over the first match.
const Element* FindLinear(const Tree& t, uint64_t id, int occurrence) {
  const Element* hit = nullptr;
  int n = 0;
  t.ForEach([&](const Element& e) {
    if (!hit && Access::Id(e) == id && n++ == occurrence) hit = &e;
  });
  return hit;
}

// Counts the matches visited before e; if e isn't in the tree, that is all of them.
int OccurrenceLinear(const Tree& t, const Element* e) {
  int n = 0;
  bool done = false;
  uint64_t id = Access::Id(*e);
  t.ForEach([&](const Element& x) {
    if (done) return;
    if (&x == e) {
      done = true;
      return;
    }
    if (Access::Id(x) == id) n++;
  });
  return n;
}

Rect LastRectLinear(const Tree& t, uint64_t id) {
  Rect r;
  bool found = false;
  t.ForEach([&](const Element& e) {
    if (!found && Access::Id(e) == id) {
      r = e.Layout().rect;
      found = true;
    }
  });
  return r;
}

Element* Tree::New(Kind kind, Element* parent, std::string key, bool link, uint64_t scope, uint64_t id) {
  // Chunks never move once allocated, so the pointers between elements survive growth.
  if (count_ == chunks_.size() * kChunk) chunks_.push_back(std::make_unique<Element[]>(kChunk));
  Element& slot = chunks_[count_ / kChunk][count_ % kChunk];
  // Slots below used_ hold an earlier element's values; those above are still as constructed.
  if (count_ < used_) slot.Reset();
  count_++;
  used_ = std::max(used_, count_);
  Element* e = &slot;
  e->kind_ = kind;
  // Without link the element knows its parent but is not among its children and takes no child
  // index.
  if (parent && !link) {
    e->parent_ = parent;
  } else if (parent) {
    e->parent_ = parent;
    e->childIndex_ = parent->childCount_++;
    if (parent->last_) parent->last_->next_ = e;
    else parent->first_ = e;
    parent->last_ = e;
  }
  e->scope_ = scope;
  if (id) {
    e->id_ = id;
  } else if (!key.empty()) {
    e->id_ = ScopedId(scope, key);
    e->key_ = std::move(key);
  } else if (parent && !link) {
    // The id comes from the number of layers, so unkeyed elements made this way differ only if
    // layers grows between the calls.
    e->id_ = ChildId(0x1a7e5, int(layers.size()));
  } else {
    e->id_ = ChildId(parent ? parent->id_ : 0, e->childIndex_);
  }
  return e;
}

}  // namespace ui::detail

namespace ui {

// New() relies on this to reuse a slot: a field added to Element but not restored here would carry
// its old value into the next element.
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
  id_ = scope_ = cacheVersion_ = 0;
  nextSame_ = nullptr;
  occurrence_ = 0;
  key_.clear();
  content_.clear();
  label_.clear();
  style_ = kStyle;
  text_ = kText;
  svg_ = Svg();
  bitmap_ = Bitmap();
  paint_ = nullptr;
  onClick_ = nullptr;
  // Emptied rather than freed, so the allocation serves the next element.
  if (extra_) extra_->Clear();
  parent_ = first_ = last_ = next_ = nullptr;
  childIndex_ = childCount_ = 0;
  lay_ = detail::NodeLayout();
}

}  // namespace ui
