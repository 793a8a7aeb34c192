#pragma once
// One element of the tree a view builds for a frame. The build context creates elements and returns
// a reference, so a view styles them in a chain: ctx.Row(...).Padding(10, 14).Gap(6).Radius(9).
// An element lives until the next frame is built; keep no pointers to it.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/geom.h"
#include "toolkit/image.h"
#include "toolkit/style.h"

namespace ui {

class Painter;
class Context;

namespace detail {
class Tree;
class Layouter;
class Engine;
struct TextBlock;
struct Access;

enum class Kind : uint8_t { Box, Text, Image, Canvas, Scroll, Grid, Layer, Input, Paragraph, Run, Spinner };

// The parts few elements use (inputs, runs, drop zones, popovers, tooltips), allocated on first use
// and kept with the element's slot from frame to frame.
struct ElementExtra {
  // Text inputs.
  std::string* bound = nullptr;  // the model text the input edits
  bool multiline = false;
  bool masked = false;
  bool autofocus = false;
  int maxLength = 0;             // characters; 0 for no limit
  bool noBlanks = false;         // white space is left out of what is typed or pasted
  ui::Autofill autofill = ui::Autofill::None;
  std::string placeholder;
  std::function<void()> onSubmit;
  // Paragraphs and runs.
  bool selectable = false;
  bool link = false;
  bool openOnClick = false;  // a link without a handler of its own: the toolkit opens the address
  std::string address;
  // Anything.
  std::string tooltip;
  std::function<void(const std::vector<std::string>&)> onDrop;
  std::function<void()> onEscape;  // layers; a popover's close action
  // Popovers: the layer placed against an anchor element.
  bool anchored = false;
  uint64_t anchor = 0;
  PopoverPlacement placement;
  bool tooltipLayer = false;
  // Lists: rows of one height (window pixels), of which only those from listFirst were built.
  int listCount = -1;  // -1: not a list
  int listFirst = 0;
  float listRow = 0;
  // Canvases: the part of the box painting can reach (own pixels), when narrower than the box.
  bool paintBounded = false;
  Rect paintBounds;

  void Clear() {
    bound = nullptr;
    multiline = masked = autofocus = selectable = link = openOnClick = anchored = tooltipLayer = false;
    maxLength = 0;
    noBlanks = false;
    autofill = ui::Autofill::None;
    placeholder.clear();
    onSubmit = nullptr;
    address.clear();
    tooltip.clear();
    onDrop = nullptr;
    onEscape = nullptr;
    anchor = 0;
    placement = {};
    listCount = -1;
    listFirst = 0;
    listRow = 0;
    paintBounded = false;
    paintBounds = {};
  }
};

// What layout leaves behind for painting, hit testing and the harness (window pixels).
struct NodeLayout {
  Rect rect;              // border box, after scrolling
  Rect clip;              // the part of the window where this element can be seen
  float scrollContent = 0;  // scroll: content height (width for a horizontal one)
  float scrollOffset = 0;
  float scrollMax = 0;
  float baseline = 0;     // first baseline from the top of the border box
  const TextStyle* text = nullptr;  // inherited text style, resolved
  std::shared_ptr<const TextBlock> block;  // text: the laid-out lines painted in this frame
  std::shared_ptr<const TextBlock> whole;  // text: on one line per hard break (measuring)
  std::shared_ptr<const TextBlock> sized;  // text: at width sizedW
  float sizedW = -1;
  // Per-frame measuring caches.
  float maxContentW = -1, minContentW = -1;
  float hfwW = -1, hfwH = 0;
  int order = 0;          // position in paint order
};
}  // namespace detail

class Element {
 public:
  Element() = default;
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;
  Element(Element&&) = default;
  Element& operator=(Element&&) = default;

  // ---- Size and flex ----
  Element& Width(float w) { style_.width = w; return *this; }
  Element& Height(float h) { style_.height = h; return *this; }
  Element& Size(float w, float h) { style_.width = w; style_.height = h; return *this; }
  Element& MinWidth(float w) { style_.minWidth = w; return *this; }
  Element& MinHeight(float h) { style_.minHeight = h; return *this; }
  Element& MaxWidth(float w) { style_.maxWidth = w; return *this; }
  Element& MaxHeight(float h) { style_.maxHeight = h; return *this; }
  Element& Grow(float g = 1) { style_.grow = g; return *this; }
  Element& Shrink(float s) { style_.shrink = s; return *this; }
  Element& NoShrink() { style_.shrink = 0; return *this; }
  Element& Basis(float b) { style_.basis = b; return *this; }
  // Aspect ratio width / height, used when only one of the two sizes is known.
  Element& AspectRatio(float r) { style_.aspectRatio = r; return *this; }

