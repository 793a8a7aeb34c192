/*
 * Builds a set of sample screens that exercise the toolkit, and brings some of them into a state
 * worth looking at. Get turns a name into a view function; each view first picks the light or dark
 * theme, derives a palette from it and then builds its element tree anew every frame. The form and
 * text screens also change a model, which Get creates and the returned function keeps alive
 * between frames. Prepare then drives a harness showing the same screen by keys and positions, so
 * keys and some sizes in the views must stay in step with it.
 */
#include "toolkit/demo/demo.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/painter.h"
#include "toolkit/testing/harness.h"

namespace ui::demo {

namespace {

// Our own small line icons (24 × 24, stroked in the current colour).
const char kCheckSvg[] =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' stroke='currentColor' "
    "stroke-width='2' stroke-linecap='round' stroke-linejoin='round'><circle cx='12' cy='12' r='9'/>"
    "<path d='M8 12.5l2.5 2.5L16 9.5'/></svg>";
// The stroke is currentColor, so the icon takes the text colour of the element that shows it.
const char kBoltSvg[] =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' stroke='currentColor' "
    "stroke-width='2' stroke-linejoin='round'><path d='M13 2L4 14h7l-1 8 9-12h-7z'/></svg>";
// A circle, a horizontal line and two mirrored curves from top to bottom. The space at the end of
// the second literal matters: it keeps the numbers -3 and 3.5 apart where the two pieces of the
// path join.
const char kGlobeSvg[] =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' stroke='currentColor' "
    "stroke-width='1.8'><circle cx='12' cy='12' r='9'/><path d='M3 12h18M12 3c3 3.5 3 14.5 0 18M12 3c-3 "
    "3.5-3 14.5 0 18'/></svg>";
// A three-band flag in its own colours.
const char kFlagSvg[] =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 36 24'><rect width='36' height='24' fill='#1f4fbf'/>"
    "<rect y='8' width='36' height='8' fill='#ffffff'/><rect y='16' width='36' height='8' fill='#d22f27'/>"
    "<circle cx='18' cy='12' r='3' fill='#f3c21b'/></svg>";

// The lookup compares addresses, not characters: passing the same array again finds its entry,
// while an equal text stored elsewhere would be parsed and kept a second time. Callers therefore
// pass the constant arrays of this namespace.
const Svg& Icon(const char* text) {
  // One parse per icon for the process.
  static std::vector<std::pair<const char*, Svg>> cache;
  for (auto& [t, s] : cache)
    if (t == text) return s;
  // A text that does not parse is stored as an empty Svg, so the failure is remembered and not
  // tried again on each frame.
  cache.emplace_back(text, Svg::Parse(text).value_or(Svg()));
  return cache.back().second;
}

// A made-up photo: a sky gradient with a sun and hills.
const Bitmap& Photo() {
  // The lambda runs once, at the first call, and later calls return the same bitmap.
  static const Bitmap b = [] {
    const int w = 160, h = 100;
    std::vector<uint8_t> px(size_t(w * h * 4));
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        // Rows lie one after another from the top, four bytes a pixel: pixel (2, 1) starts at byte
        // (160 + 2) * 4 = 648.
        uint8_t* p = &px[size_t((y * w + x) * 4)];
        // t goes from 0 in the top row to 0.99 in the last. Halfway down, at y = 50, the sky is
        // (150, 180, 220).
        float t = float(y) / h;
        float r = 90 + 120 * t, g = 150 + 60 * t, bl = 240 - 40 * t;
        float dx = float(x - 115), dy = float(y - 30);
        // Later colours replace earlier ones, so the sun covers the sky and the hills would cover
        // the sun. They do not meet: the sun ends above y = 44 and the hills rise no higher than
        // 58.
        if (dx * dx + dy * dy < 14 * 14) r = 255, g = 214, bl = 90;
        // The edge of the hills swings 12 around row 70, between 58 and 82.
        float hill = 70 + 12 * std::sin(float(x) / 18.0f);
        if (float(y) > hill) r = 60, g = 140 - float(y - 70), bl = 80;
        // Converting a float outside 0 to 255 to a byte is undefined in C++, so the clamp must
        // stay if the colour formulas change.
        p[0] = uint8_t(std::clamp(r, 0.0f, 255.0f));
        p[1] = uint8_t(std::clamp(g, 0.0f, 255.0f));
        p[2] = uint8_t(std::clamp(bl, 0.0f, 255.0f));
        p[3] = 255;
      }
    }
    return Bitmap::FromRgba(w, h, px.data());
  }();
  return b;
}

// Sets the theme for the frame being built and returns it for Colors. The views call it before
// they create elements, so the palette and the toolkit's own theme agree within a frame.
Theme PickTheme(Context& ctx) {
  Theme t = ctx.SystemDark() ? Theme::Dark() : Theme::Light();
  ctx.SetTheme(t);
  return t;
}

// Colors fills this by position and all fields have one type, so a field added or moved here
// without the same change in both lists there would silently swap colours.
struct Palette {
  Color page, card, inset, border, text, muted, accent, accentSoft, danger, success;
};

