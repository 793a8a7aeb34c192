/*
 * Checks the price and period arithmetic against exact cents, mostly through tables of inputs and
 * expected results. Small builders assemble cycles, options and plans in memory, and each test
 * passes them straight to the function it covers. Several cases sit at the ends of the 64-bit
 * range to show that results saturate. Refusals are compared by their full text, so rewording a
 * message, or reordering checks so that another one fires first, can break a test.
 */
#include "account/quote.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace account {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The UUID is derived from the name exactly as passed, spaces included, so a test can tell which
// cycle was picked.
Cycle cycle(const char* name, int64_t months, double price, int64_t sort = 0, int64_t visible = 1) {
  Cycle c;
  c.UUID = std::string("c-") + name;
  c.Name = name;
  c.Months = months;
  c.Price = price;
  c.SortOrder = sort;
  c.Visible = visible;
  return c;
}

// SortOrder keeps its default, since device options are matched by count and not by order.
DeviceOption option(int64_t devices, double price, const char* uuid = "d") {
  DeviceOption d;
  d.UUID = uuid;
  d.Devices = devices;
  d.Price = price;
  return d;
}

// The default limit of 5 makes a plan limited unless a test passes 0.
Plan plan(std::vector<Cycle> cycles, std::vector<DeviceOption> devices, int64_t limit = 5) {
  Plan p;
  p.Cycles = std::move(cycles);
  p.Devices = std::move(devices);
  p.DeviceLimit = limit;
  return p;
}

