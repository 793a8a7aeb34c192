#include "gui/account/timetext.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace gui {
namespace {

struct Fields {
  int year, month, day, hour, minute;
};

// The computer's zone: the TZ database through localtime_r here, the system's zone on Windows.
Fields localFields(account::Time t) {
  using namespace std::chrono;
  auto secs = floor<seconds>(t);
  std::time_t tt = static_cast<std::time_t>(secs.time_since_epoch().count());
  std::tm tm{};
#ifdef _WIN32
  bool ok = localtime_s(&tm, &tt) == 0;
#else
  bool ok = localtime_r(&tt, &tm) != nullptr;
#endif
  if (ok) return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
  // Outside what the C library converts (Windows stops before 1970): UTC rather than nothing.
  auto day = floor<days>(secs);
  year_month_day ymd{day};
  hh_mm_ss hms{secs - day};
  return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(hms.hours().count()),
          int(hms.minutes().count())};
}

std::string format(account::Time t, char sep) {
  Fields f = localFields(t);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d%c%02d%c%02d %02d:%02d", f.year, sep, f.month, sep, f.day, f.hour, f.minute);
  return buf;
}

// The longest prefix of at most n bytes that ends on a code-point boundary.
std::string_view cutUTF8(std::string_view s, size_t n) {
  if (s.size() <= n) return s;
  size_t at = n;
  // A boundary is a byte that is not a continuation byte (10xxxxxx); a character has at most three.
  for (int back = 0; back < 3 && at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80; ++back) --at;
  if ((static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) at = n;  // not UTF-8 here: the plain cut
  return s.substr(0, at);
}

}  // namespace

std::string shortTime(std::string_view text) {
  if (auto t = account::ParseTime(text)) return format(*t, '-');
  std::string s(text);
  if (auto p = s.find('T'); p != std::string::npos) s[p] = ' ';
  return std::string(cutUTF8(s, 16));
}

std::string slashTime(std::optional<account::Time> t) { return t ? format(*t, '/') : "—"; }

std::string slashTimeOf(std::string_view text) {
  if (auto t = account::ParseTime(text)) return slashTime(t);
  std::string s = shortTime(text);
  for (auto& c : s)
    if (c == '-') c = '/';
  return s;
}

std::string trimYuan(std::string_view text) {
  if (text.ends_with(".00")) text.remove_suffix(3);
  return std::string(text);
}

}  // namespace gui
