#pragma once
// The add-on dialog on the signed-in service (renewal, early reset, extra devices, upgrade), on the
// shared order dialog. UI thread only; the palette must hold the frame's look.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "account/orders.h"
#include "gui/kit/widgets.h"
#include "gui/store/pay.h"

namespace gui {

class Model;

// One kind's part of the dialog: its left column, price lines and why it cannot be ordered. Working
// it out stores the defaults it chose (cycle, target, device) in the model's add-on state.
struct extraPart {
  std::function<void()> left;
  std::vector<priceLine> lines;
  std::string blocked;
};
extraPart resetLeft(ui::Context& ctx, Model& m, const account::MyService& svc);
extraPart renewLeft(ui::Context& ctx, Model& m, const account::MyService& svc);
extraPart devicesLeft(ui::Context& ctx, Model& m, const account::MyService& svc, int64_t remain);
extraPart upgradeLeft(ui::Context& ctx, Model& m, const account::MyService& svc, int64_t remain);

// "extra-" + kind + "-dialog" while an add-on is open; closes it when the service's details are gone.
void extraDialog(ui::Context& ctx, Model& m);

}  // namespace gui
