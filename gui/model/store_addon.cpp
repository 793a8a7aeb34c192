// The add-ons on the signed-in service and the service's details: the guards that open the add-on
// dialog, the order of each kind, and the pure offers the dialog draws on every frame.
#include <ctime>
#include <limits>

#include "account/client.h"
#include "gui/model/model.h"
#include "internal/format.h"

namespace gui {

namespace {

// Prices the add-ons for a signed-in service, loads that service's details and places the add-on
// orders. openExtra needs the details from serviceInfo, so it starts loadServiceInfo and refuses
// the press until they are in. The offer functions work only on their arguments and are recomputed
// from the plans, the service and the current choice; an offer that cannot be bought carries its
// reason in blocked. placeExtraOrder sends the choice from a worker and hands the result to
// startPayment, unless the dialog's seq has moved on by then.
int64_t addSat(int64_t a, int64_t b) {
  int64_t out;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return out;
}

int64_t mulSat(int64_t a, int64_t b) {
  int64_t out;
  if (__builtin_mul_overflow(a, b, &out)) {
    // An overflowing product has no zero factor, so equal signs mean it ran past the top and
    // different signs past the bottom.
    return (a < 0) == (b < 0) ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return out;
}

// The monthly cents of the plan's option for count (the last such option), 0 when it has none.
int64_t optionCents(const account::Plan& plan, int64_t count) {
  int64_t out = 0;
  for (const auto& d : plan.Devices) {
    if (d.Devices == count) out = account::Cents(d.Price);
  }
  return out;
}

}  // namespace

// Raising seq makes the result of an order placed from the old dialog fail the comparison in
// placeExtraOrder.
void resetExtra(extraState& extra) {
  extraState fresh;
  fresh.seq = extra.seq + 1;
  extra = std::move(fresh);
}

// The last plan with the UUID wins. The pointer leads into all, so it holds only while that vector
// is unchanged; an empty UUID finds nothing, even if a plan has an empty one.
const account::Plan* planByUUID(const std::vector<account::Plan>& all, std::string_view uuid) {
  if (uuid.empty()) return nullptr;
  const account::Plan* out = nullptr;
  for (const auto& p : all) {
    if (p.UUID == uuid) out = &p;
  }
  return out;
}

std::string fullTime(std::chrono::system_clock::time_point t) {
  std::tm tm = localTm(t);
  // tm counts years from 1900 and months from 0, so March is stored as 2 and printed as 03.
  return internal::Sprintf("%04d/%02d/%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                           tm.tm_min);
}

resetOffer resetOfferFor(const account::MyService& svc) {
  resetOffer out;
  out.fee = account::Cents(svc.EarlyResetPrice);
  out.lines.push_back({"本次重置费用", out.fee});
  return out;
}

renewOffer renewOfferFor(const std::vector<account::Plan>& all, const account::MyService& svc,
                         const std::string& cycle) {
  renewOffer out;
  const account::Plan* plan = planByUUID(all, svc.PlanUUID);
  if (!plan) {
    out.blocked = "不能续费";
    return out;
  }
  out.plan = *plan;
  out.cycles = plan->VisibleCycles();
  if (out.cycles.empty()) {
    out.blocked = "没有续费周期";
    return out;
  }
  // An unknown or hidden cycle falls back to the first visible one. The pointer leads into
  // out.cycles, which must not change from here on.
  const account::Cycle* chosen = &out.cycles.front();
  for (const auto& c : out.cycles) {
    if (c.UUID == cycle) {
      chosen = &c;
      break;
    }
  }
  out.cycle = chosen->UUID;
  // cycleCents runs parallel to cycles by index. The amounts include the devices: a 68 yuan
  // quarter with a 10 yuan option is 6800 + 3 × 1000 = 9800 cents.
  for (const auto& c : out.cycles) out.cycleCents.push_back(account::RenewCents(c, svc.DeviceLimit, *plan));
  out.deviceFee = optionCents(*plan, svc.DeviceLimit);
  out.lines.push_back({"套餐费用", account::RenewCents(*chosen, svc.DeviceLimit, *plan)});
  return out;
}

devicesOffer devicesOfferFor(const std::vector<account::Plan>& all, const account::MyService& svc,
                             const std::string& device, int64_t remain) {
  devicesOffer out;
  const account::Plan* plan = planByUUID(all, svc.PlanUUID);
  // A plan missing from the catalogue leaves options empty and ends in the same refusal as a plan
  // with nothing larger to sell.
  if (plan) {
    int64_t base = optionCents(*plan, svc.DeviceLimit);
    for (const auto& d : sortedDevices(plan->Devices)) {
      if (!account::MoreDevices(svc.DeviceLimit, d.Devices)) continue;
      deviceChoice c;
      c.option = d;
      auto cents = account::DeviceOrderCents(svc.DeviceLimit, d, remain, *plan);
      if (cents) c.cents = *cents;
      else c.err = cents.error().Text();
      // The extra monthly cost over the current option: going from 1000 to 3000 cents shows 2000.
      // The lowest int64 has no positive counterpart, so it is not negated.
      c.monthlyMore = addSat(account::Cents(d.Price), base == std::numeric_limits<int64_t>::min() ? 0 : -base);
      out.options.push_back(std::move(c));
    }
  }
  if (out.options.empty()) {
    out.blocked = "没有更多设备数可选";
    return out;
  }
  // Taken only after the list is complete, since push_back may move the elements.
  const deviceChoice* chosen = &out.options.front();
  for (const auto& c : out.options) {
    if (c.option.UUID == device) {
      chosen = &c;
      break;
    }
  }
  out.device = chosen->option.UUID;
  // Only the chosen option's error blocks the offer, not an error on another one.
  if (!chosen->err.empty()) out.blocked = chosen->err;
  else out.lines.push_back({"设备加购", chosen->cents});
  return out;
}

std::vector<upgradeChoice> upgradeChoices(const std::vector<account::Plan>& all, const account::MyService& svc,
                                          int64_t remain) {
  std::vector<upgradeChoice> out;
  const account::Plan* current = planByUUID(all, svc.PlanUUID);
  if (!current) return out;
  for (const auto& t : current->UpgradeTargets) {
    const account::Plan* plan = planByUUID(all, t.UUID);
    // A target that is not in the catalogue is left out rather than shown with a reason.
    if (!plan) continue;
    upgradeChoice c;
    c.plan = *plan;
    // MinRemainDays is counted in months of 30 days: a value of 2 refuses 45 days and accepts 60.
    // Saturation keeps a huge value a refusal instead of wrapping to a small number.
    if (t.MinRemainDays > 0 && remain < mulSat(t.MinRemainDays, 30)) {
      c.err = internal::Sprintf("需剩余至少 %d 个月，当前剩余 %d 天", t.MinRemainDays, remain);
    } else if (auto devices = account::UpgradeDevices(svc.DeviceLimit, *plan); !devices.empty()) {
      // This preview is priced for the first allowed device option; upgradeOfferFor quotes again
      // for the option actually chosen.
      auto q = account::QuoteUpgrade(svc.DeviceLimit, devices.front(), remain, *current, *plan);
      if (q) c.quote = *q;
      else c.err = q.error().Text();
    } else {
      c.err = "设备数不能少于当前套餐";
    }
    out.push_back(std::move(c));
  }
  return out;
}

upgradeOffer upgradeOfferFor(const std::vector<account::Plan>& all, const account::MyService& svc,
                             const std::string& target, const std::string& device, int64_t remain) {
  upgradeOffer out;
  out.choices = upgradeChoices(all, svc, remain);
  out.target = target;
  out.device = device;
  if (out.choices.empty()) {
    out.blocked = "暂无可升级的套餐";
    return out;
  }
  for (size_t i = 0; i < out.choices.size(); i++) {
    // The asked target counts only if it can be bought; otherwise the next loop takes the first
    // one that can.
    if (out.choices[i].plan.UUID == target && out.choices[i].err.empty()) out.chosen = int(i);
  }
  if (out.chosen < 0) {
    for (size_t i = 0; i < out.choices.size(); i++) {
      if (out.choices[i].err.empty()) {
        out.chosen = int(i);
        out.target = out.choices[i].plan.UUID;
        // The device belonged to the target asked for, so it is not carried over to another plan.
        out.device.clear();
        break;
      }
    }
  }
  if (out.chosen < 0) {
    // All targets are refused, so the first one's reason stands for the whole offer.
    out.blocked = out.choices.front().err;
    return out;
  }
  // Not null here: upgradeChoices returns an empty list when the current plan is not found.
  const account::Plan* current = planByUUID(all, svc.PlanUUID);
  const account::Plan& to = out.choices[size_t(out.chosen)].plan;
  auto monthly = account::MonthlyCycle(to);
  int64_t months = monthly && monthly->Months > 1 ? monthly->Months : 1;
  for (const auto& d : account::UpgradeDevices(svc.DeviceLimit, to)) {
    upgradeDevice u;
    u.option = d;
    if (auto q = account::QuoteUpgrade(svc.DeviceLimit, d, remain, *current, to)) u.quote = *q;
    u.oneMonth = mulSat(account::Cents(d.Price), months);
    out.options.push_back(std::move(u));
  }
  const upgradeDevice* chosen = nullptr;
  for (const auto& u : out.options) {
    // A target without device options can yield an entry with an empty UUID; it is never matched
    // by an empty choice but taken by the fallback below.
    if (!u.option.UUID.empty() && u.option.UUID == out.device) chosen = &u;
  }
  if (!chosen && !out.options.empty()) {
    chosen = &out.options.front();
    out.device = chosen->option.UUID;
  }
  if (!chosen) {
    out.blocked = "设备数不能少于当前套餐";
    return out;
  }
  // The loop above drops quote errors, so the chosen option is quoted again to show its reason.
  auto q = account::QuoteUpgrade(svc.DeviceLimit, chosen->option, remain, *current, to);
  if (!q) {
    out.blocked = q.error().Text();
    return out;
  }
  // The price gap for the days left plus one month of the target: from 25 to 50 yuan with 45 days
  // left, 3750 + 5000 = 8750 cents.
  out.lines.push_back({"套餐升级费用", addSat(q->Gap, q->Month)});
  // This can be negative, when the current option's prorated price comes off.
  if (q->Devices != 0) out.lines.push_back({"设备加购", q->Devices});
  return out;
}

// ---- The service's details ----

std::optional<account::MyService> Model::serviceInfo() const {
  // The ID check hides the old details as soon as another service is chosen, before any new load.
  if (!Service || !svc.info || svc.info->ID != Service->ID) return std::nullopt;
  return svc.info;
}

void Model::loadServiceInfo() {
  // forID remembers the service last asked for, which makes repeated calls from redraws harmless.
  if (!Service || svc.loading || Service->ID == svc.forID) return;
  int64_t id = Service->ID;
  svc.loading = true;
  svc.forID = id;
  svc.err.clear();
  auto shop = B->Shop();
  auto post = resultPost();
  Go([shop, post, id] {
    auto r = shop->MyServices();
    post([r = std::move(r), id](Model& m) {
      m.svc.loading = false;
      // The service changed during the load, so this answer is dropped; clearing forID lets the
      // new service be asked for.
      if (!m.Service || m.Service->ID != id) {
        m.svc.forID = 0;
        m.loadServiceInfo();
        return;
      }
      if (!r) {
        // forID stays, so the failure is not asked again on every redraw; the next add-on press retries.
        m.svc.err = sessionErr(r.error());
        m.Toast("读取套餐信息失败：" + m.svc.err);
        return;
      }
      std::optional<account::MyService> found;
      for (const auto& s : *r) {
        if (s.ID == id) found = s;
      }
      if (!found) {
        m.svc.err = "没有找到当前套餐的信息";
        return;
      }
      m.svc.info = std::move(found);
    });
  });
}

// Only the marker is cleared: the held details stay visible until the next loadServiceInfo brings
// new ones.
void Model::reloadServiceInfo() { svc.forID = 0; }

// ---- The add-on dialog ----

void Model::openExtra(const std::string& kind) {
  auto info = serviceInfo();
  if (!info) {
    if (!svc.loading && !svc.err.empty()) {
      Toast("读取套餐信息失败：" + svc.err + "，正在重试");
      // Without this loadServiceInfo would return at once, as the failed load left forID set.
      svc.forID = 0;
    } else {
      Toast("正在读取套餐信息，请稍候");
    }
    loadServiceInfo();
    return;
  }
  std::string refusal;
  if (kind == "renew") {
    // Checked before the empty plan UUID, so a service with both conditions gets this message.
    if (info->RenewBlocked == 1) refusal = "设备数不限制的套餐不再续费";
    else if (info->PlanUUID.empty()) refusal = "当前套餐已停售，不能续费";
  } else if (kind == "reset") {
    // Written as a negated comparison so that NaN is refused as well.
    if (info->EarlyReset != 1 || !(info->EarlyResetPrice > 0)) refusal = "当前套餐不支持提前重置流量";
  } else if (kind == "devices") {
    if (info->DeviceLimit <= 0) refusal = "当前套餐已不限设备数";
    else if (info->PlanUUID.empty()) refusal = "当前套餐不支持加购设备";
  } else if (kind == "upgrade") {
    if (info->PlanUUID.empty()) refusal = "当前套餐不支持升级";
  } else {
    return;
  }
  if (!refusal.empty()) {
    Toast(refusal);
    return;
  }
  resetExtra(extra);
  extra.kind = kind;
  buy.useBalance = false;
  if (!buy.methods.empty()) buy.payment = buy.methods.front().UUID;
  if (!buy.loaded && !buy.loading) loadBuy();
}

void Model::closeExtra() {
  // Closing now would raise seq, and the order's result would be dropped without its payment being
  // shown.
  if (extra.ordering) return;
  resetExtra(extra);
}

void Model::placeExtraOrder(const std::string& label) {
  auto info = serviceInfo();
  if (!info || extra.ordering || extra.kind.empty()) return;
  std::string payLabel = label;
  if (extra.kind == "renew") {
    for (const auto& p : buy.all) {
      if (p.UUID != info->PlanUUID) continue;
      for (const auto& c : p.Cycles) {
        if (c.UUID == extra.cycle) payLabel += " · " + c.Name;
      }
    }
  } else {
    payLabel += " · " + info->PlanName;
  }
  extra.ordering = true;
  extra.err.clear();
  auto shop = B->Shop();
  auto post = resultPost();
  // The worker gets copies, so later changes to the dialog or the payment method do not alter the
  // request.
  extraState state = extra;
  std::string svcUUID = info->UUID, planUUID = info->PlanUUID, payment = buy.payment;
  bool useBalance = buy.useBalance;
  Go([shop, post, state, svcUUID, planUUID, payment, useBalance, payLabel] {
    internal::Result<account::Order> r = internal::Fail("unknown add-on");
    if (state.kind == "renew") {
      account::OrderRequest req;
      req.PlanUUID = planUUID;
      req.CycleUUID = state.cycle;
      req.PaymentUUID = payment;
      req.UseBalance = useBalance;
      req.ServiceUUID = svcUUID;
      r = shop->CreateOrder(req);
    } else {
      account::ServiceOrderRequest req;
      req.PaymentUUID = payment;
      req.UseBalance = useBalance;
      if (state.kind == "reset") {
        r = shop->EarlyResetOrder(svcUUID, req);
      } else if (state.kind == "devices") {
        req.DeviceUUID = state.device;
        r = shop->DeviceOrder(svcUUID, req);
      } else if (state.kind == "upgrade") {
        req.PlanUUID = state.target;
        req.DeviceUUID = state.device;
        r = shop->UpgradeOrder(svcUUID, req);
      }
    }
    post([r = std::move(r), seq = state.seq, payLabel](Model& m) {
      // The dialog was closed meanwhile (a sign-out): the order is not paid from here.
      if (seq != m.extra.seq || !m.extra.ordering) return;
      m.extra.ordering = false;
      if (!r) {
        m.extra.err = sessionErr(r.error());
        return;
      }
      // r and payLabel live in the closure, so the dialog can be cleared before the payment
      // starts.
      resetExtra(m.extra);
      m.buy.vas = m.buy.recharge = false;
      m.startPayment(*r, payLabel);
    });
  });
}

}  // namespace gui
