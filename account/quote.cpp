/*
 * Prices renewals, extra devices, plan upgrades, payment fees and line surcharges. Yuan amounts
 * arrive as doubles, pass through Cents, and are integers from then on, combined with add, sub and
 * mul, which clamp at the 64-bit ends. The upgrade and device quotes prorate through spread,
 * counting a month as 30 days. Nothing here keeps state. Functions returning a Result refuse a
 * request with a text, and the first check that fails decides which one.
 */
#include "account/quote.h"

#include <cmath>
#include <limits>

#include "account/text.h"
#include "internal/format.h"

namespace account {

using internal::Fail;
using internal::Result;

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

int64_t add(int64_t a, int64_t b) {
  int64_t r;
  // Addition overflows only when both operands share a sign, so the sign of b tells which end was
  // passed.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}

int64_t sub(int64_t a, int64_t b) {
  int64_t r;
  // Subtracting a negative b can only run past the top, a positive one only past the bottom.
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
  return r;
}

int64_t mul(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) == (b < 0) ? kMax : kMin;
  return r;
}

// cents × days ÷ period, rounded to the nearest integer with halves away from zero.
int64_t spread(int64_t cents, int64_t days, int64_t period) {
  // A cycle with zero months yields a zero period, which must not reach the division.
  if (cents == 0 || period <= 0) return 0;
  int64_t n = mul(cents, days);
  // Division truncates toward zero, so half a period is first added away from zero: 1000 × 2 over
  // 30 is 2015 / 30 = 67, and -600 × 10 is -6015 / 30 = -200.
  return n >= 0 ? add(n, period / 2) / period : sub(n, period / 2) / period;
}

// The monthly price of the plan's option for count, 0 when it has none.
double deviceMonthly(const Plan& plan, int64_t count) {
  for (const auto& d : plan.Devices)
    if (d.Devices == count) return d.Price;
  return 0;
}

// The most devices the plan allows, 0 for unlimited.
int64_t deviceCapacity(const Plan& plan) {
  if (plan.DeviceLimit <= 0) return 0;
  if (plan.Devices.empty()) return plan.DeviceLimit;
  int64_t most = 0;
  for (const auto& d : plan.Devices) {
    // One unlimited option lifts the cap of the whole plan, even with a positive DeviceLimit.
    if (d.Devices <= 0) return 0;
    if (d.Devices > most) most = d.Devices;
  }
  return most;
}

// Tells a missing option from a free one; deviceMonthly returns 0 for both.
bool hasOption(const Plan& plan, int64_t count) {
  for (const auto& d : plan.Devices)
    if (d.Devices == count) return true;
  return false;
}

}  // namespace

int64_t Cents(double yuan) {
  double c = std::round(yuan * 100);
  // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(c)) return 0;
  // 2^63 is exactly representable; anything at or beyond it saturates.
  if (c >= 9223372036854775808.0) return kMax;
  if (c < -9223372036854775808.0) return kMin;
  return static_cast<int64_t>(c);
}

std::string Yuan(int64_t cents) {
  // Integer digits, so that no amount loses its last cent to a double.
  uint64_t mag = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  // The sign is kept apart because the whole part of -50 is 0 and would lose it.
  std::string sign = cents < 0 ? "-" : "";
  if (mag % 100 == 0) return sign + std::to_string(mag / 100);
  return internal::Sprintf("%s%d.%02d", sign, mag / 100, mag % 100);
}

int64_t RemainDays(const std::optional<Time>& end, std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  if (!end) return 0;
  // Both times drop to whole seconds before the subtraction, so fractions cannot add a day.
  int64_t e = floor<seconds>(*end).time_since_epoch().count();
  int64_t n = floor<seconds>(now).time_since_epoch().count();
  int64_t diff = sub(e, n);
  if (diff <= 0) return 0;
  // Adding a day less one second rounds up: 86401 + 86399 = 172800, which is 2 days.
  return add(diff, 86399) / 86400;
}

bool MoreDevices(int64_t current, int64_t next) { return current > 0 && (next <= 0 || next > current); }