// accentSoft differs in kind between the themes: in the dark one it has an alpha of 46 and lets
// the surface beneath show through, in the light one it is opaque.
Palette Colors(const Theme& t) {
  if (t.dark)
    return {Color::Hex(0x13151A), Color::Hex(0x1A1D24), Color::Hex(0x23272F), Color::Hex(0x2A303B),
            Color::Hex(0xECEEF4), Color::Hex(0xA9B0C0), Color::Hex(0x7C9BFF), Color(0x4D, 0x6B, 0xF2, 46),
            Color::Hex(0xF87171), Color::Hex(0x4ADE80)};
  return {Color::Hex(0xF4F5F8), Color::Hex(0xFFFFFF), Color::Hex(0xF0F1F5), Color::Hex(0xE4E6EC),
          Color::Hex(0x1D1D1F), Color::Hex(0x6B7080), Color::Hex(0x3366FF), Color::Hex(0xEAF0FF),
          Color::Hex(0xDC2626), Color::Hex(0x16A34A)};
}

// A titled panel. body runs inside the column right after the title, so whatever it creates lands
// below it. The key comes from the title, so cards in one view need different titles. The element
// is returned to let a caller add to its layout, as TextView does with Grow and Basis.
Element& Card(Context& ctx, const Palette& c, const std::string& title, FnRef<void()> body) {
  // The shadow's strength follows the theme through the text colour: light text on dark has a red
  // of 0xEC, above 128, and gets alpha 90; dark text has 0x1D and gets 18.
  return ctx.Key("card-" + title)
      .Column([&] {
        ctx.Text(title).FontSize(12).Weight(600).TextColor(c.muted).LetterSpacing(0.4f);
        body();
      })
      .Padding(14, 16)
      .Gap(10)
      .Radius(14)
      .Background(c.card)
      .Border(1, c.border)
      .Shadow(0, 2, 8, 0, Color(20, 30, 60, c.text.r > 128 ? 90 : 18));
}

