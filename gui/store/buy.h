#pragma once
// The buy page: the category tabs and the grid of plan cards. UI thread only; the palette must hold
// the frame's look.
#include <string>

#include "account/orders.h"
#include "gui/kit/widgets.h"

namespace gui {

class Model;

// The cycle a card shows: the offered one with the fewest months, then the lower price, then the
// earlier; an empty cycle when none is offered.
account::Cycle entryCycle(const account::Plan& plan);
// "每月 100 GB · 5 台设备 · 300 Mbps" and the like.
std::string planSpecs(const account::Plan& plan);
// "折合 8.33元/月" for cycles of 2 months and more, else empty.
std::string perMonth(const account::Cycle& cycle);
// A card's price: the yuan through cents, always with two decimals ("2.68").
std::string cardPrice(const account::Num& price);

// Page "page-购买套餐".
void buyPage(ui::Context& ctx, Model& m);
// "cats": one tab per category.
void categoryTabs(ui::Context& ctx, Model& m);
// "plan-" + UUID.
void planCard(ui::Context& ctx, Model& m, const account::Plan& plan);

}  // namespace gui
