#pragma once
// The plan checkout: cycle and device tiles and the coupon field, on the shared order dialog. UI
// thread only; the palette must hold the frame's look.
#include <functional>
#include <string>
#include <vector>

#include "gui/kit/widgets.h"
#include "gui/store/pay.h"

namespace gui {

class Model;

// The checkout's price lines for the selection, and why it cannot be ordered (a negative price).
struct checkoutPrice {
  std::vector<priceLine> lines;
  std::string blocked;
};
checkoutPrice checkoutLines(const Model& m);

// The order dialog "buy" for the selected plan; closes the checkout when the plan left the catalogue.
void buyCheckout(ui::Context& ctx, Model& m);
// prefix + "-grid": rows of four, empty fillers after the last tile.
void tileGrid(ui::Context& ctx, const std::string& prefix, int count, const std::function<void(int)>& item);
void pickTile(ui::Context& ctx, const std::string& key, const std::string& title, const std::string& sub,
              bool selected, Action onClick);
// "coupon": the toggle, the input with "确定" and the quote's result.
void couponField(ui::Context& ctx, Model& m);

}  // namespace gui