  // ---- Spacing: one value for all sides, vertical + horizontal, or top, right, bottom, left ----
  Element& Padding(float all) { style_.padding = {all, all, all, all}; return *this; }
  Element& Padding(float v, float h) { style_.padding = {v, h, v, h}; return *this; }
  Element& Padding(float t, float r, float b, float l) { style_.padding = {t, r, b, l}; return *this; }
  Element& PaddingTop(float v) { style_.padding.top = v; return *this; }
  Element& PaddingRight(float v) { style_.padding.right = v; return *this; }
  Element& PaddingBottom(float v) { style_.padding.bottom = v; return *this; }
  Element& PaddingLeft(float v) { style_.padding.left = v; return *this; }
  Element& Margin(float all) { style_.margin = {all, all, all, all}; return *this; }
  Element& Margin(float v, float h) { style_.margin = {v, h, v, h}; return *this; }
  Element& Margin(float t, float r, float b, float l) { style_.margin = {t, r, b, l}; return *this; }
  Element& MarginTop(float v) { style_.margin.top = v; return *this; }
  Element& MarginRight(float v) { style_.margin.right = v; return *this; }
  Element& MarginBottom(float v) { style_.margin.bottom = v; return *this; }
  Element& MarginLeft(float v) { style_.margin.left = v; return *this; }
  // Space between children: one value for both axes, or between lines (rows) and along a line.
  Element& Gap(float g) { style_.rowGap = style_.columnGap = g; return *this; }
  Element& Gap(float rowGap, float columnGap) { style_.rowGap = rowGap; style_.columnGap = columnGap; return *this; }

  // ---- Alignment ----
  Element& AlignItems(Align a) { style_.alignItems = a; return *this; }
  Element& AlignSelf(Align a) { style_.alignSelf = a; return *this; }
  Element& Justify(ui::Justify j) { style_.justify = j; return *this; }
  // Children centred on both axes.
  Element& Center() { style_.alignItems = Align::Center; style_.justify = ui::Justify::Center; return *this; }
  // Rows only: children flow onto further lines when they do not fit.
  Element& Wrap(bool on = true) { style_.wrap = on; return *this; }

  // ---- Absolute placement against the parent's padding box ----
  Element& Absolute() { style_.absolute = true; return *this; }
  Element& Inset(float all) { style_.absolute = true; style_.top = style_.right = style_.bottom = style_.left = all; return *this; }
  Element& Top(float v) { style_.absolute = true; style_.top = v; return *this; }
  Element& Right(float v) { style_.absolute = true; style_.right = v; return *this; }
  Element& Bottom(float v) { style_.absolute = true; style_.bottom = v; return *this; }
  Element& Left(float v) { style_.absolute = true; style_.left = v; return *this; }

  // ---- Decoration ----
  Element& Clip(bool on = true) { style_.clip = on; return *this; }
  Element& Background(ui::Color c) { style_.background = c; return *this; }
  Element& Gradient(float angle, std::initializer_list<GradientStop> stops) {
    style_.gradient.angle = angle;
    style_.gradient.stops.assign(stops);
    return *this;
  }
  Element& Border(float w, ui::Color c) { for (auto& s : style_.border) s = {w, c}; return *this; }
  Element& BorderTop(float w, ui::Color c) { style_.border[0] = {w, c}; return *this; }
  Element& BorderRight(float w, ui::Color c) { style_.border[1] = {w, c}; return *this; }
  Element& BorderBottom(float w, ui::Color c) { style_.border[2] = {w, c}; return *this; }
  Element& BorderLeft(float w, ui::Color c) { style_.border[3] = {w, c}; return *this; }
  Element& Radius(float r) { style_.radius = r; return *this; }
  // Adds a drop shadow; several may be added, painted in order, the first on top.
  Element& Shadow(float x, float y, float blur, float spread, ui::Color c) {
    style_.shadows.push_back({x, y, blur, spread, c});
    return *this;
  }
  Element& Opacity(float o) { style_.opacity = o; return *this; }
  // Lines between in-flow children (a table's row rules); each takes w along the main axis.
  Element& Dividers(float w, ui::Color c) { style_.dividerWidth = w; style_.dividerColor = c; return *this; }

