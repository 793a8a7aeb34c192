#pragma once
// The wallet page: the balance card, the balance log and the withdrawals; the withdrawal and
// recharge sheets (sheets.h) are drawn on top of it. UI thread only; the palette must hold the
// frame's look.
#include "gui/kit/widgets.h"
#include "gui/model/invite.h"

namespace gui {

class Model;

// Page "page-我的钱包".
void walletPage(ui::Context& ctx, Model& m);
// "log-t" or "log-empty".
void balanceLog(ui::Context& ctx, Model& m);
// "wd-t", "wd-empty", or "wd-err" when the last load could not read the withdrawals.
void withdrawalList(ui::Context& ctx, Model& m);
// The palette's colour of a tone.
Color toneColor(Tone tone);

}  // namespace gui
