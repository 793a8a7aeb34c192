/*
 * Gives each element of a frame's tree its rectangle, clip and text lines, with flexbox rules for
 * rows and columns, equal columns for grids, and special paths for scroll areas, absolute children
 * and anchored panels. Run resolves inherited text styles first, since measuring reads them, and
 * then places from the top down. Placing asks for widths first and then for heights at those
 * widths, because wrapped text ties the one to the other. Results are cached in the element's
 * NodeLayout, so styles and content must not change once measuring has begun. Layers follow the
 * root because anchored ones read rectangles that are already placed.
 */
#include "toolkit/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "toolkit/text.h"
#include "toolkit/textfont.h"

namespace ui::detail {

namespace {

// Stands for a missing maximum in Item, and seeds the box search in PlaceParagraph.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Kinds whose size comes from their in-flow children; the others are measured by their own content
// or have none.
bool IsContainer(Kind k) { return k == Kind::Box || k == Kind::Scroll || k == Kind::Grid || k == Kind::Layer; }

// A grid or scroll area is not a row here whatever its direction says; horizontal scroll areas are
// tested for separately with Horizontal.
bool IsRow(const Element* e) {
  Kind k = Access::GetKind(*e);
  return (k == Kind::Box || k == Kind::Layer) && e->GetStyle().direction == Direction::Row;
}

// Children side by side: a row, or a horizontal scroll area.
bool Across(const Element* e) { return IsRow(e) || Horizontal(*e); }

// An SVG takes precedence over a bitmap. Other kinds give a zero size, so callers check a side
// before dividing by it.
Size Natural(const Element* e) {
  if (Access::GetKind(*e) != Kind::Image) return {};
  if (!Access::GetSvg(*e).Empty()) return Access::GetSvg(*e).NaturalSize();
  const Bitmap& b = Access::GetBitmap(*e);
  return {float(b.Width()), float(b.Height())};
}

template <typename F>
void InFlow(Element* e, F&& f) {
  // Absolute children take no room in the flow and are placed on their own later. The next link is
  // read after f returns, so f must not unlink the child.
  for (Element* c = Access::First(*e); c; c = Access::NextOf(*c))
    if (!c->GetStyle().absolute) f(c);
}

Rect Intersect(Rect a, Rect b) { return a.Intersect(b); }

// A list that lives on the stack while short: layout runs for every container of every frame.
template <typename T, size_t N>
class SmallVec {
 public:
  void push_back(const T& v) {
    if (n_ < N) {
      inline_[n_] = v;
    } else {
      // The push after the Nth copies the inline items over, and from then on inline_ is stale.
      // With N = 16, the 17th push leaves 17 items in heap_, and pointers taken from data()
      // earlier no longer see new changes.
      if (heap_.empty()) heap_.assign(inline_, inline_ + N);
      heap_.push_back(v);
    }
    n_++;
  }
  // Exactly N items are still inline, so this <= has to match the < in push_back.
  T* data() { return n_ <= N ? inline_ : heap_.data(); }
  size_t size() const { return n_; }
  T& operator[](size_t i) { return data()[i]; }
  T* begin() { return data(); }
  T* end() { return data() + n_; }

