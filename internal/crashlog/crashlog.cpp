/*
 * Builds the crash log's header line from a label, a pid and a time converted to local time.
 */
#include "internal/crashlog/crashlog.h"

#include <ctime>

#include "internal/format.h"

namespace internal::crashlog {

std::string Header(std::string_view label, long long unixSeconds, long long pid) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  // tm_year counts from 1900 and tm_mon from 0.
  return Sprintf("=== %04d-%02d-%02d %02d:%02d:%02d %s pid %d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                 tm.tm_hour, tm.tm_min, tm.tm_sec, label, pid);
}

}  // namespace internal::crashlog