// Has no model: the same theme gives the same tree each frame, and what scrolls or is hovered is
// kept by the toolkit under the keys. The text colour set on the outermost column is the one that
// texts without a colour of their own show.
void StyleView(Context& ctx) {
  Theme t = PickTheme(ctx);
  Palette c = Colors(t);
  ctx.Column([&] {
       // Header with a gradient title strip and a drag area.
       ctx.Key("head")
           .Row([&] {
             ctx.Icon(Icon(kBoltSvg)).Size(22, 22).TextColor(Color::Hex(0xFFFFFF));
             ctx.Column([&] {
                  ctx.Text("Toolkit demo 工具包演示").FontSize(18).Weight(700).TextColor(Color::Hex(0xFFFFFF));
                  ctx.Text("every style property in one view").FontSize(12).TextColor(Color(255, 255, 255, 200));
                })
                 .Gap(2)
                 .Grow();
             // NoShrink keeps the pill whole when the header gets narrow; the title column beside
             // it, which grows, has to give way instead.
             ctx.Key("head-pill")
                 .Row([&] { ctx.Text("PRO").FontSize(11).Weight(700).LetterSpacing(1); })
                 .Padding(3, 10)
                 .Radius(10)
                 .Background(Color(255, 255, 255, 60))
                 .NoShrink()
                 .TextColor(Color::Hex(0xFFFFFF))
                 .Cursor(Cursor::Hand)
                 .OnClick([] {});
           })
           .AlignItems(Align::Center)
           .Gap(12)
           .Padding(14, 18)
           .Radius(16)
           .Gradient(100, {{0, Color::Hex(0x3366FF)}, {0.55f, Color::Hex(0x7C4DFF)}, {1, Color::Hex(0xE0467C)}})
           .DragArea();

       // Nine cards in three columns, filled row by row in the order they are created here, so
       // adding one in the middle moves those after it.
       ctx.Grid(3, [&] {
            Card(ctx, c, "BORDERS & RADIUS", [&] {
              ctx.Row([&] {
                   ctx.Box().Size(44, 44).Radius(10).Border(2, c.accent);
                   ctx.Box()
                       .Size(44, 44)
                       .BorderTop(3, c.danger)
                       .BorderRight(3, c.success)
                       .BorderBottom(3, c.accent)
                       .BorderLeft(3, Color::Hex(0xF59E0B))
                       .Radius(8);
                   ctx.Box().Size(44, 44).BorderBottom(3, c.accent).Background(c.inset);
                   // A radius of 22 is half of 44, which makes the square a circle.
                   ctx.Box().Size(44, 44).Radius(22).Background(c.accentSoft).Border(1.5f, c.accent);
                 })
                  .Gap(10);
            });
            Card(ctx, c, "SHADOWS", [&] {
              ctx.Row([&] {
                   ctx.Box().Size(44, 44).Radius(12).Background(c.card).Shadow(0, 6, 16, 0, Color(20, 30, 60, 70));
                   // Two shadows on one box: the first has no offset and no blur and a spread of
                   // 1, so it reads as a thin outline, and the second adds a soft drop below.
                   ctx.Box()
                       .Size(44, 44)
                       .Radius(12)
                       .Background(c.card)
                       .Shadow(0, 0, 0, 1, Color(120, 130, 150, 90))
                       .Shadow(0, 1, 2, 0, Color(20, 30, 60, 40));
                   // The spread of -4 makes the shadow smaller than the disc, so it shows mainly
                   // below, where the offset of 10 moves it.
                   ctx.Box().Size(44, 44).Radius(22).Background(c.accent).Shadow(0, 10, 14, -4, Color(51, 102, 255, 140));
                   ctx.Box().Size(44, 44).Radius(4).Border(1, c.border).Shadow(4, 4, 0, 0, c.accentSoft);
                 })
                  .Gap(12)
                  .Padding(0, 0, 8, 0);
            });
            Card(ctx, c, "GRADIENTS & OPACITY", [&] {
              ctx.Row([&] {
                   ctx.Box().Size(44, 44).Radius(10).Gradient(0, {{0, c.accent}, {1, c.success}});
                   ctx.Box().Size(44, 44).Radius(10).Gradient(135, {{0, Color::Hex(0xF59E0B)}, {0.5f, c.danger}, {1, Color::Hex(0x7C4DFF)}});
                   // The opacity is set on the row, not on the discs. The second disc starts 12
                   // before the first ends; if each were faded alone, the first would show through
                   // the second where they overlap.
                   ctx.Row([&] {
                        ctx.Box().Size(26, 26).Radius(13).Background(c.danger);
                        ctx.Box().Size(26, 26).Radius(13).Background(c.accent).MarginLeft(-12);
                      })
                       .Opacity(0.5f);
                 })
                  .Gap(10)
                  .AlignItems(Align::Center);
            });

            Card(ctx, c, "TEXT", [&] {
              ctx.Row([&] {
                   for (int w : {300, 400, 500, 600, 700, 900})
                     ctx.Text(std::to_string(w)).Weight(w).FontSize(15);
                 })
                  .Gap(8)
                  .Wrap();
              ctx.Text("Wrapping text breaks within the width, and 中文文本也能在任意字符之间换行。")
                  .FontSize(13)
                  .LineHeight(1.5f)
                  .TextColor(c.muted);
              ctx.Text("A line that is far too long to fit is cut at the end with an ellipsis")
                  .Ellipsis()
                  .FontSize(13);
              ctx.Row([&] {
                   // The line break in the string is kept, so this text is two lines of 16, 32
                   // high.
                   ctx.Text("Hard\nbreaks").FontSize(12).LineHeightPx(16);
                   ctx.Text("monospace 0123").Mono().FontSize(12);
                   ctx.Text("underlined").Underline().TextColor(c.accent).FontSize(12);
                 })
                  .Gap(12)
                  .AlignItems(Align::Start);
              ctx.Text("S P A C E D").LetterSpacing(3).FontSize(11).TextColor(c.muted);
            });
            Card(ctx, c, "ALIGNMENT", [&] {
              // The background marks the extent of each text's box, which makes it visible where
              // the alignment puts the words inside it.
              for (TextAlign a : {TextAlign::Start, TextAlign::Center, TextAlign::End})
                ctx.Text(a == TextAlign::Start ? "start" : a == TextAlign::Center ? "centre" : "end")
                    .AlignText(a)
                    .FontSize(12)
                    .Background(c.inset)
                    .Padding(2, 6)
                    .Radius(4);
              ctx.Row([&] {
                   ctx.Text("Baseline").FontSize(22).Weight(600);
                   ctx.Text("12px").FontSize(12).TextColor(c.muted);
                   ctx.Text("16").FontSize(16).Tabular();
                 })
                  .AlignItems(Align::Baseline)
                  .Gap(6)
                  .BorderBottom(1, c.border);
              ctx.Row([&] {
                   // Height 34 less padding of 2 on both sides leaves 30. The first three boxes
                   // stay at their minimum of 14 and sit 0, 8 and 16 from the top; the stretched
                   // one fills all 30.
                   for (Align a : {Align::Start, Align::Center, Align::End, Align::Stretch})
                     ctx.Box().Width(14).MinHeight(14).Radius(4).AlignSelf(a).Background(c.accent);
                 })
                  .Height(34)
                  .Gap(6)
                  .Padding(2)
                  .Radius(6)
                  .Background(c.inset);
            });
            Card(ctx, c, "TABULAR FIGURES", [&] {
              // The samples mix narrow and wide digits, so the colons line up from row to row only
              // if the digits share one width.
              for (const char* v : {"01:11:11", "88:48:08", "10:00:01"})
                ctx.Text(v).Tabular().FontSize(16).Mono();
              ctx.Row([&] {
                   ctx.Text("111.11").Tabular().FontSize(14);
                   ctx.Text("999.99").Tabular().FontSize(14);
                 })
                  .Gap(10);
            });

            Card(ctx, c, "PICTURES", [&] {
              ctx.Row([&] {
                   // Icon fills the drawing with the text colour, so TextColor decides how it
                   // looks; the flag below goes through Picture to keep its own colours.
                   ctx.Icon(Icon(kCheckSvg)).Size(24, 24).TextColor(c.success);
                   ctx.Icon(Icon(kGlobeSvg)).Size(24, 24).TextColor(c.accent);
                   ctx.Picture(Icon(kFlagSvg)).Size(36, 24).Radius(4).Border(1, Color(0, 0, 0, 26));
                   // Cover fills the square and crops the rest: the 160 by 100 photo is scaled by
                   // 0.48 to 76.8 by 48 and loses its sides. The radius of 24 makes the result
                   // round.
                   ctx.Picture(Photo()).Size(48, 48).Fit(Fit::Cover).Radius(24);
                   // Contain shows the whole photo: scaled by 0.4 it is 64 by 40, and the inset
                   // background shows in the 8 of height left over.
                   ctx.Picture(Photo()).Size(64, 48).Fit(Fit::Contain).Background(c.inset).Radius(6);
                 })
                  .Gap(10)
                  .AlignItems(Align::Center);
            });
            Card(ctx, c, "CANVAS", [&] {
              // The palette is captured by value because the toolkit keeps this function and calls
              // it to paint, when the locals of StyleView may be gone.
              ctx.Canvas([c](Painter& p) {
                   Size a = p.Area();
                   Path ring;
                   ring.Arc(30, 30, 22, -1.5708f, 4.2f);
                   p.Draw(ring, Stroke{6, c.accent, {}, 0, LineCap::Round});
                   p.FillCircle(30, 30, 10, c.accentSoft);
                   Path wave;
                   wave.MoveTo(70, 40);
                   // 41 points, 3 apart, carry the wave from x = 70 to 190, with y between 18 and
                   // 42, inside the canvas height of 60.
                   for (int i = 0; i <= 40; i++) wave.LineTo(70 + float(i) * 3, 30 + 12 * std::sin(float(i) / 4));
                   p.Draw(wave, Stroke{1.6f, c.danger, {4, 5}, 2});
                   Path tri;
                   // Measured from the right edge, so the triangle keeps to that side whatever
                   // width the card gets.
                   tri.MoveTo(a.w - 40, 52).LineTo(a.w - 20, 12).LineTo(a.w - 4, 52).Close();
                   p.Fill(tri, c.success.WithAlpha(120));
                   TextStyle ts;
                   ts.size = 11;
                   // Marks the size as the field given in this style; a further field assigned
                   // here needs its own flag as well.
                   ts.set = TextStyle::kSize;
                   p.DrawText("canvas", 70, 46, ts);
                 })
                  .Height(60)
                  .CacheVersion(1);
            });
            Card(ctx, c, "CLIP & ABSOLUTE", [&] {
              ctx.Row([&] {
                   ctx.Box([&] {
                        // The disc of 80 starts 30 outside the corner, so it reaches only 50 into
                        // the box, and the rounded clip cuts off the rest.
                        ctx.Box().Size(80, 80).Radius(40).Background(c.accent).Top(-30).Left(-30);
                        ctx.Text("clipped").FontSize(11).Bottom(6).Right(8).TextColor(c.muted);
                      })
                       .Size(90, 56)
                       .Radius(14)
                       .Clip()
                       .Background(c.inset);
                   // Unlike the box before it this one does not clip, so the dot that sticks out 1
                   // past its corner stays whole.
                   ctx.Box([&] {
                        ctx.Icon(Icon(kGlobeSvg)).Size(22, 22);
                        ctx.Box().Size(8, 8).Radius(4).Background(Color::Hex(0xEF4444)).Top(-1).Right(-1);
                      })
                       .Size(22, 22);
                   ctx.Box().Width(40).AspectRatio(2).Background(c.accentSoft).Radius(4);
                 })
                  .Gap(14)
                  .AlignItems(Align::Center);
            });
          })
           .Gap(12);

       // Flex row: grow, shrink, basis, min/max, justify, negative margin and dividers.
       ctx.Row([&] {
            // The first two boxes start from 0 and share the free width 1 to 2; the last asks for
            // 200 but is held at 80. With 500 inside the padding, three gaps of 6, the 60 and the
            // 80 leave 342, which gives 114 and 228.
            ctx.Key("flex")
                .Row([&] {
                  ctx.Box().Basis(0).Grow(1).Height(28).Background(c.accentSoft);
                  ctx.Box().Basis(0).Grow(2).Height(28).Background(c.accent).Opacity(0.7f);
                  ctx.Box().Width(60).MinWidth(40).Height(28).Background(c.inset);
                  ctx.Box().Basis(200).MaxWidth(80).Height(28).Background(c.success).Opacity(0.6f);
                })
                .Gap(6)
                .Grow()
                .Padding(8)
                .Radius(10)
                .Border(1, c.border);
            // The clip is what keeps the rows' square backgrounds and the dividers inside the
            // rounded border.
            ctx.Key("table")
                .Column([&] {
                  for (int i = 0; i < 3; i++)
                    ctx.Row([&] {
                         ctx.Text("row " + std::to_string(i + 1)).FontSize(12);
                         ctx.Text(std::to_string((i + 1) * 1250)).FontSize(12).Tabular().TextColor(c.muted);
                       })
                        .Justify(Justify::SpaceBetween)
                        .Padding(4, 10)
                        .Background(i == 1 ? c.accentSoft : Color());
                })
                .Width(220)
                .Radius(10)
                .Clip()
                .Border(1, c.border)
                .Dividers(1, c.border);
          })
           .Gap(12)
           .AlignItems(Align::Start);

       // The vertical padding alone makes 12 rows at least 144 high, more than the maximum of 110,
       // so this area overflows and scrolls whatever the font's line height is.
       ctx.Key("scroll")
           .Scroll([&] {
             for (int i = 0; i < 12; i++)
               ctx.Row([&] {
                    ctx.Box().Size(8, 8).Radius(4).Background(i % 3 ? c.accent : c.danger);
                    ctx.Text("Scrolling item " + std::to_string(i + 1) + " · 滚动条可以拖动").FontSize(12);
                  })
                   .Gap(8)
                   .AlignItems(Align::Center)
                   .Padding(6, 10);
           })
           .MaxHeight(110)
           .Radius(10)
           .Border(1, c.border)
           .Background(c.card)
           .Padding(0, 16, 0, 0);
     })
      .Grow()
      .Padding(16)
      .Gap(12)
      .Background(c.page)
      .TextColor(c.text);
}

