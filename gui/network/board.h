#pragma once
// Pieces of the unlock board screen. UI thread only; the palette must hold the frame's look.
#include "gui/kit/widgets.h"

namespace gui {

// "unlock-title": "各地区 " and "AI·流媒体可用状态" with each of its characters on the title's
// gradient, one line.
ui::Element& unlockTitle(ui::Context& ctx);

}  // namespace gui
