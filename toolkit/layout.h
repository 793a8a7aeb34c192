#pragma once
// The flex layout engine: sizes and places every element of a frame in window pixels.
#include <cstdint>
#include <unordered_map>

#include "toolkit/text.h"
#include "toolkit/theme.h"
#include "toolkit/tree.h"

namespace ui::detail {

class TextEngine;

class Layouter {
 public:
  // scroll holds the scroll offset per element id (window pixels); layout clamps it.
  Layouter(TextEngine& text, float zoom, const Theme& theme, std::unordered_map<uint64_t, float>& scroll);
  void Run(Tree& tree, ui::Size window);

  // Exposed for tests of single measures.
  float MaxContentWidth(Element* e);
  float MinContentWidth(Element* e);
  float HeightFor(Element* e, float width);

 private:
  struct Item;
  void Resolve(Element* e, const TextStyle* inherited, Tree& tree);
  const std::shared_ptr<const TextBlock>& Block(Element* e, float width);
  const std::shared_ptr<const TextBlock>& RichBlock(Element* e, float width);
  std::vector<TextEngine::Run> Runs(Element* e);
  std::shared_ptr<const TextBlock> OneLine(Element* e);
  void PlaceParagraph(Element* e, Rect content, Rect clip);
  void PlaceAnchored(Tree& tree, Element* layer, Rect all);
  float Z(float v) const { return v * zoom_; }
  Edges Inset(const Element* e) const;
  Edges Margins(const Element* e) const;
  float ClampW(const Element* e, float v) const;
  float ClampH(const Element* e, float v) const;
  Align SelfAlign(const Element* parent, const Element* child) const;
  float ContentMinWidth(Element* e);
  float AutoMinWidth(Element* e);
  float AutoMinHeight(Element* e, float width);
  float ContentHeight(Element* e, float width);  // HeightFor without the element's own fixed height
  float ChildWidthInColumn(const Element* parent, Element* child, float inner);
  float Baseline(Element* e, float width, float height);
  float FitWidth(Element* e, float avail);
  float GapBetween(const Element* e, bool mainIsRow) const;

  void ResolveMain(Item* items, int n, float avail, float gaps);
  Item RowItem(Element* c);  // a row child's margins, basis and clamped hypothetical width
  float RowHeight(Element* e, float inner);
  float RowExtent(Element* e);  // a row's children at their own widths, with margins and gaps
  float ColumnHeight(Element* e, float inner);
  float GridHeight(Element* e, float inner);

  void Place(Element* e, Rect r, Rect clip);
  void PlaceRow(Element* e, Rect content, Rect clip);
  void PlaceHScroll(Element* e, Rect r, Rect content, Rect padding, Rect clip);
  void PlaceColumn(Element* e, Rect content, Rect clip);
  void PlaceGrid(Element* e, Rect content, Rect clip);
  void PlaceAbsolute(Element* e, Element* child, Rect paddingBox, Rect clip);

  TextEngine& text_;
  float zoom_;
  const Theme& theme_;
  std::unordered_map<uint64_t, float>& scroll_;
  TextStyle base_;
};

// Children in paint order: in-flow children first, then absolutely placed ones, each in build order.
template <typename F>
void ForPaintOrder(Element* e, F&& f) {
  for (Element* c = Access::First(*e); c; c = Access::NextOf(*c))
    if (!c->GetStyle().absolute) f(c);
  for (Element* c = Access::First(*e); c; c = Access::NextOf(*c))
    if (c->GetStyle().absolute) f(c);
}

}  // namespace ui::detail
