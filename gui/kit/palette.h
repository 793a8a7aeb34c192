#pragma once
// The looks: the palette of colour roles with a light and a dark value, the font-weight rules, the
// theme handed to the toolkit, and the colours that are the same in both looks.
#include <string_view>

#include "gui/kit/color.h"
#include "toolkit/theme.h"

namespace gui {

// True while the dark look is in force; set only by applyLook.
extern bool darkLook;

// The palette, assigned by applyLook for the current look.
extern Color pageBg, surfaceBg, navBg, insetBg, ringColor, cardBg, borderColor, textColor, mutedColor, faintColor,
    accentSoftBg, selectedBg, successColor, warnColor, dangerColor, dangerSoftBg, successSoftBg, warnSoftBg,
    toggleOffBg, scrimColor, trackBg, hoverBg, accentColor, primaryBg, primaryHoverBg, checkedBg, checkedFg,
    selectedBorder, planAccent, tabAccent, toggleOnBg, buttonBg, buttonBorder, heroBg, heroDeepBg, heroRaisedBg,
    heroBorder, heroText, heroMuted, heroAccent, heroAccentDim, dialogText, progressColor, alertColor;

// Colours of both looks.
inline constexpr Color stockOkColor = Color::Hex(0x067647);
inline constexpr Color stockLowColor = Color::Hex(0xC2410C);
inline constexpr Color heroLightAccent = Color::Hex(0x8FB0FF);
inline constexpr Color heroIdleText = Color::Hex(0xCBCFD8);
inline constexpr Color heroIdleDot = Color::Hex(0x80858D);
inline constexpr Color heroSwitchOff = Color::Hex(0x3A3F47);
inline constexpr Color tipBg = Color::Hex(0x0E1222);
inline constexpr Color tipBorder = Color::Hex(0x31353C);
inline constexpr Color clearColor = Color(0, 0, 0, 0);

// Sets darkLook and every palette role for that look (the copy roles last).
void applyLook(bool dark);

// Whether a look setting means the dark look: "dark" and "light" force one, anything else ("sys"
// included) follows the system's dark preference.
bool lookDark(std::string_view look, bool systemDark);

// Resolves the look setting, applies it and returns the dark flag that is now in force.
bool applyLook(std::string_view look, bool systemDark);

// The dark value while the dark look is in force, else the light value.
template <typename T>
constexpr T bw(const T& light, const T& dark) {
  return darkLook ? dark : light;
}

// The font-weight rule for bold and semi-bold texts: from 600 up one step lighter, in the dark look
// one more step while still 600 or more.
int fw(int weight);

// Weight of page titles (not passed through fw).
int titleWeight();

// The toolkit's theme: a copy of base with the dark flag set and the looks' entries taken from the
// palette, which must already hold the same look.
ui::Theme theme(const ui::Theme& base, bool dark);

}  // namespace gui
