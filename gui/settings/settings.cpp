// The settings page: the tab column, the look, connection, advanced and about tabs, and the copy
// button of the terminal row. Every row is rebuilt from the Model on each frame.
#include "gui/settings/settings.h"
#include "gui/settings/update.h"

#include <array>
#include <chrono>
#include <string>

#include "gui/kit/choices.h"
#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/model/model.h"
#include "gui/settings/account.h"
#include "gui/settings/rules.h"
#include "gui/shell/view.h"
#include "internal/format.h"

namespace gui {

using internal::Sprintf;

// Draws the settings page as a fixed tab column beside one scrolling body, which settingsPage
// picks from m.settingsTab. The functions here keep no state of their own: a click changes the
// Model or calls one of its operations, and a later frame draws the outcome. The tray and look
// handlers store the new value and then save m.settings(), while rows such as the port, IPv6 and
// helper rows leave the decision to a Model operation. Click handlers run after the function that
// built them has returned, so they hold the Model by reference and local strings by value.
std::span<const choice> settingsTabs() {
  // Static because the returned span only points at the array; a plain local would be gone by the
  // time the caller reads it.
  static const std::array<choice, 6> tabs{{
      {"account", "账号与安全", ""},
      {"rules", "自定义规则", ""},
      {"general", "外观与语言", ""},
      {"conn", "连接设置", ""},
      {"adv", "高级设置", ""},
      {"about", "关于沃恩", ""},
  }};
  return tabs;
}

std::span<const choice> lookChoices() {
  static const std::array<choice, 3> looks{{{"sys", "跟随系统", ""}, {"light", "浅色", ""}, {"dark", "深色", ""}}};
  return looks;
}

namespace {

constexpr int64_t defaultPort = 7897;
constexpr auto copiedFor = std::chrono::seconds(2);

void tabColumn(ui::Context& ctx, Model& m, std::string_view shown) {
  ctx.Key("set-tabs")
      .Column([&] {
        for (const choice& c : settingsTabs()) {
          std::string key = "st-" + c.value;
          bool on = c.value == shown;
          // Hover is asked for by key, before the row is built, so this key must be the one the
          // row gets below. The selected tab is left out because its accent background takes
          // precedence.
          bool hot = !on && ctx.Hovered(key);
          ui::Element& row =
              ctx.Key(key)
                  .Row([&] {
                    ctx.Text(c.label).FontSize(14).Weight(on ? fw(700) : 500).TextColor(on ? accentColor : textColor).NoWrap();
                    if (c.value == "about" && m.update.available()) {
                      ctx.Key("st-about-dot").Box().Size(7, 7).Radius(4).Background(Color::Hex(0xEF4444)).NoShrink();
                    }
                  })
                  .Height(40)
                  .NoShrink()
                  .Padding(0, 14)
                  .Gap(6)
                  .Radius(10)
                  .AlignItems(ui::Align::Center)
                  .Cursor(ui::Cursor::Hand)
                  .Role(ui::Role::Tab)
                  .Label(c.label)
                  .Checked(on)
                  .OnClick([&m, value = c.value] { m.openSettings(value); });
          if (on) {
            row.Background(accentSoftBg);
          } else if (hot) {
            row.Background(surfaceBg.WithAlpha(153));
          }
        }
      })
      .Width(168)
      .NoShrink()
      .Gap(4)
      .Role(ui::Role::TabList)
      .Label("设置分类");
}

// A setting below 1 stands for the default port: 0 reads as "7897", 2080 as "2080".
std::string portShown(const Model& m) { return std::to_string(m.PortSetting < 1 ? defaultPort : m.PortSetting); }

void portField(ui::Context& ctx, Model& m) {
  std::string shown = portShown(m);
  // portGiven is the text this function last put in the field, so a difference from portText means
  // the user has typed. With "7897" given and "2080" typed, portEdited becomes true and the typed
  // text is left alone. If PortSetting instead changes to 3000 with nothing typed, the two texts
  // still match and the next line refills the field with "3000". Without portGiven, a changed
  // setting would look like typing.
  if (!m.portEdited && m.portText != m.portGiven) m.portEdited = m.portText != shown;
  // While portEdited is set the field is not refilled, so a refused port stays there to be
  // corrected.
  if (!m.portEdited) m.portText = m.portGiven = shown;
  ctx.Key("port")
      .Input(m.portText)
      .Placeholder("7897")
      .Size(84, 32)
      .NoShrink()
      .Radius(9)
      .Mono()
      .FontSize(13)
      .AlignText(ui::TextAlign::Center)
      .Background(cardBg)
      .Border(1, borderColor)
      .Label("代理端口")
      .OnSubmit([&m] { m.setProxyPort(); });
  if (m.portEdited) smallButton(ctx, "保存", nullptr, [&m] { m.setProxyPort(); }).Height(32);
}

void startGroup(ui::Context& ctx, Model& m) {
  group(ctx, "start", "", [&] {
    groupRow(ctx, "tray", &icon("trayapp"), "显示托盘图标", "关闭后不在系统托盘显示图标，关闭窗口将直接退出应用。", [&] {
      toggle(ctx, "tray", "显示托盘图标", m.ShowTray, false, [&m] {
        // The flag has to change before the save, since m.settings() takes the values to be stored
        // from the Model.
        m.ShowTray = !m.ShowTray;
        m.B->SaveSettings(m.settings());
      });
    });
    groupRow(ctx, "autoconn", &icon("power"), "开机启动自动连接", "开机后自动启动应用，并使用上次选择的节点连接 VPN。",
             [&] { toggle(ctx, "autoconn", "开机启动自动连接", m.AutoConnect, false, [&m] { m.toggleAutoConnect(); }); });
  });
}

void aboutRow(ui::Context& ctx, std::string_view key, const SvgPicture* glyph, std::string_view title,
              std::string_view desc, Action action) {
  // Must match the key groupRow gives the row, "gr-" plus key, or the hover background would never
  // show.
  std::string rowKey = join("gr-", key);
  bool hot = ctx.Hovered(rowKey);
  ui::Element& row = groupRow(ctx, key, glyph, title, desc, [&] { lineIcon(ctx, &icon("chevright"), 16, mutedColor); });
  row.Cursor(ui::Cursor::Hand).Role(ui::Role::Button).Label(std::string(title)).OnClick(std::move(action));
  if (hot) row.Background(surfaceBg);
}

}  // namespace

// The caller owns *until, and the click handler writes through the pointer later, so it must
// outlive the button; the terminal row passes a field of the Model.
ui::Element& copyButton(ui::Context& ctx, Model& m, std::string_view key, Time* until, Action action) {
  Time now = m.now();
  bool copied = now < *until;
  // Without this request an idle window would go on reading "已复制". With 0.5 s left until *until, a
  // frame is asked for in 0.5 s, and the strict comparison above then gives "复制".
  if (copied) ctx.RedrawAfter(*until - now);
  std::string label = copied ? "已复制" : "复制";
  return button(ctx, style::copyButton(copied), join("copy-", key), label, nullptr, false,
                [&m, until, action = std::move(action)] {
                  if (action) action();
                  *until = m.now() + copiedFor;
                });
}

void generalTab(ui::Context& ctx, Model& m) {
  groupRow(ctx, "look", &icon("settings"), "外观", "", [&] {
    segmented(ctx, "look", lookChoices(), m.Look, [&m](const std::string& v) {
      m.Look = v;
      m.B->SaveSettings(m.settings());
    });
  });
  // The language control has one choice and an empty handler, so clicking it stores and saves
  // nothing.
  static const std::array<choice, 1> langs{{{"zh", "简体中文", ""}}};
  groupRow(ctx, "lang", &icon("web"), "语言", "", [&] { segmented(ctx, "lang", langs, "zh", [](const std::string&) {}); });
}

void connTab(ui::Context& ctx, Model& m) {
  bool connBusy = busy(m.State);
  group(ctx, "conn", "代理", [&] {
    std::string desc;
    // The text below reads entries 0 and 1, so a missing tip or one with fewer than two entries
    // leaves the description empty.
    if (auto it = infoTips().find("代理模式"); it != infoTips().end() && it->second.size() >= 2) {
      desc = "规则模式（推荐）：" + it->second[0].body + "\n全局模式：" + it->second[1].body;
    }
    groupRow(ctx, "mode", &icon("route"), "代理模式", desc,
             [&] { segmented(ctx, "set-mode", modeChoices(), m.Mode, [&m](const std::string& v) { m.setMode(v); }); });
    auto kinds = kindChoices();
    // The order is turned round on purpose: kinds[0] is the tunnel, and the system proxy is to
    // stand above it. The braces copy both choices into a list that lives as long as the loop, so
    // c stays valid in the body.
    for (const choice& c : {kinds[1], kinds[0]}) {
      bool tunnel = c.value == "tunnel";
      std::string desc = tunnel ? c.intro + "第一次开启需要输入电脑密码授权。" : c.intro;
      groupRow(ctx, "kind-" + c.value, &icon(tunnel ? "vnic" : "sysproxy"), c.label, desc, [&] {
        // The two switches are independent bits of one Kind value: with both on it is "both", with
        // neither it is "port". connBusy disables them while a connection is changing state; the
        // mode control above has no such lock.
        toggle(ctx, "set-" + c.value, c.label, kindHas(m.Kind, c.value), connBusy,
               [&m, value = c.value] { m.toggleKind(value); });
      });
    }
  });
  ctx.Key("conn-note")
      .Text("代理模式、系统代理、虚拟网卡和首页节点卡片里的是同一组开关，改一边另一边跟着变。")
      .FontSize(12)
      .TextColor(mutedColor)
      .Padding(0, 4);
}

void advTab(ui::Context& ctx, Model& m) {
  group(ctx, "adv", "高级设置", [&] {
    groupRow(ctx, "port", &icon("sysproxy"), "代理端口", "", [&] { portField(ctx, m); });
    // The rows describe the running connection, so they test ConnKind and ProxyPort, not Kind and
    // PortSetting, which hold what the user has chosen and may differ from what is in use.
    if (m.State == ConnState::Connected && kindPort(m.ConnKind) && m.ProxyPort > 0) {
      std::string addr = Sprintf("127.0.0.1:%d", m.ProxyPort);
      groupRow(ctx, "addr", &icon("sysproxy"), "当前代理地址", "正在使用的地址，其他程序可以手动指向它。", [&] {
        ctx.Key("addr-text").Text(addr).FontSize(13).TextColor(mutedColor).Selectable().NoWrap();
      });
      groupRow(ctx, "term", &icon("speed"), "复制终端代理", "复制在终端中设置代理的环境变量命令。", [&] {
        copyButton(ctx, m, "term", &m.termCopied, [&m, addr] {
          m.B->CopyText(Sprintf("export https_proxy=http://%s http_proxy=http://%s all_proxy=socks5://%s", addr, addr, addr));
        });
      });
    }
    groupRow(ctx, "ipv6", &icon("web"), "允许本机 IPv6 直连",
             "不推荐开启。开了部分网络不走 VPN，可能打不开网站、暴露你的网络；没有本地 IPv6 的网络还会断网！",
             [&] { toggle(ctx, "ipv6", "允许本机 IPv6 直连", m.AllowIPv6, false, [&m] { m.toggleIPv6(); }); });
    bool installed = m.helperInstalled();
    groupRow(ctx, "helper", &icon("vnic"), "网络扩展服务",
             installed ? "已安装，负责创建虚拟网卡并接管系统流量" : "未安装：首次开启虚拟网卡时会请求管理员授权安装",
             installed ? std::optional<Build>([&] {
               ui::Element& b = smallButton(ctx, "卸载", nullptr, [&m] { m.uninstallHelper(); }).Height(32);
               // Dimming does not disable the button: a click still reaches uninstallHelper, which
               // refuses it while connected and tells the user to disconnect first.
               if (m.settingsBusy || m.State != ConnState::Disconnected) b.Opacity(0.5f);
             })
                       : std::nullopt);
  });
  startGroup(ctx, m);
}

void aboutTab(ui::Context& ctx, Model& m) {
  updateRow(ctx, m);
  aboutRow(ctx, "service", &icon("service"), "联系客服", "", [&m] { m.openSupport(); });
  aboutRow(ctx, "home", &icon("home"), "永久地址", "防失联地址 " + fallbackHost(),
           [&m] { m.B->OpenURL(std::string(fallbackURL())); });
}

void settingsPage(ui::Context& ctx, Model& m) {
  // An empty settingsTab means no tab has been chosen yet. A value that matches no branch below
  // would leave the body empty, so a new entry in settingsTabs() needs a branch here too.
  std::string shown = m.settingsTab.empty() ? "account" : m.settingsTab;
  pageFrame(ctx, "更多设置", "", std::nullopt, [&] {
    ctx.Key("set-row")
        .Row([&] {
          tabColumn(ctx, m, shown);
          // The tab name is part of the key, so each tab's scroll area is an element of its own
          // and not one area with changing content.
          pageScroll(ctx.Key("set-body-" + shown).Scroll([&] {
            if (shown == "account") {
              accountTab(ctx, m);
            } else if (shown == "general") {
              group(ctx, "general", "外观与语言", [&] { generalTab(ctx, m); });
            } else if (shown == "conn") {
              connTab(ctx, m);
            } else if (shown == "adv") {
              advTab(ctx, m);
            } else if (shown == "rules") {
              rulesTab(ctx, m);
            } else if (shown == "about") {
              group(ctx, "about", "关于", [&] { aboutTab(ctx, m); });
            }
          }))
              .Grow()
              .Basis(0)
              .MinWidth(0)
              .AlignSelf(ui::Align::Stretch)
              .Gap(18)
              .PaddingRight(4 + 24)
              .PaddingBottom(12);
        })
        .Grow()
        .MinHeight(0)
        .AlignSelf(ui::Align::Stretch)
        .Gap(24);
  });
  if (m.acct.pwd.open) passwordDialog(ctx, m);
  if (m.v6Warn) ipv6Dialog(ctx, m);
}

}  // namespace gui
