#pragma once
// What the buy page shows of the plans' and categories' descriptions: the cached plan descriptions,
// the category's feature summary, the header's guarantee, the introduction block and a card's coupons.
// UI thread only; the palette must hold the frame's look.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/orders.h"
#include "account/plandesc.h"
#include "gui/kit/widgets.h"

namespace gui {

class Model;
struct buyState;

// The plan's parsed description, parsed once per loaded catalogue (cached in buy.descs).
const account::PlanDesc& planDesc(buyState& buy, const account::Plan& plan);

// The plans' description lines, each text once, in the place it first occurs.
struct featureSummary {
  std::vector<std::string> strong, other, notes;
};
featureSummary categoryFeatures(buyState& buy, const std::vector<account::Plan>& plans);

// The first guarantee stated by a plan of the selected category, else the default sentence.
std::string guarantee(Model& m);

// "head：rest" with a head of at most 4 characters gives (rest, head); anything else (name, "").
std::pair<std::string, std::string> tabLabel(std::string_view name);

// "plan-intro": the selected category's introduction, or the summary of its plans' features.
void categoryIntro(ui::Context& ctx, Model& m, const std::vector<account::Plan>& plans);
// "coupons-" + UUID: the coupon rows of a plan card; a code's click opens the checkout with it.
void couponBox(ui::Context& ctx, Model& m, const account::Plan& plan, const account::PlanDesc& desc);

}  // namespace gui
