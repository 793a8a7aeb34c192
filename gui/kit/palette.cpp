/*
 * Holds the process-wide palette as plain globals and switches it between two looks. A table pairs
 * each colour role with its dark and light value; applyLook stores the flag, writes the table's
 * roles through their pointers and then refreshes the roles that copy another one. Code that draws
 * reads the globals directly, while fw, titleWeight and theme derive weights and toolkit entries
 * from the same state. So applyLook has to run before them, and again after a change of look.
 */
#include "gui/kit/palette.h"

namespace gui {

bool darkLook = false;

Color pageBg, surfaceBg, navBg, insetBg, ringColor, cardBg, borderColor, textColor, mutedColor, faintColor,
    accentSoftBg, selectedBg, successColor, warnColor, dangerColor, dangerSoftBg, successSoftBg, warnSoftBg,
    toggleOffBg, scrimColor, trackBg, hoverBg, accentColor, primaryBg, primaryHoverBg, checkedBg, checkedFg,
    selectedBorder, planAccent, tabAccent, toggleOnBg, buttonBg, buttonBorder, heroBg, heroDeepBg, heroRaisedBg,
    heroBorder, heroText, heroMuted, heroAccent, heroAccentDim, dialogText, progressColor, alertColor;

namespace {

// One row of the table. It points at the global itself, so applyLook can write it without knowing
// its name. The dark value comes first here, the reverse of bw, which takes light first.
struct Role {
  Color* role;
  Color dark, light;
};

constexpr Color H(uint32_t rgb) { return Color::Hex(rgb); }

// In the order they are assigned; the copy roles follow in applyLook.
const Role roles[] = {
    {&pageBg, H(0x13151A), H(0xFFFFFF)},
    {&surfaceBg, H(0x1A1D24), H(0xF2F2F4)},
    {&navBg, H(0x1A1D24), H(0xF2F2F4)},
    {&insetBg, H(0x1A1D24), H(0xF4F5F8)},
    {&ringColor, H(0x4A5266), H(0xB8BFCC)},
    {&cardBg, H(0x13151A), H(0xFFFFFF)},
    {&borderColor, H(0x2A303B), H(0xE4E6EC)},
    {&textColor, H(0xECEEF4), H(0x1D1D1F)},
    {&mutedColor, H(0xA9B0C0), H(0x6B7080)},
    {&faintColor, H(0x8A93A6), H(0x9AA0AE)},
    {&accentSoftBg, H(0x232A3A), H(0xEEF2FF)},
    {&selectedBg, H(0x232A3A), H(0xF3F6FF)},
    {&successColor, H(0x4CC38A), H(0x15803D)},
    {&warnColor, H(0xF5B544), H(0xB45309)},
    {&dangerColor, H(0xF87171), H(0xB91C1C)},
    {&dangerSoftBg, H(0x3A1E24), H(0xFDECEC)},
    {&successSoftBg, H(0x123322), H(0xE8F7EE)},
    {&warnSoftBg, H(0x3A2A14), H(0xFFF4E5)},
    {&toggleOffBg, H(0x3A4150), H(0xC9CDD6)},
    {&scrimColor, Color(0, 0, 0, 140), Color(15, 20, 35, 82)},
    {&trackBg, H(0x1A1D24), H(0xEEF0F4)},
    {&hoverBg, H(0x252A34), H(0xE8EAF0)},
    {&accentColor, H(0x9DB3FF), H(0x3366FF)},
    {&primaryBg, H(0x4D6BF2), H(0x3366FF)},
    {&primaryHoverBg, H(0x4360E0), H(0x2A57E0)},
    {&checkedBg, H(0x303B58), H(0x3366FF)},
    {&checkedFg, H(0xECEEF4), H(0xFFFFFF)},
    {&selectedBorder, H(0x4A5266), H(0x3366FF)},
    {&planAccent, H(0x7C95F5), H(0x3366FF)},
    {&tabAccent, H(0x8FA8FF), H(0x3366FF)},
    {&toggleOnBg, H(0x5B7CFA), H(0x3366FF)},
    {&buttonBg, H(0x252A34), H(0xFFFFFF)},
    {&buttonBorder, H(0x343B49), H(0xE4E6EC)},
    {&heroBg, H(0x1B1F27), H(0x1A1D21)},
    {&heroDeepBg, H(0x101217), H(0x1A1D21)},
    {&heroRaisedBg, H(0x252A34), H(0x23272C)},
    {&heroBorder, H(0x2A303B), H(0x31353C)},
    {&heroText, H(0xECEEF4), H(0xF5F7FA)},
    {&heroMuted, H(0xA9B0C0), H(0x999EA6)},
    {&heroAccent, H(0x9DB3FF), heroLightAccent},
    {&heroAccentDim, H(0x4A5266), heroLightAccent},
};

}  // namespace

void applyLook(bool dark) {
  darkLook = dark;
  // Only roles with a row in the table are reached, so a new role needs a row there or a copy line
  // below, else it keeps its value when the look changes.
  for (const Role& r : roles) *r.role = dark ? r.dark : r.light;
  // The copies read roles the loop has just written. Placed before the loop they would take the
  // colours of the look being left.
  dialogText = textColor;
  progressColor = accentColor;
  alertColor = dangerColor;
}

// The comparison is exact and case-sensitive: "Dark" on a light system matches neither word,
// follows the system and gives false.
bool lookDark(std::string_view look, bool systemDark) {
  if (look == "dark") return true;
  if (look == "light") return false;
  return systemDark;
}

bool applyLook(std::string_view look, bool systemDark) {
  bool dark = lookDark(look, systemDark);
  applyLook(dark);
  return dark;
}

// The second test sees the weight already lowered by the first. In the dark look 700 goes to 600
// and then 500, while 600 goes to 500 and stops there; in the light look 700 ends at 600.
int fw(int weight) {
  if (weight >= 600) weight -= 100;
  if (darkLook && weight >= 600) weight -= 100;
  return weight;
}

// Heavier in the dark look, the opposite direction to fw.
int titleWeight() { return bw(600, 700); }

// The dark argument decides just the flag and the scrollbar colour; the other colours, except the
// fixed white on accent, come from the globals whatever is passed. Entries not set here keep the
// value they have in base.
ui::Theme theme(const ui::Theme& base, bool dark) {
  ui::Theme t = base;
  t.dark = dark;
  t.background = pageBg;
  t.surface = surfaceBg;
  t.surfaceHover = hoverBg;
  t.surfacePressed = borderColor;
  t.border = borderColor;
  t.text = textColor;
  t.mutedText = mutedColor;
  t.accent = primaryBg;
  t.accentHover = primaryHoverBg;
  t.accentPressed = primaryHoverBg;
  t.textOnAccent = Color::Hex(0xFFFFFF);
  t.inactiveAccent = primaryBg;
  t.danger = dangerColor;
  t.warning = warnColor;
  t.success = successColor;
  // An alpha of 64 out of 255 tints with about a quarter of the accent, so selected text stays
  // readable.
  t.textSelection = withAlpha(primaryBg, 64);
  t.scrollbarWidth = 6;
  t.scrollbar = dark ? Color::Hex(0x3A3D45) : Color::Hex(0xC9CDD6);
  return t;
}

}  // namespace gui
