#pragma once
// The value-added dialogs: the dispatch of the one slot, the purchase notice, the renewal and upgrade
// dialog, and the shop dialog of the dedicated lines (dedishop.cpp). UI thread only.
#include <functional>
#include <optional>
#include <string>

#include "gui/kit/widgets.h"

namespace gui {

class Model;

// Draws the open value-added dialog by its kind; nothing for any other kind.
void vasDialogs(ui::Context& ctx, Model& m);
void vasNoticeDialog(ui::Context& ctx, Model& m);
void dediItemDialog(ui::Context& ctx, Model& m);
// The placeholder while the dialog's data or the catalogue loads or failed; none when all is there.
std::optional<std::function<void()>> dediLoading(ui::Context& ctx, Model& m);
// The centred 16-px spinner of the value-added dialogs.
void vasSpinner(ui::Context& ctx);

// The shop dialog (dedishop.cpp).
void dediBuyDialog(ui::Context& ctx, Model& m);

}  // namespace gui
