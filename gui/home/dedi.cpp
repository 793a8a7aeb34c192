// The node column's "dedi" tab: the account's dedicated lines with remarks, the IP reveal and its
// countdown, the renew and upgrade entries and latency; and the reveal warning and rename dialogs.
#include <chrono>
#include <cmath>

#include "gui/home/home.h"
#include "gui/kit/cardwidgets.h"
#include "gui/kit/dedistyles.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/kit/storewidgets.h"
#include "gui/kit/styles.h"
#include "gui/model/dedi.h"
#include "gui/model/model.h"
#include "internal/format.h"

namespace gui {

using namespace std::chrono_literals;

namespace {

// Uses find() because the model is const here and drawing must not add entries. A line that has no
// entry yet gets a default latency, so callers need no separate case for it.
latency latencyOf(const Model& m, const std::string& name) {
  auto it = m.conn.latencies.find(name);
  return it == m.conn.latencies.end() ? latency{} : it->second;
}

// Returns the element so that callers can go on styling it; the list's empty state and the
// dialogs' alert mark share this shape.
ui::Element& iconBox(ui::Context& ctx, const IconBoxStyle& st, const char* name) {
  return ctx.Box([&] { lineIcon(ctx, &icon(name), st.icon, st.ink); })
      .Size(st.box, st.box)
      .Radius(st.radius)
      .Background(st.fill)
      .NoShrink()
      .Center();
}

void dediHead(ui::Context& ctx, const DediTabStyle& st, Model& m) {
  ctx.Key("dedi-head")
      .Row([&] {
        ctx.Row([&] {
             styledText(ctx, st.headTitle, "已购独享 IP");
             styledText(ctx, st.headSub, "只给你一个人用");
           })
            .Gap(st.headTextGap)
            .AlignItems(ui::Align::Baseline);
        ctx.Spacer();
        // An account without a line gets its buy button from dediEmpty() instead, so the two never
        // appear together.
        if (m.hasDedi()) {
          accentButton(ctx, "购买独享 IP", &icon("cart"), false, [&m] { m.openDediBuy(); })
              .Height(st.buyHeight)
              .Padding(0, st.buyX)
              .Radius(st.buyRadius);
        }
      })
      .Margin(st.headTop, st.headX, st.headBottom, st.headX)
      .MinHeight(st.headHeight)
      .Gap(st.headGap)
      .AlignItems(ui::Align::Center)
      .NoShrink();
}

void dediEmpty(ui::Context& ctx, const DediTabStyle& st, Model& m) {
  ctx.Key("dedi-empty")
      .Row([&] {
        iconBox(ctx, st.emptyIcon, "shield");
        // Growing pushes the button to the far end, and the zero minimum width lets the text give
        // way before the button does.
        styledText(ctx, st.emptyText, "您还没有自己的独享 IP").Grow().MinWidth(0);
        accentButton(ctx, "购买独享 IP", &icon("cart"), false, [&m] { m.openDediBuy(); })
            .Height(st.emptyButtonHeight)
            .Padding(0, st.emptyButtonX)
            .Radius(st.emptyButtonRadius);
      })
      .NoShrink()
      .Padding(st.emptyPad)
      .Radius(st.emptyRadius)
      .Border(st.emptyBorder, borderColor)
      .Background(st.emptyFill)
      .AlignItems(ui::Align::Center)
      .Gap(st.emptyGap);
}

}  // namespace

// The key serves for the hover lookup as well as for the element, so it must be unique on screen;
// rows build it from a prefix and the server's name. The spoken label is separate because every
// row shows the same words, and only the label tells which line the button belongs to.
ui::Element& dediAction(ui::Context& ctx, const std::string& key, const std::string& text, const std::string& label,
                        Action onClick) {
  bool hot = ctx.Hovered(key);
  DediTabStyle st = style::dediTab();
  return ctx.Key(key)
      .Row([&] { styledText(ctx, st.action, text).NoWrap(); })
      .Height(st.actionHeight)
      .Padding(0, st.actionX)
      .Radius(st.actionRadius)
      .Background(hot ? accentSoftBg : cardBg)
      .Border(st.actionBorder, hot ? selectedBorder : borderColor)
      .Center()
      .NoShrink()
      .Cursor(ui::Cursor::Hand)
      .Label(label)
      .OnClick(std::move(onClick));
}

ui::Element& alertIcon(ui::Context& ctx) { return iconBox(ctx, style::dediTab().alert, "alert"); }

// Both actions are taken by value and moved into the buttons, so a caller can pass a copy and keep
// its own for the modal. The Row callback refers to these parameters, which means it has to run
// before this function returns, and a second run would find the actions already moved out.
ui::Element& dialogButtons(ui::Context& ctx, Action cancel, const std::string& confirm, Action onConfirm) {
  const DialogButtonsStyle st = style::smallDialog().buttons;
  return ctx.Row([&] {
              outlineButton(ctx, "取消", std::move(cancel)).Height(st.height);
              accentButton(ctx, confirm, nullptr, false, std::move(onConfirm)).Height(st.height).Padding(0, st.confirmX);
            })
      .Gap(st.gap)
      .Justify(ui::Justify::End)
      .MarginTop(st.top);
}

// Draws one line as a clickable area on the left that selects it, followed by separate controls
// for reveal, upgrade, renewal and latency test. The outer row has a key only for its hover colour
// and no click of its own. Each part's key combines its own prefix with the server's name, which
// keeps rows and controls apart.
void dediRow(ui::Context& ctx, const DediTabStyle& st, Model& m, bool first, const Server& s) {
  std::string key = "dedi-" + s.Name;
  bool chosen = s.Name == m.Selected;
  bool hot = ctx.Hovered(key);
  std::string title = m.dediTitle(s);
  std::string place = dediPlaceLine(s);
  auto left = m.ipLeft(s.Name);
  // At zero or less the address is hidden again, so the countdown's end needs no other flag.
  bool shown = left > 0ns;
  ctx.Key(key)
      .Row([&] {
        ctx.Key("dpick-" + s.Name)
            .Row([&] {
              flagRect(ctx, s.ISO);
              ctx.Column([&] {
                   // Only the title may shrink. A long remark therefore ends in an ellipsis while
                   // the edit button beside it keeps its place and size.
                   ctx.Row([&] {
                        ctx.Text(title)
                            .FontSize(st.titleSize)
                            .Weight(fw(chosen ? st.chosenWeight : st.titleWeight))
                            .TextColor(textColor)
                            .Ellipsis()
                            .Shrink(1)
                            .MinWidth(0);
                        std::string edit = "dedit-" + s.Name;
                        ctx.Key(edit)
                            .Box([&] { lineIcon(ctx, &icon("edit"), st.editIcon, mutedColor); })
                            .Size(st.editBox, st.editBox)
                            .Radius(st.editRadius)
                            .Center()
                            .NoShrink()
                            .Cursor(ui::Cursor::Hand)
                            .Tooltip("修改备注")
                            .Label("修改备注：" + title)
                            .Background(ctx.Hovered(edit) ? hoverBg : clearColor)
                            .OnClick([&m, s] { m.editDediName(s); });
                      })
                       .Gap(st.lineGap)
                       .AlignItems(ui::Align::Center);
                   ctx.Row([&] {
                        if (!place.empty()) {
                          styledText(ctx, st.place, place).Ellipsis().Shrink(1).MinWidth(0);
                        }
                        // A bandwidth below 1, such as 0, gets no badge instead of an empty or
                        // zero one.
                        if (s.Bandwidth >= 1) {
                          ctx.Box([&] {
                               styledText(ctx, st.bandwidth.text, bandwidthLabel(s.Bandwidth))
                                   .LineHeight(st.bandwidth.lineScale)
                                   .NoWrap();
                             })
                              .Padding(0, st.bandwidth.padX)
                              .Radius(st.bandwidth.radius)
                              .Background(st.bandwidth.fill)
                              .NoShrink();
                        }
                      })
                       .Gap(st.lineGap)
                       .AlignItems(ui::Align::Center);
                   if (shown) {
                     // With 4.3 seconds left and n at 5, the delay is 4.3 - 4 = 0.3 seconds. At n
                     // = 1 it is all of the remaining time, so the last frame it asks for is the
                     // one that swaps the address for the expiry text. Without this request the
                     // number would stand still until something else caused a redraw.
                     int64_t n = revealSeconds(left);
                     // The next frame falls on the moment the shown number changes.
                     ctx.RedrawAfter(left - std::chrono::seconds(n - 1));
                     // The server's name is the address itself. The labels in this row use the
                     // title instead, so they don't carry the name along.
                     styledText(ctx.Key("dip-" + s.Name), st.ip, internal::Sprintf("%s · %d 秒", s.Name, n)).Mono().NoWrap();
                   } else {
                     styledText(ctx.Key("dexp-" + s.Name), st.expiry, dediExpiry(s)).NoWrap().Tabular();
                   }
                 })
                  .Grow()
                  .MinWidth(0)
                  .Gap(st.textGap);
            })
            .Grow()
            .Basis(0)
            .MinWidth(st.pickWidth)
            .MinHeight(st.rowHeight)
            .Padding(st.pickY, 0)
            .Gap(st.pickGap)
            .AlignItems(ui::Align::Center)
            .Cursor(ui::Cursor::Hand)
            .Label("选择独享 IP " + title)
            .OnClick([&m, name = s.Name] { m.choose(name); });
        std::string eye = "deye-" + s.Name;
        auto& reveal = ctx.Key(eye)
                           .Row([&] { lineIcon(ctx, &icon(shown ? "eyeoff" : "eye"), st.eyeIcon, textColor); })
                           .Height(st.eyeHeight)
                           .Padding(0, st.eyeX)
                           .Radius(st.eyeRadius)
                           .Background(ctx.Hovered(eye) ? hoverBg : insetBg)
                           .Gap(st.eyeGap)
                           .Center()
                           .NoShrink()
                           .Cursor(ui::Cursor::Hand)
                           .Label((shown ? "隐藏 IP 地址 " : "显示 IP 地址 ") + title)
                           .OnClick([&m, s] { m.toggleIP(s); });
        // Only the hidden state has this tooltip, since its words would be wrong once the address
        // is on show; the label covers both cases.
        if (!shown) reveal.Tooltip("显示 IP");
        // Handlers run after this draw call, so they copy the server or its name instead of
        // referring to the list entry, which may have changed by then. The model is held by
        // reference and has to outlive them.
        dediAction(ctx, "dup-" + s.Name, "升级带宽", "升级带宽：" + title, [&m, s] { m.openDediItem("upgrade", s); });
        dediAction(ctx, "drn-" + s.Name, "续费", "续费：" + title, [&m, s] { m.openDediItem("renew", s); });
        latency l = latencyOf(m, s.Name);
        auto [text, color] = latencyText(l);
        styledText(ctx, st.latency, text, color)
            .NoWrap()
            .MinWidth(st.latencyWidth)
            .AlignText(ui::TextAlign::End)
            .NoShrink()
            .Tabular();
        // The loop's name, "pulse", is the same for every row; the scope adds the server's name so
        // that each row has its own animation.
        ctx.Scope(s.Name, [&] {
          // While a probe runs, a loop value of 0 gives 0.5 and a value of 1 gives full strength,
          // so the icon dims to half but never vanishes. The loop isn't requested for an idle row,
          // which simply stays at 1.
          float fade = l.probing ? 0.5f + 0.5f * ctx.Loop("pulse", 1s, ui::Easing::EaseInOut) : 1;
          iconButton(ctx, style::probeButton(), "dtest-" + s.Name, &icon("test"), "测速：" + title, fade,
                     [&m, name = s.Name] { m.probe(name); })
              .Tooltip("单独测速");
        });
      })
      .NoShrink()
      .MinHeight(st.rowHeight)
      .Padding(0, st.rowRight, 0, st.rowLeft)
      .Radius(st.rowRadius)
      .Border(st.rowBorder, borderColor)
      .Gap(st.rowGap)
      .AlignItems(ui::Align::Center)
      .MarginTop(first ? 0 : st.rowsGap)
      .Background(chosen ? surfaceBg : hot ? withAlpha(surfaceBg, st.hoverAlpha) : clearColor);
}

void dediNodes(ui::Context& ctx, Model& m) {
  DediTabStyle st = style::dediTab();
  dediHead(ctx, st, m);
  if (!m.hasDedi()) {
    dediEmpty(ctx, st, m);
    return;
  }
  // Cleared only after a dedicated line has been drawn. Ordinary servers skipped before it don't
  // count, so the topmost visible row is the one without a gap above it.
  bool first = true;
  for (const auto& s : m.Servers) {
    if (!s.Dedi) continue;
    dediRow(ctx, st, m, first, s);
    first = false;
  }
}

void showIPDialog(ui::Context& ctx, Model& m) {
  // Dismissing the modal and pressing 取消 share this action, which is why it is copied into both;
  // showIP() is reached through the confirm button alone.
  Action close = [&m] { m.closeVas(); };
  const SmallDialogStyle st = style::dediTab().dialog;
  modal(ctx, "ip-warn", close, st.width, 0, [&] {
    ctx.Column([&] {
         alertIcon(ctx);
         styledText(ctx, st.title, "显示 IP 地址");
         styledText(ctx, st.text, "这是你的专属 IP，请勿截图或发给他人。一旦泄露，可能被攻击导致无法使用。")
             .LineHeight(st.textLine);
         dialogButtons(ctx, close, "我知道了，显示", [&m] { m.showIP(); });
       })
        .Gap(st.gap)
        .Padding(st.padTop, st.padX, st.padBottom, st.padX);
  });
}

// Edits the draft in m.dedi.text for the line held in m.vas.item. Enter and the save button take
// the same path through saveDediName(), while dismissing the modal and the cancel button both go
// through cancelDediName().
void renameDialog(ui::Context& ctx, Model& m) {
  Action cancel = [&m] { m.cancelDediName(); };
  std::string city = dediCity(m.vas.item);
  const DediTabStyle st = style::dediTab();
  const SmallDialogStyle& d = st.dialog;
  modal(ctx, "dedi-note", cancel, d.width, 0, [&] {
    ctx.Column([&] {
         ctx.Column([&] {
              styledText(ctx, d.title, "修改备注");
              // A line without a known city gets no subtitle, which avoids a separator with
              // nothing after it.
              if (!city.empty()) styledText(ctx, st.city, "独享 IP · " + city);
            })
             .Gap(st.renameHeadGap);
         ctx.Column([&] {
              styledText(ctx, st.fieldLabel, "备注");
              // The key contains the line's name, so opening the dialog for another line makes a
              // new input instead of reusing the last one's state. The field writes straight into
              // the model's draft, limited to remarkMax.
              ctx.Key("dname-" + m.vas.item.Name)
                  .Input(m.dedi.text)
                  .Height(st.inputHeight)
                  .Radius(st.inputRadius)
                  .FontSize(st.inputSize)
                  .Background(cardBg)
                  .Border(st.inputBorder, borderColor)
                  .Padding(0, st.inputX)
                  .Label("备注")
                  .MaxLength(static_cast<int>(remarkMax))
                  .AutoFocus()
                  .OnSubmit([&m] { m.saveDediName(); });
            })
             .Gap(st.fieldGap);
         dialogButtons(ctx, cancel, "保存", [&m] { m.saveDediName(); });
       })
        .Gap(st.renameGap)
        .Padding(d.padTop, d.padX, d.padBottom, d.padX);
  });
}

}  // namespace gui
