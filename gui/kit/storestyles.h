/*
 * Groups the measurements, text styles and colours of each store screen into plain records. Fixed
 * sizes are member defaults; the functions in namespace style start from those defaults and add
 * what depends on the look, reading the palette's colours and bw's weights at the moment of the
 * call. A record is a copy, so one kept across applyLook still has the old colours and must be
 * fetched again. The builders use designated initialisers, which must name members in declaration
 * order, so reordering a record's members can stop them compiling.
 */
#pragma once
// Named style records of the store's screens: the buy page and its descriptions, the checkout, the
// order, pay and paid dialogs, the add-on dialog and the plan figures on the connection card. Made on
// each call, since colours and weights follow the look in force.
#include "gui/kit/color.h"
#include "gui/kit/palette.h"

namespace gui {

// A plain text line: size, weight (0: inherited) and ink.
struct TextStyle {
  // Members a builder leaves out keep these defaults: {.size = 12} has an inherited weight and a
  // default ink.
  float size = 13;
  int weight = 0;
  Color ink{};
};

// An inset panel of the add-on dialog (the renewal's figures and device line).
struct InsetStyle {
  // The renewal's figures use these defaults as they are; its device line widens the gap to 10.
  float padY = 12, padX = 14, radius = 12, gap = 8;
  Color fill{};
};

// A choosable card of a grid (a checkout tile, a renewal cycle): its frame when idle, under the
// pointer and picked. centred: the lines in the middle of the card.
struct ChoiceTileStyle {
  // The renewal cycles keep these measurements. The checkout tiles are tighter, with 7 and 6 of
  // padding and a border of 1, and they are centred.
  float padY = 8, padX = 10, radius = 10, gap = 1, borderWidth = 1.5f;
  Color fill{}, hoverFill{}, selectedFill{}, border{}, selectedBorder{};
  bool centred = false;
};

// One renewal cycle card.
struct CycleCardStyle {
  // A whole tile style nested inside, so the cycle card has the same idle, hover and picked
  // colours to fill in as a checkout tile.
  ChoiceTileStyle card;
  float priceAbove = 2;
  TextStyle name, months, price;
};

// The add-on dialog's left column.
struct AddonStyle {
  TextStyle failed, message;   // a failed catalogue; a muted "nothing to offer" line
  float spinner = 16, spinnerStroke = 2, spinnerInset = 1, spinnerPad = 40;
  InsetStyle specs, devices;   // the renewal's plan figures and its device line
  float specGap = 3;
  TextStyle specLabel, specValue;
  // Column counts are floats here like the measurements beside them; they are meant to be whole
  // numbers.
  float cycleColumns = 3, cycleGap = 8;
  CycleCardStyle cycle;
  float deviceIcon = 18, deviceTextGap = 2;
  TextStyle deviceTitle, deviceSub;
  float guaranteeGap = 6, guaranteeIcon = 14;
  TextStyle guarantee;
  // Separate from the guarantee text's ink: addon sets this to the accent colour and the text to
  // the muted one.
  Color iconInk{};
};

// The plan figures and add-on buttons under the card's usage.
struct PlanStatsStyle {
  // Measurements alone, with nothing that follows the look, so planStats has nothing to fill in.
  float columnGap = 14, rowGap = 24, actionsGap = 8, buttonHeight = 34;
};

// The shared order dialog: frame, settlement, payment method rows, total and confirm button.
struct OrderDialogStyle {
  float width = 780, maxHeight = 700, radius = 18, shadowY = 24, shadowBlur = 64;
  // The head, body and foot each have their own side padding, all 24. Change headX, bodyX and
  // footX together or their contents no longer line up.
  float headTop = 20, headX = 24, headBottom = 14, headGap = 12, titleGap = 3;
  TextStyle title, sub;
  float bodyY = 16, bodyX = 24, bodyGap = 14, rule = 1;
  float footY = 14, footX = 24, footGap = 10, errWidth = 260;
  TextStyle err;
  TextStyle heading, balance, methodsTitle, blocked;
  float methodsGap = 8, pricesTop = 12, pricesGap = 6;
  TextStyle priceLabel;
  // A bare size without weight or ink, unlike the label's full style. It equals the 13 that
  // orderDialog gives priceLabel, so the two match in size.
  float priceSize = 13;
  float methodY = 9, methodX = 12, methodRadius = 10, methodGap = 10, methodTextGap = 1, methodBorder = 1.5f;
  float badge = 26, badgeRadius = 7;
  TextStyle badgeText, methodName, methodFee;
  TextStyle totalLabel, currency, amount;
  float totalGap = 1, inlineGap = 8, currencyGap = 1;
  float confirmHeight = 40, confirmX = 16, confirmRadius = 10, confirmOpacity = 0.6f;
  TextStyle confirm;
};

// The pay and paid dialogs.
struct PayDialogStyle {
  // The paid dialog's button has its own height, 42 against 40, so changing buttonHeight does not
  // affect it.
  float width = 380, gap = 12, padTop = 2, padX = 4, actionsGap = 10, actionsTop = 6, buttonHeight = 40,
        buttonRadius = 10, paidButtonHeight = 42;
  TextStyle title, label, currency, amount, parts, closed, err, stale, waiting, hint, qrFail;
  // The code is 168 wide, and padding of 10 on both sides makes a square of 188.
  float amountGap = 1, qr = 168, qrPad = 10, qrRadius = 14, qrBorder = 1;
  // badgeAt is the offset that centres the badge in the padded code: (168 + 2 × 10 − 32) / 2 = 78.
  // It is a plain number, so a change to qr, qrPad or badge needs a new value here.
  float badge = 32, badgeAt = 78, badgeRadius = 8, badgeBorder = 3;
  TextStyle badgeText;
  float dot = 8, waitingGap = 8;
  // The check mark leaves 13 on each side of its circle: (56 − 30) / 2.
  float check = 30, checkCircle = 56;
};

// The plan checkout's tiles and coupon field.
struct CheckoutStyle {
  float width = 860, columns = 4, gridGap = 8;
  TextStyle devicesTitle, devicesSub, tileTitle, tileSub;
  float devicesHeadGap = 3, devicesGap = 10, devicesTop = 8;
  // The defaults of ChoiceTileStyle do not reach the screen as they stand; checkout replaces the
  // tile as a whole.
  ChoiceTileStyle tile;
  TextStyle toggle, input, apply, couponErr, couponOk;
  float toggleHeight = 28, toggleGap = 8, inputX = 12, applyX = 16, boxHeight = 42, boxRadius = 12, boxBorder = 1,
        couponGap = 8;
};

// The buy page: header, category tabs and plan cards.
struct BuyPageStyle {
  float padTop = 18, padX = 24, padBottom = 12, gap = 12;
  TextStyle title, sub;
  // A height in pixels, for a 26 px title. The line values near 1 further down are multiples of
  // the font size instead.
  float titleLine = 32, headGap = 2, headerGap = 12;
  TextStyle guarantee;
  float guaranteeIcon = 15, guaranteeHeight = 30, guaranteeX = 12, guaranteeRadius = 8, guaranteeGap = 6;
  float refreshHeight = 36, refreshRadius = 10;
  float tabsPad = 6, tabsGap = 6, tabsRadius = 16, tabsBorder = 1;
  TextStyle tab;
  float tabHeight = 44, tabX = 22, tabRadius = 12, tabGap = 6;
  float columns = 3, rowGap = 10, gridGap = 16, gridTop = 2, gridRight = 22, gridBottom = 2, scrollMargin = -18;
  float cardY = 12, cardX = 14, cardGap = 8, cardRadius = 14, cardBorder = 1, cardHeadGap = 10;
  TextStyle name;
  // A multiple of the font size: 1.3 × 15 gives lines of 19.5 px.
  float nameLine = 1.3f, nameGap = 4;
  // The box is 1 px taller than the 14 px icon, so the icon's size and the room it takes are set
  // apart.
  float shield = 14, shieldBoxW = 14, shieldBoxH = 15, shieldGap = 4;
  TextStyle cardGuarantee;
  TextStyle currency, price, cycle, perMonth;
  // priceLine is a multiple: 1.1 × 22 gives 24.2 px.
  float priceLine = 1.1f, cycleLeft = 3, priceGap = 2, priceColumnGap = 1;
  float statRule = 1, statRuleHeight = 14, statY = 6, statRadius = 8, statGap = 4;
  TextStyle statValue, statLabel;
  // featureLine is a multiple: 1.5 × 12 gives 18 px.
  float check = 12, featureLine = 1.5f, featureGap = 3, featuresGap = 1;
  TextStyle feature;
  float buyHeight = 36, buyRadius = 10;
  TextStyle buy;
};

// The buy page's category introduction and a plan card's coupon box.
struct PlanDescStyle {
  float columns = 3, introY = 10, introX = 14, introRadius = 14, introGap = 6, rowGap = 14;
  TextStyle introTitle, notes;
  float notesTop = 6, notesRule = 1;
  // The check mark is 16 px in a box 18 high. descLine is in pixels, 17 for text of 12.
  float check = 16, checkW = 16, checkH = 18, slotGap = 6, slotTextGap = 3, descLine = 17;
  TextStyle slotTitle, slotDesc;
  float couponY = 6, couponX = 10, couponRadius = 8, couponBorder = 1, couponGap = 1, couponRowGap = 10;
  // couponLine is a multiple again: 1.6 × 12 gives 19.2 px.
  float couponLine = 1.6f, codeSpacing = 0.4f;
  TextStyle couponLabel, couponCode;
};

namespace style {

inline OrderDialogStyle orderDialog() {
  OrderDialogStyle s;
  s.title = {.size = 18, .weight = bw(600, 500), .ink = textColor};
  s.sub = {.size = 12, .ink = mutedColor};
  s.err = {.size = 12, .ink = dangerColor};
  s.heading = {.size = 14, .weight = bw(600, 500), .ink = textColor};
  s.balance = {.size = 13, .ink = mutedColor};
  s.methodsTitle = {.size = 13, .weight = 500, .ink = textColor};
  s.blocked = {.size = 13, .ink = dangerColor};
  s.priceLabel = {.size = 13, .ink = mutedColor};
  // A fixed white instead of a palette colour, so it stays the same when the look changes. The
  // confirm text below does likewise.
  s.badgeText = {.size = 13, .weight = bw(600, 500), .ink = Color::Hex(0xFFFFFF)};
  s.methodName = {.size = 13, .weight = 500, .ink = textColor};
  s.methodFee = {.size = 12, .ink = mutedColor};
  s.totalLabel = {.size = 12, .ink = mutedColor};
  // The currency and the amount have no ink in this record, whereas payDialog gives both the text
  // colour.
  s.currency = {.size = 15, .weight = bw(600, 500)};
  s.amount = {.size = 26, .weight = bw(700, 600)};
  s.confirm = {.size = 14, .weight = bw(600, 500), .ink = Color::Hex(0xFFFFFF)};
  return s;
}

inline BuyPageStyle buyPage() {
  BuyPageStyle s;
  s.title = {.size = 26, .weight = bw(700, 600), .ink = textColor};
  s.sub = {.size = 13, .ink = mutedColor};
  s.guarantee = {.size = 12, .weight = 500, .ink = accentColor};
  // Weight 400 is set outright, because 0 would take on whatever weight surrounds the tab.
  s.tab = {.size = 15, .weight = 400};
  // From here to feature the styles carry no ink, so code that draws them must not expect a colour
  // from this record.
  s.name = {.size = 15, .weight = bw(600, 500)};
  s.cardGuarantee = {.size = 12};
  s.currency = {.size = 13, .weight = bw(600, 500)};
  s.price = {.size = 22, .weight = bw(700, 600)};
  s.cycle = {.size = 12};
  s.perMonth = {.size = 12};
  s.statValue = {.size = 15, .weight = bw(600, 500)};
  s.statLabel = {.size = 12};
  s.feature = {.size = 12};
  s.buy = {.size = 14, .weight = 500, .ink = Color::Hex(0xFFFFFF)};
  return s;
}

inline PlanDescStyle planDesc() {
  PlanDescStyle s;
  s.introTitle = {.size = 13, .weight = bw(600, 500), .ink = textColor};
  s.notes = {.size = 12, .ink = mutedColor};
  // No ink here, nor in the two coupon styles below; the description under the title does have
  // one.
  s.slotTitle = {.size = 13, .weight = 500};
  s.slotDesc = {.size = 12, .ink = mutedColor};
  s.couponLabel = {.size = 12};
  s.couponCode = {.size = 12, .weight = bw(600, 500)};
  return s;
}

// Every text style of this record gets an ink, so it can be drawn without choosing a colour
// elsewhere.
inline PayDialogStyle payDialog() {
  PayDialogStyle s;
  s.title = {.size = 18, .weight = bw(600, 500), .ink = textColor};
  s.label = {.size = 13, .ink = mutedColor};
  s.currency = {.size = 16, .weight = bw(600, 500), .ink = textColor};
  s.amount = {.size = 32, .weight = bw(700, 600), .ink = textColor};
  s.parts = {.size = 12, .ink = mutedColor};
  s.closed = {.size = 13, .ink = dangerColor};
  s.err = {.size = 13, .ink = dangerColor};
  s.stale = {.size = 14, .weight = 500, .ink = textColor};
  s.waiting = {.size = 14, .weight = 500, .ink = textColor};
  s.hint = {.size = 12, .ink = mutedColor};
  // A code that cannot be shown uses the alert colour, while closed and err use the danger colour.
  s.qrFail = {.size = 12, .ink = alertColor};
  s.badgeText = {.size = 15, .weight = bw(600, 500), .ink = Color::Hex(0xFFFFFF)};
  return s;
}

inline CheckoutStyle checkout() {
  CheckoutStyle s;
  s.devicesTitle = {.size = 13, .weight = 500, .ink = textColor};
  s.devicesSub = {.size = 12, .ink = mutedColor};
  // Replaces the whole tile, so a member dropped from this list falls back to the default in
  // ChoiceTileStyle: without .padY the padding would be 8, not 7.
  s.tile = {.padY = 7,
            .padX = 6,
            .radius = 10,
            .gap = 1,
            .borderWidth = 1,
            .fill = cardBg,
            .hoverFill = surfaceBg,
            .selectedFill = selectedBg,
            .border = borderColor,
            .selectedBorder = selectedBorder,
            .centred = true};
  // The tile's two lines and the coupon input have no ink in this record.
  s.tileTitle = {.size = 14, .weight = 500};
  s.tileSub = {.size = 12};
  s.toggle = {.size = 14, .weight = 500, .ink = accentColor};
  s.input = {.size = 14};
  s.apply = {.size = 14, .weight = 500, .ink = mutedColor};
  s.couponErr = {.size = 12, .ink = dangerColor};
  s.couponOk = {.size = 12, .ink = successColor};
  return s;
}

inline AddonStyle addon() {
  AddonStyle s;
  s.failed = {.size = 13, .ink = dangerColor};
  s.message = {.size = 13, .ink = mutedColor};
  // Naming the fill alone keeps the default padding, radius and gap of InsetStyle.
  s.specs = {.fill = insetBg};
  s.devices = {.gap = 10, .fill = insetBg};
  s.specLabel = {.size = 12, .ink = mutedColor};
  s.specValue = {.size = 13, .weight = 500, .ink = textColor};
  // The hover fill equals the idle fill, so pointing at a cycle card does not change its
  // background; picking it does. priceAbove is not named and stays 2.
  s.cycle = {.card = {.fill = cardBg,
                      .hoverFill = cardBg,
                      .selectedFill = selectedBg,
                      .border = borderColor,
                      .selectedBorder = selectedBorder},
             .name = {.size = 13, .weight = 500, .ink = textColor},
             .months = {.size = 12, .ink = mutedColor},
             .price = {.size = 15, .weight = bw(600, 500), .ink = textColor}};
  s.deviceTitle = {.size = 13, .weight = 500, .ink = textColor};
  s.deviceSub = {.size = 12, .ink = mutedColor};
  s.guarantee = {.size = 12, .ink = mutedColor};
  s.iconInk = accentColor;
  return s;
}

// The empty braces build the record from its member defaults.
inline PlanStatsStyle planStats() { return {}; }

}  // namespace style

}  // namespace gui
