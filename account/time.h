#pragma once
// Times of the account service: RFC 3339 texts on the wire, an instant here.
#include <chrono>
#include <optional>
#include <string_view>

namespace account {

// Microseconds keep every RFC 3339 year (0000-9999) inside 64 bits.
using Time = std::chrono::sys_time<std::chrono::microseconds>;

// "2006-01-02T15:04:05Z", with an optional fraction and "Z" or a "+hh:mm"/"-hh:mm" offset ("T" and
// "Z" in either case). Fields out of range (month 13, 31 April, hour 24) fail.
std::optional<Time> ParseTime(std::string_view s);

}  // namespace account
