// The account tab and the service picker. Both are rebuilt from the account state on every frame; the
// rows show what the last account load left.
#include "gui/settings/account.h"

#include <string>

#include "gui/account/timetext.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/kit/styles.h"
#include "gui/kit/text.h"
#include "gui/model/model.h"
#include "gui/shell/view.h"

namespace gui {

namespace {

// Draws the account tab and the service picker from the Model, which holds the state between
// frames; a click changes a field or calls a Model method, and a later frame shows the result. The
// switch button sets acct.picking, a picker row stores its id in acct.pick, and closing the dialog
// clears both. An acct.pick of 0 means that nothing was picked yet, so the picker falls back to
// acct.selected. Plan details come from acct.my, matched by service id, and serviceLine joins them
// with the service's own fields.
void signedOutCard(ui::Context& ctx, Model& m) {
  ctx.Key("acct-out")
      .Column([&] {
        ctx.Text("登录后可查看账号信息").FontSize(15).Weight(500).TextColor(textColor);
        button(ctx, style::signInButton(), "acct-login", "去登录", nullptr, false, [&m] { m.askLogin(Page::Connect); });
      })
      .Padding(28, 24)
      .Border(1, borderColor)
      .Radius(14)
      .Background(cardBg)
      .Gap(14)
      .AlignItems(ui::Align::Start);
}

// Reads the chosen service, not the list; a dash stands in while none is set.
std::string planTitle(const Model& m) {
  if (m.Service) return m.Service->Title();
  return "—";
}

void passwordRow(ui::Context& ctx, Model& m) {
  // The id is the row's key "password" with the "gr-" that groupRow puts before it. Both must
  // change together, or the highlight is lost.
  bool hot = ctx.Hovered("gr-password");
  ui::Element& row =
      groupRow(ctx, "password", &icon("shield"), "修改密码", "", [&] { lineIcon(ctx, &icon("chevright"), 16, mutedColor); });
  // The whole row acts as a button, so it needs the role and label that a real button would have.
  row.Cursor(ui::Cursor::Hand).Role(ui::Role::Button).Label("修改密码").OnClick([&m] { m.openPassword(); });
  if (hot) row.Background(surfaceBg);
}

// Null when no entry has the id. The pointer leads into acct.my and holds only until that vector
// changes, so use it at once and don't keep it.
const account::MyService* planOf(const Model& m, int64_t id) {
  const account::MyService* found = nullptr;
  for (const auto& s : m.acct.my)
    if (s.ID == id) found = &s;  // the last one counts
  return found;
}

// The number and its unit come back separately: 1.5 * 2^30 bytes give "1.5" and "GB", joined here
// as "1.5 GB".
std::string amount(int64_t bytes) {
  auto [number, unit] = formatBytesUnit(double(bytes));
  return number + " " + unit;
}

}  // namespace

// Joins up to three parts in a fixed order: status, expiry, traffic. The separator is added before
// a part when the line already has text, so a missing part leaves no stray dot.
std::string serviceLine(const Model& m, const backend::Service& s) {
  const account::MyService* plan = planOf(m, s.ID);
  std::string line;
  auto add = [&](const std::string& part) {
    if (!line.empty()) line += " · ";
    line += part;
  };
  // Compared in lower case, so "aCtIvE" counts too; other statuses add no part.
  if (asciiLower(s.Status) == "active") add("使用中");
  // The plan's expiry goes before the service's due date. The words for unlimited validity need
  // plan details without an expiry and an empty due date; without plan details the line says
  // nothing about it.
  if (plan && plan->ExpiredAt) {
    add("到期 " + slashTime(plan->ExpiredAt));
  } else if (!s.NextDueDate.empty()) {
    // The first ten characters of the local time are the date: "2026-03-31T20:00:00Z" at UTC+8
    // gives "2026-04-01". If the result is shorter than that, the due date is shown as it came, so
    // "soon" stays "soon".
    std::string t = shortTime(s.NextDueDate);
    add("到期 " + (t.size() >= 10 ? t.substr(0, 10) : s.NextDueDate));
  } else if (plan) {
    add("长期有效");
  }
  // A total of 0 drops the part even when traffic was used, as there is no quota to compare with.
  if (plan && plan->TrafficTotal > 0) add("已用 " + amount(plan->TrafficUsed) + " / " + amount(plan->TrafficTotal));
  return line;
}

// Size and radius are the same in both states, so a row does not move when it is chosen; NoShrink
// keeps the circle round in a narrow row.
ui::Element& checkMark(ui::Context& ctx, bool on) {
  ui::Element& e = ctx.Box([&] {
                        if (on) lineIcon(ctx, &icon("check"), 14, checkedFg);
                      })
                       .Size(22, 22)
                       .Radius(11)
                       .NoShrink()
                       .Center();
  if (on) return e.Background(checkedBg);
  return e.Background(cardBg).Border(1.5f, ringColor);
}

void accountTab(ui::Context& ctx, Model& m) {
  // The rows and the sign-out button below make sense only with an account, so the card replaces
  // them all.
  if (m.phase == Phase::SignedOut) {
    signedOutCard(ctx, m);
    return;
  }
  group(ctx, "account", "账号", [&] {
    groupRow(ctx, "site", &icon("web"), "打开官网", "", [&] {
      smallButton(ctx, "打开", nullptr, [&m] { m.B->OpenURL(std::string(siteURL())); }).Height(32);
    });
    groupRow(ctx, "email", &icon("mail"), "账号信息", "", [&] {
      ctx.Key("acct-email").Text(m.Email.empty() ? "—" : m.Email).FontSize(13).TextColor(mutedColor).Selectable();
    });
    passwordRow(ctx, m);
    groupRow(ctx, "plan", &icon("buy"), "当前套餐", "", [&] {
      ctx.Key("acct-plan").Text(planTitle(m)).FontSize(13).TextColor(mutedColor).NoWrap();
      // With one service there is nothing to switch to. The click only raises a flag; the dialog
      // itself is drawn by servicePicker.
      if (m.acct.services.size() >= 2) {
        smallButton(ctx, "切换套餐", nullptr, [&m] { m.acct.picking = true; }).Height(32);
      }
    });
  });
  if (m.acct.pwd.done) {
    const char* done = "密码已修改，其他设备需要重新登录";
    ctx.Key("pwd-done").Text(done).FontSize(12).TextColor(successColor).Role(ui::Role::Status).Label(done);
  }
  button(ctx, style::signOutButton(), "logout", "退出登录", nullptr, false, [&m] { m.logout(); })
      .AlignSelf(ui::Align::Stretch);
}

void servicePicker(ui::Context& ctx, Model& m) {
  // An unconfirmed pick goes before the current service: with selected 5 and pick 0, row 5 is
  // checked; after a click on row 6, row 6 is.
  int64_t chosen = m.acct.pick != 0 ? m.acct.pick : m.acct.selected;
  // The ways out of the dialog share this action, so a pick that was not confirmed is forgotten
  // and the next opening starts from the current service.
  Action close = [&m] {
    m.acct.picking = false;
    m.acct.pick = 0;
  };
  modal(ctx, "services", close, 460, 0, [&] {
    ctx.Row([&] {
         // An empty counterweight to the close button at the other end, which keeps the title near
         // the middle.
         ctx.Box().Size(32, 32).NoShrink();
         ctx.Column([&] {
              ctx.Text("选择要加载的服务").FontSize(20).Weight(fw(700)).TextColor(textColor);
              ctx.Text("发现您的账号下存在多个可用套餐").FontSize(13).TextColor(mutedColor);
            })
             .Grow()
             .Basis(0)
             .Gap(6)
             .PaddingTop(2)
             .AlignItems(ui::Align::Center);
         closeButton(ctx, close);
       })
        .PaddingBottom(4);
    // Long lists scroll from 440 px on. The negative right margin and the equal padding move the
    // scroll area's edge outwards by 16 px without widening the rows.
    ctx.Key("svc-list")
        .Scroll([&] {
          ctx.Column([&] {
               for (const auto& s : m.acct.services) {
                 bool on = s.ID == chosen;
                 std::string detail = serviceLine(m, s);
                 // The key uses the service's id, so a row keeps its identity when the list is
                 // reordered. Its click handler copies the id, since s refers into a list that a
                 // later load may replace.
                 ui::Element& row = ctx.Key("svc-" + std::to_string(s.ID))
                                        .Row([&] {
                                          ctx.Column([&] {
                                               ctx.Text(s.Title()).FontSize(15).Weight(500).TextColor(on ? accentColor : textColor);
                                               if (!detail.empty()) {
                                                 ctx.Text(detail).FontSize(12).TextColor(on ? accentColor : mutedColor);
                                               }
                                             })
                                              .Grow()
                                              .Basis(0)
                                              .MinWidth(0)
                                              .Gap(4);
                                          checkMark(ctx, on);
                                        })
                                        .NoShrink()
                                        .Padding(12, 16)
                                        .Radius(14)
                                        .Gap(12)
                                        .AlignItems(ui::Align::Center)
                                        .Cursor(ui::Cursor::Hand)
                                        .Role(ui::Role::RadioButton)
                                        .Label(s.Title())
                                        .Checked(on)
                                        .OnClick([&m, id = s.ID] { m.acct.pick = id; });
                 // Both states have a border of the same width, so choosing a row does not shift
                 // its content.
                 if (on) {
                   row.Background(selectedBg).Border(1.5f, selectedBorder);
                 } else {
                   row.Background(cardBg).Border(1.5f, borderColor);
                 }
               }
             })
              .Gap(10)
              .Padding(2)
              .Role(ui::Role::RadioGroup)
              .Label("可用订阅");
        })
        .MaxHeight(440)
        .MarginRight(-16)
        .PaddingRight(16);
    // The handler runs after this function has returned, so it holds copies of chosen and close.
    // The copied id also survives close(), which sets acct.pick to 0 before the list is searched.
    button(ctx, style::confirmButton(), "svc-ok", "确定", nullptr, false, [&m, chosen, close] {
      close();
      // A service the last load dropped is not switched to.
      for (const auto& s : m.acct.services)
        if (s.ID == chosen) m.switchService(s);
    }).AlignSelf(ui::Align::Stretch);
  });
}

}  // namespace gui
