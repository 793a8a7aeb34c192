/*
 * Checks the card widgets in two ways. Plain tests feed tables of inputs to the text helpers and
 * the accent colour, while the CardWidgetsTest cases show elements through KitTest and look them
 * up in h by key, text or label. The look and the loaded resources are shared state, so the tests
 * that call applyLook or loadResources put the light look or the embedded files back at their end;
 * later tests would otherwise start from changed colours or flags.
 */
#include "gui/kit/cardwidgets.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gui/kit/kit_test.h"

namespace gui {
namespace {

using namespace std::chrono_literals;
using ui::testing::Found;

// The first rows set conflicting fields to fix the order: probing beats failed, and failed beats a
// usable ms. The later rows sit on both sides of the colour bounds at 100 and 200.
TEST(LatencyText, PrecedenceAndColours) {
  for (bool isDark : {false, true}) {
    applyLook(isDark);
    struct Case {
      latency l;
      std::string text;
      Color color;
    };
    // Built inside the loop, because the colours copied into the rows must be those of the look
    // just applied.
    const Case cases[] = {
        {{.ms = 80, .failed = true, .probing = true}, "测速中…", faintColor},
        {{.ms = 0, .failed = false, .probing = true}, "测速中…", faintColor},
        {{.ms = 80, .failed = true, .probing = false}, "超时", dangerColor},
        {{.ms = 0, .failed = true, .probing = false}, "超时", dangerColor},
        {{.ms = 0, .failed = false, .probing = false}, "", faintColor},
        {{.ms = -3, .failed = false, .probing = false}, "", faintColor},
        {{.ms = 1, .failed = false, .probing = false}, "1 ms", successColor},
        {{.ms = 99, .failed = false, .probing = false}, "99 ms", successColor},
        {{.ms = 100, .failed = false, .probing = false}, "100 ms", warnColor},
        {{.ms = 199, .failed = false, .probing = false}, "199 ms", warnColor},
        {{.ms = 200, .failed = false, .probing = false}, "200 ms", dangerColor},
        {{.ms = 4000, .failed = false, .probing = false}, "4000 ms", dangerColor},
    };
    for (const Case& c : cases) {
      auto [text, color] = latencyText(c.l);
      EXPECT_EQ(text, c.text) << c.l.ms;
      EXPECT_EQ(color, c.color) << c.l.ms << " " << c.text;
    }
  }
  applyLook(false);
}

TEST(Clock, WholeSecondsUnwrappedHours) {
  // Keys are nanoseconds. Several lie just short of a boundary to prove that fractions are
  // dropped, not rounded: 3'599'999'999'999 is one nanosecond below an hour and still reads
  // 00:59:59.
  const std::map<int64_t, std::string> cases{
      {-5'000'000'000, "00:00:00"}, {-1, "00:00:00"},          {0, "00:00:00"},
      {1'999'000'000, "00:00:01"},  {61'000'000'000, "00:01:01"}, {3'599'999'999'999, "00:59:59"},
      {86'400'000'000'000, "24:00:00"}, {360'000'000'000'000, "100:00:00"},
  };
  for (const auto& [ns, text] : cases) EXPECT_EQ(clock(std::chrono::nanoseconds(ns)), text) << ns;
  EXPECT_EQ(clock(100h + 2min + 3s), "100:02:03");
}

TEST(FitText, EstimateAndCut) {
  struct Case {
    std::string text;
    float width, size;
    std::string want;
  };
  // The budgets noted in the rows are the width less the ellipsis, which is 0.58 of the size: 57.9
  // - 5.8 = 52.1 at size 10, and 27.9 - 8.12 = 19.78 at size 14.
  const Case cases[] = {
      {"abcdefghij", 58, 10, "abcdefghij"},    // ten narrow characters are 58 at size 10
      {"abcdefghij", 57.9f, 10, "abcdefgh…"},  // budget 52.1: eight letters (46.4) and not nine
      {"香港", 28, 14, "香港"},                 // wide characters are the font size each
      {"香港节点", 27.9f, 14, "香…"},           // budget 19.78: one wide character
      {"香港节点", 20, 14, "…"},                // budget 11.88: none
      {"日本 (东京) 01", 60, 10, "日本 (东京…"},  // budget 54.2
      {"日本 (东京) 01", 40, 10, "日本…"},       // the kept "日本 (" loses its blank and parenthesis
      {"美国 · 洛杉矶", 40, 10, "美国…"},        // "美国 · " loses the blanks and the middle dot
      {"套餐（年付）", 40, 10, "套餐…"},         // full-width parenthesis
      {"Pro-Max plan", 40, 10, "Pro-M…"},       // budget 34.2: "Pro-M" is 29, "Pro-Ma" 34.8
      {"Pro-Max plan", 30, 10, "Pro…"},         // the kept "Pro-" loses its hyphen
      {"x", 5, 10, "…"},                        // narrower than one narrow character
      {"", 0, 10, ""},
      {"한국", 28, 14, "한국"},                   // Hangul syllables are wide
      {"ｱｲｳ", 18, 10, "ｱｲｳ"},                   // half-width katakana are narrow (above U+FF60)
  };
  for (const Case& c : cases) EXPECT_EQ(fitText(c.text, c.width, c.size), c.want) << c.text << " @" << c.width;
  // A broken byte counts as one narrow character and is never split.
  EXPECT_EQ(fitText("\xff\xfe" "abcdefgh", 30, 10), "\xff\xfe" "ab…");
}

class CardWidgetsTest : public KitTest {};

// The heights 24 and 25 lie on either side of the step in label size, from 12 to 13. One button
// has an icon and the other passes null, so both forms are drawn.
TEST_F(CardWidgetsTest, DarkButtonLabelSize) {
  Show([&](ui::Context& ctx) {
    darkButton(ctx, "续费", &icon("renew"), [] {}, 24);
    darkButton(ctx, "升级", nullptr, [] {}, 25);
  });
  EXPECT_EQ(h->Find("db-续费").rect.h, 24);
  EXPECT_EQ(h->FindByText("续费").fontSize, 12);
  EXPECT_EQ(h->Find("db-升级").rect.h, 25);
  EXPECT_EQ(h->FindByText("升级").fontSize, 13);
  EXPECT_EQ(h->FindByText("升级").textColor, heroText);
  // The dark button has no fill at rest; the raised background appears only under the pointer.
  EXPECT_TRUE(h->Find("db-升级").background.Transparent());
  h->Hover("db-升级");
  EXPECT_EQ(h->Find("db-升级").background, heroRaisedBg);
}

TEST_F(CardWidgetsTest, SoftButtonAndStat) {
  int clicks = 0;
  Show([&](ui::Context& ctx) {
    softButton(ctx, "测速", &icon("speed"), [&] { clicks++; });
    // The two pairs have values of different length, so equal widths further down show that the
    // row is shared out regardless of content.
    ctx.Row([&] {
      stat(ctx, "已用流量", "12.5 GB");
      stat(ctx, "剩余天数", "30");
    }).Width(300);
  });
  Found b = h->Find("soft-测速");
  EXPECT_EQ(b.rect.h, 30);
  EXPECT_EQ(b.background, accentSoftBg);
  EXPECT_EQ(h->FindByText("测速").weight, 600);
  h->Hover("soft-测速");
  EXPECT_FLOAT_EQ(h->Find("soft-测速").opacity, 0.85f);
  h->Click("soft-测速");
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(h->Find("stat-已用流量").rect.w, h->Find("stat-剩余天数").rect.w);
  EXPECT_EQ(h->FindByText("12.5 GB").fontSize, 15);
  // The same label is lighter in the dark look: weight 600 above, 500 here.
  Look(true);
  EXPECT_EQ(h->FindByText("测速").weight, 500);
}

TEST_F(CardWidgetsTest, FlagTileKeepsItsPlace) {
  Show([&](ui::Context& ctx) {
    ctx.Row([&] {
      // The tiles carry no key, so the labels are the handle by which the test finds them again.
      flagRect(ctx, "jp").Label("jp");
      flagRect(ctx, "ZZ").Label("zz");
    }).Gap(8);
  });
  Found jp = h->FindByLabel("jp"), zz = h->FindByLabel("zz");
  EXPECT_EQ(jp.rect.w, 36);
  EXPECT_EQ(jp.rect.h, 24);
  EXPECT_EQ(zz.rect.w, 36) << "an unknown code shows the unknown flag";
  EXPECT_EQ(jp.element->FirstChild()->Layout().rect, jp.rect) << "the picture fills the tile, no more";
  // Drawn: the middle of Japan's flag is red.
  Color mid = h->PixelAt(jp.rect.Center());
  // The limits are loose so that small differences in rendering pass, yet a white pixel would
  // still fail on green.
  EXPECT_GT(mid.r, 150);
  EXPECT_LT(mid.g, 80);

  // No drawable flag at all: an empty grey tile of the same size.
  std::string broken = "<svg viewBox=\"0 0 1 1\"><g></svg>";
  // Only the one flag is replaced and other paths still come from the embedded files. The loader
  // receives a view, so broken has to stay alive while it is in use.
  ASSERT_TRUE(loadResources([&](std::string_view path) -> std::optional<std::string_view> {
    if (path == "assets/flags/jp.svg") return broken;
    return embeddedFile(path);
  }));
  // A new frame runs the content again, which makes flagRect look the flag up afresh; the Found
  // taken earlier describes the old frame.
  h->Frame();
  jp = h->FindByLabel("jp");
  EXPECT_EQ(jp.key, "");
  EXPECT_EQ(jp.rect.w, 36);
  EXPECT_EQ(jp.rect.h, 24);
  EXPECT_EQ(jp.background, surfaceBg);
  // No child means the plain box was returned: the drawn tile would hold a picture and a rim.
  EXPECT_EQ(jp.element->FirstChild(), nullptr);
  ASSERT_TRUE(loadResources());
}

// The look changes between the calls to show that the accent is chosen at each call and not kept
// from the first.
TEST(PanelAccent, PerLook) {
  applyLook(false);
  EXPECT_EQ(panelAccent(), Color::Hex(0x3366FF));
  applyLook(true);
  EXPECT_EQ(panelAccent(), Color::Hex(0x3352B0));
  applyLook(false);
}

}  // namespace
}  // namespace gui
