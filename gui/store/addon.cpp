// The add-on dialog: the kinds' left columns over the pure offers of the model, and the frame.
#include "gui/store/addon.h"

#include <memory>

#include "account/quote.h"
#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/kit/storestyles.h"
#include "gui/kit/storewidgets.h"
#include "gui/model/model.h"
#include "internal/format.h"

namespace gui {

namespace {

// Copies label and cents in order. An empty offer gives an empty list, which extraDialog takes as
// nothing to order, so the confirm stays off.
std::vector<priceLine> priceLines(const std::vector<extraLine>& lines) {
  std::vector<priceLine> out;
  for (const auto& l : lines) out.push_back({l.label, l.cents});
  return out;
}

std::string amount(int64_t bytes) {
  auto [n, unit] = formatBytesUnit(double(bytes));
  return n + " " + unit;
}

// Zero or less means no device limit. The wording here is for running text such as the renewal
// subtitle; optionTitle has the form for a card's title.
std::string count(int64_t devices) { return devices > 0 ? internal::Sprintf("%d 台", devices) : "不限"; }

std::string optionTitle(int64_t devices) {
  return devices > 0 ? internal::Sprintf("%d 台", devices) : "不限制";
}

// Describes the two parts each target card adds up in upgradeLeft, the quote's Gap for the days
// left and its Month, so text and sum must change together.
const char* upgradeHowTo = "按剩余天数补套餐差价，再加目标套餐一个月费用。升级后增加一个月有效期。";

// A click only stores the cycle's id. The price follows when renewLeft works the offer out again
// from m.extra.cycle. The handler copies the id because it runs after c may be gone.
void cycleCard(ui::Context& ctx, Model& m, const CycleCardStyle& st, const account::Cycle& c, int64_t cents,
               bool on) {
  choiceTile(
      ctx, st.card, "cy-" + c.UUID, c.Name, on,
      [&] {
        styledText(ctx, st.name, c.Name).NoWrap();
        styledText(ctx, st.months, internal::Sprintf("%d 个月", c.Months));
        styledText(ctx, st.price, "¥" + account::Yuan(cents)).Tabular().MarginTop(st.priceAbove);
      },
      [&m, id = c.UUID] { m.extra.cycle = id; });
}

// Growing from a zero basis gives the cells equal widths whatever their text length. The label is
// also the key, so two cells of one row need different labels.
void specCell(ui::Context& ctx, const AddonStyle& st, const std::string& label, const std::string& value) {
  ctx.Key("spec-" + label)
      .Column([&] {
        styledText(ctx, st.specLabel, label);
        styledText(ctx, st.specValue, value).NoWrap();
      })
      .Grow()
      .Basis(0)
      .MinWidth(0)
      .Gap(st.specGap);
}

std::string gb(const account::Num& n) { return internal::Sprintf("%g GB", double(n)); }

}  // namespace

// There is nothing to choose here, so the model stays untouched and blocked stays empty; only
// missing price lines can hold the order back.
extraPart resetLeft(ui::Context& ctx, Model& m, const account::MyService& svc) {
  (void)m;
  resetOffer offer = resetOfferFor(svc);
  extraPart out;
  out.lines = priceLines(offer.lines);
  // The service is copied into the function, since it is called after resetLeft has returned.
  out.left = [&ctx, svc, fee = offer.fee] {
    std::string restored = svc.TrafficTotal > 0 ? amount(svc.TrafficTotal) : "本周期流量";
    noteBox(ctx, "支付后清零本周期已用流量，恢复至 " + restored + "。下次重置日期及到期时间保持不变。");
    ctx.Column([&] {
      kvRow(ctx, "当前已用", amount(svc.TrafficUsed));
      // Used above total (or figures whose difference overflows) reads as nothing left.
      int64_t left = 0;
      // With 200 GB in total and 205 GB used the difference is -5 GB, and the row reads 0 B.
      if (__builtin_sub_overflow(svc.TrafficTotal, svc.TrafficUsed, &left) || left < 1) left = 0;
      kvRow(ctx, "当前剩余", amount(left));
      kvRow(ctx, "本次重置费用", "¥" + account::Yuan(fee));
    });
  };
  return out;
}

extraPart renewLeft(ui::Context& ctx, Model& m, const account::MyService& svc) {
  // The column function is copied on its way into the order dialog. Through the shared pointer all
  // copies draw from the one offer that also gave the price lines.
  auto offer = std::make_shared<renewOffer>(renewOfferFor(m.buy.all, svc, m.extra.cycle));
  // The chosen cycle is stored before anything is drawn, so the model names the card shown as
  // checked. An offer without a cycle leaves the earlier pick alone.
  if (!offer->cycle.empty()) m.extra.cycle = offer->cycle;
  extraPart out;
  out.lines = priceLines(offer->lines);
  out.blocked = offer->blocked;
  out.left = [&ctx, &m, svc, offer] {
    AddonStyle st = style::addon();
    // Must come before the dereference below: the offer holds no plan when the current one is no
    // longer sold.
    if (!offer->plan) {
      styledText(ctx, st.message, "当前套餐已停售，不能续费");
      return;
    }
    if (offer->cycles.empty()) {
      styledText(ctx, st.message, "当前套餐暂无可续费的周期");
      return;
    }
    const account::Plan& plan = *offer->plan;
    ctx.Key("specs")
        .Row([&] {
          std::string traffic = plan.TrafficGB > 0 ? gb(plan.TrafficGB) + (plan.ResetMonthly == 1 ? " / 月" : "") : "不限";
          specCell(ctx, st, "套餐流量", traffic);
          specCell(ctx, st, "带宽", plan.BandwidthMbps > 0 ? internal::Sprintf("%g Mbps", double(plan.BandwidthMbps)) : "不限");
          specCell(ctx, st, "流量重置", plan.ResetMonthly == 1 ? "每月重置" : "不重置");
        })
        .Padding(st.specs.padY, st.specs.padX)
        .Radius(st.specs.radius)
        .Background(st.specs.fill)
        .Gap(st.specs.gap);
    section(ctx, "订阅周期", [&] {
      int n = int(offer->cycles.size()), cols = int(st.cycleColumns);
      // Steps one row at a time, so cycleColumns has to be at least 1. With three cycles in two
      // columns, the row starting at 2 holds one card and one filler.
      for (int i = 0; i < n; i += cols) {
        ctx.Key(std::to_string(i))
            .Row([&] {
              for (int j = i; j < i + cols; j++) {
                if (j < n) {
                  const auto& c = offer->cycles[size_t(j)];
                  // cycleCents runs parallel to cycles, so both are read with the same index.
                  cycleCard(ctx, m, st.cycle, c, offer->cycleCents[size_t(j)], c.UUID == offer->cycle);
                } else {
                  // The filler grows like a card and keeps the last real card from spreading over
                  // the whole row.
                  ctx.Key(std::to_string(j)).Box().Grow().Basis(0).MinWidth(0);
                }
              }
            })
            .Gap(st.cycleGap);
      }
    });
    ctx.Key("renew-devices")
        .Row([&] {
          lineIcon(ctx, &icon("adddev"), st.deviceIcon, st.iconInk);
          ctx.Column([&] {
               styledText(ctx, st.deviceTitle, "保留 " + count(svc.DeviceLimit) + "同时在线设备");
               // A positive device fee is already part of the price lines, so the text explains it
               // and adds no charge of its own.
               styledText(ctx, st.deviceSub,
                    offer->deviceFee > 0
                        ? internal::Sprintf("设备费每月 %s 元，已计入套餐费用。", account::Yuan(offer->deviceFee))
                        : std::string("所选周期已包含当前设备，不另收费。"));
             })
              .Grow()
              .MinWidth(0)
              .Gap(st.deviceTextGap);
        })
        .Padding(st.devices.padY, st.devices.padX)
        .Radius(st.devices.radius)
        .Background(st.devices.fill)
        .Gap(st.devices.gap)
        .AlignItems(ui::Align::Center);
    ctx.Row([&] {
         lineIcon(ctx, &icon("shield"), st.guaranteeIcon, st.iconInk);
         styledText(ctx, st.guarantee, "3 天无理由全额退款保证");
       })
        .Gap(st.guaranteeGap)
        .AlignItems(ui::Align::Center);
  };
  return out;
}

extraPart devicesLeft(ui::Context& ctx, Model& m, const account::MyService& svc, int64_t remain) {
  // Prices the extra devices for the days left. A step costing 10 more a month with 45 days left
  // comes to 10 * 45 / 30 = 15.
  auto offer = std::make_shared<devicesOffer>(devicesOfferFor(m.buy.all, svc, m.extra.device, remain));
  // Written back only when there is something to choose, so an empty list does not wipe the stored
  // device.
  if (!offer->options.empty()) m.extra.device = offer->device;
  extraPart out;
  out.lines = priceLines(offer->lines);
  out.blocked = offer->blocked;
  out.left = [&ctx, &m, offer, remain] {
    AddonStyle st = style::addon();
    noteBox(ctx, internal::Sprintf("按剩余 %d 天折算设备月费，套餐到期时间不变。", remain));
    if (offer->options.empty()) {
      styledText(ctx, st.message, "当前套餐没有更多设备数可选");
      return;
    }
    section(ctx, "选择设备数量", [&] {
      for (const auto& c : offer->options) {
        // A refused option shows its reason where the monthly difference would stand, and no
        // price.
        std::string sub = c.err.empty() ? internal::Sprintf("每月多 %s 元", account::Yuan(c.monthlyMore)) : c.err;
        std::string value = c.err.empty() ? "¥" + account::Yuan(c.cents) : "";
        radioCard(ctx, "dev-" + c.option.UUID, optionTitle(c.option.Devices), sub, value,
                  c.option.UUID == offer->device, true, [&m, id = c.option.UUID] { m.extra.device = id; });
      }
    });
  };
  return out;
}

extraPart upgradeLeft(ui::Context& ctx, Model& m, const account::MyService& svc, int64_t remain) {
  auto offer =
      std::make_shared<upgradeOffer>(upgradeOfferFor(m.buy.all, svc, m.extra.target, m.extra.device, remain));
  // Unlike renewal and devices, both picks are stored without a check: whatever the offer settled
  // on replaces them, even an empty id.
  m.extra.target = offer->target;
  m.extra.device = offer->device;
  extraPart out;
  out.lines = priceLines(offer->lines);
  out.blocked = offer->blocked;
  out.left = [&ctx, &m, svc, offer, remain] {
    AddonStyle st = style::addon();
    noteBox(ctx, upgradeHowTo);
    if (offer->choices.empty()) {
      styledText(ctx, st.message, "当前套餐暂无可升级的套餐");
      return;
    }
    // Kept as a function because the list is drawn in two places: bare when no target can be
    // chosen, otherwise inside a titled section.
    auto targets = [&] {
      for (size_t i = 0; i < offer->choices.size(); i++) {
        const auto& c = offer->choices[i];
        std::string sub = c.err, value;
        if (c.err.empty()) {
          sub = internal::Sprintf("剩余 %d 天差价 %s 元，再加一个月 %s 元", remain, account::Yuan(c.quote.Gap),
                                  account::Yuan(c.quote.Month));
          int64_t sum;
          // A sum overflows only when both parts have the same sign, so the sign of Gap tells
          // which end to clamp to. Normally 37.50 for 45 days and 50 for a month show as 87.50.
          if (__builtin_add_overflow(c.quote.Gap, c.quote.Month, &sum)) sum = c.quote.Gap > 0 ? INT64_MAX : INT64_MIN;
          value = "¥" + account::Yuan(sum);
        }
        // Stays empty for a refused target, so a click on its card leaves the stored target as it
        // was.
        Action pick;
        if (c.err.empty()) {
          pick = [&m, id = c.plan.UUID] {
            m.extra.target = id;
            // Device options belong to a plan, so an id picked under the old target means nothing
            // for the new one. Clearing it lets the next offer settle on a device.
            m.extra.device.clear();
          };
        }
        radioCard(ctx, "up-" + c.plan.UUID, c.plan.Name, sub, value, int(i) == offer->chosen, c.err.empty(), pick);
      }
    };
    if (offer->chosen < 0) {
      // Every target is refused: listed, dimmed, with their reasons.
      targets();
      return;
    }
    section(ctx, "目标套餐", targets);
    const auto& opts = offer->options;
    // A lone option without an id offers no choice, so the section is left out. A lone option with
    // an id is still shown.
    if (opts.size() < 2 && (opts.empty() || opts.front().option.UUID.empty())) return;
    section(ctx, "设备数量", [&] {
      for (const auto& u : opts) {
        std::string title = optionTitle(u.option.Devices);
        // The current number is recognised by its count, as the target plan's options carry ids of
        // their own.
        bool keeps = u.option.Devices == svc.DeviceLimit;
        if (keeps) title += " · 保持当前数量";
        std::string sub = "不另收费", value = "不另收费";
        if (u.quote && u.quote->Devices != 0) {
          value = "¥" + account::Yuan(u.quote->Devices);
          if (keeps) {
            sub = internal::Sprintf("剩余 %d 天设备差价 %s 元", remain, account::Yuan(u.quote->Devices));
          } else {
            int64_t h;
            // Taking one month off the whole device charge leaves the part for the remaining days:
            // 2500 cents with 1000 for the month gives 1500. Overflow needs opposite signs, so a
            // negative month means clamping upwards.
            if (__builtin_sub_overflow(u.quote->Devices, u.oneMonth, &h)) h = u.oneMonth < 0 ? INT64_MAX : INT64_MIN;
            sub = internal::Sprintf("剩余差价 %s 元，一个月 %s 元", account::Yuan(h), account::Yuan(u.oneMonth));
          }
        }
        // The count is part of the key because an option's id can be empty.
        radioCard(ctx, "updev-" + u.option.UUID + std::to_string(u.option.Devices), title, sub, value,
                  u.option.UUID == offer->device, true, [&m, id = u.option.UUID] { m.extra.device = id; });
      }
    });
  };
  return out;
}

void extraDialog(ui::Context& ctx, Model& m) {
  auto info = m.serviceInfo();
  // Also reached after a sign-out or when the details belong to another service; resetting the
  // state closes the dialog.
  if (!info) {
    resetExtra(m.extra);
    return;
  }
  const account::MyService svc = *info;
  const std::string kind = m.extra.kind;
  int64_t remain = account::RemainDays(svc.ExpiredAt, m.now());
  orderSpec spec;
  // The order dialog's elements are keyed from this base, for example "extra-devices-confirm".
  spec.keyBase = "extra-" + kind;
  if (kind == "renew") {
    spec.title = "续费 " + svc.PlanName;
    spec.sub = internal::Sprintf("当前 %s同时在线设备", count(svc.DeviceLimit));
  } else if (kind == "reset") {
    spec.title = "提前重置流量";
    spec.sub = internal::Sprintf("%s · 服务 ID %d", svc.PlanName, svc.ID);
  } else if (kind == "devices") {
    spec.title = "加购设备";
    spec.sub = internal::Sprintf("%s · 当前 %d 台设备", svc.PlanName, svc.DeviceLimit);
  } else if (kind == "upgrade") {
    spec.title = "升级套餐";
    spec.sub = internal::Sprintf("%s · 剩余 %d 天", svc.PlanName, remain);
  } else {
    // A kind that matches none of the four, the empty one included, draws nothing and clears the
    // state.
    resetExtra(m.extra);
    return;
  }
  AddonStyle st = style::addon();
  extraPart part;
  // An error wins over loading, and the kinds' functions run only on a loaded catalogue. Called
  // earlier, they would store picks worked out from an empty or stale plan list.
  if (!m.buy.err.empty()) {
    part.left = [&ctx, &m, st] { styledText(ctx, st.failed, m.buy.err); };
  } else if (m.buy.loading || !m.buy.loaded) {
    part.left = [&ctx, st] {
      ctx.Column([&] { ringSpinner(ctx, st.spinner, st.spinnerStroke, st.spinnerInset).Size(st.spinner, st.spinner); })
          .Padding(st.spinnerPad, 0)
          .AlignItems(ui::Align::Center);
    };
  } else if (kind == "renew") {
    part = renewLeft(ctx, m, svc);
  } else if (kind == "reset") {
    part = resetLeft(ctx, m, svc);
  } else if (kind == "devices") {
    part = devicesLeft(ctx, m, svc, remain);
  } else {
    part = upgradeLeft(ctx, m, svc, remain);
  }
  bool catalogue = m.buy.err.empty() && m.buy.loaded && !m.buy.loading;
  spec.left = part.left;
  spec.priceLines = part.lines;
  spec.blocked = catalogue ? part.blocked : "";
  // Confirming needs the catalogue, no reason against the order and at least one price line. While
  // loading or after an error the lines are empty and the dialog shows no amount.
  spec.ready = catalogue && part.blocked.empty() && !part.lines.empty();
  spec.ordering = m.extra.ordering;
  spec.err = m.extra.err;
  spec.onClose = [&m] { m.closeExtra(); };
  // The title is copied, as spec is gone by the time the user confirms.
  spec.onConfirm = [&m, title = spec.title] { m.placeExtraOrder(title); };
  orderDialog(ctx, m, spec);
}

}  // namespace gui