  // ---- Interaction ----
  Element& Cursor(ui::Cursor c) { style_.cursor = c; return *this; }
  Element& PassThrough(bool on = true) { style_.passThrough = on; return *this; }
  Element& Inert(bool on = true) { style_.inert = on; return *this; }
  Element& DragArea(bool on = true) { style_.dragArea = on; return *this; }
  // Called on the UI thread when a press that began on this element is released on it.
  Element& OnClick(std::function<void()> f) { onClick_ = std::move(f); return *this; }

  // ---- Text (inherited by everything inside) ----
  Element& TextColor(ui::Color c) { text_.color = c; text_.set |= TextStyle::kColor; return *this; }
  Element& FontSize(float s) { text_.size = s; text_.set |= TextStyle::kSize; return *this; }
  Element& Weight(int w) { text_.weight = w; text_.set |= TextStyle::kWeight; return *this; }
  // Line height as a multiple of the font size.
  Element& LineHeight(float m) { text_.lineHeight = m; text_.lineHeightPx = 0; text_.set |= TextStyle::kLineHeight; return *this; }
  Element& LineHeightPx(float px) { text_.lineHeightPx = px; text_.lineHeight = 0; text_.set |= TextStyle::kLineHeight; return *this; }
  Element& LetterSpacing(float px) { text_.letterSpacing = px; text_.set |= TextStyle::kLetterSpacing; return *this; }
  Element& Family(std::string f) { text_.family = std::move(f); text_.set |= TextStyle::kFamily; return *this; }
  Element& Mono() { return Family("monospace"); }
  Element& AlignText(TextAlign a) { text_.align = a; text_.set |= TextStyle::kAlign; return *this; }
  Element& NoWrap(bool on = true) { text_.wrap = !on; text_.set |= TextStyle::kWrap; return *this; }
  // One line, cut with "…"; such text can shrink to nothing.
  Element& Ellipsis(bool on = true) { text_.ellipsis = on; text_.set |= TextStyle::kEllipsis; return *this; }
  Element& Underline(bool on = true) { text_.underline = on; text_.set |= TextStyle::kUnderline; return *this; }
  Element& Tabular(bool on = true) { text_.tabular = on; text_.set |= TextStyle::kTabular; return *this; }

  // ---- Pictures and canvases ----
  Element& Fit(ui::Fit f) { fit_ = f; return *this; }
  // Canvas: keep the painted pixels and repaint only when version, size, zoom or pixel ratio change.
  Element& CacheVersion(uint64_t version) { cached_ = true; cacheVersion_ = version; return *this; }
  // Canvas: everything it paints lies inside r (its own coordinates), so a change damages only that
  // part of the box. Painting outside r may leave stale pixels.
  Element& PaintsWithin(Rect r) { X().paintBounded = true; X().paintBounds = r; return *this; }

  // ---- Accessibility ----
  Element& Role(ui::Role r) { role_ = r; return *this; }
  Element& Label(std::string l) { label_ = std::move(l); return *this; }
  Element& Checked(bool on) { checked_ = on; return *this; }
  // Reported to accessibility; a disabled element also ignores its own clicks, as if Inert.
  Element& Disabled(bool on = true) { disabled_ = on; return *this; }

  // ---- Text inputs (Input, TextArea) ----
  // Shown in the theme's muted text colour while the text is empty.
  Element& Placeholder(std::string text) { X().placeholder = std::move(text); return *this; }
  // Shows a dot per character; copying and cutting are refused; reported as protected.
  Element& Masked(bool on = true) { X().masked = on; return *this; }
  // At most this many characters (Unicode code points) can be typed or pasted; 0: no limit.
  Element& MaxLength(int chars) { X().maxLength = chars < 0 ? 0 : chars; return *this; }
  // White space typed or pasted is left out, before the maximum length counts.
  Element& NoBlanks(bool on = true) { X().noBlanks = on; return *this; }
  // Enter in a single-line input.
  Element& OnSubmit(std::function<void()> f) { X().onSubmit = std::move(f); return *this; }
  // Takes the keyboard focus in the first frame in which the element appears (not in later ones).
  Element& AutoFocus(bool on = true) { X().autofocus = on; return *this; }
  Element& Autofill(ui::Autofill hint) { X().autofill = hint; return *this; }

  // ---- Rich text (Paragraph, Run) ----
  // A paragraph whose text the mouse can select and copy.
  Element& Selectable(bool on = true) {
    X().selectable = on;
    if (on && style_.cursor == ui::Cursor::Default) style_.cursor = ui::Cursor::Text;
    return *this;
  }
  // A run that is a link: hand cursor, underlined while hovered. A click calls onClick, or without
  // one opens the address with the system's handler (web addresses only).
  Element& Link(std::string address, std::function<void()> onClick = nullptr) {
    X().link = true;
    X().address = std::move(address);
    X().openOnClick = !onClick;
    onClick_ = onClick ? std::move(onClick) : std::function<void()>([] {});
    if (style_.cursor == ui::Cursor::Default) style_.cursor = ui::Cursor::Hand;
    if (role_ == ui::Role::None) role_ = ui::Role::Link;
    return *this;
  }

