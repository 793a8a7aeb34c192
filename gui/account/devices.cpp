/*
 * Draws the page of signed-in devices, grouped by plan, and the dialogs that stand before signing
 * them out. devicesPage takes the groups from the model and passes each to deviceGroup, whose
 * table fills its cells through deviceCell. A click on a sign-out button only sets m.acct.confirm
 * or m.acct.confirmOthers; deviceDialogs reads these, and the model's revoke calls are made from
 * its confirm buttons.
 */
#include "gui/account/devices.h"

#include <optional>
#include <string>
#include <vector>

#include "gui/account/timetext.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/resources.h"
#include "gui/kit/widgets.h"
#include "gui/model/model.h"
#include "gui/shell/view.h"
#include "internal/format.h"

namespace gui {
namespace {

// The order must match the cases in deviceCell, which picks the content by column number.
const tableColumn kColumns[] = {
    {"设备", 0, false},       {"系统", 188, false},     {"App 版本", 128, false},
    {"最近活跃", 148, false}, {"登录时间", 188, false}, {"操作", 88, true},
};

void countLine(ui::Context& ctx, const devGroup& g) {
  Color ink = g.full() ? dangerColor : mutedColor;
  // Without a positive limit there is no maximum to show, so the plain count text is used.
  if (g.limit <= 0) {
    ctx.Text(countText(g)).FontSize(13).Tabular().NoWrap().TextColor(ink).NoShrink();
    return;
  }
  // Three texts let the number alone be bolder, as in "已登录 2 / 最多 5 台". The row then takes the
  // text role and one label, so it is presented as a single phrase.
  ctx.Row([&] {
       ctx.Text("已登录 ").FontSize(13).NoWrap();
       ctx.Text(itoa(g.used)).FontSize(13).Weight(bw(600, 500)).Tabular().NoWrap();
       ctx.Text(internal::Sprintf(" / 最多 %d 台", g.limit)).FontSize(13).Tabular().NoWrap();
     })
      .AlignItems(ui::Align::Baseline)
      .TextColor(ink)
      .NoShrink()
      .Role(ui::Role::Text)
      .Label(countText(g));
}

void deviceCell(ui::Context& ctx, Model& m, const account::Device& d, int column) {
  switch (column) {
    case 0: cellText(ctx, deviceTitle(d)).Weight(bw(600, 500)); break;
    case 1: cellText(ctx, osLabel(d)); break;
    case 2: cellText(ctx, d.AppVersion); break;
    case 3: cellText(ctx, ago(m.now(), d.LastActiveAt)); break;
    case 4: cellText(ctx, shortTime(d.CreatedAt)); break;
    default:
      // The device in use gets a badge in place of the button, so this table offers no way to sign
      // it out.
      if (d.Current) {
        BadgeStyle own = style::badge(successColor, successSoftBg);
        own.height = 24;
        own.padY = 0;
        own.padX = 8;
        badge(ctx, own, "own", "本机");
        break;
      }
      // The click handler keeps its own copy of the device, because the group list is local to
      // devicesPage and is gone when the click comes.
      ButtonStyle st = style::button();
      st.height = 28;
      st.padX = 12;
      st.radius = 8;
      // Dimmed while a request runs, yet a click still asks again.
      ui::Element& b = button(ctx, st, "btn-下线", "下线", nullptr, false, [&m, d] { m.acct.confirm = d; });
      // The visible caption is the same in every row, so the label adds the device's title to tell
      // the buttons apart.
      b.Label("下线 " + deviceTitle(d));
      if (m.acct.busy || m.acct.revoking) b.Opacity(0.5f);
      break;
  }
}

}  // namespace

void deviceGroup(ui::Context& ctx, Model& m, int index, bool several, const devGroup& g) {
  // The index makes the keys of badges and tables differ between groups, even if two plans share a
  // name.
  std::string key = "dg-" + itoa(index);
  ctx.Key(key)
      .Column([&] {
        ctx.Row([&] {
             ctx.Text(g.name)
                 .FontSize(14)
                 .Weight(bw(600, 500))
                 .TextColor(textColor)
                 .NoWrap()
                 .Ellipsis()
                 .Shrink(1)
                 .MinWidth(0);
             // Marking the current plan helps only when there is another to tell it from.
             if (g.current && several) badge(ctx, style::badge(accentColor, accentSoftBg), key + "-cur", "当前套餐");
             ctx.Spacer();
             if (g.full()) badge(ctx, style::badge(dangerColor, dangerSoftBg), key + "-full", "名额已满");
             countLine(ctx, g);
           })
            .Padding(0, 2)
            .Gap(8)
            .AlignItems(ui::Align::Center);
        if (g.full()) {
          ctx.Text("名额已满，新设备无法用这个套餐登录，请先下线不用的设备。")
              .FontSize(12)
              .LineHeight(1.5f)
              .TextColor(dangerColor)
              .Padding(0, 2);
        }
        if (g.devices.empty()) {
          ctx.Key(key + "-empty")
              .Column([&] { ctx.Text("这个套餐下还没有设备登录").FontSize(13).TextColor(mutedColor); })
              .Padding(22, 14)
              .Border(1, borderColor)
              .Radius(16)
              .Background(cardBg)
              .Center();
          // Leaves only the content lambda; the column's gap and shrink settings below still
          // apply.
          return;
        }
        TableStyle ts = style::table();
        ts.cellPadX = 14;
        tableWith(ctx, ts, key + "-t", kColumns, int(g.devices.size()),
                  [&](int row, int column) { deviceCell(ctx, m, g.devices[size_t(row)], column); });
      })
      .Gap(8)
      .NoShrink();
}

void devicesPage(ui::Context& ctx, Model& m) {
  bool others = false;
  // True once one device is not the current one; otherwise the header gets no button, as there
  // would be nothing to sign out.
  for (const auto& d : m.acct.devices) others = others || !d.Current;
  std::optional<Build> actions;
  auto signOutOthers = [&] { dangerButton(ctx, "全部下线", &icon("logoutall"), [&m] { m.acct.confirmOthers = true; }); };
  if (others) actions = signOutOthers;
  pageFrame(ctx, "登录设备", "在桌面端和手机 App 上登录过的设备", actions, [&] {
    infoBanner(ctx, "App 登录长期有效，不再使用的设备请及时下线；修改密码也会让所有设备下线。");
    if (!m.acct.devMsg.empty()) ctx.Key("dev-msg").Text(m.acct.devMsg).FontSize(12).TextColor(successColor);
    // The loading state shows only before the first successful load, so a later refresh does not
    // hide the list.
    if (m.acct.loading && !m.acct.loaded) {
      loadingState(ctx);
      return;
    }
    // An error does replace the list, even one loaded earlier, and offers loading again.
    if (!m.acct.err.empty()) {
      errorState(m, ctx, m.acct.err, [&m] { m.loadAccount(); });
      return;
    }
    std::vector<devGroup> groups = m.deviceGroups();
    pageScroll(ctx.Key("devices").Scroll([&] {
      ctx.Column([&] {
           for (size_t i = 0; i < groups.size(); i++) deviceGroup(ctx, m, int(i), groups.size() > 1, groups[i]);
         })
          .Gap(16)
          .PaddingBottom(8);
    }))
        .Grow()
        .MinHeight(0)
        .AlignSelf(ui::Align::Stretch);
  });
}

void deviceDialogs(ui::Context& ctx, Model& m) {
  if (m.acct.confirm) {
    // Copied, since cancelling resets the optional while the handlers still need the device.
    account::Device d = *m.acct.confirm;
    confirmDialogIcon(
        ctx, nullptr, "让这台设备下线？", "「" + deviceTitle(d) + "」会退出登录，需要重新登录才能使用。", "下线",
        [&m, d] { m.revokeDevice(d); }, [&m] { m.acct.confirm.reset(); });
  }
  if (m.acct.confirmOthers) {
    confirmDialogIcon(
        ctx, &icon("logoutall"), "让其他设备全部下线？",
        "除了这台电脑，所有套餐下的其他设备都会退出登录，需要重新登录才能使用。", "全部下线",
        [&m] { m.revokeOthers(); }, [&m] { m.acct.confirmOthers = false; });
  }
}

}  // namespace gui
