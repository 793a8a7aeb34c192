#pragma once
// The order history page: the paged table of the account's orders and the detail sheet of one.
// UI thread only; the palette must hold the frame's look.
#include <string>
#include <string_view>

#include "account/orders.h"
#include "gui/kit/widgets.h"

namespace gui {

class Model;

// Page "page-我的订单": loading, error, the table or the empty block, and the sheet while one order
// is viewed.
void ordersPage(ui::Context& ctx, Model& m);
// "orders-t": header, one row per order, the footer with the count and "加载更多".
void ordersTable(ui::Context& ctx, Model& m);
// Sheet "order" of one order; its close clears the viewed order.
void orderDetail(ui::Context& ctx, Model& m, const account::OrderHistory& order);
// "tag-" + its text: the status in its colours; unknown ones as received on the neutral tag.
ui::Element& statusTag(ui::Context& ctx, std::string_view status);

// The amount as the page shows it: without a trailing ".00", "0" when the service sent none.
std::string orderAmount(std::string_view amount);
// Whether a decimal text is more than zero digits and points ("0.00", "0" and "" are not).
bool nonZeroAmount(std::string_view amount);

}  // namespace gui
