// The plan figures and the add-on buttons under the connection card's usage.
#include "account/quote.h"
#include "gui/home/home.h"
#include "gui/kit/cardwidgets.h"
#include "gui/kit/resources.h"
#include "gui/kit/storestyles.h"
#include "gui/model/model.h"
#include "internal/format.h"

namespace gui {

// The user's own expiry takes precedence; the service details supply it only when there is no
// user, and a dash stands when neither has one.
planFigures planFiguresOf(const std::optional<User>& user, const std::optional<account::MyService>& details,
                          Time now) {
  planFigures f;
  if (user) {
    // An expiry equal to now already counts as past, since only a later time leaves the suffix
    // off.
    if (user->HasExpiry) f.expiry = fullTime(user->ExpiredAt) + (user->ExpiredAt > now ? "" : "（已过期）");
    else f.expiry = "永久有效";
  } else if (details && details->ExpiredAt) {
    f.expiry = fullTime(*details->ExpiredAt);
  } else {
    f.expiry = "—";
  }
  if (!details) {
    f.reset = f.bandwidth = f.devices = "—";
    return f;
  }
  // Without a next reset time, ResetMonthly tells two cases apart: 1 gives a dash, any other value
  // says the traffic is not reset.
  if (details->NextResetAt) f.reset = fullTime(*details->NextResetAt);
  else f.reset = details->ResetMonthly == 1 ? "—" : "不重置";
  // Zero or less means no limit, here and for the devices: 0 reads 不限, 100 reads 100 Mbps.
  f.bandwidth = details->BandwidthMbps > 0 ? internal::Sprintf("%d Mbps", details->BandwidthMbps) : "不限";
  f.devices = details->DeviceLimit > 0 ? internal::Sprintf("%d 台", details->DeviceLimit) : "不限";
  return f;
}

void planStats(ui::Context& ctx, Model& m) {
  // Loads nothing once the details are loaded, or being loaded, for the chosen service.
  m.loadServiceInfo();
  planFigures f = planFiguresOf(m.User, m.serviceInfo(), m.now());
  PlanStatsStyle st = style::planStats();
  ctx.Key("plan-stats")
      .Column([&] {
        ctx.Row([&] {
             stat(ctx, "到期时间", f.expiry);
             stat(ctx, "下次重置", f.reset);
           })
            .Gap(st.rowGap);
        ctx.Row([&] {
             stat(ctx, "连接带宽", f.bandwidth);
             stat(ctx, "同时在线设备", f.devices);
           })
            .Gap(st.rowGap);
      })
      .Gap(st.columnGap);
  struct action {
    const char* label;
    const char* icon;
    const char* kind;
  };
  // Labels must differ, because darkButton builds the key from the label. What goes to openExtra
  // is kind, which is not the icon's name in the devices row.
  static const action actions[] = {
      {"重置流量", "reset", "reset"},
      {"升级套餐", "upgrade", "upgrade"},
      {"加购设备", "adddev", "devices"},
      {"续费套餐", "renew", "renew"},
  };
  ctx.Key("plan-actions")
      .Row([&] {
        for (const auto& a : actions) {
          // The handler owns a copy of kind but only refers to m, so the model must outlive the
          // button. Growing from a zero basis shares the row equally, whatever the label lengths.
          darkButton(ctx, a.label, &icon(a.icon), [&m, kind = std::string(a.kind)] { m.openExtra(kind); },
                     st.buttonHeight)
              .Grow()
              .Basis(0)
              .MinWidth(0);
        }
      })
      .Gap(st.actionsGap);
}

}  // namespace gui
