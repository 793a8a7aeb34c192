#include "gui/kit/storewidgets.h"

#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/kit/text.h"
#include "internal/utf8.h"

namespace gui {

void noteBox(ui::Context& ctx, std::string_view text) {
  ctx.Text(std::string(text))
      .FontSize(12)
      .LineHeight(1.5f)
      .TextColor(mutedColor)
      .Padding(10, 14)
      .Radius(10)
      .Background(insetBg);
}

ui::Element& kvRow(ui::Context& ctx, std::string_view label, std::string_view value) {
  return ctx.Key(join("kv-", label))
      .Row([&] {
        ctx.Text(std::string(label)).FontSize(13).TextColor(mutedColor).Grow();
        ctx.Text(std::string(value)).FontSize(13).Weight(500).TextColor(textColor).Tabular();
      })
      .Height(38)
      .AlignItems(ui::Align::Center)
      .BorderBottom(1, borderColor);
}

void section(ui::Context& ctx, std::string_view title, Build body) {
  ctx.Key(join("sec-", title))
      .Column([&] {
        ctx.Text(std::string(title)).FontSize(13).Weight(500).TextColor(textColor);
        body();
      })
      .Gap(8);
}

void radioCard(ui::Context& ctx, std::string_view key, std::string_view title, std::string_view sub,
               std::string_view value, bool selected, bool enabled, Action action) {
  Color ink = selected ? accentColor : textColor;
  bool live = enabled && action;
  ui::Element& e = ctx.Key(std::string(key))
                       .Row([&] {
                         radioDot(ctx, selected);
                         ctx.Column([&] {
                              ctx.Text(std::string(title)).FontSize(14).Weight(500).TextColor(ink);
                              if (!sub.empty()) ctx.Text(std::string(sub)).FontSize(12).TextColor(mutedColor);
                            })
                             .Grow()
                             .MinWidth(0)
                             .Gap(2);
                         if (!value.empty())
                           ctx.Text(std::string(value)).FontSize(14).Weight(bw(600, 500)).TextColor(ink).Tabular().NoWrap();
                       })
                       .Padding(10, 14)
                       .Radius(12)
                       .Gap(12)
                       .AlignItems(ui::Align::Center)
                       .Background(selected ? selectedBg : cardBg)
                       .Border(1.5f, selected ? selectedBorder : borderColor)
                       .Label(std::string(title))
                       .Role(ui::Role::RadioButton)
                       .Checked(selected);
  if (live) e.Cursor(ui::Cursor::Hand).Inert(!action).OnClick(std::move(action));
  else e.Opacity(0.55f).Disabled();
}

void checkBox(ui::Context& ctx, std::string_view key, std::string_view label, bool checked, bool disabled,
              Action action) {
  ui::Element& e = ctx.Key(join("cb-", key))
                       .Row([&] {
                         checkSquare(ctx, checked, cardBg);
                         ctx.Text(std::string(label)).FontSize(14).TextColor(textColor);
                       })
                       .Height(28)
                       .Gap(10)
                       .AlignItems(ui::Align::Center)
                       .Label(std::string(label))
                       .Role(ui::Role::CheckBox)
                       .Checked(checked);
  if (disabled) e.Opacity(0.5f).Disabled();
  else e.Cursor(ui::Cursor::Hand).Inert(!action).OnClick(std::move(action));
}

ui::Element& checkSquare(ui::Context& ctx, bool checked, Color uncheckedBg) {
  ui::Element& box = ctx.Box([&] {
                          if (checked) lineIcon(ctx, &icon("check"), 14, checkedFg);
                        })
                         .Size(20, 20)
                         .Radius(6)
                         .Center()
                         .NoShrink();
  if (checked) box.Background(checkedBg).Border(1.5f, checkedBg);
  else box.Background(uncheckedBg).Border(1.5f, ringColor);
  return box;
}

ui::Element& outlineButton(ui::Context& ctx, std::string_view label, Action onClick) {
  return button(ctx, style::outlineButton(), join("ob-", label), label, nullptr, false, std::move(onClick));
}

std::pair<std::string, Color> payBrand(std::string_view name) {
  if (name.find("微信") != std::string_view::npos) return {"微", Color::Hex(0x07C160)};
  if (name.find("支付宝") != std::string_view::npos) return {"支", Color::Hex(0x1677FF)};
  if (asciiUpper(name).find("USDT") != std::string::npos) return {"U", Color::Hex(0x26A17B)};
  if (name.empty()) return {"付", accentColor};
  uint32_t cp = 0;
  size_t len = internal::utf8::Decode(name, 0, cp);
  return {std::string(name.substr(0, len == 0 ? 1 : len)), accentColor};
}

Color shopPick(std::string_view light, std::string_view dark) { return ui::Color::Parse(darkLook ? dark : light); }

Color shopInk() { return shopPick("#1C2638", "#ECEEF4"); }
Color shopSub() { return shopPick("#52617A", "#A9B0C0"); }
Color shopFaint() { return shopPick("#8490A2", "#8A93A6"); }
Color shopFeat() { return shopPick("#758197", "#A9B0C0"); }

}  // namespace gui
