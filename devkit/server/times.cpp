/*
 * Converts between Unix seconds and calendar texts in UTC+8 without a time zone database. Local
 * time is the instant plus kZone, read as if it were UTC, so the chrono calendar yields local
 * dates; UnixOf takes kZone off again on the way back.
 */
#include "devkit/server/times.h"

#include <chrono>
#include <cstdio>

namespace devkit {
namespace {

using namespace std::chrono;

year_month_day DayOf(int64_t local) {
  return year_month_day{floor<days>(sys_seconds{seconds{local}})};
}

int64_t UnixOf(year_month_day d) {
  return sys_seconds{sys_days{d}}.time_since_epoch().count() - kZone;
}

}  // namespace

std::string Rfc3339(int64_t unix) {
  int64_t local = unix + kZone;
  auto d = DayOf(local);
  int64_t sod = local - sys_seconds{sys_days{d}}.time_since_epoch().count();
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d+08:00", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()),
                static_cast<int>(sod / 3600), static_cast<int>(sod / 60 % 60), static_cast<int>(sod % 60));
  return buf;
}

std::string DateText(int64_t unix) { return Rfc3339(unix).substr(0, 10); }

std::optional<int64_t> ParseRfc3339(std::string_view s) {
  int y, mo, d, h, mi, se;
  char tail[16] = {};
  std::string str(s);
  // Seven fields are required, so a time without a zone stops at six and is refused.
  if (std::sscanf(str.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%15s", &y, &mo, &d, &h, &mi, &se, tail) != 7)
    return std::nullopt;
  year_month_day day{year{y}, month{static_cast<unsigned>(mo)}, std::chrono::day{static_cast<unsigned>(d)}};
  // Second 60 is let through for leap seconds and counts as the start of the next minute.
  if (!day.ok() || h > 23 || mi > 59 || se > 60) return std::nullopt;
  int64_t off = 0;
  std::string t = tail;
  if (t != "Z") {
    int oh, om;
    if (t.size() != 6 || (t[0] != '+' && t[0] != '-') || std::sscanf(t.c_str() + 1, "%2d:%2d", &oh, &om) != 2)
      return std::nullopt;
    // The offset is subtracted below: 12:00 with +08:00 is 04:00 UTC.
    off = (oh * 3600 + om * 60) * (t[0] == '-' ? -1 : 1);
  }
  return sys_seconds{sys_days{day}}.time_since_epoch().count() + h * 3600 + mi * 60 + se - off;
}

int64_t MonthStart(int64_t unix) {
  auto d = DayOf(unix + kZone);
  return UnixOf(d.year() / d.month() / 1);
}

int64_t PrevMonthStart(int64_t unix) {
  auto d = DayOf(unix + kZone);
  auto first = d.year() / d.month() / 1;
  // Stepping back one day from the first also handles the year: 2025-01-01 leads to 2024-12-31 and
  // so to 2024-12-01.
  return UnixOf(year_month_day{sys_days{first} - days{1}}.year() /
                year_month_day{sys_days{first} - days{1}}.month() / 1);
}

}  // namespace devkit