// ---- Inputs ----

struct FormState {
  // The inputs edit these strings in place and between frames, so the state has to outlive the
  // view call; the pointer held by the function Get returns sees to that.
  std::string email = "me@example.com";
  std::string password = "hunter22";
  std::string nickname = "小明";
  std::string code;
  std::string rules = "DOMAIN-SUFFIX,example.com,DIRECT\nIP-CIDR,10.0.0.0/8,DIRECT\n# 注释：每行一条";
  bool remember = true;
  // Goes up both when the email field is submitted and when the login button is clicked.
  int submits = 0;
};

// Puts a caption over whatever body creates. The key is made from the label, so two fields in the
// same scope need different labels to keep their state apart.
void Labeled(Context& ctx, const std::string& label, FnRef<void()> body) {
  ctx.Key("f-" + label)
      .Column([&] {
        ctx.Text(label).FontSize(13).Weight(600);
        body();
      })
      .Gap(8);
}

// Gives an input already created its common look and returns it for further settings. key must be
// the one that input was created with: it is used to ask for the focus, and with another key the
// accent border would not follow the caret.
Element& FieldLook(Context& ctx, Element& e, const Palette& c, const std::string& key) {
  return e.Height(44).Padding(0, 14).Radius(10).FontSize(15).Background(c.card).Border(1, ctx.Focused(key) ? c.accent : c.border);
}