std::optional<Cycle> MonthlyCycle(const Plan& plan) {
  const Cycle* best = nullptr;
  // Months is not checked for a cycle found by name, so callers multiply by its Months instead of
  // assuming 1.
  for (const auto& c : plan.Cycles)
    if (TrimSpace(c.Name) == "月付" && (!best || c.SortOrder < best->SortOrder)) best = &c;
  if (!best) {
    for (const auto& c : plan.Cycles)
      if (c.Months == 1 && (!best || c.SortOrder < best->SortOrder)) best = &c;
  }
  if (!best) return std::nullopt;
  return *best;
}

int64_t RenewCents(const Cycle& cycle, int64_t count, const Plan& plan) {
  return add(Cents(cycle.Price), mul(cycle.Months, Cents(deviceMonthly(plan, count))));
}

Result<int64_t> DeviceOrderCents(int64_t current, const DeviceOption& target, int64_t days, const Plan& plan) {
  if (current <= 0) return Fail("当前不限制设备数");
  if (days <= 0) return Fail("服务已到期，请先续费");
  // Without this check a missing current option would count as price 0 and the target's full price
  // would be charged.
  if (!hasOption(plan, current)) return Fail("当前设备数已不在售");
  if (!MoreDevices(current, target.Devices)) return Fail("只能增加设备数");
  int64_t diff = sub(Cents(target.Price), Cents(deviceMonthly(plan, current)));
  if (diff <= 0) return Fail("该设备数没有加价");
  return spread(diff, days, 30);
}

std::vector<DeviceOption> UpgradeDevices(int64_t current, const Plan& plan) {
  // A plan without options still offers one choice: its own limit at no extra price, whatever the
  // current count.
  if (plan.Devices.empty()) return {DeviceOption{.UUID = "", .Devices = plan.DeviceLimit, .Price = 0, .SortOrder = 0}};
  std::vector<DeviceOption> out;
  for (const auto& d : plan.Devices)
    if (d.Devices == current || MoreDevices(current, d.Devices)) out.push_back(d);
  return out;
}

// Gap may be negative when the target plan is cheaper, and Devices when its device price is lower.
Result<UpgradeQuote> QuoteUpgrade(int64_t current, const DeviceOption& target, int64_t days, const Plan& from,
                                  const Plan& to) {
  if (days <= 0) return Fail("服务已到期，请先续费");
  int64_t capacity = deviceCapacity(to);
  // A limited target refuses an unlimited current count as well as a larger one.
  if (!(capacity == 0 || (current > 0 && current <= capacity))) return Fail("目标套餐的设备数不能少于当前套餐");
  auto m1 = MonthlyCycle(from);
  if (!m1 || m1->Price <= 0) return Fail("当前套餐没有月付价格");
  auto m2 = MonthlyCycle(to);
  if (!m2 || m2->Price <= 0) return Fail("目标套餐没有月付价格");
  UpgradeQuote q;
  q.Month = Cents(m2->Price);
  // Each price is spread over its own cycle length. With 10 days left, 6000 against 3000 cents
  // gives 2000 - 1000 = 1000.
  q.Gap = sub(spread(q.Month, days, mul(m2->Months, 30)), spread(Cents(m1->Price), days, mul(m1->Months, 30)));
  if (add(q.Gap, q.Month) <= 0) return Fail("升级差价必须大于 0");
  if (!(target.Devices == current || MoreDevices(current, target.Devices))) return Fail("只能增加设备数");
  int64_t v = Cents(target.Price);
  int64_t w = Cents(deviceMonthly(from, current));
  q.Devices = spread(sub(v, w), days, 30);
  // Only a changed count also pays the new option for the target cycle's months; an unchanged one
  // settles just the price difference.
  if (target.Devices != current) q.Devices = add(q.Devices, mul(m2->Months, v));
  return q;
}

int64_t FeeCents(int64_t amount, const PaymentMethod& method) {
  if (amount < 1 || method.FeeValue <= 0) return 0;
  int64_t fv = Cents(method.FeeValue);
  if (method.FeeType == "fixed") return fv;
  // Cents turns the percentage into hundredths of a percent, hence the divisor 10000: 1050 at 3%
  // is (1050 × 300 + 5000) / 10000 = 32.
  if (method.FeeType == "percent") return add(mul(amount, fv), 5000) / 10000;
  return 0;
}

int64_t SurchargeCents(int64_t monthly, int64_t days) {
  if (monthly <= 0) return 0;
  // With no days left a full month is charged, not zero.
  if (days <= 0) return monthly;
  return add(mul(days, monthly), 15) / 30;
}

}  // namespace account
