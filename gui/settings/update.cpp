// The self-update screens.
#include "gui/settings/update.h"

#include <algorithm>
#include <ctime>

#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/kit/styles.h"
#include "gui/model/model.h"

namespace gui {

namespace {

// Turns the Model's update state into a progress bar, a dialog and two rows of the about tab.
// updateDialog decides whether the user has to be interrupted and passes the wording and action to
// updateModal, while updateRow reports the state in place. Both look first at a finished download,
// then at a running one, then at a version to be fetched by hand. Both take their percentage from
// here, clamped and cut to a whole number, so 0.999 reads 99.
int percent(double progress) { return static_cast<int>(100 * std::clamp(progress, 0.0, 1.0)); }

std::string checkedText(Time at) {
  std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  // tm_mon counts from 0, hence the 1 added: 5 March, 09:07 local time gives "03-05 09:07".
  std::snprintf(buf, sizeof buf, "%02d-%02d %02d:%02d", local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
  return buf;
}

}  // namespace

ui::Element& progressBar(ui::Context& ctx, double value) {
  auto s = style::progress();
  // Clamped so that neither grow factor below can turn negative. With a zero basis the widths
  // follow the factors alone: 0.25 gives the fill a quarter and the rest three quarters.
  float share = static_cast<float>(std::clamp(value, 0.0, 1.0));
  // The fill and the rest of the track share the width by their grow factors.
  return ctx.Key("progress")
      .Row([&] {
        ctx.Key("progress-fill").Box().Height(s.height).Radius(s.radius).Background(s.fill).Basis(0).Grow(share);
        ctx.Box().Basis(0).Grow(1 - share);
      })
      .Height(s.height)
      .Radius(s.radius)
      .Background(s.track)
      .Label(std::to_string(percent(value)) + "%");
}

// An empty action selects the progress form, with a bar and no buttons. With an action the dialog
// gets its button, and "稍后" beside it unless the update is forced.
void updateModal(ui::Context& ctx, Model& m, std::string_view title, std::string_view text, bool forced,
                 std::string_view actionLabel, Action action) {
  auto s = style::updateModal();
  ctx.Modal([&] {
    ctx.Scope("update", [&] {
      // A click on the layer does nothing: the dialog ends through its buttons or its condition.
      ctx.Key("update-scrim")
          .Box([&] {
            ctx.Key("update-dialog")
                .Column([&] {
                  ctx.Picture(appPicture()).Size(s.iconSize, s.iconSize).NoShrink();
                  ctx.Text(std::string(title)).FontSize(s.titleSize).Weight(s.titleWeight).TextColor(s.title);
                  ctx.Text(std::string(text)).FontSize(s.textSize).TextColor(s.text);
                  if (forced)
                    ctx.Text("此版本需要更新后才能继续使用。").FontSize(s.textSize).Weight(s.forcedWeight).TextColor(s.forced);
                  if (!action) {
                    progressBar(ctx, m.update.progress);
                    // Leaves just the column's builder; the dialog around it is still completed.
                    return;
                  }
                  ctx.Row([&] {
                       ctx.Spacer();
                       if (!forced) {
                         std::string latest = m.update.info ? m.update.info->Latest : "";
                         // Remembers the version that was put off and not a mere yes or no, so a
                         // later release is offered again. The string is copied because the click
                         // comes after this frame's locals are gone.
                         smallButton(ctx, "稍后", nullptr, [&m, latest] { m.update.later = latest; });
                       }
                       button(ctx, style::updateAction(), "update-action", actionLabel, nullptr, false, action)
                           .Label(std::string(actionLabel));
                     })
                      .Gap(s.actionsGap)
                      .MarginTop(s.actionsTop)
                      .AlignItems(ui::Align::Center);
                })
                .Width(s.width)
                .Padding(s.pad, s.pad, s.pad, s.pad)
                .Radius(s.radius)
                .Background(s.fill)
                .Gap(s.gap)
                .Shadow(0, s.shadowY, s.shadowBlur, s.shadowSpread, s.shadow)
                .Role(ui::Role::Dialog)
                .Label(std::string(title))
                .OnClick([] {});
          })
          .Inset(0)
          .Background(s.scrim)
          .Center()
          .OnClick([] {});
    });
  });
}

void updateDialog(ui::Context& ctx, Model& m) {
  const auto& u = m.update;
  if (!u.info || !u.info->Available) return;
  const std::string& latest = u.info->Latest;
  // With later at "2.0.0" the dialog stays away for 2.0.0 and returns once Latest is "2.1.0". A
  // forced update cannot be put off.
  bool putOff = !u.info->Force && u.later == latest;
  bool connected = m.State == ConnState::Connected;
  // Compared with Latest, not just tested for being set: a finished download of an older version
  // does not bring up the restart dialog.
  if (u.ready == latest) {
    if (putOff) return;
    // Both forms end in Relaunch(); they differ in what the user is told, as an installer still
    // has steps to click through.
    if (m.B->UpdateIsInstaller()) {
      std::string text = "新版本的安装包已下载。点「立即安装」会退出 App 并打开安装程序，按提示完成安装即可。";
      if (connected) text += "安装期间会断开连接。";
      updateModal(ctx, m, "新版本 v" + latest + " 已下载", text, u.info->Force, "立即安装", [&m] { m.B->Relaunch(); });
    } else {
      std::string text = "新版本已下载并安装好，重启 App 后生效。";
      if (connected) text += "重启会短暂断开连接，之后自动重新连接。";
      updateModal(ctx, m, "新版本 v" + latest + " 已准备好", text, u.info->Force, "立即重启", [&m] { m.B->Relaunch(); });
    }
    return;
  }
  if (u.installing == latest) {
    // A download that is not forced runs without a dialog.
    if (!u.info->Force) return;
    // The null action asks for the progress form, and with forced set there is no way to dismiss
    // it until the state changes.
    updateModal(ctx, m, "正在更新到 v" + latest, "正在下载新版本… " + std::to_string(percent(u.progress)) + "%", true,
                "", nullptr);
    return;
  }
  // What is left is a version neither downloaded nor downloading. It is worth a dialog only if it
  // must be fetched by hand.
  if (!u.manual || putOff) return;
  updateModal(ctx, m, "发现新版本 v" + latest, "当前版本 v" + m.B->Version() + "。请下载新版本安装。", u.info->Force,
              "下载更新", [&m] { m.downloadUpdate(); });
}

void updateRow(ui::Context& ctx, Model& m) {
  auto s = style::groupRow();
  auto iconBox = [&](const char* name) {
    ctx.Box([&] { lineIcon(ctx, &icon(name), s.iconSize, s.icon); }).Width(s.iconBox).NoShrink().Center();
  };
  auto row = [&](const char* key, Build body) {
    ctx.Key(key).Row(body).MinHeight(s.minHeight).Padding(s.padY, s.padX, s.padY, s.padX).Gap(s.gap).AlignItems(
        ui::Align::Center);
  };
  row("gr-version", [&] {
    iconBox("info");
    ctx.Text("当前版本").FontSize(s.titleSize).Weight(s.titleWeight).TextColor(s.title).Grow();
    ctx.Text(m.B->Version()).FontSize(13).TextColor(mutedColor).NoWrap();
  });
  const auto& u = m.update;
  std::string status;
  Color ink = mutedColor;
  // The first match wins, so the order is the priority: a finished download hides an older check
  // error, and an error hides the time of the last check. A version that needs a manual download
  // keeps its own line and adds the error in brackets.
  if (!u.ready.empty()) {
    status = "新版本 v" + u.ready + " 已安装，重启后生效";
    ink = successColor;
  } else if (!u.installing.empty()) {
    status = "正在下载新版本 v" + u.installing + "… " + std::to_string(percent(u.progress)) + "%";
    ink = accentColor;
  } else if (u.checking) {
    status = "正在检查更新…";
  } else if (u.info && u.info->Available && u.manual) {
    status = "发现新版本 v" + u.info->Latest + "，需要手动下载安装";
    if (!u.err.empty()) status += "（" + u.err + "）";
    ink = warnColor;
  } else if (!u.err.empty()) {
    status = "检查更新失败：" + u.err;
    ink = dangerColor;
  } else if (u.checkedAt != Time{}) {
    status = "已是最新版本（" + checkedText(u.checkedAt) + " 检查）";
  } else {
    status = "启动时和每 6 小时自动检查，有新版本会自动下载";
  }
  row("gr-update", [&] {
    iconBox("refresh");
    ctx.Column([&] {
         ctx.Text("检查更新").FontSize(s.titleSize).Weight(s.titleWeight).TextColor(s.title);
         ctx.Key("update-status").Text(status).FontSize(s.descSize).LineHeight(1.4166666f).TextColor(ink);
         if (!u.installing.empty()) progressBar(ctx, u.progress);
       })
        .Grow()
        .Gap(s.textGap);
    // Follows the order of the status text, so button and text agree on a finished or running
    // download. A running check has no branch of its own here.
    if (!u.ready.empty()) {
      accentButton(ctx, "立即重启", nullptr, false, [&m] { m.B->Relaunch(); }).Height(32);
    } else if (!u.installing.empty()) {
      // no button while downloading
    } else if (u.available() && u.manual) {
      accentButton(ctx, "下载新版本", nullptr, false, [&m] { m.downloadUpdate(); }).Height(32);
    } else {
      smallButton(ctx, "检查更新", nullptr, [&m] { m.CheckUpdate(true); }).Height(32);
    }
  });
}

}  // namespace gui