// The click and submit handlers run after this function has returned. They may capture by
// reference because they touch only st, which lives as long as the view; a local such as c must
// not be used in them that way.
void FormView(Context& ctx, FormState& st) {
  Theme t = PickTheme(ctx);
  Palette c = Colors(t);
  ctx.Column([&] {
       ctx.Key("auth")
           .Column([&] {
             ctx.Column([&] {
                  ctx.Text("沃恩加速器").FontSize(26).Weight(700).LineHeightPx(32);
                  ctx.Text("欢迎回来，请登录你的账户").FontSize(13).TextColor(c.muted);
                })
                 .Gap(6);
             ctx.Key("auth-msg")
                 .Text("密码已重设，请用新密码登录")
                 .FontSize(13)
                 .Padding(10, 12)
                 .Radius(10)
                 .Role(Role::Status)
                 .TextColor(c.success)
                 .Background(c.success.WithAlpha(28));
             Labeled(ctx, "邮箱", [&] {
               FieldLook(ctx, ctx.Key("in-邮箱").Input(st.email), c, "in-邮箱")
                   .Placeholder("请输入邮箱")
                   .Label("邮箱")
                   .Autofill(Autofill::Email)
                   .OnSubmit([&] { st.submits++; });
             });
             Labeled(ctx, "密码", [&] {
               FieldLook(ctx, ctx.Key("in-密码").Input(st.password), c, "in-密码")
                   .Placeholder("至少 8 位字符")
                   .Masked()
                   .Label("密码")
                   .Autofill(Autofill::CurrentPassword);
             });
             ctx.Row([&] {
                  Labeled(ctx, "昵称", [&] {
                    // AutoFocus is what Prepare counts on: it sends its composing text without
                    // clicking a field first, so that text goes to this one.
                    FieldLook(ctx, ctx.Key("in-昵称").Input(st.nickname), c, "in-昵称").Label("昵称").AutoFocus();
                  });
                  Labeled(ctx, "邮箱验证码", [&] {
                    FieldLook(ctx, ctx.Key("in-邮箱验证码").Input(st.code), c, "in-邮箱验证码")
                        .Placeholder("6 位验证码")
                        .MaxLength(6)
                        .Label("邮箱验证码")
                        .Autofill(Autofill::OneTimeCode);
                  });
                })
                 .Gap(12);
             ctx.Key("f-rules").Column([&] {
               ctx.Text("直连域名").FontSize(13).Weight(600);
               ctx.Key("dd-text")
                   .TextArea(st.rules)
                   .Height(96)
                   .Padding(8, 12)
                   .Radius(10)
                   .Background(c.inset)
                   .Border(1, c.border)
                   .Family("Menlo")
                   .FontSize(13)
                   .Label("直连域名");
             }).Gap(8);
             ctx.Row([&] {
                  // The whole row is the check box: role, label, state and click sit on it, so the
                  // caption can be clicked too. The click flips the model only, and the next build
                  // draws the new state.
                  ctx.Key("remember")
                      .Row([&] {
                        ctx.Box([&] {
                             // The mark exists only while the option is on; the surrounding box
                             // has a fixed size, so the caption does not move when it comes and
                             // goes.
                             if (st.remember) ctx.Box().Size(8, 8).Radius(2).Background(Color::Hex(0xFFFFFF));
                           })
                            .Size(16, 16)
                            .Radius(4)
                            .Center()
                            .Background(st.remember ? c.accent : c.card)
                            .Border(1.5f, st.remember ? c.accent : c.border);
                        ctx.Text("记住密码").FontSize(13);
                      })
                      .Gap(8)
                      .AlignItems(Align::Center)
                      .Cursor(Cursor::Hand)
                      .Role(Role::CheckBox)
                      .Label("记住密码")
                      .Checked(st.remember)
                      .OnClick([&] { st.remember = !st.remember; });
                  // Takes the free width, which pushes the link to the right end.
                  ctx.Spacer();
                  // The link sits in a paragraph of its own because a Run is a piece of a
                  // paragraph only inside one; elsewhere it is plain text.
                  ctx.Paragraph([&] { ctx.Key("link-forgot").Run("忘记密码？").Link("https://example.com/reset"); })
                      .FontSize(13)
                      .Weight(500)
                      .TextColor(c.accent);
                })
                 .AlignItems(Align::Center);
             ctx.Key("primary-登录")
                 .Box([&] { ctx.Text("登录").FontSize(15).Weight(500).TextColor(Color::Hex(0xFFFFFF)); })
                 .Height(46)
                 .Radius(10)
                 .Center()
                 .Background(c.accent)
                 .Cursor(Cursor::Hand)
                 .Label("登录")
                 .OnClick([&] { st.submits++; });
           })
           .Width(440)
           .Padding(32)
           .Gap(16)
           .Radius(20)
           .Border(1, c.border)
           .Background(c.card)
           .Shadow(0, 12, 40, 0, Color(20, 30, 60, t.dark ? 90 : 15))
           .Role(Role::Dialog)
           .Label("登录");
     })
      .Grow()
      .Center()
      .Background(c.page)
      .TextColor(c.text);
}

