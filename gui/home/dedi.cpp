// The node column's "dedi" tab: the account's dedicated lines with remarks, the IP reveal and its
// countdown, the renew and upgrade entries and latency; and the reveal warning and rename dialogs.
#include <chrono>
#include <cmath>

#include "gui/home/home.h"
#include "gui/kit/cardwidgets.h"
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

constexpr float kDediRowMin = 80, kDialogWidth = 400;

latency latencyOf(const Model& m, const std::string& name) {
  auto it = m.conn.latencies.find(name);
  return it == m.conn.latencies.end() ? latency{} : it->second;
}

void dediHead(ui::Context& ctx, Model& m) {
  ctx.Key("dedi-head")
      .Row([&] {
        ctx.Row([&] {
             ctx.Text("已购独享 IP").FontSize(16).Weight(bw(600, 500)).TextColor(textColor);
             ctx.Text("只给你一个人用").FontSize(12).TextColor(mutedColor);
           })
            .Gap(10)
            .AlignItems(ui::Align::Baseline);
        ctx.Spacer();
        if (m.hasDedi()) {
          accentButton(ctx, "购买独享 IP", &icon("cart"), false, [&m] { m.openDediBuy(); })
              .Height(30)
              .Padding(0, 12)
              .Radius(9);
        }
      })
      .Margin(18, 4, 6, 4)
      .MinHeight(30)
      .Gap(8)
      .AlignItems(ui::Align::Center)
      .NoShrink();
}

void dediEmpty(ui::Context& ctx, Model& m) {
  ctx.Key("dedi-empty")
      .Row([&] {
        ctx.Box([&] { lineIcon(ctx, &icon("shield"), 22, accentColor); })
            .Size(44, 44)
            .Radius(12)
            .Background(shopPick("#ECECEF", "#252A34"))
            .NoShrink()
            .Center();
        ctx.Text("您还没有自己的独享 IP").FontSize(14).Weight(500).TextColor(textColor).Grow().MinWidth(0);
        accentButton(ctx, "购买独享 IP", &icon("cart"), false, [&m] { m.openDediBuy(); })
            .Height(36)
            .Padding(0, 14)
            .Radius(9);
      })
      .NoShrink()
      .Padding(20)
      .Radius(14)
      .Border(1, borderColor)
      .Background(shopPick("#F7F7F8", "#101217"))
      .AlignItems(ui::Align::Center)
      .Gap(16);
}

}  // namespace

ui::Element& dediAction(ui::Context& ctx, const std::string& key, const std::string& text, const std::string& label,
                        Action onClick) {
  bool hot = ctx.Hovered(key);
  return ctx.Key(key)
      .Row([&] { ctx.Text(text).FontSize(12).Weight(500).TextColor(accentColor).NoWrap(); })
      .Height(28)
      .Padding(0, 10)
      .Radius(8)
      .Background(hot ? accentSoftBg : cardBg)
      .Border(1, hot ? selectedBorder : borderColor)
      .Center()
      .NoShrink()
      .Cursor(ui::Cursor::Hand)
      .Label(label)
      .OnClick(std::move(onClick));
}

ui::Element& alertIcon(ui::Context& ctx) {
  return ctx.Box([&] { lineIcon(ctx, &icon("alert"), 22, warnColor); })
      .Size(44, 44)
      .Radius(12)
      .Background(warnSoftBg)
      .NoShrink()
      .Center();
}

ui::Element& dialogButtons(ui::Context& ctx, Action cancel, const std::string& confirm, Action onConfirm) {
  return ctx.Row([&] {
              outlineButton(ctx, "取消", std::move(cancel)).Height(38);
              accentButton(ctx, confirm, nullptr, false, std::move(onConfirm)).Height(38).Padding(0, 16);
            })
      .Gap(10)
      .Justify(ui::Justify::End)
      .MarginTop(4);
}

