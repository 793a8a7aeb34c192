#pragma once
// The home page of the signed-in window: one row, the node column beside the dark connection card.
#include <vector>

#include "gui/model.h"
#include "gui/widgets.h"
#include "toolkit/context.h"

namespace gui {

// The whole page (card.cpp).
void homePage(ui::Context& ctx, Model& m);
// The left half: tabs, filters and the node rows (nodelist.cpp).
void nodeColumn(ui::Context& ctx, Model& m);
// The favourites dialog; the root view draws it above the page while favOpen is set (nodelist.cpp).
void favDialog(ui::Context& ctx, Model& m);
// The continent chips in their order, "all" first (nodelist.cpp).
const std::vector<choice>& continentChoices();
// The right half: the dark connection card (card.cpp).
void connPanel(ui::Context& ctx, Model& m);

}  // namespace gui
