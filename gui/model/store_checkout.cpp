// The plan checkout: the coupon quote and the order. A quote is held only for the selection it was
// asked for, and the order carries the code that was quoted, never a code only typed.
#include <algorithm>
#include <cmath>
#include <limits>

#include "account/quote.h"
#include "gui/kit/text.h"
#include "gui/model/model.h"
#include "internal/format.h"

namespace gui {

namespace {

size_t codePoints(std::string_view s) {
  size_t n = 0;
  for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
  return n;
}

}  // namespace

int64_t yuanCents(std::string_view text) {
  auto v = account::ParseFloat(trimSpace(text));
  if (!v || !std::isfinite(*v) || std::fabs(*v) > account::kNumLimit) return 0;
  return account::Cents(*v);
}

std::string couponAppliedText(const account::Quote& quote) {
  int64_t a = yuanCents(quote.ListAmount), b = yuanCents(quote.DiscountAmount);
  if (a > 0 && b > 0 && b < a) {
    int64_t c = 100 * (a - b);  // both below 1e17 cents, so no overflow
    int64_t d = (c + a / 2) / a;
    int64_t r = c - a * d;
    // "打 10 折" would be no discount and "打 0 折" a free plan: those read as the amount.
    if (r >= -(a / 100) && r <= a / 100 && d % 5 == 0 && d >= 5 && d <= 95) {
      std::string n = d % 10 == 0 ? std::to_string(d / 10) : internal::Sprintf("%d.%d", d / 10, d % 10);
      return "已使用优惠码，套餐费用打 " + n + " 折";
    }
  }
  return "已使用优惠码，立减 ¥" + account::Yuan(b);
}

std::string couponErrText(const std::string& err, const std::string& code, const account::Plan* plan,
                          const account::PlanDesc* desc) {
  if (err.find("不存在") != std::string::npos || err.find("优惠券码为") != std::string::npos) return "优惠码无效";
  if (err.find("该周期不能使用此优惠券") == std::string::npos || !plan || !desc) return err;
  std::string typed = asciiLower(trimSpace(code));
  for (const auto& c : desc->Coupons) {
    if (asciiLower(c.Code) != typed) continue;
    std::string best;
    for (const auto& cy : plan->VisibleCycles()) {
      if (cy.Name.empty() || c.Label.find(cy.Name) == std::string::npos) continue;
      if (codePoints(cy.Name) > codePoints(best)) best = cy.Name;
    }
    if (!best.empty()) return "这个优惠码只能用于" + best;
  }
  return err;
}

int64_t deviceCents(const account::Cycle& cycle, const account::DeviceOption& option) {
  int64_t months = cycle.Months > 0 ? cycle.Months : 1;
  int64_t out;
  if (__builtin_mul_overflow(months, account::Cents(option.Price), &out)) {
    return option.Price < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return out;
}

planChoice Model::currentPlan() const {
  planChoice out;
  for (const auto& p : buy.plans) {
    if (p.UUID == buy.plan) out.plan = p;
  }
  if (!out.plan) return out;
  for (const auto& c : out.plan->Cycles) {
    if (c.UUID == buy.cycle) {
      out.cycle = c;
      break;
    }
  }
  for (const auto& d : out.plan->Devices) {
    if (d.UUID == buy.device) {
      out.device = d;
      break;
    }
  }
  return out;
}

void Model::closeCheckout() {
  if (!buy.ordering) buy.checkout = false;
}

void Model::applyCoupon() {
  std::string code(trimSpace(buy.coupon));
  if (code.empty()) {
    buy.quote.reset();
    buy.quoteErr.clear();
    buy.quoteSeq++;  // an answer still under way would bring the dropped quote back
    buy.quoting = false;
    return;
  }
  if (phase == Phase::SignedOut) {
    askLogin(Page::Buy);
    return;
  }
  planChoice c = currentPlan();
  if (!c.plan || !c.cycle) return;
  std::string device = c.device ? c.device->UUID : "";
  buy.quoting = true;
  buy.quoteErr.clear();
  int64_t seq = ++buy.quoteSeq;
  auto shop = B->Shop();
  account::PlanDesc desc = account::ParsePlanDesc(c.plan->Description);
  if (auto it = buy.descs.find(c.plan->UUID); it != buy.descs.end()) desc = it->second;
  auto post = resultPost();
  Go([shop, post, seq, code, plan = *c.plan, cycle = c.cycle->UUID, device, desc] {
    auto r = shop->QuoteCoupon(code, plan.UUID, cycle, device);
    post([r, seq, code, plan, cycle, device, desc](Model& m) {
      auto& b = m.buy;
      // A newer request (or a dropped code) has taken over; it owns the busy flag.
      if (seq != b.quoteSeq) return;
      b.quoting = false;
      if (b.plan != plan.UUID || b.cycle != cycle || b.device != device) return;
      if (!r) {
        b.quote.reset();
        b.quoteErr = couponErrText(Model::sessionErr(r.error()), code, &plan, &desc);
        return;
      }
      b.quote = *r;
      b.quotedCode = code;
    });
  });
}

void Model::chooseCycle(const std::string& uuid) {
  if (uuid == buy.cycle) return;
  buy.cycle = uuid;
  buy.quote.reset();
  buy.quoteErr.clear();
  buy.quoteSeq++;
  buy.quoting = false;
}

void Model::chooseDevice(const std::string& uuid) {
  if (uuid == buy.device) return;
  buy.device = uuid;
  bool held = buy.quote.has_value();
  // The held quote priced the old device count; it goes, and a new one is asked for.
  buy.quote.reset();
  buy.quoteSeq++;
  buy.quoting = false;
  if (held) applyCoupon();
}

void Model::placeOrder() {
  planChoice c = currentPlan();
  if (!c.plan || !c.cycle || buy.ordering) return;
  if (phase == Phase::SignedOut) {
    askLogin(Page::Buy);
    return;
  }
  if (!c.plan->Devices.empty() && !c.device) {
    Toast("请选择同时在线设备数");
    return;
  }
  account::OrderRequest req;
  req.PlanUUID = c.plan->UUID;
  req.CycleUUID = c.cycle->UUID;
  if (c.device) req.DeviceUUID = c.device->UUID;
  req.PaymentUUID = buy.payment;
  req.UseBalance = buy.useBalance;
  if (buy.quote) req.CouponCode = buy.quotedCode;
  buy.ordering = true;
  buy.orderErr.clear();
  auto shop = B->Shop();
  auto post = resultPost();
  std::string label = c.plan->Name + " · " + c.cycle->Name;
  Go([shop, post, req, label] {
    auto r = shop->CreateOrder(req);
    post([r, label](Model& m) {
      m.buy.ordering = false;
      // Signed out meanwhile: the order stays on the service, but is not paid in this session.
      if (m.phase == Phase::SignedOut) return;
      if (!r) {
        m.buy.orderErr = Model::sessionErr(r.error());
        return;
      }
      m.buy.checkout = false;
      m.startPayment(*r, label);
    });
  });
}

}  // namespace gui
