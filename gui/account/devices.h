#pragma once
// The devices page: the account's sign-ins grouped by the service each uses, with the plan's device
// limit, and the confirmations for signing one device or all others out.
#include <string_view>

#include "toolkit/context.h"

namespace gui {

class Model;
struct devGroup;

// The page, drawn by the page switch for Page::Devices.
void devicesPage(ui::Context& ctx, Model& m);
// One group "dg-" + index: its heading with the count, the full warning, and its table or an empty
// box. several: the page has more than one group (only then is the current service marked).
void deviceGroup(ui::Context& ctx, Model& m, int index, bool several, const devGroup& g);
// The sign-out confirmations while acct.confirm or acct.confirmOthers is set; a layer of the root view.
void deviceDialogs(ui::Context& ctx, Model& m);

}  // namespace gui
