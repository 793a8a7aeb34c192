// The unlock board's vocabulary as tables: words with and without the server's tables, colours in
// both looks, the colour parser, and the time and number texts under another system zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

#include "gui/kit/palette.h"
#include "gui/network/vocab.h"

namespace gui {
namespace {

using namespace std::chrono_literals;

// Checks the unlock board's helpers against tables of input and expected output, and the ring
// builder through its SVG text and returned pointer. The tests whose colours depend on the look
// call applyLook before reading them and put the light look back at the end, because the look
// outlives a test. The server's side of the state tests comes from withStates, a table that is
// present but incomplete, so overrides and fallbacks meet in one snapshot. The clock test runs in
// a fixture that moves the process to another time zone and restores it afterwards.
account::UnlockData withStates() {
  account::UnlockData d;
  // The light tint is a form cssColor rejects and the dark tint is not set, so both tints test the
  // fallback while both inks test the override.
  d.Display.States["ok"] = {.Text = "能用", .Light = {.FG = "#010203", .BG = "pink"}, .Dark = {.FG = "rgb(1,2,3)"}};
  // Empty text still leaves the state known to the table; the word expected for it is then the key
  // itself.
  d.Display.States["blocked"] = {.Text = ""};
  return d;
}

// Resolves the state to a key first and words that key second. Keys are case-sensitive, so "OK"
// gives "unsure". Once the server sends a table, it decides what is known: "no" becomes "unsure"
// although the default words have it, and "unsure" keeps its default word although the table lacks
// it.
TEST(UnlockWords, StateWordsWithAndWithoutServerTable) {
  account::UnlockData plain, server = withStates();
  struct tc {
    const account::UnlockData* d;
    const char* state;
    const char* key;
    const char* word;
  } cases[] = {
      {&plain, "ok", "ok", "可用"},          {&plain, "none", "none", "还没测"},
      {&plain, "bogus", "unsure", "测不出"}, {&plain, "OK", "unsure", "测不出"},
      {&server, "ok", "ok", "能用"},         {&server, "no", "unsure", "测不出"},  // the server omits it
      {&server, "blocked", "blocked", "blocked"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stateOf(*c.d, c.state), c.key) << c.state;
    EXPECT_EQ(stateWord(*c.d, stateOf(*c.d, c.state)), c.word) << c.state;
  }
  // The cell's own text goes before the word of its state; once it is cleared, the default word of
  // "no" shows.
  account::UnlockCell cell{.State = "no", .Text = "仅限本地区内容"};
  EXPECT_EQ(cellWord(plain, cell), "仅限本地区内容");
  cell.Text.clear();
  EXPECT_EQ(cellWord(plain, cell), "不可用");
}

// Tints with an alpha are written in bytes: 46 of 255 is about 0.18, 51 is 0.2 and 191 about 0.75.
// An unknown key still gets a usable pair, the slate one.
TEST(UnlockWords, StateInkDefaultsAndServerColours) {
  account::UnlockData plain, server = withStates();
  struct tc {
    bool dark;
    const account::UnlockData* d;
    const char* key;
    Color ink, tint;
  } cases[] = {
      {false, &plain, "ok", Color::Hex(0x16a34a), Color::Hex(0xdcfce7)},
      {true, &plain, "ok", Color::Hex(0x4ade80), Color(34, 197, 94, 46)},
      {false, &plain, "no", Color::Hex(0xdc2626), Color(254, 226, 226, 191)},
      {true, &plain, "changing", Color::Hex(0xfb923c), Color(249, 115, 22, 51)},
      {false, &plain, "whatever", Color::Hex(0x64748b), Color::Hex(0xf1f5f9)},
      // The server's light ink replaces the default; its rejected "pink" tint leaves the default.
      {false, &server, "ok", Color::Hex(0x010203), Color::Hex(0xdcfce7)},
      {true, &server, "ok", Color(1, 2, 3), Color(34, 197, 94, 46)},
  };
  for (const auto& c : cases) {
    // Must come before stateInk, which picks its defaults and the server's Light or Dark entry by
    // the current look.
    applyLook(c.dark);
    auto [ink, tint] = stateInk(*c.d, c.key);
    EXPECT_EQ(ink, c.ink) << c.key << c.dark;
    EXPECT_EQ(tint, c.tint) << c.key << c.dark;
  }
  // The last row leaves the dark look on; without this, later tests in the process would start in
  // it.
  applyLook(false);
}

TEST(UnlockWords, HourCodes) {
  // The table decides which codes are known; an entry without text or colour takes the defaults.
  account::UnlockData plain, server, bare;
  // A rejected dark colour falls back to the default of "g", not to that of "u", and the server's
  // text stays in use.
  server.Display.Hours["g"] = {.Text = "全部成功", .Light = "#00ff00", .Dark = "bad"};
  // An empty "u" entry changes nothing: a code the table lacks, such as "r", is read as "u" and
  // ends at the default word and colour.
  server.Display.Hours["u"] = {.Text = "", .Light = "", .Dark = ""};
  // Empty entries are enough to make the codes known, which brings out their defaults. With no
  // table at all even "g" reads as "u".
  for (const char* c : {"g", "r", "-"}) bare.Display.Hours[c] = {};
  struct tc {
    bool dark;
    const account::UnlockData* d;
    const char* code;
    const char* word;
    Color color;
  } cases[] = {
      {false, &bare, "g", "可用", Color::Hex(0x22c55e)},
      {false, &bare, "r", "有失败", Color::Hex(0xef4444)},
      {true, &bare, "-", "没有记录", Color(255, 255, 255, 18)},
      {false, &bare, "-", "没有记录", Color::Hex(0xf1f5f9)},
      {false, &plain, "g", "没有结论", Color::Hex(0xcbd5e1)},
      {false, &plain, "x", "没有结论", Color::Hex(0xcbd5e1)},  // no table, no "u": the default of "u"
      {true, &plain, "x", "没有结论", Color::Hex(0x475569)},
      {false, &server, "g", "全部成功", Color::Hex(0x00ff00)},
      {true, &server, "g", "全部成功", Color::Hex(0x22c55e)},  // its dark colour is rejected
      {false, &server, "r", "没有结论", Color::Hex(0xcbd5e1)},  // missing: read as "u"
  };
  for (const auto& c : cases) {
    applyLook(c.dark);
    auto [word, color] = unlockHour(*c.d, c.code);
    EXPECT_EQ(word, c.word) << c.code;
    EXPECT_EQ(color, c.color) << c.code << c.dark;
  }
  // The last row is light already; the reset keeps the look right when dark rows are added after
  // it.
  applyLook(false);
}

// Short hex doubles its digits, so "#abc" is aa, bb, cc. An alpha of 0.5 is 127.5 of 255 and
// rounds up to 128; a fourth number counts as alpha under "rgb" too. Numbers that are too long,
// signed, in percent or in exponent form give nothing instead of being wrapped or clamped.
TEST(CssColor, AcceptsOnlyThePlainForms) {
  struct tc {
    const char* text;
    std::optional<Color> want;
  } cases[] = {
      {"#abc", Color(0xaa, 0xbb, 0xcc)},
      {"  #A1B2C3 ", Color(0xa1, 0xb2, 0xc3)},
      {"rgb(1, 2, 3)", Color(1, 2, 3)},
      {"rgba(10,20,30,0.5)", Color(10, 20, 30, 128)},
      {"RGB(255,255,255,1)", Color(255, 255, 255, 255)},
      {"rgba(1,2,3)", Color(1, 2, 3)},
      {"rgbxyz(0,0,0,.5)", Color(0, 0, 0, 128)},
      {"rgb(0,0,0,0)", Color(0, 0, 0, 0)},
      {"#abcd", std::nullopt},
      {"#aabbccdd", std::nullopt},
      {"#ggg", std::nullopt},
      {"red", std::nullopt},
      {"rgb(256,0,0)", std::nullopt},
      {"rgb(99999999999999999999,0,0)", std::nullopt},
      {"rgb(-1,0,0)", std::nullopt},
      {"rgb(+1,0,0)", std::nullopt},
      {"rgb(1,2)", std::nullopt},
      {"rgb(1,2,3,4,5)", std::nullopt},
      {"rgb(1,2,3,1.5)", std::nullopt},
      {"rgb(1,2,3,nan)", std::nullopt},
      {"rgb(1,2,3,inf)", std::nullopt},
      {"rgb(1,2,3,1e0)", std::nullopt},
      {"rgb(1,2,3,.)", std::nullopt},
      {"rgb(50%,0,0)", std::nullopt},
      {"rgb(1.5,0,0)", std::nullopt},
      {"rgb(,,)", std::nullopt},
      {"rgb 1,2,3)", std::nullopt},
      {"", std::nullopt},
  };
  // Comparing optionals covers both outcomes: a colour parsed from a text that should be rejected
  // fails as well.
  for (const auto& c : cases) EXPECT_EQ(cssColor(c.text), c.want) << c.text;
}

// Seconds and hours are cut while minutes are rounded: 59.999 s reads 59 seconds and 7199 s one
// hour, but 89 s is one minute and 90 s two. That is why 3599 s reads 60 minutes. A negative age
// counts as 0.
TEST(UnlockText, AgoWordsAndTrimRate) {
  struct ago {
    std::chrono::nanoseconds d;
    const char* want;
  } agos[] = {{0s, "0 秒前"},     {59s, "59 秒前"},    {59999ms, "59 秒前"},  {60s, "1 分钟前"},   {89s, "1 分钟前"},
              {90s, "2 分钟前"}, {3599s, "60 分钟前"}, {3600s, "1 小时前"}, {7199s, "1 小时前"}, {-5s, "0 秒前"}};
  for (const auto& c : agos) EXPECT_EQ(agoWords(c.d), c.want) << c.d.count();
  // The format follows the value before rounding: 99.96 has a fraction, so it keeps its decimal
  // and prints "100.0", while 100 prints without one. NaN and negative zero both print a plain
  // "0".
  struct rate {
    double v;
    const char* want;
  } rates[] = {{99.5, "99.5"}, {100, "100"}, {99.96, "100.0"}, {0, "0"}, {33.33, "33.3"},
               {std::numeric_limits<double>::quiet_NaN(), "0"}, {-0.0, "0"}};
  for (const auto& c : rates) EXPECT_EQ(trimRate(c.v), c.want) << c.v;
}

// Sets the process to New York time, so a clock text that used the computer's zone would come out
// wrong.
class OtherZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer from getenv; a null pointer must not
    // be assigned to a string.
    if (tz) saved = tz;
    had = tz != nullptr;
    setenv("TZ", "America/New_York", 1);
    // The C library keeps the zone it has parsed; tzset makes it read TZ again.
    tzset();
  }
  void TearDown() override {
    if (had) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  std::string saved;
  // Tells a TZ that was unset from one set to an empty string, so that TearDown restores the right
  // one of the two.
  bool had = false;
};

// Eight hours ahead of UTC, second 0 reads 08:00:00. The upper clamp of 9e9 s is 104166 days and
// 57600 s, which is 16:00 UTC and so midnight on the board. Infinity ends there too, while NaN
// goes to 0 like a negative value.
TEST_F(OtherZone, TimesAreTheBoardsZoneAndClamped) {
  struct tc {
    double at;
    const char* clock;
  } cases[] = {
      {0, "08:00:00"},
      {1767225907.9, "08:05:07"},  // 2026-01-01 00:05:07.9 UTC, the fraction cut
      {1767196800, "00:00:00"},    // 16:00 UTC the day before
      {-1, "08:00:00"},
      {std::numeric_limits<double>::quiet_NaN(), "08:00:00"},
      {1e300, "00:00:00"},  // clamped to 9e9 s: 2255-03-14 16:00:00 UTC
      {std::numeric_limits<double>::infinity(), "00:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(shotClock({.At = c.at}), c.clock) << c.at;
  // The time point keeps the fraction; it is the clock text that cuts to whole seconds.
  EXPECT_EQ(unixTime(1.5).time_since_epoch(), 1500ms);
  EXPECT_EQ(unixTime(-1), Time{});
}

TEST(UnlockBits, CategoriesCellsAndGradient) {
  account::UnlockData d;
  // Only "ai" gets a server label, so the other two categories show their defaults.
  d.Display.Categories["ai"] = "AI";
  EXPECT_EQ(catOf("ai"), "ai");
  EXPECT_EQ(catOf("AI"), "other");
  EXPECT_EQ(catOf(""), "other");
  EXPECT_EQ(catLabel(d, "ai"), "AI");
  EXPECT_EQ(catLabel(d, "streaming"), "流媒体");
  EXPECT_EQ(catLabel(d, "other"), "其他");

  // The second region's key and cell id run together would spell "hk|a", the row key of a cell in
  // the first region; the "|" between them keeps the rows apart. The state "OK" is there to show
  // that okCount compares case-sensitively.
  d.Regions = {{.Key = "hk", .Cells = {{.ID = "a", .State = "ok"}, {.ID = "b", .State = "OK"}}},
               {.Key = "h", .Cells = {{.ID = "k|a", .State = "ok"}}}};
  EXPECT_EQ(okCount(d.Regions[0].Cells), 1);
  auto f = findCell(d, "hk|b");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->cell->ID, "b");
  EXPECT_EQ(f->region->Key, "hk");
  auto g = findCell(d, "h|k|a");  // "hk"'s "a" does not take the other region's key
  ASSERT_TRUE(g);
  EXPECT_EQ(g->region->Key, "h");
  EXPECT_FALSE(findCell(d, "hk|"));
  EXPECT_FALSE(hasShots(d.Regions[0].Cells[0]));
  d.Regions[0].Cells[0].Shots = account::UnlockShots{.Latest = {{.Status = "ok"}}};
  EXPECT_TRUE(hasShots(d.Regions[0].Cells[0]));

  // Positions outside 0 to 1 take the colour of the nearest end stop, and a position on a stop
  // gives exactly that stop's colour.
  const gradientStop stops[] = {{Color::Hex(0x3B6CF6), 0}, {Color::Hex(0x8B5CF6), 0.55}, {Color::Hex(0xD946A8), 1}};
  EXPECT_EQ(gradientAt(stops, -1), Color::Hex(0x3B6CF6));
  EXPECT_EQ(gradientAt(stops, 0), Color::Hex(0x3B6CF6));
  EXPECT_EQ(gradientAt(stops, 0.55), Color::Hex(0x8B5CF6));
  EXPECT_EQ(gradientAt(stops, 2), Color::Hex(0xD946A8));
  EXPECT_EQ(gradientAt(stops, 0.275), Color(99, 100, 246));  // halfway: (59+139)/2, (108+92)/2, 246
}

// The dash is the percentage of the full ring's length, 119.4: 1 percent gives 1.2 and 50 percent
// 59.7. The gap of 999 is longer than the ring, so the dash does not repeat.
TEST(RingSVG, ArcLengthAndCache) {
  Color arc(34, 197, 94), track(0, 0, 0, 128);
  struct tc {
    int64_t percent;
    const char* dash;  // nullptr: no arc
  } cases[] = {{0, nullptr}, {-3, nullptr}, {1, "1.2 999"}, {50, "59.7 999"}, {100, "119.4 999"}, {150, "119.4 999"}};
  for (const auto& c : cases) {
    const SvgPicture* ring = ringSVG(c.percent, arc, track);
    ASSERT_TRUE(ring) << c.percent;
    std::string text(ring->data);
    // The colour is written as six hex digits and its alpha apart, as 128 / 255 = 0.502.
    EXPECT_NE(text.find(R"x(stroke="#000000" stroke-opacity="0.502")x"), std::string::npos) << text;
    if (c.dash) {
      EXPECT_NE(text.find(std::string("stroke-dasharray=\"") + c.dash + "\""), std::string::npos) << text;
      EXPECT_NE(text.find(R"x(stroke="#22c55e" stroke-opacity="1.000")x"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find("stroke-dasharray"), std::string::npos) << text;
    }
    // Compares pointers, not content: equal arguments must give the same stored picture, not a
    // rebuilt one.
    EXPECT_EQ(ringSVG(c.percent, arc, track), ring);  // the cached picture
    EXPECT_EQ(ring->width, 44);
  }
  // The track is part of the cache key; otherwise a change of look would keep showing the ring in
  // the old colours.
  EXPECT_NE(ringSVG(50, arc, Color(1, 2, 3)), ringSVG(50, arc, track));
}

}  // namespace
}  // namespace gui
