// The time and amount texts, in zones set for each table: UTC+8 without daylight saving time, and
// New York across both of its clock changes.
#include "gui/account/timetext.h"

#include <gtest/gtest.h>

#include <string>

#include "gui/account/zone_test.h"

namespace gui {
namespace {

using testing::Zone;

struct Case {
  const char* in;
  const char* want;
};

TEST(ShortTime, ReadsRFC3339IntoLocalTimeElseCutsTheText) {
  Zone zone("Asia/Shanghai");
  const Case cases[] = {
      {"2024-03-07T01:05:00Z", "2024-03-07 09:05"},
      {"2024-03-07T09:05:00+08:00", "2024-03-07 09:05"},
      {"2024-03-06T20:05:59.999-05:00", "2024-03-07 09:05"},
      {"2024-03-07T01:05:00.123456789Z", "2024-03-07 09:05"},
      {"2024-03-07t01:05:00z", "2024-03-07 09:05"},
      {"2024-12-31T16:00:00Z", "2025-01-01 00:00"},
      {"2024-02-29T15:59:00Z", "2024-02-29 23:59"},
      // Not RFC 3339: the text itself, "T" made a blank, at most 16 bytes. The zone's 8 hours are
      // not added, which tells a fallback from a reading.
      {"2024-03-07T09:05", "2024-03-07 09:05"},
      {"2024-03-07T01:05:00", "2024-03-07 01:05"},
      {"2024-03-07T01:05:60Z", "2024-03-07 01:05"},
      {"2024-02-30T01:05:00Z", "2024-02-30 01:05"},
      {"2023-02-29T01:05:00Z", "2023-02-29 01:05"},
      {"2024-13-07T01:05:00Z", "2024-13-07 01:05"},
      {"2024-03-07T24:00:00Z", "2024-03-07 24:00"},
      {"2024-03-07T01:60:00Z", "2024-03-07 01:60"},
      {"2024-03-07T01:05:00+8:00", "2024-03-07 01:05"},
      {"2024-03-07T01:05:00+0800", "2024-03-07 01:05"},
      {"2024-03-07T01:05:00+24:00", "2024-03-07 01:05"},
      {"2024-03-07T01:05:00.Z", "2024-03-07 01:05"},
      {"2024-03-07T01:05:00Z ", "2024-03-07 01:05"},
      {"2024-03-07 01:05:00Z", "2024-03-07 01:05"},
      {"24-03-07T01:05:00Z", "24-03-07 01:05:0"},
      {"abc", "abc"},
      {"", ""},
      {"aTbTc", "a bTc"},
      {"0123456789abcdef", "0123456789abcdef"},
      {"0123456789abcdefg", "0123456789abcdef"},
      // The cut backs up to the start of a character that byte 16 would split.
      {"2024年03月07日 09:05", "2024年03月07"},
      {"abcdefghijklmno€x", "abcdefghijklmno"},
      {"abcdefghijklm😀z", "abcdefghijklm"},
      {"abcdefghijklm€xyz", "abcdefghijklm€"},
      {"abcdefghijklm€", "abcdefghijklm€"},
      {"abcdefghijklmn€", "abcdefghijklmn"},
      {"\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80",
       "\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortTime(c.in), c.want) << c.in;
}

TEST(ShortTime, FollowsDaylightSavingTime) {
  Zone zone("America/New_York");
  const Case cases[] = {
      {"2024-01-15T17:00:00Z", "2024-01-15 12:00"},
      {"2024-07-04T16:00:00Z", "2024-07-04 12:00"},
      // Spring forward on 10 March 2024: 01:59 EST, then 03:00 EDT.
      {"2024-03-10T06:59:00Z", "2024-03-10 01:59"},
      {"2024-03-10T07:00:00Z", "2024-03-10 03:00"},
      // Fall back on 3 November 2024: 01:30 comes twice, in EDT and in EST.
      {"2024-11-03T05:30:00Z", "2024-11-03 01:30"},
      {"2024-11-03T06:30:00Z", "2024-11-03 01:30"},
      {"2024-11-03T07:00:00Z", "2024-11-03 02:00"},
      {"2024-07-04T20:00:00+08:00", "2024-07-04 08:00"},
      {"2024-01-01T03:00:00Z", "2023-12-31 22:00"},
      {"2024-03-10T06:59", "2024-03-10 06:59"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortTime(c.in), c.want) << c.in;
}

TEST(SlashTime, ZeroTimeDashElseLocalSlashes) {
  Zone zone("Asia/Shanghai");
  EXPECT_EQ(slashTime(std::nullopt), "—");
  EXPECT_EQ(slashTime(account::ParseTime("2025-03-07T01:05:00Z")), "2025/03/07 09:05");
  // The Unix epoch is a time like any other, not the zero time.
  EXPECT_EQ(slashTime(account::Time{}), "1970/01/01 08:00");
  {
    Zone ny("America/New_York");
    EXPECT_EQ(slashTime(account::ParseTime("2024-03-10T07:00:00Z")), "2024/03/10 03:00");
    EXPECT_EQ(slashTime(account::ParseTime("2024-03-10T06:59:59.9Z")), "2024/03/10 01:59");
  }
  EXPECT_EQ(slashTime(account::ParseTime("2025-03-07T01:05:00Z")), "2025/03/07 09:05") << "the zone is back";
}

TEST(SlashTimeOf, RFC3339ThroughSlashTimeElseShortTimeWithSlashes) {
  Zone zone("Asia/Shanghai");
  const Case cases[] = {
      {"2025-03-07T01:05:00Z", "2025/03/07 09:05"},
      {"2025-03-07T09:05:00.5+08:00", "2025/03/07 09:05"},
      {"2025-03-07T09:05", "2025/03/07 09:05"},
      {"2025-03-07T01:05:60Z", "2025/03/07 01:05"},
      {"2025-03-07", "2025/03/07"},
      {"a-b-c", "a/b/c"},
      {"abc", "abc"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(slashTimeOf(c.in), c.want) << c.in;
}

TEST(TrimYuan, DropsOneTrailingZeroCents) {
  const Case cases[] = {
      {"100.00", "100"}, {"100.50", "100.50"}, {"100.0", "100.0"}, {"0.00", "0"},  {"12.00.00", "12.00"},
      {"12.000", "12.000"}, {".00", ""},       {"", ""},           {"-5.00", "-5"}, {"12", "12"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimYuan(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace gui
