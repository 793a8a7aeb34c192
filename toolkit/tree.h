#pragma once
// The element tree of one frame. Elements live in chunks that are reused from frame to frame.
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "toolkit/element.h"

namespace ui::detail {

// The id of a key given in a key scope (0: none), a stable 64-bit hash of the scope's id and the key
// text; a scope's own id is made the same way from its parent's. Keyed ids are odd.
uint64_t ScopedId(uint64_t scope, std::string_view key);
inline uint64_t KeyId(std::string_view key) { return ScopedId(0, key); }
// The id of a scoped path "a/b/key" (each part one scope, the last the key).
uint64_t PathId(std::string_view path);
// The id of an unkeyed list row: by list and row index, not by its place among the rows built.
uint64_t RowId(uint64_t list, int index);

// An element's content box (inside padding and borders) in window pixels.
Rect ContentBox(const Element& e, float zoom);

// Friend access to an element's private parts for the toolkit's own modules.
struct Access {
  static Kind GetKind(const Element& e) { return e.kind_; }
  static bool Modal(const Element& e) { return e.modal_; }
  static bool Tint(const Element& e) { return e.tint_; }
  static bool Cached(const Element& e) { return e.cached_; }
  static uint64_t CacheVersion(const Element& e) { return e.cacheVersion_; }
  static ui::Fit GetFit(const Element& e) { return e.fit_; }
  static int GridColumns(const Element& e) { return e.gridColumns_; }
  static uint64_t Id(const Element& e) { return e.id_; }
  static uint64_t Scope(const Element& e) { return e.scope_; }
  static const Svg& GetSvg(const Element& e) { return e.svg_; }
  static const Bitmap& GetBitmap(const Element& e) { return e.bitmap_; }
  static const std::function<void(Painter&)>& Paint(const Element& e) { return e.paint_; }
  static const std::function<void()>& OnClick(const Element& e) { return e.onClick_; }
  static NodeLayout& Lay(Element& e) { return e.lay_; }
  static const ElementExtra* Extra(const Element& e) { return e.extra_.get(); }
  static ElementExtra& X(Element& e) { return e.X(); }
  static Element* Parent(Element& e) { return e.parent_; }
  static Element* First(Element& e) { return e.first_; }
  static Element* NextOf(Element& e) { return e.next_; }
};

// A scroll area that moves sideways (HScroll).
inline bool Horizontal(const Element& e) {
  return Access::GetKind(e) == Kind::Scroll && e.GetStyle().direction == Direction::Row;
}

class Tree {
 public:
  Tree();
  // Forgets every element (their memory is kept for the next frame).
  void Reset();
  // A new element, the last child of parent (none for the root), its key given in scope. A layer is
  // not linked into its parent's children; the parent only passes on the text style. A nonzero id
  // names an unkeyed element (list rows).
  Element* New(Kind kind, Element* parent, std::string key, bool link = true, uint64_t scope = 0, uint64_t id = 0);

  // The key index: the element with that id and occurrence (in build order), how many there are, and
  // which occurrence an element is. Built on first use after elements were added (once a frame).
  const Element* Find(uint64_t id, int occurrence = 0) const;
  int CountOf(uint64_t id) const;
  int Occurrence(const Element* e) const;
  // The elements with that id in build order.
  template <typename F>
  void ForEachOf(uint64_t id, F&& f) const {
    for (const Element* e = First(id); e; e = e->nextSame_) f(*e);
  }

  // Key scopes opened in this frame: a scope's id, its parent's and its name.
  struct ScopeName {
    uint64_t parent = 0;
    std::string name;
  };
  void NoteScope(uint64_t id, uint64_t parent, std::string_view name);
  const ScopeName* ScopeOf(uint64_t id) const;

  Element* root = nullptr;
  std::vector<Element*> layers;  // in the order they were opened, topmost last
  // Resolved text styles of the frame (layout fills it).
  std::deque<TextStyle> styles;
  size_t Count() const { return count_; }
  // Every element in build order.
  template <typename F>
  void ForEach(F&& f) const {
    for (size_t i = 0; i < count_; i++) f(chunks_[i / kChunk][i % kChunk]);
  }

 private:
  static constexpr size_t kChunk = 256;
  Element& At(size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
  const Element* First(uint64_t id) const;
  void Index() const;

  std::vector<std::unique_ptr<Element[]>> chunks_;
  size_t count_ = 0;
  size_t used_ = 0;  // slots that hold an element of an earlier frame
  // Open addressing by id: the first and last element of each id (chained through nextSame_).
  struct Slot {
    uint64_t id = 0;
    Element* first = nullptr;
    Element* last = nullptr;
    int count = 0;
  };
  mutable std::vector<Slot> slots_;
  mutable size_t indexed_ = 0;  // elements in the index
  std::unordered_map<uint64_t, ScopeName> scopes_;
};

// The tree searched element by element, as lookups went before the key index (benchmarks compare).
const Element* FindLinear(const Tree& t, uint64_t id, int occurrence = 0);
int OccurrenceLinear(const Tree& t, const Element* e);
Rect LastRectLinear(const Tree& t, uint64_t id);

}  // namespace ui::detail
