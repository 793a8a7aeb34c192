#include "gui/kit/shopwidgets.h"

#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/kit/text.h"
#include "toolkit/painter.h"

namespace gui {

namespace {

constexpr float kFlag = 32, kStepButton = 28;
const Color flagInk = Color::Hex(0x3A3F4D);
const Color ring = Color(0, 0, 0, 20);

ui::Element& stepButton(ui::Context& ctx, const std::string& key, const char* glyph, const std::string& label,
                        bool enabled, std::function<void()> onClick) {
  bool hot = enabled && ctx.Hovered(key);
  auto& e = ctx.Key(key)
                .Box([&] { ctx.Text(glyph).FontSize(15).TextColor(textColor); })
                .Size(kStepButton, kStepButton)
                .Center()
                .Label(label)
                .Role(ui::Role::Button)
                .Background(hot ? hoverBg : clearColor);
  if (enabled) e.Cursor(ui::Cursor::Hand).OnClick(std::move(onClick));
  else e.Opacity(0.4f).Disabled();
  return e;
}

}  // namespace

ui::Element& flagCircle(ui::Context& ctx, std::string_view code) {
  const SvgPicture* pic = flag(code);
  const ui::Svg* svg = pic ? &pic->drawable() : nullptr;
  if (!svg || svg->Empty()) {
    return ctx.Box([&] { ctx.Text(asciiUpper(code)).FontSize(12).Weight(500).TextColor(flagInk); })
        .Size(kFlag, kFlag)
        .Radius(kFlag / 2)
        .Background(borderColor)
        .Center()
        .NoShrink();
  }
  return ctx.Box([&] {
           ctx.Picture(*svg).Fit(ui::Fit::Cover).Size(kFlag, kFlag);
           ctx.Box().Inset(0).Radius(kFlag / 2).Border(1, ring).PassThrough();
         })
      .Size(kFlag, kFlag)
      .Radius(kFlag / 2)
      .Clip()
      .NoShrink()
      .Role(ui::Role::Image);
}

ui::Element& dediStepper(ui::Context& ctx, const std::string& key, const std::string& name, int64_t q, int64_t max,
                         std::function<void(int64_t)> onSet) {
  return ctx.Key(key)
      .Row([&] {
        stepButton(ctx, key + "-dec", "\u2212", "减少一个" + name, true,
                   [onSet, q] { onSet(q > 1 ? q - 1 : 0); });
        ctx.Key(key + "-n")
            .Text(itoa(q))
            .FontSize(13)
            .Weight(500)
            .TextColor(textColor)
            .MinWidth(24)
            .AlignText(ui::TextAlign::Center)
            .Tabular();
        stepButton(ctx, key + "-inc", "+", "增加一个" + name, q < max, [onSet, q] { onSet(q + 1); });
      })
      .NoShrink()
      .AlignItems(ui::Align::Center)
      .Border(1, borderColor)
      .Radius(8)
      .Background(cardBg)
      .OnClick([] {});  // the count and a dimmed button between the buttons swallow clicks too
}

ui::Element& pickedCorner(ui::Context& ctx, Color fill) {
  return ctx.Canvas([fill](ui::Painter& p) {
           ui::Path tri;
           tri.MoveTo(24, 0).LineTo(24, 24).LineTo(0, 24).Close();
           p.Fill(tri, fill);
           ui::Path tick;
           tick.MoveTo(14.3f, 18.7f).LineTo(16.4f, 20.8f).LineTo(20.7f, 16.4f);
           ui::Stroke s;
           s.width = 1.6f;
           s.color = Color::Hex(0xFFFFFF);
           s.cap = ui::LineCap::Round;
           s.join = ui::LineJoin::Round;
           p.Draw(tick, s);
         })
      .CacheVersion(fill.r * 65536u + fill.g * 256u + fill.b)
      .Size(24, 24)
      .PassThrough();
}

}  // namespace gui
