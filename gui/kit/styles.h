#pragma once
// Named style records of the kit: the metrics and colour roles of its buttons, icon buttons, chips,
// rows, cards, page frame, switch, table, tab strips and the store's note, key/value row, section,
// option card and check box. A screen picks a record and changes a field instead of retyping numbers. The
// records are made on each call because colours and weights follow the look in force (applyLook).
#include <optional>

#include "gui/kit/color.h"
#include "gui/kit/palette.h"

namespace gui {

// A text button. weight 0: inherited; iconSize is the line icon's; borderWidth 0: no border;
// hoverOpacity: the whole button's opacity under the pointer (1: unchanged). centred: the content
// in the middle along the row as well; oneLine: the label never wraps.
struct ButtonStyle {
  float height = 34, padX = 14, gap = 6, radius = 9, iconSize = 15, fontSize = 13;
  int weight = 500;
  Color fill{}, hoverFill{}, border{}, ink{}, iconInk{};
  float borderWidth = 1, hoverOpacity = 1;
  bool centred = true, oneLine = true;
};

// A square button holding one line icon.
struct IconButtonStyle {
  float size = 32, radius = 8, iconSize = 16;
  Color fill{}, hoverFill{}, ink{};
};

// A segment of a segmented control (the chip the kit draws), and its track.
struct ChipStyle {
  float height = 28, padX = 14, radius = 7, fontSize = 13;
  int weight = 500;
  Color ink{}, selectedInk{}, selectedFill{};
  float trackPad = 2, trackRadius = 9, trackGap = 2;
  Color trackFill{};
};

// A settings row: the icon box, title and description, then the trailing content.
struct RowStyle {
  float minHeight = 52, padY = 10, padX = 16, gap = 14, iconBox = 22, iconSize = 18, titleSize = 14,
        descSize = 12, descLineHeight = 1.4f, textGap = 3;
  int titleWeight = 500;
  Color icon{}, title{}, desc{};
};

// A bordered card.
struct CardStyle {
  float padY = 20, padX = 22, radius = 16, gap = 14, borderWidth = 1;
  Color fill{}, border{};
};

// A page: the padding around it, the header (title, subtitle, actions) and the gap to the body.
struct PageStyle {
  float padTop = 22, padX = 24, padBottom = 16, gap = 16, titleSize = 24, titleLineHeight = 1.25f, subSize = 13,
        textGap = 4, headGap = 12;
  int titleWeight = 0;
  Color title{}, sub{};
};

// A switch: the track, and the round knob at its start (off) or end (on).
struct ToggleStyle {
  float width = 40, height = 24, pad = 3, radius = 12, knob = 18, disabledOpacity = 0.5f;
  Color onFill{}, offFill{}, knobFill{}, knobShadow{};
};

// A bordered table. cellPadX: inside each cell at both sides; edgeX: from the table's border to the
// first and last cell's content (the rows add what the cells lack); headPadY and rowPadY: above and
// below the header and body rows.
struct TableStyle {
  float cellPadX = 16, headPadY = 10, rowPadY = 12, edgeX = 0, headSize = 12, borderWidth = 1, radius = 16;
  int headWeight = 500;
  Color headInk{}, fill{}, border{};
};

// An underline tab strip: the tabs (label, count pill) and the rule under the strip.
struct TabStyle {
  float height = 40, padX = 2, gap = 6, fontSize = 14, underline = 2, stripGap = 22, pillHeight = 18, pillPadX = 5,
        pillRadius = 9, pillSize = 12;
  int weight = 0, selectedWeight = 0;
  Color ink{}, selectedInk{}, accent{}, pillInk{}, pillFill{}, rule{};
};

// The store's note block.
struct NoteStyle {
  float fontSize = 12, lineHeight = 1.5f, padY = 10, padX = 14, radius = 10;
  Color ink{}, fill{};
};

// A label/value row with a rule below.
struct KvRowStyle {
  float height = 38, fontSize = 13, ruleWidth = 1;
  int valueWeight = 500;
  Color label{}, value{}, rule{};
};

// A titled section of a dialog.
struct SectionStyle {
  float titleSize = 13, gap = 8;
  int titleWeight = 500;
  Color title{};
};

// A selectable option card: radio dot, title and sub line, the value at the end.
struct RadioCardStyle {
  float padY = 10, padX = 14, radius = 12, gap = 12, textGap = 2, titleSize = 14, subSize = 12, valueSize = 14,
        borderWidth = 1.5f, disabledOpacity = 0.55f;
  int titleWeight = 500, valueWeight = 0;
  Color ink{}, selectedInk{}, sub{}, fill{}, selectedFill{}, border{}, selectedBorder{};
};

// A check box: the square (checkSquare) and its label. fill: the unchecked square's.
struct CheckBoxStyle {
  float height = 28, gap = 10, fontSize = 14, disabledOpacity = 0.5f, box = 20, boxRadius = 6, boxBorder = 1.5f,
        markSize = 14;
  Color ink{}, mark{}, checkedFill{}, ring{}, fill{};
};

// A small rounded label beside a heading or in a table cell. height 0: as high as the text and padY.
struct BadgeStyle {
  float height = 0, padY = 3, padX = 7, radius = 6, fontSize = 12;
  int weight = 500;
  Color ink{}, fill{};
};

// A form's single-line text field.
struct FieldStyle {
  float height = 42, padX = 14, fontSize = 14, radius = 10, borderWidth = 1;
  Color fill{}, border{};
};

// A selectable row the caller fills (the wallet sheets' methods and amounts) and the radio mark in it.
struct PickCardStyle {
  float radius = 10, borderWidth = 1, ring = 16, ringBorder = 1.5f, ringSelectedBorder = 5;
  Color fill{}, hoverFill{}, selectedFill{}, border{}, selectedBorder{}, ringInk{};
};

// Background of the danger button: dangerSoftBg in the dark look, #FEF2F2 in the light one.
inline Color dangerBg() { return darkLook ? dangerSoftBg : Color::Hex(0xFEF2F2); }

// The update dialog's panel (a column over the scrim), its action button, and the progress bar.
struct UpdateModalStyle {
  float width = 380, pad = 28, radius = 22, gap = 12, iconSize = 44, titleSize = 18, textSize = 13,
        actionsGap = 10, actionsTop = 8;
  float shadowY = 24, shadowBlur = 60, shadowSpread = -12;
  int titleWeight = 600, forcedWeight = 500;
  Color scrim{}, fill{}, shadow{}, title{}, text{}, forced{};
};
struct ProgressStyle {
  float height = 6, radius = 3;
  Color track{}, fill{};
};

namespace style {

inline ButtonStyle button() {
  return {.fill = buttonBg, .hoverFill = surfaceBg, .border = buttonBorder, .ink = textColor, .iconInk = mutedColor};
}

inline ButtonStyle accentButton() {
  const Color white = Color::Hex(0xFFFFFF);
  return {.height = 36,
          .radius = 10,
          .fill = primaryBg,
          .hoverFill = primaryHoverBg,
          .ink = white,
          .iconInk = white,
          .borderWidth = 0};
}

inline ButtonStyle dangerButton() {
  return {.fill = dangerBg(),
          .hoverFill = dangerBg(),
          .border = dangerSoftBg,
          .ink = dangerColor,
          .iconInk = dangerColor,
          .hoverOpacity = 0.85f};
}

inline ButtonStyle softButton() {
  return {.height = 30,
          .padX = 12,
          .gap = 5,
          .weight = bw(600, 500),
          .fill = accentSoftBg,
          .hoverFill = accentSoftBg,
          .ink = accentColor,
          .iconInk = accentColor,
          .borderWidth = 0,
          .hoverOpacity = 0.85f,
          .centred = false,
          .oneLine = false};
}

// The outlined button of the dark connection card; the label is smaller on low buttons.
inline ButtonStyle darkButton(float height) {
  return {.height = height,
          .padX = 6,
          .radius = 10,
          .fontSize = height <= 24 ? 12.0f : 13.0f,
          .weight = 0,
          .fill = clearColor,
          .hoverFill = heroRaisedBg,
          .border = heroBorder,
          .ink = heroText,
          .iconInk = heroText};
}

// A dialog's button: filled (white label, no border) or, without a fill, bordered.
inline ButtonStyle dialogButton(std::optional<Color> fill) {
  ButtonStyle s{.height = 38, .padX = 16, .gap = 0, .radius = 10, .iconSize = 0, .fontSize = 14};
  if (fill) {
    s.fill = s.hoverFill = *fill;
    s.ink = Color::Hex(0xFFFFFF);
    s.borderWidth = 0;
    s.hoverOpacity = 0.9f;
  } else {
    s.fill = buttonBg;
    s.hoverFill = surfaceBg;
    s.border = buttonBorder;
    s.ink = textColor;
  }
  return s;
}

inline ButtonStyle outlineButton() {
  ButtonStyle s = dialogButton(std::nullopt);
  s.height = 40;
  return s;
}

// A borderless dialog button that shows a fill only under the pointer.
inline ButtonStyle quietButton() {
  ButtonStyle s = outlineButton();
  s.fill = clearColor;
  s.ink = dialogText;
  s.borderWidth = 0;
  return s;
}

// The copy button of a settings row: green border and label while it reads "已复制".
inline ButtonStyle copyButton(bool copied) {
  ButtonStyle s{.height = 32, .radius = 9, .iconSize = 0, .fill = cardBg, .hoverFill = surfaceBg,
                .border = borderColor, .ink = textColor};
  if (copied) {
    s.hoverFill = cardBg;
    s.border = s.ink = successColor;
  }
  return s;
}

// The signed-out account card's "去登录".
inline ButtonStyle signInButton() {
  ButtonStyle s = accentButton();
  s.padX = 18;
  s.fontSize = 14;
  s.hoverFill = s.fill;
  return s;
}

// The account tab's full-width sign-out button: red label in both looks, a soft red under the pointer.
inline ButtonStyle signOutButton() {
  return {.height = 46, .radius = 14, .iconSize = 0, .fontSize = 15, .fill = cardBg, .hoverFill = dangerSoftBg,
          .border = borderColor, .ink = Color::Hex(0xDC2626)};
}

// The service picker's full-width confirm button.
inline ButtonStyle confirmButton() {
  return {.height = 46, .radius = 12, .iconSize = 0, .fontSize = 16, .weight = fw(700), .fill = primaryBg,
          .hoverFill = primaryBg, .ink = Color::Hex(0xFFFFFF), .borderWidth = 0, .hoverOpacity = 0.9f};
}

// The close button of dialogs and panels.
inline IconButtonStyle closeButton() { return {.fill = clearColor, .hoverFill = surfaceBg, .ink = mutedColor}; }

// The probe button of a node row: a larger icon, the hover colour of list rows.
inline IconButtonStyle probeButton() {
  return {.iconSize = 20, .fill = clearColor, .hoverFill = hoverBg, .ink = mutedColor};
}

inline ChipStyle segment() {
  return {.ink = mutedColor, .selectedInk = textColor, .selectedFill = cardBg, .trackFill = insetBg};
}

inline RowStyle groupRow() { return {.icon = mutedColor, .title = textColor, .desc = mutedColor}; }

inline CardStyle card() { return {.fill = cardBg, .border = borderColor}; }

inline PageStyle page() { return {.titleWeight = titleWeight(), .title = textColor, .sub = mutedColor}; }

inline ToggleStyle toggle() {
  return {.onFill = toggleOnBg,
          .offFill = toggleOffBg,
          .knobFill = Color::Hex(0xFFFFFF),
          .knobShadow = Color(0, 0, 0, 64)};
}

inline TableStyle table() { return {.headInk = mutedColor, .fill = cardBg, .border = borderColor}; }

inline TabStyle tabs() {
  return {.weight = fw(700),
          .selectedWeight = fw(700),
          .ink = mutedColor,
          .selectedInk = textColor,
          .accent = tabAccent,
          .pillInk = mutedColor,
          .pillFill = insetBg,
          .rule = borderColor};
}

// The large strip of a page's main tabs: bigger labels, the others a step lighter, a thicker underline.
inline TabStyle largeTabs() {
  TabStyle s = tabs();
  s.height = 44;
  s.fontSize = 16;
  s.underline = 3;
  s.stripGap = 24;
  s.weight = fw(600);
  return s;
}

inline NoteStyle note() { return {.ink = mutedColor, .fill = insetBg}; }

inline KvRowStyle kvRow() { return {.label = mutedColor, .value = textColor, .rule = borderColor}; }

inline SectionStyle section() { return {.title = textColor}; }

inline RadioCardStyle radioCard() {
  return {.valueWeight = bw(600, 500),
          .ink = textColor,
          .selectedInk = accentColor,
          .sub = mutedColor,
          .fill = cardBg,
          .selectedFill = selectedBg,
          .border = borderColor,
          .selectedBorder = selectedBorder};
}

inline FieldStyle field() { return {.fill = cardBg, .border = borderColor}; }

inline PickCardStyle pickCard() {
  return {.fill = cardBg,
          .hoverFill = surfaceBg,
          .selectedFill = selectedBg,
          .border = borderColor,
          .selectedBorder = selectedBorder,
          .ringInk = ringColor};
}

inline CheckBoxStyle checkBox() {
  return {.ink = textColor, .mark = checkedFg, .checkedFill = checkedBg, .ring = ringColor, .fill = cardBg};
}
// A badge in the ink on its soft fill ("当前套餐" in the accent, "名额已满" in red).
inline BadgeStyle badge(Color ink, Color fill) { return {.ink = ink, .fill = fill}; }

inline UpdateModalStyle updateModal() {
  return {.titleWeight = bw(600, 500),
          .scrim = Color(20, 24, 36, 115),
          .fill = pageBg,
          .shadow = Color(0, 0, 0, 77),
          .title = textColor,
          .text = dialogText,
          .forced = alertColor};
}
// The dialog's action: 34 high, padding 18, fully round, on the progress colour.
inline ButtonStyle updateAction() {
  return {.height = 34, .padX = 18, .radius = 17, .fill = progressColor, .hoverFill = progressColor,
          .ink = pageBg, .iconInk = pageBg, .borderWidth = 0};
}
inline ProgressStyle progress() { return {.track = trackBg, .fill = progressColor}; }

}  // namespace style

}  // namespace gui
