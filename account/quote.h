#pragma once
// Price and period arithmetic in integer cents (signed 64-bit).
//
// Amounts read from the service are bounded (kNumLimit), so the cents of any of them fit many times
// over; the products and sums below saturate at the ends of the 64-bit range instead of overflowing,
// so no input, however absurd, has undefined behaviour.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "account/orders.h"
#include "account/time.h"
#include "internal/error.h"

namespace account {

// A price preview of an upgrade, in cents; the store shows their sum.
struct UpgradeQuote {
  int64_t Gap = 0;      // the difference of the two plans for the remaining days
  int64_t Month = 0;    // one month of the target plan
  int64_t Devices = 0;  // the device part
};

// Yuan to cents: yuan × 100 rounded to the nearest integer, halves away from zero. NaN gives 0;
// values beyond the 64-bit range saturate.
int64_t Cents(double yuan);

// Whole yuan without decimals (100 → "1"), every other amount with two decimals (150 → "1.50",
// -50 → "-0.50").
std::string Yuan(int64_t cents);

// Whole days left until end, rounded up; 0 without an end or when it has passed.
int64_t RemainDays(const std::optional<Time>& end, std::chrono::system_clock::time_point now);

// A limited current count that grows: next is unlimited (0 or less) or larger.
bool MoreDevices(int64_t current, int64_t next);

// The plan's cycle named "月付", else its one-month cycle, with the lowest sort order (the first on ties).
std::optional<Cycle> MonthlyCycle(const Plan& plan);

// The cycle's price plus its months of the device option for count.
int64_t RenewCents(const Cycle& cycle, int64_t count, const Plan& plan);

// The price of raising a service's device count for its remaining days.
internal::Result<int64_t> DeviceOrderCents(int64_t current, const DeviceOption& target, int64_t days, const Plan& plan);

// The device options an upgrade to plan may choose.
std::vector<DeviceOption> UpgradeDevices(int64_t current, const Plan& plan);

internal::Result<UpgradeQuote> QuoteUpgrade(int64_t current, const DeviceOption& target, int64_t days,
                                            const Plan& from, const Plan& to);

// The payment fee of an amount: a fixed fee, or a percentage rounded half up.
int64_t FeeCents(int64_t amount, const PaymentMethod& method);

// The bandwidth surcharge of a dedicated line over days, from its monthly cents.
int64_t SurchargeCents(int64_t monthly, int64_t days);

}  // namespace account
