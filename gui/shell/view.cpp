// The root view: title bar with the window buttons, then by phase the splash, the service chooser or
// the shell (navigation rail and the current page or the sign-in card), then the dialog layers and the
// toast on top.
#include <algorithm>
#include <string>
#include <vector>

#include "gui/account/orders.h"
#include "gui/account/invite.h"
#include "gui/account/wallet.h"
#include "gui/account/devices.h"
#include "gui/account/notices.h"
#include "gui/kit/dialogs.h"
#include "gui/store/vas.h"
#include "gui/home/home.h"
#include "gui/model/model.h"
#include "gui/network/monitor.h"
#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/signin/signin.h"
#include "gui/kit/storewidgets.h"
#include "gui/settings/account.h"
#include "gui/settings/settings.h"
#include "gui/store/addon.h"
#include "gui/store/buy.h"
#include "gui/store/pay.h"
#include "gui/shell/view.h"
#include "gui/settings/update.h"
#include "internal/format.h"
#include "toolkit/painter.h"

#ifndef VORN_FALLBACK_URL
// Taken when the build doesn't define the macro.
#define VORN_FALLBACK_URL "https://vorn.app"
#endif
#ifndef VORN_SITE_URL
#define VORN_SITE_URL "https://vorn.app"
#endif

namespace gui {

// The view points into a string literal and stays valid for the whole run.
std::string_view fallbackURL() { return VORN_FALLBACK_URL; }
std::string_view siteURL() { return VORN_SITE_URL; }

// Cuts the address down step by step: scheme, then path, user and port. After the scheme,
// "user@host:8443/a:b" becomes "user@host:8443", then "host:8443", then "host". The path has to go
// first, or an '@' or ':' inside it would be taken for the user's or the port's mark.
std::string fallbackHost() {
  std::string_view u = fallbackURL();
  if (auto p = u.find("://"); p != std::string_view::npos) u.remove_prefix(p + 3);
  if (auto p = u.find_first_of("/?#"); p != std::string_view::npos) u = u.substr(0, p);
  if (auto p = u.rfind('@'); p != std::string_view::npos) u.remove_prefix(p + 1);
  // An IPv6 host in brackets has colons of its own, so a text with ']' is left as it is.
  if (auto p = u.rfind(':'); p != std::string_view::npos && u.find(']') == std::string_view::npos) u = u.substr(0, p);
  return std::string(u);
}

namespace {

// Shared by the rail and the empty block at the left of the title bar, so that the two line up.
constexpr float railWidth = 122;

// One row of the navigation rail, built afresh every frame.
struct navItem {
  // Must be unique within the rail: navRow builds the scope and the element keys "rw-…" and
  // "rw-…-dot" from it, and nav looks for "notices" to widen the gap.
  std::string key;
  // Not owned; the picture has to outlive the frame that draws the row.
  const SvgPicture* glyph = nullptr;
  std::string label;
  // Second text under the label. Empty gives a row 44 high, otherwise the row is 68 high and has
  // room for two such lines.
  std::string sub;
  bool active = false;
  // Red mark at the glyph's upper right corner.
  bool dot = false;
  Action action;
};

void splash(ui::Context& ctx) {
  ctx.Key("splash")
      .Column([&] {
        // The picture is asked for again in each frame, so reloaded resources show without further
        // steps.
        ctx.Key("splash-icon").Picture(appPicture()).Size(56, 56).NoShrink();
        ctx.Box([&] { ringSpinner(ctx, 22, 2.5f, 1.5f); }).Margin(24, 0, 0, 0).FontSize(22);
      })
      .Grow()
      .AlignSelf(ui::Align::Stretch)
      .Center();
}

// Builds one button of the title bar. An empty action still draws it, but faint, inert and without
// hover colours, so the group keeps its width.
void windowButton(ui::Context& ctx, const char* key, const char* label, const SvgPicture& glyph, Action action) {
  bool live = bool(action);
  bool isClose = std::string_view(key) == "win-close";
  Color bg = clearColor, ink = live ? textColor : faintColor;
  // Pressed is tested before hovered, because a pressed button usually has the pointer over it too
  // and would otherwise keep the hover red. The states are asked for by key, before the element is
  // built in this frame.
  if (live && isClose && ctx.Pressed(key)) {
    bg = Color::Hex(0xB3261E);
    ink = Color::Hex(0xFFFFFF);
  } else if (live && isClose && ctx.Hovered(key)) {
    bg = Color::Hex(0xC42B1C);
    ink = Color::Hex(0xFFFFFF);
  } else if (live && ctx.Hovered(key)) {
    bg = hoverBg;
  }
  ui::Element& b = ctx.Key(key)
                       .Box([&] {
                         const ui::Svg& svg = glyph.drawable();
                         // An empty drawing leaves out the icon; the button keeps its 46 width.
                         if (!svg.Empty()) ctx.Icon(svg).Size(10, 10).NoShrink().TextColor(ink);
                       })
                       .Width(46)
                       .AlignSelf(ui::Align::Stretch)
                       .NoShrink()
                       .Center()
                       .Background(bg)
                       .Role(ui::Role::Button)
                       .Label(label);
  if (live) {
    b.OnClick(std::move(action));
  } else {
    b.Opacity(0.5f).Inert();
  }
}

// Draws the bar that also moves the window. The right padding leaves the space that the toolkit
// reports as taken at that side. The app's own buttons appear when the model has a CloseWindow
// hook.
void titleBar(ui::Context& ctx, Model& m) {
  // At least 40: a reported height of 32 gives 40, one of 52 stays 52.
  float h = std::max(40.0f, ctx.TitleBarHeight());
  ctx.Key("titlebar")
      .Row([&] {
        ctx.Key("titlebar-side").Box().Width(railWidth).AlignSelf(ui::Align::Stretch).NoShrink();
        // Laid over the whole bar with an inset of 0, so the name is centred on the bar and not on
        // what the buttons leave free. PassThrough lets the bar beneath still receive the pointer,
        // so it can be dragged by the name.
        ctx.Key("titlebar-name")
            .Row([&] {
              ctx.Text("沃恩加速器").FontSize(14).Weight(500).LetterSpacing(0.06f * 14).TextColor(textColor).NoWrap();
            })
            .Inset(0)
            .Center()
            .PassThrough();
        // Without this hook the whole group is missing. A missing MinimizeWindow merely turns its
        // one button off.
        if (m.CloseWindow) {
          ctx.Spacer();
          ctx.Key("winbtns")
              .Row([&] {
                Action minimize;
                // Wrapped only when the hook is set: a lambda around an empty hook would count as
                // an action, so the button would look live and call nothing.
                if (m.MinimizeWindow) minimize = [&m] { m.MinimizeWindow(); };
                windowButton(ctx, "win-min", "最小化", minimizeGlyph(), std::move(minimize));
                // The empty action keeps this button off in every state of the model.
                windowButton(ctx, "win-max", "最大化", maximizeGlyph(), {});
                windowButton(ctx, "win-close", "关闭", closeGlyph(), [&m] { m.CloseWindow(); });
              })
              .AlignSelf(ui::Align::Stretch)
              .NoShrink();
        }
      })
      .Height(h)
      .NoShrink()
      .AlignSelf(ui::Align::Stretch)
      .PaddingRight(ctx.TitleBarRightInset())
      .BorderBottom(1, borderColor)
      .AlignItems(ui::Align::Center)
      .DragArea();
}

// Returns the row so that nav can still set its margin.
ui::Element& navRow(ui::Context& ctx, const navItem& it) {
  // The scope stays open until the function returns, so the hover query and the row itself resolve
  // the key in the same scope.
  auto scope = ctx.PushScope(it.key);
  std::string key = "rw-" + it.key;
  bool hot = ctx.Hovered(key);
  ui::Element& row = ctx.Key(key)
                         .Row([&] {
                           ctx.Box([&] {
                                lineIcon(ctx, it.glyph, 22, it.active ? accentColor : mutedColor);
                                // The offsets of -1 push the dot one unit beyond the corner of the
                                // 22 wide box, so it covers less of the glyph.
                                if (it.dot) {
                                  ctx.Key(key + "-dot")
                                      .Box()
                                      .Size(8, 8)
                                      .Radius(4)
                                      .Background(Color::Hex(0xEF4444))
                                      .Top(-1)
                                      .Right(-1);
                                }
                              })
                               .Size(22, 22)
                               .NoShrink();
                           ctx.Column([&] {
                                ctx.Text(it.label).FontSize(14).Weight(400).TextColor(textColor).NoWrap();
                                if (!it.sub.empty())
                                  ctx.Text(it.sub).FontSize(12).LineHeight(1.333f).TextColor(mutedColor);
                              })
                               .Gap(1)
                               .Shrink(1)
                               .MinWidth(0);
                         })
                         .Height(it.sub.empty() ? 44 : 68)
                         .NoShrink()
                         .Padding(0, 8)
                         .Gap(8)
                         .AlignItems(ui::Align::Center)
                         .Radius(12)
                         .Cursor(ui::Cursor::Hand)
                         .Role(ui::Role::Button)
                         .Label(it.label)
                         .OnClick(it.action);
  // The current row wins over the hover: with the pointer on it, it keeps the page's background.
  if (it.active) {
    row.Background(pageBg).Shadow(0, 0, 0, 1, Color(120, 130, 150, 56)).Shadow(0, 1, 2, 0, Color(20, 30, 60, 15));
  } else if (hot) {
    row.Background(hoverBg);
  }
  return row;
}

// The rail's entries above the spacer. Signed out, login and register both stand for Page::Connect
// and auth.mode tells them apart; a mode other than "register" marks the login row.
std::vector<navItem> upperItems(Model& m) {
  std::vector<navItem> items;
  if (m.phase == Phase::SignedOut) {
    bool reg = m.auth.mode == "register";
    // Makes the click action for one form. The mode is captured by value, because the action runs
    // long after this call has returned; m refers to the caller's model.
    auto toForm = [&m](std::string mode) {
      return [&m, mode] {
        m.page = Page::Connect;
        // Reset together with the page, so a target left in auth.after by an earlier step doesn't
        // outlive a choice made in the rail.
        m.auth.after = Page::Connect;
        m.setAuth(mode);
      };
    };
    items.push_back({"login", &icon("login"), "立即登录", "", m.page == Page::Connect && !reg, false, toForm("login")});
    items.push_back({"register", &icon("user"), "立即注册", "", m.page == Page::Connect && reg, false, toForm("register")});
    items.push_back({"buy", &icon("buy"), "购买套餐", "", m.page == Page::Buy, false, [&m] { m.openBuy(); }});
    // Stands here while signed out and in lowerItems otherwise, so the rail has one row with this
    // key in either case.
    items.push_back({"nodes", &icon("activity"), "网络状态", "", m.page == Page::Nodes, false, [&m] { m.openNodes(); }});
    return items;
  }
  items.push_back({"conn", &icon("conn"), "一键连接", "", m.page == Page::Connect, false, [&m] { m.page = Page::Connect; }});
  items.push_back({"buy", &icon("buy"), "购买套餐", "", m.page == Page::Buy, false, [&m] { m.openBuy(); }});
  items.push_back({"orders", &icon("orders"), "我的订单", "", m.page == Page::Orders, false, [&m] { m.openOrders(); }});
  items.push_back({"wallet", &icon("wallet"), "我的钱包", "", m.page == Page::Wallet, false, [&m] { m.openWallet(); }});
  items.push_back({"devices", &icon("devices"), "登录设备", "", m.page == Page::Devices, false, [&m] { m.openDevices(); }});
  items.push_back({"invite", &icon("invite"), "邀请注册", "", m.page == Page::Invite, false, [&m] { m.openInvite(); }});
  return items;
}

// The rail's entries below the spacer. Notices need a session; the address, support and settings
// are offered in both states.
std::vector<navItem> lowerItems(Model& m) {
  std::vector<navItem> items;
  bool out = m.phase == Phase::SignedOut;
  if (!out) {
    bool unseen = m.noticesUnread();
    // Active while the list is open, since the notices are a dialog and have no Page value.
    items.push_back({"notices", &icon("notice"), "官方公告", "", m.notices.listOpen, unseen, [&m] { m.openNotices(); }});
  }
  // Opens the browser and leaves the page alone, so the row is never marked as active. The line
  // break in the second text fills the taller row.
  items.push_back({"home", &icon("home"), "永久地址", "防失联地址\n" + fallbackHost(), false, false,
                   [&m] { m.B->OpenURL(std::string(fallbackURL())); }});
  if (!out) {
    items.push_back({"nodes", &icon("activity"), "网络状态", "", m.page == Page::Nodes, false, [&m] { m.openNodes(); }});
  }
  // A standing connection error puts the dot here, next to the way to get help.
  items.push_back({"service", &icon("service"), "联系客服", "", false, !m.conn.err.empty(), [&m] { m.openSupport(); }});
  // Passes the tab shown last, so a click on the rail returns to it and doesn't jump to the first
  // one.
  items.push_back({"settings", &icon("settings"), "更多设置", "", m.page == Page::Settings, m.update.available(),
                   [&m] { m.openSettings(m.settingsTab); }});
  return items;
}

void nav(ui::Context& ctx, Model& m) {
  ctx.Key("nav-wide")
      .Column([&] {
        for (const auto& it : upperItems(m)) navRow(ctx, it);
        // Takes up the free height and so pushes the lower entries and the version to the bottom
        // edge.
        ctx.Spacer();
        // The margin adds to the column's gap; a box of its own would bring a second gap.
        for (const auto& it : lowerItems(m)) navRow(ctx, it).MarginBottom(it.key == "notices" ? 6 : 0);
        ctx.Text("版本 " + m.B->Version())
            .FontSize(12)
            .TextColor(mutedColor)
            .AlignText(ui::TextAlign::Center)
            .AlignSelf(ui::Align::Stretch)
            .PaddingTop(4);
      })
      .Width(railWidth)
      .NoShrink()
      .AlignSelf(ui::Align::Stretch)
      .Padding(16, 6, 8, 6)
      .Background(navBg)
      .BorderRight(1, borderColor)
      .Gap(4)
      .Role(ui::Role::Group)
      .Label("主导航");
}

// Draws the page for m.page. Signed out, shell lets just Buy, Settings and Nodes through to this
// point.
void page(ui::Context& ctx, Model& m) {
  switch (m.page) {
    case Page::Buy: buyPage(ctx, m); break;
    case Page::Invite: invitePage(ctx, m); break;
    case Page::Devices: devicesPage(ctx, m); break;
    case Page::Wallet: walletPage(ctx, m); break;
    case Page::Nodes: nodesPage(ctx, m); break;
    case Page::Orders: ordersPage(ctx, m); break;
    case Page::Settings: settingsPage(ctx, m); break;
    default: homePage(ctx, m); break;  // the connect page, also for a value no page has
  }
}

// Lists the account's services to choose from. Those that aren't usable stay in the list, dimmed
// and without a click action, so the user can read their status.
void servicesView(ui::Context& ctx, Model& m) {
  authCard(ctx, [&] {
    authHead(ctx, "选择要加载的服务", "发现您的账号下存在多个可用套餐");
    // At most 320 high, longer lists scroll. The right margin of -20 and the right padding of 20
    // cancel out for the cards, but move the edge of the scroll area 20 into the card's padding of
    // 32.
    ctx.Key("services")
        .Scroll([&] {
          for (const auto& s : m.auth.services) {
            // A bare number is a key any page could use; the service's scope keeps it apart.
            auto scope = ctx.PushScope(s.ID);
            std::string key = itoa(s.ID);
            bool ok = s.usable();
            bool hot = ok && ctx.Hovered(key);
            ui::Element& c = ctx.Key(key)
                                 .Column([&] {
                                   ctx.Text(s.Title()).Weight(fw(600)).TextColor(textColor);
                                   // With a due date the line reads "Active · 到期 2027-03-18",
                                   // without one it is the status alone.
                                   std::string line = s.Status;
                                   if (!s.NextDueDate.empty()) line += " · 到期 " + s.NextDueDate;
                                   ctx.Text(line).FontSize(12).TextColor(mutedColor);
                                 })
                                 .NoShrink()
                                 .Padding(12, 16)
                                 .Radius(12)
                                 .Border(1, hot ? selectedBorder : borderColor)
                                 .Gap(4)
                                 .Role(ui::Role::Button)
                                 .Label(s.Title());
            if (hot) c.Background(accentSoftBg);
            if (ok) {
              // The service is captured by value, so the action doesn't depend on auth.services
              // still holding that element when the click arrives.
              c.Cursor(ui::Cursor::Hand).OnClick([&m, s] { m.chooseService(s); });
            } else {
              c.Opacity(0.5f).Disabled();
            }
          }
        })
        .MaxHeight(320)
        .Margin(0, -20, 0, 0)
        .Padding(0, 20, 0, 0)
        .Gap(8);
    if (!m.auth.err.empty()) ctx.Text(m.auth.err).FontSize(13).TextColor(dangerColor);
    ctx.Row([&] { linkText(ctx, "返回登录", [&m] { m.ShowLogin(""); }); }).Justify(ui::Justify::Center);
  });
}

void devLimitDialog(ui::Context& ctx, Model& m) {
  // Shared by the modal and the cancel button, so both ways of closing do the same.
  Action close = [&m] { m.devLimit.open = false; };
  modal(ctx, "dev-limit", close, 460, 0, [&] {
    ctx.Column([&] {
         warningTile(ctx);
         ctx.Text("设备数超过套餐限制").FontSize(20).Weight(darkLook ? 500 : 600).TextColor(textColor);
         // The limit comes first and the number in use second, as the sentence needs them: a limit
         // of 3 with 5 in use reads "最多 3 台" and "已登录 5 台".
         ctx.Text(internal::Sprintf("当前套餐最多 %d 台设备，已登录 %d 台，无法连接。请升级套餐，或前往登录设备对其他设备进行下线操作。",
                                    m.devLimit.limit, m.devLimit.used))
             .FontSize(14)
             .LineHeight(1.7f)
             .TextColor(dialogText);
         ctx.Row([&] {
              // Starts from the outlined style and takes away fill and border, so the other
              // measures stay those of its neighbours.
              ButtonStyle quiet = style::outlineButton();
              quiet.padX = 14;
              quiet.fill = clearColor;
              quiet.ink = dialogText;
              quiet.borderWidth = 0;
              button(ctx, quiet, "dl-cancel", "取消", nullptr, false, close);
              ctx.Spacer();
              outlineButton(ctx, "前往登录设备", [&m] {
                // Closed before the page changes: shell draws this dialog over whatever page is
                // current, so left open it would cover the device list.
                m.devLimit.open = false;
                m.openDevices();
              });
              accentButton(ctx, "升级套餐", nullptr, false, [&m] {
                // Closed first, or it would be drawn in the same frame as the extra dialog that
                // shell shows for the upgrade.
                m.devLimit.open = false;
                m.openExtra("upgrade");
              }).Height(40);
            })
             .Gap(10)
             .AlignItems(ui::Align::Center)
             .Margin(4, 0, 0, 0);
       })
        .Gap(16)
        .Padding(6, 6, 0, 6);
  });
}

// The rail with the page beside it, then the dialogs that belong to a session. It runs for the
// phases other than the splash and the service chooser.
void shell(ui::Context& ctx, Model& m) {
  ctx.Key("main")
      .Row([&] {
        nav(ctx, m);
        bool out = m.phase == Phase::SignedOut;
        // The page value is left as it is: with Page::Orders still set from an ended session the
        // sign-in card shows, and the page could return after the next sign-in.
        if (out && m.page != Page::Buy && m.page != Page::Settings && m.page != Page::Nodes) {
          loginView(ctx, m);
        } else {
          page(ctx, m);
        }
      })
      .Grow()
      .MinHeight(0)
      .AlignSelf(ui::Align::Stretch);
  // The dialogs below work on the account's data, so their flags have no effect without a session.
  // The update dialog, favDialog and the toast are drawn by rootView and aren't cut off here.
  if (m.phase == Phase::SignedOut) return;
  // Several dialogs can be due in one frame, because their conditions are independent. The order
  // of the calls is the order of the layers, later ones on top.
  noticeDialogs(ctx, m);
  deviceDialogs(ctx, m);
  if (!m.vas.kind.empty()) vasDialogs(ctx, m);
  if (m.portWarn.open) portWarnDialog(ctx, m);
  if (m.devLimit.open) devLimitDialog(ctx, m);
  if (m.acct.picking) servicePicker(ctx, m);
  if (!m.extra.kind.empty()) extraDialog(ctx, m);
  // A finished payment keeps the dialog up through buy.done even when there is no order any more.
  if (m.buy.order || !m.buy.done.empty()) payDialog(ctx, m);
}

// Shows the current toast while toastLeft() still reports time for it.
void toastView(ui::Context& ctx, Model& m) {
  auto left = m.toastLeft();
  if (!left) return;
  // Asks for a frame at the moment the toast ends. Without it an idle window would keep showing
  // the text until something else caused a redraw.
  ctx.RedrawAfter(*left);
  ctx.Overlay([&] {
    // The row spans the whole width so that it can centre the text. PassThrough keeps that strip
    // from swallowing clicks meant for what lies under it.
    ctx.Key("toast")
        .Row([&] {
          ctx.Text(m.toast)
              .FontSize(13)
              .TextColor(Color::Hex(0xFFFFFF))
              .Padding(10, 18)
              .Radius(20)
              .Background(Color(30, 34, 48, 230))
              .MaxWidth(520)
              .Role(ui::Role::Status)
              .Label(m.toast);
        })
        .Left(0)
        .Right(0)
        .Bottom(28)
        .Justify(ui::Justify::Center)
        .PassThrough();
  });
}

}  // namespace

// The bottom padding of 40 shortens the area in which the card is centred, so the card sits 20
// above the true middle. Returns the outer column, not the card.
ui::Element& authCard(ui::Context& ctx, Build body) {
  return ctx.Key("auth")
      .Column([&] {
        ctx.Key("auth-card")
            .Column(body)
            .Width(440)
            .NoShrink()
            .Padding(32)
            .Border(1, borderColor)
            .Radius(20)
            .Background(cardBg)
            .Shadow(0, 12, 40, 0, Color(20, 30, 60, 15))
            .Gap(16);
      })
      .Grow()
      .Basis(0)
      .AlignSelf(ui::Align::Stretch)
      .Center()
      .PaddingBottom(40);
}

ui::Element& authHead(ui::Context& ctx, std::string_view title, std::string_view sub) {
  return ctx.Column([&] {
           ctx.Text(std::string(title)).FontSize(26).Weight(darkLook ? 600 : 700).TextColor(textColor);
           ctx.Text(std::string(sub)).FontSize(13).TextColor(mutedColor);
         })
      .Gap(6);
}

// The key comes from the label, so two fields in the same scope need different labels. body runs
// inside the column and may add several elements.
ui::Element& labeled(ui::Context& ctx, std::string_view label, Build body) {
  return ctx.Key(join("f-", label))
      .Column([&] {
        ctx.Text(std::string(label)).FontSize(13).Weight(darkLook ? 500 : 600).TextColor(textColor);
        body();
      })
      .Gap(8);
}

// An empty onClick still draws the text but makes it inert. Inert has to read onClick before the
// last call in the chain moves it away. Two links with the same text in one scope would share a
// key.
ui::Element& linkText(ui::Context& ctx, std::string_view text, Action onClick) {
  std::string key = join("link-", text);
  bool hot = ctx.Hovered(key);
  return ctx.Key(std::move(key))
      .Text(std::string(text))
      .FontSize(13)
      .Weight(500)
      .TextColor(accentColor)
      .Underline(hot)
      .Cursor(ui::Cursor::Hand)
      .Role(ui::Role::Link)
      .Label(std::string(text))
      .Inert(!onClick)
      .OnClick(std::move(onClick));
}

// The key follows the label, so a caller that changes the text while busy gets an element with
// another key.
ui::Element& primaryButton(ui::Context& ctx, std::string_view label, bool busy, Action onClick) {
  std::string key = join("primary-", label);
  bool hot = !busy && ctx.Hovered(key);
  ui::Element& b = ctx.Key(std::move(key))
                       .Row([&] { ctx.Text(std::string(label)).FontSize(15).Weight(500).TextColor(Color::Hex(0xFFFFFF)); })
                       .Height(46)
                       .NoShrink()
                       .Radius(10)
                       .Center()
                       .Background(hot ? primaryHoverBg : primaryBg)
                       .Cursor(ui::Cursor::Hand)
                       .Role(ui::Role::Button)
                       .Label(std::string(label))
                       .Margin(4, 0, 0, 0);
  // No click action is attached at all while busy, so a second submit can't start from here.
  if (busy) return b.Opacity(0.6f).Disabled();
  return b.OnClick(std::move(onClick));
}

// Builds one frame. Look, theme and zoom come first, because the widgets read the global palette
// colours while they are being built; a later change would mix two looks in one frame.
void rootView(Model& m, ui::Context& ctx) {
  bool dark = lookDark(m.Look, ctx.SystemDark());
  applyLook(dark);
  ctx.SetTheme(theme(ctx.GetTheme(), dark));
  // The context may report 0 for "not set", which counts as 1. A model zoom of 0 leaves the
  // window's own alone, and an equal value is not set again: with 0 reported, a model zoom of 1
  // does nothing and 1.5 is applied.
  float current = ctx.Zoom() == 0 ? 1 : ctx.Zoom();
  if (m.Zoom > 0 && m.Zoom != current) ctx.SetZoom(m.Zoom);
  // heard is false until the first report, so the hook learns the initial state even when it
  // equals the default of conn.shown. After that it hears changes only.
  if (m.OnStateChange && (!m.conn.heard || m.State != m.conn.shown)) {
    // Recorded before the hook runs, so a hook that leads back here finds the state already
    // reported.
    m.conn.shown = m.State;
    m.conn.heard = true;
    m.OnStateChange(m.State);
  }
  ctx.Key("root")
      .Column([&] {
        titleBar(ctx, m);
        switch (m.phase) {
          case Phase::Starting: splash(ctx); break;
          case Phase::PickService: servicesView(ctx, m); break;
          default: shell(ctx, m); break;
        }
        // Drawn after the phase's own view and its dialogs, so an update lies above them. The
        // splash is the one phase without it.
        if (m.phase != Phase::Starting) updateDialog(ctx, m);
        // Not tied to a phase, so whoever ends a session has to clear favOpen or the dialog stays
        // over the sign-in card.
        if (m.favOpen) favDialog(ctx, m);
        // Must stay last to lie above the dialogs and their scrims.
        toastView(ctx, m);
      })
      .Grow()
      .MinHeight(0)  // the window's size, never the content's: long pages scroll inside
      .Background(pageBg)
      .TextColor(textColor)
      .FontSize(14);
}

// Binds "重新登录" to the model's logout, so a screen has to supply only its retry action.
ui::Element& errorState(Model& m, ui::Context& ctx, std::string_view message, std::function<void()> onRetry) {
  return errorState(ctx, message, std::move(onRetry), [&m] { m.logout(); });
}

// Hands the support a name and a mail address, or two empty texts while signed out, when Email may
// still hold an earlier account.
void Model::openSupport() {
  std::string name, mail;
  if (phase != Phase::SignedOut) {
    mail = Email;
    auto at = mail.find('@');
    name = at != std::string::npos && at > 0 ? mail.substr(0, at) : mail;
  }
  B->OpenSupport(name, mail);
}


void Model::openNotices() {
  notices.listOpen = true;
  // The list opens without a single notice selected, whatever an earlier visit left behind.
  notices.open.reset();
  notices.direct = false;
  markNoticesSeen();
  // Loads again at each opening, but never starts a second load beside a running one.
  if (!notices.loading) loadNotices();
}

void Model::openSettings(const std::string& tab) {
  // tab may be settingsTab itself, as the rail passes it. The conditional yields a new string
  // before the assignment, and the lines below read settingsTab, which also holds the default for
  // an empty tab.
  settingsTab = tab.empty() ? "account" : tab;
  page = Page::Settings;
  // Every selection of the account tab refreshes the rows, one load at a time.
  if (settingsTab == "account" && !acct.loading && phase != Phase::SignedOut) loadAccount();
  // Needs no session, unlike the account rows, and so loads while signed out too.
  if (settingsTab == "rules") loadRules();
}

}  // namespace gui
