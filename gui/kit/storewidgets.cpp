/*
 * Adds small styled widgets to the ui::Context passed in and keeps no state of its own: selected
 * and checked are read from the arguments, and a click reaches the caller through the action. The
 * forms without a style record call the matching style:: factory each time and forward to the full
 * form, so a rebuild after applyLook picks up the new colours. checkBox draws its square through
 * checkSquare, and outlineButton hands over to the kit's button. payBrand and the shop colours
 * return plain values and add no element.
 */
#include "gui/kit/storewidgets.h"

#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/kit/text.h"
#include "internal/utf8.h"

namespace gui {

ui::Element& styledText(ui::Context& ctx, const TextStyle& st, const std::string& text, Color ink) {
  ui::Element& e = ctx.Text(text).FontSize(st.size).TextColor(ink);
  // A weight of 0 leaves the element without a Weight call, so it isn't forced to a value.
  if (st.weight) e.Weight(st.weight);
  return e;
}

ui::Element& styledText(ui::Context& ctx, const TextStyle& st, const std::string& text) {
  return styledText(ctx, st, text, st.ink);
}

// Grow with Basis(0) and MinWidth(0) shares the row by tile count rather than by content, so a
// long line in one tile doesn't make it wider than its neighbours.
ui::Element& choiceTile(ui::Context& ctx, const ChoiceTileStyle& st, const std::string& key, const std::string& label,
                        bool selected, Build body, Action onClick) {
  // Asked by key before the element is made, because the background is chosen while the chain is
  // built. A selected tile never counts as hot, so its selectedFill stays under the pointer.
  bool hot = !selected && ctx.Hovered(key);
  auto& e = ctx.Key(key)
                .Column(body)
                .Grow()
                .Basis(0)
                .MinWidth(0)
                .Padding(st.padY, st.padX)
                .Radius(st.radius)
                .Gap(st.gap)
                .Cursor(ui::Cursor::Hand)
                .Label(label)
                .Role(ui::Role::RadioButton)
                .Checked(selected)
                .Background(selected ? st.selectedFill : hot ? st.hoverFill : st.fill)
                .Border(st.borderWidth, selected ? st.selectedBorder : st.border)
                .OnClick(std::move(onClick));
  if (st.centred) e.AlignItems(ui::Align::Center);
  return e;
}

// Padding and fill sit on the text element itself; there is no box around it.
void noteBox(ui::Context& ctx, const NoteStyle& st, std::string_view text) {
  ctx.Text(std::string(text))
      .FontSize(st.fontSize)
      .LineHeight(st.lineHeight)
      .TextColor(st.ink)
      .Padding(st.padY, st.padX)
      .Radius(st.radius)
      .Background(st.fill);
}

void noteBox(ui::Context& ctx, std::string_view text) { noteBox(ctx, style::note(), text); }

// The label's Grow takes the spare width and pushes the value to the right edge. The height is
// fixed, so an empty value doesn't collapse the row. Rows with equal labels get equal keys.
ui::Element& kvRow(ui::Context& ctx, const KvRowStyle& st, std::string_view label, std::string_view value) {
  return ctx.Key(join("kv-", label))
      .Row([&] {
        ctx.Text(std::string(label)).FontSize(st.fontSize).TextColor(st.label).Grow();
        ctx.Text(std::string(value)).FontSize(st.fontSize).Weight(st.valueWeight).TextColor(st.value).Tabular();
      })
      .Height(st.height)
      .AlignItems(ui::Align::Center)
      .BorderBottom(st.ruleWidth, st.rule);
}

ui::Element& kvRow(ui::Context& ctx, std::string_view label, std::string_view value) {
  return kvRow(ctx, style::kvRow(), label, value);
}

// The lambda holds title, st and body by reference, so it has to run before section returns.
void section(ui::Context& ctx, const SectionStyle& st, std::string_view title, Build body) {
  ctx.Key(join("sec-", title))
      .Column([&] {
        ctx.Text(std::string(title)).FontSize(st.titleSize).Weight(st.titleWeight).TextColor(st.title);
        body();
      })
      .Gap(st.gap);
}

void section(ui::Context& ctx, std::string_view title, Build body) { section(ctx, style::section(), title, body); }

void radioCard(ui::Context& ctx, const RadioCardStyle& st, std::string_view key, std::string_view title,
               std::string_view sub, std::string_view value, bool selected, bool enabled, Action action) {
  Color ink = selected ? st.selectedInk : st.ink;
  // Taken before action is moved from. An enabled card with an empty action is not live and ends
  // up in the dimmed branch below.
  bool live = enabled && action;
  ui::Element& e = ctx.Key(std::string(key))
                       .Row([&] {
                         radioDot(ctx, selected);
                         ctx.Column([&] {
                              ctx.Text(std::string(title)).FontSize(st.titleSize).Weight(st.titleWeight).TextColor(ink);
                              // An empty sub or value adds no element, so it leaves no stray
                              // textGap or gap behind.
                              if (!sub.empty()) ctx.Text(std::string(sub)).FontSize(st.subSize).TextColor(st.sub);
                            })
                             .Grow()
                             .MinWidth(0)
                             .Gap(st.textGap);
                         if (!value.empty())
                           ctx.Text(std::string(value))
                               .FontSize(st.valueSize)
                               .Weight(st.valueWeight)
                               .TextColor(ink)
                               .Tabular()
                               .NoWrap();
                       })
                       .Padding(st.padY, st.padX)
                       .Radius(st.radius)
                       .Gap(st.gap)
                       .AlignItems(ui::Align::Center)
                       .Background(selected ? st.selectedFill : st.fill)
                       .Border(st.borderWidth, selected ? st.selectedBorder : st.border)
                       .Label(std::string(title))
                       .Role(ui::Role::RadioButton)
                       .Checked(selected);
  // Selection and liveness are independent: a selected card that isn't live keeps its selected
  // fill and border and is dimmed on top of them.
  if (live) e.Cursor(ui::Cursor::Hand).Inert(!action).OnClick(std::move(action));
  else e.Opacity(st.disabledOpacity).Disabled();
}

void radioCard(ui::Context& ctx, std::string_view key, std::string_view title, std::string_view sub,
               std::string_view value, bool selected, bool enabled, Action action) {
  radioCard(ctx, style::radioCard(), key, title, sub, value, selected, enabled, std::move(action));
}

void checkBox(ui::Context& ctx, const CheckBoxStyle& st, std::string_view key, std::string_view label, bool checked,
              bool disabled, Action action) {
  ui::Element& e = ctx.Key(join("cb-", key))
                       .Row([&] {
                         checkSquare(ctx, st, checked, st.fill);
                         ctx.Text(std::string(label)).FontSize(st.fontSize).TextColor(st.ink);
                       })
                       .Height(st.height)
                       .Gap(st.gap)
                       .AlignItems(ui::Align::Center)
                       .Label(std::string(label))
                       .Role(ui::Role::CheckBox)
                       .Checked(checked);
  // A disabled box never receives the action. One that is enabled but has no action is marked
  // Inert yet not dimmed, unlike radioCard. Inert(!action) is evaluated before the move in
  // OnClick, so it still sees the real action.
  if (disabled) e.Opacity(st.disabledOpacity).Disabled();
  else e.Cursor(ui::Cursor::Hand).Inert(!action).OnClick(std::move(action));
}

void checkBox(ui::Context& ctx, std::string_view key, std::string_view label, bool checked, bool disabled,
              Action action) {
  checkBox(ctx, style::checkBox(), key, label, checked, disabled, std::move(action));
}

// The box has the same size and border width in both states, so toggling doesn't shift the label
// beside it. NoShrink keeps it square when a long label squeezes the row.
ui::Element& checkSquare(ui::Context& ctx, const CheckBoxStyle& st, bool checked, Color uncheckedBg) {
  ui::Element& box = ctx.Box([&] {
                          if (checked) lineIcon(ctx, &icon("check"), st.markSize, st.mark);
                        })
                         .Size(st.box, st.box)
                         .Radius(st.boxRadius)
                         .Center()
                         .NoShrink();
  // The checked border takes the fill colour, so the ring merges into the square.
  if (checked) box.Background(st.checkedFill).Border(st.boxBorder, st.checkedFill);
  else box.Background(uncheckedBg).Border(st.boxBorder, st.ring);
  return box;
}

ui::Element& checkSquare(ui::Context& ctx, bool checked, Color uncheckedBg) {
  return checkSquare(ctx, style::checkBox(), checked, uncheckedBg);
}

ui::Element& outlineButton(ui::Context& ctx, std::string_view label, Action onClick) {
  return button(ctx, style::outlineButton(), join("ob-", label), label, nullptr, false, std::move(onClick));
}

// The tests run in order and the first hit wins: "支付宝或微信" gives "微". The three brand colours are
// the same in both looks, while the fallbacks use the current accentColor.
std::pair<std::string, Color> payBrand(std::string_view name) {
  if (name.find("微信") != std::string_view::npos) return {"微", Color::Hex(0x07C160)};
  if (name.find("支付宝") != std::string_view::npos) return {"支", Color::Hex(0x1677FF)};
  // Upper-casing first lets "usdt" match as well as "USDT".
  if (asciiUpper(name).find("USDT") != std::string::npos) return {"U", Color::Hex(0x26A17B)};
  // Must come before the decoding below, which reads from byte 0.
  if (name.empty()) return {"付", accentColor};
  uint32_t cp = 0;
  size_t len = internal::utf8::Decode(name, 0, cp);
  // Cuts a whole UTF-8 character, not a byte: "银联" gives the three bytes of "银", "Bank" gives "B".
  // If Decode reports length 0, one byte is taken so that the badge text is not empty.
  return {std::string(name.substr(0, len == 0 ? 1 : len)), accentColor};
}

// darkLook is read on each call, so a colour kept across applyLook stays that of the old look.
Color shopPick(std::string_view light, std::string_view dark) { return ui::Color::Parse(darkLook ? dark : light); }

Color shopInk() { return shopPick("#1C2638", "#ECEEF4"); }
Color shopSub() { return shopPick("#52617A", "#A9B0C0"); }
Color shopFaint() { return shopPick("#8490A2", "#8A93A6"); }
Color shopFeat() { return shopPick("#758197", "#A9B0C0"); }

}  // namespace gui