 private:
  // Plain types are left uninitialised here; only the first n_ entries may be read.
  T inline_[N];
  std::vector<T> heap_;
  size_t n_ = 0;
};

using Span = std::pair<int, int>;

}  // namespace

// One child while its line is being laid out. The main axis is the width in a row and the height
// in a column.
struct Layouter::Item {
  Element* e;
  // base is the wanted size and hypo that size held within minM and maxM. target is the share
  // given in the current round before clamping, and size is what comes out.
  float base, hypo, minM, maxM, size, target;
  float ms, me;  // margins along the main axis
  // cross is the size across the main axis. cs and ce are the margins there: top and bottom in a
  // row, left and right in a column.
  float cross, cs, ce;
  // Measured from the item's own top edge; set by PlaceRow, and only for items aligned on the
  // baseline.
  float baseline;
  // Once set, size is final and ResolveMain gives the item no further share.
  bool frozen;
};

Layouter::Layouter(TextEngine& text, float zoom, const Theme& theme, std::unordered_map<uint64_t, float>& scroll)
    : text_(text), zoom_(zoom > 0 ? zoom : 1), theme_(theme), scroll_(scroll) {
  base_.color = theme.text;
  base_.size = theme.fontSize;
}

void Layouter::Run(Tree& tree, ui::Size window) {
  Rect all{0, 0, window.w, window.h};
  // The defaults live in the tree: painting and the harness read them after layout is gone.
  tree.styles.push_back(base_);
  // This pointer and the ones Resolve stores point into tree.styles while more styles are
  // appended, so that container must not move its elements when it grows.
  const TextStyle* base = &tree.styles.back();
  if (tree.root) {
    Resolve(tree.root, base, tree);
    Place(tree.root, all, all);
  }
  for (Element* layer : tree.layers) {
    Element* from = Access::Parent(*layer);
    // A layer takes its text style from the element it was opened in, if that one has been
    // resolved, and otherwise from the defaults.
    const TextStyle* inherited = from && Access::Lay(*from).text ? Access::Lay(*from).text : base;
    Resolve(layer, inherited, tree);
    const ElementExtra* x = Access::Extra(*layer);
    if (x && x->anchored) PlaceAnchored(tree, layer, all);
    else Place(layer, all, all);
  }
}

void Layouter::Resolve(Element* e, const TextStyle* inherited, Tree& tree) {
  const TextStyle& own = e->OwnTextStyle();
  // An element that sets nothing shares its parent's style by pointer; a new entry is made only
  // when at least one bit is set.
  const TextStyle* mine = inherited;
  if (own.set) {
    TextStyle t = *inherited;
    if (own.set & TextStyle::kColor) t.color = own.color;
    if (own.set & TextStyle::kSize) t.size = own.size;
    if (own.set & TextStyle::kWeight) t.weight = own.weight;
    // Both line height fields are copied together, so an own value is never mixed with the other
    // half of an inherited one.
    if (own.set & TextStyle::kLineHeight) {
      t.lineHeight = own.lineHeight;
      t.lineHeightPx = own.lineHeightPx;
    }
    if (own.set & TextStyle::kLetterSpacing) t.letterSpacing = own.letterSpacing;
    if (own.set & TextStyle::kFamily) t.family = own.family;
    if (own.set & TextStyle::kAlign) t.align = own.align;
    if (own.set & TextStyle::kWrap) t.wrap = own.wrap;
    if (own.set & TextStyle::kEllipsis) t.ellipsis = own.ellipsis;
    if (own.set & TextStyle::kUnderline) t.underline = own.underline;
    if (own.set & TextStyle::kTabular) t.tabular = own.tabular;
    // The merged style is complete, so the bits that tell which fields were given no longer apply.
    t.set = 0;
    tree.styles.push_back(std::move(t));
    mine = &tree.styles.back();
  }
  Access::Lay(*e).text = mine;
  for (Element* c = Access::First(*e); c; c = Access::NextOf(*c)) Resolve(c, mine, tree);
}

// Border plus padding on each side. Borders are indexed top, right, bottom, left, an order Place
// relies on as well.
Edges Layouter::Inset(const Element* e) const {
  const Style& s = e->GetStyle();
  return {Z(s.padding.top + s.border[0].width), Z(s.padding.right + s.border[1].width),
          Z(s.padding.bottom + s.border[2].width), Z(s.padding.left + s.border[3].width)};
}

Edges Layouter::Margins(const Element* e) const {
  const Style& s = e->GetStyle();
  return {Z(s.margin.top), Z(s.margin.right), Z(s.margin.bottom), Z(s.margin.left)};
}

// The minimum is applied last and so wins over a smaller maximum: with a maximum of 100 and a
// minimum of 150 the result is 150. It is never negative, which lets the caches use negative
// values for "not measured".
float Layouter::ClampW(const Element* e, float v) const {
  const Style& s = e->GetStyle();
  if (!IsAuto(s.maxWidth)) v = std::min(v, Z(s.maxWidth));
  if (!IsAuto(s.minWidth)) v = std::max(v, Z(s.minWidth));
  return std::max(v, 0.0f);
}

// Same order as ClampW, so the minimum height wins here too.
float Layouter::ClampH(const Element* e, float v) const {
  const Style& s = e->GetStyle();
  if (!IsAuto(s.maxHeight)) v = std::min(v, Z(s.maxHeight));
  if (!IsAuto(s.minHeight)) v = std::max(v, Z(s.minHeight));
  return std::max(v, 0.0f);
}

Align Layouter::SelfAlign(const Element* parent, const Element* child) const {
  Align a = child->GetStyle().alignSelf;
  return a == Align::Auto ? parent->GetStyle().alignItems : a;
}

// The divider widens the gap between neighbours along the main axis. Gaps between wrapped lines
// and between grid cells use rowGap or columnGap alone.
float Layouter::GapBetween(const Element* e, bool mainIsRow) const {
  const Style& s = e->GetStyle();
  return Z((mainIsRow ? s.columnGap : s.rowGap) + s.dividerWidth);
}

// The text laid out for width, remembered on the element for the rest of the frame.
const std::shared_ptr<const TextBlock>& Layouter::Block(Element* e, float width) {
  NodeLayout& lay = Access::Lay(*e);
  // The unwrapped layout serves twice: it gives the natural width, and it is the result for any
  // width it fits into.
  if (!lay.whole) lay.whole = text_.Layout(e->Text(), *lay.text, zoom_, kUnbounded);
  const TextStyle& st = *lay.text;
  // The small tolerance keeps a text that was given exactly its natural width from wrapping
  // through rounding.
  if (std::isinf(width) || (!st.wrap && !st.ellipsis) || lay.whole->width <= width + 0.01f) return lay.whole;
  // Only the last width is remembered. The returned reference is to the cached pointer, so a later
  // call with another width changes what it shows.
  if (lay.sizedW != width) {
    lay.sized = text_.Layout(e->Text(), st, zoom_, width);
    lay.sizedW = width;
  }
  return lay.sized;
}

std::vector<TextEngine::Run> Layouter::Runs(Element* e) {
  // The order of the runs must stay that of the children, since PlaceParagraph matches them to
  // runStart by counting. Each run brings its own resolved style.
  std::vector<TextEngine::Run> runs;
  for (Element* c = Access::First(*e); c; c = Access::NextOf(*c))
    if (Access::GetKind(*c) == Kind::Run) runs.push_back({c->Text(), Access::Lay(*c).text});
  return runs;
}

// A paragraph laid out for width, remembered like a text's lines.
const std::shared_ptr<const TextBlock>& Layouter::RichBlock(Element* e, float width) {
  NodeLayout& lay = Access::Lay(*e);
  if (!lay.whole) lay.whole = text_.LayoutRich(Runs(e), *lay.text, zoom_, kUnbounded);
  // Unlike in Block, only wrap matters here: a paragraph that doesn't wrap stays whole even if
  // ellipsis is set.
  if (std::isinf(width) || !lay.text->wrap || lay.whole->width <= width + 0.01f) return lay.whole;
  if (lay.sizedW != width) {
    lay.sized = text_.LayoutRich(Runs(e), *lay.text, zoom_, width);
    lay.sizedW = width;
  }
  return lay.sized;
}

// One line of an input's text style (its height and baseline).
std::shared_ptr<const TextBlock> Layouter::OneLine(Element* e) {
  // Works on a copy, since the resolved style may be shared with other elements. Laying out a
  // single space gives the line's measures whatever the input holds, even nothing.
  TextStyle st = *Access::Lay(*e).text;
  st.wrap = false;
  st.ellipsis = false;
  return text_.Layout(" ", st, zoom_, kUnbounded);
}

void Layouter::PlaceParagraph(Element* e, Rect content, Rect clip) {
  NodeLayout& lay = Access::Lay(*e);
  lay.block = RichBlock(e, content.w);
  // The block counts its baseline from the content's top, lay.baseline from the element's own top
  // edge, so the inset is added.
  lay.baseline = content.y - lay.rect.y + lay.block->baseline;
  // Each run's rectangle: the box around its glyphs on every line it touches (accessibility).
  const TextBlock::Lines* L = lay.block->qt.get();
  int index = 0;
  for (Element* c = Access::First(*e); c; c = Access::NextOf(*c)) {
    NodeLayout& rl = Access::Lay(*c);
    rl.clip = clip;
    // The result for a run with no line of its own: an empty rectangle at the content's corner.
    rl.rect = Rect{content.x, content.y, 0, 0};
    // A run needs both its start and the next one's, so runStart must hold an entry beyond it.
    if (Access::GetKind(*c) != Kind::Run || !L || size_t(index) + 1 >= L->runStart.size()) continue;
    int from = L->runStart[size_t(index)], to = L->runStart[size_t(index) + 1];
    index++;
    float l = kInf, t = kInf, r = -kInf, b = -kInf;
    for (int i = 0; i < L->layout.lineCount(); i++) {
      QTextLine line = L->layout.lineAt(i);
      int ls = line.textStart(), le = ls + line.textLength();
      // Text positions are half-open ranges. For a run over 5 to 12 and lines over 0 to 8 and 8 to
      // 20, the first line gives 5 to 8 and the second 8 to 12, and the box covers both.
      if (le <= from || ls >= to) continue;
      float off = LineOffset(line, content.w, lay.text->align);
      // In right-to-left text the end can lie left of the start, which is why both are compared
      // below.
      float x1 = float(line.cursorToX(std::max(from, ls))) + off, x2 = float(line.cursorToX(std::min(to, le))) + off;
      l = std::min(l, std::min(x1, x2));
      r = std::max(r, std::max(x1, x2));
      t = std::min(t, L->lineTop[size_t(i)]);
      b = std::max(b, L->lineTop[size_t(i)] + L->lineHeight[size_t(i)]);
    }
    // If no line was touched, l is still above r and the empty rectangle stays.
    if (l <= r && t <= b) rl.rect = Rect{content.x + l, content.y + t, r - l, b - t};
  }
}

// A popover or tooltip: its panel next to the anchor's rectangle of this frame, inside the window.
void Layouter::PlaceAnchored(Tree& tree, Element* layer, Rect all) {
  NodeLayout& lay = Access::Lay(*layer);
  // The layer itself covers the window; only its panel stands next to the anchor.
  lay.rect = all;
  lay.clip = all;
  Element* panel = Access::First(*layer);
  if (!panel) return;
  const ElementExtra* x = Access::Extra(*layer);
  const Element* anchor = tree.Find(x->anchor);
  // The key may lead to the layer itself, which can't be its own anchor, so the lookup is tried
  // again past the first match.
  if (anchor == layer) anchor = tree.Find(x->anchor, 1);
  if (!anchor) {
    // Nothing to stand next to: laid out, but nowhere to be seen or hit.
    Place(panel, Rect{0, 0, 0, 0}, Rect{});
    return;
  }
  Rect a = anchor->Layout().rect;
  float m = Z(8);
  const Style& s = panel->GetStyle();
  // Without a set width the panel takes its natural one, as far as the window less a margin on
  // both sides allows.
  float w = !IsAuto(s.width) ? ClampW(panel, Z(s.width)) : FitWidth(panel, std::max(0.0f, all.w - 2 * m));
  float h = HeightFor(panel, w);
  float gap = Z(x->placement.gap);
  float below = a.Bottom() + gap, above = a.y - gap - h;
  float y;
  // The side is switched only if the other one has room; if neither does, the wanted side stays
  // and the clamp below decides. In a window 600 high with margin 8, an anchor from 560 to 580,
  // gap 6 and a panel 36 high, below would end at 622, past 592, so the panel goes above, at 518.
  if (x->placement.side == PopoverPlacement::Side::Below)
    y = (below + h > all.h - m && above >= m) ? above : below;
  else
    y = (above < m && below + h <= all.h - m) ? below : above;
  float xx = a.x;
  if (x->placement.align == Align::Center) xx = a.x + a.w / 2 - w / 2;
  else if (x->placement.align == Align::End) xx = a.Right() - w;
  // The inner max keeps the upper bound from falling under the lower one, which std::clamp does
  // not allow. A panel wider than the window thus starts at the left margin.
  xx = std::clamp(xx, m, std::max(m, all.w - m - w));
  y = std::clamp(y, m, std::max(m, all.h - m - h));
  Place(panel, Rect{xx, y, w, h}, all);
}

// ---- Intrinsic widths ----

float Layouter::MaxContentWidth(Element* e) {
  NodeLayout& lay = Access::Lay(*e);
  // The width the element would take with unlimited room. Negative means not measured yet.
  if (lay.maxContentW >= 0) return lay.maxContentW;
  const Style& s = e->GetStyle();
  float v = 0;
  // A given width decides, then a given height with an aspect ratio; only after those does the
  // content count.
  if (!IsAuto(s.width)) {
    v = Z(s.width);
  } else if (s.aspectRatio > 0 && !IsAuto(s.height)) {
    v = Z(s.height) * s.aspectRatio;
  } else {
    Edges in = Inset(e);
    float inner = 0;
    Kind k = Access::GetKind(*e);
    if (k == Kind::Text) {
      inner = Block(e, kUnbounded)->width;
    } else if (k == Kind::Paragraph) {
      inner = RichBlock(e, kUnbounded)->width;
    } else if (k == Kind::Input) {
      inner = Z(10 * lay.text->size);  // room for some twenty characters, as browsers give
    } else if (k == Kind::Spinner) {
      inner = Z(lay.text->size);
    } else if (k == Kind::Image) {
      Size nat = Natural(e);
      // With a set height the width follows the picture's proportions: a content height of 50 for
      // a 200 by 100 image gives 100.
      if (!IsAuto(s.height) && nat.h > 0) inner = std::max(0.0f, Z(s.height) - in.top - in.bottom) * nat.w / nat.h;
      else inner = Z(nat.w);
    } else if (IsContainer(k)) {
      int n = 0;
      if (k == Kind::Grid) {
        int cols = std::max(1, Access::GridColumns(*e));
        float widest = 0;
        InFlow(e, [&](Element* c) {
          Edges m = Margins(c);
          widest = std::max(widest, MaxContentWidth(c) + m.left + m.right);
        });
        // Columns are equally wide, so the widest cell sets them all: 80 wide in 3 columns with a
        // gap of 10 makes 260.
        inner = widest * float(cols) + Z(s.columnGap) * float(cols - 1);
      } else if (Across(e)) {
        InFlow(e, [&](Element* c) {
          Edges m = Margins(c);
          inner += MaxContentWidth(c) + m.left + m.right;
          n++;
        });
        if (n > 1) inner += GapBetween(e, true) * float(n - 1);
      } else {
        InFlow(e, [&](Element* c) {
          Edges m = Margins(c);
          inner = std::max(inner, MaxContentWidth(c) + m.left + m.right);
        });
      }
    }
    v = inner + in.left + in.right;
  }
  lay.maxContentW = ClampW(e, v);
  return lay.maxContentW;
}

float Layouter::MinContentWidth(Element* e) {
  // The narrowest useful width, where a given width counts as fixed. ContentMinWidth leaves that
  // width out, which AutoMinWidth needs in order to compare the two.
  const Style& s = e->GetStyle();
  if (!IsAuto(s.width)) return ClampW(e, Z(s.width));
  if (s.aspectRatio > 0 && !IsAuto(s.height)) return ClampW(e, Z(s.height) * s.aspectRatio);
  return ContentMinWidth(e);
}

float Layouter::ContentMinWidth(Element* e) {
  const Style& s = e->GetStyle();
  NodeLayout& lay = Access::Lay(*e);
  if (lay.minContentW >= 0) return lay.minContentW;
  Edges in = Inset(e);
  float inner = 0;
  Kind k = Access::GetKind(*e);
  if (k == Kind::Text) {
    inner = text_.MinContentWidth(e->Text(), *lay.text, zoom_);
  } else if (k == Kind::Paragraph) {
    inner = text_.RichMinContentWidth(Runs(e), *lay.text, zoom_);
  } else if (k == Kind::Spinner) {
    inner = Z(lay.text->size);
  } else if (k == Kind::Input) {
    inner = 0;
  } else if (k == Kind::Image) {
    // An image has no narrower form. The insets come off here because they are added again at the
    // end.
    inner = MaxContentWidth(e) - in.left - in.right;
  } else if (Horizontal(*e)) {
    inner = 0;  // it scrolls instead
  } else if (IsContainer(k)) {
    if (k == Kind::Grid) {
      int cols = std::max(1, Access::GridColumns(*e));
      float widest = 0;
      InFlow(e, [&](Element* c) {
        Edges m = Margins(c);
        widest = std::max(widest, MinContentWidth(c) + m.left + m.right);
      });
      inner = widest * float(cols) + Z(s.columnGap) * float(cols - 1);
    } else if (IsRow(e)) {
      int n = 0;
      InFlow(e, [&](Element* c) {
        Edges m = Margins(c);
        const Style& cs = c->GetStyle();
        float w;
        // A child that can't shrink counts with its full starting width, the others with the least
        // they can be pressed down to.
        if (cs.shrink == 0) w = ClampW(c, IsAuto(cs.basis) ? MaxContentWidth(c) : Z(cs.basis));
        else w = AutoMinWidth(c);
        w += m.left + m.right;
        // A wrapping row can put each child on its own line, so only the widest counts: 40, 60 and
        // 50 need 60, but 150 plus gaps without wrapping.
        if (s.wrap) inner = std::max(inner, w);
        else inner += w;
        n++;
      });
      if (!s.wrap && n > 1) inner += GapBetween(e, true) * float(n - 1);
    } else {
      InFlow(e, [&](Element* c) {
        Edges m = Margins(c);
        inner = std::max(inner, MinContentWidth(c) + m.left + m.right);
      });
    }
  }
  lay.minContentW = ClampW(e, inner + in.left + in.right);
  return lay.minContentW;
}

float Layouter::AutoMinWidth(Element* e) {
  const Style& s = e->GetStyle();
  // The floor below which a row may not shrink this item. A given minimum replaces the automatic
  // one, even if it is smaller.
  if (!IsAuto(s.minWidth)) return Z(s.minWidth);
  // What clips or scrolls can show its content in less room, so it may shrink to nothing.
  if (s.clip || Access::GetKind(*e) == Kind::Scroll) return 0;
  // As in CSS: the smaller of the given width and what the content needs.
  float v = ContentMinWidth(e);
  if (!IsAuto(s.width)) v = std::min(v, Z(s.width));
  if (!IsAuto(s.maxWidth)) v = std::min(v, Z(s.maxWidth));
  return v;
}

float Layouter::FitWidth(Element* e, float avail) {
  // Takes the room on offer, but no more than the content can use and no less than it needs. With
  // a natural width of 300 and a minimum of 80, 200 gives 200, 500 gives 300 and 50 gives 80.
  return ClampW(e, std::min(MaxContentWidth(e), std::max(MinContentWidth(e), avail)));
}

// ---- Heights ----

float Layouter::HeightFor(Element* e, float width) {
  NodeLayout& lay = Access::Lay(*e);
  // Measuring and placing ask for the same width again and again, so the last answer is kept;
  // another width replaces it.
  if (lay.hfwW == width) return lay.hfwH;
  const Style& s = e->GetStyle();
  float h;
  if (!IsAuto(s.height)) h = ClampH(e, Z(s.height));
  else if (s.aspectRatio > 0) h = ClampH(e, width / s.aspectRatio);
  else h = ClampH(e, ContentHeight(e, width));
  lay.hfwW = width;
  lay.hfwH = h;
  return h;
}

float Layouter::ContentHeight(Element* e, float width) {
  Edges in = Inset(e);
  float cw = std::max(0.0f, width - in.left - in.right);
  float inner = 0;
  switch (Access::GetKind(*e)) {
    case Kind::Text:
      inner = Block(e, cw)->height;
      break;
    case Kind::Image: {
      Size nat = Natural(e);
      // Scaled to the width in the picture's proportions; one without a natural width gets no
      // height, which avoids dividing by zero.
      inner = nat.w > 0 ? cw * nat.h / nat.w : 0;
      break;
    }
    case Kind::Canvas:
    case Kind::Run:
      break;
    case Kind::Paragraph:
      inner = RichBlock(e, cw)->height;
      break;
    case Kind::Input:
      // A multiline input is three lines high unless a height is set.
      inner = OneLine(e)->height * (e->GetMultiline() ? 3.0f : 1.0f);
      break;
    case Kind::Spinner:
      inner = Z(Access::Lay(*e).text->size);
      break;
    case Kind::Grid:
      inner = GridHeight(e, cw);
      break;
    case Kind::Box:
    case Kind::Layer:
    case Kind::Scroll:
      // Measured at the full extent, as PlaceHScroll places it, so items aren't squeezed to the
      // view and made taller by wrapping.
      if (Horizontal(*e)) inner = RowHeight(e, std::max(cw, RowExtent(e)));
      else inner = IsRow(e) ? RowHeight(e, cw) : ColumnHeight(e, cw);
      break;
  }
  return inner + in.top + in.bottom;
}

float Layouter::AutoMinHeight(Element* e, float width) {
  const Style& s = e->GetStyle();
  // The vertical counterpart of AutoMinWidth, at a width that is already known.
  if (!IsAuto(s.minHeight)) return Z(s.minHeight);
  // A horizontal scroll area does not scroll vertically: it keeps its content's height.
  if (s.clip || (Access::GetKind(*e) == Kind::Scroll && !Horizontal(*e))) return 0;
  float v;
  if (IsAuto(s.height) && !(s.aspectRatio > 0)) v = HeightFor(e, width);
  else v = std::min(HeightFor(e, width), ContentHeight(e, width));
  if (!IsAuto(s.maxHeight)) v = std::min(v, Z(s.maxHeight));
  return v;
}

float Layouter::ChildWidthInColumn(const Element* parent, Element* c, float inner) {
  const Style& s = c->GetStyle();
  // Also used for grid cells, with the column's width as inner. A stretched child fills what its
  // margins leave; any other alignment shrinks it to fit.
  if (!IsAuto(s.width)) return ClampW(c, Z(s.width));
  if (s.aspectRatio > 0 && !IsAuto(s.height)) return ClampW(c, Z(s.height) * s.aspectRatio);
  Edges m = Margins(c);
  float avail = std::max(0.0f, inner - m.left - m.right);
  if (SelfAlign(parent, c) == Align::Stretch) return ClampW(c, avail);
  return FitWidth(c, avail);
}

float Layouter::Baseline(Element* e, float width, float height) {
  // The distance from the element's top edge to its first baseline. Containers pass the question
  // to their first in-flow child; what has no text line answers with its bottom edge.
  Edges in = Inset(e);
  float cw = std::max(0.0f, width - in.left - in.right);
  Kind k = Access::GetKind(*e);
  if (k == Kind::Text) return in.top + Block(e, cw)->baseline;
  if (k == Kind::Paragraph) return in.top + RichBlock(e, cw)->baseline;
  if (k == Kind::Input) {
    auto line = OneLine(e);
    float ch = std::max(0.0f, height - in.top - in.bottom);
    // A single-line input has its line centred in the content, so half the spare height comes
    // before it.
    return in.top + (e->GetMultiline() ? 0 : (ch - line->height) / 2) + line->baseline;
  }
  if (!IsContainer(k)) return height;
  Element* first = nullptr;
  InFlow(e, [&](Element* c) {
    if (!first) first = c;
  });
  if (!first) return height;
  Edges m = Margins(first);
  // The width has to suit the kind of container, since it decides how the child's text wraps and
  // so where its baseline lies.
  float w;
  if (Horizontal(*e)) w = RowItem(first).hypo;
  else if (IsRow(e)) w = ClampW(first, std::min(MaxContentWidth(first), cw));
  else if (k == Kind::Grid) w = ClampW(first, cw / float(std::max(1, Access::GridColumns(*e))));
  else w = ChildWidthInColumn(e, first, cw);
  return in.top + m.top + Baseline(first, w, HeightFor(first, w));
}

// ---- Flexing ----

void Layouter::ResolveMain(Item* items, int n, float avail, float gaps) {
  // Sets the final main size of each item on one line. With 300 available, two items of base 100
  // and grow factors 1 and 3 share the free 100 as 25 and 75, giving 125 and 175.
  float used = gaps;
  for (int i = 0; i < n; i++) used += items[i].hypo + items[i].ms + items[i].me;
  float initialFree = avail - used;
  // Whether the line grows or shrinks is settled once, from the clamped sizes, and holds for all
  // rounds.
  bool grow = initialFree > 0;
  for (int i = 0; i < n; i++) {
    Item& it = items[i];
    const Style& s = it.e->GetStyle();
    it.size = it.hypo;
    // Items that can't take part keep their clamped size: those without a factor, and those whose
    // limits already moved them against the direction of the change.
    it.frozen = std::abs(initialFree) < 0.001f ||
                (grow ? (s.grow <= 0 || it.base > it.hypo) : (s.shrink <= 0 || it.base < it.hypo));
  }
  // Each round freezes at least one open item, so the loop ends with all of them frozen.
  for (int round = 0; round <= n; round++) {
    float space = gaps, factors = 0, scaled = 0;
    int open = 0;
    for (int i = 0; i < n; i++) {
      const Item& it = items[i];
      // Open items count with their base, because their share is added to the base and not to the
      // clamped size.
      space += it.ms + it.me + (it.frozen ? it.size : it.base);
      if (it.frozen) continue;
      open++;
      const Style& s = it.e->GetStyle();
      factors += grow ? s.grow : s.shrink;
      // Shrinking is weighted by size: bases of 300 and 100 in a room of 300 with equal factors
      // lose 75 and 25.
      scaled += s.shrink * it.base;
    }
    if (open == 0) break;
    float free = avail - space;
    // Factors that add up to less than one hand out only that share of the space.
    if (factors < 1 && std::abs(initialFree * factors) < std::abs(free)) free = initialFree * factors;
    float total = 0;
    for (int i = 0; i < n; i++) {
      Item& it = items[i];
      if (it.frozen) continue;
      const Style& s = it.e->GetStyle();
      float t = it.base;
      if (grow && factors > 0) t += free * s.grow / factors;
      else if (!grow && scaled > 0) t += free * s.shrink * it.base / scaled;
      it.target = t;
      it.size = std::max(0.0f, std::max(it.minM, std::min(it.maxM, t)));
      // The sum of what clamping added or took away, which tells whether minimums or maximums
      // weigh more this round.
      total += it.size - t;
    }
    for (int i = 0; i < n; i++) {
      Item& it = items[i];
      if (it.frozen) continue;
      float v = it.size - it.target;
      // Only the items clamped in the prevailing direction are settled; the rest share again. Two
      // items of base 0 and grow 1 in 200, the first with a maximum of 50, both aim at 100; the
      // first freezes at 50 and the second then gets 150.
      if (std::abs(total) < 0.001f || (total > 0 && v > 0) || (total < 0 && v < 0)) it.frozen = true;
    }
  }
}

namespace {

// Where justification puts n items with free room along the main axis: the offset before the first
// and the extra room between two.
std::pair<float, float> Spread(Justify justify, float free, int n) {
  // free is negative when the items overflow. End then pushes them out at the front, and Center at
  // both ends alike.
  float lead = 0, between = 0;
  switch (justify) {
    case Justify::Start: break;
    case Justify::End: lead = free; break;
    case Justify::Center: lead = free / 2; break;
    case Justify::SpaceBetween:
      // A single item, or no room to spare, falls back to the start.
      if (free > 0 && n > 1) between = free / float(n - 1);
      break;
    case Justify::SpaceAround:
      // Half a gap goes at each end: 60 free for 3 items is 20 between and 10 before the first.
      if (free > 0) { between = free / float(n); lead = between / 2; }
      else lead = free / 2;
      break;
    case Justify::SpaceEvenly:
      // The ends get as much as the gaps: 60 free for 3 items is 15 in four places.
      if (free > 0) { between = free / float(n + 1); lead = between; }
      else lead = free / 2;
      break;
  }
  return {lead, between};
}

// Splits items into lines no wider than avail (greedy); at least one item a line.
template <typename V, typename L>
void Lines(V& outer, float avail, float gap, bool wrap, L& lines) {
  // Lines are half-open index ranges. Widths 40, 40 and 40 with a gap of 10 in 100: two take 90, a
  // third would need 140, so the result is 0 to 2 and 2 to 3.
  int n = int(outer.size());
  if (!wrap) {
    lines.push_back({0, n});
    return;
  }
  int start = 0;
  float used = 0;
  for (int i = 0; i < n; i++) {
    float add = outer[size_t(i)] + (i > start ? gap : 0);
    // The test against start lets an item wider than the room have a line to itself instead of
    // leaving an empty one before it.
    if (i > start && used + add > avail + 0.01f) {
      lines.push_back({start, i});
      start = i;
      used = outer[size_t(i)];
    } else {
      used += add;
    }
  }
  // Without items there is still one empty line, so callers have a line to work on.
  if (n > start || n == 0) lines.push_back({start, n});
}

}  // namespace

// Measuring and placing both build their items here, which makes them break lines at the same
// places. Size, target and cross stay zero until the line is resolved.
Layouter::Item Layouter::RowItem(Element* c) {
  const Style& s = c->GetStyle();
  Edges m = Margins(c);
  Item it{};
  it.e = c;
  it.ms = m.left;
  it.me = m.right;
  it.cs = m.top;
  it.ce = m.bottom;
  // The basis outranks the width, and the width the aspect ratio; the natural width comes last.
  if (!IsAuto(s.basis)) it.base = Z(s.basis);
  else if (!IsAuto(s.width)) it.base = Z(s.width);
  else if (s.aspectRatio > 0 && !IsAuto(s.height)) it.base = Z(s.height) * s.aspectRatio;
  else it.base = MaxContentWidth(c);
  it.minM = AutoMinWidth(c);
  it.maxM = IsAuto(s.maxWidth) ? kInf : Z(s.maxWidth);
  it.hypo = std::max(it.minM, std::min(it.maxM, it.base));
  return it;
}

float Layouter::RowExtent(Element* e) {
  // The row's width on a single line before any growing or shrinking, which is the extent a
  // horizontal scroll area moves over.
  float sum = 0;
  int n = 0;
  InFlow(e, [&](Element* c) {
    Item it = RowItem(c);
    sum += it.hypo + it.ms + it.me;
    n++;
  });
  if (n > 1) sum += GapBetween(e, true) * float(n - 1);
  return sum;
}

float Layouter::RowHeight(Element* e, float inner) {
  // Follows the same steps as PlaceRow without placing anything. The two must stay in step, or the
  // height reserved here won't match what the children take.
  SmallVec<Item, 16> items;
  SmallVec<float, 16> outer;
  InFlow(e, [&](Element* c) {
    Item it = RowItem(c);
    items.push_back(it);
    outer.push_back(it.hypo + it.ms + it.me);
  });
  const Style& s = e->GetStyle();
  float gap = GapBetween(e, true);
  SmallVec<Span, 4> lines;
  Lines(outer, inner, gap, s.wrap, lines);
  float total = 0;
  for (size_t li = 0; li < lines.size(); li++) {
    auto [a, b] = lines[li];
    // Widths have to be final before heights are asked for, as text wraps by width.
    ResolveMain(items.data() + a, b - a, inner, gap * float(std::max(0, b - a - 1)));
    float lineCross = 0, above = 0, below = 0;
    for (int i = a; i < b; i++) {
      Item& it = items[size_t(i)];
      it.cross = HeightFor(it.e, it.size);
      // Items on a shared baseline need the largest part above it plus the largest below. Heights
      // 30 and 24 with baselines at 12 and 20 need 20 + 18 = 38, more than either alone.
      if (SelfAlign(e, it.e) == Align::Baseline) {
        float bl = Baseline(it.e, it.size, it.cross);
        above = std::max(above, it.cs + bl);
        below = std::max(below, it.cross - bl + it.ce);
      } else {
        lineCross = std::max(lineCross, it.cross + it.cs + it.ce);
      }
    }
    total += std::max(lineCross, above + below);
    if (li > 0) total += Z(s.rowGap);
  }
  return total;
}

float Layouter::ColumnHeight(Element* e, float inner) {
  // A list with a count has rows of one height, so 1000 rows of 24 are 24000 high however many
  // have been built.
  if (const ElementExtra* x = Access::Extra(*e); x && x->listCount >= 0) return float(x->listCount) * x->listRow;
  float sum = 0;
  int n = 0;
  InFlow(e, [&](Element* c) {
    const Style& s = c->GetStyle();
    Edges m = Margins(c);
    float w = ChildWidthInColumn(e, c, inner);
    float base = !IsAuto(s.basis) ? Z(s.basis) : HeightFor(c, w);
    float minM = AutoMinHeight(c, w);
    float maxM = IsAuto(s.maxHeight) ? kInf : Z(s.maxHeight);
    // Adds up the wanted heights, held to their limits; no shrinking is applied, as the available
    // height isn't known here.
    sum += std::max(minM, std::min(maxM, base)) + m.top + m.bottom;
    n++;
  });
  if (n > 1) sum += GapBetween(e, false) * float(n - 1);
  return sum;
}

float Layouter::GridHeight(Element* e, float inner) {
  const Style& s = e->GetStyle();
  int cols = std::max(1, Access::GridColumns(*e));
  float colW = std::max(0.0f, (inner - Z(s.columnGap) * float(cols - 1)) / float(cols));
  float total = 0, row = 0;
  int i = 0, rows = 0;
  InFlow(e, [&](Element* c) {
    Edges m = Margins(c);
    float w = ChildWidthInColumn(e, c, colW);
    row = std::max(row, HeightFor(c, w) + m.top + m.bottom);
    // A row's height is added when its last cell has been seen.
    if (++i % cols == 0) {
      total += row;
      row = 0;
      rows++;
    }
  });
  // The last row may be only partly filled: 7 cells in 3 columns make 3 rows and 2 gaps.
  if (i % cols != 0) {
    total += row;
    rows++;
  }
  if (rows > 1) total += Z(s.rowGap) * float(rows - 1);
  return total;
}

// ---- Placing ----

void Layouter::Place(Element* e, Rect r, Rect clip) {
  NodeLayout& lay = Access::Lay(*e);
  const Style& s = e->GetStyle();
  lay.rect = r;
  lay.clip = clip;
  Edges in = Inset(e);
  // The box inside the border. Clipping and absolute children go by this one, in-flow children by
  // the content box, which leaves out the padding too.
  Rect padding{r.x + Z(s.border[3].width), r.y + Z(s.border[0].width),
               std::max(0.0f, r.w - Z(s.border[1].width + s.border[3].width)),
               std::max(0.0f, r.h - Z(s.border[0].width + s.border[2].width))};
  Kind k = Access::GetKind(*e);
  // Clips are only ever narrowed on the way down, so a child can't show outside a clipping
  // ancestor.
  Rect inner = (s.clip || k == Kind::Scroll) ? Intersect(clip, padding) : clip;
  Rect content{r.x + in.left, r.y + in.top, std::max(0.0f, r.w - in.left - in.right),
               std::max(0.0f, r.h - in.top - in.bottom)};
  switch (k) {
    case Kind::Text:
      lay.block = Block(e, content.w);
      lay.baseline = in.top + lay.block->baseline;
      break;
    case Kind::Paragraph:
      PlaceParagraph(e, content, inner);
      break;
    case Kind::Image:
    case Kind::Canvas:
    case Kind::Input:
    case Kind::Run:
    case Kind::Spinner:
      break;
    case Kind::Grid:
      PlaceGrid(e, content, inner);
      break;
    case Kind::Scroll: {
      if (Horizontal(*e)) {
        PlaceHScroll(e, r, content, padding, inner);
        return;
      }
      uint64_t id = Access::Id(*e);
      auto it = scroll_.find(id);
      // An area without an entry in the map is at the top.
      float offset = it == scroll_.end() ? 0 : it->second;
      // The content never shrinks to the view: it is as high as it wants, at least the view's height.
      float wanted = ColumnHeight(e, content.w);
      // The stored offset can be too large once the content has become shorter. An offset of 500
      // with 700 of content in a view of 300 is cut to 400, and the second pass places the
      // children again at that offset.
      for (int pass = 0; pass < 2; pass++) {
        Rect shifted = content;
        shifted.y -= offset;
        shifted.h = std::max(content.h, wanted);
        if (const ElementExtra* x = Access::Extra(*e); x && x->listCount >= 0) {
          // The rows built sit at their index's place; the rest of the extent stays empty.
          int i = x->listFirst;
          InFlow(e, [&](Element* c) {
            Edges m = Margins(c);
            Place(c, Rect{shifted.x + m.left, shifted.y + float(i++) * x->listRow, std::max(0.0f, shifted.w - m.left - m.right),
                          x->listRow}, inner);
          });
        } else {
          PlaceColumn(e, shifted, inner);
        }
        float bottom = shifted.y;
        // Taken from where the children really ended up, so those that overflow the content box
        // can be scrolled to as well.
        InFlow(e, [&](Element* c) { bottom = std::max(bottom, c->Layout().rect.Bottom() + Z(c->GetStyle().margin.bottom)); });
        if (const ElementExtra* x = Access::Extra(*e); x && x->listCount >= 0)
          bottom = shifted.y + float(x->listCount) * x->listRow;
        // Adding the offset back makes the extent the same wherever the view stands.
        float total = bottom + offset - r.y + in.bottom;
        lay.scrollContent = total;
        lay.scrollMax = std::max(0.0f, total - r.h);
        float clamped = std::clamp(offset, 0.0f, lay.scrollMax);
        if (clamped == offset) break;
        offset = clamped;
      }
      lay.scrollOffset = offset;
      // Only an existing entry is corrected; an area that has none does not get one from layout.
      if (it != scroll_.end()) it->second = offset;
      for (Element* c = Access::First(*e); c; c = Access::NextOf(*c)) {
        if (!c->GetStyle().absolute) continue;
        // Absolute children move with the scrolled content, so their box is shifted by the final
        // offset and they wait until it is known.
        Rect pb = padding;
        pb.y -= offset;
        PlaceAbsolute(e, c, pb, inner);
      }
      // Leaving here keeps the loop at the end from placing the absolute children again without
      // the offset.
      return;
    }
    case Kind::Box:
    case Kind::Layer:
      if (IsRow(e)) PlaceRow(e, content, inner);
      else PlaceColumn(e, content, inner);
      break;
  }
  for (Element* c = Access::First(*e); c; c = Access::NextOf(*c))
    if (c->GetStyle().absolute) PlaceAbsolute(e, c, padding, inner);
}

// A horizontal scroll area: its row at its natural width (at least the view's), moved left by the
// offset, which is clamped to the extent.
void Layouter::PlaceHScroll(Element* e, Rect r, Rect content, Rect padding, Rect clip) {
  NodeLayout& lay = Access::Lay(*e);
  Edges in = Inset(e);
  uint64_t id = Access::Id(*e);
  auto it = scroll_.find(id);
  float offset = it == scroll_.end() ? 0 : it->second;
  float wanted = RowExtent(e);
  // Two passes for the same reason as in vertical scrolling: an offset beyond the new extent is
  // clamped and the row placed once more.
  for (int pass = 0; pass < 2; pass++) {
    Rect shifted = content;
    shifted.x -= offset;
    shifted.w = std::max(content.w, wanted);
    PlaceRow(e, shifted, clip);
    float right = shifted.Right();
    InFlow(e, [&](Element* c) { right = std::max(right, c->Layout().rect.Right() + Z(c->GetStyle().margin.right)); });
    float total = right + offset - r.x + in.right;
    lay.scrollContent = total;
    lay.scrollMax = std::max(0.0f, total - r.w);
    float clamped = std::clamp(offset, 0.0f, lay.scrollMax);
    if (clamped == offset) break;
    offset = clamped;
  }
  lay.scrollOffset = offset;
  if (it != scroll_.end()) it->second = offset;
  for (Element* c = Access::First(*e); c; c = Access::NextOf(*c)) {
    if (!c->GetStyle().absolute) continue;
    Rect pb = padding;
    pb.x -= offset;
    PlaceAbsolute(e, c, pb, clip);
  }
}

// Breaks the items into lines, settles the widths of each line, then its height, and only then
// positions, since each step needs the one before.
void Layouter::PlaceRow(Element* e, Rect content, Rect clip) {
  const Style& s = e->GetStyle();
  SmallVec<Item, 16> items;
  SmallVec<float, 16> outer;
  InFlow(e, [&](Element* c) {
    Item it = RowItem(c);
    items.push_back(it);
    outer.push_back(it.hypo + it.ms + it.me);
  });
  float gap = GapBetween(e, true);
  SmallVec<Span, 4> lines;
  Lines(outer, content.w, gap, s.wrap, lines);
  float y = content.y;
  for (size_t li = 0; li < lines.size(); li++) {
    auto [a, b] = lines[li];
    int n = b - a;
    Item* line = items.data() + a;
    ResolveMain(line, n, content.w, gap * float(std::max(0, n - 1)));
    float lineCross = 0, above = 0, below = 0;
    for (int i = 0; i < n; i++) {
      Item& it = line[i];
      it.cross = HeightFor(it.e, it.size);
      if (SelfAlign(e, it.e) == Align::Baseline) {
        it.baseline = Baseline(it.e, it.size, it.cross);
        above = std::max(above, it.cs + it.baseline);
        below = std::max(below, it.cross - it.baseline + it.ce);
      } else {
        lineCross = std::max(lineCross, it.cross + it.cs + it.ce);
      }
    }
    lineCross = std::max(lineCross, above + below);
    // Without wrapping the one line is as high as the content box, so alignment works against the
    // whole box and not just the tallest child.
    if (!s.wrap) lineCross = content.h;
    float used = gap * float(std::max(0, n - 1));
    for (int i = 0; i < n; i++) used += line[i].size + line[i].ms + line[i].me;
    // Uses the sizes after flexing, so room that growing items have taken is no longer there to
    // spread.
    auto [lead, between] = Spread(s.justify, content.w - used, n);
    float x = content.x + lead;
    for (int i = 0; i < n; i++) {
      Item& it = line[i];
      const Style& cs = it.e->GetStyle();
      Align al = SelfAlign(e, it.e);
      float h = it.cross;
      // A set height or an aspect ratio outranks stretching.
      if (al == Align::Stretch && IsAuto(cs.height) && !(cs.aspectRatio > 0))
        h = ClampH(it.e, std::max(0.0f, lineCross - it.cs - it.ce));
      float yy = y + it.cs;
      switch (al) {
        case Align::End: yy = y + lineCross - h - it.ce; break;
        case Align::Center: yy = y + it.cs + (lineCross - it.cs - it.ce - h) / 2; break;
        // Lowers each item until the baselines meet: with above at 20, an item whose baseline is
        // at 12 moves down by 8.
        case Align::Baseline: yy = y + (above - it.baseline); break;
        default: break;
      }
      Place(it.e, Rect{x + it.ms, yy, it.size, h}, clip);
      x += it.ms + it.size + it.me + gap + between;
    }
    y += lineCross + Z(s.rowGap);
  }
}

// Fixes each child's width first, since its height depends on it, and then flexes the heights.
// Scroll areas pass a content box at least as high as the children want, which keeps these from
// being shrunk to the view.
void Layouter::PlaceColumn(Element* e, Rect content, Rect clip) {
  const Style& s = e->GetStyle();
  SmallVec<Item, 16> items;
  InFlow(e, [&](Element* c) {
    const Style& cs = c->GetStyle();
    Edges m = Margins(c);
    float w = ChildWidthInColumn(e, c, content.w);
    Item it{};
    it.e = c;
    it.ms = m.top;
    it.me = m.bottom;
    it.cs = m.left;
    it.ce = m.right;
    it.base = !IsAuto(cs.basis) ? Z(cs.basis) : HeightFor(c, w);
    it.minM = AutoMinHeight(c, w);
    it.maxM = IsAuto(cs.maxHeight) ? kInf : Z(cs.maxHeight);
    it.hypo = std::max(it.minM, std::min(it.maxM, it.base));
    it.cross = w;
    items.push_back(it);
  });
  int n = int(items.size());
  float gap = GapBetween(e, false);
  ResolveMain(items.data(), n, content.h, gap * float(std::max(0, n - 1)));
  float used = gap * float(std::max(0, n - 1));
  for (auto& it : items) used += it.size + it.ms + it.me;
  auto [lead, between] = Spread(s.justify, content.h - used, n);
  float y = content.y + lead;
  for (auto& it : items) {
    float w = it.cross;
    float x = content.x + it.cs;
    // Stretch needs no case of its own, as ChildWidthInColumn has already filled the width.
    switch (SelfAlign(e, it.e)) {
      case Align::End: x = content.Right() - it.ce - w; break;
      case Align::Center: x = content.x + it.cs + (content.w - it.cs - it.ce - w) / 2; break;
      default: break;
    }
    Place(it.e, Rect{x, y + it.ms, w, it.size}, clip);
    y += it.ms + it.size + it.me + gap + between;
  }
}

void Layouter::PlaceGrid(Element* e, Rect content, Rect clip) {
  const Style& s = e->GetStyle();
  int cols = std::max(1, Access::GridColumns(*e));
  // A width of 320 in 3 columns with a gap of 10 gives 100 each; gaps wider than the grid leave
  // zero.
  float colW = std::max(0.0f, (content.w - Z(s.columnGap) * float(cols - 1)) / float(cols));
  SmallVec<Element*, 32> cells;
  // Collected first because each row is walked twice: once for its height, then to align the cells
  // within it.
  InFlow(e, [&](Element* c) { cells.push_back(c); });
  float y = content.y;
  for (size_t start = 0; start < cells.size(); start += size_t(cols)) {
    size_t end = std::min(cells.size(), start + size_t(cols));
    float rowH = 0;
    for (size_t i = start; i < end; i++) {
      Edges m = Margins(cells[i]);
      float w = ChildWidthInColumn(e, cells[i], colW);
      rowH = std::max(rowH, HeightFor(cells[i], w) + m.top + m.bottom);
    }
    for (size_t i = start; i < end; i++) {
      Element* c = cells[i];
      const Style& cs = c->GetStyle();
      Edges m = Margins(c);
      float w = ChildWidthInColumn(e, c, colW);
      float h = HeightFor(c, w);
      Align al = SelfAlign(e, c);
      float cellX = content.x + float(i - start) * (colW + Z(s.columnGap));
      float yy = y + m.top;
      if (al == Align::Stretch && IsAuto(cs.height) && !(cs.aspectRatio > 0)) h = ClampH(c, rowH - m.top - m.bottom);
      else if (al == Align::End) yy = y + rowH - m.bottom - h;
      else if (al == Align::Center) yy = y + m.top + (rowH - m.top - m.bottom - h) / 2;
      Place(c, Rect{cellX + m.left, yy, w, h}, clip);
    }
    y += rowH + Z(s.rowGap);
  }
}

// pb is the parent's padding box, already moved by the caller if the parent scrolls. The child
// takes no part in the flow and changes no sibling.
void Layouter::PlaceAbsolute(Element* e, Element* c, Rect pb, Rect clip) {
  (void)e;
  const Style& s = c->GetStyle();
  Edges m = Margins(c);
  // An unset side must stay kAuto so that the tests below can still tell it from zero.
  float l = IsAuto(s.left) ? kAuto : Z(s.left), r = IsAuto(s.right) ? kAuto : Z(s.right);
  float t = IsAuto(s.top) ? kAuto : Z(s.top), b = IsAuto(s.bottom) ? kAuto : Z(s.bottom);
  float w;
  // A set width comes first; otherwise two opposite sides stretch the child, so left 10 and right
  // 20 in a box of 300 leave 270 before margins.
  if (!IsAuto(s.width)) w = ClampW(c, Z(s.width));
  else if (!IsAuto(l) && !IsAuto(r)) w = ClampW(c, pb.w - l - r - m.left - m.right);
  else if (s.aspectRatio > 0 && !IsAuto(s.height)) w = ClampW(c, Z(s.height) * s.aspectRatio);
  else w = FitWidth(c, pb.w - (IsAuto(l) ? 0 : l) - (IsAuto(r) ? 0 : r) - m.left - m.right);
  float h;
  if (!IsAuto(s.height)) h = ClampH(c, Z(s.height));
  else if (!IsAuto(t) && !IsAuto(b)) h = ClampH(c, pb.h - t - b - m.top - m.bottom);
  else h = HeightFor(c, w);
  const Style& ps = e->GetStyle();
  // Left wins if both sides are set. With only right at 20, a child 100 wide in a box from 0 to
  // 300 starts at 180; with neither side it starts at the parent's padding.
  float x = !IsAuto(l) ? pb.x + l + m.left : !IsAuto(r) ? pb.Right() - r - m.right - w : pb.x + Z(ps.padding.left) + m.left;
  float y = !IsAuto(t) ? pb.y + t + m.top : !IsAuto(b) ? pb.Bottom() - b - m.bottom - h : pb.y + Z(ps.padding.top) + m.top;
  Place(c, Rect{x, y, w, h}, clip);
}

}  // namespace ui::detail
