#pragma once
// Named style records of the dedicated-IP screens: the shop dialog, the value-added dialogs, the
// dedicated lines' tab with its reveal and rename dialogs, and the shop's small widgets. Made on each
// call, since colours and weights follow the look in force.
#include "gui/kit/storestyles.h"
#include "gui/kit/storewidgets.h"

namespace gui {

// A rounded label on a fill: a type badge, a city's tag, a line's bandwidth. lineHeight is in px,
// lineScale a multiple of the size; 0: not set.
struct TagStyle {
  float padX = 6, radius = 6, lineHeight = 0, lineScale = 0;
  TextStyle text;
  Color fill{};
};

// A square box holding a centred line icon (the empty tab's shield, the dialogs' warning).
struct IconBoxStyle {
  float box = 44, radius = 12, icon = 22;
  Color fill{}, ink{};
};

// The cancel and confirm row at the foot of a small dialog.
struct DialogButtonsStyle {
  float height = 38, confirmX = 16, gap = 10, top = 4;
};

// A small dialog's column: a title, a wrapped text and the buttons.
struct SmallDialogStyle {
  float width = 400, gap = 14, padTop = 2, padX = 4, padBottom = 4, textLine = 22.0f / 14;
  TextStyle title, text;
  DialogButtonsStyle buttons;
};

// The dedicated-IP shop dialog: frame and head, the type card, the filters, the city grid, the
// settlement column and the footer.
struct DediShopStyle {
  float width = 1040, height = 760, radius = 18, shadowY = 24, shadowBlur = 64, rule = 1;
  float headTop = 18, headX = 24, headBottom = 14, headGap = 12, titleGap = 3;
  TextStyle title, sub;
  // The shop column's padding (the type card's sides too) and the settlement column's.
  float shopTop = 14, shopRight = 20, shopBottom = 14, shopLeft = 24, shopGap = 10;
  float rightWidth = 330, rightTop = 14, rightRight = 20, rightBottom = 14;
  float emptyY = 40, emptyX = 24;
  TextStyle empty;
  // The type card.
  float typeColumns = 3, typeGap = 12, typeY = 12, typeX = 14, typeRadius = 12, typeBorder = 1.5f, typeRowsGap = 6;
  float typeIcon = 22, typeTitleGap = 6, badgesGap = 6;
  TextStyle typeTitle, typeSub;
  TagStyle badge;
  Color slotFill{};  // the pills' and segments' idle fill
  // The filters.
  float filtersY = 12, filtersX = 14, filtersBorder = 1, filtersRadius = 14, filtersGap = 10;
  float filterLabelWidth = 52, filterGap = 12, pillsGap = 8, typePillLeft = 3;
  TextStyle filterLabel;
  float pillHeight = 34, pillX = 16, pillRadius = 9;
  int typePillWeight = 700, pillWeight = 600;
  TextStyle pill;
  float segmentsWidth = 440, segmentsPad = 3, segmentsGap = 3, segmentsRadius = 11;
  float segmentHeight = 34, segmentX = 4, segmentRadius = 8, segmentGap = 4, segmentSubAlpha = 0.75f;
  TextStyle segment, segmentSub;
  // The city count and grid.
  float countTop = 10;
  TextStyle countTitle, countText;
  float cityColumns = 3, cityGap = 10, cityGridPad = 2;
  float cityPad = 12, cityRadius = 14, cityRowsGap = 9, cityBorder = 2, soldOutOpacity = 0.55f;
  float cityHeadGap = 10, cityTextGap = 1, tagsGap = 5, priceRowHeight = 30, priceRowGap = 6;
  TextStyle cityName, stock, price, perMonth;
  TagStyle tag;
  // The settlement column.
  float settleY = 16, settleX = 18, settleBorder = 1, settleRadius = 16, settleGap = 12;
  Color settleFill{};
  TextStyle heading;
  float cartGap = 8, cartY = 8, cartX = 10, cartRadius = 12, cartBorder = 1, cartRowGap = 10, cartTextGap = 1;
  TextStyle cartTitle, cartMonthly;
  TextStyle figureLabel, figureValue, figureCount, figureNote, balance;
  float methodsGap = 8;
  TextStyle methodsTitle;
  float linesTop = 10, linesGap = 6, lineGap = 12;
  TextStyle lineLabel;
  float lineAmountSize = 13;
  // The footer.
  float footY = 12, footX = 24, footGap = 10, totalGap = 10, errWidth = 260;
  TextStyle totalLabel, currency, amount, warning, err;
  float cancelHeight = 40, cancelX = 16;
  float confirmHeight = 40, confirmX = 18, confirmRadius = 10, confirmOpacity = 0.45f;
  TextStyle confirm;
};

// The value-added dialogs: the spinner and errors, the purchase notice, the renewal's left column.
struct VasStyle {
  float spinner = 16, spinnerY = 40;
  TextStyle err;
  SmallDialogStyle notice;
  float figuresY = 4, figuresX = 14, figuresRadius = 12;
  Color figuresFill{};
  float untilY = 10, untilX = 14, untilRadius = 10;
  Color untilFill{};
  TextStyle untilLabel, untilValue, hint;
};

// The dedicated lines' tab: its head, the empty card, the rows and their buttons, and the reveal
// warning and rename dialogs.
struct DediTabStyle {
  float headTop = 18, headX = 4, headBottom = 6, headHeight = 30, headGap = 8, headTextGap = 10;
  TextStyle headTitle, headSub;
  float buyHeight = 30, buyX = 12, buyRadius = 9;
  IconBoxStyle emptyIcon;
  TextStyle emptyText;
  float emptyButtonHeight = 36, emptyButtonX = 14, emptyButtonRadius = 9;
  float emptyPad = 20, emptyRadius = 14, emptyBorder = 1, emptyGap = 16;
  Color emptyFill{};
  IconBoxStyle alert;
  float actionHeight = 28, actionX = 10, actionRadius = 8, actionBorder = 1;
  TextStyle action;
  float rowHeight = 80, rowLeft = 12, rowRight = 8, rowRadius = 12, rowBorder = 1, rowGap = 10, rowsGap = 14;
  uint8_t hoverAlpha = 153;
  float pickWidth = 100, pickY = 8, pickGap = 12, textGap = 4, lineGap = 6;
  float titleSize = 14;
  int titleWeight = 500, chosenWeight = 600;
  float editBox = 24, editRadius = 6, editIcon = 14;
  TextStyle place, ip, expiry;
  TagStyle bandwidth;
  float eyeIcon = 15, eyeHeight = 28, eyeX = 10, eyeRadius = 8, eyeGap = 6;
  TextStyle latency;
  float latencyWidth = 52;
  SmallDialogStyle dialog;
  float renameGap = 16, renameHeadGap = 8, fieldGap = 6;
  TextStyle city, fieldLabel;
  float inputHeight = 38, inputRadius = 10, inputSize = 14, inputBorder = 1, inputX = 12;
};

// The shop's small widgets: the round flag, the quantity stepper and the picked-corner mark.
struct ShopWidgetsStyle {
  float flag = 32, flagRing = 1;
  TextStyle flagCode;
  Color ring{};
  float stepButton = 28, disabledOpacity = 0.4f;
  TextStyle glyph, count;
  float countWidth = 24, stepperBorder = 1, stepperRadius = 8;
  float corner = 24, tickWidth = 1.6f;
};

namespace style {

inline SmallDialogStyle smallDialog() {
  SmallDialogStyle s;
  s.title = {.size = 18, .weight = bw(600, 500), .ink = textColor};
  s.text = {.size = 14, .ink = mutedColor};
  return s;
}

inline DediShopStyle dediShop() {
  DediShopStyle s;
  s.title = {.size = 18, .weight = 500, .ink = textColor};
  s.sub = {.size = 12, .ink = mutedColor};
  s.empty = {.size = 13, .ink = mutedColor};
  s.typeTitle = {.size = 16, .weight = 500, .ink = accentColor};
  s.typeSub = {.size = 13, .ink = mutedColor};
  s.badge = {.padX = 9, .radius = 7, .lineHeight = 24, .text = {.size = 12, .weight = 500}};
  s.slotFill = shopPick("#F4F5F8", "#1A1D24");
  s.filterLabel = {.size = 13, .ink = mutedColor};
  s.pill = {.size = 13, .ink = textColor};
  s.segment = {.size = 13, .weight = 500};
  s.segmentSub = {.size = 12, .weight = 500};
  s.countTitle = {.size = 14, .weight = 500, .ink = textColor};
  s.countText = {.size = 12, .ink = mutedColor};
  s.cityName = {.size = 14, .weight = 500, .ink = textColor};
  s.stock = {.size = 12};
  s.price = {.size = 18, .weight = 500, .ink = accentColor};
  s.perMonth = {.size = 12, .ink = mutedColor};
  s.tag = {.lineHeight = 20,
           .text = {.size = 12, .weight = 500, .ink = shopPick("#2952CC", "#9DB3FF")},
           .fill = shopPick("#EEF2FF", "#232A3A")};
  s.settleFill = shopPick("#FAFBFC", "#101217");
  s.heading = {.size = 14, .ink = textColor};
  s.cartTitle = {.size = 13, .weight = 500, .ink = textColor};
  s.cartMonthly = {.size = 12, .ink = accentColor};
  s.figureLabel = {.size = 13, .ink = textColor};
  s.figureValue = {.size = 13, .ink = textColor};
  s.figureCount = {.size = 13, .weight = 500, .ink = textColor};
  s.figureNote = {.size = 13, .ink = mutedColor};
  s.balance = {.size = 13, .ink = mutedColor};
  s.methodsTitle = {.size = 13, .ink = textColor};
  s.lineLabel = {.size = 13, .ink = mutedColor};
  s.totalLabel = {.size = 12, .ink = mutedColor};
  s.currency = {.size = 15, .weight = bw(600, 500), .ink = accentColor};
  s.amount = {.size = 26, .weight = 500, .ink = accentColor};
  s.warning = {.size = 12, .ink = mutedColor};
  s.err = {.size = 12, .ink = dangerColor};
  s.confirm = {.size = 14, .weight = bw(600, 500), .ink = Color::Hex(0xFFFFFF)};
  return s;
}

inline VasStyle vas() {
  VasStyle s;
  s.err = {.size = 13, .ink = dangerColor};
  s.notice = smallDialog();
  s.notice.width = 440;
  s.notice.title.weight = 500;
  s.figuresFill = surfaceBg;
  s.untilFill = accentSoftBg;
  s.untilLabel = {.size = 13, .ink = textColor};
  s.untilValue = {.size = 13, .weight = bw(600, 500), .ink = accentColor};
  s.hint = {.size = 12, .ink = mutedColor};
  return s;
}

inline DediTabStyle dediTab() {
  DediTabStyle s;
  s.headTitle = {.size = 16, .weight = bw(600, 500), .ink = textColor};
  s.headSub = {.size = 12, .ink = mutedColor};
  s.emptyIcon = {.fill = shopPick("#ECECEF", "#252A34"), .ink = accentColor};
  s.emptyText = {.size = 14, .weight = 500, .ink = textColor};
  s.emptyFill = shopPick("#F7F7F8", "#101217");
  s.alert = {.fill = warnSoftBg, .ink = warnColor};
  s.action = {.size = 12, .weight = 500, .ink = accentColor};
  s.place = {.size = 12, .ink = mutedColor};
  s.ip = {.size = 12, .weight = 500, .ink = textColor};
  s.expiry = {.size = 12, .ink = mutedColor};
  s.bandwidth = {.lineScale = 1.5f, .text = {.size = 12, .weight = 500, .ink = accentColor}, .fill = accentSoftBg};
  s.latency = {.size = 13, .weight = 500};
  s.dialog = smallDialog();
  s.city = {.size = 13, .ink = mutedColor};
  s.fieldLabel = {.size = 13, .weight = 500, .ink = textColor};
  return s;
}

inline ShopWidgetsStyle shopWidgets() {
  ShopWidgetsStyle s;
  s.flagCode = {.size = 12, .weight = 500, .ink = Color::Hex(0x3A3F4D)};
  s.ring = Color(0, 0, 0, 20);
  s.glyph = {.size = 15, .ink = textColor};
  s.count = {.size = 13, .weight = 500, .ink = textColor};
  return s;
}

}  // namespace style

}  // namespace gui