void dediRow(ui::Context& ctx, Model& m, bool first, const Server& s) {
  std::string key = "dedi-" + s.Name;
  bool chosen = s.Name == m.Selected;
  bool hot = ctx.Hovered(key);
  std::string title = m.dediTitle(s);
  std::string place = dediPlaceLine(s);
  auto left = m.ipLeft(s.Name);
  bool shown = left > 0ns;
  ctx.Key(key)
      .Row([&] {
        ctx.Key("dpick-" + s.Name)
            .Row([&] {
              flagRect(ctx, s.ISO);
              ctx.Column([&] {
                   ctx.Row([&] {
                        ctx.Text(title)
                            .FontSize(14)
                            .Weight(fw(chosen ? 600 : 500))
                            .TextColor(textColor)
                            .Ellipsis()
                            .Shrink(1)
                            .MinWidth(0);
                        std::string edit = "dedit-" + s.Name;
                        ctx.Key(edit)
                            .Box([&] { lineIcon(ctx, &icon("edit"), 14, mutedColor); })
                            .Size(24, 24)
                            .Radius(6)
                            .Center()
                            .NoShrink()
                            .Cursor(ui::Cursor::Hand)
                            .Tooltip("修改备注")
                            .Label("修改备注：" + title)
                            .Background(ctx.Hovered(edit) ? hoverBg : clearColor)
                            .OnClick([&m, s] { m.editDediName(s); });
                      })
                       .Gap(6)
                       .AlignItems(ui::Align::Center);
                   ctx.Row([&] {
                        if (!place.empty()) {
                          ctx.Text(place).FontSize(12).TextColor(mutedColor).Ellipsis().Shrink(1).MinWidth(0);
                        }
                        if (s.Bandwidth >= 1) {
                          ctx.Box([&] {
                               ctx.Text(bandwidthLabel(s.Bandwidth))
                                   .FontSize(12)
                                   .Weight(500)
                                   .LineHeight(1.5f)
                                   .TextColor(accentColor)
                                   .NoWrap();
                             })
                              .Padding(0, 6)
                              .Radius(6)
                              .Background(accentSoftBg)
                              .NoShrink();
                        }
                      })
                       .Gap(6)
                       .AlignItems(ui::Align::Center);
                   if (shown) {
                     int64_t n = revealSeconds(left);
                     // The next frame falls on the moment the shown number changes.
                     ctx.RedrawAfter(left - std::chrono::seconds(n - 1));
                     ctx.Key("dip-" + s.Name)
                         .Text(internal::Sprintf("%s · %d 秒", s.Name, n))
                         .FontSize(12)
                         .Weight(500)
                         .Mono()
                         .TextColor(textColor)
                         .NoWrap();
                   } else {
                     ctx.Key("dexp-" + s.Name).Text(dediExpiry(s)).FontSize(12).TextColor(mutedColor).NoWrap().Tabular();
                   }
                 })
                  .Grow()
                  .MinWidth(0)
                  .Gap(4);
            })
            .Grow()
            .Basis(0)
            .MinWidth(100)
            .MinHeight(kDediRowMin)
            .Padding(8, 0)
            .Gap(12)
            .AlignItems(ui::Align::Center)
            .Cursor(ui::Cursor::Hand)
            .Label("选择独享 IP " + title)
            .OnClick([&m, name = s.Name] { m.choose(name); });
        std::string eye = "deye-" + s.Name;
        auto& reveal = ctx.Key(eye)
                           .Row([&] { lineIcon(ctx, &icon(shown ? "eyeoff" : "eye"), 15, textColor); })
                           .Height(28)
                           .Padding(0, 10)
                           .Radius(8)
                           .Background(ctx.Hovered(eye) ? hoverBg : insetBg)
                           .Gap(6)
                           .Center()
                           .NoShrink()
                           .Cursor(ui::Cursor::Hand)
                           .Label((shown ? "隐藏 IP 地址 " : "显示 IP 地址 ") + title)
                           .OnClick([&m, s] { m.toggleIP(s); });
        if (!shown) reveal.Tooltip("显示 IP");
        dediAction(ctx, "dup-" + s.Name, "升级带宽", "升级带宽：" + title, [&m, s] { m.openDediItem("upgrade", s); });
        dediAction(ctx, "drn-" + s.Name, "续费", "续费：" + title, [&m, s] { m.openDediItem("renew", s); });
        latency l = latencyOf(m, s.Name);
        auto [text, color] = latencyText(l);
        ctx.Text(text)
            .FontSize(13)
            .Weight(500)
            .TextColor(color)
            .NoWrap()
            .MinWidth(52)
            .AlignText(ui::TextAlign::End)
            .NoShrink()
            .Tabular();
        ctx.Scope(s.Name, [&] {
          float fade = l.probing ? 0.5f + 0.5f * ctx.Loop("pulse", 1s, ui::Easing::EaseInOut) : 1;
          iconButton(ctx, style::probeButton(), "dtest-" + s.Name, &icon("test"), "测速：" + title, fade,
                     [&m, name = s.Name] { m.probe(name); })
              .Tooltip("单独测速");
        });
      })
      .NoShrink()
      .MinHeight(kDediRowMin)
      .Padding(0, 8, 0, 12)
      .Radius(12)
      .Border(1, borderColor)
      .Gap(10)
      .AlignItems(ui::Align::Center)
      .MarginTop(first ? 0 : 14)
      .Background(chosen ? surfaceBg : hot ? withAlpha(surfaceBg, 153) : clearColor);
}

