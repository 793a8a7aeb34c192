/*
 * Builds the elements of pages, dialogs and controls anew on each call from a context, a style and
 * the caller's values. A container opens a keyed element and runs the caller's body inside it;
 * where the element is returned, the caller can chain more settings onto it. The overloads without
 * a style argument fetch one from style:: and forward to the full version, which does the work.
 * Keys tie the parts together: hover is looked up under the key the element is built with, so keys
 * have to be distinct within one scope.
 */
#include "gui/kit/widgets.h"

#include <algorithm>
#include <numbers>

#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "toolkit/painter.h"

namespace gui {

// Table keys rely on this: row -1 is the header, so its cells get "-ch-0", "-ch-1" and so on,
// which cannot collide with body cells such as "-c0-1".
std::string itoa(int64_t n) {
  if (n < 0) return "h";
  return std::to_string(n);
}

std::string orDash(std::string_view text) { return text.empty() ? std::string("—") : std::string(text); }

// The dark look gets a much denser shadow, alpha 115 against 31. The look is read on each call, so
// a change of look shows the next time the segments are built.
Color segShadow() { return darkLook ? Color(0, 0, 0, 115) : Color(20, 30, 60, 31); }

void lineIcon(ui::Context& ctx, const SvgPicture* icon, float size, Color color) {
  if (!icon || icon->empty()) return;
  const ui::Svg& svg = icon->drawable();
  // A document can pass parseSvg and still be one the toolkit cannot read; drawable() then gives
  // an empty picture and no element is added.
  if (svg.Empty()) return;
  ctx.Icon(svg).Size(size, size).NoShrink().TextColor(color);
}

// Returns an owned string sized in one allocation. Callers may pass the result on as a string_view
// within the same expression, since the temporary lives until that expression ends.
std::string join(std::string_view a, std::string_view b) {
  std::string s;
  s.reserve(a.size() + b.size());
  s.append(a).append(b);
  return s;
}

// ---- Layout ----

ui::Element& pageScroll(ui::Element& scroll) { return scroll.Margin(0, -24, 0, 0).Padding(0, 24, 0, 0); }

// The key comes from the title, so a page whose title changes counts as a different element to the
// toolkit. The styled header row comes first, then body adds its elements straight into the same
// column, spaced by st.gap.
ui::Element& pageFrame(ui::Context& ctx, const PageStyle& st, std::string_view title, std::string_view subtitle,
                       std::optional<Build> actions, Build body) {
  return ctx.Key(join("page-", title))
      .Column([&] {
        ctx.Row([&] {
             // This column grows to take the free width, which pushes the actions to the right end
             // of the header row.
             ctx.Column([&] {
                  ctx.Text(std::string(title))
                      .FontSize(st.titleSize)
                      .LineHeight(st.titleLineHeight)
                      .Weight(st.titleWeight)
                      .TextColor(st.title);
                  if (!subtitle.empty()) ctx.Text(std::string(subtitle)).FontSize(st.subSize).TextColor(st.sub);
                }).Grow().Gap(st.textGap);
             // The optional tells "no actions" apart from a builder; only a present one is called.
             if (actions) (*actions)();
           })
            .AlignItems(ui::Align::End)
            .Gap(st.headGap)
            .NoShrink();
        body();
      })
      .Grow()
      .AlignSelf(ui::Align::Stretch)
      .Padding(st.padTop, st.padX, st.padBottom, st.padX)
      .Gap(st.gap);
}

ui::Element& pageFrame(ui::Context& ctx, std::string_view title, std::string_view subtitle,
                       std::optional<Build> actions, Build body) {
  return pageFrame(ctx, style::page(), title, subtitle, actions, body);
}

// body is handed to Column directly, so what it adds become direct children of the card and are
// spaced by st.gap.
ui::Element& card(ui::Context& ctx, const CardStyle& st, std::string_view key, Build body) {
  return ctx.Key(std::string(key))
      .Column(body)
      .Padding(st.padY, st.padX)
      .Border(st.borderWidth, st.border)
      .Radius(st.radius)
      .Background(st.fill)
      .Gap(st.gap);
}

ui::Element& card(ui::Context& ctx, std::string_view key, Build body) { return card(ctx, style::card(), key, body); }

ui::Element& cardTitle(ui::Context& ctx, std::string_view title, std::string_view sub) {
  return ctx.Column([&] {
           ctx.Text(std::string(title)).FontSize(16).Weight(fw(700)).TextColor(textColor);
           if (!sub.empty()) ctx.Text(std::string(sub)).FontSize(12).TextColor(mutedColor);
         })
      .Gap(3);
}

// Two nested columns: the outer one carries the key and holds the title, the inner one has the
// border and the rows. The title therefore stands above the frame, and an empty title leaves only
// the frame.
void group(ui::Context& ctx, std::string_view key, std::string_view title, Build rows) {
  ctx.Key(join("grp-", key))
      .Column([&] {
        if (!title.empty())
          ctx.Text(std::string(title)).FontSize(12).Weight(500).TextColor(mutedColor).Padding(0, 4);
        // Clip keeps row backgrounds inside the rounded corners. The rules between rows come from
        // Dividers, so the rows must be direct children added by the rows builder, with no
        // separators of their own.
        ctx.Column(rows).Border(1, borderColor).Radius(14).Background(cardBg).Clip().Dividers(1, borderColor);
      })
      .Gap(8);
}

ui::Element& groupRow(ui::Context& ctx, const RowStyle& st, std::string_view key, const SvgPicture* icon,
                      std::string_view title, std::string_view desc, std::optional<Build> trailing) {
  return ctx.Key(join("gr-", key))
      .Row([&] {
        // The box is added even when the icon is missing, because lineIcon then draws nothing but
        // the width stays. Titles of rows with and without icons thus line up.
        ctx.Box([&] { lineIcon(ctx, icon, st.iconSize, st.icon); }).Width(st.iconBox).NoShrink().Center();
        // Grow with Basis(0) sizes this column from the free width and not from the length of its
        // text, so a long description wraps here and the trailing content keeps its place at the
        // end.
        ctx.Column([&] {
             ctx.Text(std::string(title)).FontSize(st.titleSize).Weight(st.titleWeight).TextColor(st.title);
             if (!desc.empty())
               ctx.Text(std::string(desc)).FontSize(st.descSize).TextColor(st.desc).LineHeight(st.descLineHeight);
           })
            .Grow()
            .Basis(0)
            .Gap(st.textGap);
        if (trailing) (*trailing)();
      })
      .MinHeight(st.minHeight)
      .Padding(st.padY, st.padX)
      .Gap(st.gap)
      .AlignItems(ui::Align::Center);
}

ui::Element& groupRow(ui::Context& ctx, std::string_view key, const SvgPicture* icon, std::string_view title,
                      std::string_view desc, std::optional<Build> trailing) {
  return groupRow(ctx, style::groupRow(), key, icon, title, desc, trailing);
}

// Keyed by title, so two empty blocks with the same title in one scope would share a key.
ui::Element& emptyBlock(ui::Context& ctx, std::string_view title, std::string_view hint) {
  return ctx.Key(join("empty-", title))
      .Column([&] {
        ctx.Text(std::string(title)).FontSize(15).Weight(fw(700)).TextColor(textColor);
        if (!hint.empty())
          ctx.Text(std::string(hint)).FontSize(12).TextColor(mutedColor).AlignText(ui::TextAlign::Center);
      })
      .Padding(48, 20)
      .Center()
      .Gap(6);
}

// The full text is part of the key; a banner whose text changes becomes a new element.
void infoBanner(ui::Context& ctx, std::string_view text) {
  ctx.Key(join("info-", text))
      .Row([&] {
        lineIcon(ctx, &icon("info"), 16, accentColor);
        ctx.Text(std::string(text)).FontSize(13).TextColor(accentColor);
      })
      .Padding(10, 14)
      .Radius(10)
      .Background(accentSoftBg)
      .Gap(8)
      .AlignItems(ui::Align::Center);
}

// Draws a full faint circle and over it a quarter arc whose start angle follows the frame time. No
// angle is stored between frames, so spinners drawn in the same frame turn in step.
ui::Element& ringSpinner(ui::Context& ctx, float size, float stroke, float inset) {
  // The angle moves only when a frame is drawn, so a steady frame rate has to be requested while
  // the spinner is shown.
  ctx.MinFrameRate(60);
  Color ink = accentColor;
  // Colour and sizes are captured by value, so the painter does not depend on this call's locals
  // when it runs.
  return ctx
      .Canvas([ink, stroke, inset](ui::Painter& p) {
        ui::Size a = p.Area();
        // The radius is that of the stroke's centre line, so half the stroke lies outside it and
        // inset should be at least stroke / 2. For size 28, stroke 3 and inset 2, r is 14 - 2 = 12
        // and the ring reaches 13.5, within the 14 available.
        float cx = a.w / 2, cy = a.h / 2, r = std::min(a.w, a.h) / 2 - inset;
        constexpr float pi = std::numbers::pi_v<float>;
        ui::Path ring;
        ring.Circle(cx, cy, r);
        ui::Stroke track;
        track.width = stroke;
        track.color = withAlpha(ink, 46);
        p.Draw(ring, track);
        // One turn takes 900 ms: at 225 ms turn is 0.25 and the arc starts at pi / 2. The
        // remainder is taken on the integer, before the conversion to float, so a large time value
        // loses no precision.
        float turn = float(p.FrameMillis() % 900) / 900.0f;
        ui::Path arc;
        arc.Arc(cx, cy, r, turn * 2 * pi, pi / 2);
        // Copies the track's stroke to keep the same width; only colour and cap differ.
        ui::Stroke head = track;
        head.color = ink;
        head.cap = ui::LineCap::Round;
        p.Draw(arc, head);
      })
      .Size(size, size)
      .Label("加载中")
      .Role(ui::Role::Status);
}

// Grow and Stretch make the column fill its parent in both directions; without them Center would
// have no spare room to centre the spinner in.
ui::Element& loadingState(ui::Context& ctx) {
  return ctx.Column([&] { ringSpinner(ctx, 28, 3, 2); })
      .Grow()
      .AlignSelf(ui::Align::Stretch)
      .Center();
}

ui::Element& errorState(ui::Context& ctx, std::string_view message, Action onRetry, Action onLogout) {
  return ctx.Column([&] {
           ctx.Text(std::string(message))
               .FontSize(13)
               .TextColor(dangerColor)
               .AlignText(ui::TextAlign::Center)
               .MaxWidth(420);
           ctx.Row([&] {
                smallButton(ctx, "重试", &icon("refresh"), std::move(onRetry));
                // The choice rests on the wording of the message: a text containing "重新登录" adds
                // the second button. Changing that phrase where messages are made would drop the
                // button, and onLogout would go unused.
                if (message.find("重新登录") != std::string_view::npos)
                  smallButton(ctx, "重新登录", &icon("logout"), std::move(onLogout));
              })
               .Gap(10);
         })
      .Grow()
      .AlignSelf(ui::Align::Stretch)
      .Center()
      .Gap(12);
}

// ---- Buttons and controls ----

ui::Element& button(ui::Context& ctx, const ButtonStyle& st, std::string_view key, std::string_view label,
                    const SvgPicture* icon, bool busy, Action onClick) {
  // Hovered must get the same key as the element below, or the hover look would follow another
  // element. A busy button is never hot, which keeps its normal fill under the pointer.
  bool hot = !busy && ctx.Hovered(key);
  ui::Element& e = ctx.Key(std::string(key))
                       .Row([&] {
                         lineIcon(ctx, icon, st.iconSize, st.iconInk);
                         ui::Element& text = ctx.Text(std::string(label)).FontSize(st.fontSize).TextColor(st.ink);
                         // A weight of 0 in the style means "not set" and leaves the text at the
                         // toolkit's own weight.
                         if (st.weight > 0) text.Weight(st.weight);
                         if (st.oneLine) text.NoWrap();
                       })
                       .Height(st.height)
                       .Padding(0, st.padX)
                       .Gap(st.gap)
                       .Radius(st.radius)
                       .Background(hot ? st.hoverFill : st.fill)
                       .Role(ui::Role::Button)
                       .Label(std::string(label));
  if (st.borderWidth > 0) e.Border(st.borderWidth, st.border);
  if (st.centred) e.Center();
  else e.AlignItems(ui::Align::Center);
  // A hover opacity of 1 means the style does not fade on hover, so Opacity is left alone.
  if (st.hoverOpacity != 1) e.Opacity(hot ? st.hoverOpacity : 1);
  // Busy returns before OnClick, so the handler is dropped for this frame. The 0.6 replaces an
  // opacity set just above, which is 1 here because hot is false.
  if (busy) return e.Opacity(0.6f).Disabled();
  // The test for an empty handler has to come before the move: a moved-from std::function has an
  // unspecified value. Chained calls are evaluated left to right, so Inert sees the handler
  // intact.
  return e.Cursor(ui::Cursor::Hand).Inert(!onClick).OnClick(std::move(onClick));
}

ui::Element& badge(ui::Context& ctx, const BadgeStyle& st, std::string_view key, std::string_view text) {
  ui::Element& e = ctx.Key(std::string(key))
                       .Row([&] {
                         ctx.Text(std::string(text)).FontSize(st.fontSize).Weight(st.weight).TextColor(st.ink).NoWrap();
                       })
                       .Padding(st.padY, st.padX)
                       .Radius(st.radius)
                       .Background(st.fill)
                       .Center()
                       .NoShrink();
  // Without a height in the style, the badge takes its height from the text and the vertical
  // padding.
  if (st.height > 0) e.Height(st.height);
  return e;
}

// The label doubles as the key, so two buttons with one label in the same scope would share hover.
// Repeated buttons need separate scopes, such as the one tableWith opens for each row.
ui::Element& smallButton(ui::Context& ctx, std::string_view label, const SvgPicture* icon, Action onClick) {
  return button(ctx, style::button(), join("btn-", label), label, icon, false, std::move(onClick));
}

ui::Element& accentButton(ui::Context& ctx, std::string_view label, const SvgPicture* icon, bool busy,
                          Action onClick) {
  return button(ctx, style::accentButton(), join("abtn-", label), label, icon, busy, std::move(onClick));
}

ui::Element& dangerButton(ui::Context& ctx, std::string_view label, const SvgPicture* icon, Action onClick) {
  return button(ctx, style::dangerButton(), join("dbtn-", label), label, icon, false, std::move(onClick));
}

// Does the same icon checks as lineIcon but adds the icon itself, because it needs the glyph
// element to fade it. A missing icon still leaves a button of full size that can be clicked.
ui::Element& iconButton(ui::Context& ctx, const IconButtonStyle& st, std::string_view key, const SvgPicture* icon,
                        std::string_view label, float iconOpacity, Action onClick) {
  bool hot = ctx.Hovered(key);
  return ctx.Key(std::string(key))
      .Box([&] {
        if (!icon || icon->empty()) return;
        const ui::Svg& svg = icon->drawable();
        if (svg.Empty()) return;
        ui::Element& glyph = ctx.Icon(svg).Size(st.iconSize, st.iconSize).NoShrink().TextColor(st.ink);
        if (iconOpacity < 1) glyph.Opacity(iconOpacity);
      })
      .Size(st.size, st.size)
      .Radius(st.radius)
      .Center()
      .NoShrink()
      .Background(hot ? st.hoverFill : st.fill)
      .Cursor(ui::Cursor::Hand)
      .Role(ui::Role::Button)
      .Label(std::string(label))
      .Inert(!onClick).OnClick(std::move(onClick));
}

// Only a drawing: it has no key and no click handler, so the caller makes the surrounding element
// clickable. Each radius is half its size, 9 of 18 and 4 of 8, which gives two circles.
ui::Element& radioDot(ui::Context& ctx, bool on) {
  return ctx.Box([&] {
           if (on) ctx.Box().Size(8, 8).Radius(4).Background(accentColor);
         })
      .Size(18, 18)
      .Radius(9)
      .Border(1.5f, on ? accentColor : ringColor)
      .Center()
      .NoShrink();
}

// The knob is the row's only child, and Justify moves it to one end or the other. With width 40,
// pad 2 and knob 16, for example, it starts at 2 when off and at 40 - 2 - 16 = 22 when on.
ui::Element& toggle(ui::Context& ctx, const ToggleStyle& st, std::string_view key, std::string_view label, bool on,
                    bool disabled, Action onClick) {
  ui::Element& e = ctx.Key(join("tg-", key))
                       .Row([&] {
                         ctx.Box()
                             .Size(st.knob, st.knob)
                             .Radius(st.knob / 2)
                             .Background(st.knobFill)
                             .Shadow(0, 1, 3, 0, st.knobShadow);
                       })
                       .Size(st.width, st.height)
                       .NoShrink()
                       .Padding(st.pad)
                       .Radius(st.radius)
                       .AlignItems(ui::Align::Center)
                       .Justify(on ? ui::Justify::End : ui::Justify::Start)
                       .Background(on ? st.onFill : st.offFill)
                       .Role(ui::Role::Switch)
                       .Label(std::string(label))
                       .Checked(on);
  // As in button, the disabled path returns before a handler is attached.
  if (disabled) return e.Opacity(st.disabledOpacity).Disabled();
  return e.Cursor(ui::Cursor::Hand).Inert(!onClick).OnClick(std::move(onClick));
}

ui::Element& toggle(ui::Context& ctx, std::string_view key, std::string_view label, bool on, bool disabled,
                    Action onClick) {
  return toggle(ctx, style::toggle(), key, label, on, disabled, std::move(onClick));
}

ui::Element& segmented(ui::Context& ctx, const ChipStyle& st, std::string_view key, std::span<const choice> choices,
                       std::string_view current, Pick onPick) {
  std::string base(key);
  return ctx.Key(base)
      .Row([&] {
        // The strip's own key lies outside this scope and the segments' keys inside it; the scope
        // object is held until the loop is done.
        auto scope = ctx.PushScope(base);
        for (const choice& c : choices) {
          // Each option is compared on its own, so options with equal values would all show as
          // selected and also share one key. Values must be unique within choices.
          bool selected = c.value == current;
          ui::Element& seg = ctx.Key(base + "-" + c.value)
                                 .Box([&] {
                                   ctx.Text(c.label)
                                       .FontSize(st.fontSize)
                                       .Weight(st.weight)
                                       .TextColor(selected ? st.selectedInk : st.ink)
                                       .NoWrap();
                                 })
                                 .Height(st.height)
                                 .Padding(0, st.padX)
                                 .Radius(st.radius)
                                 .Center()
                                 .Cursor(ui::Cursor::Hand)
                                 .Role(ui::Role::RadioButton)
                                 .Label(c.label)
                                 .Checked(selected);
          if (selected) seg.Background(st.selectedFill).Shadow(0, 1, 3, 0, segShadow());
          // The handler keeps its own copies of onPick and the value, since it runs later and
          // choices is only a view of the caller's array. onPick is copied, not moved, because the
          // next segment needs it too.
          if (onPick) seg.OnClick([onPick, value = c.value] { onPick(value); });
          else seg.Inert();
        }
      })
      .Padding(st.trackPad)
      .Radius(st.trackRadius)
      .Background(st.trackFill)
      .Gap(st.trackGap)
      .NoShrink();
}

ui::Element& segmented(ui::Context& ctx, std::string_view key, std::span<const choice> choices,
                       std::string_view current, Pick onPick) {
  return segmented(ctx, style::segment(), key, choices, current, std::move(onPick));
}

// ---- Table, tabs and text ----

ui::Element& tableWith(ui::Context& ctx, const TableStyle& st, std::string_view key,
                       std::span<const tableColumn> columns, int rowCount, ui::FnRef<void(int row, int column)> cell) {
  std::string base(key);
  // The row's padding and the cell's padding add up to edgeX. With edgeX 20 and cellPadX 8 the row
  // gets 12, so the first text starts at 12 + 8 = 20. If cellPadX is the larger, the row gets 0
  // and the text starts at cellPadX.
  float rowPadX = std::max(0.0f, st.edgeX - st.cellPadX);
  // Header and body cells both go through here, so a column has the same width and alignment in
  // every row.
  auto cellBox = [&](int row, int column, auto&& content) {
    const tableColumn& col = columns[size_t(column)];
    ui::Element& e = ctx.Key(base + "-c" + itoa(row) + "-" + itoa(column))
                         .Row(content)
                         .Padding(0, st.cellPadX)
                         .AlignItems(ui::Align::Center)
                         .MinWidth(0)
                         .Clip();
    // A fixed column keeps its width; the others start from 0 and split the rest evenly. In a row
    // with 600 of inner width, one column of 120 and two of width 0, those two get (600 - 120) / 2
    // = 240 each, whatever their content.
    if (col.width > 0) e.Width(col.width).NoShrink();
    else e.Grow().Basis(0);
    if (col.right) e.Justify(ui::Justify::End);
  };
  return ctx.Key(base)
      .Column([&] {
        // The header's scope is the text "h", apart from the row numbers that scope the body rows.
        ctx.Scope(itoa(-1), [&] {
          ctx.Key(base + "-head")
              .Row([&] {
                for (int c = 0; c < int(columns.size()); c++) {
                  cellBox(-1, c, [&] {
                    ctx.Text(columns[size_t(c)].title)
                        .FontSize(st.headSize)
                        .Weight(st.headWeight)
                        .TextColor(st.headInk)
                        .NoWrap();
                  });
                }
              })
              .Padding(st.headPadY, rowPadX);
        });
        // Each row in its own scope: widgets repeated in every row (one label, one key) stay apart.
        for (int r = 0; r < rowCount; r++) {
          // The scope is the row's position, not its data: after sorting or inserting, a widget's
          // key belongs to whatever record now stands in that row.
          ctx.Scope(r, [&] {
            ctx.Key(base + "-r" + itoa(r))
                .Row([&] {
                  for (int c = 0; c < int(columns.size()); c++) cellBox(r, c, [&] { cell(r, c); });
                })
                .Padding(st.rowPadY, rowPadX)
                .AlignItems(ui::Align::Center);
          });
        }
      })
      .Border(st.borderWidth, st.border)
      .Radius(st.radius)
      .Background(st.fill)
      .Clip()
      .Dividers(st.borderWidth, st.border);
}

ui::Element& table(ui::Context& ctx, std::string_view key, std::span<const tableColumn> columns, int rowCount,
                   ui::FnRef<void(int row, int column)> cell) {
  return tableWith(ctx, style::table(), key, columns, rowCount, cell);
}

// Shrink(1) and MinWidth(0) let the text become narrower than its natural width, which Ellipsis
// needs before it can cut the line in a narrow cell.
ui::Element& cellText(ui::Context& ctx, std::string_view text) {
  return ctx.Text(orDash(text))
      .FontSize(13)
      .TextColor(textColor)
      .Tabular()
      .NoWrap()
      .Ellipsis()
      .Shrink(1)
      .MinWidth(0);
}

// Works like segmented, with exact matching and handlers that own their copies of onPick and the
// value, but marks the selection by ink, weight and underline.
void tabsOf(ui::Context& ctx, const TabStyle& st, std::string_view key, std::span<const choice> choices,
            std::string_view current, Pick onPick) {
  std::string base(key);
  ctx.Key(base)
      .Row([&] {
        auto scope = ctx.PushScope(base);
        for (const choice& c : choices) {
          bool selected = c.value == current;
          ui::Element& tab =
              ctx.Key(base + "-" + c.value)
                  .Row([&] {
                    ctx.Text(c.label)
                        .FontSize(st.fontSize)
                        .Weight(selected ? st.selectedWeight : st.weight)
                        .TextColor(selected ? st.selectedInk : st.ink)
                        .NoWrap();
                    // The pill's minimum width equals its height, so a single digit does not make
                    // it narrower than it is tall; longer text widens it.
                    if (!c.intro.empty()) {
                      ctx.Box([&] { ctx.Text(c.intro).FontSize(st.pillSize).TextColor(st.pillInk).NoWrap(); })
                          .Height(st.pillHeight)
                          .MinWidth(st.pillHeight)
                          .Padding(0, st.pillPadX)
                          .Radius(st.pillRadius)
                          .Background(st.pillFill)
                          .Center();
                    }
                  })
                  .Height(st.height)
                  .Padding(0, st.padX)
                  .MarginBottom(-1)  // the underline covers the strip's rule
                  .Gap(st.gap)
                  .AlignItems(ui::Align::Center)
                  .BorderBottom(st.underline, selected ? st.accent : clearColor)
                  .Cursor(ui::Cursor::Hand)
                  .Role(ui::Role::Tab)
                  .Label(c.label)
                  .Checked(selected);
          if (onPick) tab.OnClick([onPick, value = c.value] { onPick(value); });
          else tab.Inert();
        }
      })
      .Gap(st.stripGap)
      .BorderBottom(1, st.rule)
      .NoShrink()
      .Role(ui::Role::TabList);
}

void tabsOf(ui::Context& ctx, std::string_view key, std::span<const choice> choices, std::string_view current,
            bool large, Pick onPick) {
  tabsOf(ctx, large ? style::largeTabs() : style::tabs(), key, choices, current, std::move(onPick));
}

void underlineTabs(ui::Context& ctx, std::string_view key, std::span<const choice> choices, std::string_view current,
                   Pick onPick) {
  tabsOf(ctx, key, choices, current, false, std::move(onPick));
}

}  // namespace gui
