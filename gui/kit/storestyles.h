#pragma once
// Named style records of the store's screens: the add-on dialog's pieces and the plan figures on the
// connection card. Made on each call, since colours and weights follow the look in force.
#include "gui/kit/color.h"
#include "gui/kit/palette.h"

namespace gui {

// A plain text line: size, weight (0: inherited) and ink.
struct TextStyle {
  float size = 13;
  int weight = 0;
  Color ink{};
};

// An inset panel of the add-on dialog (the renewal's figures and device line).
struct InsetStyle {
  float padY = 12, padX = 14, radius = 12, gap = 8;
  Color fill{};
};

// One renewal cycle card.
struct CycleCardStyle {
  float padY = 8, padX = 10, radius = 10, gap = 1, borderWidth = 1.5f, priceAbove = 2;
  TextStyle name, months, price;
  Color fill{}, selectedFill{}, border{}, selectedBorder{};
};

// The add-on dialog's left column.
struct AddonStyle {
  TextStyle note, message;     // a failed catalogue; a muted "nothing to offer" line
  float spinner = 16, spinnerStroke = 2, spinnerInset = 1, spinnerPad = 40;
  InsetStyle specs, devices;   // the renewal's plan figures and its device line
  float specGap = 3;
  TextStyle specLabel, specValue;
  float cycleColumns = 3, cycleGap = 8;
  CycleCardStyle cycle;
  float deviceIcon = 18, deviceTextGap = 2;
  TextStyle deviceTitle, deviceSub;
  float guaranteeGap = 6, guaranteeIcon = 14;
  TextStyle guarantee;
  float columnGap = 14, kvGap = 0;
  Color iconInk{};
};

// The plan figures and add-on buttons under the card's usage.
struct PlanStatsStyle {
  float columnGap = 14, rowGap = 24, actionsGap = 8, buttonHeight = 34;
};

namespace style {

inline AddonStyle addon() {
  AddonStyle s;
  s.note = {.size = 13, .ink = dangerColor};
  s.message = {.size = 13, .ink = mutedColor};
  s.specs = {.fill = insetBg};
  s.devices = {.gap = 10, .fill = insetBg};
  s.specLabel = {.size = 12, .ink = mutedColor};
  s.specValue = {.size = 13, .weight = 500, .ink = textColor};
  s.cycle = {.name = {.size = 13, .weight = 500, .ink = textColor},
             .months = {.size = 12, .ink = mutedColor},
             .price = {.size = 15, .weight = bw(600, 500), .ink = textColor},
             .fill = cardBg,
             .selectedFill = selectedBg,
             .border = borderColor,
             .selectedBorder = selectedBorder};
  s.deviceTitle = {.size = 13, .weight = 500, .ink = textColor};
  s.deviceSub = {.size = 12, .ink = mutedColor};
  s.guarantee = {.size = 12, .ink = mutedColor};
  s.iconInk = accentColor;
  return s;
}

inline PlanStatsStyle planStats() { return {}; }

}  // namespace style

}  // namespace gui