// ---- Rich text, layers, animation, drops ----

struct TextState {
  // Starts open, so the popover is there in the first frame without a click.
  bool popOpen = true;
  bool dragOver = false;
  // Empty until a drop; the drop zone shows its hint as long as it is.
  std::string dropped;
};

// The dot of the "i" is a line only 0.01 long: its round caps turn it into a dot as wide as the
// stroke, and without them it would all but vanish.
const char kInfoSvg[] =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' stroke='currentColor' "
    "stroke-width='2' stroke-linecap='round'><circle cx='12' cy='12' r='9'/><path d='M12 11v5M12 8h.01'/></svg>";

// Layers, animation and drops come on top of the page text here. As in FormView, the handlers kept
// by the toolkit capture by reference and touch only st, which outlives the frame.
void TextView(Context& ctx, TextState& st) {
  Theme t = PickTheme(ctx);
  Palette c = Colors(t);
  ctx.Column([&] {
       Card(ctx, c, "RICH TEXT", [&] {
         ctx.Key("rt-head").Paragraph([&] { ctx.Run("系统代理和虚拟网卡都没开"); }).FontSize(20).Weight(600);
         // The paragraph sets the muted colour for all its runs; a run that needs to stand out
         // overrides it, as the one with the inset background does.
         ctx.Key("rt-warn")
             .Paragraph([&] {
               ctx.Run("这样连上后，电脑上的软件都不会走加速。只有手动把代理设成 ");
               ctx.Run("127.0.0.1:7897").TextColor(c.text).Background(c.inset);
               ctx.Run(" 的软件才能用。不清楚怎么设置的话，建议先开启");
               ctx.Run("系统代理").Weight(700);
               ctx.Run("，或者虚拟网卡。");
             })
             .FontSize(14)
             .LineHeight(1.7f)
             .TextColor(c.muted);
         // The line height is fixed at 24 in spite of the large run, and Prepare aims its
         // selection drag at the second line by that number. Changing it, or the text's length,
         // means checking the drag there.
         ctx.Key("rt-notice")
             .Paragraph([&] {
               ctx.Run("•  公告正文里的链接：");
               ctx.Key("rt-link").Run("查看详情").Link("https://example.com/notice/1").TextColor(c.accent);
               ctx.Run("，以及一段可以用鼠标选中并复制的文字 (selectable text, copy with Ctrl+C).");
               ctx.Run(" Big").FontSize(22).Weight(700);
               ctx.Run(" and small").FontSize(11);
               ctx.Run(" on one baseline; <b>markup</b> stays text.");
             })
             .Selectable()
             .FontSize(14)
             .LineHeightPx(24)
             .PaddingLeft(20);
       });
       ctx.Row([&] {
            Card(ctx, c, "POPOVER & TOOLTIP", [&] {
              ctx.Row([&] {
                   ctx.Text("代理模式").FontSize(14).TextColor(c.muted);
                   // This key is the popover's anchor and is repeated in the Popover call below;
                   // the two must stay equal for the panel to find its place.
                   ctx.Key("tip-代理模式")
                       .Box([&] { ctx.Icon(Icon(kInfoSvg)).Size(14, 14); })
                       .Size(20, 20)
                       .Radius(10)
                       .Center()
                       .NoShrink()
                       .Cursor(Cursor::Hand)
                       .Role(Role::Button)
                       .Label("代理模式说明")
                       .Background(st.popOpen ? c.border : Color())
                       .OnClick([&] { st.popOpen = !st.popOpen; });
                   ctx.Spacer();
                   // Prepare rests the pointer on this key, which brings up both the background
                   // read through Hovered and the tooltip.
                   ctx.Key("test-node")
                       .Box([&] { ctx.Icon(Icon(kBoltSvg)).Size(18, 18).TextColor(c.muted); })
                       .Size(32, 32)
                       .Radius(8)
                       .Center()
                       .Cursor(Cursor::Hand)
                       .Tooltip("单独测速")
                       .Label("测速")
                       .Background(ctx.Hovered("test-node") ? c.inset : Color())
                       .OnClick([] {});
                 })
                  .Gap(6)
                  .AlignItems(Align::Center)
                  .Height(120)
                  .AlignItems(Align::Start);
            }).Grow().Basis(0);
            // This card and the one before it grow from a basis of 0, so they share the row's
            // width equally whatever they contain.
            Card(ctx, c, "ANIMATION", [&] {
              ctx.Row([&] {
                   ctx.Spinner().FontSize(22).TextColor(c.accent);
                   ctx.Spinner().FontSize(16).TextColor(c.muted);
                   // Opacity runs from 0.5 to 1 as pulse goes from 0 to 1, being 0.75 at a pulse
                   // of 0.5, then falls back to 0.5 at once when the loop starts again. Reading
                   // the value is what keeps the frames coming.
                   float pulse = ctx.Loop("pulse", std::chrono::seconds(1), Easing::EaseInOut);
                   ctx.Icon(Icon(kBoltSvg)).Size(20, 20).TextColor(c.accent).Opacity(0.5f + 0.5f * pulse);
                 })
                  .Gap(16)
                  .AlignItems(Align::Center);
            }).Grow().Basis(0);
          })
           .Gap(12)
           .AlignItems(Align::Start);
       Card(ctx, c, "FILE DROP", [&] {
         // Read before the zone is built, so it tells of the drag as the last frame left it, and
         // the border and background below both use the one answer.
         bool over = ctx.DragHover("import-zone");
         ctx.Key("import-zone")
             .DropZone([&] {
               // Shows the dropped path once there is one. The drop handler keeps the first path
               // only, so dropping several files shows a single name; the ellipsis cuts a long
               // path.
               ctx.Text(st.dropped.empty() ? "点击选择文件，或把文件拖到这里" : st.dropped).FontSize(14).Weight(500).Ellipsis();
               ctx.Text("文件大小不超过 1MB").FontSize(12).TextColor(c.muted);
             })
             .Padding(22, 16)
             .Radius(12)
             .Gap(6)
             .AlignItems(Align::Center)
             .Border(1.5f, over ? c.accent : c.border)
             .Background(over ? c.accentSoft : c.inset)
             .Label("选择规则文件")
             .OnDrop([&](const std::vector<std::string>& paths) { st.dropped = paths.front(); });
       });
       // The close handler does nothing, so a press outside or Escape leaves the panel open and
       // only the anchor's click toggles it. Prepare relies on this, because its drag over the
       // notice text presses outside the panel. The panel's colours are fixed and do not follow
       // the theme.
       if (st.popOpen)
         ctx.Key("tip-pop")
             .Popover("tip-代理模式", [] {}, [&] {
               ctx.Text("代理模式").FontSize(13).Weight(600).MarginBottom(2);
               ctx.Text("规则模式（推荐）").FontSize(12).Weight(600).LineHeight(1.5f);
               ctx.Text("自动识别需要代理的网站和应用，其余直接联网。节省流量，适合日常使用。").FontSize(12).LineHeight(1.5f);
             })
             .Width(300)
             .Padding(10, 12)
             .Radius(10)
             .Background(Color::Hex(0x0E1222))
             .Border(1, Color::Hex(0x31353C))
             .Shadow(0, 8, 24, 0, Color(0, 0, 0, 115))
             .TextColor(Color::Hex(0xE8ECF5));
     })
      .Grow()
      .Padding(16)
      .Gap(12)
      .Background(c.page)
      .TextColor(c.text);
}

