#pragma once
// The settings page's account tab and the service picker the shell draws over the window. UI thread
// only; the palette must hold the frame's look.
#include <string>

#include "backend/backend.h"
#include "gui/kit/widgets.h"

namespace gui {

class Model;

// Signed out: the card that leads to the sign-in form. Signed in: the account rows, the line after a
// password change and the sign-out button.
void accountTab(ui::Context& ctx, Model& m);
// The dialog "services": one radio row per service of the account, then "确定".
void servicePicker(ui::Context& ctx, Model& m);
// "使用中 · 到期 2026/01/31 08:05 · 已用 1.5 GB / 100 GB": the parts the service and its plan details
// have, in local time; empty when it has none.
std::string serviceLine(const Model& m, const backend::Service& s);
// A round 22-px check indicator: filled with a check when on, an empty ring when off.
ui::Element& checkMark(ui::Context& ctx, bool on);

}  // namespace gui
