/*
 * Checks that switching the look moves the palette, the font weights and the toolkit theme
 * together, and that the fixed colours stay usable over either page. The palette is global, so
 * each test calls applyLook before it reads a role, and the fixture returns to the light look
 * afterwards. Expected colours are mostly written out as literals, so a changed value in the
 * palette has to be changed here as well.
 */
#include "gui/kit/palette.h"

#include <gtest/gtest.h>

#include <ios>

namespace gui {
namespace {

// Several tests end in the dark look. Without the reset that state would carry over into whichever
// test runs next in the same process.
class PaletteTest : public ::testing::Test {
 protected:
  void TearDown() override { applyLook(false); }
};

TEST_F(PaletteTest, RolesTakeTheirLookValues) {
  struct Case {
    const char* role;
    // A pointer, because the table is built once and read after both switches; a copied Color
    // would keep the value from before the first applyLook.
    const Color* value;
    Color dark, light;
  };
  const Case cases[] = {
      {"pageBg", &pageBg, Color::Hex(0x13151A), Color::Hex(0xFFFFFF)},
      {"insetBg", &insetBg, Color::Hex(0x1A1D24), Color::Hex(0xF4F5F8)},
      {"textColor", &textColor, Color::Hex(0xECEEF4), Color::Hex(0x1D1D1F)},
      {"scrimColor", &scrimColor, Color(0, 0, 0, 140), Color(15, 20, 35, 82)},
      {"primaryHoverBg", &primaryHoverBg, Color::Hex(0x4360E0), Color::Hex(0x2A57E0)},
      {"heroDeepBg", &heroDeepBg, Color::Hex(0x101217), Color::Hex(0x1A1D21)},
      {"heroMuted", &heroMuted, Color::Hex(0xA9B0C0), Color::Hex(0x999EA6)},
  };
  applyLook(true);
  EXPECT_TRUE(darkLook);
  for (const Case& c : cases) EXPECT_EQ(*c.value, c.dark) << c.role;
  applyLook(false);
  EXPECT_FALSE(darkLook);
  for (const Case& c : cases) EXPECT_EQ(*c.value, c.light) << c.role;
}

// Going from dark to light in one run exposes a copy taken too early: it would still hold the dark
// colour while its source is already light.
TEST_F(PaletteTest, CopyRolesFollowTheirSourceInBothLooks) {
  for (bool dark : {true, false}) {
    applyLook(dark);
    EXPECT_EQ(dialogText, textColor);
    EXPECT_EQ(progressColor, accentColor);
    EXPECT_EQ(alertColor, dangerColor);
  }
}

// In the light look both roles share one colour; in the dark look they part, so the dimmed accent
// differs from the full one only there.
TEST_F(PaletteTest, HeroAccentsAreTheLightAccentOnlyInTheLightLook) {
  applyLook(false);
  EXPECT_EQ(heroAccent, Color::Hex(0x8FB0FF));
  EXPECT_EQ(heroAccentDim, Color::Hex(0x8FB0FF));
  applyLook(true);
  EXPECT_EQ(heroAccent, Color::Hex(0x9DB3FF));
  EXPECT_EQ(heroAccentDim, Color::Hex(0x4A5266));
}

TEST_F(PaletteTest, LookSettingResolves) {
  struct Case {
    const char* look;
    bool systemDark, dark;
  };
  // "dark" and "light" are paired with both system values to show that they override it. The
  // empty, unknown and wrongly cased settings must follow the system.
  const Case cases[] = {
      {"dark", false, true}, {"dark", true, true},  {"light", true, false}, {"light", false, false},
      {"sys", true, true},   {"sys", false, false}, {"", true, true},       {"Dark", false, false},
      {"auto", true, true},
  };
  // Return value, flag and one palette colour are checked together, so resolving the setting
  // without applying it would fail.
  for (const Case& c : cases) {
    EXPECT_EQ(applyLook(c.look, c.systemDark), c.dark) << c.look << " system dark " << c.systemDark;
    EXPECT_EQ(darkLook, c.dark) << c.look;
    EXPECT_EQ(pageBg, c.dark ? Color::Hex(0x13151A) : Color::Hex(0xFFFFFF)) << c.look;
  }
}

TEST_F(PaletteTest, FontWeights) {
  struct Case {
    int weight, light, dark;
  };
  // 600 ends at 500 in both looks because after the first step it is below the limit for the
  // second. 800 is the row where both steps apply and the result is still 600.
  const Case cases[] = {{400, 400, 400}, {500, 500, 500}, {600, 500, 500}, {700, 600, 500}, {800, 700, 600}};
  for (const Case& c : cases) {
    applyLook(false);
    EXPECT_EQ(fw(c.weight), c.light) << c.weight;
    applyLook(true);
    EXPECT_EQ(fw(c.weight), c.dark) << c.weight;
  }
  applyLook(false);
  EXPECT_EQ(titleWeight(), 600);
  EXPECT_EQ(bw(1, 2), 1);
  applyLook(true);
  EXPECT_EQ(titleWeight(), 700);
  // Uses Color to show that the template also serves types other than numbers.
  EXPECT_EQ(bw(Color::Hex(1), Color::Hex(2)), Color::Hex(2));
}

TEST_F(PaletteTest, ThemeForEachLook) {
  // The base gets values that theme must replace, such as 11 for the scrollbar width that has to
  // come out as 6.
  ui::Theme base;
  base.scrollbarWidth = 11;
  base.text = Color(1, 2, 3);

  // The palette is switched first because theme reads the globals; its second argument does not
  // load them.
  applyLook(false);
  ui::Theme light = theme(base, false);
  EXPECT_FALSE(light.dark);
  // The light primaryBg, 0x3366FF, split into its channels with the alpha replaced by 64.
  EXPECT_EQ(light.textSelection, Color(0x33, 0x66, 0xFF, 64));
  EXPECT_EQ(light.scrollbar, Color::Hex(0xC9CDD6));
  EXPECT_EQ(light.scrollbarWidth, 6);
  EXPECT_EQ(light.background, Color::Hex(0xFFFFFF));
  EXPECT_EQ(light.surfacePressed, borderColor);
  EXPECT_EQ(light.accentPressed, primaryHoverBg);
  EXPECT_EQ(light.textOnAccent, Color::Hex(0xFFFFFF));
  EXPECT_EQ(base.text, Color(1, 2, 3));  // the base is not changed

  applyLook(true);
  ui::Theme dark = theme(base, true);
  EXPECT_TRUE(dark.dark);
  EXPECT_EQ(dark.textSelection, Color(0x4D, 0x6B, 0xF2, 64));
  EXPECT_EQ(dark.scrollbar, Color::Hex(0x3A3D45));
  EXPECT_EQ(dark.text, Color::Hex(0xECEEF4));
  EXPECT_EQ(dark.surfaceHover, Color::Hex(0x252A34));
  EXPECT_EQ(dark.inactiveAccent, Color::Hex(0x4D6BF2));
  EXPECT_EQ(dark.danger, Color::Hex(0xF87171));
}

TEST(FixedColors, OpaqueButTheClearOne) {
  // Drawn as they are over either page: a see-through one would take the page's colour.
  for (Color c : {stockOkColor, stockLowColor, heroLightAccent, heroIdleText, heroIdleDot, heroSwitchOff, tipBg,
                  tipBorder}) {
    EXPECT_TRUE(c.Opaque()) << std::hex << c.Rgba();
  }
  EXPECT_TRUE(clearColor.Transparent());
}

TEST(FixedColors, WithAlphaKeepsTheHue) {
  struct Case {
    Color c;
    uint8_t alpha;
  };
  // The alphas include both ends, 0 and 255, and clearColor starts at 0.
  for (Case k : {Case{tipBg, 7}, Case{tipBg, 0}, Case{heroSwitchOff, 255}, Case{clearColor, 128}}) {
    Color w = withAlpha(k.c, k.alpha);
    EXPECT_EQ(w.a, k.alpha);
    // Restoring the first alpha must give back the first colour exactly. A version that scaled the
    // channels by alpha would lose them at 0 and fail here.
    EXPECT_EQ(withAlpha(w, k.c.a), k.c) << "only the alpha changes";
  }
}

}  // namespace
}  // namespace gui
