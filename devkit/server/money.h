#pragma once
// Money on the development server: integer cents, the same rounding rules as the client's store.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace devkit {

using Json = nlohmann::ordered_json;

// A yuan text with at most two decimals ("12", "12.5", "12.50", "-3.20"); none for anything else
// or for amounts beyond a billion yuan.
std::optional<int64_t> ParseYuan(std::string_view text);

// A yuan amount from demo data: a JSON number or a yuan text. Numbers are rounded half away from zero.
std::optional<int64_t> CentsOf(const Json& v);

// Always two decimals: 1250 → "12.50", -50 → "-0.50".
std::string YuanText(int64_t cents);

// a / b rounded to the nearest integer, halves away from zero (b > 0).
int64_t RoundDiv(int64_t a, int64_t b);

// The payment fee of a method on an amount: "fixed" adds the fee value, "percent" takes
// (amount × value in cents + 5000) / 10000; nothing below one cent or for other types.
int64_t FeeCents(int64_t amount, std::string_view type, int64_t value_cents);

// A monthly difference over a number of days: (d × days ± 15) / 30, truncating toward zero.
int64_t ProrateCents(int64_t monthly, int64_t days);

// Whole days left until the instant, rounded up; 0 when it is now or past.
int64_t RemainDays(int64_t until, int64_t now);

}  // namespace devkit