// Fixes the row count, since a View takes nothing but the context; CanvasView does the same for
// the dots.
void ListView(Context& ctx) { ListRows(ctx, 1000); }
void CanvasView(Context& ctx) { DotCanvas(ctx, 3000); }

}  // namespace

// Creates every row on every frame, also those out of view, so the cost of a build grows with
// rows; Context::List is the variant that builds only what shows. A count of 0 leaves an empty
// scroll area.
void ListRows(Context& ctx, int rows) {
  Theme t = PickTheme(ctx);
  Palette c = Colors(t);
  const Svg& icon = Icon(kGlobeSvg);
  ctx.Column([&] {
       ctx.Key("list")
           .Scroll([&] {
             // One buffer serves the key, the name and the delay of each row. That works because
             // Key and Text take a std::string, which copies the characters before the next
             // snprintf overwrites them, and because the nested lambdas run at once.
             char buf[64];
             for (int i = 0; i < rows; i++) {
               std::snprintf(buf, sizeof buf, "row-%d", i);
               ctx.Key(buf)
                   .Row([&] {
                     ctx.Icon(icon).Size(18, 18).TextColor(c.muted).NoShrink();
                     std::snprintf(buf, sizeof buf, "Node %d · 节点 %d", i, i % 97);
                     // The name takes the free width and, with a minimum of 0, may shrink below
                     // its text, which is then cut with an ellipsis. Icon and delay thus keep
                     // their places in a narrow window.
                     ctx.Text(buf).Ellipsis().Grow().Shrink(1).MinWidth(0);
                     // Invented but repeatable values between 20 and 319: row 10 gives 370 % 300 =
                     // 70, so 90 ms.
                     std::snprintf(buf, sizeof buf, "%d ms", 20 + (i * 37) % 300);
                     ctx.Row([&] { ctx.Text(buf).FontSize(12).Tabular(); })
                         .Padding(2, 8)
                         .Radius(9)
                         .Background(c.accentSoft)
                         .TextColor(c.accent);
                   })
                   .Height(40)
                   .Padding(0, 12)
                   .Gap(10)
                   .AlignItems(Align::Center)
                   .Cursor(Cursor::Hand)
                   .OnClick([] {});
             }
           })
           .Grow()
           .Basis(0)
           .Dividers(1, c.border);
     })
      .Grow()
      .Background(c.page)
      .TextColor(c.text);
}

