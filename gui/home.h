#pragma once
// The home page of the signed-in window: one row, the node column beside the dark connection card.
#include "gui/model.h"
#include "toolkit/context.h"

namespace gui {

// The whole page (card.cpp).
void homePage(ui::Context& ctx, Model& m);
// The left half: tabs, filters and the node rows (nodelist.cpp).
void nodeColumn(ui::Context& ctx, Model& m);
// The right half: the dark connection card (card.cpp).
void connPanel(ui::Context& ctx, Model& m);

}  // namespace gui