  // ---- Layers, tooltips, drops ----
  // Shown next to the element after the pointer rested on it for a moment.
  Element& Tooltip(std::string text) { X().tooltip = std::move(text); return *this; }
  // Makes the element a drop zone for files: f gets the local paths of the dropped files.
  Element& OnDrop(std::function<void(const std::vector<std::string>&)> f) { X().onDrop = std::move(f); return *this; }
  // Layers: the Escape key calls f when this is the topmost layer that takes Escape.
  Element& OnEscape(std::function<void()> f) { X().onEscape = std::move(f); return *this; }

  // ---- Reading back (harness, widgets) ----
  const std::string& Key() const { return key_; }
  const ui::Style& GetStyle() const { return style_; }
  const TextStyle& OwnTextStyle() const { return text_; }
  const std::string& Text() const { return content_; }
  ui::Role GetRole() const { return role_; }
  const std::string& GetLabel() const { return label_; }
  std::optional<bool> GetChecked() const { return checked_; }
  bool GetDisabled() const { return disabled_; }
  bool Clickable() const { return onClick_ && !style_.inert && !disabled_; }
  const detail::NodeLayout& Layout() const { return lay_; }
  const Element* Parent() const { return parent_; }
  const Element* FirstChild() const { return first_; }
  const Element* Next() const { return next_; }
  // Inputs: the model text, or null for other elements.
  const std::string* Bound() const { return extra_ ? extra_->bound : nullptr; }
  const std::string& GetPlaceholder() const { return extra_ ? extra_->placeholder : Empty(); }
  bool GetMasked() const { return extra_ && extra_->masked; }
  bool GetMultiline() const { return extra_ && extra_->multiline; }
  int GetMaxLength() const { return extra_ ? extra_->maxLength : 0; }
  bool GetNoBlanks() const { return extra_ && extra_->noBlanks; }
  bool GetAutoFocus() const { return extra_ && extra_->autofocus; }
  ui::Autofill GetAutofill() const { return extra_ ? extra_->autofill : ui::Autofill::None; }
  bool GetSelectable() const { return extra_ && extra_->selectable; }
  bool IsLink() const { return extra_ && extra_->link; }
  const std::string& GetAddress() const { return extra_ ? extra_->address : Empty(); }
  const std::string& GetTooltip() const { return extra_ ? extra_->tooltip : Empty(); }
  bool DropZone() const { return extra_ && extra_->onDrop; }

 private:
  friend class ui::Context;
  friend class detail::Tree;
  friend class detail::Layouter;
  friend class detail::Engine;
  friend struct detail::Access;

  // Back to a fresh element, keeping the memory of strings and lists for the next frame.
  void Reset();
  detail::ElementExtra& X() {
    if (!extra_) extra_ = std::make_unique<detail::ElementExtra>();
    return *extra_;
  }
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }

  detail::Kind kind_ = detail::Kind::Box;
  bool modal_ = false;         // layers
  bool tint_ = false;          // pictures: SVG filled with the text colour
  bool cached_ = false;
  ui::Fit fit_ = ui::Fit::Contain;
  ui::Role role_ = ui::Role::None;
  bool disabled_ = false;
  std::optional<bool> checked_;
  int gridColumns_ = 0;
  uint64_t id_ = 0;            // hash of the scope and key, or of the parent's id and the child's index
  uint64_t scope_ = 0;         // the key scope it was built in (0: none)
  uint64_t cacheVersion_ = 0;
  std::string key_;
  std::string content_;        // text
  std::string label_;
  ui::Style style_;
  TextStyle text_;
  Svg svg_;
  Bitmap bitmap_;
  std::function<void(Painter&)> paint_;
  std::function<void()> onClick_;
  std::unique_ptr<detail::ElementExtra> extra_;
  // Tree links.
  Element* parent_ = nullptr;
  Element* first_ = nullptr;
  Element* last_ = nullptr;
  Element* next_ = nullptr;
  int childIndex_ = 0;
  int childCount_ = 0;
  // The tree's key index: the next element of this id in build order, and which one this is.
  Element* nextSame_ = nullptr;
  int occurrence_ = 0;
  detail::NodeLayout lay_;
};

}  // namespace ui