void dediNodes(ui::Context& ctx, Model& m) {
  dediHead(ctx, m);
  if (!m.hasDedi()) {
    dediEmpty(ctx, m);
    return;
  }
  bool first = true;
  for (const auto& s : m.Servers) {
    if (!s.Dedi) continue;
    dediRow(ctx, m, first, s);
    first = false;
  }
}

void showIPDialog(ui::Context& ctx, Model& m) {
  Action close = [&m] { m.closeVas(); };
  modal(ctx, "ip-warn", close, kDialogWidth, 0, [&] {
    ctx.Column([&] {
         alertIcon(ctx);
         ctx.Text("显示 IP 地址").FontSize(18).Weight(bw(600, 500)).TextColor(textColor);
         ctx.Text("这是你的专属 IP，请勿截图或发给他人。一旦泄露，可能被攻击导致无法使用。")
             .FontSize(14)
             .LineHeight(22.0f / 14)
             .TextColor(mutedColor);
         dialogButtons(ctx, close, "我知道了，显示", [&m] { m.showIP(); });
       })
        .Gap(14)
        .Padding(2, 4, 4, 4);
  });
}

void renameDialog(ui::Context& ctx, Model& m) {
  Action cancel = [&m] { m.cancelDediName(); };
  std::string city = dediCity(m.vas.item);
  modal(ctx, "dedi-note", cancel, kDialogWidth, 0, [&] {
    ctx.Column([&] {
         ctx.Column([&] {
              ctx.Text("修改备注").FontSize(18).Weight(bw(600, 500)).TextColor(textColor);
              if (!city.empty()) ctx.Text("独享 IP · " + city).FontSize(13).TextColor(mutedColor);
            })
             .Gap(8);
         ctx.Column([&] {
              ctx.Text("备注").FontSize(13).Weight(500).TextColor(textColor);
              ctx.Key("dname-" + m.vas.item.Name)
                  .Input(m.dedi.text)
                  .Height(38)
                  .Radius(10)
                  .FontSize(14)
                  .Background(cardBg)
                  .Border(1, borderColor)
                  .Padding(0, 12)
                  .Label("备注")
                  .MaxLength(static_cast<int>(remarkMax))
                  .AutoFocus()
                  .OnSubmit([&m] { m.saveDediName(); });
            })
             .Gap(6);
         dialogButtons(ctx, cancel, "保存", [&m] { m.saveDediName(); });
       })
        .Gap(16)
        .Padding(2, 4, 4, 4);
  });
}

}  // namespace gui
