#pragma once
// Times as the account service writes them: RFC 3339 in China Standard Time (UTC+8).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devkit {

constexpr int64_t kZone = 8 * 3600;

std::string Rfc3339(int64_t unix);  // 2025-03-21T14:05:00+08:00
std::string DateText(int64_t unix);  // 2025-03-21
// Parses what Rfc3339 writes (any offset of the form ±hh:mm or Z); none for other text.
std::optional<int64_t> ParseRfc3339(std::string_view s);
// The first instant of the calendar month (UTC+8) that holds the instant, and of the month before it.
int64_t MonthStart(int64_t unix);
int64_t PrevMonthStart(int64_t unix);

}  // namespace devkit
