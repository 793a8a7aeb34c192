#pragma once
// The element tree of one frame. Elements live in chunks that are reused from frame to frame.
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "toolkit/element.h"

namespace ui::detail {

uint64_t KeyId(std::string_view key);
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

class Tree {
 public:
  Tree();
  // Forgets every element (their memory is kept for the next frame).
  void Reset();
  // A new element, the last child of parent (none for the root). A layer is not linked into its
  // parent's children; the parent only passes on the text style.
  Element* New(Kind kind, Element* parent, std::string key, bool link = true);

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
  std::vector<std::unique_ptr<Element[]>> chunks_;
  size_t count_ = 0;
  size_t used_ = 0;  // slots that hold an element of an earlier frame
};

}  // namespace ui::detail