// Paints all dots in a single canvas without a cache version, so no pixels are kept between frames
// and the drawing cost follows dots. The count and the palette are captured by value because
// painting happens after this function returns.
void DotCanvas(Context& ctx, int dots) {
  Theme t = PickTheme(ctx);
  Palette c = Colors(t);
  ctx.Column([&] {
       ctx.Key("dots")
           .Canvas([dots, c](Painter& p) {
             Size a = p.Area();
             // The radius follows the shorter side, so the disc always fits: an area of 800 by 600
             // gives 270 around (400, 300).
             float cx = a.w / 2, cy = a.h / 2, r = std::min(a.w, a.h) * 0.45f;
             p.FillCircle(cx, cy, r, c.accent.WithAlpha(13));
             for (int i = 0; i < dots; i++) {
               // Points spread evenly over a disc (sunflower pattern).
               float k = float(i) + 0.5f;
               // The square root keeps the density even, because area grows with the square of the
               // radius: a quarter of the dots lie within half the radius. k stays below dots, so
               // no centre leaves the disc, and with 0 dots the loop never divides.
               float rr = r * std::sqrt(k / float(dots));
               // Each dot is turned by the same angle from the one before, which spreads
               // neighbours in the sequence around the disc instead of lining them up.
               float th = k * 2.39996323f;
               float x = cx + rr * std::cos(th), y = cy + rr * std::sin(th);
               // Every seventh dot, starting with the first, is larger and drawn in the full
               // accent colour.
               p.FillCircle(x, y, i % 7 ? 1.0f : 1.3f, i % 7 ? c.accent.WithAlpha(110) : c.accent);
             }
           })
           .Grow();
     })
      .Grow()
      .Background(c.page);
}

// Each name here has its branch in Get; a new screen has to be added in both places.
std::vector<std::string> Names() { return {"style", "list", "canvas", "form", "text"}; }

// Each call for "form" or "text" makes a fresh model, so two views got separately do not affect
// each other, while copies of one returned function share its model.
View Get(const std::string& name) {
  if (name == "style") return StyleView;
  if (name == "list") return ListView;
  if (name == "canvas") return CanvasView;
  if (name == "form") {
    auto st = std::make_shared<FormState>();
    return [st](Context& ctx) { FormView(ctx, *st); };
  }
  if (name == "text") {
    auto st = std::make_shared<TextState>();
    return [st](Context& ctx) { TextView(ctx, *st); };
  }
  // An unknown name gives an empty function. Calling that throws std::bad_function_call, so a
  // caller with a name from outside must test the result first.
  return {};
}

// Expects h to run the view that Get returned for the same name, with its elements already laid
// out, as they are looked up by key. Names other than "form" and "text" need no preparation.
void Prepare(const std::string& name, testing::Harness& h) {
  using namespace std::chrono_literals;
  if (name == "form") {
    // The nickname field has the focus; an input method is composing in it.
    h.Preedit("ni'hao", 6);
  } else if (name == "text") {
    // Read before the input begins, so both ends of the drag are measured from one layout.
    Rect p = h.Find("rt-notice").rect;
    // Selects across a line break: with lines of 24, a height of 14 falls in the first line and 38
    // (14 + 24) in the second.
    h.Drag({p.x + 60, p.y + 14}, {p.x + p.w * 0.7f, p.y + 38});
    // Comes after the drag, because the drag moves the pointer as well and would take the hover
    // away again.
    h.Hover("test-node");
    // Moves the clock on while the pointer rests on the button, so that what depends on time, such
    // as the spinners and the pulse, is past its first frame.
    h.Advance(600ms);
    h.DragFiles(h.Find("import-zone").rect.Center(), {"/tmp/rules.yaml"});
  }
}

}  // namespace ui::demo
