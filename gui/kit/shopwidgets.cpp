/*
 * Builds three shop widgets from toolkit elements, with measurements from a style record fetched
 * on each call. None of them keeps state: the stepper is handed the quantity and reports the
 * wanted one through onSet, so the caller must store it and pass it in again for the number to
 * change.
 */
#include "gui/kit/shopwidgets.h"

#include "gui/kit/dedistyles.h"
#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/kit/text.h"
#include "toolkit/painter.h"

namespace gui {

namespace {

ui::Element& stepButton(ui::Context& ctx, const ShopWidgetsStyle& st, const std::string& key, const char* glyph,
                        const std::string& label, bool enabled, std::function<void()> onClick) {
  // A disabled button does not light up under the pointer.
  bool hot = enabled && ctx.Hovered(key);
  auto& e = ctx.Key(key)
                .Box([&] { styledText(ctx, st.glyph, glyph); })
                .Size(st.stepButton, st.stepButton)
                .Center()
                .Label(label)
                .Role(ui::Role::Button)
                .Background(hot ? hoverBg : clearColor);
  if (enabled) e.Cursor(ui::Cursor::Hand).OnClick(std::move(onClick));
  else e.Opacity(st.disabledOpacity).Disabled();
  return e;
}

}  // namespace

ui::Element& flagCircle(ui::Context& ctx, std::string_view code) {
  const ShopWidgetsStyle st = style::shopWidgets();
  const SvgPicture* pic = flag(code);
  const ui::Svg* svg = pic ? &pic->drawable() : nullptr;
  // flag already falls back to the "unknow" picture, so the letters appear when the picture chosen
  // for the code does not parse or has nothing to draw.
  if (!svg || svg->Empty()) {
    return ctx.Box([&] { styledText(ctx, st.flagCode, asciiUpper(code)); })
        .Size(st.flag, st.flag)
        .Radius(st.flag / 2)
        .Background(borderColor)
        .Center()
        .NoShrink();
  }
  return ctx.Box([&] {
           ctx.Picture(*svg).Fit(ui::Fit::Cover).Size(st.flag, st.flag);
           // The ring is a separate box over the picture, which would cover a border beneath it.
           // Half the side as radius makes the square a circle.
           ctx.Box().Inset(0).Radius(st.flag / 2).Border(st.flagRing, st.ring).PassThrough();
         })
      .Size(st.flag, st.flag)
      .Radius(st.flag / 2)
      .Clip()
      .NoShrink()
      .Role(ui::Role::Image);
}

ui::Element& dediStepper(ui::Context& ctx, const std::string& key, const std::string& name, int64_t q, int64_t max,
                         std::function<void(int64_t)> onSet) {
  const ShopWidgetsStyle st = style::shopWidgets();
  return ctx.Key(key)
      .Row([&] {
        // Stays enabled at 0: 2 gives 1, 1 gives 0, and 0 reports 0 again.
        stepButton(ctx, st, key + "-dec", "\u2212", "减少一个" + name, true,
                   [onSet, q] { onSet(q > 1 ? q - 1 : 0); });
        styledText(ctx.Key(key + "-n"), st.count, itoa(q))
            .MinWidth(st.countWidth)
            .AlignText(ui::TextAlign::Center)
            .Tabular();
        // Enabled below max, so q + 1 cannot exceed it. The handlers copy onSet and q because they
        // run after this function has returned.
        stepButton(ctx, st, key + "-inc", "+", "增加一个" + name, q < max, [onSet, q] { onSet(q + 1); });
      })
      .NoShrink()
      .AlignItems(ui::Align::Center)
      .Border(st.stepperBorder, borderColor)
      .Radius(st.stepperRadius)
      .Background(cardBg)
      .OnClick([] {});  // the count and a dimmed button between the buttons swallow clicks too
}

// The triangle joins the top-right, bottom-right and bottom-left corners. The fill, packed into
// one number, is the cache version, so another colour is painted afresh: 0x3366FF is 51 × 65536 +
// 102 × 256 + 255 = 3368703.
ui::Element& pickedCorner(ui::Context& ctx, Color fill) {
  const ShopWidgetsStyle st = style::shopWidgets();
  float side = st.corner;
  return ctx.Canvas([fill, side, width = st.tickWidth](ui::Painter& p) {
           ui::Path tri;
           tri.MoveTo(side, 0).LineTo(side, side).LineTo(0, side).Close();
           p.Fill(tri, fill);
           // The tick's points are measured on a 24-px mark.
           float k = side / 24;
           ui::Path tick;
           // Scaled by k, which is 1 at a side of 24 and 2 at 48. The points lie below the
           // diagonal, on the filled half: 14.3 + 18.7 = 33, more than 24.
           tick.MoveTo(14.3f * k, 18.7f * k).LineTo(16.4f * k, 20.8f * k).LineTo(20.7f * k, 16.4f * k);
           ui::Stroke s;
           s.width = width;
           s.color = Color::Hex(0xFFFFFF);
           s.cap = ui::LineCap::Round;
           s.join = ui::LineJoin::Round;
           p.Draw(tick, s);
         })
      .CacheVersion(fill.r * 65536u + fill.g * 256u + fill.b)
      .Size(side, side)
      .PassThrough();
}

}  // namespace gui