// Products that look like halves depend on the double: 1.005 × 100 lands just below 100.5 and
// gives 100, while 2.675 × 100 gives 267.5 and rounds to 268. Negative halves move away from zero,
// so -0.005 becomes -1. 1e17 yuan would be 1e19 cents, beyond the range, and saturates.
TEST(Money, Cents) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double yuan;
    int64_t cents;
  } cases[] = {
      {0.285, 28},  {1.005, 100},  {2.675, 268}, {19.99, 1999}, {0.125, 13},   {-0.125, -13},
      {0, 0},       {88.8, 8880},  {-0.005, -1}, {1e15, 100000000000000000}, {-1e15, -100000000000000000},
      {1e17, kMax}, {-1e17, kMin}, {inf, kMax},  {-inf, kMin},  {std::nan(""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Cents(c.yuan), c.cents) << c.yuan;
}

// 9007199254740993 is 2^53 + 1, the first integer a double cannot hold, so it shows that the
// digits never pass through one. kMin has a magnitude that fits only in the unsigned type.
TEST(Money, Yuan) {
  struct Case {
    int64_t cents;
    const char* text;
  } cases[] = {
      {0, "0"},        {100, "1"},   {150, "1.50"},  {1, "0.01"},     {-50, "-0.50"}, {-100, "-1"},
      {-300, "-3"},    {1999, "19.99"}, {-1, "-0.01"}, {10380, "103.80"},
      {kMax, "92233720368547758.07"}, {kMin, "-92233720368547758.08"}, {9007199254740993, "90071992547409.93"},
  };
  for (const auto& c : cases) EXPECT_EQ(Yuan(c.cents), c.text) << c.cents;
}

// In the sub-second case both times floor to the same second, so the answer is 0, where an exact
// difference would be positive and round up to a day. The last case starts from the clock's
// minimum, which floors to -9,223,372,037 seconds when the clock counts nanoseconds; the expected
// value depends on that resolution.
TEST(Money, RemainDays) {
  auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  // The clock is cast to microseconds so that the sum converts to Time without losing precision.
  auto at = [&](int64_t secs) {
    return std::optional<Time>(std::chrono::time_point_cast<std::chrono::microseconds>(now) + std::chrono::seconds(secs));
  };
  EXPECT_EQ(RemainDays(at(1), now), 1);
  EXPECT_EQ(RemainDays(at(86400), now), 1);
  EXPECT_EQ(RemainDays(at(86401), now), 2);
  EXPECT_EQ(RemainDays(at(0), now), 0);
  EXPECT_EQ(RemainDays(at(-5), now), 0);
  EXPECT_EQ(RemainDays(std::nullopt, now), 0);
  // Sub-second parts are ignored on both sides.
  EXPECT_EQ(RemainDays(at(0).value() + std::chrono::microseconds(999'999), now + std::chrono::milliseconds(1)), 0);
  // The far ends of the time range.
  EXPECT_EQ(RemainDays(ParseTime("9999-12-31T23:59:59Z"), std::chrono::system_clock::time_point::min()),
            (ParseTime("9999-12-31T23:59:59Z")->time_since_epoch().count() / 1'000'000 + 9'223'372'037 + 86399) / 86400);
}

// An equal count is not an increase, and a current count of 0 or less is already unlimited, so
// nothing exceeds it.
TEST(Money, MoreDevices) {
  EXPECT_TRUE(MoreDevices(1, 3));
  EXPECT_TRUE(MoreDevices(1, 0));
  EXPECT_TRUE(MoreDevices(2, -1));
  EXPECT_FALSE(MoreDevices(3, 3));
  EXPECT_FALSE(MoreDevices(3, 1));
  EXPECT_FALSE(MoreDevices(0, 5));
  EXPECT_FALSE(MoreDevices(-1, 0));
}

TEST(Money, MonthlyCycle) {
  // A hidden "月付" with a high sort order beats a visible one-month cycle.
  auto p = plan({cycle("一个月", 1, 30, 1), cycle(" 月付 ", 1, 28, 99, 0)}, {});
  // The spaces in the UUID show that trimming serves only the comparison and the cycle comes back
  // unchanged.
  EXPECT_EQ(MonthlyCycle(p)->UUID, "c- 月付 ");
  // Two one-month cycles with the same sort order: the first.
  Cycle a = cycle("甲", 1, 10, 5), b = cycle("乙", 1, 12, 5);
  p = plan({cycle("年付", 12, 300, 0), a, b}, {});
  // The yearly cycle has the lowest sort order, but its 12 months keep it out of the fallback.
  EXPECT_EQ(MonthlyCycle(p)->UUID, "c-甲");
  // The lowest sort order among several "月付".
  p = plan({cycle("月付", 1, 30, 9), cycle("月付", 1, 20, 2), cycle("月付", 1, 25, 2)}, {});
  // The prices 20 and 25 share sort order 2, so the earlier one wins.
  EXPECT_EQ(MonthlyCycle(p)->Price, 20);
  // With neither the name nor a one-month cycle there is no result, even though the plan has a
  // cycle.
  EXPECT_FALSE(MonthlyCycle(plan({cycle("季付", 3, 80)}, {})));
}

TEST(Money, RenewCents) {
  auto p = plan({}, {option(3, 10), option(1, 5)});
  // The device price counts once per month of the cycle: 8880 + 1500 = 10380.
  EXPECT_EQ(RenewCents(cycle("季付", 3, 88.8), 1, p), 8880 + 3 * 500);
  EXPECT_EQ(RenewCents(cycle("季付", 3, 88.8), 2, p), 8880);  // no option for 2: the cycle alone
  // The product of months and device price clamps to kMax, and adding the 100 cents of the cycle
  // clamps again.
  EXPECT_EQ(RenewCents(cycle("x", kMax, 1), 1, p), kMax);     // saturates
}

// The target's price comes from the argument and is not looked up in the plan, which lets one case
// offer three devices at the current price and be refused for having no markup. From 1 to 3
// devices the difference is 1000 cents: 2 days give 67, 30 days the whole 1000. From 1 to
// unlimited it is 4000, so 3 days give 400.
TEST(Money, DeviceOrderCents) {
  auto p = plan({}, {option(1, 10), option(3, 20), option(0, 50)});
  struct Case {
    int64_t current;
    DeviceOption target;
    int64_t days;
    int64_t cents;     // when err is empty
    const char* err;
  } cases[] = {
      {1, option(3, 20), 2, 67, ""},
      {1, option(3, 20), 30, 1000, ""},
      {1, option(0, 50), 3, 400, ""},  // an unlimited target is priced like any other
      {3, option(1, 10), 2, 0, "只能增加设备数"},
      {0, option(3, 20), 2, 0, "当前不限制设备数"},
      {1, option(3, 20), 0, 0, "服务已到期，请先续费"},
      {2, option(3, 20), 2, 0, "当前设备数已不在售"},
      {1, option(3, 10), 2, 0, "该设备数没有加价"},
      {1, option(3, 20), kMax, kMax / 30, ""},  // saturates, then divides
  };
  for (const auto& c : cases) {
    auto r = DeviceOrderCents(c.current, c.target, c.days, p);
    // An empty err marks a case that must succeed; only then is the result dereferenced.
    if (*c.err) {
      ASSERT_FALSE(r) << c.current << "→" << c.target.Devices;
      EXPECT_EQ(r.error().Text(), c.err);
    } else {
      ASSERT_TRUE(r) << r.error().Text();
      EXPECT_EQ(*r, c.cents) << c.current << "→" << c.target.Devices << " " << c.days;
    }
  }
}

// From 2 devices, option "a" with 1 is dropped, while the current count, the larger one and the
// unlimited one stay in plan order.
TEST(Money, UpgradeDevices) {
  auto p = plan({}, {option(1, 0, "a"), option(2, 5, "b"), option(5, 9, "c"), option(0, 20, "d")});
  std::vector<std::string> got;
  for (const auto& d : UpgradeDevices(2, p)) got.push_back(d.UUID);
  EXPECT_EQ(got, (std::vector<std::string>{"b", "c", "d"}));
  // Without options the plan's limit of 7 becomes the single choice.
  auto bare = UpgradeDevices(2, plan({}, {}, 7));
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].Devices, 7);
  EXPECT_EQ(bare[0].UUID, "");
  EXPECT_EQ(bare[0].Price, 0);
  // An unlimited current count can only keep its own option.
  got.clear();
  for (const auto& d : UpgradeDevices(0, p)) got.push_back(d.UUID);
  EXPECT_EQ(got, (std::vector<std::string>{"d"}));
}

TEST(Money, QuoteUpgrade) {
  // With 10 days left these prices give round numbers: 3000 cents of the old plan are worth 1000,
  // and 6000 of the new one 2000.
  auto from = plan({cycle("月付", 1, 30)}, {option(3, 10)});
  auto to = plan({cycle("月付", 1, 60)}, {option(3, 10), option(5, 25)});
  auto q = QuoteUpgrade(3, option(3, 10), 10, from, to);
  ASSERT_TRUE(q) << q.error().Text();
  EXPECT_EQ(q->Gap, 1000);
  EXPECT_EQ(q->Month, 6000);
  EXPECT_EQ(q->Devices, 0);

  // More devices: the prorated difference plus one month of the new option.
  q = QuoteUpgrade(3, option(5, 25), 10, from, to);
  ASSERT_TRUE(q) << q.error().Text();
  // The options differ by 1500 cents, worth 500 over 10 days, and a month of the new one adds
  // 2500, so the part is 3000.
  EXPECT_EQ(q->Devices, (1500 * 10 + 15) / 30 + 2500);

  // A cheaper device price on the target gives a negative device part.
  auto cheap = plan({cycle("月付", 1, 60)}, {option(3, 4)});
  // The count stays at 3, so no new month is added and only (400 - 1000) × 10 / 30 remains.
  q = QuoteUpgrade(3, option(3, 4), 10, from, cheap);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->Devices, -200);

  // Each row passes the checks that come before the one it targets. In the row with the 9000 yuan
  // plan, the gap is 2000 - 300000 cents, which a month of 6000 cannot bring above zero.
  struct Case {
    int64_t current;
    DeviceOption target;
    int64_t days;
    Plan from, to;
    const char* err;
  } cases[] = {
      {3, option(3, 10), 0, from, to, "服务已到期，请先续费"},
      {5, option(3, 10), 10, from, plan({cycle("月付", 1, 60)}, {option(1, 0), option(3, 10)}),
       "目标套餐的设备数不能少于当前套餐"},
      {0, option(3, 10), 10, from, to, "目标套餐的设备数不能少于当前套餐"},
      {3, option(3, 10), 10, plan({cycle("季付", 3, 80)}, {option(3, 10)}), to, "当前套餐没有月付价格"},
      {3, option(3, 10), 10, plan({cycle("月付", 1, 0)}, {option(3, 10)}), to, "当前套餐没有月付价格"},
      {3, option(3, 10), 10, from, plan({cycle("年付", 12, 600)}, {option(3, 10)}), "目标套餐没有月付价格"},
      {3, option(3, 10), 10, plan({cycle("月付", 1, 9000)}, {option(3, 10)}), to, "升级差价必须大于 0"},
      {3, option(1, 10), 10, from, to, "只能增加设备数"},
  };
  for (const auto& c : cases) {
    auto r = QuoteUpgrade(c.current, c.target, c.days, c.from, c.to);
    ASSERT_FALSE(r) << c.err;
    EXPECT_EQ(r.error().Text(), c.err);
  }

  // An unlimited target capacity takes any current count, unlimited included.
  auto open = plan({cycle("月付", 1, 60)}, {option(0, 10)}, 0);
  // A limit of 0 means unlimited before the options are even looked at. The old plan has no option
  // for 0, so its device price counts as 0.
  EXPECT_TRUE(QuoteUpgrade(0, option(0, 10), 10, from, open));
  // Limited targets without options count their DeviceLimit.
  EXPECT_TRUE(QuoteUpgrade(3, option(3, 0), 10, from, plan({cycle("月付", 1, 60)}, {}, 3)));
  EXPECT_FALSE(QuoteUpgrade(4, option(4, 0), 10, from, plan({cycle("月付", 1, 60)}, {}, 3)));
}

// Fixed fees ignore the size of the amount: 1 and 99999 both pay 150. Types match exactly, so
// "Fixed" charges nothing. In the last row the product clamps to kMax before the division by
// 10000.
TEST(Money, FeeCents) {
  auto method = [](const char* type, double value) {
    PaymentMethod m;
    m.FeeType = type;
    m.FeeValue = value;
    return m;
  };
  struct Case {
    int64_t amount;
    PaymentMethod m;
    int64_t fee;
  } cases[] = {
      {1050, method("percent", 3), 32},   {10000, method("percent", 2.5), 250}, {1, method("fixed", 1.5), 150},
      {99999, method("fixed", 1.5), 150}, {0, method("fixed", 1.5), 0},         {-5, method("percent", 3), 0},
      {1000, method("Fixed", 1.5), 0},    {1000, method("", 1.5), 0},           {1000, method("percent", 0), 0},
      {1000, method("fixed", -1), 0},     {kMax, method("percent", 100), kMax / 10000},
  };
  for (const auto& c : cases) EXPECT_EQ(FeeCents(c.amount, c.m), c.fee) << c.amount << " " << c.m.FeeType;
}

TEST(Money, SurchargeCents) {
  // Days may exceed a month: 45 × 900 = 40500, plus 15, over 30 gives 1350.
  EXPECT_EQ(SurchargeCents(900, 45), 1350);
  EXPECT_EQ(SurchargeCents(900, 0), 900);
  EXPECT_EQ(SurchargeCents(900, -3), 900);
  EXPECT_EQ(SurchargeCents(0, 45), 0);
  EXPECT_EQ(SurchargeCents(-10, 45), 0);
  EXPECT_EQ(SurchargeCents(100, 1), 3);  // (100 + 15) / 30
  // The product and the added 15 both clamp to kMax, and only then comes the division.
  EXPECT_EQ(SurchargeCents(kMax, kMax), kMax / 30);
}

}  // namespace
}  // namespace account
